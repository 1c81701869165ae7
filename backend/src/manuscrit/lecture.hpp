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
//    reference definitions are not read: they never come out of the editor.
// 3. Each character comes with the byte offset in the Markdown of what stands for it: its own
//    first byte, an escaped character's own byte (after the backslash), an entity's "&", a soft
//    or hard break's line feed, the line feed that precedes a block for the line feed that joins
//    it to the one before.
// 4. Some bytes are syntax that a replace must never write into even when characters shown from
//    them match: code spans and code blocks (shown as written, where an escape would show),
//    autolinks, pictures, and a link's address and title. They are given as byte ranges.

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korvex {

using PlagesFigees = std::vector<std::pair<std::size_t, std::size_t>>;

// The characters of `markdown` as the editor shows them, written into `caracteres` (whose
// storage is used again); their offsets into `octets` when given, followed by one last entry
// equal to the Markdown's length; the byte ranges of 4 above into `figees` when given.
void lire_comme_l_editeur(std::string_view markdown, std::u32string& caracteres, std::vector<std::size_t>* octets,
                          PlagesFigees* figees = nullptr);

// The same, made whole: for tests and callers that keep the result.
struct TexteEditeur {
  std::u32string caracteres;
  std::vector<std::size_t> octets;
  PlagesFigees figees;
};
[[nodiscard]] TexteEditeur texte_editeur(std::string_view markdown);

}  // namespace korvex
