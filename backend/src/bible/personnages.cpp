/*
 * Reads, adds, rewrites and deletes the characters of the open book, and offers these operations
 * as commands. A handler receives its arguments already converted, calls the matching database
 * function and wraps the result in JSON; deletion has no such function and runs its statement in
 * the handler. The writing functions check for a read-only book before they touch the database.
 * The other names and free fields are vectors in the record but JSON text in the table, so loading
 * parses them and writing serializes them.
 */
#include "bible/personnages.hpp"

#include <utility>

#include "application/langue.hpp"
#include "application/texte.hpp"
#include "bible/identifiants.hpp"

namespace korvex {

std::string personnage_introuvable() { return bilingue("Personnage introuvable.", "Character not found."); }

std::expected<std::vector<PersonnageCourt>, std::string> lister_personnages(base::Connexion& connexion) {
  // Only the id and the name are fetched, which keeps pictures and long texts out of the list.
  // Characters with the same `ordre` come by name.
  auto requete = connexion.preparer("SELECT id, nom FROM personnage ORDER BY ordre, nom");
  if (!requete) return echec_fichier(requete);
  auto liste = requete->lignes([](base::Instruction& ligne) -> base::Res<PersonnageCourt> {
    PersonnageCourt p;
    if (auto ok = ligne.colonnes(p.id, p.nom); !ok) return std::unexpected(ok.error());
    return p;
  });
  if (!liste) return echec_fichier(liste);
  return std::move(*liste);
}

std::expected<Personnage, std::string> charger_personnage(base::Connexion& connexion, std::int64_t id) {
  auto requete = connexion.preparer(
      "SELECT id, nom, surnoms, role, image, description, passe, motivation, peur, objectif, arc_debut, arc_fin, "
      "champs_libres FROM personnage WHERE id = ?1");
  if (!requete) return echec_fichier(requete);
  if (auto ok = requete->lier(1, id); !ok) return echec_fichier(ok);
  auto ligne = requete->avancer();
  if (!ligne) return echec_fichier(ligne);
  // The step itself worked but gave no row: the id is unknown, which has its own message, distinct
  // from a database failure.
  if (!*ligne) return std::unexpected(personnage_introuvable());
  Personnage p;
  std::string surnoms, champs_libres;
  // Thirteen targets for thirteen selected columns, in the same order. Most are texts, so two
  // swapped names would go unnoticed by the compiler and exchange their contents; a new column
  // must be added at the same position in both places.
  if (auto ok = requete->colonnes(p.id, p.nom, surnoms, p.role, p.image, p.description, p.passe, p.motivation,
                                  p.peur, p.objectif, p.arc_debut, p.arc_fin, champs_libres);
      !ok)
    return echec_fichier(ok);
  // Parsed only once the whole row has been read. Text that breaks the list rule gives an empty
  // list here, and saving that record afterwards replaces the stored text.
  p.surnoms = lire_colonne_surnoms(surnoms);
  p.champs_libres = lire_colonne_champs_libres(champs_libres);
  return p;
}

std::expected<std::int64_t, std::string> inserer_personnage(LivreOuvert& livre, std::string_view nom) {
  if (auto ok = verifier_modifiable(livre); !ok) return std::unexpected(ok.error());
  // The greatest `ordre` in the statement itself: the list order and the new row agree, whatever
  // ran before.
  auto nouveau = base::en_transaction(livre.connexion, [&]() -> base::Res<std::int64_t> {
    // The id comes from the greatest id in the table or the greatest ever given, whichever is
    // larger: if character 12 was the last and has been deleted, the next one gets 13, not 12
    // again.
    auto id = donner_id(livre.connexion, TableBible::personnage);
    if (!id) return id;
    // Columns not named here take the schema's defaults. With a greatest `ordre` of 5 the new
    // character gets 6, at the end of the list.
    auto ok = livre.connexion.modifier(
        "INSERT INTO personnage (id, nom, ordre) VALUES (?1, ?2, (SELECT COALESCE(MAX(ordre), 0) + 1 FROM personnage))",
        *id, nom);
    if (!ok) return std::unexpected(ok.error());
    return id;
  });
  // Failures of the id, of the insert and of the transaction itself all arrive here in the same
  // form and are turned into the error text once.
  if (!nouveau) return echec_fichier(nouveau);
  return *nouveau;
}

std::expected<void, std::string> ecrire_personnage(LivreOuvert& livre, const Personnage& p) {
  if (auto ok = verifier_modifiable(livre); !ok) return std::unexpected(ok.error());
  // Every column in the list is overwritten, so the caller must send the complete record: a field
  // left empty in `p` empties the stored one. `ordre` is absent, so saving never moves a
  // character.
  auto changes = livre.connexion.modifier(
      "UPDATE personnage SET nom = ?1, surnoms = ?2, role = ?3, image = ?4, description = ?5, passe = ?6, "
      "motivation = ?7, peur = ?8, objectif = ?9, arc_debut = ?10, arc_fin = ?11, champs_libres = ?12 "
      "WHERE id = ?13",
      p.nom, texte_surnoms(p.surnoms), p.role, p.image, p.description, p.passe, p.motivation, p.peur, p.objectif,
      p.arc_debut, p.arc_fin, texte_champs_libres(p.champs_libres), p.id);
  if (!changes) return echec_fichier(changes);
  // The count covers matched rows, even those whose values stay the same, so 0 can only mean that
  // no character has this id.
  if (*changes == 0) return std::unexpected(personnage_introuvable());
  return {};
}

namespace {

Resultat commande_personnages_courts(Appel&, LivreOuvert& livre) {
  auto liste = lister_personnages(livre.connexion);
  if (!liste) return std::unexpected(liste.error());
  // An explicit array, so that a book without characters answers [] and not null.
  Json reponse = Json::array();
  for (const PersonnageCourt& p : *liste) reponse.push_back(json_enregistrement(p));
  return reponse;
}

Resultat commande_ajouter_personnage(Appel&, LivreOuvert& livre, const std::string& nom) {
  // A name that trimming empties is stored empty: the page sends none, and nothing refuses it.
  auto id = inserer_personnage(livre, rogner(nom));
  if (!id) return std::unexpected(id.error());
  return Json(*id);
}

Resultat commande_lire_personnage(Appel&, LivreOuvert& livre, std::int64_t id) {
  auto p = charger_personnage(livre.connexion, id);
  // Carries either the "not found" text or the file error text; both are ready to be shown as they
  // are.
  if (!p) return std::unexpected(p.error());
  return json_enregistrement(*p);
}

// Stored exactly as sent: nothing trimmed, empty other names and free fields kept.
Resultat commande_modifier_personnage(Appel&, LivreOuvert& livre, const Personnage& p) {
  if (auto ok = ecrire_personnage(livre, p); !ok) return std::unexpected(ok.error());
  return Json(nullptr);
}

// An id that names no character deletes nothing and is no error.
Resultat commande_supprimer_personnage(Appel&, LivreOuvert& livre, std::int64_t id) {
  if (auto ok = livre.connexion.modifier("DELETE FROM personnage WHERE id = ?1", id); !ok) return echec_fichier(ok);
  return Json(nullptr);
}

}  // namespace

// Reading commands take `Garde::lecture` and writing ones `Garde::modification`; a new command
// must choose by what its handler does to the book.
void enregistrer_commandes_personnages(TableCommandes& table) {
  table.declarer<Garde::lecture>("personnages_courts", commande_personnages_courts);
  table.declarer<Garde::modification>("ajouter_personnage", commande_ajouter_personnage, arg::texte("nom"));
  table.declarer<Garde::lecture>("lire_personnage", commande_lire_personnage, arg::entier("id"));
  // The record is read whole before the book is touched; a record that breaks its rules is the
  // bridge's refusal.
  table.declarer<Garde::modification>("modifier_personnage", commande_modifier_personnage,
                                      arg::propre("personnage", "Personnage", en_enregistrement<Personnage>));
  // This handler calls no `verifier_modifiable` of its own, unlike the functions behind adding and
  // modifying, so the guard named here must remain the modifying one.
  table.declarer<Garde::modification>("supprimer_personnage", commande_supprimer_personnage, arg::entier("id"));
}

}  // namespace korvex
