#include "livre_ouvert.hpp"

#include <sys/stat.h>

#include <vector>

#include "application.hpp"
#include "langue.hpp"

namespace korvex {
namespace {

// The components of a POSIX path: the root when it has one, then its names. Repeated and final
// separators do not count; "." names are dropped except as the first name of a relative path;
// ".." stays a name (resolving it would need the disk, and a link makes it differ).
std::vector<std::string_view> composants(std::string_view chemin) {
  std::vector<std::string_view> liste;
  if (chemin.starts_with('/')) liste.push_back("/");
  size_t i = 0;
  while (i < chemin.size()) {
    size_t fin = chemin.find('/', i);
    if (fin == std::string_view::npos) fin = chemin.size();
    std::string_view nom = chemin.substr(i, fin - i);
    if (!nom.empty() && !(nom == "." && !liste.empty())) liste.push_back(nom);
    i = fin + 1;
  }
  return liste;
}

bool meme_fichier(std::string_view a, std::string_view b) {
  struct stat sa {}, sb {};
  if (stat(std::string(a).c_str(), &sa) != 0 || stat(std::string(b).c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace

bool meme_livre(std::string_view a, std::string_view b) {
  if (a == b) return true;
  if (composants(a) == composants(b)) return true;
  return meme_fichier(a, b);
}

std::expected<void, std::string> verifier_chemin_livre(const LivreOuvert& livre, std::string_view chemin) {
  if (meme_livre(livre.chemin.native(), chemin)) return {};
  return std::unexpected(bilingue(
      "Ce texte appartient à un autre livre que celui ouvert : il n'a pas été enregistré ici.",
      "This text belongs to a different book from the one open: it was not saved here."));
}

std::expected<void, std::string> verifier_modifiable(const LivreOuvert& livre) {
  if (livre.lecture_seule) return std::unexpected(std::string("LECTURE_SEULE"));
  return {};
}

Resultat avec_livre(Etat& etat, const std::function<Resultat(LivreOuvert&)>& corps) {
  auto livre = etat.livre_ouvert.verrouiller();
  if (!livre->has_value()) return std::unexpected(bilingue("Aucun livre ouvert.", "No book open."));
  return corps(**livre);
}

Resultat avec_livre_modifiable(Etat& etat, std::string_view chemin,
                               const std::function<Resultat(LivreOuvert&)>& corps) {
  return avec_livre(etat, [&](LivreOuvert& livre) -> Resultat {
    if (auto ok = verifier_chemin_livre(livre, chemin); !ok) return std::unexpected(ok.error());
    if (auto ok = verifier_modifiable(livre); !ok) return std::unexpected(ok.error());
    return corps(livre);
  });
}

void sur_evenement_fenetre(Application& app, EvenementFenetre evenement) {
  if (evenement != EvenementFenetre::detruite || !app.etat) return;
  std::optional<LivreOuvert> livre;
  {
    auto emplacement = app.etat->livre_ouvert.verrouiller();
    livre.swap(*emplacement);
  }
  // Dropping the record closes the book.
}

}  // namespace korvex
