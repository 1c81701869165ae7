/*
 * Adds the chapters and scenes of a document to the end of the open book. The `importer` command
 * receives the chapters already decoded from JSON and hands them to `importer_chapitres`, which
 * first reads what it must know (the book's depth, the blank node to replace, the node that takes
 * the chapters) and only then opens the transaction. Inside it the new rows go in, the blank node
 * moves to the trash and the book is marked modified. An error on the way returns before
 * `valider`, so the import is committed as a whole or not at all.
 */
#include "transfert/importation.hpp"

#include <algorithm>
#include <utility>

#include "application/application.hpp"
#include "application/langue.hpp"
#include "application/temps.hpp"
#include "application/texte.hpp"
#include "livre/livre_ouvert.hpp"
#include "manuscrit/corbeille.hpp"
#include "manuscrit/noeuds.hpp"
#include "manuscrit/scene.hpp"

namespace korvex {

Lecture<SceneImportee> en_scene_importee(const Json& v) {
  return en_enregistrement_ou_valeurs<SceneImportee>(v);
}

Lecture<ChapitreImporte> en_chapitre_importe(const Json& v) {
  return en_enregistrement_ou_valeurs<ChapitreImporte>(v);
}

std::expected<std::optional<std::int64_t>, std::string> point_insertion_import(base::Connexion& connexion,
                                                                                std::int64_t profondeur) {
  // The whole tree is listed once and then filtered in memory, level by level. With `profondeur` 0
  // the loop runs once and answers the last top-level node; with 1 it goes on to that node's last
  // child.
  auto noeuds = lister_noeuds(connexion);
  if (!noeuds) return std::unexpected(noeuds.error());
  std::optional<std::int64_t> pris;
  for (std::int64_t niveau = 0; niveau <= profondeur; ++niveau) {
    const LigneArbre* meilleur = nullptr;
    for (const LigneArbre& n : *noeuds) {
      // At level 0 `pris` is still empty, and two empty optionals compare equal, so only nodes
      // without a parent pass. Below that, the parent must be the node picked on the level above.
      if (n.niveau != niveau || n.parent_id != pris) continue;
      // `>=`: of equal `ordre`, the later row wins.
      if (meilleur == nullptr || n.ordre >= meilleur->ordre) meilleur = &n;
    }
    // A missing level answers none and not the node reached so far: chapters hung under that one
    // would sit at the wrong depth.
    if (meilleur == nullptr) return std::optional<std::int64_t>{};
    pris = meilleur->id;
  }
  return pris;
}

namespace {

std::string rien_a_importer() {
  return bilingue("Ce fichier ne contient aucun texte à importer.", "This file contains no text to import.");
}

// The node that the import replaces in a blank book (3 in the header), or none.
std::expected<std::optional<std::int64_t>, std::string> noeud_a_remplacer(base::Connexion& connexion,
                                                                           std::int64_t niveaux) {
  auto scenes = textes_feuilles_ordonnes(connexion);
  if (!scenes) return std::unexpected(scenes.error());
  // A book without any scene also stops here, so `front()` is read only when exactly one scene
  // exists.
  if (scenes->size() != 1 || !rogner(scenes->front().texte_md).empty()) return std::optional<std::int64_t>{};
  auto noeud = charger_noeud(connexion, scenes->front().id);
  if (!noeud) return std::unexpected(noeud.error());
  // Chapters sit at level R − 2. With R = 3 the scene is at level 2 and the climb stops one step
  // up, at level 1; with R = 1 the subtraction gives −1, held at 0, so the scene itself is the
  // node replaced.
  const std::int64_t niveau_chapitres = std::max<std::int64_t>(niveaux - 2, 0);
  while (noeud->niveau > niveau_chapitres && noeud->parent_id) {
    noeud = charger_noeud(connexion, *noeud->parent_id);
    if (!noeud) return std::unexpected(noeud.error());
  }
  return std::optional<std::int64_t>{noeud->id};
}

// One imported node, last among the children of `parent`. Answers its id.
std::expected<std::int64_t, std::string> inserer_noeud_importe(base::Connexion& connexion,
                                                               std::string_view maintenant_texte,
                                                               std::optional<std::int64_t> parent,
                                                               std::int64_t niveau, std::string_view titre,
                                                               std::string_view texte_md) {
  // The greatest possible position asks for the place after every existing child, so nodes
  // inserted one after another keep the order of the document.
  auto ordre = ordre_a_la_position(connexion, parent, UINT64_MAX, std::nullopt);
  if (!ordre) return std::unexpected(ordre.error());
  auto ok = connexion.modifier(
      "INSERT INTO noeud (parent_id, ordre, niveau, titre, texte_md, mots, modifie_le) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
      parent, *ordre, niveau, std::string(titre), std::string(texte_md), compter_mots(texte_md),
      std::string(maintenant_texte));
  if (!ok) return echec_fichier(ok);
  // Must be read straight after the insertion: another INSERT on this connection would change the
  // answer.
  return connexion.dernier_id();
}

}  // namespace

std::expected<BilanImport, std::string> importer_chapitres(base::Connexion& connexion,
                                                           const std::vector<ChapitreImporte>& chapitres,
                                                           std::string_view maintenant_texte) {
  // These pointers lead into the caller's vector, which stays unchanged throughout. Filtering
  // first also lets an import without scenes be refused before the book is read.
  std::vector<const ChapitreImporte*> gardes;
  for (const ChapitreImporte& c : chapitres)
    if (!c.scenes.empty()) gardes.push_back(&c);
  if (gardes.empty()) return std::unexpected(rien_a_importer());

  auto niveaux = lire_niveaux(connexion);
  if (!niveaux) return std::unexpected(niveaux.error());
  const std::int64_t r = *niveaux;
  // Looked up before any insertion: once the imported scenes are in, the book no longer holds
  // exactly one scene and would not count as blank.
  auto remplace = noeud_a_remplacer(connexion, r);
  if (!remplace) return std::unexpected(remplace.error());
  std::optional<std::int64_t> parent_chapitres;
  if (r >= 3) {
    auto point = point_insertion_import(connexion, r - 3);
    if (!point) return std::unexpected(point.error());
    // Chapters of level 1 at the top would break the tree (5 in the header).
    if (!*point) return std::unexpected(bilingue("Emplacement invalide.", "Invalid location."));
    parent_chapitres = *point;
  }

  auto transaction = base::Transaction::commencer(connexion);
  if (!transaction) return echec_fichier(transaction);
  BilanImport bilan;
  for (const ChapitreImporte* chapitre : gardes) {
    std::optional<std::int64_t> parent_scenes;
    // With R = 1 this is skipped: `parent_scenes` stays empty, the scenes go in at level 0, the
    // chapter's title is not stored and `bilan.chapitres` stays 0.
    if (r >= 2) {
      auto id = inserer_noeud_importe(connexion, maintenant_texte, parent_chapitres, r - 2, rogner(chapitre->titre), "");
      if (!id) return std::unexpected(id.error());
      parent_scenes = *id;
      ++bilan.chapitres;
    }
    for (const SceneImportee& scene : chapitre->scenes) {
      auto id = inserer_noeud_importe(connexion, maintenant_texte, parent_scenes, r - 1, rogner(scene.titre),
                                      scene.texte_md);
      if (!id) return std::unexpected(id.error());
      // The counter is still 0 only for the first scene of the whole import, so `premiere` is set
      // once, even across several chapters.
      if (bilan.scenes == 0) bilan.premiere = *id;
      ++bilan.scenes;
      bilan.mots += compter_mots(scene.texte_md);
    }
  }
  if (*remplace) {
    // The trash takes its copy before the row is deleted; in the other order there would be
    // nothing left to copy.
    if (auto ok = mettre_a_la_corbeille(connexion, **remplace, 0, maintenant_texte); !ok)
      return std::unexpected(ok.error());
    if (auto ok = connexion.modifier("DELETE FROM noeud WHERE id = ?1", **remplace); !ok) return echec_fichier(ok);
  }
  if (auto ok = marquer_livre_modifie(connexion, maintenant_texte); !ok) return std::unexpected(ok.error());
  if (auto ok = transaction->valider(); !ok) return echec_fichier(ok);
  return bilan;
}

namespace {

Resultat commande_importer(Appel& appel, LivreOuvert& livre, const std::vector<ChapitreImporte>& chapitres) {
  // The clock is read once, so every row of one import carries the same date.
  const std::string maintenant_texte = formater_horodatage(appel.app.plateforme.maintenant());
  auto bilan = importer_chapitres(livre.connexion, chapitres, maintenant_texte);
  if (!bilan) return std::unexpected(bilan.error());
  return json_enregistrement(*bilan);
}

}  // namespace

void enregistrer_commandes_importation(TableCommandes& table) {
  table.declarer<Garde::modification>("importer", commande_importer,
                                      arg::propre("chapitres", "ChapitreImporte", en_liste(en_chapitre_importe)));
}

}  // namespace korvex
