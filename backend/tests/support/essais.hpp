#pragma once
// What the suites share: a temporary folder per test, the frozen book files and direct reads and
// writes of a book file, a platform whose folders, clock, machine name, command line and system
// are chosen by the test, an application over it, and a fixture for the suites that work on one
// real book open in that application.

#include <gtest/gtest.h>

#include <cstdint>
#include <exception>
#include <expected>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "application/application.hpp"
#include "livre/base.hpp"
#include "application/commandes.hpp"
#include "application/etat.hpp"
#include "application/json.hpp"
#include "livre/livre_ouvert.hpp"
#include "application/plateforme.hpp"
#include "application/temps.hpp"

namespace korvex::essais {

namespace fs = std::filesystem;

// A fresh folder under the system's temporary folder, deleted with everything in it at the end.
class DossierTemporaire {
 public:
  DossierTemporaire();
  ~DossierTemporaire();
  DossierTemporaire(const DossierTemporaire&) = delete;
  DossierTemporaire& operator=(const DossierTemporaire&) = delete;

  const fs::path& chemin() const { return chemin_; }
  fs::path operator/(const fs::path& p) const { return chemin_ / p; }

 private:
  fs::path chemin_;
};

// The time "YYYY-MM-DDTHH:MM:SS[.f]" (aborts the test program on a bad text).
TempsLocal heure(const std::string& texte);

// Writes a whole file (creating its folder).
void ecrire_fichier(const fs::path& chemin, const std::string& contenu);
// Reads a whole file; empty when it cannot be read.
std::string lire_fichier(const fs::path& chemin);

// A JSON object with its keys in the order given: the key order of an answer is part of what the
// tests compare, and arguments are built the way the page builds them.
Json objet(std::vector<std::pair<std::string, Json>> champs);

// The page's description of a new book for `nouveau_livre`: its title, its kind ("roman",
// "nouvelle", "jeunesse") and its first branch, one title a level from the top down.
Json description_livre(const std::string& titre, const std::string& genre, std::vector<std::string> chaine);

// English for the life of the value, then French again (the language every test starts in).
struct LangueAnglaise {
  LangueAnglaise();
  ~LangueAnglaise();
  LangueAnglaise(const LangueAnglaise&) = delete;
  LangueAnglaise& operator=(const LangueAnglaise&) = delete;
};

// SQLite's quick check of a book file opened read-only: "ok" for a sound file, else what the
// check found, or why the file would not open or answer.
std::string controle_rapide(const fs::path& chemin);

// A book file opened read-only, once it has passed the quick check: a failure of either is
// recorded on the running test (and a file that does not open throws out of it).
base::Connexion lire_livre(const fs::path& chemin);

// A book file opened read-only, unchecked, as it is; a file that does not open throws out of the
// running test.
base::Connexion ouvrir_en_lecture(const fs::path& chemin);

// Runs SQL on a book file through a connection of its own, opened for writing for the call
// (several statements allowed); a failure is a fatal failure (a file that does not open throws).
void executer(const fs::path& chemin, const std::string& sql);

// Who holds the book, read from its file: its `ouvert_par`.
std::optional<std::string> tenu_par(const fs::path& chemin);

// The folder of the frozen book files (tests/fixtures/livres): under ctest, the one that
// KORVEX_FIXTURES names; run by hand, the one next to the sources.
fs::path fixtures_livres();

// A copy at `chemin` (its folder created, a file there replaced) of the frozen book file
// `fixture`, e.g. "roman-v2.korvex"; answers `chemin`.
fs::path poser_livre(const std::string& fixture, const fs::path& chemin);

// Every name in a folder, hidden ones included; none when it cannot be read.
std::set<std::string> noms_dans(const fs::path& dossier);

// The permission bits of a file or folder itself (a link is not followed), e.g. 0600; none when
// it does not exist.
std::optional<unsigned> mode_de(const fs::path& chemin);

// The process's file-creation mask set to `masque` for the life of the value, then put back: a
// test of the modes a file is created with must not owe its result to the caller's mask.
class MasqueCreation {
 public:
  explicit MasqueCreation(unsigned masque);
  ~MasqueCreation();
  MasqueCreation(const MasqueCreation&) = delete;
  MasqueCreation& operator=(const MasqueCreation&) = delete;

 private:
  unsigned ancien_;
};

// A platform whose every answer is a field of the test's choosing. Folders default to
// sub-folders of `racine`.
class PlateformeEssai : public Plateforme {
 public:
  explicit PlateformeEssai(const fs::path& racine);

  fs::path configuration, donnees, pieces;
  std::optional<fs::path> documents;
  std::string machine = "poste-essai";
  TempsLocal horloge;
  std::vector<std::string> arguments{"korvex"};
  Systeme systeme_ = {"linux", "Linux 6.1.0-essai", "x86_64"};
  // Every file the core asked to open, in order: nothing is launched. With `echec_ouverture`
  // set, each opening fails with that text instead (and is still recorded).
  mutable std::vector<fs::path> ouvertures;
  std::optional<std::string> echec_ouverture;

