/*
 * Lets one process at a time hold a data folder and has later launches hand it their command line.
 * A launch tries the folder's file lock: the winner listens on a Unix socket beside it, a loser
 * connects, sends one encoded message and waits for a one-byte acknowledgement. On the holder's
 * side a connection is accepted, read until the sender ends its half, decoded, and then
 * acknowledged. The lock decides who holds the folder, while the socket file is only a way to
 * reach the holder, so it is created and removed under the lock alone.
 */
#include "application/instance_unique.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <thread>
#include <utility>

namespace korvex {
namespace {

constexpr std::string_view magie = "KVX1";
constexpr const char* nom_verrou = "instance.lock";
constexpr const char* nom_socket = "instance.sock";
constexpr char acquittement = 'K';

using Horloge = std::chrono::steady_clock;

// Least significant byte first, whatever the machine's own order: 300 (0x12C) becomes 2C 01 00 00.
void ajouter_u32(std::string& s, std::uint32_t n) {
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((n >> (8 * i)) & 0xFF));
}

// Reads fields off the front of a message; every read checks what is left.
class Lecteur {
 public:
  explicit Lecteur(std::string_view octets) : reste_(octets) {}
  std::optional<std::uint32_t> u32() {
    if (reste_.size() < 4) return std::nullopt;
    std::uint32_t n = 0;
    // The step through unsigned char matters: where char is signed, a byte such as 0x80 would
    // widen to 0xFFFFFF80 and set the higher bits of the result.
    for (int i = 0; i < 4; ++i) n |= static_cast<std::uint32_t>(static_cast<unsigned char>(reste_[i])) << (8 * i);
    reste_.remove_prefix(4);
    return n;
  }
  std::optional<std::string> texte() {
    auto longueur = u32();
    // The announced length is compared with what is really left before anything is copied, so a
    // false length gives nullopt and no oversized allocation.
    if (!longueur || *longueur > reste_.size()) return std::nullopt;
    std::string t(reste_.substr(0, *longueur));
    reste_.remove_prefix(*longueur);
    return t;
  }
  bool prefixe(std::string_view p) {
    if (!reste_.starts_with(p)) return false;
    reste_.remove_prefix(p.size());
    return true;
  }
  bool fini() const { return reste_.empty(); }

 private:
  std::string_view reste_;
};

struct Descripteur {
  int fd = -1;
  explicit Descripteur(int f = -1) : fd(f) {}
  ~Descripteur() {
    if (fd >= 0) close(fd);
  }
  Descripteur(const Descripteur&) = delete;
  Descripteur& operator=(const Descripteur&) = delete;
  // Gives the number up without closing it; whoever receives it must close it.
  int lacher() { return std::exchange(fd, -1); }
};

// Reads errno, so it must be called right after the failing call, before anything else can change
// it.
std::string erreur_systeme(std::string_view quoi) {
  return std::string(quoi) + " (" + std::strerror(errno) + ")";
}

// The uid of the process at the other end of a connected Unix socket.
std::optional<uid_t> uid_pair(int fd) {
  ucred cred{};
  socklen_t taille = sizeof cred;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &taille) != 0) return std::nullopt;
  return cred.uid;
}

// The socket's address: its real path when it fits in sun_path, else the same file reached
// through the folder's descriptor, which always fits.
sockaddr_un adresse_socket(const fs::path& dossier, int fd_dossier) {
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::string chemin = (dossier / nom_socket).native();
  // The terminating zero needs a place too. With the 108 bytes of Linux, a path of 107 is used as
  // it is and one of 108 goes through /proc. That second form works only while the folder's
  // descriptor is open.
  if (chemin.size() >= sizeof a.sun_path)
    chemin = "/proc/self/fd/" + std::to_string(fd_dossier) + "/" + nom_socket;
  std::memcpy(a.sun_path, chemin.c_str(), chemin.size() + 1);
  return a;
}

