/*
 * Runs the restore command, the search for the newest sound copy, the list of the open book's
 * copies, the state of the backups folder and its two settings against real files. The fixture's
 * application works in its own test folder with a clock the tests set. A test puts files in place
 * and sets the clock, the Documents folder, the configuration or the open-book slot directly. It
 * then calls a command by name and compares the JSON answer or error text, often with the files on
 * disk too. Expected names of restored files come from that clock, so a test that moves it changes
 * them.
 */
#include "livre/restauration.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "application/application.hpp"
#include "livre/base.hpp"
#include "essais.hpp"
#include "application/etat.hpp"
#include "application/json.hpp"
#include "livre/sauvegardes.hpp"

namespace korvex {
namespace {

using essais::ApplicationEssai;
using essais::LangueAnglaise;
using essais::ecrire_fichier;
using essais::executer;
using essais::heure;
using essais::lire_fichier;
using essais::noms_dans;
using essais::objet;
using essais::ouvrir_en_lecture;
using essais::poser_livre;
using essais::tenu_par;

// Members are initialised in declaration order: livres is built from essai and sauvegardes from
// livres, so they cannot be reordered.
class Sauvegardes : public ::testing::Test {
 protected:
  ApplicationEssai essai;  // 2025-03-14T09:05:30
  fs::path livres = essai.dossier / "Documents" / "Korvex";
  fs::path sauvegardes = livres / "Sauvegardes";

  // Also makes livres, the parent, so tests can put books and copies in place straight away. A
  // test about the creation of the folder has to remove it first.
  Sauvegardes() { fs::create_directories(sauvegardes); }

