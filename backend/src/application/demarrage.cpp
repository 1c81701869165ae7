#include "application/demarrage.hpp"

#include <algorithm>
#include <optional>

#include "application/application.hpp"
#include "application/config.hpp"
#include "application/journal.hpp"
#include "application/texte.hpp"

namespace korvex {
namespace {

// The first argument after the program path that names a book; with `textes_seulement`,
// arguments that are not valid text are passed over, and so are those that hold U+0000.
std::optional<std::string> premier_livre(const std::vector<std::string>& arguments,
                                         bool textes_seulement) {
  auto it = std::find_if(arguments.begin() + (arguments.empty() ? 0 : 1), arguments.end(),
                         [&](const std::string& a) {
                           return est_fichier_livre(a) && !contient_nul(a) && (!textes_seulement || est_utf8(a));
                         });
  if (it == arguments.end()) return std::nullopt;
  return *it;
}

// POSIX joining: an absolute argument replaces the folder, any other is appended after "/".
// Nothing is normalised ("." and ".." stay).
std::string joindre(std::string_view dossier, const std::string& argument) {
  if (argument.starts_with('/') || dossier.empty()) return argument;
  std::string chemin(dossier);
  if (!chemin.ends_with('/')) chemin += '/';
  return chemin + argument;
}

}  // namespace

void preparer_application(Application& app) {
  Plateforme& p = app.plateforme;
  preparer_dossier_donnees(p.dossier_donnees());
  vider_dossier_pieces(p.dossier_pieces());
  Config config = lire_config(p.dossier_configuration(), p);
  installer_crochet_panique(p.dossier_donnees(), p);
  app.etat = std::make_unique<Etat>(std::move(config));
}

bool est_fichier_livre(std::string_view chemin) {
  return minuscules_utf8(chemin).ends_with(".korvex");
}

void rappel_instance_unique(Application& app, const std::vector<std::string>& arguments,
                            std::string_view dossier) {
  app.coquille.presenter_fenetre();
  auto livre = premier_livre(arguments, false);
  if (!livre) return;
  // A relative book in a folder holding U+0000 names no file: nothing is handed over.
  if (!livre->starts_with('/') && contient_nul(dossier)) return;
  std::string chemin = utf8_repare(joindre(dossier, *livre));
  *app.etat->fichier_en_attente.verrouiller() = chemin;
  app.coquille.emettre("ouvrir-fichier", Json(chemin));
}

void enregistrer_commandes_demarrage(TableCommandes& table) {
  table.declarer<Garde::aucune>("fichier_demarrage", [](Appel& appel) -> Resultat {
    auto en_attente = appel.etat().fichier_en_attente.verrouiller();
    std::optional<std::string> chemin;
    chemin.swap(*en_attente);
    // The lock stays held while the command line is read, so a hand-over arriving meanwhile
    // waits and is found by the next question or through its event.
    // An argument that is not valid text cannot be handed to the page: it is passed over.
    if (!chemin) chemin = premier_livre(appel.app.plateforme.arguments_programme(), true);
    return chemin ? Json(*chemin) : Json(nullptr);
  });
}

}  // namespace korvex