// Creates the data folder and the folders above it when missing; a folder created here is
// closed to other users.
bool creer_dossier(const fs::path& dossier) {
  std::error_code ec;
  if (fs::is_directory(dossier, ec)) return true;
  if (dossier.has_parent_path() && dossier.parent_path() != dossier) {
    fs::create_directories(dossier.parent_path(), ec);
  }
  // EEXIST counts as success because another launch may have created the folder since the test
  // above. If the name is not a folder, the caller's open with O_DIRECTORY refuses it. A failure
  // to create the parents shows here as well, as mkdir's own error.
  return mkdir(dossier.c_str(), 0700) == 0 || errno == EEXIST;
}

enum class Envoi { acquitte, absent, refuse, muet };

// Sends the launch to the instance listening in the folder and waits for its acknowledgement
// until `echeance`. `absent`: nobody listens (yet); `refuse`: the peer closed without
// acknowledging or is another user; `muet`: it did not answer in time.
Envoi envoyer(const fs::path& dossier, int fd_dossier, const std::string& message,
              Horloge::time_point echeance) {
  Descripteur s(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (s.fd < 0) return Envoi::refuse;
  // Bounds every blocking step by what is left of the patience.
  auto reste = std::chrono::duration_cast<std::chrono::microseconds>(echeance - Horloge::now());
  // A zero timeout would mean no limit at all to the socket, so an exhausted patience must end
  // here. Otherwise 1,500,000 microseconds become 1 s and 500,000 µs below.
  if (reste.count() <= 0) return Envoi::muet;
  timeval delai{static_cast<time_t>(reste.count() / 1000000), static_cast<suseconds_t>(reste.count() % 1000000)};
  setsockopt(s.fd, SOL_SOCKET, SO_SNDTIMEO, &delai, sizeof delai);

  sockaddr_un a = adresse_socket(dossier, fd_dossier);
  // ENOENT means no socket file yet, ECONNREFUSED a file that nobody listens on, as between the
  // holder's bind and listen; both are worth another try. EAGAIN is the send timeout running out
  // while the holder's queue is full.
  if (connect(s.fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0)
    return errno == ENOENT || errno == ECONNREFUSED ? Envoi::absent
           : errno == EAGAIN || errno == EINPROGRESS ? Envoi::muet
                                                     : Envoi::refuse;
  // Done before the first byte leaves, so the command line goes to a process of the same user
  // only. An unknown uid is an empty optional, which differs from any uid and is refused too.
  if (uid_pair(s.fd) != getuid()) return Envoi::refuse;

  for (std::size_t envoye = 0; envoye < message.size();) {
    // Without MSG_NOSIGNAL, a peer that has closed would kill this process with SIGPIPE instead of
    // giving an errno.
    ssize_t n = send(s.fd, message.data() + envoye, message.size() - envoye, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno == EAGAIN ? Envoi::muet : Envoi::refuse;
    envoye += static_cast<std::size_t>(n);
  }
  // The message carries no total length: this end of stream is what tells the receiver to decode.
  // The other direction stays open for the acknowledgement.
  shutdown(s.fd, SHUT_WR);

  for (;;) {
    // Computed again on every turn, so that interrupted waits do not extend the deadline. Less
    // than one millisecond left rounds down to 0 and counts as no answer.
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(echeance - Horloge::now()).count();
    if (ms <= 0) return Envoi::muet;
    pollfd p{s.fd, POLLIN, 0};
    int r = poll(&p, 1, static_cast<int>(ms));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return r == 0 ? Envoi::muet : Envoi::refuse;
    char c = 0;
    ssize_t n = recv(s.fd, &c, 1, 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    // Zero bytes means that the peer closed without acknowledging, which is a refusal like any
    // wrong byte.
    return n == 1 && c == acquittement ? Envoi::acquitte : Envoi::refuse;
  }
}

}  // namespace

// Layout: the magic, the number of arguments, each argument after its length, then the folder
// after its length. Arguments "korvex" and "a.korvex" from "/tmp" take 4 + 4 + (4+6) + (4+8) +
// (4+4) = 38 bytes. The decoder reads the same order, so both change together.
std::string encoder_lancement(const Lancement& lancement) {
  std::string s(magie);
  ajouter_u32(s, static_cast<std::uint32_t>(lancement.arguments.size()));
  for (const std::string& a : lancement.arguments) {
    ajouter_u32(s, static_cast<std::uint32_t>(a.size()));
    s += a;
  }
  ajouter_u32(s, static_cast<std::uint32_t>(lancement.dossier.size()));
  s += lancement.dossier;
  return s;
}

std::optional<Lancement> decoder_lancement(std::string_view octets) {
  if (octets.size() > taille_max_lancement) return std::nullopt;
  Lecteur l(octets);
  if (!l.prefixe(magie)) return std::nullopt;
  auto nombre = l.u32();
  // Checked before the reserve below, so that a false count cannot ask for a huge allocation.
  if (!nombre || *nombre > arguments_max_lancement) return std::nullopt;
  Lancement lancement;
  lancement.arguments.reserve(*nombre);
  for (std::uint32_t i = 0; i < *nombre; ++i) {
    auto a = l.texte();
    if (!a) return std::nullopt;
    lancement.arguments.push_back(std::move(*a));
  }
  auto dossier = l.texte();
  // Bytes left over after the folder make the whole message invalid.
  if (!dossier || !l.fini()) return std::nullopt;
  lancement.dossier = std::move(*dossier);
  return lancement;
}

// ---------------------------------------------------------------------------------------------

Reception::~Reception() {
  if (fd_ >= 0) close(fd_);
}

// Takes whatever has arrived and returns en_cours once the non-blocking socket runs dry; the
// caller calls again when more is readable, and the bytes wait in recu_ meanwhile. Once the step
// is recu or refuse, further calls read nothing and repeat it.
Reception::Etape Reception::lire() {
  char tampon[64 * 1024];
  while (etape_ == Etape::en_cours) {
    ssize_t n = recv(fd_, tampon, sizeof tampon, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (n < 0) {
      etape_ = Etape::refuse;
    } else if (n == 0) {
      // End of stream: the sender has shut its half, so the message is complete and can be judged
      // as a whole.
      lancement_ = decoder_lancement(recu_);
      etape_ = lancement_ ? Etape::recu : Etape::refuse;
    } else {
      recu_.append(tampon, static_cast<std::size_t>(n));
      // Tested after each piece, so the buffer passes the limit by at most one piece of 64 KiB
      // before the sender is refused.
      if (recu_.size() > taille_max_lancement) etape_ = Etape::refuse;
    }
  }
  if (etape_ == Etape::refuse) recu_.clear();
  return etape_;
}

void Reception::acquitter() {
  // Must be sent before this object goes away: a connection closed without this byte reads as a
  // refusal on the other side. A sender that has already left is ignored.
  char c = acquittement;
  (void)send(fd_, &c, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
}

// ---------------------------------------------------------------------------------------------

GardeInstance::GardeInstance(int verrou, int dossier, int ecoute)
    : uid_accepte(getuid()), verrou_(verrou), dossier_(dossier), ecoute_(ecoute) {}

// The lock goes last. Released earlier, it would let a new holder create its own socket file,
// which the removal here would then delete.
GardeInstance::~GardeInstance() {
  close(ecoute_);
  // Still holding the lock: the socket file is ours to remove.
  unlinkat(dossier_, nom_socket, 0);
  close(dossier_);
  close(verrou_);  // releases the lock
}

std::unique_ptr<Reception> GardeInstance::accepter() {
  for (;;) {
    int fd = accept4(ecoute_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0 && errno == EINTR) continue;
    if (fd < 0) return nullptr;  // none waiting (or a transient failure: the next knock retries)
    // A connection from another user, or whose user cannot be read, is dropped, and the loop goes
    // on to the next one waiting.
    if (uid_pair(fd) != uid_accepte) {
      close(fd);
      continue;
    }
    return std::make_unique<Reception>(fd);
  }
}

struct OuvertureGarde {
  // Takes the lock (held: answers false) and starts listening.
  static std::expected<std::unique_ptr<GardeInstance>, std::string> essayer(const fs::path& dossier,
                                                                            int fd_dossier, int verrou,
                                                                            bool& occupe) {
    // Three outcomes: an error, a null guard with occupe true when another process holds the lock,
    // or a guard with occupe false. The caller must look at occupe before using the guard.
    occupe = false;
    if (flock(verrou, LOCK_EX | LOCK_NB) != 0) {
      if (errno == EWOULDBLOCK) {
        occupe = true;
        return nullptr;
      }
      return std::unexpected(erreur_systeme("impossible de verrouiller le dossier de données"));
    }
    // The lock was free: any socket file left here belongs to an instance that is gone.
    unlinkat(fd_dossier, nom_socket, 0);
    Descripteur s(socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (s.fd < 0) return std::unexpected(erreur_systeme("impossible de créer la prise d'instance"));
    sockaddr_un a = adresse_socket(dossier, fd_dossier);
    // The mask belongs to the whole process, so it is put back right after bind, before the result
    // is tested, whether bind succeeded or not.
    mode_t masque = umask(0077);  // the socket file: this user only
    int lie = bind(s.fd, reinterpret_cast<const sockaddr*>(&a), sizeof a);
    umask(masque);
    if (lie != 0 || listen(s.fd, 16) != 0)
      return std::unexpected(erreur_systeme("impossible d'écouter sur la prise d'instance"));
    // The guard gets a descriptor of its own, since the caller closes its own on return.
    Descripteur d(dup(fd_dossier));
    if (d.fd < 0) return std::unexpected(erreur_systeme("dossier de données"));
    // The lock is passed as a bare number and now has two owners until the caller lets go of it.
    // On the error paths above it stays with the caller alone.
    return std::unique_ptr<GardeInstance>(new GardeInstance(verrou, d.lacher(), s.lacher()));
  }
};

std::expected<IssueInstance, std::string> prendre_ou_transmettre(const fs::path& dossier,
                                                                 const Lancement& lancement,
                                                                 std::chrono::milliseconds patience) {
  if (!creer_dossier(dossier)) return std::unexpected(erreur_systeme("impossible de créer le dossier de données"));
  Descripteur fd_dossier(open(dossier.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (fd_dossier.fd < 0) return std::unexpected(erreur_systeme("impossible d'ouvrir le dossier de données"));
  Descripteur verrou(openat(fd_dossier.fd, nom_verrou, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (verrou.fd < 0) return std::unexpected(erreur_systeme("impossible d'ouvrir le verrou d'instance"));

  const std::string message = encoder_lancement(lancement);
  // The same limits as the decoder's, tested before the lock is tried: a command line that is too
  // long fails even when no other instance runs.
  if (message.size() > taille_max_lancement || lancement.arguments.size() > arguments_max_lancement)
    return std::unexpected(std::string("ligne de commande trop longue"));
  // One deadline for all the turns below, so retries share the patience instead of renewing it.
  const auto echeance = Horloge::now() + patience;
  for (;;) {
    bool occupe = false;
    // The lock is tried again on every turn because the holder may have ended meanwhile; this
    // launch then becomes the holder instead of waiting for an answer.
    auto garde = OuvertureGarde::essayer(dossier, fd_dossier.fd, verrou.fd, occupe);
    if (!garde) return std::unexpected(garde.error());
    if (!occupe) {
      verrou.lacher();  // now owned by the guard
      return IssueInstance(std::move(*garde));
    }
    switch (envoyer(dossier, fd_dossier.fd, message, echeance)) {
      case Envoi::acquitte:
        return IssueInstance(Transmis{});
      case Envoi::refuse:
        return std::unexpected(std::string("Korvex est déjà ouvert mais a refusé la ligne de commande"));
      case Envoi::muet:
        return std::unexpected(std::string("Korvex est déjà ouvert mais ne répond pas"));
      case Envoi::absent:
        // The holder is starting, or has just ended: wait a little, then look at the lock again.
        if (Horloge::now() >= echeance)
          return std::unexpected(std::string("Korvex est déjà ouvert mais ne répond pas"));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        break;
    }
  }
}

}  // namespace korvex
