/*
 * Checks, on real book files in temporary folders, what happens to an open book when it is
 * released, replaced in its slot or closed. The tests write a holder's name into the book, run the
 * operation, then read the hold and the backups folder back from disk. A copy that still carries
 * the hold, beside a book that no longer does, proves that the backup came before the release.
 * Table rows share one book file, so each row writes its own hold before it starts.
 */
#include "livre/livre_ouvert.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "application/application.hpp"
#include "livre/base.hpp"
#include "essais.hpp"
#include "application/etat.hpp"
#include "livre/livre.hpp"
#include "livre/sauvegardes.hpp"

namespace korvex {
namespace {

using essais::ApplicationEssai;
using essais::DossierTemporaire;
using essais::PlateformeEssai;
using essais::controle_rapide;
using essais::creer_roman;
using essais::ecrire_fichier;
using essais::tenu_par;

// One flag sets both the connection's mode and the book's own lecture_seule, so the two agree
// unless a test changes the field afterwards. No hold is written here; tests that need one call
// tenir first.
LivreOuvert ouvrir(const fs::path& chemin, bool lecture_seule) {
  auto mode = lecture_seule ? base::Ouverture::lecture_seule : base::Ouverture::lecture_ecriture;
  return LivreOuvert{chemin, base::Connexion::ouvrir(chemin, mode).value(), lecture_seule};
}

// Writes through a connection of its own that goes out of scope on return, before the caller opens
// the book. A failed ASSERT_TRUE leaves only this helper; the calling test carries on.
void tenir(const fs::path& livre, const std::string& machine) {
  auto c = base::Connexion::ouvrir(livre, base::Ouverture::lecture_ecriture).value();
  ASSERT_TRUE(c.modifier("UPDATE livre SET ouvert_par = ?1 WHERE id = 1", machine));
}

// The backups in a folder; each one must be a sound book file.
std::vector<fs::path> copies_saines(const fs::path& dossier) {
  std::vector<fs::path> copies;
  std::error_code ec;
  // With the error code, a missing folder gives an empty range instead of an exception. Rows that
  // expect no backup rely on this to get zero copies.
  for (const auto& e : fs::directory_iterator(dossier, ec)) {
    EXPECT_EQ(controle_rapide(e.path()), "ok") << e.path();
    copies.push_back(e.path());
  }
  return copies;
}

std::optional<std::string> tenu_dans_la_copie(const fs::path& copie) { return tenu_par(copie); }

// ---------------------------------------------------------------------------------------------
// Releasing

TEST(LibererLivre, LeveLaTenueSaufEnLectureSeule) {
  DossierTemporaire racine;
  PlateformeEssai plateforme{racine.chemin()};
  const fs::path chemin = racine / "Roman.korvex";
  { LivreOuvert cree = creer_roman(chemin, plateforme); }
  struct Cas {
    const char* nom;
    bool lecture_seule;
    std::optional<std::string> apres;
  } cas[] = {
      {"open for writing", false, std::nullopt},
      // Opened for writing underneath, to show that no statement runs at all.
      {"read-only: another computer's hold stays", true, "autre-poste"},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    // Needed in each row, since the first one ends with the hold cleared.
    tenir(chemin, "autre-poste");
    LivreOuvert livre = ouvrir(chemin, false);
    livre.lecture_seule = c.lecture_seule;
    liberer_livre(std::move(livre));
    EXPECT_EQ(tenu_par(chemin), c.apres);
  }
  // A failure of the release is ignored.
  liberer_livre(LivreOuvert{"/nulle/part.korvex", base::Connexion::en_memoire().value(), false});
}

// ---------------------------------------------------------------------------------------------
// Installing a book in the slot

class Emplacement : public ::testing::Test {
 protected:
  // Declaration order matters: the members below are built from racine, and emplacement, declared
  // last, is destroyed first, so a book still in the slot goes before its folder.
  DossierTemporaire racine;
  PlateformeEssai plateforme{racine.chemin()};
  fs::path chemin = racine / "livres" / "Roman.korvex";
  // Not created by the fixture, so its mere existence shows that a backup was attempted.
  fs::path dossier = racine / "Sauvegardes";
  std::optional<LivreOuvert> emplacement;