  // On success the answer is a JSON string holding the path of the new file, which callers decode
  // with lire_json before using it as a path.
  Reponse restaurer(const fs::path& sauvegarde, const fs::path& original) {
    return essai.appeler("restaurer_sauvegarde",
                         objet({{"sauvegarde", sauvegarde.string()}, {"original", original.string()}}));
  }
  // A refused command is recorded as a failure without stopping the test, and a null Json comes
  // back, so the caller's comparisons still run.
  Json etat() {
    auto r = essai.appeler("etat_sauvegardes");
    EXPECT_TRUE(r) << r.error();
    return r ? lire_json(*r).value() : Json();
  }
};

// ---------------------------------------------------------------------------------------------
// Restoring

TEST_F(Sauvegardes, LesCopiesRestaureesPrennentLeNomLibreSuivant) {
  // This path is given to the command but no file is made there: only its folder and its stem
  // serve to name the restored copies.
  const fs::path roman = livres / "Roman.korvex";
  const fs::path copie = poser_livre("roman-v2.korvex", sauvegardes / "Roman 2025-03-10 08-00-00.korvex");
  // Someone's file already has the first name: it is never replaced.
  ecrire_fichier(livres / "Roman (restauré 2025-03-14 09-05) 2.korvex", "déjà là");

  // The steps share one folder and run in order, each seeing the files left by the earlier ones.
  // At 09:05:30 the plain name is free. At 09:05:59 the minute is the same, so the plain name is
  // taken, 2 is the file written above, and the copy gets 3, then 4. A new minute or the other
  // language gives a different name, so numbering starts again without a number.
  struct Etape {
    bool anglais;
    const char* heure;
    const char* nom;
  } etapes[] = {
      {false, "2025-03-14T09:05:30", "Roman (restauré 2025-03-14 09-05).korvex"},
      {false, "2025-03-14T09:05:59", "Roman (restauré 2025-03-14 09-05) 3.korvex"},
      {false, "2025-03-14T09:05:59", "Roman (restauré 2025-03-14 09-05) 4.korvex"},
      {false, "2025-03-14T09:06:00", "Roman (restauré 2025-03-14 09-06).korvex"},
      {true, "2025-03-14T09:06:00", "Roman (restored 2025-03-14 09-06).korvex"},
      {true, "2025-03-14T09:06:10", "Roman (restored 2025-03-14 09-06) 2.korvex"},
  };
  for (const Etape& e : etapes) {
    SCOPED_TRACE(e.nom);
    // The guard lives until the end of the iteration, so English applies to this step alone.
    std::optional<LangueAnglaise> anglais;
    if (e.anglais) anglais.emplace();
    essai.plateforme.horloge = heure(e.heure);
    auto r = restaurer(copie, roman);
    ASSERT_TRUE(r) << r.error();
    // Compared as JSON text, so the quoting and the accented letter of the path are checked too.
    EXPECT_EQ(*r, Json((livres / e.nom).string()).dump());
    EXPECT_EQ(ouvrir_en_lecture(livres / e.nom).valeur<std::string>("PRAGMA quick_check").value(), "ok");
  }
  // The total checked below is eight: the Sauvegardes folder, this file and one restored copy for
  // each of the six steps.
  EXPECT_EQ(lire_fichier(livres / "Roman (restauré 2025-03-14 09-05) 2.korvex"), "déjà là");
  // Nothing else: no temporary file left behind, and the book itself was never made.
  EXPECT_EQ(noms_dans(livres).size(), 1u + 1u + std::size(etapes));
  EXPECT_FALSE(fs::exists(roman));
}

// The hold is cleared in the restored file only. The backup must stay identical byte for byte,
// with its hold still inside.
TEST_F(Sauvegardes, LaCopieRestaureeNEstTenueParPersonneEtLaSauvegardeNeChangePas) {
  // A backup made while another computer held the book.
  const fs::path copie = poser_livre("nouvelle-v2-tenue.korvex", sauvegardes / "Large 2025-03-10 08-00-00.korvex");
  // Whole contents are kept, not a few columns, so a change anywhere in the backup would show.
  const std::string octets = lire_fichier(copie);
  // The book itself is open meanwhile: restoring needs no state and leaves it alone.
  const fs::path large = poser_livre("roman-v2.korvex", livres / "Large.korvex");
  // The book goes into the slot before its bytes are read, so the later comparison covers only
  // what the restore does.
  essai.placer_livre(large, false);
  const std::string octets_livre = lire_fichier(large);

  auto r = restaurer(copie, large);
  ASSERT_TRUE(r) << r.error();
  const fs::path restauree = lire_json(*r).value().get<std::string>();
  EXPECT_EQ(restauree, livres / "Large (restauré 2025-03-14 09-05).korvex");
  EXPECT_EQ(tenu_par(restauree), std::nullopt);
  // The identifiant proves that the content came from the backup: the open book is made from
  // roman-v2.korvex, which carries another one.
  EXPECT_EQ(ouvrir_en_lecture(restauree).valeur<std::string>("SELECT identifiant FROM livre").value(),
            "a3000000000000000000000000000003");
  EXPECT_EQ(lire_fichier(copie), octets);
  EXPECT_EQ(lire_fichier(large), octets_livre);

  // It opens with no question, in place of the book that was open.
  auto ouvert = essai.appeler("ouvrir_livre", objet({{"chemin", restauree.string()}, {"mode", "normal"}}));
  ASSERT_TRUE(ouvert) << ouvert.error();
  // Opening in normal mode takes the hold for this machine, which works without a question because
  // the restored file had no holder.
  EXPECT_EQ(tenu_par(restauree), "poste-essai");
}

// Restoring does not demand a readable book: bytes that are no database are copied unchanged, and
// the refusal comes later, when the file is opened.
TEST_F(Sauvegardes, UneSauvegardeQuiNEstPasUnLivreEstCopieeTelleQuelle) {
  const fs::path copie = sauvegardes / "Roman 2025-03-10 08-00-00.korvex";
  // The length is explicit because the text holds a NUL: 12 letters and spaces plus 3 control
  // bytes make 15. Without it the string would end at the NUL.
  ecrire_fichier(copie, std::string("pas un livre\0\x01\x02", 15));
  auto r = restaurer(copie, livres / "Roman.korvex");
  ASSERT_TRUE(r) << r.error();
  const fs::path restauree = lire_json(*r).value().get<std::string>();
  EXPECT_EQ(lire_fichier(restauree), lire_fichier(copie));
  EXPECT_EQ(essai.appeler("ouvrir_livre", objet({{"chemin", restauree.string()}, {"mode", "normal"}})).error(),
            "Ce fichier n'est pas un livre Korvex.");
}

// Each failure is tried in both languages, and none may leave a file or a folder behind.
TEST_F(Sauvegardes, UneRestaurationImpossibleNeLaisseRien) {
  const fs::path copie = poser_livre("roman-v2.korvex", sauvegardes / "Roman 2025-03-10 08-00-00.korvex");
  ecrire_fichier(livres / "fichier", "x");
  // A bare name has no folder, the root has no file name and an empty path has neither, so these
  // three get the missing-folder message. The others fail on the file system, and the system's own
  // reason follows the translated prefix, in English in both languages.
  struct Cas {
    fs::path sauvegarde;
    fs::path original;
    const char* fr;
    const char* en;
  } cas[] = {
      {copie, "Roman.korvex", "Dossier du livre introuvable.", "Book folder not found."},
      {copie, "/", "Dossier du livre introuvable.", "Book folder not found."},
      {copie, "", "Dossier du livre introuvable.", "Book folder not found."},
      {sauvegardes / "absente.korvex", livres / "Roman.korvex", "Restauration impossible : No such file or directory",
       "Restore failed: No such file or directory"},
      {sauvegardes, livres / "Roman.korvex", "Restauration impossible : Is a directory",
       "Restore failed: Is a directory"},
      {copie, livres / "absent" / "Roman.korvex", "Restauration impossible : No such file or directory",
       "Restore failed: No such file or directory"},
      {copie, livres / "fichier" / "Roman.korvex", "Restauration impossible : Not a directory",
       "Restore failed: Not a directory"},
  };
  // Taken after the file called fichier is written, so any later difference comes from the
  // attempts. A folder made for the absent case would show up here.
  const auto avant = noms_dans(livres);
  for (const auto& c : cas) {
    SCOPED_TRACE(c.original.string() + " <- " + c.sauvegarde.string());
    EXPECT_EQ(restaurer(c.sauvegarde, c.original).error(), c.fr);
    // Declared after the French check and destroyed at the end of the iteration, so the next case
    // starts in French again.
    LangueAnglaise anglais;
    EXPECT_EQ(restaurer(c.sauvegarde, c.original).error(), c.en);
  }
  EXPECT_EQ(noms_dans(livres), avant);
  // The arguments are read in order.
  EXPECT_EQ(essai.appeler("restaurer_sauvegarde", objet({{"original", "x"}})).error(),
            "invalid args `sauvegarde` for command `restaurer_sauvegarde`: command restaurer_sauvegarde missing "
            "required key sauvegarde");
}

// ---------------------------------------------------------------------------------------------
// The newest sound copy

TEST_F(Sauvegardes, LaPlusRecenteCopieSaine) {
  // Both books have the stem Roman, so their copies have names of the same form and only the
  // identifiant inside tells them apart.
  const fs::path livre = poser_livre("roman-v2.korvex", essai.dossier / "livres" / "Roman.korvex");
  const fs::path autre = poser_livre("roman-v2.korvex", essai.dossier / "ailleurs" / "Roman.korvex");
  executer(autre, "UPDATE livre SET identifiant = 'b0000000000000000000000000000000'");
  // Returns the path of the new copy so that the caller can damage it afterwards. The source stays
  // intact for the next copy.
  auto copier = [&](const fs::path& source, const std::string& date) {
    fs::path c = sauvegardes / ("Roman " + date + ".korvex");
    fs::copy_file(source, c);
    return c;
  };
  const fs::path saine = copier(livre, "2025-03-01 10-00-00");
  const fs::path de_l_autre = copier(autre, "2025-03-02 10-00-00");
  // This copy still opens as a database, but it lacks a column, so it is passed over even when no
  // identifiant is asked for.
  executer(copier(livre, "2025-03-03 10-00-00"), "ALTER TABLE livre DROP COLUMN objectif_seance");
  // The table keeps its columns and loses its row: good enough when any book will do, but it can
  // match no identifiant.
  const fs::path sans_ligne = copier(livre, "2025-03-04 10-00-00");
  executer(sans_ligne, "DELETE FROM livre");
  const fs::path coupee = copier(livre, "2025-03-05 10-00-00");
  // Half of the file is gone, so this newer copy must be rejected by the check and the search must
  // go on to older ones.
  fs::resize_file(coupee, fs::file_size(coupee) / 2);
  ecrire_fichier(sauvegardes / "Roman 2025-03-06 10-00-00.korvex", "pas une base");
  fs::copy_file(livre, sauvegardes / "Roman avant mise à jour 2025-03-07 10-00-00.korvex");  // never a backup

  // Without an identifiant the search passes the text file of 03-06 and the cut file of 03-05 and
  // stops at 03-04. For this book it also passes 03-04 (no row), 03-03 (missing column) and 03-02
  // (other book), and ends at 03-01.
  struct Cas {
    const char* nom;
    std::optional<std::string> identifiant;
    std::optional<fs::path> attendue;
  } cas[] = {
      // Any book's copy: the newest that opens, checks and has its columns (it may have no row).
      {"sans identifiant", std::nullopt, sans_ligne},
      {"ce livre", "a2000000000000000000000000000002", saine},
      {"l'autre livre", "b0000000000000000000000000000000", de_l_autre},
      {"un livre sans copie", "c0000000000000000000000000000000", std::nullopt},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    EXPECT_EQ(derniere_sauvegarde_saine(sauvegardes, "Roman", c.identifiant), c.attendue);
  }
  // Another stem or a missing folder gives no result rather than an error.
  EXPECT_EQ(derniere_sauvegarde_saine(sauvegardes, "Autre", std::nullopt), std::nullopt);
  EXPECT_EQ(derniere_sauvegarde_saine(essai.dossier / "absent", "Roman", std::nullopt), std::nullopt);
}

// ---------------------------------------------------------------------------------------------
// The list of the open book's copies

TEST_F(Sauvegardes, LaListeDesCopiesDuLivreOuvert) {
  EXPECT_EQ(essai.appeler("liste_sauvegardes").error(), "Aucun livre ouvert.");

  const fs::path livre = poser_livre("roman-v2.korvex", livres / "Roman.korvex");
  const fs::path autre = poser_livre("roman-v2.korvex", essai.dossier / "ailleurs" / "Roman.korvex");
  executer(autre, "UPDATE livre SET identifiant = 'b0000000000000000000000000000000'");
  fs::copy_file(livre, sauvegardes / "Roman 2025-03-01 10-00-00.korvex");
  fs::copy_file(livre, sauvegardes / "Roman 2025-03-03 10-00-00.korvex");
  fs::copy_file(autre, sauvegardes / "Roman 2025-03-04 10-00-00.korvex");
  ecrire_fichier(sauvegardes / "Roman 2025-03-02 10-00-00.korvex", "12345");  // unreadable: listed
  fs::copy_file(livre, sauvegardes / "Roman avant mise à jour 2025-03-05 10-00-00.korvex");
  essai.placer_livre(livre, false);

  const auto taille = fs::file_size(livre);
  // Newest first. The copy of 03-04 belongs to the other book and the file of 03-05 has no copy's
  // name, so both are absent. The unreadable file stays, with its 5 bytes.
  Json attendu = Json::array({
      objet({{"chemin", (sauvegardes / "Roman 2025-03-03 10-00-00.korvex").string()},
             {"date", "2025-03-03T10:00:00"},
             {"octets", taille}}),
      objet({{"chemin", (sauvegardes / "Roman 2025-03-02 10-00-00.korvex").string()},
             {"date", "2025-03-02T10:00:00"},
             {"octets", 5}}),
      objet({{"chemin", (sauvegardes / "Roman 2025-03-01 10-00-00.korvex").string()},
             {"date", "2025-03-01T10:00:00"},
             {"octets", taille}}),
  });
  EXPECT_EQ(essai.appeler("liste_sauvegardes").value(), attendu.dump());

  // A folder that cannot be read lists nothing.
  essai.app.etat->config.verrouiller()->dossier_sauvegardes = (essai.dossier / "cle-usb-retiree").string();
  EXPECT_EQ(essai.appeler("liste_sauvegardes").value(), "[]");
  // A folder that cannot be resolved is the answer, before the book is looked at.
  essai.app.etat->config.verrouiller()->dossier_sauvegardes.reset();
  // With no chosen folder the default one depends on the Documents folder, so nothing is left to
  // resolve. The book is still open, yet the folder's error is the answer.
  essai.plateforme.documents.reset();
  EXPECT_EQ(essai.appeler("liste_sauvegardes").error(), "Dossier Documents introuvable.");
}

// ---------------------------------------------------------------------------------------------
// The state of the backups folder

TEST_F(Sauvegardes, EtatParDefautSansLivreOuvert) {
  // The fixture already made this folder. It has to go so that the last check can show that asking
  // for the state creates it.
  fs::remove_all(sauvegardes);
  EXPECT_EQ(etat(), objet({{"dossier", sauvegardes.string()},
                           {"accessible", true},
                           {"meme_disque", true},
                           {"conseil_vu", false}}));
  EXPECT_TRUE(fs::is_directory(sauvegardes));  // made by the check
}

TEST_F(Sauvegardes, EtatSelonLeDossierEtLeLivre) {
  ecrire_fichier(essai.dossier / "fichier", "x");
  const fs::path livre = poser_livre("roman-v2.korvex", essai.dossier / "livres" / "Roman.korvex");
  // An empty dossier means the default folder and an empty livre means an empty slot. Below a
  // regular file no folder can be made, yet its nearest existing parent is on the test disk: not
  // accessible, same disk. A relative path has no known disk, so meme_disque is false although the
  // folder is usable.
  struct Cas {
    const char* nom;
    std::optional<std::string> dossier;  // the setting
    std::optional<fs::path> livre;       // the open book's path, as the slot has it
    bool accessible;
    bool meme_disque;
  } cas[] = {
      {"défaut, livre ouvert", std::nullopt, livre, true, true},
      {"dossier choisi sur le même disque", (essai.dossier / "ailleurs" / "S").string(), livre, true, true},
      // The disk of a missing folder is its nearest existing folder's.
      {"sous un fichier", (essai.dossier / "fichier" / "S").string(), livre, false, true},
      {"un autre système de fichiers", "/proc/korvex-essai-absent", livre, false, false},
      {"un autre système de fichiers, sans livre", "/proc/korvex-essai-absent", std::nullopt, false, false},
      {"livre au chemin relatif", std::nullopt, fs::path("livres/Roman.korvex"), true, false},
      {"dossier choisi relatif", "Sauvegardes", livre, true, false},
  };
  // The working folder belongs to the whole process and must be put back for later tests. The
  // checks in between are EXPECT, not ASSERT, so a failed one still reaches that step.
  const fs::path repertoire = fs::current_path();
  fs::current_path(essai.dossier.chemin());  // a relative folder is created here, never in the sources
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    essai.app.etat->config.verrouiller()->dossier_sauvegardes = c.dossier;
    // Emptied first, so a case without a book does not inherit the one of the case before.
    essai.app.etat->livre_ouvert.verrouiller()->reset();
    if (c.livre) essai.placer_livre(*c.livre, false);
    Json e = etat();
    // The chosen folder is reported exactly as set, even when it is relative or cannot be reached.
    EXPECT_EQ(e["dossier"], c.dossier ? *c.dossier : sauvegardes.string());
    EXPECT_EQ(e["accessible"], c.accessible);
    EXPECT_EQ(e["meme_disque"], c.meme_disque);
  }
  // The relative folder goes with the working folder: nothing may land beside the test.
  essai.app.etat->config.verrouiller()->dossier_sauvegardes.reset();
  fs::current_path(repertoire);

