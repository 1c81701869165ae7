/*
 * Sends `ouvrir_livre` and `fermer_livre` commands through a test application and checks both the
 * answers and what is left on disk: the hold, the version, the backups and the slot of the open
 * book. A case puts a frozen book, or something posing as one, in a temporary books folder,
 * changes it with SQL or raw bytes, then opens it in a chosen mode. State inside the program is
 * read under the slot's lock, while state in files is read again on separate connections, so a
 * change that stayed in memory cannot pass for one that was written. Refusals come first, then
 * accepted openings, write protection, and the stem that names backups. The platform's clock and
 * computer name are fixed, which makes backup names and holds predictable.
 */
#include "livre/ouverture.hpp"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "application/application.hpp"
#include "livre/base.hpp"
#include "essais.hpp"
#include "application/etat.hpp"
#include "application/json.hpp"
#include "livre/livre.hpp"
#include "livre/livre_ouvert.hpp"
#include "livre/sauvegardes.hpp"
#include "livre/schema.hpp"

namespace korvex {
namespace {

using base::Connexion;
using base::Ouverture;
using essais::ApplicationEssai;
using essais::LangueAnglaise;
using essais::controle_rapide;
using essais::ecrire_fichier;
using essais::executer;
using essais::fixtures_livres;
using essais::lire_fichier;
using essais::noms_dans;
using essais::ouvrir_en_lecture;
using essais::poser_livre;
using essais::tenu_par;

const std::string absent_fr = "Ce fichier n'existe plus (déplacé ou supprimé ?).";
const std::string pas_un_livre_fr = "Ce fichier n'est pas un livre Korvex.";
const std::string plus_recent_fr =
    "Ce livre a été créé avec une version plus récente de Korvex. Mettez Korvex à jour pour l'ouvrir.";
const std::string version_inconnue_fr = "Mise à niveau du livre impossible : version inconnue.";
// The text before the first colon is part of the answer, and the tests compare the whole string.
// `ABIME:` and `OUVERT_AILLEURS:` below work the same way, followed by a path or a computer name
// instead of a sentence.
const std::string protege_fr =
    "PROTEGE:Ce fichier est protégé en écriture. Ouvrez-le en lecture seule, ou retirez la protection dans ses "
    "propriétés (clic droit, Propriétés).";

// The clock of the tests' platform, and the names it gives.
constexpr const char* instant = "2025-03-14 09-05-30";

// Reads the version from the file on a connection of its own. The open book can differ from its
// file: a version 1 book opened read-only is version 2 in memory while the file stays at 1.
std::int64_t version_de(const fs::path& livre) {
  return ouvrir_en_lecture(livre).valeur<std::int64_t>("PRAGMA user_version").value();
}

// Breaks the cell pointers of the manuscript table's root page: the header and `livre` stay
// readable, quick_check fails.
void abimer(const fs::path& livre) {
  // Both numbers come from SQLite itself, so the damage lands on the right page whatever the
  // layout of the fixture. The inner block closes the connection before the bytes are rewritten.
  std::int64_t page, taille;
  {
    Connexion c = ouvrir_en_lecture(livre);
    page = c.valeur<std::int64_t>("SELECT rootpage FROM sqlite_master WHERE name = 'noeud'").value();
    taille = c.valeur<std::int64_t>("PRAGMA page_size").value();
  }
  std::string octets = lire_fichier(livre);
  // SQLite numbers its pages from 1, hence `page - 1`. The 8 bytes skipped are the header of a
  // leaf page, and the 16 overwritten are the first eight two-byte cell pointers. With pages of
  // 4096 bytes and root page 5, bytes 16392 to 16407 change. This counts on a table small enough
  // for its root to be a leaf.
  for (std::int64_t i = 0; i < 16; ++i) octets[std::size_t((page - 1) * taille + 8 + i)] = '\xff';
  ecrire_fichier(livre, octets);
}

Json arguments(const fs::path& chemin, const std::string& mode) {
  Json a = Json::object();
  a["chemin"] = chemin.string();
  a["mode"] = mode;
  return a;
}

// Shared ground of the opening tests. `essai` is declared first because both paths are built from
// its folder, and base members are destroyed after anything a derived fixture adds, which
// `Protection` depends on.
class Ouvrir : public ::testing::Test {
 protected:
  ApplicationEssai essai;  // 2025-03-14T09:05:30 on "poste-essai"
  fs::path livres = essai.dossier / "livres";
  fs::path sauvegardes = essai.dossier / "Documents" / "Korvex" / "Sauvegardes";

  // The backups folder is deliberately left out: some tests check that a refused opening put
  // nothing there, and `copie` makes it when a case needs one.
  Ouvrir() { fs::create_directories(livres); }

  Reponse ouvrir(const fs::path& chemin, const std::string& mode = "normal") {
    return essai.appeler("ouvrir_livre", arguments(chemin, mode));
  }

  // A copy of a frozen book file in the books folder.
  fs::path poser(const std::string& fixture, const std::string& nom) { return poser_livre(fixture, livres / nom); }
  // A copy of a book in the backups folder, as a backup of that date would be.
  fs::path copie(const fs::path& livre, const std::string& nom) {
    fs::create_directories(sauvegardes);
    // The file is copied byte for byte, so the copy has the state of the book at this moment.
    // Cases that want a sound copy must call this before they damage or change the book.
    fs::copy_file(livre, sauvegardes / nom, fs::copy_options::overwrite_existing);
    return sauvegardes / nom;
  }
  // A book of the same stem that is another book (its own identifiant).
  fs::path autre_livre(const std::string& nom) {
    // Built in a separate folder so that it can bear the same file name as the book under test
    // without replacing it.
    fs::path chemin = poser_livre("roman-v2.korvex", essai.dossier / "ailleurs" / nom);
    executer(chemin, "UPDATE livre SET identifiant = 'b0000000000000000000000000000000'");
    return chemin;
  }

