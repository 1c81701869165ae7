#pragma once
// The text-matching rules shared by the backend's search and the page's matcher.
//
// 1. Texts are sequences of characters, never bytes or UTF-16 units.
// 2. Folding maps one character to exactly one character, so positions in a folded text are
//    positions in the original.
// 3. Occurrences never overlap: the leftmost wins and the scan resumes after it.

#include <cstddef>
#include <string_view>
#include <vector>

namespace korvex {

struct OptionsRecherche {
  bool casse = false;         // case matters
  bool mot_entier = false;    // whole words only
  bool sans_accents = false;  // French accents ignored
};

// Lower case unless `casse` (first character of the full mapping), then, with `sans_accents`,
// the 32-entry French accent table.
[[nodiscard]] char32_t replier_caractere(char32_t c, bool casse, bool sans_accents);

// Start positions (character indexes) of the occurrences of `requete` in `texte`; none for a
// query that is empty or only white space.
[[nodiscard]] std::vector<std::size_t> trouver_occurrences(std::u32string_view texte,
                                                           std::u32string_view requete,
                                                           OptionsRecherche options);

}  // namespace korvex
