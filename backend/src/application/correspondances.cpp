#include "application/correspondances.hpp"

#include <algorithm>
#include <string>

#include "application/texte.hpp"

namespace korvex {
namespace {

// The French accents that "sans accents" ignores, and nothing more: other accented letters and
// the ligatures (Á, Ñ, Œ, Æ…) are distinct letters for a French author and stay as they are.
char32_t sans_accent(char32_t c) {
  switch (c) {
    case U'À': case U'Â': case U'Ä': return U'A';
    case U'Ç': return U'C';
    case U'È': case U'É': case U'Ê': case U'Ë': return U'E';
    case U'Î': case U'Ï': return U'I';
    case U'Ô': case U'Ö': return U'O';
    case U'Ù': case U'Û': case U'Ü': return U'U';
    case U'Ÿ': return U'Y';
    case U'à': case U'â': case U'ä': return U'a';
    case U'ç': return U'c';
    case U'è': case U'é': case U'ê': case U'ë': return U'e';
    case U'î': case U'ï': return U'i';
    case U'ô': case U'ö': return U'o';
    case U'ù': case U'û': case U'ü': return U'u';
    case U'ÿ': return U'y';
    default: return c;
  }
}

// One folded copy; folding is one character to one, so indexes carry over to the original.
std::u32string replier(std::u32string_view texte, bool casse, bool sans_accents) {
  std::u32string resultat(texte.size(), U'\0');
  std::transform(texte.begin(), texte.end(), resultat.begin(),
                 [&](char32_t c) { return replier_caractere(c, casse, sans_accents); });
  return resultat;
}

// A whole word has no letter or digit glued to either side of it.
bool isole(std::u32string_view texte, size_t debut, size_t longueur) {
  if (debut > 0 && est_alphanumerique(texte[debut - 1])) return false;
  size_t fin = debut + longueur;
  return fin >= texte.size() || !est_alphanumerique(texte[fin]);
}

}  // namespace

char32_t replier_caractere(char32_t c, bool casse, bool sans_accents) {
  // Lower case first, so that "É" meets the table as "é" when case is ignored.
  if (!casse) c = minuscule(c);
  if (sans_accents) c = sans_accent(c);
  return c;
}

std::vector<std::size_t> trouver_occurrences(std::u32string_view texte,
                                             std::u32string_view requete,
                                             OptionsRecherche options) {
  std::vector<std::size_t> positions;
  // A blank query would match between every pair of words: it means "nothing to look for".
  if (std::all_of(requete.begin(), requete.end(), est_espace)) return positions;
  if (texte.size() < requete.size()) return positions;

  const std::u32string motif = replier(requete, options.casse, options.sans_accents);
  const std::u32string replie = replier(texte, options.casse, options.sans_accents);
  const std::u32string_view vue = replie;
  const size_t n = motif.size();

  size_t i = 0;
  while (i + n <= vue.size()) {
    if (options.mot_entier && !isole(vue, i, n)) {
      ++i;
    } else if (vue.compare(i, n, motif) == 0) {
      positions.push_back(i);
      i += n;  // never overlapping: the leftmost occurrence wins
    } else {
      ++i;
    }
  }
  return positions;
}

}  // namespace korvex