  // A snapshot of the slot taken under its lock. `connexion` is a borrowed address kept for
  // comparison: it tells whether the same connection is still in place, and must not be used for
  // queries, since the book may have been closed since.
  struct Emplacement {
    std::string chemin;
    sqlite3* connexion = nullptr;
    bool lecture_seule = false;
  };
  std::optional<Emplacement> emplacement() {
    auto e = essai.app.etat->livre_ouvert.verrouiller();
    if (!e->has_value()) return std::nullopt;
    return Emplacement{(*e)->chemin.string(), (*e)->connexion.brut(), (*e)->lecture_seule};
  }
  // A query on the open book's own connection.
  template <class T>
  T dans_le_livre_ouvert(const std::string& sql) {
    // A book must be open, as the slot is dereferenced without a check. This connection is the one
    // way to see what a file does not show, such as a connection's own settings or a book upgraded
    // in memory.
    auto e = essai.app.etat->livre_ouvert.verrouiller();
    return (*e)->connexion.valeur<T>(sql).value();
  }
};

// A failed answer is reported without stopping the test and gives a null value, so the checks that
// follow still run and show their own mismatches.
Json infos(const Reponse& r) {
  EXPECT_TRUE(r) << r.error();
  return r ? lire_json(*r).value() : Json();
}

// ---------------------------------------------------------------------------------------------
// Refusals

TEST_F(Ouvrir, ChaqueRefusARaTexteEtLaisseLeLivrePrecedentOuvertEtTenu) {
  // One book is opened for writing before the cases and stays open through them. Every refusal is
  // then checked against it: the failed opening must neither replace it nor close it nor clear its
  // hold.
  const fs::path precedent = poser("roman-v2.korvex", "Ouvert.korvex");
  ASSERT_TRUE(ouvrir(precedent));
  const auto avant = emplacement().value();

  struct Cas {
    const char* nom;
    const char* mode;
    // Makes the file and answers its path with the expected answer.
    std::function<std::pair<fs::path, std::string>()> preparer;
  };
  // Each `preparer` runs in the loop, just before its own opening, not while this table is built.
  // The folders are not emptied between cases, so stems matter: a copy left by one case would be
  // offered to a later one with the same stem. That is why the cases without copies use names of
  // their own.
  const std::vector<Cas> cas = {
      {"fichier absent", "normal", [&] { return std::pair{livres / "Absent.korvex", absent_fr}; }},
      {"fichier absent, lecture seule", "lecture_seule",
       [&] { return std::pair{livres / "Absent.korvex", absent_fr}; }},
      {"chemin vide", "normal", [&] { return std::pair{fs::path(), absent_fr}; }},
      {"lien vers rien", "normal",
       [&] {
         // The target is never created, so the link exists but following it leads nowhere. The
         // answer is that of a missing file.
         fs::create_symlink(livres / "parti.korvex", livres / "Lien.korvex");
         return std::pair{livres / "Lien.korvex", absent_fr};
       }},
      {"un dossier", "normal",
       [&] {
         fs::create_directories(livres / "Dossier.korvex");
         return std::pair{livres / "Dossier.korvex", pas_un_livre_fr};
       }},
      {"base d'un autre programme", "normal",
       [&] {
         fs::path p = livres / "Autre.korvex";
         // The connection is local to the lambda and closes when it returns, so the opening under
         // test meets a finished file with no other user.
         auto c = Connexion::ouvrir(p, Ouverture::lecture_ecriture_creation).value();
         EXPECT_TRUE(c.executer("PRAGMA application_id = 1397838164; CREATE TABLE t (x)"));
         return std::pair{p, pas_un_livre_fr};
       }},
      {"base sans identité et sans copie", "normal",
       [&] {
         fs::path p = livres / "Sqlite.korvex";
         // Nothing sets `application_id`, which SQLite then leaves at 0. Unlike the nonzero
         // identity of the previous case, 0 can also be a damaged book's, as the cases on a null
         // identity show; here no copy supports that, so the file is refused as not a book.
         auto c = Connexion::ouvrir(p, Ouverture::lecture_ecriture_creation).value();
         EXPECT_TRUE(c.executer("CREATE TABLE t (x)"));
         return std::pair{p, pas_un_livre_fr};
       }},
      {"texte sans copie", "normal",
       [&] {
         ecrire_fichier(livres / "Texte.korvex", "Il était une fois, dans un fichier de texte.\n");
         return std::pair{livres / "Texte.korvex", pas_un_livre_fr};
       }},
      {"texte avec une copie de sa tige", "normal",
       [&] {
         // The text is not a database, so there is no identifiant to compare. The copy offered
         // comes from `autre_livre`, whose identifiant differs from the fixture's: the stem alone
         // decides here.
         ecrire_fichier(livres / "Carnet.korvex", "Il était une fois, dans un fichier de texte.\n");
         // Its identity cannot be read: any sound copy of the stem is offered.
         fs::path c = copie(autre_livre("Carnet.korvex"), "Carnet 2025-03-01 10-00-00.korvex");
         return std::pair{livres / "Carnet.korvex", "ABIME:" + c.string()};
       }},
      {"fichier vide avec copie, lecture seule", "lecture_seule",
       [&] {
         // SQLite takes a file of zero bytes for an empty database, so opening it raises no error
         // by itself. The copy of the same stem turns the answer into a damaged book, in read-only
         // mode too.
         ecrire_fichier(livres / "Vide.korvex", "");
         fs::path c = copie(fixtures_livres() / "roman-v2.korvex", "Vide 2025-03-02 10-00-00.korvex");
         return std::pair{livres / "Vide.korvex", "ABIME:" + c.string()};
       }},
      {"fichier vide sans copie", "normal",
       [&] {
         ecrire_fichier(livres / "Neant.korvex", "");
         return std::pair{livres / "Neant.korvex", pas_un_livre_fr};
       }},
      {"version 3", "normal",
       [&] {
         fs::path p = poser("roman-v2.korvex", "Futur.korvex");
         // The books here are brought to version 2, so 3 is the nearest version that the program
         // must refuse to touch.
         executer(p, "PRAGMA user_version = 3");
         return std::pair{p, plus_recent_fr};
       }},
      {"version 3 et une page abîmée: la version d'abord", "lecture_seule",
       [&] {
         fs::path p = poser("roman-v2.korvex", "Futur abime.korvex");
         // The version is set while the file is still sound, then the page is broken. `abimer`
         // leaves the header readable, so both faults can be found, and the expected text shows
         // that the version is judged before the damage.
         executer(p, "PRAGMA user_version = 3");
         abimer(p);
         return std::pair{p, plus_recent_fr};
       }},
      {"page abîmée sans copie", "normal",
       [&] {
         fs::path p = poser("roman-v2.korvex", "Abime.korvex");
         // The file still has its identity, so it is reported as a damaged book even though no
         // copy exists. Nothing follows the prefix in that case.
         abimer(p);
         return std::pair{p, std::string("ABIME:")};
       }},
      {"page abîmée: la plus récente copie saine de ce livre", "normal",
       [&] {
         fs::path p = poser("roman-v2.korvex", "Roman.korvex");
         // The expected answer. Going back from the newest date, the copy of 13 March is another
         // book, that of 12 March is cut short and that of 11 March is damaged, so the search must
         // reach 10 March and stop before 9 March.
         fs::path bonne = copie(p, "Roman 2025-03-10 08-00-00.korvex");
         copie(p, "Roman 2025-03-09 08-00-00.korvex");  // older
         // Newer, but another book of the same stem: never offered in its place.
         copie(autre_livre("Roman.korvex"), "Roman 2025-03-13 08-00-00.korvex");
         // Newer, this book's, but cut short.
         fs::path coupee = copie(p, "Roman 2025-03-12 08-00-00.korvex");
         // Half the file keeps the header and the first pages, so the copy still looks like a
         // database at its start; it takes more than reading the header to reject it.
         fs::resize_file(coupee, fs::file_size(coupee) / 2);
         // Newer, this book's, but damaged.
         abimer(copie(p, "Roman 2025-03-11 08-00-00.korvex"));
         // Not backups: a safety copy and a restored copy.
         copie(p, "Roman avant mise à jour 2025-03-13 09-00-00.korvex");
         copie(p, "Roman (restauré 2025-03-13 09-00).korvex");
         // Damaged last: each copy above was taken from this file, and breaking it earlier would
         // have left no sound copy to offer.
         abimer(p);
         return std::pair{p, "ABIME:" + bonne.string()};
       }},
      {"identité nulle, identifiant lisible: une copie de ce livre", "normal",
       [&] {
         fs::path p = poser("roman-v2.korvex", "Zero.korvex");
         // Copied before the identity is erased, so the copy is a complete book. The identifiant
         // can still be read in the damaged file, which is why the newer copy of 13 March, from
         // another book, is passed over for this one.
         fs::path bonne = copie(p, "Zero 2025-03-10 08-00-00.korvex");
         copie(autre_livre("Zero.korvex"), "Zero 2025-03-13 08-00-00.korvex");
         executer(p, "PRAGMA application_id = 0");
         return std::pair{p, "ABIME:" + bonne.string()};
       }},
      {"identité nulle, seulement les copies d'un autre livre", "normal",
       [&] {
         fs::path p = poser("roman-v2.korvex", "Zero seul.korvex");
         // The sole copy of this stem has another identifiant. With an identifiant to compare, a
         // shared stem is not enough, and the answer falls back to that of a file that is no book.
         copie(autre_livre("Zero seul.korvex"), "Zero seul 2025-03-13 08-00-00.korvex");
         executer(p, "PRAGMA application_id = 0");
         return std::pair{p, pas_un_livre_fr};
       }},
      {"colonne manquante", "normal",
       [&] {
         fs::path p = poser("roman-v2.korvex", "Incomplet.korvex");
         // The database stays valid for SQLite, with the right identity and version. One missing
         // column is enough to refuse it, rather than fail later in a command that reads it.
         executer(p, "ALTER TABLE noeud DROP COLUMN echeance");
         return std::pair{p, pas_un_livre_fr};
       }},
      {"tenu par un autre ordinateur", "normal",
       [&] {
         // The fixture is already held by `poste-voisin`, while the test platform calls itself
         // `poste-essai`. The name after the prefix is the one stored in the book.
         fs::path p = poser("nouvelle-v2-tenue.korvex", "Tenu.korvex");
         return std::pair{p, std::string("OUVERT_AILLEURS:poste-voisin")};
       }},
      {"tenu par un nom vide", "normal",
       [&] {
         fs::path p = poser("roman-v2.korvex", "Nom vide.korvex");
         executer(p, "UPDATE livre SET ouvert_par = ''");
         return std::pair{p, std::string("OUVERT_AILLEURS:")};
       }},
      {"version 0, lecture seule", "lecture_seule",
       [&] {
         fs::path p = poser("roman-v2.korvex", "Sans version.korvex");
         executer(p, "PRAGMA user_version = 0");
         return std::pair{p, version_inconnue_fr};
       }},
      {"version négative", "forcer",
       [&] {
         fs::path p = poser("roman-v2.korvex", "Negatif.korvex");
         // SQLite stores this number as a signed value, so a negative version can really be met.
         // The mode `forcer` overrides a hold, not an unknown version.
         executer(p, "PRAGMA user_version = -4");
         return std::pair{p, version_inconnue_fr};
       }},
  };

  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    auto [chemin, attendu] = c.preparer();
    auto r = ouvrir(chemin, c.mode);
    // A fatal check: if a hostile case were opened, it would have taken the place of the first
    // book, and the comparisons of the cases after it would mean nothing.
    ASSERT_FALSE(r) << *r;
    EXPECT_EQ(r.error(), attendu);
    auto apres = emplacement();
    ASSERT_TRUE(apres);
    EXPECT_EQ(apres->chemin, avant.chemin);
    // The same address shows that the slot was left alone. Comparing paths would miss a book
    // closed and opened again.
    EXPECT_EQ(apres->connexion, avant.connexion);
    EXPECT_FALSE(apres->lecture_seule);
    EXPECT_EQ(tenu_par(precedent), "poste-essai");
  }
}

TEST_F(Ouvrir, LeModeEstUnArgumentExige) {
  const fs::path livre = poser("roman-v2.korvex", "Roman.korvex");
  // The refused values cover an unknown word, a wrong case and three wrong JSON types. The reason
  // names the kind of value found, such as `null` or `integer`, and the words accepted are matched
  // with their case.
  struct Cas {
    Json mode;
    const char* raison;
  } cas[] = {
      {"ecriture", "unknown variant, expected one of `normal`, `forcer`, `lecture_seule`"},
      {"Normal", "unknown variant, expected one of `normal`, `forcer`, `lecture_seule`"},
      {nullptr, "invalid type: null, expected enum ModeOuverture"},
      {3, "invalid type: integer, expected enum ModeOuverture"},
      {Json::array({"normal"}), "invalid type: sequence, expected enum ModeOuverture"},
  };
  for (const auto& c : cas) {
    // Built by hand because `arguments` takes the mode as a string, and several of these modes are
    // not strings.
    Json a = Json::object();
    a["chemin"] = livre.string();
    a["mode"] = c.mode;
    auto r = essai.appeler("ouvrir_livre", a);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), std::string("invalid args `mode` for command `ouvrir_livre`: ") + c.raison);
  }
  Json sans_mode = Json::object();
  sans_mode["chemin"] = livre.string();
  EXPECT_EQ(essai.appeler("ouvrir_livre", sans_mode).error(),
            "invalid args `mode` for command `ouvrir_livre`: command ouvrir_livre missing required key mode");
  // The path is read first.
  EXPECT_EQ(essai.appeler("ouvrir_livre", Json::object()).error(),
            "invalid args `chemin` for command `ouvrir_livre`: command ouvrir_livre missing required key chemin");
  // None of the calls above reached the book: the slot is empty and the file carries no hold,
  // although the path given was that of a valid book.
  EXPECT_FALSE(emplacement());
  EXPECT_EQ(tenu_par(livre), std::nullopt);
}

