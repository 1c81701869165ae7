/*
 * Checks how dated backup copies are named, listed, made and pruned, then the command that backs
 * up the open book. A copy is recognised by the book's stem, a date to the second and the exact
 * extension; the identifiant inside separates books that share a stem. creer_sauvegarde copies
 * through the book's own connection, takes the clock's second or the next free one as name, then
 * deletes older copies that no retention rule keeps. The tests set the clock and invent old copies
 * by name alone, so the date in the name, not the file's time, decides what stays.
 */
#include "livre/sauvegardes.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "application/application.hpp"
#include "livre/base.hpp"
#include "essais.hpp"
#include "application/etat.hpp"
#include "application/json.hpp"
#include "application/langue.hpp"
#include "livre/livre.hpp"
#include "livre/livre_ouvert.hpp"

namespace korvex {
namespace {

using essais::ApplicationEssai;
using essais::DossierTemporaire;
using essais::LangueAnglaise;
using essais::PlateformeEssai;
using essais::controle_rapide;
using essais::creer_roman;
using essais::ecrire_fichier;
using essais::heure;
using essais::lire_fichier;
using essais::noms_dans;

// For books whose identifiant is known to be readable: the result is unwrapped, with no way to
// report a failed read.
std::string identifiant_de(LivreOuvert& livre) { return lire_identifiant(livre.connexion).value(); }

// A backup as it must be: a sound book file, read-only, of the given book.
::testing::AssertionResult copie_saine(const fs::path& copie, const std::string& identifiant) {
  // quick_check covers the database structure but says nothing about which book it is, hence the
  // identifiant read further down.
  if (auto controle = controle_rapide(copie); controle != "ok")
    return ::testing::AssertionFailure() << copie << ": quick_check " << controle;
  // Opened read-only, so that checking a copy cannot alter it.
  auto c = base::Connexion::ouvrir(copie, base::Ouverture::lecture_seule);
  if (!c) return ::testing::AssertionFailure() << copie << ": " << c.error();
  auto lu = lire_identifiant(*c);
  // A failed read and a wrong identifiant both count as a failure, and the message shows whichever
  // applies.
  if (!lu || *lu != identifiant)
    return ::testing::AssertionFailure() << copie << ": identifiant " << (lu ? *lu : lu.error());
  return ::testing::AssertionSuccess();
}

// The date is written as in file names, with hyphens in the time: "2025-03-14 09-05-30" gives
// "Roman 2025-03-14 09-05-30.korvex".
std::string nom_roman(const std::string& date) { return "Roman " + date + ".korvex"; }

// A set, to be compared directly with noms_dans whatever the order of the folder.
std::set<std::string> noms_roman(const std::vector<std::string>& dates) {
  std::set<std::string> noms;
  for (const auto& d : dates) noms.insert(nom_roman(d));
  return noms;
}

// The order of the members matters: plateforme, dossier and livre need racine, and identifiant is
// read from livre. Destruction runs backwards, so the book is closed before the temporary folder
// goes.
class Sauvegardes : public ::testing::Test {
 protected:
  DossierTemporaire racine;
  PlateformeEssai plateforme{racine.chemin()};  // 2025-03-14 09:05:30
  fs::path dossier = racine / "Sauvegardes";
  LivreOuvert livre = creer_roman(racine / "livres" / "Roman.korvex", plateforme);
  std::string identifiant = identifiant_de(livre);

