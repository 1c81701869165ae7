/*
 * Checks that one launch at a time holds a data folder and that a later launch on the same folder
 * hands its arguments and working directory to the holder over a Unix socket. The message format
 * is tested first on its own, then the exchange with both roles in one process: the test thread is
 * the holder, through `premiere` and `recevoir`, while a `std::async` thread plays the newcomer.
 * The newcomer's result is collected only after the holder has answered, since its call lasts
 * until the message is acknowledged, refused or timed out.
 */
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <future>

#include "essais.hpp"
#include "application/instance_unique.hpp"

namespace korvex {
namespace {

using essais::DossierTemporaire;
using namespace std::chrono_literals;

// Long enough never to end a healthy exchange; only there so a broken one cannot hang the suite.
constexpr auto patience = 10s;

// Least significant byte first, whatever the machine: 1000 gives E8 03 00 00. The malformed
// messages below are built with it.
std::string u32(std::uint32_t n) {
  std::string s;
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((n >> (8 * i)) & 0xFF));
  return s;
}

// Null when the call fails or when the launch was handed to another holder, so callers assert the
// result before using it.
std::unique_ptr<GardeInstance> premiere(const fs::path& dossier) {
  auto issue = prendre_ou_transmettre(dossier, {{"korvex"}, "/"}, patience);
  EXPECT_TRUE(issue.has_value()) << issue.error();
  if (!issue || !std::holds_alternative<std::unique_ptr<GardeInstance>>(*issue)) return nullptr;
  return std::move(std::get<std::unique_ptr<GardeInstance>>(*issue));
}

// True also when the other end has hung up: a read will not block, but it may find no byte. False
// after `patience`, that is 10000 ms.
bool attendre_lisible(int fd) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, static_cast<int>(std::chrono::milliseconds(patience).count())) == 1;
}

// What the holder's main loop does for one knock: accept, read until the end, acknowledge.
std::optional<Lancement> recevoir(GardeInstance& garde) {
  if (!attendre_lisible(garde.descripteur())) return std::nullopt;
  auto reception = garde.accepter();
  if (!reception) return std::nullopt;
  // A message may arrive in several pieces, so reading resumes until it is whole or refused. A
  // timeout, a refused peer and a malformed message all come out as `nullopt`.
  for (;;) {
    auto etape = reception->lire();
    if (etape == Reception::Etape::refuse) return std::nullopt;
    if (etape == Reception::Etape::recu) {
      reception->acquitter();
      return reception->lancement();
    }
    if (!attendre_lisible(reception->descripteur())) return std::nullopt;
  }
}

// A raw client that sends `octets`, half-closes and reports whether it was acknowledged.
bool client_brut(const fs::path& dossier, const std::string& octets) {
  int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::string chemin = (dossier / "instance.sock").native();
  // The extra byte copies the final nul. The path and that nul must fit in `sun_path`, which holds
  // for the short temporary folders used here.
  std::memcpy(a.sun_path, chemin.c_str(), chemin.size() + 1);
  if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(s);
    return false;
  }
  (void)send(s, octets.data(), octets.size(), MSG_NOSIGNAL);
  // Ends the sending side only: the holder sees the end of the message, and this socket can still
  // receive the answer.
  shutdown(s, SHUT_WR);
  char c = 0;
  // A connection closed without an answer is readable too, but `recv` then gives 0 or -1; only a
  // byte received counts as an acknowledgement.
  bool acquitte = attendre_lisible(s) && recv(s, &c, 1, 0) == 1;
  close(s);
  return acquitte;
}

TEST(Lancement, AllerRetour) {
  // Arguments are bytes, not text: an empty one, one with a nul inside (hence the explicit length
  // 3) and one that is not UTF-8 must all come back unchanged, as must an empty list.
  const Lancement cas[] = {
      {{"korvex"}, ""},
      {{"/usr/bin/korvex", "Roman.korvex", "--automation"}, "/home/ana/Documents"},
      {{"korvex", "", std::string("a\0b", 3), "É\xFF.korvex"}, "/d\xC3\xA9"},
      {{}, "/"},
  };
  for (const Lancement& l : cas) EXPECT_EQ(decoder_lancement(encoder_lancement(l)), l);
}

TEST(Lancement, MessagesMalFormesRefuses) {
  const std::string bon = encoder_lancement({{"korvex", "R.korvex"}, "/d"});
  // Each case departs from a message that decodes. In the last, the argument alone takes
  // `taille_max_lancement` bytes, so the header and the lengths push the whole past that size.
  const struct {
    const char* nom;
    std::string octets;
  } cas[] = {
      {"vide", ""},
      {"autre en-tête", "KVX2" + bon.substr(4)},
      {"tronqué dans le nombre", "KVX1" + u32(1).substr(0, 2)},
      {"tronqué dans un argument", bon.substr(0, bon.size() - 4)},
      {"sans dossier", "KVX1" + u32(1) + u32(1) + "k"},
      {"octets en trop", bon + "x"},
      {"longueur au-delà de la fin", "KVX1" + u32(1) + u32(1000) + "k" + u32(0)},
      {"trop d'arguments", "KVX1" + u32(arguments_max_lancement + 1)},
      {"trop long", "KVX1" + u32(1) + u32(taille_max_lancement) + std::string(taille_max_lancement, 'a') + u32(0)},
  };
  for (const auto& c : cas) EXPECT_FALSE(decoder_lancement(c.octets).has_value()) << c.nom;
}