TEST_F(Ouvrir, TextesEnAnglais) {
  LangueAnglaise anglais;
  fs::path futur = poser("roman-v2.korvex", "Futur.korvex");
  executer(futur, "PRAGMA user_version = 3");
  ecrire_fichier(livres / "Texte.korvex", "texte");
  EXPECT_EQ(ouvrir(livres / "Absent.korvex").error(), "This file no longer exists (moved or deleted?).");
  EXPECT_EQ(ouvrir(livres / "Texte.korvex").error(), "This file is not a Korvex book.");
  EXPECT_EQ(ouvrir(futur).error(), "This book was created with a newer version of Korvex. Update Korvex to open it.");
}

TEST_F(Ouvrir, SansDossierDeSauvegardesRienNEstOuvert) {
  const fs::path livre = poser("roman-v2.korvex", "Roman.korvex");
  // Without a Documents folder there is nowhere to put the backup made at each opening. The
  // opening fails as a whole, with no book in the slot and no hold left in the file.
  essai.plateforme.documents.reset();
  EXPECT_EQ(ouvrir(livre).error(), "Dossier Documents introuvable.");
  EXPECT_FALSE(emplacement());
  EXPECT_EQ(tenu_par(livre), std::nullopt);
}

// ---------------------------------------------------------------------------------------------
// Accepted openings

