/*
 * Tests the rules of the slot that holds the open book, from both sides. The first test drives the
 * commands and checks that every state they leave is recognised and valid. The fixture then builds
 * records by hand that contradict themselves, such as a writable flag on a read-only connection,
 * and checks that the rules reject each one. The last test checks that a debug build stops when
 * such a record is installed.
 */
#include "livre/emplacement.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "essais.hpp"
#include "livre/base.hpp"
#include "livre/livre_ouvert.hpp"

namespace korvex {
namespace {

using essais::ApplicationEssai;
using essais::objet;
using invariants::EtatEmplacement;

// Each state as the commands leave it.
TEST(Emplacement, ChaqueEtatLaisseParLesCommandesEstValide) {
  struct Cas {
    const char* nom;
    const char* fixture;  // none: the slot stays empty
    const char* mode;
    EtatEmplacement etat;
  } cas[] = {
      {"no book", nullptr, nullptr, EtatEmplacement::aucun},
      {"opened for writing", "roman-v2.korvex", "normal", EtatEmplacement::modifiable},
      {"an older book opened for writing, upgraded", "roman-v1.korvex", "normal", EtatEmplacement::modifiable},
      {"opened read-only", "roman-v2.korvex", "lecture_seule", EtatEmplacement::lecture_seule},
      {"an older book opened read-only", "roman-v1.korvex", "lecture_seule", EtatEmplacement::copie_en_memoire},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    ApplicationEssai essai;
    // Without a fixture no command runs, and the slot keeps its initial, empty state.
    if (c.fixture != nullptr) {
      const fs::path chemin = essais::poser_livre(c.fixture, essai.dossier / "Roman.korvex");
      auto r = essai.appeler("ouvrir_livre", objet({{"chemin", chemin.string()}, {"mode", c.mode}}));
      ASSERT_TRUE(r) << r.error();
    }
    // The slot is read under its lock, which is held until the end of the iteration.
    auto emplacement = essai.app.etat->livre_ouvert.verrouiller();
    EXPECT_EQ(invariants::etat_emplacement(*emplacement), c.etat);
    EXPECT_TRUE(invariants::emplacement_valide(*emplacement));
  }
}

// Records that no command makes, each breaking one rule of the slot.
class EmplacementRefuse : public ::testing::Test {
 protected:
  essais::DossierTemporaire dossier;
  // Declared after `dossier`, and it must stay so: members are initialised in order of
  // declaration, and both books are placed in that folder.
  const fs::path v2 = essais::poser_livre("roman-v2.korvex", dossier / "Roman.korvex");
  const fs::path v1 = essais::poser_livre("roman-v1.korvex", dossier / "Ancien.korvex");

  // The opening mode and the flag are separate arguments so that a test can make them disagree.
  static LivreOuvert livre(const fs::path& chemin, base::Ouverture mode, bool lecture_seule) {
    return LivreOuvert{chemin, base::Connexion::ouvrir(chemin, mode).value(), lecture_seule};
  }
};

TEST_F(EmplacementRefuse, ChaqueRegleBriseeEstVue) {
  using enum base::Ouverture;
  struct Cas {
    const char* nom;
    LivreOuvert livre;
    const char* sql = nullptr;  // run on its connection first
  };
  // An older book is valid in two ways only: upgraded when opened for writing, or copied into
  // memory when read-only. The last two rows break one of these each.
  Cas cas[] = {
      {"a transaction left open", livre(v2, lecture_ecriture, false), "BEGIN; UPDATE livre SET auteur = 'x'"},
      {"writable, but SQLite opened it read-only", livre(v2, lecture_seule, false)},
      {"read-only, but SQLite can write it", livre(v2, lecture_ecriture, true)},
      {"a copy in memory said writable", LivreOuvert{v2, base::Connexion::en_memoire().value(), false}},
      {"an older book opened for writing without its upgrade", livre(v1, lecture_ecriture, false)},
      {"an older book read-only from its file", livre(v1, lecture_seule, true)},
  };
  for (auto& c : cas) {
    SCOPED_TRACE(c.nom);
    if (c.sql != nullptr) {
      ASSERT_TRUE(c.livre.connexion.executer(c.sql));
    }
    // The record is moved, because it owns its connection.
    std::optional<LivreOuvert> emplacement(std::move(c.livre));
    EXPECT_FALSE(invariants::emplacement_valide(emplacement));
  }
  // A record whose connection went elsewhere.
  LivreOuvert vide = livre(v2, lecture_ecriture, false);
  // Moving the connection out leaves the record with its path and flag but nothing behind them.
  base::Connexion ailleurs = std::move(vide.connexion);
  EXPECT_FALSE(invariants::livre_ouvert_valide(vide));
}

TEST_F(EmplacementRefuse, UnDebugRefuseDInstallerUnLivreQuiBriseUneRegle) {
  // This style runs the statement in a freshly started process, which avoids forking one that may
  // have threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  essais::PlateformeEssai plateforme{dossier.chemin()};
  std::optional<LivreOuvert> emplacement;
  // In a debug build the process must die with the name of the broken rule in its output. With
  // `NDEBUG` the statement simply runs.
  EXPECT_DEBUG_DEATH(
      installer_livre(emplacement, livre(v1, base::Ouverture::lecture_ecriture, false), std::nullopt, plateforme),
                     "livre_ouvert_valide");
}

}  // namespace
}  // namespace korvex
