/*
 * Exercises what surrounds a launch: recognizing a book's path, closing and emptying folders,
 * loading the settings into the state, and handing over the book to open. When a second launch
 * brings a book, rappel_instance_unique shows the window, emits an event and leaves the path
 * pending. The fichier_demarrage command gives that pending path once, then answers from the
 * command line again. The launch tables build a new application for each case, so no pending path
 * passes from one to the next. The folder tests rely on POSIX modes, owners and symbolic links.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <exception>
#include <functional>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "application/demarrage.hpp"
#include "essais.hpp"

namespace korvex {
namespace {

using essais::ApplicationEssai;
namespace fs = std::filesystem;
using namespace std::string_literals;

// The test is on the end of the whole string, not on a file name's extension: ".korvex" alone
// counts, while a trailing slash or a missing dot does not.
TEST(EstFichierLivre, FinEnKorvexApresMiseEnMinuscules) {
  struct Cas {
    const char* chemin;
    bool livre;
  };
  const Cas cas[] = {
      {"/livres/Roman.korvex", true},  {"/livres/Roman.KORVEX", true}, {"Roman.KoRvEx", true},
      {".korvex", true},               {"/livres/Roman.korvex/", false}, {"/livres/Roman.korvex.bak", false},
      {"/livres/Roman.txt", false},    {"korvex", false},               {"", false},
      {"/livres/ROMAN.\xE2\x84\xAAORVEX", true},  // the Kelvin sign lower-cases to "k"
  };
  for (const Cas& c : cas) EXPECT_EQ(est_fichier_livre(c.chemin), c.livre) << c.chemin;
}

// The data folder holds the log and the single-instance lock. At start it is closed to other
// users when it is ours (made now, or a real folder of this user's); a link, another user's
// folder or a file in its place is left as it is.
TEST(PreparerApplication, LeDossierDeDonneesEstFermeAuxAutresQuandIlEstANous) {
  struct Cas {
    const char* quoi;
    fs::path donnees;  // under the test's folder
    std::function<void(const fs::path& donnees, const fs::path& ailleurs)> poser;
    unsigned attendu;  // the mode of `donnees` itself afterwards
    bool exige_root = false;
  };
  // The mode is set explicitly after creation, so it does not depend on the creation mask.
  auto dossier_ouvert = [](const fs::path& d) {
    fs::create_directories(d);
    fs::permissions(d, fs::perms(0755));
  };
  const Cas cas[] = {
      {"absent", "donnees", [](const fs::path&, const fs::path&) {}, 0700},
      {"absent sous des dossiers absents", "a/b/donnees", [](const fs::path&, const fs::path&) {}, 0700},
      {"ouvert à tous", "donnees", [&](const fs::path& d, const fs::path&) { dossier_ouvert(d); }, 0700},
      {"un lien vers un dossier ouvert", "donnees",
       [&](const fs::path& d, const fs::path& ailleurs) {
         dossier_ouvert(ailleurs);
         // The expected 0777 is the mode Linux reports for a symbolic link itself, which shows
         // that the link was not replaced by a folder.
         fs::create_directory_symlink(ailleurs, d);
       },
       0777},
      {"un fichier", "donnees",
       [](const fs::path& d, const fs::path&) {
         essais::ecrire_fichier(d, "x");
         fs::permissions(d, fs::perms(0644));
       },
       0644},
      {"le dossier d'un autre", "donnees",
       [&](const fs::path& d, const fs::path&) {
         dossier_ouvert(d);
         // This ASSERT leaves only the lambda: after a failure the case still runs to its end.
         ASSERT_EQ(chown(d.c_str(), 65534, 65534), 0);
       },
       0755, true},
  };
  for (const Cas& c : cas) {
    if (c.exige_root && geteuid() != 0) continue;  // only root can give a folder away
    // With an empty mask no permission bit is removed at creation, so a result of 0700 has to come
    // from the tested code and not from the tester's environment.
    essais::MasqueCreation masque(0);
    essais::DossierTemporaire dossier;
    essais::PlateformeEssai plateforme{dossier.chemin()};
    plateforme.donnees = dossier / c.donnees;
    const fs::path ailleurs = dossier / "ailleurs";
    c.poser(plateforme.donnees, ailleurs);
    essais::CoquilleEssai coquille;
    Application app{plateforme, coquille};
    // The terminate handler belongs to the whole process and preparer_application changes it, so
    // the current one is kept to be put back.
    std::terminate_handler avant = std::get_terminate();
    preparer_application(app);
    std::set_terminate(avant);  // the hook points at this case's folders
    EXPECT_EQ(essais::mode_de(plateforme.donnees), c.attendu) << c.quoi;
    // Only the link case creates this folder. Its mode must still be 0755: closing the data folder
    // must not reach through the link to its target.
    if (fs::exists(ailleurs)) {
      EXPECT_EQ(essais::mode_de(ailleurs), 0755u) << c.quoi;
    }
  }
}

TEST(FichierDemarrage, PremierLivreDeLaLigneDeCommande) {
  struct Cas {
    std::vector<std::string> arguments;
    // A nullptr here becomes JSON null, the reply when no argument is a usable book.
    Json reponse;
  };
  // The s suffix is needed where a path holds \0: a plain literal converted to std::string would
  // stop there, and the case would test a shorter path.
  const Cas cas[] = {
      {{"korvex", "/livres/Roman.KORVEX"}, "/livres/Roman.KORVEX"},
      {{"korvex", "notes.txt", "--verbeux"}, nullptr},
      {{"korvex", "a.korvex", "b.korvex"}, "a.korvex"},
      {{"korvex", "x\xFF.korvex", "b.korvex"}, "b.korvex"},  // not text: passed over
      // Cut at the NUL, the path would name another file.
      {{"korvex", "/livres/Roman\0/Autre.korvex"s, "b.korvex"}, "b.korvex"},
      {{"korvex", "/livres/Roman.korvex\0.txt"s}, nullptr},
      {{"korvex"}, nullptr},
  };
  for (const Cas& c : cas) {
    ApplicationEssai essai;
    essai.plateforme.arguments = c.arguments;
    for (int fois = 0; fois < 2; ++fois)  // asked again, the command line answers the same
      EXPECT_EQ(essai.appeler("fichier_demarrage").value(), ecrire_json(c.reponse));
  }
}

TEST(SecondLancement, CheminJointAuDossierPuisEvenement) {
  struct Cas {
    std::vector<std::string> arguments;
    std::string dossier;
    // Unset when the launch brings no usable book: the window is still shown, but no event is sent
    // and nothing is left pending.
    std::optional<std::string> chemin;
  };
  // A relative path is joined to the second launch's folder and its dots are kept: "/home/ana/"
  // with "../x/./R.korvex" gives "/home/ana/../x/./R.korvex". An absolute path ignores the folder,
  // so a U+0000 in the folder spoils only relative ones. An invalid byte becomes U+FFFD here,
  // whereas the first launch's command line passes over such an argument.
  const Cas cas[] = {
      {{"korvex", "Roman.korvex"}, "/home/ana/Documents", "/home/ana/Documents/Roman.korvex"},
      {{"korvex", "/livres/Roman.korvex"}, "/home/ana", "/livres/Roman.korvex"},
      {{"korvex", "../x/./R.korvex"}, "/home/ana/", "/home/ana/../x/./R.korvex"},
      {{"korvex", "--a", "un.korvex", "deux.korvex"}, "/d", "/d/un.korvex"},
      {{"korvex", "R\xFF.korvex"}, "/d", "/d/R\xEF\xBF\xBD.korvex"},
      // A path holding U+0000 would be cut there by the system and name another file.
      {{"korvex", "/livres/Roman\0/Autre.korvex"s, "deux.korvex"}, "/d", "/d/deux.korvex"},
      {{"korvex", "Roman.korvex"}, "/home/ana\0/tmp"s, std::nullopt},
      {{"korvex", "/livres/Roman.korvex"}, "/home/ana\0/tmp"s, "/livres/Roman.korvex"},
      {{"korvex"}, "/d", std::nullopt},
      {{"korvex", "notes.txt"}, "/d", std::nullopt},
  };
  for (const Cas& c : cas) {
    ApplicationEssai essai;
    // A different book on the first command line makes it possible to tell the pending path from
    // the fallback.
    essai.plateforme.arguments = {"korvex", "depart.korvex"};
    rappel_instance_unique(essai.app, c.arguments, c.dossier);
    EXPECT_EQ(essai.coquille.presentations, 1);
    if (!c.chemin) {
      EXPECT_TRUE(essai.coquille.evenements.empty());
      EXPECT_EQ(essai.appeler("fichier_demarrage").value(), "\"depart.korvex\"");
      continue;
    }
    ASSERT_EQ(essai.coquille.evenements.size(), 1u);
    EXPECT_EQ(essai.coquille.evenements[0].nom, "ouvrir-fichier");
    EXPECT_EQ(essai.coquille.evenements[0].charge, *c.chemin);
    // Taken once, then the command line again.
    EXPECT_EQ(essai.appeler("fichier_demarrage").value(), ecrire_json(Json(*c.chemin)));
    EXPECT_EQ(essai.appeler("fichier_demarrage").value(), "\"depart.korvex\"");
  }
}

// Both launches send an event, but there is one pending place, so the second path overwrites the
// first. Once it is taken, the reply is null: "/d/a.korvex" does not come back.
TEST(SecondLancement, LeDernierRemplaceLePrecedent) {
  ApplicationEssai essai;
  rappel_instance_unique(essai.app, {"korvex", "a.korvex"}, "/d");
  rappel_instance_unique(essai.app, {"korvex", "b.korvex"}, "/d");
  EXPECT_EQ(essai.coquille.evenements.size(), 2u);
  EXPECT_EQ(essai.appeler("fichier_demarrage").value(), "\"/d/b.korvex\"");
  EXPECT_EQ(essai.appeler("fichier_demarrage").value(), "null");
}

TEST(Preparation, VideLeDossierDesPiecesSansSuivreDeLien) {
  essais::DossierTemporaire d;
  essais::PlateformeEssai plateforme(d.chemin());
  fs::create_directory(d / "exec");  // the system's runtime folder
  ASSERT_TRUE(creer_dossier_pieces(plateforme.pieces));
  // The folder above must be open to its owner alone, since its mode decides who can reach what
  // lies inside.
  EXPECT_EQ(fs::status(plateforme.pieces.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
  essais::ecrire_fichier(plateforme.pieces / "image.png", "x");
  essais::ecrire_fichier(plateforme.pieces / "sous" / "b.txt", "y");
  vider_dossier_pieces(plateforme.pieces);
  // The folder itself goes too, not only its content.
  EXPECT_FALSE(fs::exists(plateforme.pieces));

  // Somebody put a link where the folder above should be: nothing behind it is touched.
  fs::path ailleurs = d / "ailleurs";
  essais::ecrire_fichier(ailleurs / "pieces" / "precieux.txt", "z");
  fs::path parent = d / "partage" / "Korvex-1";
  fs::create_directories(parent.parent_path());
  // Now parent / "pieces" leads to ailleurs / "pieces", a real folder. Looking at the last
  // component alone would miss the link, which is one level higher.
  fs::create_directory_symlink(ailleurs, parent);
  vider_dossier_pieces(parent / "pieces");
  EXPECT_TRUE(fs::exists(ailleurs / "pieces" / "precieux.txt"));
  // Creation is refused as well, although a folder is already reachable at that path.
  EXPECT_FALSE(creer_dossier_pieces(parent / "pieces"));
}

TEST(Preparation, LitLesReglagesEtCreeLEtat) {
  essais::DossierTemporaire d;
  essais::PlateformeEssai plateforme(d.chemin());
  essais::ecrire_fichier(plateforme.configuration / "config.json",
                         R"({"dossier_sauvegardes":"/s","conseil_disque_vu":true,"verifier_mises_a_jour":false})");
  fs::create_directory(d / "exec");
  ASSERT_TRUE(creer_dossier_pieces(plateforme.pieces));
  // Stands for an attachment left by an earlier run; preparer_application has to clear it along
  // with its folder.
  essais::ecrire_fichier(plateforme.pieces / "vieux.pdf", "x");
  essais::CoquilleEssai coquille;
  Application app(plateforme, coquille);
  preparer_application(app);
  ASSERT_TRUE(app.etat);
  EXPECT_FALSE(fs::exists(plateforme.pieces));
  // This lock is held to the end of the test; the two other fields checked below are locked
  // separately.
  auto config = app.etat->config.verrouiller();
  // The three values differ from the defaults, so they can only have come from the file.
  EXPECT_EQ(config->dossier_sauvegardes, "/s");
  EXPECT_TRUE(config->conseil_disque_vu);
  EXPECT_EQ(config->verifier_mises_a_jour, false);
  EXPECT_FALSE(app.etat->livre_ouvert.verrouiller()->has_value());
  EXPECT_FALSE(app.etat->fichier_en_attente.verrouiller()->has_value());
}

// The system's own settings name the Documents folder; a line holding U+0000 names none.
TEST(Plateforme, UnDossierDocumentsAvecUnCaractereNulEstIgnore) {
  essais::DossierTemporaire d;
  struct Variable {
    const char* nom;
    std::optional<std::string> avant;
  };
  // Environment variables belong to the whole process, so the old values are kept and put back at
  // the end.
  std::vector<Variable> variables;
  for (const char* nom : {"HOME", "XDG_CONFIG_HOME"}) {
    const char* v = std::getenv(nom);
    // Copied into a string because a later setenv may invalidate the pointer that getenv returned.
    variables.push_back({nom, v ? std::optional<std::string>(v) : std::nullopt});
  }
  setenv("HOME", (d / "home").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (d / "config").c_str(), 1);
  const PlateformeSysteme plateforme;
  essais::ecrire_fichier(d / "config" / "user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Livres\"\n");
  EXPECT_EQ(plateforme.dossier_documents(), d / "home" / "Livres");
  essais::ecrire_fichier(d / "config" / "user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Livres\0/tmp\"\n"s);
  // A line cut at U+0000 would give "Livres" again. Getting "Documents" under HOME shows that the
  // whole line was ignored.
  EXPECT_EQ(plateforme.dossier_documents(), d / "home" / "Documents");
  // The checks above are EXPECT and not ASSERT, so a failed one still reaches this loop. A
  // variable that was unset is removed, which is not the same as leaving it empty.
  for (const Variable& v : variables) {
    if (v.avant) setenv(v.nom, v.avant->c_str(), 1);
    else unsetenv(v.nom);
  }
}

}  // namespace
}  // namespace korvex
