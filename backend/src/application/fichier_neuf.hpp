#pragma once
// New files that take their name only when they are whole, and never over another file.
//
// 1. A new file is written under a hidden temporary name in its final folder, created
//    exclusively (O_EXCL): nothing else is touched while it is written, and a failure leaves no
//    half-written file under a name the author would see.
// 2. It then takes its name by a rename that refuses an existing name: a taken name is reported
//    to the caller, which chooses the next candidate; an existing file is never replaced.
//
// Beside them, the plain file-descriptor handling that every careful writer of a file needs.
//
// 3. New books, backups and restores create their hidden file through these helpers, and with the
//    settings and the log they write what SQLite does not write for them, sync and rename through
//    them too: the suites make any one of those steps fail on purpose through one seam
//    (`detail::panne_fichier`, below).

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

namespace korvex {

namespace fs = std::filesystem;

// A new empty file in `dossier` named `prefixe` followed by random letters. Error: the
// system's message.
[[nodiscard]] std::expected<fs::path, std::string> creer_fichier_cache(const fs::path& dossier,
                                                                        std::string_view prefixe);

// A new empty folder in `dossier`, named as `creer_fichier_cache` names its files. Error: the
// system's message.
[[nodiscard]] std::expected<fs::path, std::string> creer_dossier_cache(const fs::path& dossier,
                                                                        std::string_view prefixe);

// Gives `temporaire` the name `destination` unless something already has that name: false then,
// and nothing moved. Error: the system's message (the temporary file stays).
[[nodiscard]] std::expected<bool, std::string> renommer_sans_remplacer(const fs::path& temporaire,
                                                                       const fs::path& destination);

// Gives `temporaire` the name `destination`, replacing whatever had that name (rename(2)): for
// the files that only this program writes, such as the settings and the log. Error: the
// system's message (nothing moved).
[[nodiscard]] std::expected<void, std::string> renommer_en_remplacant(const fs::path& temporaire,
                                                                     const fs::path& destination);

// Removes a temporary file and the rollback journal SQLite may have left beside it; failures
// are ignored.
void effacer_fichier_cache(const fs::path& temporaire);

// Makes the names in `dossier` survive a power cut; best effort.
void synchroniser_noms(const fs::path& dossier);

// The system's message for an errno value.
[[nodiscard]] std::string message_errno(int erreur);

// A file descriptor (negative: none) closed on every path out.
class Descripteur {
 public:
  explicit Descripteur(int fd) : fd_(fd) {}
  ~Descripteur();
  Descripteur(const Descripteur&) = delete;
  Descripteur& operator=(const Descripteur&) = delete;
  Descripteur(Descripteur&& autre) noexcept : fd_(std::exchange(autre.fd_, -1)) {}
  Descripteur& operator=(Descripteur&& autre) noexcept;

  int get() const { return fd_; }
  // Closes now and answers close's own result, which may carry a late write error that must not
  // be lost.
  int fermer();

 private:
  int fd_;
};

// A new empty file in the folder open as `dossier`, named as `creer_fichier_cache` names its
// files (mode 0600 at most), created without following a link and left open for writing: the
// folder is never looked up by its path again, so a link swapped in for it meanwhile cannot send
// the file elsewhere. Error: the system's message.
struct FichierCache {
  std::string nom;  // within `dossier`
  Descripteur fd;
};
[[nodiscard]] std::expected<FichierCache, std::string> creer_fichier_cache_dans(int dossier,
                                                                              std::string_view prefixe);

// Writes every byte of `octets` to `fd`, retrying writes interrupted by a signal. Error: the
// system's message.
[[nodiscard]] std::expected<void, std::string> ecrire_tout(int fd, std::string_view octets);

// Puts what was written to `fd` on the disk (fsync). Error: the system's message.
[[nodiscard]] std::expected<void, std::string> synchroniser_fichier(int fd);

// Writes `octets` as the whole content of `chemin` (created or emptied, never through a link) and
// puts them on the disk before closing: a rename that follows never puts an empty or partial file
// in place of a good one after a power cut. Error: the system's message.
[[nodiscard]] std::expected<void, std::string> ecrire_durablement(const fs::path& chemin, std::string_view octets);

// Why `lire_fichier_ordinaire` gave nothing: the file is unreadable (`message`: the system's, or
// "not a regular file"), or bigger than the limit (`taille`: its size as far as it was seen).
struct LectureRefusee {
  bool trop_gros = false;
  std::string message;
  std::int64_t taille = 0;
};

// The whole content of the regular file `chemin`, of at most `limite` bytes. It is opened without
// blocking (a pipe with no writer or a device would otherwise hold the caller for ever) and every
// check is made on that one descriptor: a folder, a pipe or a device is unreadable, and a file
// that grows past the limit while it is read is too big.
[[nodiscard]] std::expected<std::string, LectureRefusee> lire_fichier_ordinaire(const fs::path& chemin,
                                                                                std::int64_t limite);

// The steps of 3 in the header.
enum class EtapeFichier { creation, ecriture, synchronisation, renommage };

namespace detail {
// For the suites only: when set, each step asks it first, and a non-zero errno in answer makes
// that step fail with it before it touches anything, as if the system had refused. Null in the
// program, where it costs one load and one test per step. Set it only while no command runs.
inline int (*panne_fichier)(EtapeFichier etape) = nullptr;
}  // namespace detail

}  // namespace korvex
