#pragma once
// The reading of a scene's Markdown into its visible characters, shared by the corpus (which
// keeps each character with its offset) and the scan (which folds them as they come, and makes
// the offsets only for a scene where it found something). It reads exactly as `texte_visible`
// reads, which the tests check.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include <unicode/utf8.h>

namespace korvex::visible {

// A thematic break from `i` to its line's end: spaces and at least three "*", "-" or "_".
inline bool trait_a(std::string_view texte, std::size_t i) {
  int marques = 0;
  for (; i < texte.size() && texte[i] != '\n'; ++i) {
    const char b = texte[i];
    if (b == '*' || b == '-' || b == '_') ++marques;
    else if (b != ' ') return false;
  }
  return marques >= 3;
}

// A heading mark at `i`, one to six "#" and a space: the offset after the space.
inline std::optional<std::size_t> fin_titre(std::string_view texte, std::size_t i) {
  std::size_t j = i;
  while (j < texte.size() && texte[j] == '#') ++j;
  if (j - i < 1 || j - i > 6 || j >= texte.size() || texte[j] != ' ') return std::nullopt;
  return j + 1;
}

// Whether a byte stands for itself wherever it comes but at a line start: ASCII but the marks
// "*" and "_", the backslash and the line feed.
inline constexpr bool ordinaire(std::uint8_t b) {
  return b < 0x80 && b != '*' && b != '_' && b != '\\' && b != '\n';
}

// Calls `emettre(caractere, offset)` for each visible character of `markdown`, in order, but
// for runs of ordinary bytes (above) out of a line start, which go to `emettre_suite(octets,
// debut, fin)` whole: each byte from `debut` to `fin` is one visible character at its own
// offset. Most of a book is such runs.
template <class F, class G>
void parcourir(std::string_view markdown, F&& emettre, G&& emettre_suite) {
  const std::size_t n = markdown.size();
  const auto* md = reinterpret_cast<const std::uint8_t*>(markdown.data());
  // The character at `de`, and where the next one starts; ill-formed bytes read as one U+FFFD
  // per maximal sequence, as `en_caracteres` reads them.
  auto lire = [&](std::size_t de, std::size_t& suivant) -> char32_t {
    if (md[de] < 0x80) {
      suivant = de + 1;
      return md[de];
    }
    UChar32 c;
    suivant = de;
    U8_NEXT_OR_FFFD(md, suivant, n, c);
    return char32_t(c);
  };
  std::size_t i = 0;
  bool debut_de_ligne = true;
  while (i < n) {
    if (debut_de_ligne) {
      if (trait_a(markdown, i)) {
        // Dropped up to its line feed, which is an ordinary character.
        const std::size_t fin = markdown.find('\n', i);
        i = fin == std::string_view::npos ? n : fin;
        debut_de_ligne = false;
        continue;
      }
      if (auto fin = fin_titre(markdown, i)) {
        i = *fin;
        debut_de_ligne = false;
        continue;
      }
      if (md[i] == '>') {
        // Still at the line's start: nested markers, and a heading or a break after one, go too.
        ++i;
        if (i < n && md[i] == ' ') ++i;
        continue;
      }
    }
    const std::uint8_t b = md[i];
    if (ordinaire(b)) {
      std::size_t j = i + 1;
      while (j < n && ordinaire(md[j])) ++j;
      emettre_suite(md, i, j);
      debut_de_ligne = false;
      i = j;
      continue;
    }
    if (b == '*' || b == '_') {
      ++i;
      debut_de_ligne = false;
      continue;
    }
    std::size_t suivant = 0;
    if (b == '\\' && i + 1 < n) {
      emettre(lire(i + 1, suivant), i + 1);
      debut_de_ligne = false;
    } else {
      const char32_t c = lire(i, suivant);
      emettre(c, i);
      debut_de_ligne = c == U'\n';
    }
    i = suivant;
  }
}

}  // namespace korvex::visible