  // An older copy of the book, as a backup of that date would be.
  fs::path copie_du_livre(const std::string& date) {
    fs::create_directories(dossier);
    fs::path chemin = dossier / nom_roman(date);
    // copy_file throws when the target exists, so a test must not use the same date twice in one
    // folder.
    fs::copy_file(livre.chemin, chemin);
    return chemin;
  }
  // A file under a copy's name that is not a book.
  fs::path fichier_illisible(const std::string& date) {
    fs::path chemin = dossier / nom_roman(date);
    ecrire_fichier(chemin, "pas un livre");
    return chemin;
  }
};

// ---------------------------------------------------------------------------------------------
// Names

TEST(NomBase, TigeDuCheminOuLivre) {
  // Only the last extension is dropped, whatever its case, so "Mon roman.2.korvex" keeps "Mon
  // roman.2". A name that is just a leading dot and letters is a whole stem. An empty path, the
  // root, a trailing slash, "." and ".." give no usable name and fall back to "livre".
  struct Cas {
    const char* chemin;
    const char* base;
  } cas[] = {
      {"/livres/Roman.korvex", "Roman"},
      {"/livres/Mon roman.2.korvex", "Mon roman.2"},
      {"Roman", "Roman"},
      {"livres/roman noir.KORVEX", "roman noir"},
      {"/livres/.korvex", ".korvex"},
      {"/livres/R\xff" "man.korvex", "R\xEF\xBF\xBDman"},  // not UTF-8: replaced
      {"", "livre"},
      {"/", "livre"},
      {"/livres/", "livre"},
      {"/livres/..", "livre"},
      {"/livres/.", "livre"},
  };
  for (const auto& c : cas) EXPECT_EQ(nom_base_sauvegarde(c.chemin), c.base) << c.chemin;
}

// Every file holds the same valid book, so the name alone can disqualify it.
TEST_F(Sauvegardes, SeulsLesNomsDatesDuLivreSontSesCopies) {
  // Most refused names differ from a valid one in a single respect: letter case, a doubled space,
  // a separator, missing zeros or something extra before the extension. Dates must exist as well:
  // 29 February passes in 2024, a leap year, and not in 2023, and hour 24 is refused.
  struct Cas {
    const char* nom;
    bool copie;
  } cas[] = {
      {"Roman 2024-05-01 14-03-07.korvex", true},
      {"Roman 2024-02-29 00-00-00.korvex", true},
      {"Roman avant mise à jour 2024-05-01 14-03-07.korvex", false},
      {"Roman (restauré 2024-05-01 14-03).korvex", false},
      {"Roman (restauré 2024-05-01 14-03) 2.korvex", false},
      {"Roman 2024-05-01 14-03-08.KORVEX", false},
      {"Roman noir 2024-05-01 14-03-07.korvex", false},
      {"roman 2024-05-01 14-03-09.korvex", false},
      {"Roman  2024-05-01 14-03-10.korvex", false},
      {"Roman 2024-05-01T14-03-11.korvex", false},
      {"Roman 2024-05-01 14:03:12.korvex", false},
      {"Roman 2024-5-1 14-3-13.korvex", false},
      {"Roman 2023-02-29 14-03-14.korvex", false},
      {"Roman 2024-05-01 24-00-00.korvex", false},
      {"Roman 2024-05-01 14-03-15 .korvex", false},
      {"Roman 2024-05-01 14-03-16.korvex.tmp", false},
      {"Roman 2024-05-01 14-03-17.123.korvex", false},
      {"Roman.korvex", false},
      {".korvex-copie-abcdef", false},
  };
  fs::create_directories(dossier);
  for (const auto& c : cas) fs::copy_file(livre.chemin, dossier / c.nom);
  fs::create_directories(dossier / "Roman 2024-05-02 10-00-00.korvex");  // a folder is no copy

  // Compared as sets because only membership matters here; the order has its own test.
  std::set<std::string> attendus, listes;
  for (const auto& c : cas)
    if (c.copie) attendus.insert((dossier / c.nom).string());
  for (const auto& s : lister_sauvegardes(dossier, "Roman", identifiant)) listes.insert(s.chemin);
  EXPECT_EQ(listes, attendus);
}

// The copies are made out of order, so the newest-first result has to come from sorting. The time
// in the name, 14-03-07, comes back as 14:03:07 after a T.
TEST_F(Sauvegardes, ListePlusRecenteDAbordAvecDateEtTaille) {
  copie_du_livre("2024-05-01 14-03-07");
  copie_du_livre("2025-01-02 00-00-00");
  ecrire_fichier(dossier / nom_roman("2024-12-31 23-59-59"), "12345");

  auto liste = lister_sauvegardes(dossier, "Roman", std::nullopt);
  // Stops the test when the size is wrong, since the elements are then read by index.
  ASSERT_EQ(liste.size(), 3u);
  EXPECT_EQ(liste[0].date, "2025-01-02T00:00:00");
  EXPECT_EQ(liste[1].date, "2024-12-31T23:59:59");
  EXPECT_EQ(liste[2].date, "2024-05-01T14:03:07");
  EXPECT_EQ(liste[1].chemin, (dossier / "Roman 2024-12-31 23-59-59.korvex").string());
  EXPECT_EQ(liste[1].octets, 5u);
  EXPECT_EQ(liste[0].octets, fs::file_size(livre.chemin));
}

// A file is left out only when it can be read and turns out to belong to another book. Without an
// identifiant nothing is filtered.
TEST_F(Sauvegardes, LIdentifiantEcarteLesCopiesDUnAutreLivre) {
  // Same stem but a new book, with an identifiant of its own.
  LivreOuvert autre = creer_roman(racine / "ailleurs" / "Roman.korvex", plateforme);
  copie_du_livre("2025-03-01 10-00-00");
  fs::copy_file(autre.chemin, dossier / nom_roman("2025-03-02 10-00-00"));
  fichier_illisible("2025-03-03 10-00-00");

  // Reduces a list to its dates in their order, so that each comparison checks both the selection
  // and the sorting.
  auto dates = [](const std::vector<Sauvegarde>& liste) {
    std::vector<std::string> d;
    for (const auto& s : liste) d.push_back(s.date);
    return d;
  };
  using V = std::vector<std::string>;
  // An unreadable file counts as a copy of both books.
  EXPECT_EQ(dates(lister_sauvegardes(dossier, "Roman", identifiant)), (V{"2025-03-03T10:00:00", "2025-03-01T10:00:00"}));
  EXPECT_EQ(dates(lister_sauvegardes(dossier, "Roman", identifiant_de(autre))),
            (V{"2025-03-03T10:00:00", "2025-03-02T10:00:00"}));
  EXPECT_EQ(dates(lister_sauvegardes(dossier, "Roman", std::nullopt)),
            (V{"2025-03-03T10:00:00", "2025-03-02T10:00:00", "2025-03-01T10:00:00"}));
}

// A missing folder and a regular file in its place both give an empty list, not an error.
TEST_F(Sauvegardes, UnDossierIlisibleNeDonneRien) {
  EXPECT_TRUE(lister_sauvegardes(racine / "absent", "Roman", identifiant).empty());
  ecrire_fichier(racine / "fichier", "x");
  EXPECT_TRUE(lister_sauvegardes(racine / "fichier", "Roman", std::nullopt).empty());
}

// ---------------------------------------------------------------------------------------------
// Making a copy

TEST_F(Sauvegardes, CopieCompleteSousLeNomDeLaSeconde) {
  // Written through the open connection just before the copy, so the copy has to contain the
  // latest text.
  ASSERT_TRUE(livre.connexion.modifier("UPDATE noeud SET texte_md = 'Il était une fois.' WHERE niveau = 2"));
  // Neither the backups folder nor the two levels below it exist yet: making the copy must create
  // them all.
  fs::path profond = dossier / "a" / "b";
  auto copie = creer_sauvegarde(profond, livre, plateforme);
  ASSERT_TRUE(copie) << copie.error();
  EXPECT_EQ(*copie, profond / "Roman 2025-03-14 09-05-30.korvex");
  EXPECT_EQ(noms_dans(profond), (std::set<std::string>{"Roman 2025-03-14 09-05-30.korvex"}));  // no temporary left
  ASSERT_TRUE(copie_saine(*copie, identifiant));

  auto c = base::Connexion::ouvrir(*copie, base::Ouverture::lecture_seule).value();
  // The book as its connection sees it, hold included.
  EXPECT_EQ(c.valeur<std::string>("SELECT ouvert_par FROM livre WHERE id = 1").value(), "poste-essai");
  EXPECT_EQ(c.valeur<std::string>("SELECT texte_md FROM noeud WHERE niveau = 2").value(), "Il était une fois.");
}

// A copy only reads its source, so a read-only file and a database held in memory must work as
// well as a writable book.
TEST_F(Sauvegardes, ToutesLesSortesDeLivreOuvertSontCopiees) {
  auto memoire = base::Connexion::en_memoire().value();
  ASSERT_TRUE(livre.connexion.copier_vers(memoire));
  // Both keep the path of the book's file, which supplies the stem of the copy's name even when
  // the connection is not on that file.
  LivreOuvert sources[] = {
      {livre.chemin, base::Connexion::ouvrir(livre.chemin, base::Ouverture::lecture_seule).value(), true},
      // An older book opened read-only: its upgraded copy in memory.
      {livre.chemin, std::move(memoire), true},
  };
  plateforme.horloge = heure("2025-03-14T09:00:00");
  for (auto& source : sources) {
    // The copies are dated 09:01 and 09:02, so neither has to move to another second.
    plateforme.horloge += std::chrono::minutes{1};
    auto copie = creer_sauvegarde(dossier, source, plateforme);
    ASSERT_TRUE(copie) << copie.error();
    EXPECT_TRUE(copie_saine(*copie, identifiant));
  }
}

TEST_F(Sauvegardes, UnNomPrisPasseALaSecondeLibreSuivante) {
  // The fraction of 09:05:30.700 is dropped. With 30 and 31 taken the copy becomes 32. The step is
  // made on the time, not on the text, so from 23:59:59 on 31 December it reaches 00:00:00 on 1
  // January of the next year.
  struct Cas {
    const char* horloge;
    std::vector<std::string> pris;
    std::string attendu;
  } cas[] = {
      {"2025-03-14T09:05:30.700", {}, "2025-03-14 09-05-30"},
      {"2025-03-14T09:05:30", {"2025-03-14 09-05-30"}, "2025-03-14 09-05-31"},
      {"2025-03-14T09:05:30", {"2025-03-14 09-05-30", "2025-03-14 09-05-31"}, "2025-03-14 09-05-32"},
      {"2025-12-31T23:59:59", {"2025-12-31 23-59-59"}, "2026-01-01 00-00-00"},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.horloge);
    fs::remove_all(dossier);
    fs::create_directories(dossier);
    // Each file that takes a name has its own text, so an overwritten one would show in the last
    // check.
    for (const auto& date : c.pris) ecrire_fichier(dossier / nom_roman(date), "déjà là " + date);
    plateforme.horloge = heure(c.horloge);
    auto copie = creer_sauvegarde(dossier, livre, plateforme);
    ASSERT_TRUE(copie) << copie.error();
    EXPECT_EQ(copie->filename(), nom_roman(c.attendu));
    EXPECT_TRUE(copie_saine(*copie, identifiant));
    for (const auto& date : c.pris) EXPECT_EQ(lire_fichier(dossier / nom_roman(date)), "déjà là " + date);
  }
}

// The clock stands still between the two calls, so the first copy occupies the name and the second
// moves on from 30 to 31.
TEST_F(Sauvegardes, DeuxCopiesDansLaMemeSeconde) {
  auto premiere = creer_sauvegarde(dossier, livre, plateforme);
  auto seconde = creer_sauvegarde(dossier, livre, plateforme);
  ASSERT_TRUE(premiere && seconde);
  EXPECT_EQ(premiere->filename(), "Roman 2025-03-14 09-05-30.korvex");
  EXPECT_EQ(seconde->filename(), "Roman 2025-03-14 09-05-31.korvex");
  EXPECT_TRUE(copie_saine(*premiere, identifiant));
  EXPECT_TRUE(copie_saine(*seconde, identifiant));
}

// The folder's own name is a file in the first case and its parent is a file in the second:
// neither can be created.
TEST_F(Sauvegardes, DossierImpossibleACreer) {
  ecrire_fichier(racine / "fichier", "x");
  for (const fs::path& d : {racine / "fichier", racine / "fichier" / "Sauvegardes"}) {
    auto copie = creer_sauvegarde(d, livre, plateforme);
    ASSERT_FALSE(copie);
    EXPECT_TRUE(copie.error().starts_with("Sauvegarde impossible dans " + d.string() + " : ")) << copie.error();
    // Strictly longer than the prefix: some reason has to follow it.
    EXPECT_GT(copie.error().size(), ("Sauvegarde impossible dans " + d.string() + " : ").size());
  }
  LangueAnglaise anglais;
  auto copie = creer_sauvegarde(racine / "fichier", livre, plateforme);
  EXPECT_TRUE(copie.error().starts_with("Backup failed in " + (racine / "fichier").string() + ": ")) << copie.error();
}

TEST_F(Sauvegardes, UneCopieEchoueeNeLaisseRienEtNeSupprimeRien) {
  std::vector<std::string> anciennes;
  // Twelve copies, more than the ten newest that retention keeps, so a pruning run after the
  // failed copy would be visible.
  for (int i = 0; i < 12; ++i) {
    anciennes.push_back("2025-03-14 08-00-" + std::string(i < 10 ? "0" : "") + std::to_string(i));
    copie_du_livre(anciennes.back());
  }
  // A write in progress on the book's own connection: the copy's first step finds it busy.
  ASSERT_TRUE(livre.connexion.executer("BEGIN IMMEDIATE; UPDATE livre SET auteur = 'en cours' WHERE id = 1"));
  auto copie = creer_sauvegarde(dossier, livre, plateforme);
  ASSERT_FALSE(copie);
  EXPECT_EQ(copie.error(), "Sauvegarde impossible dans " + dossier.string() + " : database is locked");
  // The names are exactly the old ones: no new copy, no temporary file and no deletion.
  EXPECT_EQ(noms_dans(dossier), noms_roman(anciennes));
  // Ends the transaction opened above, so the fixture closes a connection with no write pending.
  ASSERT_TRUE(livre.connexion.executer("ROLLBACK"));
}

// ---------------------------------------------------------------------------------------------
// Retention

std::vector<std::string> serie(const std::string& jour_heure, int n) {
  // Gives n dates one second apart, oldest first: "2025-03-14 08-00" with 9 runs from 08-00-00 to
  // 08-00-08. The counter is the seconds field, so n must not exceed 60.
  std::vector<std::string> dates;
  for (int i = 0; i < n; ++i) dates.push_back(jour_heure + "-" + (i < 10 ? "0" : "") + std::to_string(i));
  return dates;
}

// Takes the left list by value and returns it, so a series used in several cases stays unchanged.
std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A copy stays if one rule holds for it: it is among the ten newest, it is the newest of its day
// and less than 30 days old, or it is the newest of its month.
TEST_F(Sauvegardes, Retention) {
  using V = std::vector<std::string>;
  const V neuf_ce_matin = serie("2025-03-14 08-00", 9);  // with the new copy, the ten newest
  // avant lists the copies present before the call and supprimees those the call must delete. In
  // the first case eleven old ones and the new one make twelve, so the two oldest go. In the
  // 30-day cases the limit is 2025-02-12 09:05:30, and the copy of 02-20 already serves as
  // February's newest, so only the day rule can save the one on 02-12. In the last case the new
  // copy is older than all others and stays in addition to the ten newest.
  struct Cas {
    const char* nom;
    const char* horloge;
    V avant;
    V supprimees;
  } cas[] = {
      {"the ten newest of twelve", "2025-03-14T09:05:30", serie("2025-03-14 08-00", 11),
       {"2025-03-14 08-00-00", "2025-03-14 08-00-01"}},
      {"one second younger than 30 days keeps its day", "2025-03-14T09:05:30",
       neuf_ce_matin + V{"2025-02-20 10-00-00", "2025-02-12 09-05-31"}, {}},
      {"exactly 30 days no longer keeps its day", "2025-03-14T09:05:30",
       neuf_ce_matin + V{"2025-02-20 10-00-00", "2025-02-12 09-05-30", "2025-02-11 10-00-00"},
       {"2025-02-12 09-05-30", "2025-02-11 10-00-00"}},
      {"only the newest of a day", "2025-03-14T09:05:30",
       neuf_ce_matin + V{"2025-03-01 18-00-00", "2025-03-01 08-00-00"}, {"2025-03-01 08-00-00"}},
      {"the newest of each month, whatever its age", "2025-03-14T09:05:30",
       neuf_ce_matin + V{"2025-02-11 12-00-00", "2024-02-08 12-00-00", "2024-02-07 12-00-00"},
       {"2024-02-07 12-00-00"}},
      {"a date in the future keeps its day", "2025-03-14T09:05:30",
       serie("2025-05-01 10-00", 10) + V{"2025-03-25 10-00-00", "2025-03-20 10-00-00", "2025-03-20 09-00-00"},
       {"2025-03-20 09-00-00"}},
      {"the copy just made stays when the clock was put back", "2025-03-14T09:05:30",
       serie("2025-03-14 10-00", 11), {"2025-03-14 10-00-00"}},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    // Each case starts from an empty place; copie_du_livre makes the folder again.
    fs::remove_all(dossier);
    for (const auto& d : c.avant) copie_du_livre(d);
    plateforme.horloge = heure(c.horloge);
    auto copie = creer_sauvegarde(dossier, livre, plateforme);
    ASSERT_TRUE(copie) << copie.error();
    EXPECT_TRUE(copie_saine(*copie, identifiant));

    // What was there, minus the deletions, plus the new copy. Comparing the whole folder also
    // catches a file that should have gone.
    std::set<std::string> attendus = noms_roman(c.avant);
    for (const auto& d : c.supprimees) attendus.erase(nom_roman(d));
    attendus.insert(copie->filename().string());
    EXPECT_EQ(noms_dans(dossier), attendus);
  }
}

// The same rules on a long regular series: one copy each day at noon, from 59 days ago until
// yesterday, then today's.
TEST_F(Sauvegardes, RetentionSurSoixanteJours) {
  using namespace std::chrono;
  plateforme.horloge = heure("2025-03-14T12:00:00");
  // Cut to the start of the day; the function below adds the twelve hours back, so every date is
  // at noon like the clock.
  const local_days aujourdhui = floor<days>(plateforme.horloge);
  auto date = [](local_days j) { return formater_heure(j + hours{12}, "%Y-%m-%d %H-%M-%S"); };
  for (int i = 59; i >= 1; --i) copie_du_livre(date(aujourdhui - days{i}));

  auto copie = creer_sauvegarde(dossier, livre, plateforme);
  ASSERT_TRUE(copie) << copie.error();
  EXPECT_TRUE(copie_saine(*copie, identifiant));

  // Today and the 29 days before, plus the newest of January; February's newest is among them.
  std::vector<std::string> restent{"2025-01-31 12-00-00"};
  // From 13 February to 14 March is 16 + 14 = 30 days, and the January copy makes 31. The copy of
  // 12 February is exactly 30 days old and goes.
  for (local_days j = local_days{2025y / February / 13}; j <= aujourdhui; j += days{1}) restent.push_back(date(j));
  EXPECT_EQ(restent.size(), 31u);
  EXPECT_EQ(noms_dans(dossier), noms_roman(restent));
}

// Two books with the same stem share one folder. Each backup prunes its own book's copies, while
// unreadable files count towards the ten newest but are never deleted.
TEST_F(Sauvegardes, RetentionNeToucheNiAuxAutresLivresNiAuxFichiersIlisibles) {
  LivreOuvert autre = creer_roman(racine / "ailleurs" / "Roman.korvex", plateforme);
  const std::string identifiant_autre = identifiant_de(autre);
  const auto a_nous = serie("2025-03-14 08-00", 10);
  const auto a_l_autre = serie("2025-03-14 08-30", 12);
  // 2024-12-05 is neither recent nor the newest of its month, so the rules alone would drop it. It
  // stays because it cannot be read.
  const std::vector<std::string> illisibles{"2025-03-14 09-00-00", "2024-12-06 12-00-00", "2024-12-05 12-00-00"};
  for (const auto& d : a_nous) copie_du_livre(d);
  for (const auto& d : a_l_autre) fs::copy_file(autre.chemin, dossier / nom_roman(d));
  for (const auto& d : illisibles) fichier_illisible(d);

  // Our copies: the new one, the unreadable 09-00-00 (it counts), 08-00-09 … 08-00-02.
  auto copie = creer_sauvegarde(dossier, livre, plateforme);
  ASSERT_TRUE(copie) << copie.error();
  EXPECT_TRUE(copie_saine(*copie, identifiant));
  // The other book, in the same second: the next one, and its own retention.
  auto copie_autre = creer_sauvegarde(dossier, autre, plateforme);
  ASSERT_TRUE(copie_autre) << copie_autre.error();
  // The first book's copy already took second 30, and a name is taken whichever book it belongs
  // to.
  EXPECT_EQ(copie_autre->filename(), "Roman 2025-03-14 09-05-31.korvex");
  EXPECT_TRUE(copie_saine(*copie_autre, identifiant_autre));
  // Checked again because the other book's retention has run since.
  EXPECT_TRUE(copie_saine(*copie, identifiant));

  // For the other book the ten newest are its new copy, the unreadable file of 09-00-00 and
  // 08-30-11 down to 08-30-04, so 08-30-00 to 08-30-03 go. For ours only 08-00-00 and 08-00-01 go.
  std::set<std::string> attendus = noms_roman(a_nous + a_l_autre + illisibles);
  for (const auto& d : {"2025-03-14 08-00-00", "2025-03-14 08-00-01", "2025-03-14 08-30-00", "2025-03-14 08-30-01",
                        "2025-03-14 08-30-02", "2025-03-14 08-30-03"})
    attendus.erase(nom_roman(d));
  attendus.insert({copie->filename().string(), copie_autre->filename().string()});
  EXPECT_EQ(noms_dans(dossier), attendus);
  for (const auto& d : illisibles) EXPECT_EQ(lire_fichier(dossier / nom_roman(d)), "pas un livre");
}

// Without the identifiant the book's own copies cannot be told from another's, so the copy is made
// and nothing is pruned. With it, three of these thirteen files would go.
TEST_F(Sauvegardes, SansSonIdentifiantLeLivreNeSupprimeAucuneCopie) {
  const auto avant = serie("2025-03-14 08-00", 12);
  for (const auto& d : avant) copie_du_livre(d);
  // A value SQLite keeps as bytes: the typed read of the identifiant fails.
  ASSERT_TRUE(livre.connexion.executer("UPDATE livre SET identifiant = x'00' WHERE id = 1"));
  ASSERT_FALSE(lire_identifiant(livre.connexion));
  auto copie = creer_sauvegarde(dossier, livre, plateforme);
  ASSERT_TRUE(copie) << copie.error();
  // copie_saine would fail here: the copy holds the same unreadable identifiant as the book.
  EXPECT_EQ(controle_rapide(*copie), "ok");
  std::set<std::string> attendus = noms_roman(avant);
  attendus.insert(copie->filename().string());
  EXPECT_EQ(noms_dans(dossier), attendus);
}

// The open book's file must be recognised by its identity on disk, since its path and its name
// differ from those in the backups folder.
TEST_F(Sauvegardes, RetentionNeSupprimeJamaisLeFichierDuLivreOuvert) {
  // A symbolic link can be resolved to its target, but a hard link is a second name for the same
  // file and no comparison of paths reveals it.
  enum class Lien { symbolique, dur };
  for (Lien lien : {Lien::symbolique, Lien::dur}) {
    SCOPED_TRACE(lien == Lien::symbolique ? "symbolic link" : "hard link");
    fs::remove_all(dossier);
    // Frees the link's name for the second pass.
    fs::remove_all(racine / "autres");
    // The book's own file lies in the backups folder under an old copy's name, and is opened
    // as Roman.korvex elsewhere.
    fs::path fichier = copie_du_livre("2024-01-10 10-00-00");
    fs::path ouvert = racine / "autres" / "Roman.korvex";
    fs::create_directories(ouvert.parent_path());
    if (lien == Lien::symbolique) fs::create_symlink(fichier, ouvert);
    else fs::create_hard_link(fichier, ouvert);
    // Opened through the link, so the path known to the book is the one outside the backups
    // folder.
    LivreOuvert par_lien{ouvert, base::Connexion::ouvrir(ouvert, base::Ouverture::lecture_ecriture).value(), false};
    copie_du_livre("2024-01-20 10-00-00");  // the newest of January
    // With the new copy these make eleven, so 08-00-00 has to go. The copy of 10 January is
    // neither recent nor the newest of its month, so only being the open book's file saves it.
    const auto ce_matin = serie("2025-03-14 08-00", 10);
    for (const auto& d : ce_matin) copie_du_livre(d);

    auto copie = creer_sauvegarde(dossier, par_lien, plateforme);
    ASSERT_TRUE(copie) << copie.error();
    EXPECT_TRUE(copie_saine(*copie, identifiant));
    std::set<std::string> attendus = noms_roman(ce_matin + std::vector<std::string>{"2024-01-10 10-00-00", "2024-01-20 10-00-00"});
    attendus.erase(nom_roman("2025-03-14 08-00-00"));  // the retention did run
    attendus.insert(copie->filename().string());
    EXPECT_EQ(noms_dans(dossier), attendus);
    EXPECT_TRUE(copie_saine(fichier, identifiant));
  }
}

// ---------------------------------------------------------------------------------------------
// The command

class CommandeSauvegarder : public ::testing::Test {
 protected:
  ApplicationEssai essai;
  // The folder expected when none is chosen. It is not created here, so tests can see whether the
  // command made it.
  fs::path dossier_defaut = essai.plateforme.documents.value() / "Korvex" / "Sauvegardes";
  fs::path chemin_livre = essai.dossier / "livres" / "Roman.korvex";

