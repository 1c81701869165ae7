#include "livre/livre_ouvert.hpp"

#include <sys/stat.h>

#include <cassert>
#include <utility>
#include <vector>

#include "application/application.hpp"
#include "application/langue.hpp"
#include "livre/emplacement.hpp"
#include "livre/sauvegardes.hpp"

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

base::Res<std::int64_t> effacer_prise(base::Connexion& connexion) {
  return connexion.modifier("UPDATE livre SET ouvert_par = NULL WHERE id = 1");
}

void liberer_livre(LivreOuvert livre) {
  // Another computer's hold on a book opened read-only is not ours to clear.
  if (!livre.lecture_seule) (void)effacer_prise(livre.connexion);
  // Dropping the record closes the connection.
}

void installer_livre(std::optional<LivreOuvert>& emplacement, LivreOuvert nouveau,
                     const std::optional<fs::path>& dossier_sauvegardes, const Plateforme& plateforme) {
  // The slot only ever ends holding one of these two.
  assert(invariants::livre_ouvert_valide(nouveau) && invariants::emplacement_valide(emplacement));
  if (!emplacement) {
    emplacement.emplace(std::move(nouveau));
    return;
  }
  // Another spelling of the open file is the open book: releasing "the previous book" would
  // clear the hold that the new opening has just taken.
  if (meme_livre(emplacement->chemin.native(), nouveau.chemin.native()) &&
      emplacement->lecture_seule == nouveau.lecture_seule)
    return;
  LivreOuvert precedent = std::exchange(*emplacement, std::move(nouveau));
  if (dossier_sauvegardes) (void)creer_sauvegarde(*dossier_sauvegardes, precedent, plateforme);
  liberer_livre(std::move(precedent));
}

void fermer_livre_ouvert(Application& app) {
  if (!app.etat) return;
  std::optional<LivreOuvert> livre;
  {
    auto emplacement = app.etat->livre_ouvert.verrouiller();
    livre = std::exchange(*emplacement, std::nullopt);
  }
  if (!livre) return;
  // Without the slot's lock: the settings lock is taken to resolve the folder.
  if (auto dossier = dossier_sauvegardes_effectif(*app.etat, app.plateforme))
    (void)creer_sauvegarde(*dossier, *livre, app.plateforme);
  liberer_livre(std::move(*livre));
}

void demander_fin(Application& app) {
  if (app.etat) app.etat->interruption.demander();
}

void enregistrer_commandes_livre_ouvert(TableCommandes& table) {
  table.declarer<Garde::aucune>("fermer_livre", [](Appel& appel) -> Resultat {
    fermer_livre_ouvert(appel.app);
    return Json(nullptr);
  });
}

void sur_evenement_fenetre(Application& app, EvenementFenetre evenement) {
  if (evenement == EvenementFenetre::detruite) fermer_livre_ouvert(app);
}

}  // namespace korvex
