#include "application/plateforme.hpp"

#include <fcntl.h>
#include <gio/gio.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "application/texte.hpp"

namespace korvex {
namespace {

constexpr const char* identifiant_application = "app.korvex";

std::optional<std::string> variable(const char* nom) {
  const char* v = std::getenv(nom);
  if (v == nullptr || *v == '\0') return std::nullopt;
  return std::string(v);
}

std::optional<fs::path> dossier_personnel() {
  if (auto home = variable("HOME")) return fs::path(*home);
  if (passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_dir != nullptr && *pw->pw_dir)
    return fs::path(pw->pw_dir);
  return std::nullopt;
}

// An XDG base folder: the variable when it holds an absolute path, else $HOME + the default.
std::optional<fs::path> dossier_xdg(const char* nom, const char* defaut) {
  if (auto v = variable(nom); v && fs::path(*v).is_absolute()) return fs::path(*v);
  if (auto home = dossier_personnel()) return *home / defaut;
  return std::nullopt;
}

// XDG_DOCUMENTS_DIR from user-dirs.dirs: `XDG_DOCUMENTS_DIR="$HOME/Livres"`.
std::optional<fs::path> documents_xdg(const fs::path& home) {
  auto config = dossier_xdg("XDG_CONFIG_HOME", ".config");
  if (!config) return std::nullopt;
  std::ifstream fichier(*config / "user-dirs.dirs");
  std::string ligne;
  const std::string cle = "XDG_DOCUMENTS_DIR=\"";
  while (std::getline(fichier, ligne)) {
    if (!ligne.starts_with(cle) || !ligne.ends_with('"')) continue;
    std::string valeur = ligne.substr(cle.size(), ligne.size() - cle.size() - 1);
    // Cut at a NUL, the folder would be another one: the line is unusable.
    if (contient_nul(valeur)) continue;
    if (valeur.starts_with("$HOME/")) return home / valeur.substr(6);
    if (valeur.starts_with('/')) return fs::path(valeur);
  }
  return std::nullopt;
}

// A real folder (not a link) owned by this user and closed to others.
bool dossier_a_nous(const fs::path& dossier) {
  struct stat s {};
  if (lstat(dossier.c_str(), &s) != 0) return false;
  return S_ISDIR(s.st_mode) && s.st_uid == getuid() && (s.st_mode & 077) == 0;
}

}  // namespace

fs::path PlateformeSysteme::dossier_configuration() const {
  auto d = dossier_xdg("XDG_CONFIG_HOME", ".config");
  return d ? *d / identifiant_application : fs::path(".");
}

fs::path PlateformeSysteme::dossier_donnees() const {
  auto d = dossier_xdg("XDG_DATA_HOME", ".local/share");
  return d ? *d / identifiant_application : fs::path(".");
}

std::optional<fs::path> PlateformeSysteme::dossier_documents() const {
  auto home = dossier_personnel();
  if (!home) return std::nullopt;
  if (auto xdg = documents_xdg(*home)) return xdg;
  return *home / "Documents";
}

fs::path PlateformeSysteme::dossier_pieces() const {
  if (auto runtime = variable("XDG_RUNTIME_DIR"); runtime && fs::path(*runtime).is_absolute())
    return fs::path(*runtime) / "Korvex" / "pieces";
  std::error_code ec;
  fs::path temporaire = fs::temp_directory_path(ec);
  if (ec) temporaire = "/tmp";
  return temporaire / ("Korvex-" + std::to_string(getuid())) / "pieces";
}

std::string PlateformeSysteme::nom_machine() const {
  char nom[256] = {};
  if (gethostname(nom, sizeof nom - 1) == 0 && nom[0] != '\0') return nom;
  return "cet ordinateur";
}

TempsLocal PlateformeSysteme::maintenant() const { return heure_locale_systeme(); }

std::vector<std::string> PlateformeSysteme::arguments_programme() const {
  std::ifstream fichier("/proc/self/cmdline", std::ios::binary);
  std::vector<std::string> arguments;
  std::string argument;
  while (std::getline(fichier, argument, '\0')) arguments.push_back(argument);
  return arguments;
}

Systeme PlateformeSysteme::systeme() const {
  utsname u{};
  if (uname(&u) != 0) return {"linux", "", ""};
  return {"linux", std::string(u.sysname) + " " + u.release, u.machine};
}

std::expected<void, std::string> PlateformeSysteme::ouvrir_fichier(const fs::path& fichier) const {
  GError* erreur = nullptr;
  gchar* uri = g_filename_to_uri(fichier.c_str(), nullptr, &erreur);
  // The default application for the file's type, never the file itself: GIO launches a handler
  // (or asks the portal to) and does not wait for it.
  const bool ouvert = uri != nullptr && g_app_info_launch_default_for_uri(uri, nullptr, &erreur);
  g_free(uri);
  if (ouvert) return {};
  std::string message = erreur != nullptr && erreur->message != nullptr ? erreur->message : "no application";
  g_clear_error(&erreur);
  return std::unexpected(message);
}

void preparer_dossier_donnees(const fs::path& dossier) {
  if (!dossier.is_absolute()) return;
  std::error_code ec;
  fs::create_directories(dossier.parent_path(), ec);
  if (mkdir(dossier.c_str(), 0700) != 0 && errno != EEXIST) return;
  // Looked at and changed through one descriptor opened without following a link: a link put in
  // its place meanwhile cannot send the change elsewhere. The creation mask may also have taken
  // bits from a folder just made; the change sets them all.
  int fd = open(dossier.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  struct stat s {};
  if (fstat(fd, &s) == 0 && s.st_uid == getuid() && (s.st_mode & 07777) != 0700) (void)fchmod(fd, 0700);
  close(fd);
}

void vider_dossier_pieces(const fs::path& pieces) {
  // The parent must be ours: otherwise a link planted in a shared folder could send the
  // deletion elsewhere. remove_all itself never follows a link below that point.
  if (!dossier_a_nous(pieces.parent_path())) return;
  std::error_code ec;
  fs::remove_all(pieces, ec);
}

std::expected<Descripteur, int> creer_dossier_pieces(const fs::path& pieces) {
  const fs::path parent = pieces.parent_path();
  Descripteur dossier(open(parent.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dossier.get() < 0) return std::unexpected(errno);
  for (const fs::path& nom : {parent.filename(), pieces.filename()}) {
    if (mkdirat(dossier.get(), nom.c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(errno);
    Descripteur sous(openat(dossier.get(), nom.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (sous.get() < 0) return std::unexpected(errno == ELOOP || errno == ENOTDIR ? EACCES : errno);
    struct stat s {};
    if (fstat(sous.get(), &s) != 0) return std::unexpected(errno);
    if (s.st_uid != getuid() || (s.st_mode & 077) != 0) return std::unexpected(EACCES);
    dossier = std::move(sous);
  }
  return dossier;
}

}  // namespace korvex
