#pragma once
// Whole files between the disk and the page, as standard Base64: the document the author
// imports comes in through `lire_fichier`, every document the page builds (exports, the error
// report) goes out through `ecrire_fichier`. Neither needs a book or takes its lock.
//
// 1. Reading follows links, refuses a file above 52,428,800 bytes (that size itself passes) by its
//    size before any byte is read, and never takes more than that plus one byte: a file that
//    grows meanwhile is refused too. Only a regular file is read: a folder, a pipe, a device or a
//    socket is refused as unreadable without waiting on it (opened without blocking, and looked
//    at through that one descriptor).
// 2. Writing decodes strictly (application/base64.hpp) before anything touches the disk; then it
//    writes a new hidden file beside `chemin` (".{name}.tmp-" and random letters, created
//    exclusively, never through a link: application/fichier_neuf.hpp) whole, puts it on the disk
//    and renames it over `chemin`, so that the file at `chemin` is never seen half written and no
//    other file is ever touched. A failed write removes its hidden file again and leaves the file
//    at `chemin` as it was.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "application/commandes.hpp"

namespace korvex {

namespace fs = std::filesystem;

// The most bytes a document to import may hold (1 above).
inline constexpr std::int64_t taille_maximale_import = 52'428'800;

// The bytes of the file at `chemin` (1 above). Errors: "Fichier illisible : {}" / "Unreadable
// file: {}" when its metadata cannot be read; "Ce fichier est trop gros pour être importé (50 Mo
// au plus)." / "This file is too big to import (50 MB at most)."; "Fichier illisible (est-il
// ouvert dans Word ?) : {}" / "Unreadable file (is it open in Word?): {}" when it cannot be read,
// a folder, pipe or device included.
[[nodiscard]] std::expected<std::string, std::string> lire_fichier_entier(const fs::path& chemin);

// Writes `octets` at `chemin` (2 above). Errors: "Écriture impossible : {}" / "Cannot write: {}"
// (the temporary file), "Écriture impossible (le fichier est-il ouvert ?) : {}" / "Cannot write
// (is the file open?): {}" (the rename).
[[nodiscard]] std::expected<void, std::string> ecrire_fichier_entier(const fs::path& chemin, std::string_view octets);

// `lire_fichier`, `ecrire_fichier`.
void enregistrer_commandes_fichiers(TableCommandes& table);

}  // namespace korvex
