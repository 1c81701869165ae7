#pragma once
// Opening a book: from a file path to the book in the slot.
//
// 1. The checks run in a fixed order and the first refusal is the answer: the file exists; it is
//    a regular file (a pipe, a folder or a device is refused before anything opens it); it opens
//    as a database; its identity is a book's; it can be written (unless opened read-only);
//    its version is not newer than ours; it passes SQLite's quick_check; it has the columns the
//    program cannot do without; nobody else holds it (mode "normal").
// 2. Until the book is installed, the previous book is not touched: a refused opening leaves it
//    open, unchanged and held. What the opening wrote before a refusal stays (a safety copy, an
//    upgrade, a purge).
// 3. A read-only opening never writes the file: an older book is upgraded in a copy in memory.
// 4. A version 1 book opened for writing is copied whole into the backups folder before it is
//    upgraded ("<stem> avant mise à jour %Y-%m-%d %H-%M-%S.korvex"). That copy is never listed,
//    pruned or replaced: it is written under a temporary name and takes the next free second
//    when its own is taken.
// 5. "Protected" means the file or its folder cannot be written. SQLite falls back to read-only
//    for the first but opens the second read-write and fails only at the first write (it cannot
//    make its journal), so both are looked at directly rather than inferred from an error.
// 6. The whole opening runs with the slot locked; the backups folder is resolved before, so the
//    settings lock is never taken with it.
// 7. The end of the program stops the opening's queries (interruption.hpp): once it is asked, a
//    refused opening answers "Erreur du fichier : interrupted" / "File error: interrupted",
//    whatever check it stopped in.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "livre/base.hpp"
#include "application/commandes.hpp"
#include "livre/livre_ouvert.hpp"

namespace korvex {

namespace fs = std::filesystem;
class Interruption;
class Plateforme;

enum class ModeOuverture {
  normal,         // for writing; a book held by another computer is refused
  forcer,         // for writing; the hold passes to this computer
  lecture_seule,  // never writes the file
};

// Reads the argument `mode`: "normal", "forcer" or "lecture_seule".
[[nodiscard]] Lecture<ModeOuverture> en_mode_ouverture(const Json& v);

// The stem that names the backups of the file at `chemin`: its file name without the last
// extension (".korvex" alone is its own stem), bytes that are not UTF-8 replaced; the empty text
// when the path has no file name.
[[nodiscard]] std::string tige_livre(const fs::path& chemin);

// Whether this process may write `chemin` (access(2), W_OK): false on a read-only file system,
// for a file or folder without write permission for this user, and for a missing path.
[[nodiscard]] bool peut_ecrire(const fs::path& chemin);

// Whether a book opened read-write can only be read: SQLite fell back to read-only, or the file
// or its folder refuses writes (5 in the header).
[[nodiscard]] bool livre_protege(const fs::path& chemin, const base::Connexion& connexion);

// Checks the file at `chemin` and answers it ready for the slot (steps 1 to 3 in the header),
// neither backed up nor installed: held by `proprietaire` in the writing modes, upgraded if it
// was older, its trash purged of entries older than 30 days. `dossier_sauvegardes` is where a
// sound copy of a damaged book is looked for and where the safety copy goes. The answer texts
// are the page's: "OUVERT_AILLEURS:<holder>", "PROTEGE:<advice>", "ABIME:[<copy>]", or a plain
// text. The book's connections are followed by `interruption` while it checks them.
[[nodiscard]] std::expected<LivreOuvert, std::string> ouvrir_fichier_livre(const fs::path& chemin,
                                                                           ModeOuverture mode,
                                                                           const fs::path& dossier_sauvegardes,
                                                                           const std::string& proprietaire,
                                                                           const Plateforme& plateforme,
                                                                           Interruption& interruption);

// `ouvrir_livre`.
void enregistrer_commandes_ouverture(TableCommandes& table);

}  // namespace korvex
