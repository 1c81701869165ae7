/*
 * Keeps the author's notes in table `note` and answers the commands that list, read, add, save and
 * delete them. Tags and links are lists held as JSON text in two columns: reading decodes them,
 * and saving filters them before encoding them again, so a note can read back with fewer of them
 * than were sent. A note is created with a title only; its text, tags and links arrive with a
 * later save.
 */
#include "notes/notes.hpp"

#include <utility>

#include "application/application.hpp"
#include "application/langue.hpp"
#include "application/texte.hpp"
#include "bible/identifiants.hpp"
#include "bible/listes.hpp"
#include "livre/livre.hpp"
#include "livre/livre_ouvert.hpp"

namespace korvex {

// Outside the anonymous namespace because adding an attachment also answers this when its note is
// gone.
std::string note_disparue() { return bilingue("Cette note n'existe plus.", "This note no longer exists."); }

namespace {

// Used by the save alone: besides the missing note, it tells the author that what was just sent
// has not been stored.
std::string note_non_enregistree() {
  return bilingue("Cette note n'existe plus : elle n'a pas été enregistrée.",
                  "This note no longer exists: it was not saved.");
}

std::vector<std::string> lire_etiquettes(std::string_view colonne) { return lire_colonne(colonne, en_texte); }
std::vector<Lien> lire_liens(std::string_view colonne) { return lire_colonne(colonne, en_enregistrement<Lien>); }

// The counterpart of `lire_colonne`: records become objects, other elements plain values. Tags a
// and b give `["a","b"]`, and an empty list gives `[]`, never an empty string. The branch is
// picked at compile time, so each element type only needs to support its own.
template <class T>
std::string texte_liste(const std::vector<T>& liste) {
  Json json = Json::array();
  for (const T& e : liste) {
    if constexpr (Enregistrement<T>)
      json.push_back(json_enregistrement(e));
    else
      json.push_back(e);
  }
  return ecrire_json(json);
}

}  // namespace

// The text and the links are not fetched, as the list does not show them. The subquery counts
// attachments per note, so a note without any stays in the list with 0.
std::expected<std::vector<LigneNote>, std::string> lister_notes(base::Connexion& connexion) {
  auto requete = connexion.preparer(
      "SELECT id, titre, etiquettes, (SELECT count(*) FROM piece WHERE piece.note_id = note.id), modifie_le "
      "FROM note ORDER BY ordre, id");
  if (!requete) return echec_fichier(requete);
  auto liste = requete->lignes([](base::Instruction& ligne) -> base::Res<LigneNote> {
    LigneNote n;
    std::string etiquettes;
    if (auto ok = ligne.colonnes(n.id, n.titre, etiquettes, n.pieces, n.modifie_le); !ok)
      return std::unexpected(ok.error());
    n.etiquettes = lire_etiquettes(etiquettes);
    return n;
  });
  if (!liste) return echec_fichier(liste);
  return std::move(*liste);
}

std::expected<Note, std::string> charger_note(base::Connexion& connexion, std::int64_t id) {
  auto requete = connexion.preparer("SELECT id, titre, texte, etiquettes, liens FROM note WHERE id = ?1");
  if (!requete) return echec_fichier(requete);
  if (auto ok = requete->lier(1, id); !ok) return echec_fichier(ok);
  // Three outcomes: an error from the database, false when no row has this id, true when a row is
  // ready to be read.
  auto ligne = requete->avancer();
  if (!ligne) return echec_fichier(ligne);
  if (!*ligne) return std::unexpected(note_disparue());
  Note n;
  std::string etiquettes, liens;
  if (auto ok = requete->colonnes(n.id, n.titre, n.texte, etiquettes, liens); !ok) return echec_fichier(ok);
  n.etiquettes = lire_etiquettes(etiquettes);
  n.liens = lire_liens(liens);
  return n;
}

// For example " draft ", "  " and "draft" give "draft" twice: the blank one goes, the repeated one
// stays.
std::vector<std::string> etiquettes_gardees(const std::vector<std::string>& etiquettes) {
  std::vector<std::string> gardees;
  for (const std::string& e : etiquettes)
    if (std::string r = rogner(e); !r.empty()) gardees.push_back(std::move(r));
  return gardees;
}

// A refused address takes its whole link away, label included; the links kept are copied
// unchanged.
std::vector<Lien> liens_gardes(const std::vector<Lien>& liens) {
  std::vector<Lien> gardes;
  for (const Lien& l : liens)
    if (l.url.starts_with("http://") || l.url.starts_with("https://")) gardes.push_back(l);
  return gardes;
}

namespace {

Resultat commande_notes(Appel&, LivreOuvert& livre) {
  auto liste = lister_notes(livre.connexion);
  if (!liste) return std::unexpected(liste.error());
  Json reponse = Json::array();
  for (const LigneNote& n : *liste) reponse.push_back(json_enregistrement(n));
  return reponse;
}

// A title that trimming empties is stored empty: nothing refuses it.
Resultat commande_ajouter_note(Appel& appel, LivreOuvert& livre, const std::string& titre) {
  const std::string modifie_le = maintenant(appel.app.plateforme);
  // Taking the id and inserting the row succeed or fail together, so a failed insert does not use
  // up an id.
  auto nouveau = base::en_transaction(livre.connexion, [&]() -> base::Res<std::int64_t> {
    auto id = donner_id(livre.connexion, TableBible::note);
    if (!id) return id;
    // With orders 1 and 5 present the new note gets 6: gaps are not filled. The columns not named
    // here take the defaults of the schema.
    auto ok = livre.connexion.modifier(
        "INSERT INTO note (id, titre, ordre, modifie_le) "
        "VALUES (?1, ?2, (SELECT COALESCE(MAX(ordre), 0) + 1 FROM note), ?3)",
        *id, rogner(titre), modifie_le);
    if (!ok) return std::unexpected(ok.error());
    return id;
  });
  // Inside the transaction errors stay database errors; they are turned into text once, here.
  if (!nouveau) return echec_fichier(nouveau);
  return Json(*nouveau);
}

Resultat commande_lire_note(Appel&, LivreOuvert& livre, std::int64_t id) {
  auto note = charger_note(livre.connexion, id);
  if (!note) return std::unexpected(note.error());
  return json_enregistrement(*note);
}

// Overwrites title, text, tags and links together, so the caller must send the whole note, not
// only what changed. `ordre` is left alone, so the note keeps its place in the list.
Resultat commande_modifier_note(Appel& appel, LivreOuvert& livre, const Note& note) {
  auto change = livre.connexion.modifier(
      "UPDATE note SET titre = ?1, texte = ?2, etiquettes = ?3, liens = ?4, modifie_le = ?5 WHERE id = ?6",
      note.titre, note.texte, texte_liste(etiquettes_gardees(note.etiquettes)), texte_liste(liens_gardes(note.liens)),
      maintenant(appel.app.plateforme), note.id);
  if (!change) return echec_fichier(change);
  // The statement succeeds even when the note was deleted in the meantime; only the count of
  // changed rows shows it. Without this test the author would believe the text was saved.
  if (*change == 0) return std::unexpected(note_non_enregistree());
  return Json(nullptr);
}

// An id that names no note changes nothing and is no error.
Resultat commande_supprimer_note(Appel&, LivreOuvert& livre, std::int64_t id) {
  if (auto ok = livre.connexion.modifier("DELETE FROM note WHERE id = ?1", id); !ok) return echec_fichier(ok);
  return Json(nullptr);
}

}  // namespace

void enregistrer_commandes_notes(TableCommandes& table) {
  // The reads work on a read-only book as well.
  table.declarer<Garde::lecture>("notes", commande_notes);
  table.declarer<Garde::modification>("ajouter_note", commande_ajouter_note, arg::texte("titre"));
  table.declarer<Garde::lecture>("lire_note", commande_lire_note, arg::entier("id"));
  // The argument is decoded into a `Note` before the handler runs, so the handler deals with typed
  // fields and not with JSON.
  table.declarer<Garde::modification>("modifier_note", commande_modifier_note,
                                      arg::propre("note", "Note", en_enregistrement<Note>));
  table.declarer<Garde::modification>("supprimer_note", commande_supprimer_note, arg::entier("id"));
}

}  // namespace korvex