  // Without a books folder the answer is its failure, a book open or not.
  essai.plateforme.documents.reset();
  EXPECT_EQ(essai.appeler("etat_sauvegardes").error(), "Dossier Documents introuvable.");
  essai.app.etat->livre_ouvert.verrouiller()->reset();
  EXPECT_EQ(essai.appeler("etat_sauvegardes").error(), "Dossier Documents introuvable.");
  {
    LangueAnglaise anglais;
    EXPECT_EQ(essai.appeler("etat_sauvegardes").error(), "Documents folder not found.");
  }
}

// A path that does not exist yet is judged by its closest existing parent, which lets a folder be
// compared before it is created.
TEST(RacineDisque, LeSystemeDeFichiersDuDossierExistantLePlusProche) {
  essais::DossierTemporaire d;
  const auto ici = racine_disque(d.chemin());
  // Must stop here on failure: with an empty value the equalities below could hold between two
  // empty results.
  ASSERT_TRUE(ici);
  EXPECT_EQ(racine_disque(d / "absent" / "encore" / "Roman.korvex"), ici);
  essais::ecrire_fichier(d / "Roman.korvex", "x");
  EXPECT_EQ(racine_disque(d / "Roman.korvex"), ici);
  EXPECT_NE(racine_disque("/proc/self"), ici);
  EXPECT_TRUE(racine_disque("/"));
  // A relative or empty path gives no result, even though the working folder would supply a disk.
  EXPECT_EQ(racine_disque("Roman.korvex"), std::nullopt);
  EXPECT_EQ(racine_disque("livres/Roman.korvex"), std::nullopt);
  EXPECT_EQ(racine_disque(""), std::nullopt);
}

// ---------------------------------------------------------------------------------------------
// Settings

TEST_F(Sauvegardes, ChoisirLeDossierDesSauvegardes) {
  const fs::path fichier = essai.plateforme.configuration / "config.json";
  // garde is the value stored after the call. A choice made only of white space clears the setting
  // and so returns to the default folder. Any other text is kept as typed, with its outer spaces
  // and without a check that the folder exists.
  struct Cas {
    std::string choix;
    std::optional<std::string> garde;
  } cas[] = {
      {"/media/clé/Sauvegardes", "/media/clé/Sauvegardes"},
      {"", std::nullopt},
      {"  /media/S  ", "  /media/S  "},
      {"   ", std::nullopt},
      {"\t\xC2\xA0\n", std::nullopt},  // no-break space is white space too
      {"C:\\Sauvegardes", "C:\\Sauvegardes"},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.choix);
    EXPECT_EQ(essai.appeler("choisir_dossier_sauvegardes", objet({{"dossier", c.choix}})).value(), "null");
    EXPECT_EQ(essai.app.etat->config.verrouiller()->dossier_sauvegardes, c.garde);
    // A default configuration with this one field changed must give exactly the text on disk, so
    // each choice replaces the one before and touches no other setting.
    Config attendu;
    attendu.dossier_sauvegardes = c.garde;
    EXPECT_EQ(lire_fichier(fichier), texte_config(attendu));
  }
}

