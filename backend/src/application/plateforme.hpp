#pragma once
// The one place that knows the operating system.
//
// The core asks the platform for its folders, this computer's name, the local time, the program's
// own command line, what the error report says of the system, and to open a file with the
// desktop's default program. Tests and the test bench put their own in its place (fixed clock,
// temporary folders, chosen machine name, openings recorded instead of made).
//
// On Linux:
// - configuration and data folders: $XDG_CONFIG_HOME/app.korvex and $XDG_DATA_HOME/app.korvex
//   (else under $HOME/.config and $HOME/.local/share; else ".");
// - Documents: the XDG documents folder of user-dirs.dirs, else $HOME/Documents;
// - temporary attachment folder: $XDG_RUNTIME_DIR/Korvex/pieces, else the temporary folder +
//   "Korvex-<uid>/pieces", so that no other user can predict or plant it;
// - machine name: the host name, else "cet ordinateur" whatever the language (a book's hold
//   compares it, so it must not change with the interface);
// - opening a file: GIO's default application for its content type, given a file:// address
//   (through the desktop portal when the program runs sandboxed); the file is never run.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "application/fichier_neuf.hpp"
#include "application/temps.hpp"

namespace korvex {

namespace fs = std::filesystem;

// What the error report says of the running system.
struct Systeme {
  std::string famille;       // "linux"
  std::string nom;           // uname's system and release, "Linux 6.1.0-18-amd64"
  std::string architecture;  // uname's machine, "x86_64"
};

class Plateforme {
 public:
  virtual ~Plateforme() = default;

  // The application's configuration folder; "." when the system names none. Never created here.
  [[nodiscard]] virtual fs::path dossier_configuration() const = 0;
  // The application's data folder (the log); "." when the system names none.
  [[nodiscard]] virtual fs::path dossier_donnees() const = 0;
  // The user's Documents folder, or none when the system cannot name it.
  [[nodiscard]] virtual std::optional<fs::path> dossier_documents() const = 0;
  // The folder for temporary copies of attachments (not created here).
  [[nodiscard]] virtual fs::path dossier_pieces() const = 0;
  // This computer's name as a book's hold records it.
  [[nodiscard]] virtual std::string nom_machine() const = 0;
  // Now, local time.
  [[nodiscard]] virtual TempsLocal maintenant() const = 0;
  // The program's own command line, program path first, read afresh at each call.
  [[nodiscard]] virtual std::vector<std::string> arguments_programme() const = 0;
  [[nodiscard]] virtual Systeme systeme() const = 0;
  // Opens the file with the desktop's default program for its type, without waiting for that
  // program. Error: the system's description of the failure. Callers decide beforehand which
  // files may be opened at all.
  [[nodiscard]] virtual std::expected<void, std::string> ouvrir_fichier(const fs::path& fichier) const = 0;
};

// The real system, read from the environment at each call.
class PlateformeSysteme : public Plateforme {
 public:
  fs::path dossier_configuration() const override;
  fs::path dossier_donnees() const override;
  std::optional<fs::path> dossier_documents() const override;
  fs::path dossier_pieces() const override;
  std::string nom_machine() const override;
  TempsLocal maintenant() const override;
  std::vector<std::string> arguments_programme() const override;
  Systeme systeme() const override;
  std::expected<void, std::string> ouvrir_fichier(const fs::path& fichier) const override;
};

// Makes the data folder, and the folders above it, when missing, closed to other users (0700);
// a real folder of this user's that exists already is closed too (it holds the log, which names
// the author's books). A link, another user's folder or anything else in its place is left as it
// is, and so is a relative path (the "." that stands for the folder when the system names none
// is the working folder, not ours to close). Failures are ignored: whoever writes there meets them.
void preparer_dossier_donnees(const fs::path& dossier);

// Deletes the temporary attachment folder with its content, ignoring every failure. Never
// follows a link: when the folder above it is not a real folder owned by this user, nothing is
// deleted (someone else may have put a link there).
void vider_dossier_pieces(const fs::path& pieces);

// Creates the temporary attachment folder (mode 0700) and its parent when missing, and answers it
// open. The folder above the parent (the system's runtime or temporary folder) is taken as named;
// below it, each folder is opened from the one above without following a link and checked through
// that descriptor: a real folder of this user's, closed to others. Whoever writes through the
// answer therefore writes into the folder checked, whatever link is swapped in for a name
// meanwhile. Error: errno, EACCES for a link, a file, another user's folder or an open one in
// the way.
[[nodiscard]] std::expected<Descripteur, int> creer_dossier_pieces(const fs::path& pieces);

}  // namespace korvex
