#include "application/fichier_neuf.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>
#include <system_error>
#include <utility>

namespace korvex {
namespace {

// The errno a suite chose for this step (3 in the header), or 0.
int panne(EtapeFichier etape) { return detail::panne_fichier != nullptr ? detail::panne_fichier(etape) : 0; }

}  // namespace

std::string message_errno(int erreur) { return std::error_code(erreur, std::system_category()).message(); }

Descripteur::~Descripteur() {
  if (fd_ >= 0) ::close(fd_);
}

int Descripteur::fermer() { return ::close(std::exchange(fd_, -1)); }

std::expected<void, std::string> ecrire_tout(int fd, std::string_view octets) {
  if (int erreur = panne(EtapeFichier::ecriture)) return std::unexpected(message_errno(erreur));
  while (!octets.empty()) {
    ssize_t ecrit = ::write(fd, octets.data(), octets.size());
    if (ecrit < 0 && errno == EINTR) continue;
    if (ecrit < 0) return std::unexpected(message_errno(errno));
    octets.remove_prefix(static_cast<std::size_t>(ecrit));
  }
  return {};
}

std::expected<void, std::string> synchroniser_fichier(int fd) {
  if (int erreur = panne(EtapeFichier::synchronisation)) return std::unexpected(message_errno(erreur));
  if (::fsync(fd) != 0) return std::unexpected(message_errno(errno));
  return {};
}

std::expected<fs::path, std::string> creer_fichier_cache(const fs::path& dossier, std::string_view prefixe) {
  if (int erreur = panne(EtapeFichier::creation)) return std::unexpected(message_errno(erreur));
  static constexpr std::string_view signes = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::random_device hasard;
  int derniere_erreur = EEXIST;
  for (int essai = 0; essai < 64; ++essai) {
    std::string nom(prefixe);
    for (int i = 0; i < 12; ++i) nom += signes[hasard() % signes.size()];
    fs::path chemin = dossier / nom;
    int fd = ::open(chemin.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) {
      ::close(fd);
      return chemin;
    }
    derniere_erreur = errno;
    if (derniere_erreur != EEXIST) break;
  }
  return std::unexpected(message_errno(derniere_erreur));
}

std::expected<bool, std::string> renommer_sans_remplacer(const fs::path& temporaire, const fs::path& destination) {
  if (int erreur = panne(EtapeFichier::renommage)) return std::unexpected(message_errno(erreur));
  if (::renameat2(AT_FDCWD, temporaire.c_str(), AT_FDCWD, destination.c_str(), RENAME_NOREPLACE) == 0) return true;
  int erreur = errno;
  if (erreur == EEXIST) return false;
  if (erreur != EINVAL && erreur != ENOSYS && erreur != EOPNOTSUPP) return std::unexpected(message_errno(erreur));
  // A file system without the no-replace rename: a hard link refuses an existing name too.
  if (::link(temporaire.c_str(), destination.c_str()) == 0) {
    ::unlink(temporaire.c_str());
    return true;
  }
  erreur = errno;
  if (erreur == EEXIST) return false;
  // Nor hard links (FAT drives): look, then rename.
  struct stat st {};
  if (::lstat(destination.c_str(), &st) == 0) return false;
  if (::rename(temporaire.c_str(), destination.c_str()) != 0) return std::unexpected(message_errno(errno));
  return true;
}

std::expected<void, std::string> renommer_en_remplacant(const fs::path& temporaire, const fs::path& destination) {
  if (int erreur = panne(EtapeFichier::renommage)) return std::unexpected(message_errno(erreur));
  if (::rename(temporaire.c_str(), destination.c_str()) != 0) return std::unexpected(message_errno(errno));
  return {};
}

void effacer_fichier_cache(const fs::path& temporaire) {
  std::error_code ignore;
  fs::remove(temporaire, ignore);
  fs::remove(fs::path(temporaire.native() + "-journal"), ignore);
}

void synchroniser_noms(const fs::path& dossier) {
  int fd = ::open(dossier.empty() ? "." : dossier.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}

}  // namespace korvex