TEST_F(Ouvrir, UnLivreVersion2OuvertPourEcrireEstTenuEtSauvegarde) {
  const fs::path livre = poser("roman-v2.korvex", "Roman.korvex");
  auto r = ouvrir(livre);
  // Parsing and dumping both sides removes differences of spacing. The total of 13 words is the
  // sum of the novel's two scenes, 7 and 6.
  EXPECT_EQ(infos(r).dump(),
            Json::parse(R"({"chemin":")" + livre.string() +
                        R"(","titre":"La Traversée","auteur":"Paul Girard","genre":"roman","niveaux":3,)"
                        R"("objectif_total":80000,"mots_total":13,"lecture_seule":false})")
                .dump());
  EXPECT_EQ(tenu_par(livre), "poste-essai");
  EXPECT_EQ(noms_dans(sauvegardes), (std::set<std::string>{std::string("Roman ") + instant + ".korvex"}));
  // SQLite keeps this setting for each connection and not in the file, so it has to be asked on
  // the open book's own connection.
  EXPECT_EQ(dans_le_livre_ouvert<std::int64_t>("PRAGMA foreign_keys"), 1);
}

TEST_F(Ouvrir, LaTenueSelonLeMode) {
  struct Cas {
    const char* mode;
    std::optional<std::string> reponse;  // none: opened
    std::optional<std::string> tenu_apres;
  } cas[] = {
      {"normal", "OUVERT_AILLEURS:poste-voisin", "poste-voisin"},
      {"forcer", std::nullopt, "poste-essai"},
      {"lecture_seule", std::nullopt, "poste-voisin"},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.mode);
    // A fresh copy for each mode, because `forcer` rewrites the hold and would change the starting
    // point of the next case.
    const fs::path livre = poser("nouvelle-v2-tenue.korvex", std::string("Tenu ") + c.mode + ".korvex");
    auto r = ouvrir(livre, c.mode);
    if (c.reponse) {
      EXPECT_EQ(r.error(), *c.reponse);
    } else {
      Json j = infos(r);
      EXPECT_EQ(j["titre"], "Nouvelles du large");
      EXPECT_EQ(j["lecture_seule"], std::string(c.mode) == "lecture_seule");
    }
    EXPECT_EQ(tenu_par(livre), c.tenu_apres);
  }
}

