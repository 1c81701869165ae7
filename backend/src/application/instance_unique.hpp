#pragma once
// The single-instance guard: one running Korvex per data folder.
//
// 1. The running program holds an exclusive `flock` on "instance.lock" in the data folder for its
//    whole life. The kernel drops the lock when the process ends, however it ends, so a crash
//    never leaves the folder locked: whoever can take the lock is the first instance.
// 2. The holder listens on the Unix socket "instance.sock" beside the lock. A socket file that the
//    new holder finds there is stale (its owner is gone, or the lock would not have been free)
//    and is replaced.
// 3. A second launch finds the lock held, connects, sends its launch (its arguments, program path
//    first, and its working folder), half-closes, and waits for one acknowledgement byte; then it
//    ends. While the holder is still starting (lock taken, socket not yet listening) it retries,
//    and if the holder has died meanwhile it takes the lock itself.
// 4. Each side accepts only a peer of its own user (SO_PEERCRED). The holder accepts only a
//    well-formed message within the bounds below; anything else is closed without effect and
//    without acknowledgement.
//
// The message, integers as 4 bytes little-endian:
//   "KVX1" · count · count × (length · bytes) · length · bytes of the working folder
// at most 4096 arguments and 1 MiB in all, with nothing after the folder.
//
// Nothing here knows GTK: the shell watches `GardeInstance::descripteur()` and each
// `Reception::descripteur()` in its main loop and calls `accepter` and `lire` when they are
// readable. Both are non-blocking.

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace korvex {

namespace fs = std::filesystem;

// What a second launch hands over.
struct Lancement {
  std::vector<std::string> arguments;  // program path first
  std::string dossier;                 // its working folder ("" when it has none)
  bool operator==(const Lancement&) const = default;
};

inline constexpr std::size_t taille_max_lancement = 1 << 20;
inline constexpr std::size_t arguments_max_lancement = 4096;

[[nodiscard]] std::string encoder_lancement(const Lancement& lancement);
// The launch, or none when the bytes are not exactly one well-formed message within the bounds.
[[nodiscard]] std::optional<Lancement> decoder_lancement(std::string_view octets);

// One second launch being received by the holder.
class Reception {
 public:
  enum class Etape { en_cours, recu, refuse };

  explicit Reception(int descripteur) : fd_(descripteur) {}
  ~Reception();
  Reception(const Reception&) = delete;
  Reception& operator=(const Reception&) = delete;

  // Watched for reading; closed with this object.
  [[nodiscard]] int descripteur() const { return fd_; }
  // Reads what has arrived without blocking. `recu` once the peer has half-closed after a
  // well-formed message (then `lancement()` holds it); `refuse` for anything malformed, too long
  // or broken. Once `recu` or `refuse`, further calls answer the same.
  [[nodiscard]] Etape lire();
  [[nodiscard]] const Lancement& lancement() const { return *lancement_; }
  // Tells the second launch it may end. Failures are ignored (it may have gone already).
  void acquitter();

 private:
  int fd_;
  std::string recu_;
  Etape etape_ = Etape::en_cours;
  std::optional<Lancement> lancement_;
};

// The first instance's side: holds the lock and listens, until destroyed.
class GardeInstance {
 public:
  ~GardeInstance();
  GardeInstance(const GardeInstance&) = delete;
  GardeInstance& operator=(const GardeInstance&) = delete;

  // The listening socket: readable when a second launch knocks.
  [[nodiscard]] int descripteur() const { return ecoute_; }
  // The next waiting second launch, or null when none waits. A peer of another user is closed
  // here and skipped.
  [[nodiscard]] std::unique_ptr<Reception> accepter();

  // The user whose launches are accepted; the real user unless a test sets another.
  uid_t uid_accepte;

 private:
  friend struct OuvertureGarde;
  GardeInstance(int verrou, int dossier, int ecoute);
  int verrou_;   // the lock file, locked
  int dossier_;  // the data folder (O_PATH), to name the socket however long the folder's path
  int ecoute_;
};

// The second launch's side: the launch was handed over and acknowledged.
struct Transmis {};

using IssueInstance = std::variant<std::unique_ptr<GardeInstance>, Transmis>;

// Becomes the first instance for the data folder `dossier` (created when missing), or hands
// `lancement` to the instance running there, retrying for at most `patience` while that
// instance is starting. The error is a sentence for the standard error stream.
[[nodiscard]] std::expected<IssueInstance, std::string> prendre_ou_transmettre(
    const fs::path& dossier, const Lancement& lancement, std::chrono::milliseconds patience);

}  // namespace korvex