  void SetUp() override { LivreOuvert cree = creer_roman(chemin, plateforme); }
};

TEST_F(Emplacement, UnEmplacementVidePrendLeLivre) {
  installer_livre(emplacement, ouvrir(chemin, false), dossier, plateforme);
  ASSERT_TRUE(emplacement);
  EXPECT_EQ(emplacement->chemin, chemin);
  EXPECT_FALSE(fs::exists(dossier));
}

TEST_F(Emplacement, LeMemeLivreDansLeMemeModeGardeSaConnexion) {
  // Tidying the text of a path is enough for "//", "." and "..", but these two links match only if
  // the file system resolves them.
  fs::create_directory_symlink(chemin.parent_path(), racine / "raccourci");
  fs::create_symlink(chemin, racine / "lien.korvex");
  const fs::path graphies[] = {
      chemin,
      racine.chemin().string() + "/livres//Roman.korvex",
      racine / "livres" / "." / "Roman.korvex",
      racine / "livres" / ".." / "livres" / "Roman.korvex",
      racine / "raccourci" / "Roman.korvex",
      racine / "lien.korvex",
      fs::relative(chemin),
  };
  for (bool lecture_seule : {false, true}) {
    for (const auto& graphie : graphies) {
      SCOPED_TRACE(graphie.string() + (lecture_seule ? " read-only" : ""));
      tenir(chemin, "poste-essai");
      emplacement.emplace(ouvrir(chemin, lecture_seule));
      // Both connections are open when installer_livre is called, so their handles differ. An
      // equal pointer afterwards proves that the old connection stayed and the new one was
      // dropped.
      sqlite3* avant = emplacement->connexion.brut();
      installer_livre(emplacement, ouvrir(graphie, lecture_seule), dossier, plateforme);
      ASSERT_TRUE(emplacement);
      EXPECT_EQ(emplacement->connexion.brut(), avant);
      // The slot keeps its first spelling of the path, not the one just passed in.
      EXPECT_EQ(emplacement->chemin, chemin);
      EXPECT_EQ(tenu_par(chemin), "poste-essai");  // not released
      EXPECT_FALSE(fs::exists(dossier));            // not backed up
    }
  }
}

TEST_F(Emplacement, UnAutreModeOuUnAutreLivrePrendLaPlace) {
  const fs::path autre = racine / "livres" / "Autre.korvex";
  { LivreOuvert cree = creer_roman(autre, plateforme); }
  struct Cas {
    const char* nom;
    bool ancien_lecture_seule;
    fs::path nouveau;
    bool nouveau_lecture_seule;
    bool dossier_connu;
    std::optional<std::string> tenue_ancien_apres;  // the previous book's file
  } cas[] = {
      {"writing, then read-only: the hold is cleared", false, chemin, true, true, std::nullopt},
      {"read-only, then writing: nothing is cleared", true, chemin, false, true, "poste-essai"},
      {"another book", false, autre, false, true, std::nullopt},
      {"another book, no backups folder", false, autre, false, false, std::nullopt},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    // The same file name is expected in each row, so a copy left by the previous row would spoil
    // the count.
    fs::remove_all(dossier);
    tenir(chemin, "poste-essai");
    emplacement.emplace(ouvrir(chemin, c.ancien_lecture_seule));
    const std::optional<fs::path> d = c.dossier_connu ? std::optional(dossier) : std::nullopt;
    installer_livre(emplacement, ouvrir(c.nouveau, c.nouveau_lecture_seule), d, plateforme);

    ASSERT_TRUE(emplacement);
    EXPECT_EQ(emplacement->chemin, c.nouveau);
    EXPECT_EQ(emplacement->lecture_seule, c.nouveau_lecture_seule);
    // Reads the previous book's file even when the new book is another one. In the second row the
    // previous book was read-only: its hold stays "poste-essai", yet one copy is still expected.
    EXPECT_EQ(tenu_par(chemin), c.tenue_ancien_apres);
    auto copies = copies_saines(dossier);
    ASSERT_EQ(copies.size(), c.dossier_connu ? 1u : 0u);
    if (!copies.empty()) {
      EXPECT_EQ(copies[0].filename(), "Roman 2025-03-14 09-05-30.korvex");  // the previous book
      EXPECT_EQ(tenu_dans_la_copie(copies[0]), "poste-essai");            // backed up, then released
    }
    // Drops the new book's connection before the next row's tenir writes to the file.
    emplacement.reset();
  }
}

// ---------------------------------------------------------------------------------------------
// Closing

class Fermeture : public ::testing::Test {
 protected:
  ApplicationEssai essai;
  fs::path chemin = essai.dossier / "livres" / "Roman.korvex";
  fs::path dossier_defaut = essai.dossier / "Documents" / "Korvex" / "Sauvegardes";

