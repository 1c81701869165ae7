/*
 * Loads and stores scene cards, each spread over one node row and three link tables, and exposes
 * both operations as commands. A read goes through charger_fiche, which takes the row first and
 * then calls ids_lies for each link table. A write enters at enregistrer_fiche, which checks that
 * the book may be modified, opens the transaction and hands over to ecrire_fiche, whose several
 * statements rely on that transaction to stand or fall together. ecrire_fiche updates the row
 * before remplacer_liens touches the links. Failures travel up as text in the unexpected value.
 */
#include "manuscrit/fiche.hpp"

#include <algorithm>
#include <utility>

#include "application/application.hpp"
#include "application/langue.hpp"
#include "livre/livre.hpp"

namespace korvex {

namespace {

// The links of one kind: the old rows go, then each listed id is inserted when the query's
// SELECT finds a suitable row for it (?1 the node, ?2 the listed id).
std::expected<void, std::string> remplacer_liens(base::Connexion& connexion, std::string_view effacer,
                                                 std::string_view inserer, std::int64_t noeud,
                                                 const std::vector<std::int64_t>& ids) {
  // Deleting first makes the new list a full replacement: with links {1, 2} stored and {2, 3}
  // given, 1 disappears, 2 is written again and 3 is added.
  if (auto ok = connexion.modifier(effacer, noeud); !ok) return echec_fichier(ok);
  if (ids.empty()) return {};
  auto instruction = connexion.preparer(inserer);
  if (!instruction) return echec_fichier(instruction);
  for (std::int64_t id : ids) {
    // One prepared statement serves the whole list. SQLite refuses new bindings on a statement
    // that has been stepped and not reset, so the reset comes before the binding.
    instruction->reinitialiser();
    if (auto ok = instruction->lier_tout(noeud, id); !ok) return echec_fichier(ok);
    // The number of inserted rows is not looked at, since zero is a normal result: for {7, 7, 99}
    // with only row 7 suitable, the three runs leave one link.
    if (auto ok = instruction->executer(); !ok) return echec_fichier(ok);
  }
  return {};
}

}  // namespace

bool statut_connu(std::string_view statut) {
  // Whole strings are compared, so "idee" passes while "Idee", "idee " and the empty text do not.
  return std::find(statuts_scene.begin(), statuts_scene.end(), statut) != statuts_scene.end();
}

std::expected<std::vector<std::int64_t>, std::string> ids_lies(base::Connexion& connexion, std::string_view requete,
                                                              std::int64_t id) {
  auto instruction = connexion.preparer(requete);
  if (!instruction) return echec_fichier(instruction);
  if (auto ok = instruction->lier(1, id); !ok) return echec_fichier(ok);
  auto ids = instruction->lignes([](base::Instruction& ligne) { return ligne.entier(0); });
  if (!ids) return echec_fichier(ids);
  return std::move(*ids);
}

std::expected<Fiche, std::string> charger_fiche(base::Connexion& connexion, std::int64_t id) {
  Fiche f;
  {
    auto instruction = connexion.preparer(
        "SELECT resume, statut, point_de_vue_id, lieu_id, date_histoire, couleur FROM noeud WHERE id = ?1");
    if (!instruction) return echec_fichier(instruction);
    if (auto ok = instruction->lier(1, id); !ok) return echec_fichier(ok);
    auto ligne = instruction->avancer();
    if (!ligne) return echec_fichier(ligne);
    // A step that succeeds without a row means the id names no node. This must be settled here:
    // the link queries below give an empty list for a missing node just as for a node without
    // links.
    if (!*ligne) return std::unexpected(bilingue("Élément introuvable dans le livre.", "Item not found in the book."));
    // Fields are filled by position, in the order of the SELECT. Swapping point_de_vue_id and
    // lieu_id would still compile, as both are optional integers.
    if (auto ok = instruction->colonnes(f.resume, f.statut, f.point_de_vue_id, f.lieu_id, f.date_histoire, f.couleur);
        !ok)
      return echec_fichier(ok);
  }
  auto personnages =
      ids_lies(connexion, "SELECT personnage_id FROM noeud_personnage WHERE noeud_id = ?1 ORDER BY personnage_id", id);
  if (!personnages) return std::unexpected(personnages.error());
  auto fils = ids_lies(connexion, "SELECT fil_id FROM noeud_fil WHERE noeud_id = ?1 ORDER BY fil_id", id);
  if (!fils) return std::unexpected(fils.error());
  auto objets =
      ids_lies(connexion, "SELECT element_id FROM noeud_element WHERE noeud_id = ?1 ORDER BY element_id", id);
  if (!objets) return std::unexpected(objets.error());
  f.personnages = std::move(*personnages);
  f.fils = std::move(*fils);
  f.objets = std::move(*objets);
  return f;
}

std::expected<void, std::string> ecrire_fiche(base::Connexion& connexion, std::int64_t id, const Fiche& fiche,
                                              std::string_view maintenant_texte) {
  if (!statut_connu(fiche.statut)) return std::unexpected(bilingue("Statut inconnu.", "Unknown status."));

  // Ids that name no suitable row become null here, without a word.
  auto changees = connexion.modifier(
      "UPDATE noeud SET resume = ?1, statut = ?2, point_de_vue_id = (SELECT id FROM personnage WHERE id = ?3), "
      "lieu_id = (SELECT id FROM element WHERE id = ?4 AND sorte = 'lieu'), date_histoire = ?5, couleur = ?6, "
      "modifie_le = ?7 WHERE id = ?8",
      fiche.resume, fiche.statut, fiche.point_de_vue_id, fiche.lieu_id, fiche.date_histoire, fiche.couleur,
      maintenant_texte, id);
  if (!changees) return echec_fichier(changees);
  // SQLite counts matched rows even when the values stay the same, so saving an identical card
  // gives 1 and zero means a missing node. Stopping here matters because the link inserts take the
  // node id from ?1 without looking it up.
  if (*changees == 0)
    return std::unexpected(bilingue("Cette scène n'existe plus : sa fiche n'a pas été enregistrée.",
                                    "This scene no longer exists: its card was not saved."));

  // INSERT OR IGNORE over a SELECT: an id of no suitable row inserts nothing, a repeated one once.
  if (auto ok = remplacer_liens(connexion, "DELETE FROM noeud_personnage WHERE noeud_id = ?1",
                                "INSERT OR IGNORE INTO noeud_personnage (noeud_id, personnage_id) "
                                "SELECT ?1, id FROM personnage WHERE id = ?2",
                                id, fiche.personnages);
      !ok)
    return ok;
  // Every element link of the node goes, whatever its kind; only objects come back.
  if (auto ok = remplacer_liens(connexion, "DELETE FROM noeud_element WHERE noeud_id = ?1",
                                "INSERT OR IGNORE INTO noeud_element (noeud_id, element_id) "
                                "SELECT ?1, id FROM element WHERE id = ?2 AND sorte = 'objet'",
                                id, fiche.objets);
      !ok)
    return ok;
  return remplacer_liens(connexion, "DELETE FROM noeud_fil WHERE noeud_id = ?1",
                         "INSERT OR IGNORE INTO noeud_fil (noeud_id, fil_id) SELECT ?1, id FROM fil WHERE id = ?2", id,
                         fiche.fils);
}

std::expected<void, std::string> enregistrer_fiche(LivreOuvert& livre, std::int64_t id, const Fiche& fiche,
                                                   std::string_view maintenant_texte) {
  if (auto ok = verifier_modifiable(livre); !ok) return ok;
  auto transaction = base::Transaction::commencer(livre.connexion);
  if (!transaction) return echec_fichier(transaction);
  // Returning before valider drops the transaction, which undoes whatever part of the card was
  // already written.
  if (auto ok = ecrire_fiche(livre.connexion, id, fiche, maintenant_texte); !ok) return ok;
  if (auto ok = livre.connexion.modifier("UPDATE livre SET modifie_le = ?1 WHERE id = 1", maintenant_texte); !ok)
    return echec_fichier(ok);
  if (auto ok = transaction->valider(); !ok) return echec_fichier(ok);
  return {};
}

namespace {

Resultat commande_lire_fiche(Appel&, LivreOuvert& livre, std::int64_t id) {
  auto fiche = charger_fiche(livre.connexion, id);
  if (!fiche) return std::unexpected(fiche.error());
  return json_fiche(*fiche);
}

Resultat commande_modifier_fiche(Appel& appel, LivreOuvert& livre, std::int64_t id, const Fiche& fiche) {
  // The clock is read once and passed down as text, so the node and the book receive the same
  // date.
  if (auto ok = enregistrer_fiche(livre, id, fiche, maintenant(appel.app.plateforme)); !ok)
    return std::unexpected(ok.error());
  return Json(nullptr);
}

}  // namespace

void enregistrer_commandes_fiche(TableCommandes& table) {
  // Reading needs no path and works on a read-only book.
  table.declarer<Garde::lecture>("lire_fiche", commande_lire_fiche, arg::entier("id"));
  // The arguments are declared in the order the handler takes them after the call and the book.
  // en_fiche only decodes the record; ecrire_fiche still decides whether the status is accepted.
  table.declarer<Garde::modification>("modifier_fiche", commande_modifier_fiche, arg::entier("id"),
                                      arg::propre("fiche", "Fiche", en_fiche));
}

}  // namespace korvex