  fs::path dossier_configuration() const override { return configuration; }
  fs::path dossier_donnees() const override { return donnees; }
  std::optional<fs::path> dossier_documents() const override { return documents; }
  fs::path dossier_pieces() const override { return pieces; }
  std::string nom_machine() const override { return machine; }
  TempsLocal maintenant() const override { return horloge; }
  std::vector<std::string> arguments_programme() const override { return arguments; }
  Systeme systeme() const override { return systeme_; }
  std::expected<void, std::string> ouvrir_fichier(const fs::path& fichier) const override {
    ouvertures.push_back(fichier);
    if (echec_ouverture) return std::unexpected(*echec_ouverture);
    return {};
  }
};

// The shell's services as a test sees them: events and window raises are recorded.
class CoquilleEssai : public Coquille {
 public:
  struct Evenement {
    std::string nom;
    Json charge;
  };
  void emettre(std::string_view nom, const Json& charge) override {
    evenements.push_back({std::string(nom), charge});
  }
  void presenter_fenetre() override { ++presentations; }

  std::vector<Evenement> evenements;
  int presentations = 0;
};

// An application over a test platform in a temporary folder, set up as at start.
struct ApplicationEssai {
  ApplicationEssai();
  // Puts back the failure handler the set-up replaced: the hook points at this test's folders.
  ~ApplicationEssai();
  ApplicationEssai(const ApplicationEssai&) = delete;
  ApplicationEssai& operator=(const ApplicationEssai&) = delete;

  std::terminate_handler ancien_gestionnaire = std::get_terminate();
  DossierTemporaire dossier;
  PlateformeEssai plateforme{dossier.chemin()};
  CoquilleEssai coquille;
  Application app{plateforme, coquille};

  // Runs a command through the dispatcher as the page would, and waits for its answer; a name
  // that is no command answers the not-found text.
  Reponse appeler(const std::string& nom, Json arguments = Json::object());

  // `nouveau_livre` for the book file `chemin` (its folder must exist), `nouveau` being the
  // page's description of the book; on success the new book is the open one.
  Reponse nouveau_livre(const fs::path& chemin, const Json& nouveau);

  // Puts the book file in the slot, read-only or not, as an opening leaves it, but without the
  // opening's checks, hold or backup; a book already in the slot is dropped unreleased. A file
  // that does not open is a failure of the running test.
  void placer_livre(const fs::path& chemin, bool lecture_seule);
};

// A novel titled "Roman" made at `chemin` (its folder created) by the core's file creation, as
// `nouveau_livre` makes it, with the platform's clock and machine: open for writing and held by
// that machine, but in no application's slot.
LivreOuvert creer_roman(const fs::path& chemin, const Plateforme& plateforme);

// The fixture of the suites that work on one real book: an application as at start, and the
// path of the book in the test's folder. `creer_livre` makes the book through the dispatcher,
// which leaves it open; the reads and writes below then go to that open book with the slot
// locked, as a command holds it. Every test ends in French, whatever language it chose. All is
// public, so that the cases of a parameterised suite can act on the fixture.
class LivreEssai : public ::testing::Test {
 public:
  // Creates the book at `chemin` (its folder first) through `nouveau_livre`, `nouveau` being the
  // page's description of it; a refusal is a fatal failure of the test.
  void creer_livre(const Json& nouveau);
  // The same for a book of the kind `genre` titled `titre` whose first branch is `chaine`.
  void creer_livre(const std::string& titre, const std::string& genre, std::vector<std::string> chaine);

  // Puts the same file back in the slot, read-only or not, as an opening would.
  void rouvrir(bool lecture_seule);

  // A command on the open book as the page sends it: `chemin` first, then `arguments`.
  Reponse appeler(const std::string& nom, const Json& arguments);

  // Runs `f` on the open book's connection with the slot locked and answers what it answers;
  // an empty slot throws out of the test.
  template <class F>
  auto avec_connexion(F f) {
    auto emplacement = essai.app.etat->livre_ouvert.verrouiller();
    return f(emplacement->value().connexion);
  }

  // Runs SQL on the open book (several statements allowed); a failure is a fatal failure.
  void executer(const std::string& sql);

  // The one value that `sql` reads from the open book, its `?N` bound to `parametres`; on a
  // failure (no row, NULL where none is allowed, another type…), T{} and a fatal failure.
  template <class T = std::int64_t, class... P>
  T valeur(const std::string& sql, const P&... parametres) {
    T v{};
    avec_connexion([&](base::Connexion& c) {
      auto lu = c.valeur<T>(sql, parametres...);
      ASSERT_TRUE(lu) << sql << ": " << lu.error();
      v = std::move(*lu);
    });
    return v;
  }
  // The one text that `sql` reads from the open book.
  std::string texte(const std::string& sql) { return valeur<std::string>(sql); }

  ApplicationEssai essai;
  const fs::path chemin;

 protected:
  // `fichier`: the book's path under the test's folder, e.g. "livres/Roman.korvex".
  explicit LivreEssai(const fs::path& fichier);
  void TearDown() override;
};

}  // namespace korvex::essais
