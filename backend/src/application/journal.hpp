#pragma once
// The log `journal.txt`, the failure hook and the error report.
//
// 1. Writing to the log never fails its caller and never lets a file path through: paths are
//    replaced by "<chemin>" before anything is written.
// 2. The file never holds more than its last 500 lines; it is read, cut and rewritten whole for
//    each line, under one process-wide lock, so concurrent lines are all kept.
// 3. The failure hook writes exactly one line "Erreur grave : …" for a failure the backend does
//    not handle, and the process ends. It must never wait forever for the log's lock, even when
//    the failure happened while that lock was held.

#include <filesystem>
#include <string>
#include <string_view>

#include "application/temps.hpp"

namespace korvex {

namespace fs = std::filesystem;
class Plateforme;
class TableCommandes;

// The message with every file path replaced by "<chemin>". A path starts at a drive "C:\" or a
// "/", "~/", "./" or "../" that does not continue a word (so "xC:\", "et/ou" and "1 / 2" stay),
// or at a network "\\" anywhere. Inside quotation marks or brackets it runs to the mark that
// closes them; elsewhere to the end of its line or to a space followed by ':', less the closing
// marks just before that end. A name ending in ".korvex" is a relative book path, hidden from the
// start of its clause. Bytes that are not UTF-8 come out as U+FFFD.
[[nodiscard]] std::string masquer_chemins(std::string_view message);

// Appends one line "[%Y-%m-%d %H:%M:%S] " + the scrubbed message (line breaks turned into spaces)
// to `dossier` + "journal.txt", keeping the last 500 lines. The file is readable by its owner
// only (0600), and so is a folder made for it (see `preparer_dossier_donnees`). Never reports a
// failure.
void ecrire_journal(const fs::path& dossier, std::string_view message, TempsLocal maintenant);

// The error report text (French whatever the language).
[[nodiscard]] std::string rapport_erreur(const Plateforme& plateforme);

// Installs the process-wide failure hook: an unhandled failure (an exception that escapes, a
// call to std::terminate) writes "Erreur grave : " + its description into the log of
// `dossier_donnees`, then the process ends. Replaces any earlier hook.
void installer_crochet_panique(const fs::path& dossier_donnees, const Plateforme& plateforme);

// `journaliser` and `rapport_erreur`.
void enregistrer_commandes_journal(TableCommandes& table);

namespace detail {
// For the suites only: when set, called by `ecrire_journal` on the writing thread while it holds
// the log's lock, so that a test can make a failure happen exactly there. Null in the program.
inline void (*pendant_ecriture_journal)() = nullptr;
}  // namespace detail

}  // namespace korvex
