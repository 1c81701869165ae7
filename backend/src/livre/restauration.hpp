#pragma once
// What the author does with the backups: the list of the open book's copies, the state of the
// backups folder, the choice of another folder, the same-disk advice, restoring a copy, and the
// search for the newest sound copy that opening offers for a damaged book.
//
// 1. Restoring never touches the book nor the backup. The copy is written whole under a hidden
//    temporary name in the book's folder, its hold is cleared, and only then does it take the
//    first free name of "<base> (restauré %Y-%m-%d %H-%M)[ N].korvex": an existing file is never
//    replaced, and a failed restore leaves nothing under a restored copy's name.
// 2. A copy offered for a damaged book is sound: it opens read-only, its quick_check answers
//    "ok" and it has the required columns. When the damaged file's identifiant can still be
//    read, only copies carrying that same identifiant are offered.
// 3. The disk of a path is the file system (st_dev) of its nearest existing folder; a relative
//    path has none, and so is never on the same disk as anything.
// 4. The settings lock and the slot's lock are never held together.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>

#include "application/enregistrement.hpp"
#include "application/json.hpp"
#include "application/temps.hpp"

namespace korvex {

namespace fs = std::filesystem;
class Plateforme;
class TableCommandes;

// The answer of `etat_sauvegardes`.
struct EtatSauvegardes {
  std::string dossier;       // the backups folder as resolved, as text
  bool accessible = false;   // it exists as a folder (created when missing, if it can be)
  bool meme_disque = false;  // on the disk of the open book, or of the books folder
  bool conseil_vu = false;   // the setting `conseil_disque_vu`
};

inline auto champs_json(std::type_identity<EtatSauvegardes>) {
  using E = EtatSauvegardes;
  return std::tuple{champ("dossier", &E::dossier),
                    champ("accessible", &E::accessible),
                    champ("meme_disque", &E::meme_disque),
                    champ("conseil_vu", &E::conseil_vu)};
}

// The JSON object, keys in the order of the record.
[[nodiscard]] inline Json json_etat_sauvegardes(const EtatSauvegardes& etat) { return json_enregistrement(etat); }

// The file system of the nearest existing folder of `chemin` (the path itself when it is a
// folder); none for a relative or empty path.
[[nodiscard]] std::optional<std::uint64_t> racine_disque(const fs::path& chemin);

// The newest sound copy named "<nom_base> %Y-%m-%d %H-%M-%S.korvex" in `dossier` (see 2 above),
// or none. Never fails.
[[nodiscard]] std::optional<fs::path> derniere_sauvegarde_saine(const fs::path& dossier, const std::string& nom_base,
                                                                const std::optional<std::string>& identifiant);

// The restored copy's name without its ending: the base name of `original`, " (restauré " or
// " (restored " by the interface language, `quand` as "%Y-%m-%d %H-%M", and ")".
[[nodiscard]] std::string radical_restauration(const fs::path& original, TempsLocal quand);

// Copies the backup `sauvegarde` beside `original` under the first free restored name (see 1
// above), with its hold cleared (a failure there is ignored: a copy that is no book is answered
// all the same; but a clearing that failed midway, leaving SQLite's rollback journal beside the
// temporary file, fails the restore). Errors: "Dossier du livre introuvable." / "Book folder not
// found." when `original` names no folder (a bare relative name included); "Restauration
// impossible : {}" / "Restore failed: {}" with the system's or SQLite's message.
[[nodiscard]] std::expected<fs::path, std::string> restaurer_sauvegarde(const fs::path& sauvegarde,
                                                                        const fs::path& original,
                                                                        const Plateforme& plateforme);

// `liste_sauvegardes`, `etat_sauvegardes`, `choisir_dossier_sauvegardes`, `conseil_disque_vu`,
// `restaurer_sauvegarde`.
void enregistrer_commandes_restauration(TableCommandes& table);

}  // namespace korvex
