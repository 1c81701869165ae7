#include "notes/ouverture_piece.hpp"

#include <fcntl.h>
#include <gio/gio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>

#include "application/fichier_neuf.hpp"
#include "application/langue.hpp"
#include "application/nom_fichier.hpp"
#include "application/plateforme.hpp"
#include "application/texte.hpp"

namespace korvex {
namespace {

constexpr std::string_view extensions_ouvrables[] = {"pdf", "png",  "jpg", "jpeg", "gif", "webp", "bmp",  "txt",
                                                     "md",  "rtf",  "doc", "docx", "odt", "xls",  "xlsx", "ods",
                                                     "csv", "pptx", "mp3", "wav",  "mp4", "epub"};

// The content types that a desktop runs (or installs, or hands to an interpreter) instead of
// showing. Their subtypes count too (a C shell script is a shell script). GIO's own
// `g_content_type_can_be_executable` is no help here: it says yes to every kind of plain text.
constexpr const char* types_executes[] = {
    "application/x-executable",
    "application/x-sharedlib",
    "application/x-pie-executable",
    "application/x-desktop",
    "application/x-shellscript",
    "application/x-perl",
    "text/x-perl",
    "text/x-python",
    "text/x-python3",
    "application/x-python-bytecode",
    "application/x-ruby",
    "application/x-ms-dos-executable",
    "application/x-msdownload",
    "application/x-msi",
    "application/x-ms-shortcut",
    "application/x-java-archive",
    "application/x-appimage",
    "application/vnd.appimage",
    "application/x-tcl",
    "text/x-tcl",
    "application/x-awk",
};

bool type_execute(const char* type) {
  if (type == nullptr) return false;
  return std::any_of(std::begin(types_executes), std::end(types_executes),
                     [&](const char* refuse) { return g_content_type_is_a(type, refuse); });
}

// Whether the type GIO guesses (freed here) is one the desktop would run.
bool devine_execute(gchar* type) {
  const bool execute = type_execute(type);
  g_free(type);
  return execute;
}

bool nom_execute(const std::string& nom) {
  return devine_execute(g_content_type_guess(nom.c_str(), nullptr, 0, nullptr));
}

bool octets_executes(std::string_view octets) {
  return devine_execute(
      g_content_type_guess(nullptr, reinterpret_cast<const guchar*>(octets.data()), octets.size(), nullptr));
}

// The signatures that need no database: a program of this system and a script with its
// interpreter line.
bool signature_executable(std::string_view octets) {
  return octets.starts_with("\177ELF") || octets.starts_with("#!");
}

std::optional<std::string> extension(std::string_view nom) {
  const auto point = nom.rfind('.');
  if (point == std::string_view::npos) return std::nullopt;
  return minuscules_utf8(nom.substr(point + 1));
}

std::string type_refuse() {
  return bilingue(
      "Ce type de fichier ne s'ouvre pas depuis Korvex. Pour le récupérer, exportez le livre en « dossier lisible ».",
      "This type of file cannot be opened from Korvex. To get it back, export the book as a “readable folder”.");
}

std::string programme_refuse() {
  return bilingue(
      "Ce fichier est un programme ou un script : Korvex ne l'ouvre pas. Pour le récupérer, exportez le livre en « "
      "dossier lisible ».",
      "This file is a program or a script: Korvex does not open it. To get it back, export the book as a “readable "
      "folder”.");
}

std::string ouverture_impossible(std::string_view description) {
  return bilingue("Ouverture impossible : ", "Cannot open: ") + std::string(description);
}

std::string copie_impossible(std::string_view description) {
  return bilingue("Ouverture impossible (le fichier est-il déjà ouvert ?) : ",
                  "Cannot open (is the file already open?): ") +
         std::string(description);
}

// 3 in the header, inside the attachment folder open as `dossier`: the hidden file is created
// there exclusively and renamed there, never by a path that a link could lead elsewhere. A link
// at the copy's name is replaced, never followed.
std::expected<void, std::string> ecrire_copie(int dossier, const std::string& nom, std::string_view octets) {
  auto cache = creer_fichier_cache_dans(dossier, ".copie-");
  if (!cache) return std::unexpected(cache.error());
  auto echec = [&](std::string message) {
    ::unlinkat(dossier, cache->nom.c_str(), 0);
    return std::unexpected(std::move(message));
  };
  if (::fchmod(cache->fd.get(), 0600) != 0) return echec(message_errno(errno));
  if (auto ok = ecrire_tout(cache->fd.get(), octets); !ok) return echec(ok.error());
  if (cache->fd.fermer() != 0) return echec(message_errno(errno));
  if (::renameat(dossier, cache->nom.c_str(), dossier, nom.c_str()) != 0) return echec(message_errno(errno));
  return {};
}

}  // namespace

bool extension_ouvrable(std::string_view nom) {
  auto e = extension(nom);
  return e && std::find(std::begin(extensions_ouvrables), std::end(extensions_ouvrables), *e) !=
                  std::end(extensions_ouvrables);
}

bool contenu_executable(std::string_view nom, std::string_view octets) {
  if (signature_executable(octets)) return true;
  // Apart: for a name GIO knows, its guess from name and bytes together never looks at the
  // bytes. The magic numbers it matches lie in the first few kilobytes.
  return nom_execute(std::string(nom)) || octets_executes(octets.substr(0, 65536));
}

std::string nom_copie(std::int64_t id, std::string_view nom) {
  const auto point = nom.rfind('.');
  return std::to_string(id) + " " + nom_fichier_sur(nom.substr(0, point)) + "." + extension(nom).value_or("");
}

std::expected<void, std::string> ouvrir_copie(const Plateforme& plateforme, std::int64_t id, std::string_view nom,
                                              std::string_view octets) {
  if (!extension_ouvrable(nom)) return std::unexpected(type_refuse());
  if (contenu_executable(nom, octets)) return std::unexpected(programme_refuse());
  const fs::path pieces = plateforme.dossier_pieces();
  auto dossier = creer_dossier_pieces(pieces);
  if (!dossier) return std::unexpected(ouverture_impossible(message_errno(dossier.error())));
  const std::string nom_de_copie = nom_copie(id, nom);
  if (auto ok = ecrire_copie(dossier->get(), nom_de_copie, octets); !ok)
    return std::unexpected(copie_impossible(ok.error()));
  const fs::path copie = pieces / nom_de_copie;
  if (auto ok = plateforme.ouvrir_fichier(copie); !ok) return std::unexpected(ouverture_impossible(ok.error()));
  return {};
}

}  // namespace korvex
