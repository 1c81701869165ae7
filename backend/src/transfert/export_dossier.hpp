#pragma once
// The readable folder: the whole open book written out as ordinary files, so that the author's
// work can be read without the program. `exporter_dossier` creates a new folder inside the folder
// the author chose and writes into it (names in the interface's language at the moment of the
// export; English in brackets):
//
//   "Livre.md" ("Book.md")            the whole manuscript in one file
//   "01 Partie/02 Chapitre/03 Scène.md"  the tree, numbered from 1 under each parent, one file a scene
//   "Personnages" ("Characters"), "Lieux" ("Places"), "Objets" ("Objects")  one card each
//   "Notes"/name.md, "Notes"/"{} - pièces jointes" ("{} - attachments")/…  notes and their files
//   "LISEZ-MOI.txt"                   the read-me, always in French, lines ended by "\r\n"
//
// 1. The folder appears whole or not at all. Everything is written under a hidden temporary name
//    (".korvex-export-…") beside it and takes its name by one rename that never replaces anything,
//    at the very end; a failure removes the temporary folder and answers an error, so the author
//    never meets a half folder under the name the export announces. A program killed meanwhile
//    leaves at most the hidden folder.
// 2. Names are safe on every disk the folder may be copied to: `nom_fichier_sur` (no character
//    Windows refuses, no reserved device name, 80 characters at most), and no final full stop or
//    space, which Windows drops silently, even where the cut to 80 characters exposes one.
// 3. Within a folder two names clash when they are equal after NFC normalisation and full
//    Unicode case folding ("Été", "été", "ÉTÉ", and "é" composed or decomposed are one name on the
//    case-blind disks of Windows and macOS). Cards and notes that clash get " (2)", " (3)"…; an
//    attached file that clashes gets its id in front. No file of the export replaces another.
// 4. Memory stays small whatever the book's size: the scene texts are read one at a time and the
//    whole-book file is written as the tree is walked, never gathered in one text.
// 5. Nothing is written to the book: a book opened read-only is exported like any other.
//
// Text files are UTF-8 without a byte-order mark; Markdown files end their lines with "\n".

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_set>

#include "application/commandes.hpp"
#include "application/temps.hpp"
#include "livre/livre_ouvert.hpp"

namespace korvex {

namespace fs = std::filesystem;

// A backslash before every # * > [ \ ] _ ` of `texte`: titles, names and labels written into a
// Markdown file read as text, never as its markup.
[[nodiscard]] std::string echapper_texte_export(std::string_view texte);

// `nom_fichier_sur` of `titre`, then without final full stops and spaces (2 above).
[[nodiscard]] std::string nom_export(std::string_view titre);

// What two names of one folder are compared by (3 above): NFC, then full case folding.
[[nodiscard]] std::string cle_nom(std::string_view nom);

// The names already taken in one folder, by their `cle_nom`.
using NomsPris = std::unordered_set<std::string>;

// True when `noms` holds a name that clashes with `nom` (3 above).
[[nodiscard]] bool contient_nom_sans_casse(const NomsPris& noms, std::string_view nom);

// `nom_export` of `voulu`, followed by " (2)", " (3)"… while it clashes with a name of `noms`;
// the name chosen is added to `noms`.
[[nodiscard]] std::string nom_unique(NomsPris& noms, std::string_view voulu);

// "Export impossible ({chemin}) : {systeme}" / "Export failed ({chemin}): {systeme}".
[[nodiscard]] std::string erreur_export(const fs::path& chemin, std::string_view systeme);

// Writes the readable folder of `livre` inside `dossier` (created with its parents when missing),
// dated `maintenant`; answers the folder's path. Errors: a reader's own text (the file error,
// a not-found text), or `erreur_export` with the path, as it would be under the final name, of
// the folder or file that could not be written. After an error nothing of the export is left.
[[nodiscard]] std::expected<fs::path, std::string> exporter_dossier_lisible(LivreOuvert& livre,
                                                                           const fs::path& dossier,
                                                                           TempsLocal maintenant);

// `exporter_dossier`.
void enregistrer_commandes_export_dossier(TableCommandes& table);

}  // namespace korvex
