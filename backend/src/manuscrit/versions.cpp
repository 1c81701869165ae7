/*
 * Stores, lists, renames, deletes and restores copies of a scene's text in table `version`. The
 * command functions near the end receive the open book, call the helpers above them and turn the
 * results into JSON; a failure travels back unchanged as a text ready to be shown. Keeping a
 * version and going back to one both write several things, so each opens a transaction and commits
 * it with `valider` as its last step: a return before that point gives the writes up.
 */
#include "manuscrit/versions.hpp"

#include <utility>

#include "application/application.hpp"
#include "application/langue.hpp"
#include "livre/livre.hpp"
#include "manuscrit/noeuds.hpp"
#include "application/plateforme.hpp"
#include "manuscrit/scene.hpp"
#include "application/texte.hpp"

namespace korvex {
namespace {

std::string version_disparue() {
  return bilingue("Cette version n'existe plus.", "This version no longer exists.");
}

// The version's text, or none when no version has this id.
std::expected<std::optional<std::string>, std::string> lire_texte_version(base::Connexion& connexion,
                                                                         std::int64_t id) {
  auto texte = connexion.valeur<std::string>("SELECT texte_md FROM version WHERE id = ?1", id);
  if (texte) return std::optional<std::string>(std::move(*texte));
  // A missing row is not a database failure. It becomes an empty optional inside a successful
  // result, so the caller can tell "no such version" from "the file could not be read".
  if (texte.error() == base::aucune_ligne) return std::optional<std::string>();
  return echec_fichier(texte);
}

// Copies the scene's current text into a new version and answers the new id. `nom` may be empty
// once trimmed.
std::expected<std::int64_t, std::string> garder_version(LivreOuvert& livre, const Plateforme& plateforme,
                                                        std::int64_t noeud, std::string_view nom) {
  base::Connexion& connexion = livre.connexion;
  const std::string nom_rogne = rogner(nom);
  const std::string cree_le = maintenant(plateforme);
  // The insert and its prune together: a failed prune leaves no version behind that the answer
  // would call a failure.
  auto transaction = base::Transaction::commencer(connexion);
  if (!transaction) return echec_fichier(transaction);
  // Read inside the transaction, so the text copied and the row inserted belong to the same state
  // of the book.
  auto scene = charger_noeud(connexion, noeud);
  if (!scene) return std::unexpected(scene.error());
  // `false` marks the version as kept by the author; going back to a version passes `true` for its
  // automatic copy. The error is already a finished text, so it is returned as it is, without
  // `echec_fichier`.
  auto id = inserer_version(connexion, noeud, nom_rogne, scene->texte_md, false, cree_le);
  if (!id) return id;
  if (auto ok = transaction->valider(); !ok) return echec_fichier(ok);
  return id;
}

}  // namespace

// Leaves `texte_md` out of the query, so a long history is listed without loading every full text;
// `lire_texte_version` fetches one text when it is asked for.
std::expected<std::vector<LigneVersion>, std::string> lister_versions(base::Connexion& connexion,
                                                                    std::int64_t noeud) {
  auto requete = connexion.preparer(
      "SELECT id, noeud_id, nom, mots, cree_le, automatique FROM version WHERE noeud_id = ?1 "
      "ORDER BY cree_le DESC, id DESC");
  if (!requete) return echec_fichier(requete);
  if (auto ok = requete->lier_tout(noeud); !ok) return echec_fichier(ok);
  auto lignes = requete->lignes([](base::Instruction& i) -> base::Res<LigneVersion> {
    LigneVersion v;
    // The flag is stored as a number: it is read into an integer first, and whatever is not 0
    // becomes true.
    std::int64_t automatique = 0;
    if (auto ok = i.colonnes(v.id, v.noeud_id, v.nom, v.mots, v.cree_le, automatique); !ok)
      return std::unexpected(ok.error());
    v.automatique = automatique != 0;
    return v;
  });
  if (!lignes) return echec_fichier(lignes);
  return std::move(*lignes);
}

// The language is looked up when the name is made, and the result is then stored in the version's
// `nom`. Changing the language later leaves the names of existing versions as they were.
std::string nom_avant_retour(std::string_view libelle) {
  return langue_anglaise() ? "Before going back to “" + std::string(libelle) + "”"
                           : "Avant le retour à « " + std::string(libelle) + " »";
}

// Works in two halves: first the version, the scene, the time and the label are gathered, then one
// transaction writes the copy of the present text, the activity, the scene and the book's date.
std::expected<std::int64_t, std::string> revenir_a_version(LivreOuvert& livre, const Plateforme& plateforme,
                                                           std::int64_t id) {
  base::Connexion& connexion = livre.connexion;
  struct Version {
    std::int64_t noeud_id = 0;
    std::string nom, texte_md, cree_le;
  };
  auto requete = connexion.preparer("SELECT noeud_id, nom, texte_md, cree_le FROM version WHERE id = ?1");
  if (!requete) return echec_fichier(requete);
  if (auto ok = requete->lier_tout(id); !ok) return echec_fichier(ok);
  auto version = requete->une_ligne([](base::Instruction& i) -> base::Res<Version> {
    Version v;
    if (auto ok = i.colonnes(v.noeud_id, v.nom, v.texte_md, v.cree_le); !ok) return std::unexpected(ok.error());
    return v;
  });
  if (!version) {
    if (version.error() == base::aucune_ligne) return std::unexpected(version_disparue());
    return echec_fichier(version);
  }

  // This is the scene as it stands before the return. Its text goes into the automatic copy and
  // its word count is the "before" figure for the activity, so it must be loaded before the
  // update.
  auto scene = charger_noeud(connexion, version->noeud_id);
  if (!scene) return std::unexpected(scene.error());

  // The clock is read once, so the activity, the copy's creation time and both `modifie_le` values
  // agree on the same instant.
  const TempsLocal instant = plateforme.maintenant();
  const std::string horodatage = formater_horodatage(instant);
  std::string libelle = version->nom;
  // An unnamed version is labelled by its creation time, with each 'T' turned into a space: a time
  // ending in `T10:30` reads ` 10:30` inside the copy's name.
  if (libelle.empty()) {
    libelle = version->cree_le;
    for (char& c : libelle)
      if (c == 'T') c = ' ';
  }

  auto transaction = base::Transaction::commencer(connexion);
  if (!transaction) return echec_fichier(transaction);
  // Equal texts need no copy. With scene "B" and version "A", the first return keeps "B" and
  // writes "A"; a second return to the same version finds "A" on both sides and adds nothing to
  // the history. The writes below happen in either case.
  if (version->texte_md != scene->texte_md) {
    auto copie = inserer_version(connexion, scene->id, nom_avant_retour(libelle), scene->texte_md, true, horodatage);
    if (!copie) return std::unexpected(copie.error());
  }
  // Counted afresh from the text about to be written. Going from a scene of 1200 words to a
  // version of 900 hands 1200 and 900 to `noter_activite`.
  const std::int64_t mots = compter_mots(version->texte_md);
  if (auto ok = noter_activite(connexion, instant, scene->mots, mots); !ok) return std::unexpected(ok.error());
  // Text and word count change in one statement, so `mots` keeps matching `texte_md`.
  auto ecrit = connexion.modifier("UPDATE noeud SET texte_md = ?1, mots = ?2, modifie_le = ?3 WHERE id = ?4",
                                  version->texte_md, mots, horodatage, scene->id);
  if (!ecrit) return echec_fichier(ecrit);
  auto modifie = connexion.modifier("UPDATE livre SET modifie_le = ?1 WHERE id = 1", horodatage);
  if (!modifie) return echec_fichier(modifie);
  if (auto ok = transaction->valider(); !ok) return echec_fichier(ok);
  return scene->id;
}

// ---------------------------------------------------------------------------------------------
// Commands

namespace {

// Keeps the order of `lister_versions`. A scene without versions answers an empty array, not null.
Resultat commande_versions_scene(Appel&, LivreOuvert& livre, std::int64_t noeud) {
  auto lignes = lister_versions(livre.connexion, noeud);
  if (!lignes) return std::unexpected(lignes.error());
  Json liste = Json::array();
  for (const LigneVersion& l : *lignes) liste.push_back(json_ligne_version(l));
  return liste;
}

Resultat commande_texte_version(Appel&, LivreOuvert& livre, std::int64_t id) {
  auto texte = lire_texte_version(livre.connexion, id);
  if (!texte) return std::unexpected(texte.error());
  // Tests the optional, not the string: a version whose text is empty is still a valid answer.
  if (!*texte) return std::unexpected(version_disparue());
  return Json(std::move(**texte));
}

Resultat commande_garder_version(Appel& appel, LivreOuvert& livre, std::int64_t noeud, const std::string& nom) {
  auto id = garder_version(livre, appel.app.plateforme, noeud, nom);
  if (!id) return std::unexpected(id.error());
  return Json(*id);
}

// A name of blanks only is stored empty, which makes the version unnamed again; going back to it
// then uses its creation time as label.
Resultat commande_renommer_version(Appel&, LivreOuvert& livre, std::int64_t id, const std::string& nom) {
  auto ok = livre.connexion.modifier("UPDATE version SET nom = ?1 WHERE id = ?2", rogner(nom), id);
  if (!ok) return echec_fichier(ok);
  return Json(nullptr);
}

// An id that names no version deletes nothing and still answers null.
Resultat commande_supprimer_version(Appel&, LivreOuvert& livre, std::int64_t id) {
  auto ok = livre.connexion.modifier("DELETE FROM version WHERE id = ?1", id);
  if (!ok) return echec_fichier(ok);
  return Json(nullptr);
}

// Answers the scene's id, so the caller learns which scene has a new text although it only sent a
// version's id.
Resultat commande_revenir_a_version(Appel& appel, LivreOuvert& livre, std::int64_t id) {
  auto scene = revenir_a_version(livre, appel.app.plateforme, id);
  if (!scene) return std::unexpected(scene.error());
  return Json(*scene);
}

}  // namespace

// The command names and argument keys are what callers send, so renaming one breaks them. The
// arguments are declared in the order of the handler's parameters after the call and the book.
void enregistrer_commandes_versions(TableCommandes& table) {
  table.declarer<Garde::lecture>("versions_scene", commande_versions_scene, arg::entier("noeudId"));
  table.declarer<Garde::lecture>("texte_version", commande_texte_version, arg::entier("id"));
  table.declarer<Garde::modification>("garder_version", commande_garder_version, arg::entier("noeudId"),
                                      arg::texte("nom"));
  table.declarer<Garde::modification>("renommer_version", commande_renommer_version, arg::entier("id"),
                                      arg::texte("nom"));
  table.declarer<Garde::modification>("supprimer_version", commande_supprimer_version, arg::entier("id"));
  table.declarer<Garde::modification>("revenir_a_version", commande_revenir_a_version, arg::entier("id"));
}

}  // namespace korvex
