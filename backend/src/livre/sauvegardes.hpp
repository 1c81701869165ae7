#pragma once
// Dated backup copies of books, and their retention.
//
// 1. Every book has its copies in one backups folder shared by all books, named
//    "<base name> %Y-%m-%d %H-%M-%S.korvex"; a copy is a whole book file made with SQLite's online
//    backup from the book's open connection.
// 2. A copy is written under a temporary name and renamed when complete: a failed copy never
//    leaves a half-written file under a backup's name, and never overwrites an existing file (a
//    second copy within the same second takes the next free second).
// 3. Retention keeps the ten newest copies, the newest of each day for 30 days and the newest of
//    each calendar month. It deletes only files whose identifiant it could read and that belong
//    to the book (a file it cannot read still counts among the copies, but stays), never the
//    open book's own file (Linux lets an open file be deleted; a link can give it a copy's name)
//    and never the copy just made.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "livre/base.hpp"
#include "application/temps.hpp"

namespace korvex {

namespace fs = std::filesystem;
struct Etat;
struct LivreOuvert;
class Plateforme;
class TableCommandes;
template <class T>
struct Argument;

// One listed copy.
struct Sauvegarde {
  std::string chemin;    // the folder joined with the file name
  std::string date;      // read from the name, "%Y-%m-%dT%H:%M:%S"
  std::uint64_t octets;  // the file's size
  TempsLocal quand;      // the same date as a value, for sorting; never sent
};

// The backups folder: the setting `dossier_sauvegardes`, else the books folder + "Sauvegardes".
// Takes the settings lock: never call it with the slot locked. Does not create the folder.
[[nodiscard]] std::expected<fs::path, std::string> dossier_sauvegardes_effectif(Etat& etat, const Plateforme& plateforme);

// The same, declared among a command's arguments: resolved before the guard locks the slot, its
// failure answers before the guard's.
[[nodiscard]] Argument<fs::path> dossier_sauvegardes_prealable();

// The file stem of a book path ("livre" when it has none).
[[nodiscard]] std::string nom_base_sauvegarde(const fs::path& livre);

// The identifiant of a book: "SELECT identifiant FROM livre WHERE id = 1"; failure: the file error text.
[[nodiscard]] std::expected<std::string, std::string> lire_identifiant(base::Connexion& connexion);

// The copies of the book with this base name in `dossier`, newest first: the entries named
// "<nom_base> %Y-%m-%d %H-%M-%S.korvex" exactly (a real date and time; a folder, a pipe or a
// device never counts). With an identifiant, copies of another book are left out (a file whose
// identifiant cannot be read stays in). Never fails: an unreadable folder gives an empty list.
[[nodiscard]] std::vector<Sauvegarde> lister_sauvegardes(const fs::path& dossier, const std::string& nom_base,
                                                         const std::optional<std::string>& identifiant);

// Backs the open book up into `dossier` (created when missing), then applies the retention;
// answers the copy's path, or "Sauvegarde impossible dans {} : {}" / "Backup failed in {}: {}".
[[nodiscard]] std::expected<fs::path, std::string> creer_sauvegarde(const fs::path& dossier, LivreOuvert& livre,
                                                                    const Plateforme& plateforme);

// `sauvegarder_livre`.
void enregistrer_commandes_sauvegardes(TableCommandes& table);

}  // namespace korvex