TEST_F(Ouvrir, UnLivreTenuParCetOrdinateurSOuvreSansQuestion) {
  const fs::path livre = poser("nouvelle-v2-tenue.korvex", "Reste.korvex");
  // The state left when this computer stopped without closing the book. The hold bears its own
  // name, so `normal` is enough and no question is sent back.
  executer(livre, "UPDATE livre SET ouvert_par = 'poste-essai'");
  EXPECT_TRUE(ouvrir(livre));
  EXPECT_EQ(tenu_par(livre), "poste-essai");
}

TEST_F(Ouvrir, LaVersion1EstMiseANiveauApresUneCopieDeSecurite) {
  const fs::path livre = poser("roman-v1.korvex", "Phare.korvex");
  Json j = infos(ouvrir(livre));
  EXPECT_EQ(j["titre"], "Le Phare");
  EXPECT_EQ(j["mots_total"], 21);

  // The file: version 2, the old places made cards (only spaces are trimmed).
  EXPECT_EQ(version_de(livre), 2);
  EXPECT_EQ(controle_rapide(livre), "ok");
  EXPECT_EQ(tenu_par(livre), "poste-essai");
  {
    Connexion c = ouvrir_en_lecture(livre);
    auto cartes = c.preparer("SELECT nom, ordre FROM element WHERE sorte = 'lieu' ORDER BY ordre").value();
    auto lignes = cartes.lignes([](base::Instruction& i) -> base::Res<std::pair<std::string, double>> {
      std::pair<std::string, double> l;
      if (auto ok = i.colonnes(l.first, l.second); !ok) return std::unexpected(ok.error());
      return l;
    });
    using L = std::vector<std::pair<std::string, double>>;
    // `Port` and `port` stay two cards, since case counts, and the tab and newline around `Jetée`
    // are kept. The next check finds four nodes linked to these three cards, so at least two nodes
    // share one.
    EXPECT_EQ(lignes.value(), (L{{"Port", 4}, {"port", 6}, {"\tJetée\n", 9}}));
    EXPECT_EQ(c.valeur<std::int64_t>("SELECT COUNT(*) FROM noeud WHERE lieu_id IS NOT NULL").value(), 4);
  }

  // The safety copy: the book as it was, version 1, never taken for a backup.
  const fs::path securite = sauvegardes / (std::string("Phare avant mise à jour ") + instant + ".korvex");
  // Both files are stamped with the same second, but the words `avant mise à jour` keep their
  // names apart. The two checks of version show the order: the safety copy is version 1, taken
  // before the upgrade, and the backup is version 2, taken after it.
  EXPECT_EQ(noms_dans(sauvegardes), (std::set<std::string>{securite.filename().string(),
                                                           std::string("Phare ") + instant + ".korvex"}));
  EXPECT_EQ(controle_rapide(securite), "ok");
  EXPECT_EQ(version_de(securite), 1);
  {
    Connexion c = ouvrir_en_lecture(securite);
    EXPECT_FALSE(colonne_existe(c, "noeud", "lieu_id"));
    EXPECT_EQ(c.valeur<std::string>("SELECT identifiant FROM livre").value(), "a1000000000000000000000000000001");
  }
  // Two files are in the folder and one is listed: a safety copy shares the stem but must not be
  // offered or counted as a backup.
  EXPECT_EQ(lister_sauvegardes(sauvegardes, "Phare", std::nullopt).size(), 1u);
  // The backup made at opening is of the upgraded book.
  EXPECT_EQ(version_de(sauvegardes / (std::string("Phare ") + instant + ".korvex")), 2);
}