TEST_F(Sauvegardes, LeConseilVu) {
  // Read before and after the command, so the change seen is the command's own.
  EXPECT_EQ(etat()["conseil_vu"], false);
  EXPECT_EQ(essai.appeler("conseil_disque_vu").value(), "null");
  EXPECT_EQ(etat()["conseil_vu"], true);
  Config attendu;
  attendu.conseil_disque_vu = true;
  EXPECT_EQ(lire_fichier(essai.plateforme.configuration / "config.json"), texte_config(attendu));
}

// A failed write is reported, but the setting is not rolled back: it stays in effect in the
// running application.
TEST_F(Sauvegardes, UnReglageNonEcritResteEnMemoire) {
  // The configuration folder's name is taken by a file.
  ecrire_fichier(essai.plateforme.configuration, "x");
  auto choix = essai.appeler("choisir_dossier_sauvegardes", objet({{"dossier", "/media/S"}}));
  // Only the prefix is compared, since the reason after it comes from the failed write.
  EXPECT_TRUE(choix.error().starts_with("Réglage non enregistré : ")) << choix.error();
  auto conseil = essai.appeler("conseil_disque_vu");
  EXPECT_TRUE(conseil.error().starts_with("Réglage non enregistré : ")) << conseil.error();
  // Both commands answered with an error, yet the state shows both new values.
  Json e = etat();
  EXPECT_EQ(e["dossier"], "/media/S");
  EXPECT_EQ(e["conseil_vu"], true);
  // The file standing in the folder's place is neither replaced nor changed.
  EXPECT_EQ(lire_fichier(essai.plateforme.configuration), "x");
}

}  // namespace
}  // namespace korvex
