#pragma once
// A scene's Markdown read as the editor reads it: the characters the editor shows, in the order
// in which its matcher runs over them, so that the rank of an occurrence counted here selects
// the same passage there: the search's hits, and the comments that a split or a merge moves.
// It lives with the scenes so that both the manuscript and the search read through it.
//
// 1. The editor's text is its text blocks (paragraphs, headings, code blocks, wherever they
//    stand: in quotations, in list items) joined by one line feed; a hard break is a line feed;
//    pictures show nothing; a link shows its text; a soft line break shows a space.
// 2. The reading follows the editor's Markdown parser for what a scene can hold: line starts
//    (headings, setext headings, quotations, lists, breaks, fenced and indented code), escapes,
//    HTML entities, code spans, links, pictures, autolinks, emphasis by the delimiter rules
//    (so an underscore inside a word is shown), and the spaces that a line's ends drop. Link
//    reference definitions (which an imported text may hold) show nothing, and a link that
//    names one shows its text, as the editor's parser makes them.
// 3. Each character comes with the byte offset in the Markdown of what stands for it: its own
//    first byte, an escaped character's own byte (after the backslash), an entity's "&", a soft
//    or hard break's line feed, the line feed that precedes a block for the line feed that joins
//    it to the one before.
// 4. Some bytes are syntax that a replace must never write into even when characters shown from
//    them match: code spans and code blocks (shown as written, where an escape would show),
//    autolinks, pictures, a link's address and title, a link reference definition, and the
//    whole of a link whose text names its definition. They are given as byte ranges.
// 5. The blocks the editor makes of the text, for a check that a change of the text left them
//    as they were: each text block, break and container in order, as a short signature.
// 6. The places where the reading starts afresh, with no block open (a line after a closed
//    block outside any quotation or list): the text between two of them reads the same alone,
//    given the labels of the whole text's definitions.

#include <cstddef>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korvex {

using PlagesFigees = std::vector<std::pair<std::size_t, std::size_t>>;

// The labels of a text's link reference definitions, as the editor's parser compares them.
using Etiquettes = std::set<std::string>;

// What a reading gives besides the characters, each when asked for.
struct DetailsLecture {
  std::vector<std::size_t>* octets = nullptr;  // 3 above, then one last entry: the Markdown's length
  PlagesFigees* figees = nullptr;              // 4 above
  std::string* structure = nullptr;            // 5 above
  std::vector<std::size_t>* reprises = nullptr;  // 6 above: byte offsets of line starts, in order
  // For a part of a text: the labels of the whole text; by default those of `markdown` itself.
  const Etiquettes* etiquettes = nullptr;
};

// The characters of `markdown` as the editor shows them, written into `caracteres` (whose
// storage is used again), with what `details` asks for.
void lire_comme_l_editeur(std::string_view markdown, std::u32string& caracteres, const DetailsLecture& details);
inline void lire_comme_l_editeur(std::string_view markdown, std::u32string& caracteres,
                                 std::vector<std::size_t>* octets, PlagesFigees* figees = nullptr) {
  lire_comme_l_editeur(markdown, caracteres, DetailsLecture{.octets = octets, .figees = figees});
}

// The labels of `markdown`'s link reference definitions.
[[nodiscard]] Etiquettes etiquettes_de(std::string_view markdown);

// The same, made whole: for tests and callers that keep the result.
struct TexteEditeur {
  std::u32string caracteres;
  std::vector<std::size_t> octets;
  PlagesFigees figees;
  std::string structure;
};
[[nodiscard]] TexteEditeur texte_editeur(std::string_view markdown);

}  // namespace korvex