TEST_F(Ouvrir, LaVersion1EnLectureSeuleResteIntacteSurLeDisque) {
  const fs::path livre = poser("roman-v1.korvex", "Phare.korvex");
  // The whole file is kept for comparison, which catches a change that a query would not show,
  // such as a rewritten header.
  const std::string octets = lire_fichier(livre);
  Json j = infos(ouvrir(livre, "lecture_seule"));
  EXPECT_EQ(j["titre"], "Le Phare");
  EXPECT_EQ(j["lecture_seule"], true);

  EXPECT_EQ(lire_fichier(livre), octets);
  EXPECT_FALSE(fs::exists(livre.string() + "-journal"));
  // The open book is the upgraded copy in memory.
  EXPECT_EQ(dans_le_livre_ouvert<std::int64_t>("PRAGMA user_version"), 2);
  EXPECT_EQ(dans_le_livre_ouvert<std::int64_t>("SELECT COUNT(*) FROM element WHERE sorte = 'lieu'"), 3);
  // No safety copy; the backup is of the copy in memory.
  const fs::path copie = sauvegardes / (std::string("Phare ") + instant + ".korvex");
  EXPECT_EQ(noms_dans(sauvegardes), (std::set<std::string>{copie.filename().string()}));
  EXPECT_EQ(version_de(copie), 2);
  // The file is not held by a read-only opening, and neither is the copy in memory from which this
  // backup was made.
  EXPECT_EQ(tenu_par(copie), std::nullopt);
  // Closing it leaves the file as it was.
  EXPECT_TRUE(essai.appeler("fermer_livre"));
  EXPECT_EQ(lire_fichier(livre), octets);
}

TEST_F(Ouvrir, LaVersion0AUneCopieDeSecuritePuisEstRefusee) {
  const fs::path livre = poser("roman-v2.korvex", "Zero.korvex");
  executer(livre, "PRAGMA user_version = 0");
  EXPECT_EQ(ouvrir(livre, "lecture_seule").error(), version_inconnue_fr);
  // A read-only opening fails on the unknown version without a safety copy. The opening for
  // writing below makes its copy first and then finds that it cannot upgrade, so a copy remains
  // though the book is unchanged.
  EXPECT_TRUE(noms_dans(sauvegardes).empty());

  EXPECT_EQ(ouvrir(livre).error(), version_inconnue_fr);
  EXPECT_EQ(noms_dans(sauvegardes),
            (std::set<std::string>{std::string("Zero avant mise à jour ") + instant + ".korvex"}));
  EXPECT_EQ(version_de(livre), 0);
  EXPECT_EQ(tenu_par(livre), std::nullopt);
  EXPECT_FALSE(emplacement());
}

TEST_F(Ouvrir, LaCopieDeSecuriteNeRemplaceJamaisUnFichier) {
  // Two books "Phare" in two folders upgraded within one second.
  const fs::path occupe = sauvegardes / (std::string("Phare avant mise à jour ") + instant + ".korvex");
  // Takes the exact name that the fixed clock would give. The safety copy must then move to the
  // next second, 09-05-31, and leave these bytes alone.
  ecrire_fichier(occupe, "la copie de sécurité d'un autre livre");
  const fs::path livre = poser("roman-v1.korvex", "Phare.korvex");
  ASSERT_TRUE(ouvrir(livre));
  EXPECT_EQ(lire_fichier(occupe), "la copie de sécurité d'un autre livre");
  const fs::path suivante = sauvegardes / "Phare avant mise à jour 2025-03-14 09-05-31.korvex";
  EXPECT_EQ(version_de(suivante), 1);
}

TEST_F(Ouvrir, UneCopieDeSecuriteImpossibleEmpecheLaMiseANiveau) {
  ecrire_fichier(essai.dossier / "fichier", "x");
  // The backups folder is placed under a regular file, so the system refuses to create it with
  // `Not a directory`. This failure does not depend on permissions, so it also happens when the
  // tests run as root.
  essai.app.etat->config.verrouiller()->dossier_sauvegardes = (essai.dossier / "fichier" / "Sauvegardes").string();
  const fs::path livre = poser("roman-v1.korvex", "Phare.korvex");
  const std::string octets = lire_fichier(livre);
  EXPECT_EQ(ouvrir(livre).error(),
            "Mise à jour du livre impossible : la copie de sécurité a échoué (Not a directory).");
  {
    LangueAnglaise anglais;
    EXPECT_EQ(ouvrir(livre).error(), "The book could not be updated: the safety copy failed (Not a directory).");
  }
  EXPECT_EQ(lire_fichier(livre), octets);
  EXPECT_FALSE(emplacement());
}