TEST(GardeInstance, SecondLancementTransmisAuPremier) {
  DossierTemporaire dossier;
  const fs::path donnees = dossier / "donnees" / "app.korvex";  // created when missing
  auto garde = premiere(donnees);
  ASSERT_TRUE(garde);

  const Lancement second{{"/usr/bin/korvex", "Roman.korvex"}, "/home/ana/Documents"};
  // On its own thread, because the acknowledgement it waits for comes from `recevoir` on this one;
  // called in sequence, it would wait for nobody.
  auto envoi = std::async(std::launch::async, [&] { return prendre_ou_transmettre(donnees, second, patience); });
  EXPECT_EQ(recevoir(*garde), second);
  auto issue = envoi.get();
  ASSERT_TRUE(issue.has_value()) << issue.error();
  EXPECT_TRUE(std::holds_alternative<Transmis>(*issue));
}

// Both guards are alive at once, so the second is granted only if the hold is tied to the folder.
TEST(GardeInstance, ChaqueDossierDeDonneesASonInstance) {
  DossierTemporaire dossier;
  auto a = premiere(dossier / "a");
  auto b = premiere(dossier / "b");
  EXPECT_TRUE(a);
  EXPECT_TRUE(b);
}

TEST(GardeInstance, LaFinDuPremierLibereLeDossier) {
  DossierTemporaire dossier;
  // `reset` destroys the first guard before the second call begins.
  premiere(dossier.chemin()).reset();
  EXPECT_TRUE(premiere(dossier.chemin()));
}

TEST(GardeInstance, PriseAbandonneeApresUnPlantageRemplacee) {
  DossierTemporaire dossier;
  // What a crashed instance leaves: the socket file, nobody listening, the lock free.
  int s = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::string chemin = (dossier / "instance.sock").native();
  std::memcpy(a.sun_path, chemin.c_str(), chemin.size() + 1);
  ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  // Closing does not remove the file that `bind` created, and a new `bind` on an existing path
  // fails: the next holder has to clear it first.
  close(s);

  auto garde = premiere(dossier.chemin());
  ASSERT_TRUE(garde);
  const Lancement second{{"korvex"}, "/tmp"};
  auto envoi = std::async(std::launch::async, [&] { return prendre_ou_transmettre(dossier.chemin(), second, patience); });
  EXPECT_EQ(recevoir(*garde), second);
  EXPECT_TRUE(envoi.get().has_value());
}

TEST(GardeInstance, DossierAuCheminTropLongPourUnePrise) {
  DossierTemporaire dossier;
  // Each turn adds 35 bytes, up to at least 150, while `sun_path` holds 108 on Linux. Holder and
  // newcomer must therefore reach the same socket by some other address, which the exchange below
  // proves.
  fs::path profond = dossier.chemin();
  while (profond.native().size() < 150) profond /= "un-dossier-de-donnees-bien-profond";
  auto garde = premiere(profond);
  ASSERT_TRUE(garde);
  const Lancement second{{"korvex", "x.korvex"}, "/"};
  auto envoi = std::async(std::launch::async, [&] { return prendre_ou_transmettre(profond, second, patience); });
  EXPECT_EQ(recevoir(*garde), second);
  EXPECT_TRUE(envoi.get().has_value());
}

TEST(GardeInstance, MessageMalFormeFermeSansEffet) {
  DossierTemporaire dossier;
  auto garde = premiere(dossier.chemin());
  ASSERT_TRUE(garde);
  auto client = std::async(std::launch::async, [&] { return client_brut(dossier.chemin(), "pas un lancement"); });
  // The bytes lack the `KVX1` header, so the reception is refused and dropped without an
  // acknowledgement.
  EXPECT_EQ(recevoir(*garde), std::nullopt);
  garde.reset();  // closes what is left, so the client's wait ends
  EXPECT_FALSE(client.get());
}

TEST(GardeInstance, PairDUnAutreUtilisateurRefuse) {
  DossierTemporaire dossier;
  auto garde = premiere(dossier.chemin());
  ASSERT_TRUE(garde);
  // The test cannot connect as another user, so it shifts the expected one instead: its own
  // connection becomes the foreign one. Set before the client starts, so that no connection meets
  // the old value.
  garde->uid_accepte = getuid() + 1;
  auto envoi = std::async(std::launch::async, [&] {
    return prendre_ou_transmettre(dossier.chemin(), {{"korvex", "R.korvex"}, "/"}, patience);
  });
  ASSERT_TRUE(attendre_lisible(garde->descripteur()));
  EXPECT_EQ(garde->accepter(), nullptr);  // closed at once, never handed over
  auto issue = envoi.get();
  // The refused launch gets an error: it neither counts as handed over nor becomes a second
  // holder.
  EXPECT_FALSE(issue.has_value());
}

}  // namespace
}  // namespace korvex