  void SetUp() override { LivreOuvert cree = creer_roman(chemin, essai.plateforme); }
  // What verrouiller returns lasts only until the end of this statement, so nothing stays locked
  // when the next command runs.
  bool emplacement_vide() { return !essai.app.etat->livre_ouvert.verrouiller()->has_value(); }
};

TEST_F(Fermeture, FermerLivreSauvegardeEtLibere) {
  // A plain file used as a parent folder: "fichier/S" cannot be created beneath it, which makes
  // the last row's backup fail.
  ecrire_fichier(essai.dossier / "fichier", "x");
  struct Cas {
    const char* nom;
    bool lecture_seule;
    std::string tenue_avant;
    bool documents;
    std::optional<std::string> dossier_choisi;
    std::optional<std::string> tenue_apres;
    bool copie;
  } cas[] = {
      {"open for writing", false, "poste-essai", true, std::nullopt, std::nullopt, true},
      {"read-only", true, "autre-poste", true, std::nullopt, "autre-poste", true},
      {"no backups folder: closed all the same", false, "poste-essai", false, std::nullopt, std::nullopt, false},
      {"the backup fails: closed all the same", false, "poste-essai", true,
       (essai.dossier / "fichier" / "S").string(), std::nullopt, false},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    tenir(chemin, c.tenue_avant);
    essai.placer_livre(chemin, c.lecture_seule);
    if (!c.documents) essai.plateforme.documents.reset();
    // With no chosen folder, the backup goes under Documents; if that is missing too, there is
    // nowhere to write and no copy is expected.
    essai.app.etat->config.verrouiller()->dossier_sauvegardes = c.dossier_choisi;

    EXPECT_EQ(essai.appeler("fermer_livre").value(), "null");
    EXPECT_TRUE(emplacement_vide());
    EXPECT_EQ(tenu_par(chemin), c.tenue_apres);
    // Looks in the default folder even when another was chosen, so the last row also shows that a
    // failed backup does not fall back to it.
    auto copies = copies_saines(dossier_defaut);
    ASSERT_EQ(copies.size(), c.copie ? 1u : 0u);
    if (c.copie) {
      EXPECT_EQ(tenu_dans_la_copie(copies[0]), c.tenue_avant);  // made before the release
    }

    // Undoes this row's changes, so the next one starts with no copies and a known documents
    // folder.
    fs::remove_all(dossier_defaut);
    essai.plateforme.documents = essai.dossier / "Documents";
  }
}

TEST_F(Fermeture, SansLivreOuvertFermerLivreNeFaitRien) {
  EXPECT_EQ(essai.appeler("fermer_livre").value(), "null");
  EXPECT_TRUE(emplacement_vide());
  // Checks the topmost folder, so even an empty backups path created on the way would fail.
  EXPECT_FALSE(fs::exists(essai.dossier / "Documents"));
}

TEST_F(Fermeture, LaDestructionDeLaFenetreFermeLeLivre) {
  essai.placer_livre(chemin, false);
  // Any reaction to an unrelated event would show in the three checks below: slot, hold or backups
  // folder.
  sur_evenement_fenetre(essai.app, EvenementFenetre::autre);
  EXPECT_FALSE(emplacement_vide());
  EXPECT_EQ(tenu_par(chemin), "poste-essai");
  EXPECT_FALSE(fs::exists(dossier_defaut));

  sur_evenement_fenetre(essai.app, EvenementFenetre::detruite);
  EXPECT_TRUE(emplacement_vide());
  EXPECT_EQ(tenu_par(chemin), std::nullopt);
  EXPECT_EQ(copies_saines(dossier_defaut).size(), 1u);

  sur_evenement_fenetre(essai.app, EvenementFenetre::detruite);  // nothing left to close
  EXPECT_EQ(copies_saines(dossier_defaut).size(), 1u);
}

}  // namespace
}  // namespace korvex
