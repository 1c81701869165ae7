#pragma once
// The book file format: its identity, its versions, the two schema scripts, the upgrade of an
// older book and the check of the columns the program cannot do without.
//
// 1. A book shows what it is in the SQLite header: `application_id` 0x4B4F5256 ("KORV") and
//    `user_version` 2 (1: the older format, without script 2; 3 or more: newer than this program).
// 2. A new book runs script 1 then script 2; a version 1 book is upgraded by script 2 alone, in one
//    transaction with the new version, so an interrupted upgrade leaves a version 1 file.
// 3. The connection settings (extended codes, 5000 ms busy wait, foreign keys on, defensive mode,
//    untrusted schema, no triggers, no views) are those of `base::Connexion`; no other pragma is
//    set. The format itself has no trigger and no view.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "livre/base.hpp"

namespace korvex {

// "KORV" read as a big-endian 32-bit number (1263489622).
inline constexpr std::int64_t identifiant_application = 0x4B4F5256;
// The format this program writes.
inline constexpr std::int64_t version_format = 2;

// The tables of both versions: livre, personnage, noeud (without `lieu_id`), noeud_personnage,
// relation, arc_etape, fil, noeud_fil, activite_jour, seance.
extern const std::string_view script_schema_1;
// What version 2 adds, runnable on an empty book as on a version 1 book holding data: element,
// noeud_element, `noeud`.`lieu_id`, the old free-text places turned into place cards, version,
// corbeille, note, piece, commentaire.
extern const std::string_view script_schema_2;

// Brings a version 1 book to version 2 in one transaction; any failure rolls everything back.
// Errors: "Mise à niveau du livre impossible : version inconnue." / "The book cannot be upgraded:
// unknown version." for any version but 1; "Mise à niveau du livre impossible : {}" / "The book
// cannot be upgraded: {}" when script 2 fails; SQLite's own text when the transaction or the new
// version cannot be written.
[[nodiscard]] std::expected<void, std::string> mettre_a_niveau(base::Connexion& connexion, std::int64_t version);

// Whether `table` is a table of the book (a view or a virtual table is none) with exactly one
// column named `colonne`; any failure answers false.
[[nodiscard]] bool colonne_existe(base::Connexion& connexion, std::string_view table, std::string_view colonne);

// Whether the book has the tables and columns the program cannot do without: livre.niveaux,
// livre.identifiant, livre.objectif_seance and noeud.echeance. Never fails.
[[nodiscard]] bool verifier_colonnes(base::Connexion& connexion);

}  // namespace korvex
