#pragma once
// Attachments: files the author attaches to a note, stored whole in the book, one row of table
// `piece` each.
//
// 1. Attaching reads the file at the path the page gives. Only a regular file is read: a folder,
//    a pipe, a device or a socket is refused as unreadable without waiting on it (it is opened
//    without blocking and looked at through that descriptor). A file larger than 25 MiB
//    (26,214,400 bytes; that size itself is accepted) is refused by its size, and the reading
//    never takes more than that plus one byte: a file that grows meanwhile is refused too.
// 2. `nom` is the file's final name as given; `type_mime` comes from its extension (the text
//    after the last point, lower-cased; the whole name when there is no point) through a small
//    table, "application/octet-stream" for the rest. A row is never changed afterwards.
// 3. A new attachment takes an id the book never gave before (bible/identifiants.hpp), in the
//    transaction that inserts it, and only while its note exists. Deleting the note deletes its
//    attachments by the schema's cascade. No attachment change moves the note's or the book's
//    `modifie_le`.
// 4. Lists never read the contents. A preview is a data URL, for the images only.
// 5. Opening writes a copy into the platform's attachment folder and hands it to the desktop's
//    default program (notes/ouverture.hpp); it changes nothing in the book, so a read-only book
//    allows it. Preview and opening hold the book's lock only while they read the row.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "application/commandes.hpp"
#include "application/enregistrement.hpp"
#include "livre/base.hpp"

namespace korvex {

namespace fs = std::filesystem;

// The most bytes one attachment may hold (1 above).
inline constexpr std::int64_t taille_maximale_piece = 26'214'400;

// One attachment without its contents.
struct Piece {
  std::int64_t id = 0;
  std::int64_t note_id = 0;
  std::string nom;
  std::string type_mime;
  std::int64_t taille = 0;  // bytes

  bool operator==(const Piece&) const = default;
};

inline constexpr std::string_view nom_json(std::type_identity<Piece>) { return "Piece"; }
inline auto champs_json(std::type_identity<Piece>) {
  return std::tuple{champ("id", &Piece::id), champ("note_id", &Piece::note_id), champ("nom", &Piece::nom),
                    champ("type_mime", &Piece::type_mime), champ("taille", &Piece::taille)};
}

// What an attachment holds, as the preview, the opening and the export read it.
struct ContenuPiece {
  std::string nom;
  std::string type_mime;
  std::string octets;
};

// "Cette pièce jointe n'existe plus." / "This attachment no longer exists."
[[nodiscard]] std::string piece_disparue();

// The attachments of note `note_id` by id, without their contents (none for a missing note).
// Failure: the file error text.
[[nodiscard]] std::expected<std::vector<Piece>, std::string> lister_pieces(base::Connexion& connexion,
                                                                           std::int64_t note_id);

// The attachment `id` with its contents; a missing one is `piece_disparue`.
[[nodiscard]] std::expected<ContenuPiece, std::string> charger_piece(base::Connexion& connexion, std::int64_t id);

// The media type of a file named `nom` (2 above).
[[nodiscard]] std::string type_mime_de(std::string_view nom);

// A file to attach, read by 1 above.
struct FichierLu {
  std::string nom;
  std::string octets;
};
// Errors: "Fichier illisible : {}" / "Unreadable file: {}" and "Ce fichier est trop gros ({} Mo) :
// 25 Mo au plus par pièce jointe." / "This file is too big ({} MB): 25 MB at most per attachment.".
[[nodiscard]] std::expected<FichierLu, std::string> lire_fichier_a_joindre(const fs::path& fichier);

// `pieces`, `ajouter_piece`, `supprimer_piece`, `apercu_piece`, `ouvrir_piece`.
void enregistrer_commandes_pieces(TableCommandes& table);

}  // namespace korvex
