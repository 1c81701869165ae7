#pragma once
// Notes: the author's documentation kept in the book, one row of table `note` each.
//
// 1. A note has a title, a plain text, tags (`etiquettes`, a JSON array of texts) and web links
//    (`liens`, a JSON array of `Lien`), both columns read and written by the rule of
//    bible/listes.hpp: compact JSON, and a column that does not read as its list reads as an
//    empty list until the next save of the note rewrites it.
// 2. Notes are listed by `ordre`, then by id. A new note takes the greatest `ordre` plus 1 (1 for
//    the first), computed in its insert, and keeps it: nothing reorders notes.
// 3. A new note takes an id the book never gave before (bible/identifiants.hpp): a late save or
//    attachment for a deleted note must not land on a new one. The insert and the record of that
//    id are one transaction; every other change is one statement.
// 4. A save stores the title and the text as sent; it keeps only the links whose address begins
//    with "http://" or "https://" (byte for byte: no capitals, no blank before), and the tags
//    trimmed of white space, the empty ones dropped, duplicates and order kept.
// 5. Notes stand beside the manuscript: they have no versions, no trash, no word count, and no
//    note change moves the book's `modifie_le` or the writing activity. Deleting a note deletes
//    its attachments by the schema's cascade.
// 6. The readers run on the connection of the book the caller holds locked.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "application/commandes.hpp"
#include "application/enregistrement.hpp"
#include "livre/base.hpp"

namespace korvex {

// One web link of a note: the label shown (may be empty) and the address.
struct Lien {
  std::string titre;
  std::string url;

  bool operator==(const Lien&) const = default;
};

inline constexpr std::string_view nom_json(std::type_identity<Lien>) { return "Lien"; }
inline auto champs_json(std::type_identity<Lien>) {
  return std::tuple{champ("titre", &Lien::titre), champ("url", &Lien::url)};
}

// A whole note, as `lire_note` answers it and `modifier_note` receives it.
struct Note {
  std::int64_t id = 0;
  std::string titre;
  std::string texte;
  std::vector<std::string> etiquettes;
  std::vector<Lien> liens;

  bool operator==(const Note&) const = default;
};

inline constexpr std::string_view nom_json(std::type_identity<Note>) { return "Note"; }
inline auto champs_json(std::type_identity<Note>) {
  return std::tuple{champ("id", &Note::id), champ("titre", &Note::titre), champ("texte", &Note::texte),
                    champ("etiquettes", &Note::etiquettes), champ("liens", &Note::liens)};
}

// One row of the notes list.
struct LigneNote {
  std::int64_t id = 0;
  std::string titre;
  std::vector<std::string> etiquettes;
  std::int64_t pieces = 0;  // how many attachments the note has
  std::string modifie_le;   // as stored

  bool operator==(const LigneNote&) const = default;
};

inline constexpr std::string_view nom_json(std::type_identity<LigneNote>) { return "LigneNote"; }
inline auto champs_json(std::type_identity<LigneNote>) {
  return std::tuple{champ("id", &LigneNote::id), champ("titre", &LigneNote::titre),
                    champ("etiquettes", &LigneNote::etiquettes), champ("pieces", &LigneNote::pieces),
                    champ("modifie_le", &LigneNote::modifie_le)};
}

// "Cette note n'existe plus." / "This note no longer exists."
[[nodiscard]] std::string note_disparue();

// Every note in the order of 2 above. Failure: the file error text.
[[nodiscard]] std::expected<std::vector<LigneNote>, std::string> lister_notes(base::Connexion& connexion);

// The note `id`; a missing one is `note_disparue`, a database failure the file error text.
[[nodiscard]] std::expected<Note, std::string> charger_note(base::Connexion& connexion, std::int64_t id);

// What a save keeps of the tags and links (4 above).
[[nodiscard]] std::vector<std::string> etiquettes_gardees(const std::vector<std::string>& etiquettes);
[[nodiscard]] std::vector<Lien> liens_gardes(const std::vector<Lien>& liens);

// `notes`, `ajouter_note`, `lire_note`, `modifier_note`, `supprimer_note`.
void enregistrer_commandes_notes(TableCommandes& table);

}  // namespace korvex