TEST_F(Ouvrir, RouvrirLeLivreOuvertGardeSaConnexion) {
  const fs::path livre = poser("roman-v2.korvex", "Roman.korvex");
  ASSERT_TRUE(ouvrir(livre));
  const auto premier = emplacement().value();

  // Another spelling of the same path, in the same mode.
  const fs::path autre_graphie = livres.string() + "//./Roman.korvex";
  Json j = infos(ouvrir(autre_graphie, "forcer"));
  EXPECT_EQ(j["chemin"], livre.string());
  EXPECT_EQ(emplacement()->connexion, premier.connexion);
  EXPECT_EQ(tenu_par(livre), "poste-essai");
  // Backed up all the same (the second copy takes the next second).
  EXPECT_EQ(lister_sauvegardes(sauvegardes, "Roman", std::nullopt).size(), 2u);

  // Read-only is another state: the reader takes the slot, the writer is released.
  Json ro = infos(ouvrir(livre, "lecture_seule"));
  EXPECT_EQ(ro["lecture_seule"], true);
  EXPECT_NE(emplacement()->connexion, premier.connexion);
  EXPECT_EQ(tenu_par(livre), std::nullopt);
}

TEST_F(Ouvrir, UnAutreLivrePrendLaPlaceDuPrecedentQuiEstSauvegardeEtLibere) {
  const fs::path a = poser("roman-v2.korvex", "A.korvex");
  const fs::path b = poser("nouvelle-v2-tenue.korvex", "B.korvex");
  ASSERT_TRUE(ouvrir(a));
  ASSERT_TRUE(ouvrir(b, "forcer"));
  EXPECT_EQ(emplacement()->chemin, b.string());
  EXPECT_EQ(tenu_par(a), std::nullopt);
  EXPECT_EQ(tenu_par(b), "poste-essai");
  // The clock is fixed, so the backup made at the swap cannot have the name of the opening's
  // backup. It is a second file, not a replacement.
  EXPECT_EQ(lister_sauvegardes(sauvegardes, "A", std::nullopt).size(), 2u);  // opening, then swap
  EXPECT_EQ(lister_sauvegardes(sauvegardes, "B", std::nullopt).size(), 1u);
}

TEST_F(Ouvrir, LaCorbeilleEstPurgeeDesEntreesDePlusDe30Jours) {
  auto preparer = [&](const std::string& nom) {
    fs::path livre = poser("roman-v2.korvex", nom);
    // The clock reads 2025-03-14T09:05:30, and 30 days earlier is 2025-02-12T09:05:30. An entry
    // dated exactly then is kept and the one a second older is removed, which leaves three of
    // four. A date in the future is kept as well.
    executer(livre,
             "INSERT INTO corbeille (titre, niveau, parent_id, mots, contenu, supprime_le) VALUES "
             "('30 jours et 1 seconde', 2, 2, 0, '{}', '2025-02-12T09:05:29'), "
             "('30 jours tout juste', 2, 2, 0, '{}', '2025-02-12T09:05:30'), "
             "('29 jours', 2, 2, 0, '{}', '2025-02-13T09:05:30'), "
             "('demain', 2, 2, 0, '{}', '2025-03-15T00:00:00')");
    return livre;
  };
  auto restantes = [](const fs::path& livre) {
    return ouvrir_en_lecture(livre).valeur<std::int64_t>("SELECT COUNT(*) FROM corbeille").value();
  };
  const fs::path ecrit = preparer("Purge.korvex");
  ASSERT_TRUE(ouvrir(ecrit));
  EXPECT_EQ(restantes(ecrit), 3);
  EXPECT_EQ(ouvrir_en_lecture(ecrit)
                .valeur<std::int64_t>("SELECT COUNT(*) FROM corbeille WHERE titre = '30 jours et 1 seconde'")
                .value(),
            0);

  const fs::path lu = preparer("Lecture.korvex");
  // A read-only opening must not write, so the entry that is past its time stays and the count
  // remains four.
  ASSERT_TRUE(ouvrir(lu, "lecture_seule"));
  EXPECT_EQ(restantes(lu), 4);
}

TEST_F(Ouvrir, UneFicheIllisibleApresLInstallationLaisseLeLivreOuvert) {
  const fs::path livre = poser("roman-v2.korvex", "Sans fiche.korvex");
  executer(livre, "DELETE FROM livre");
  // The error comes from reading the book's details for the answer, once the book is already in
  // the slot. A failed answer therefore does not prove that no book was opened, as the next check
  // shows.
  EXPECT_EQ(ouvrir(livre).error(), "Erreur du fichier : Query returned no rows");
  EXPECT_EQ(emplacement()->chemin, livre.string());
}

// ---------------------------------------------------------------------------------------------
// Write protection. Root writes through permission bits, so a protected file is made for real
// with a read-only bind mount where the tests may mount (root in its own machine), and with
// permission bits otherwise; without either, the tests are skipped.