  // Creates the book on disk, places it in the open-book slot and returns its identifiant, read
  // before the book is moved away. The tests delete the file after each case, so that the next
  // call starts from nothing.
  std::string ouvrir(bool lecture_seule = false) {
    LivreOuvert livre = creer_roman(chemin_livre, essai.plateforme);
    std::string identifiant = identifiant_de(livre);
    if (lecture_seule)
      livre = LivreOuvert{chemin_livre, base::Connexion::ouvrir(chemin_livre, base::Ouverture::lecture_seule).value(), true};
    essai.app.etat->livre_ouvert.verrouiller()->emplace(std::move(livre));
    return identifiant;
  }
  // Sets the value in memory without going through the settings command, so nothing is written to
  // the configuration file.
  void choisir_dossier(const fs::path& d) { essai.app.etat->config.verrouiller()->dossier_sauvegardes = d.string(); }
};

TEST_F(CommandeSauvegarder, RepondLeCheminDeLaCopie) {
  struct Cas {
    const char* nom;
    bool lecture_seule;
    std::optional<std::string> choisi;  // under the test folder
  } cas[] = {
      {"default folder", false, std::nullopt},
      {"a read-only book is backed up too", true, std::nullopt},
      {"the chosen folder, created with its parents", false, "ailleurs/S"},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    std::string identifiant = ouvrir(c.lecture_seule);
    fs::path dossier = dossier_defaut;
    // The assignment inside the call also updates dossier, so the expected path follows the chosen
    // folder.
    if (c.choisi) choisir_dossier(dossier = essai.dossier / *c.choisi);
    auto r = essai.appeler("sauvegarder_livre");
    ASSERT_TRUE(r) << r.error();
    const fs::path attendu = dossier / "Roman 2025-03-14 09-05-30.korvex";
    EXPECT_EQ(*r, ecrire_json(Json(attendu.string())));
    EXPECT_TRUE(copie_saine(attendu, identifiant));

    // The clock does not move between cases. A copy left in the default folder would push the next
    // one to second 31 and break the expected name.
    fs::remove_all(dossier);
    essai.app.etat->livre_ouvert.verrouiller()->reset();
    essai.app.etat->config.verrouiller()->dossier_sauvegardes.reset();
    fs::remove(chemin_livre);
  }
}

// Each case removes one condition the command needs and checks how the answer begins.
TEST_F(CommandeSauvegarder, Refus) {
  ecrire_fichier(essai.dossier / "fichier", "x");
  const std::string dans_fichier = (essai.dossier / "fichier" / "S").string();
  // In the second case both the book and the Documents folder are missing, and the answer names
  // the folder: it is resolved before the slot is examined.
  struct Cas {
    const char* nom;
    bool livre;
    bool documents;
    bool dossier_impossible;
    std::string debut;  // of the answer
  } cas[] = {
      {"no book open", false, true, false, "Aucun livre ouvert."},
      {"the folder is resolved first", false, false, false, "Dossier Documents introuvable."},
      {"no books folder", true, false, false, "Dossier Documents introuvable."},
      {"the folder cannot be created", true, true, true, "Sauvegarde impossible dans " + dans_fichier + " : "},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    if (c.livre) ouvrir();
    if (!c.documents) essai.plateforme.documents.reset();
    if (c.dossier_impossible) choisir_dossier(dans_fichier);
    auto r = essai.appeler("sauvegarder_livre");
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with(c.debut)) << r.error();

    // Everything a case may have changed is put back, so the cases do not depend on their order.
    essai.app.etat->livre_ouvert.verrouiller()->reset();
    essai.app.etat->config.verrouiller()->dossier_sauvegardes.reset();
    essai.plateforme.documents = essai.dossier / "Documents";
    // Cases without a book have no file here; remove then returns false and raises no error.
    fs::remove(chemin_livre);
  }
  // None of the refusals may leave the default folder behind, not even the first, where the folder
  // could be resolved.
  EXPECT_FALSE(fs::exists(dossier_defaut));
  LangueAnglaise anglais;
  EXPECT_EQ(essai.appeler("sauvegarder_livre").error(), "No book open.");
}

}  // namespace
}  // namespace korvex
