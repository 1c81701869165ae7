/*
 * Puts new content on disk in careful steps (draw a free name, write, sync, rename) and reads an
 * ordinary file back within a size limit. Temporary names come from one drawing loop, which hands
 * each candidate to a creation callback; the caller then fills the file, syncs it and gives it its
 * final name with one of the two renames, after which the folder can be synced too. Errors travel
 * as the system's message in a std::expected, except in erasing and in syncing a folder, which
 * stay silent. The state shared is the failure hook, asked before a file creation, write, sync or
 * rename begins.
 */
#include "application/fichier_neuf.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <random>
#include <system_error>
#include <utility>

#include "application/langue.hpp"

namespace korvex {
namespace {

// The errno a suite chose for this step (3 in the header), or 0.
int panne(EtapeFichier etape) { return detail::panne_fichier != nullptr ? detail::panne_fichier(etape) : 0; }

// Makes something new named `prefixe` followed by 12 random letters: `creer` gets the name and
// answers 0 when it made it, else errno; a name already taken (EEXIST) is drawn again, 64 times
// at most. Answers the name.
template <class Creer>
std::expected<std::string, std::string> creer_sous_nom_libre(std::string_view prefixe, Creer creer) {
  static constexpr std::string_view signes = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::random_device hasard;
  // Starting from EEXIST lets the first draw run. Afterwards a taken name alone keeps the loop
  // going: any other errno ends it at once and is what the caller reads. After 64 taken names the
  // answer is EEXIST's own message.
  int derniere_erreur = EEXIST;
  for (int essai = 0; essai < 64 && derniere_erreur == EEXIST; ++essai) {
    std::string nom(prefixe);
    for (int i = 0; i < 12; ++i) nom += signes[hasard() % signes.size()];
    derniere_erreur = creer(nom);
    if (derniere_erreur == 0) return nom;
  }
  return std::unexpected(message_errno(derniere_erreur));
}

}  // namespace

std::string message_errno(int erreur) { return std::error_code(erreur, std::system_category()).message(); }

Descripteur::~Descripteur() {
  if (fd_ >= 0) ::close(fd_);
}

// The member becomes -1 before close runs, so the destructor cannot close the same number again,
// even when close reports an error; by then that number may belong to another file.
int Descripteur::fermer() { return ::close(std::exchange(fd_, -1)); }

Descripteur& Descripteur::operator=(Descripteur&& autre) noexcept {
  // Without this test, moving an object onto itself would close the descriptor and then keep its
  // dead number.
  if (this != &autre) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(autre.fd_, -1);
  }
  return *this;
}