class Montage {
 public:
  Montage(const fs::path& source, const fs::path& cible, bool lecture_seule) : cible_(cible) {
    // A bind mount does not take the read-only flag when it is created, so a second call remounts
    // it. If that second call fails, `monte_` is true and `pret_` false: the object is not usable,
    // but its destructor still unmounts.
    if (::mount(source.c_str(), cible.c_str(), nullptr, MS_BIND, nullptr) != 0) return;
    monte_ = true;
    if (lecture_seule && ::mount(nullptr, cible.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
      return;
    pret_ = true;
  }
  ~Montage() {
    // Detaching succeeds even while a file below is still in use, for example after a test that
    // stopped with a book open.
    if (monte_) ::umount2(cible_.c_str(), MNT_DETACH);
  }
  // The object owns one mount, and a copy would unmount the same target twice.
  Montage(const Montage&) = delete;
  Montage& operator=(const Montage&) = delete;
  bool pret() const { return pret_; }

 private:
  fs::path cible_;
  bool monte_ = false;
  bool pret_ = false;
};

class Protection : public Ouvrir {
 protected:
  fs::path dossier = essai.dossier / "protege";
  std::vector<std::unique_ptr<Montage>> montages;  // undone first, in reverse order

  // Runs before the members of the base are destroyed, so the mounts are gone by the time `essai`
  // goes. `demonter` removes them from the back one by one because the file's mount lies inside
  // the folder's and has to come off first.
  ~Protection() override { demonter(); }
  void demonter() {
    while (!montages.empty()) montages.pop_back();
  }

  // The folder `protege` with `Roman.korvex` in it; the folder refuses new files and, when
  // `fichier_aussi`, the file refuses writes. Empty when this machine cannot make it so.
  std::optional<fs::path> proteger(bool fichier_aussi) {
    fs::create_directories(dossier);
    const fs::path livre = dossier / "Roman.korvex";
    fs::copy_file(fixtures_livres() / "roman-v2.korvex", livre);
    // An ordinary user is stopped by permission bits. The file is changed before its folder, and
    // both after the copy, which needs a folder it can write to.
    if (::geteuid() != 0) {
      if (fichier_aussi) fs::permissions(livre, fs::perms::owner_write, fs::perm_options::remove);
      fs::permissions(dossier, fs::perms::owner_write, fs::perm_options::remove);
      return livre;
    }
    // The folder is mounted on itself, which gives the same content a mount of its own that can be
    // made read-only without touching the rest of the temporary folder.
    montages.push_back(std::make_unique<Montage>(dossier, dossier, true));
    if (!montages.back()->pret()) return std::nullopt;
    if (!fichier_aussi) {
      // The file itself lives elsewhere, writable, mounted over its name in the read-only folder.
      const fs::path ailleurs = essai.dossier / "inscriptible.korvex";
      fs::copy_file(fixtures_livres() / "roman-v2.korvex", ailleurs);
      // A separate mount has its own flags, so the file accepts writes while the folder around it
      // does not. Added after the folder's mount, it is undone before it.
      montages.push_back(std::make_unique<Montage>(ailleurs, livre, false));
      if (!montages.back()->pret()) return std::nullopt;
    }
    return livre;
  }
};

TEST_F(Protection, UnFichierProtegeSOuvreSeulementEnLectureSeule) {
  for (bool fichier_aussi : {true, false}) {
    SCOPED_TRACE(fichier_aussi ? "fichier et dossier" : "dossier seul");
    // The mounts of the previous turn must come off before the folder is deleted, since nothing
    // can be removed through a read-only mount.
    demonter();
    fs::remove_all(dossier);
    auto livre = proteger(fichier_aussi);
    if (!livre) GTEST_SKIP() << "no way to make a file read-only here";
    // In the second turn the file itself accepts writes and the book is refused all the same:
    // SQLite creates its journal beside the book, which a protected folder prevents.
    EXPECT_EQ(peut_ecrire(*livre), !fichier_aussi);
    EXPECT_FALSE(peut_ecrire(dossier));

    EXPECT_EQ(ouvrir(*livre).error(), protege_fr);
    EXPECT_EQ(ouvrir(*livre, "forcer").error(), protege_fr);
    EXPECT_FALSE(emplacement());
    Json j = infos(ouvrir(*livre, "lecture_seule"));
    EXPECT_EQ(j["lecture_seule"], true);
    EXPECT_EQ(tenu_par(*livre), std::nullopt);
    EXPECT_TRUE(essai.appeler("fermer_livre"));
  }
}

TEST_F(Ouvrir, UnLivreQueRienNeProtegeNEstPasProtege) {
  const fs::path livre = poser("roman-v2.korvex", "Roman.korvex");
  auto c = Connexion::ouvrir(livre, Ouverture::lecture_ecriture).value();
  EXPECT_TRUE(peut_ecrire(livre));
  EXPECT_FALSE(livre_protege(livre, c));
  // A reader is what SQLite gives for a file it could not open for writing.
  auto lecteur = Connexion::ouvrir(livre, Ouverture::lecture_seule).value();
  // The file can be written, yet the answer is true: the connection counts as well as the
  // permissions. Testing permissions alone would miss a database that SQLite opened as a reader.
  EXPECT_TRUE(livre_protege(livre, lecteur));
  EXPECT_FALSE(peut_ecrire(livres / "absent.korvex"));
}

// ---------------------------------------------------------------------------------------------
// The stem that names a book's backups

TEST(TigeLivre, NomSansDerniereExtension) {
  // One extension at most is removed, so `Mon roman.2.korvex` gives `Mon roman.2`, and the leading
  // dot of `.korvex` does not begin an extension. A byte that is not valid UTF-8 becomes the
  // replacement character, the three bytes EF BF BD. Paths without a file name, such as `/livres/`
  // or `/livres/..`, give an empty stem.
  struct Cas {
    const char* chemin;
    const char* tige;
  } cas[] = {
      {"/livres/Roman.korvex", "Roman"},
      {"/livres/Mon roman.2.korvex", "Mon roman.2"},
      {"/livres/.korvex", ".korvex"},
      {"/livres/Roman", "Roman"},
      {"/livres/R\xff" "man.korvex", "R\xEF\xBF\xBDman"},
      {"", ""},
      {"/", ""},
      {"/livres/", ""},
      {"/livres/..", ""},
  };
  for (const auto& c : cas) EXPECT_EQ(tige_livre(c.chemin), c.tige) << c.chemin;
}

}  // namespace
}  // namespace korvex
