#pragma once
// The author's settings and the folders the backend works in.
//
// 1. `config.json` is read once at start; afterwards the record in memory is the reference and
//    every change rewrites the whole file from it, under the lock of `Etat::config`.
// 2. The file is written to "config.json.tmp" and renamed over "config.json": a failed write
//    never leaves it half written.
// 3. Reading never fails: a missing or unreadable file gives the defaults; a file that reads but
//    cannot be parsed is moved aside as "config.abime-%Y%m%d-%H%M%S.json". A folder that holds
//    U+0000 names no folder: it is read as not chosen.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace korvex {

namespace fs = std::filesystem;
class Plateforme;
class TableCommandes;

struct Config {
  std::optional<std::string> dossier_sauvegardes;   // null: books folder + "Sauvegardes"
  bool conseil_disque_vu = false;
  std::optional<bool> verifier_mises_a_jour;        // null: not chosen yet, counts as true

  bool operator==(const Config&) const = default;
};

// The settings of `dossier` + "config.json" (see 3 above); `plateforme` gives the local time of
// the name of a file moved aside.
[[nodiscard]] Config lire_config(const fs::path& dossier, const Plateforme& plateforme);

// Writes `config` whole into `dossier` + "config.json", creating the folder. Error:
// "Réglage non enregistré : {}" / "Setting not saved: {}" with the system's message.
[[nodiscard]] std::expected<void, std::string> ecrire_config(const fs::path& dossier, const Config& config);

// The indented text of the file (keys in record order, no line feed after the closing brace).
[[nodiscard]] std::string texte_config(const Config& config);

// The books folder, Documents + "Korvex", created with its parents at every call. Errors:
// "Dossier Documents introuvable." / "Documents folder not found.",
// "Impossible de créer {} : {}" / "Cannot create {}: {}".
[[nodiscard]] std::expected<fs::path, std::string> dossier_livres_defaut(const Plateforme& plateforme);

// `dossier_livres` and `verifier_mises_a_jour`.
void enregistrer_commandes_config(TableCommandes& table);

}  // namespace korvex