std::expected<void, std::string> ecrire_tout(int fd, std::string_view octets) {
  if (int erreur = panne(EtapeFichier::ecriture)) return std::unexpected(message_errno(erreur));
  // A write may take fewer bytes than it was given: of 10 bytes with 6 taken, the last 4 go to the
  // next turn. Empty content succeeds without any write.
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

std::expected<std::string, LectureRefusee> lire_fichier_ordinaire(const fs::path& chemin, std::int64_t limite) {
  auto illisible = [](std::string message) {
    return std::unexpected(LectureRefusee{.trop_gros = false, .message = std::move(message), .taille = 0});
  };
  auto trop_gros = [](std::int64_t taille) {
    return std::unexpected(LectureRefusee{.trop_gros = true, .message = {}, .taille = taille});
  };
  Descripteur fd(::open(chemin.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.get() < 0) return illisible(message_errno(errno));
  struct stat etat {};
  if (::fstat(fd.get(), &etat) != 0) return illisible(message_errno(errno));
  if (S_ISDIR(etat.st_mode)) return illisible(message_errno(EISDIR));
  if (!S_ISREG(etat.st_mode)) return illisible(bilingue("ce n'est pas un fichier ordinaire", "not a regular file"));
  if (etat.st_size > limite) return trop_gros(etat.st_size);

  // At most one byte beyond the limit: enough to know that the file grew past it.
  const std::size_t plafond = std::size_t(limite) + 1;
  std::string octets;
  // One byte more than the announced size leaves room for the read that answers 0 at the end. With
  // a limit of 10 and a file of 4 bytes the buffer is 5: the first read gives 4, the second 0.
  octets.resize(std::min(std::size_t(etat.st_size) + 1, plafond));
  std::size_t lus = 0;
  for (;;) {
    // A read into no room would answer 0 and pass for the end of the file, so a full buffer grows
    // first: doubled, to at least 4096, cut at the ceiling. A buffer full at the ceiling already
    // proves that the limit is passed.
    if (lus == octets.size()) {
      if (octets.size() == plafond) break;
      octets.resize(std::min(std::max<std::size_t>(octets.size() * 2, 4096), plafond));
    }
    const ssize_t n = ::read(fd.get(), octets.data() + lus, octets.size() - lus);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return illisible(message_errno(errno));
    if (n == 0) break;
    lus += std::size_t(n);
  }
  // At this point exactly one byte too many was read, so the size to report comes from a fresh
  // look at the file. The larger figure wins, in case the file has shrunk since.
  if (lus > std::size_t(limite)) {
    struct stat apres {};
    return trop_gros(::fstat(fd.get(), &apres) == 0 ? std::max<std::int64_t>(apres.st_size, std::int64_t(lus))
                                                    : std::int64_t(lus));
  }
  octets.resize(lus);
  return octets;
}

std::expected<void, std::string> ecrire_durablement(const fs::path& chemin, std::string_view octets) {
  // Never through a link: a link planted at a temporary name would send the write elsewhere.
  Descripteur fd(::open(chemin.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (fd.get() < 0) return std::unexpected(message_errno(errno));
  // The order matters: sync covers only what is already written, and it needs the descriptor open.
  // On an early return the destructor closes the file, but what was written stays at the path for
  // the caller to remove.
  if (auto ok = ecrire_tout(fd.get(), octets); !ok) return ok;
  if (auto ok = synchroniser_fichier(fd.get()); !ok) return ok;
  if (fd.fermer() != 0) return std::unexpected(message_errno(errno));
  return {};
}

std::expected<fs::path, std::string> creer_fichier_cache(const fs::path& dossier, std::string_view prefixe) {
  if (int erreur = panne(EtapeFichier::creation)) return std::unexpected(message_errno(erreur));
  auto nom = creer_sous_nom_libre(prefixe, [&](const std::string& essai) {
    // O_EXCL makes the test for a taken name and the creation a single step, so two processes
    // drawing the same name cannot both get it.
    int fd = ::open((dossier / essai).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return errno;
    ::close(fd);
    return 0;
  });
  if (!nom) return std::unexpected(nom.error());
  return dossier / *nom;
}

std::expected<FichierCache, std::string> creer_fichier_cache_dans(int dossier, std::string_view prefixe) {
  if (int erreur = panne(EtapeFichier::creation)) return std::unexpected(message_errno(erreur));
  Descripteur fd(-1);
  auto nom = creer_sous_nom_libre(prefixe, [&](const std::string& essai) {
    const int ouvert = ::openat(dossier, essai.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (ouvert < 0) return errno;
    // Kept outside the lambda, so the descriptor is still open once the name is settled.
    fd = Descripteur(ouvert);
    return 0;
  });
  if (!nom) return std::unexpected(nom.error());
  return FichierCache{.nom = std::move(*nom), .fd = std::move(fd)};
}

std::expected<fs::path, std::string> creer_dossier_cache(const fs::path& dossier, std::string_view prefixe) {
  auto nom = creer_sous_nom_libre(prefixe, [&](const std::string& essai) {
    // mkdir refuses an existing name with EEXIST, which makes the loop draw again.
    return ::mkdir((dossier / essai).c_str(), 0777) == 0 ? 0 : errno;
  });
  if (!nom) return std::unexpected(nom.error());
  return dossier / *nom;
}

std::expected<bool, std::string> renommer_sans_remplacer(const fs::path& temporaire, const fs::path& destination) {
  if (int erreur = panne(EtapeFichier::renommage)) return std::unexpected(message_errno(erreur));
  if (::renameat2(AT_FDCWD, temporaire.c_str(), AT_FDCWD, destination.c_str(), RENAME_NOREPLACE) == 0) return true;
  int erreur = errno;
  if (erreur == EEXIST) return false;
  // These three say that the no-replace flag is not supported here, so another way is tried. Any
  // other errno, such as EACCES, is a refusal of the rename itself and goes to the caller.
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
  // lstat looks at the name itself, so a link that points nowhere also counts as taken; rename
  // would replace it.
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
  // The parent path of a bare file name is empty; it means the current folder.
  int fd = ::open(dossier.empty() ? "." : dossier.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}

}  // namespace korvex
