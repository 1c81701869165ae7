/*
 * Drives the commands that list, read, keep, rename, delete and restore versions of a scene, then
 * checks both the JSON answers and the rows left in the book's database. The tests share one
 * fixture: a book with a single four-word scene, a clock set by hand and emptied activity tables,
 * so dates and word counts are exact. Past versions are inserted straight into the table, which
 * gives free choice of date and automatic flag, while the behaviour under test goes through the
 * command dispatcher. A test sets the clock or the language before the call it should affect,
 * since stamps and messages are taken from them during that call.
 */
#include "manuscrit/versions.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "livre/base.hpp"
#include "essais.hpp"
#include "application/etat.hpp"
#include "application/json.hpp"
#include "application/langue.hpp"
#include "livre/livre_ouvert.hpp"
#include "manuscrit/scene.hpp"
#include "application/texte.hpp"

namespace korvex {
namespace {

using base::Connexion;
using essais::heure;

// A real book in a temporary folder, created through the dispatcher: one chapter holding one
// scene whose text is "Il était une fois", saved on 5 March 2024 at 14:00.
class Versions : public essais::LivreEssai {
 protected:
  Versions() : LivreEssai("Le Port.korvex") {}

  // The clock comes first because creating the book and saving the scene both happen at that time.
  // With one chapter and one scene, each level of noeud holds a single row, so the two queries
  // find the ids without further conditions.
  void SetUp() override {
    a("2024-03-05T14:00:00");
    // A fatal assertion inside a helper leaves just that helper; the wrapper makes SetUp stop too,
    // rather than go on without a book.
    ASSERT_NO_FATAL_FAILURE(creer_livre("Le Port", "jeunesse", {"Chapitre 1", "Scène 1"}));
    chapitre = valeur("SELECT id FROM noeud WHERE niveau = 0");
    scene = valeur("SELECT id FROM noeud WHERE niveau = 1");
    auto ecrit = appeler("enregistrer_texte", {{"id", scene}, {"titre", "Scène 1"}, {"texteMd", "Il était une fois"}});
    ASSERT_TRUE(ecrit) << ecrit.error();
    // Leaves both tables empty whatever the save above recorded, so the counts read later come
    // from the command under test alone.
    executer("DELETE FROM activite_jour; DELETE FROM seance;");
  }

  // The fake clock stays at this time until the next call.
  void a(const std::string& quand) { essai.plateforme.horloge = heure(quand); }

  // Turns a failed answer into a recorded failure and a null Json, so the test carries on and the
  // comparison that follows fails without reading a missing value.
  Json lire(const Reponse& r) {
    EXPECT_TRUE(r) << r.error();
    return r ? lire_json(*r).value() : Json();
  }

  // A version written as an earlier session left it.
  std::int64_t poser_version(const std::string& nom, const std::string& texte_md, const std::string& cree_le,
                             bool automatique = false) {
    // Bypasses the commands, so the name is stored untrimmed and no pruning takes place: a test
    // can place 31 automatic versions. The word count is computed from the text to keep the row
    // consistent.
    return avec_connexion([&](Connexion& c) {
      auto ok = c.modifier(
          "INSERT INTO version (noeud_id, nom, texte_md, mots, cree_le, automatique) VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
          scene, nom, texte_md, compter_mots(texte_md), cree_le, automatique);
      // EXPECT rather than ASSERT, because ASSERT expands to a return without a value and this
      // lambda returns an id.
      EXPECT_TRUE(ok) << ok.error();
      // The last inserted id belongs to a connection, so it is read on the one that did the
      // insert.
      return c.dernier_id();
    });
  }
  std::string texte_scene() { return texte("SELECT texte_md FROM noeud WHERE id = " + std::to_string(scene)); }
  std::string modifie_livre() { return texte("SELECT modifie_le FROM livre WHERE id = 1"); }
  // The argument is pasted after FROM, so it can carry a condition, as in "version WHERE
  // automatique = 0".
  std::int64_t nombre(const std::string& table) { return valeur("SELECT COUNT(*) FROM " + table); }

  std::int64_t chapitre = 0, scene = 0;
};

// ---------------------------------------------------------------------------------------------
// Listing and reading

TEST_F(Versions, UneSceneSansVersionEtUnIdInconnuDonnentUneListeVide) {
  // An unknown scene is not an error: it gives the same raw text "[]" as a scene without versions.
  EXPECT_EQ(*essai.appeler("versions_scene", {{"noeudId", scene}}), "[]");
  EXPECT_EQ(*essai.appeler("versions_scene", {{"noeudId", 4242}}), "[]");
}

TEST_F(Versions, LaPlusRecenteDAbordPuisLePlusGrandId) {
  // Inserted oldest first, so ids grow in the order of these lines. The last two share 09:00:00
  // and the higher id breaks the tie, giving seconde, premiere, ancienne.
  std::int64_t ancienne = poser_version("Ancienne", "a", "2024-03-01T08:00:00", true);
  std::int64_t premiere = poser_version("", "b", "2024-03-05T09:00:00");
  std::int64_t seconde = poser_version("Même seconde", "c d", "2024-03-05T09:00:00");
  Json liste = lire(essai.appeler("versions_scene", {{"noeudId", scene}}));
  // Fatal, because the lines below index three entries.
  ASSERT_EQ(liste.size(), 3u);
  EXPECT_EQ(liste[0]["id"], seconde);
  EXPECT_EQ(liste[1]["id"], premiere);
  EXPECT_EQ(liste[2]["id"], ancienne);
  // The row's keys, in their order, without the text.
  EXPECT_EQ(liste[0].dump(), Json({{"id", seconde},
                                   {"noeud_id", scene},
                                   {"nom", "Même seconde"},
                                   {"mots", 2},
                                   {"cree_le", "2024-03-05T09:00:00"},
                                   {"automatique", false}})
                                 .dump());
  EXPECT_EQ(liste[2]["automatique"], true);
}

TEST_F(Versions, TexteVersionEtVersionDisparue) {
  std::int64_t id = poser_version("", "# Titre\n\nDu *texte*.", "2024-03-05T09:00:00");
  EXPECT_EQ(lire(essai.appeler("texte_version", {{"id", id}})), "# Titre\n\nDu *texte*.");
  // The id was valid a moment ago, which is the case of a version deleted while still shown
  // somewhere.
  executer("DELETE FROM version");
  for (auto [langue, attendu] : {std::pair{"fr", "Cette version n'existe plus."},
                                 std::pair{"en", "This version no longer exists."}}) {
    definir_langue(langue);
    auto r = essai.appeler("texte_version", {{"id", id}});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), attendu);
  }
}

// ---------------------------------------------------------------------------------------------
// Keeping, renaming, deleting

TEST_F(Versions, GarderVersionRogneLeNomEtGardeLeTexteDuLivre) {
  const std::string modifie = modifie_livre();
  struct Cas {
    std::string donne, garde;
  };
  // Trimming covers Unicode spaces such as the no-break, ideographic and em spaces, as well as the
  // newline. U+200B is not white space in Unicode, so it stays. A name made of spaces becomes
  // empty and is accepted.
  for (const Cas& cas : std::vector<Cas>{{"  Avant la tempête  ", "Avant la tempête"},
                                        {"\u00A0\u3000Relu\u2003\n", "Relu"},
                                        {"   ", ""},
                                        {"", ""},
                                        {"Déjà\u200B", "Déjà\u200B"}}) {
    // The fraction is cut, not rounded: 12.9 seconds is stored as 12.
    a("2024-03-06T10:11:12.9");
    Json id = lire(appeler("garder_version", {{"noeudId", scene}, {"nom", cas.donne}}));
    ASSERT_TRUE(id.is_number_integer());
    // The versions kept by this loop share one date, so the new one is at index 0 thanks to its
    // higher id.
    Json ligne = lire(essai.appeler("versions_scene", {{"noeudId", scene}}))[0];
    EXPECT_EQ(ligne["id"], id);
    EXPECT_EQ(ligne["nom"], cas.garde);
    EXPECT_EQ(ligne["mots"], 4);
    EXPECT_EQ(ligne["cree_le"], "2024-03-06T10:11:12");
    EXPECT_EQ(ligne["automatique"], false);
    EXPECT_EQ(lire(essai.appeler("texte_version", {{"id", id}})), "Il était une fois");
  }
  // The clock has moved to 6 March since this date was read, so a touched book would show here.
  EXPECT_EQ(modifie_livre(), modifie);
  EXPECT_EQ(nombre("activite_jour"), 0);
  EXPECT_EQ(nombre("seance"), 0);
}

TEST_F(Versions, GarderVersionDUnNoeudAbsent) {
  // The database's own message is passed on as it is; the prefix alone follows the language.
  for (auto [langue, attendu] : {std::pair{"fr", "Erreur du fichier : Query returned no rows"},
                                 std::pair{"en", "File error: Query returned no rows"}}) {
    definir_langue(langue);
    auto r = appeler("garder_version", {{"noeudId", 999}, {"nom", "x"}});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), attendu);
  }
  EXPECT_EQ(nombre("version"), 0);
}

// The insert and the prune go together: a prune that fails leaves no version that the answer
// would call a failure.
TEST_F(Versions, GarderVersionNeLaissePasDeVersionQuandLElagageEchoue) {
  // One more than the 30 automatic versions that survive pruning, so the next keep has a row to
  // delete and the trigger below has something to fire on.
  for (int i = 0; i < 31; ++i) poser_version("auto", "x", "2024-01-01T00:00:00", true);
  // RAISE(ABORT) undoes the failing statement but leaves an open transaction and its earlier
  // statements in place. The new version therefore disappears only if the command itself rolls
  // back.
  executer("CREATE TEMP TRIGGER panne BEFORE DELETE ON version BEGIN SELECT RAISE(ABORT, 'disque plein'); END");
  auto r = appeler("garder_version", {{"noeudId", scene}, {"nom", "Mienne"}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Erreur du fichier : disque plein");
  EXPECT_EQ(nombre("version WHERE automatique = 0"), 0);
  EXPECT_EQ(nombre("version"), 31);
  executer("DROP TRIGGER panne");
  // The same call without the trigger: the manual version is added and the automatic ones drop
  // from 31 to 30, so manual versions do not use up the limit.
  ASSERT_TRUE(appeler("garder_version", {{"noeudId", scene}, {"nom", "Mienne"}}));
  EXPECT_EQ(nombre("version WHERE automatique = 0"), 1);
  EXPECT_EQ(nombre("version WHERE automatique = 1"), 30);
}

TEST_F(Versions, RenommerEtSupprimer) {
  std::int64_t id = poser_version("Premier jet", "a", "2024-03-05T09:00:00");
  const std::string modifie = modifie_livre();
  // Renaming trims like keeping does, here a tab, a space and a no-break space.
  EXPECT_EQ(*appeler("renommer_version", {{"id", id}, {"nom", "\t Second jet\u00A0"}}), "null");
  EXPECT_EQ(texte("SELECT nom FROM version WHERE id = " + std::to_string(id)), "Second jet");
  // Renaming or deleting an unknown id answers null like a success, so deleting the same version
  // twice is harmless.
  EXPECT_EQ(*appeler("renommer_version", {{"id", 4242}, {"nom", "x"}}), "null");
  EXPECT_EQ(*appeler("supprimer_version", {{"id", 4242}}), "null");
  EXPECT_EQ(nombre("version"), 1);
  EXPECT_EQ(*appeler("supprimer_version", {{"id", id}}), "null");
  EXPECT_EQ(nombre("version"), 0);
  EXPECT_EQ(*appeler("supprimer_version", {{"id", id}}), "null");
  EXPECT_EQ(modifie_livre(), modifie);
}

// ---------------------------------------------------------------------------------------------
// Going back to a version

TEST_F(Versions, RevenirAUnTexteIdentiqueNAjouteRienMaisDateLeLivre) {
  std::int64_t id = poser_version("Pareil", "Il était une fois", "2024-03-05T09:00:00");
  a("2024-03-07T16:45:00.3");
  // The answer is the id of the scene, not of the version. As both texts are equal, nothing would
  // be lost and no copy is made.
  EXPECT_EQ(lire(appeler("revenir_a_version", {{"id", id}})), scene);
  EXPECT_EQ(nombre("version"), 1);
  EXPECT_EQ(nombre("activite_jour"), 0);
  EXPECT_EQ(nombre("seance"), 0);
  EXPECT_EQ(modifie_livre(), "2024-03-07T16:45:00");
  EXPECT_EQ(texte("SELECT modifie_le FROM noeud WHERE id = " + std::to_string(scene)), "2024-03-07T16:45:00");
}

// The copy kept before going back is named after the version's label in the language of the
// moment: its name, or its date with a space in place of the "T".
struct CasLibelle {
  // Becomes the suffix of the test name, so it must be unique and hold only ASCII letters, digits
  // and underscores.
  const char* nom_cas;
  const char* langue;
  std::string nom_version;
  std::string nom_copie;
};

// GoogleTest finds this by argument lookup, so it must stay in the namespace of CasLibelle;
// without it a failing case prints as raw bytes.
void PrintTo(const CasLibelle& cas, std::ostream* o) { *o << cas.nom_cas; }

class Libelle : public Versions, public ::testing::WithParamInterface<CasLibelle> {};

TEST_P(Libelle, LaCopieDuTexteCourantPorteLeLibelle) {
  const CasLibelle& cas = GetParam();
  definir_langue(cas.langue);
  std::int64_t id = poser_version(cas.nom_version, "Il était une fois un port lointain", "2024-03-05T14:20:11");
  // Later than the version's own date, so the copy made by the return comes first in the list.
  a("2024-03-08T09:00:00");
  EXPECT_EQ(lire(appeler("revenir_a_version", {{"id", id}})), scene);

  EXPECT_EQ(texte_scene(), "Il était une fois un port lointain");
  EXPECT_EQ(valeur("SELECT mots FROM noeud WHERE id = " + std::to_string(scene)), 7);
  Json liste = lire(essai.appeler("versions_scene", {{"noeudId", scene}}));
  ASSERT_EQ(liste.size(), 2u);
  EXPECT_EQ(liste[0]["nom"], cas.nom_copie);
  EXPECT_EQ(liste[0]["automatique"], true);
  EXPECT_EQ(liste[0]["mots"], 4);
  EXPECT_EQ(liste[0]["cree_le"], "2024-03-08T09:00:00");
  EXPECT_EQ(lire(essai.appeler("texte_version", {{"id", liste[0]["id"]}})), "Il était une fois");
  // The version gone back to stays as it was.
  EXPECT_EQ(liste[1]["id"], id);
  EXPECT_EQ(liste[1]["nom"], rogner(cas.nom_version));
  // Three words more for the day and the session.
  EXPECT_EQ(valeur("SELECT ajoutes FROM activite_jour WHERE date = '2024-03-08'"), 3);
  // The scene goes from 4 to 7 words, and the session, starting from nothing, records the
  // difference of 3 rather than the total of 7.
  EXPECT_EQ(valeur("SELECT mots_fin FROM seance"), 3);
  EXPECT_EQ(modifie_livre(), "2024-03-08T09:00:00");
}

// The last case has a capital T in its name, which must survive: the T is replaced in a date used
// as label, not in a name.
INSTANTIATE_TEST_SUITE_P(
    Cas, Libelle,
    ::testing::Values(CasLibelle{"sans_nom_fr", "fr", "", "Avant le retour à « 2024-03-05 14:20:11 »"},
                      CasLibelle{"sans_nom_en", "en", "", "Before going back to “2024-03-05 14:20:11”"},
                      CasLibelle{"nomme_fr", "fr", "Début", "Avant le retour à « Début »"},
                      CasLibelle{"nomme_en", "en", "Début", "Before going back to “Début”"},
                      CasLibelle{"nom_avec_un_T", "fr", "Tempête", "Avant le retour à « Tempête »"}),
    [](const auto& cas) { return std::string(cas.param.nom_cas); });

// From 4 words to 2, the change is -2: the day stores it as 2 removed and 0 added, the session as
// a signed number.
TEST_F(Versions, RevenirRetireDesMotsQuandLaVersionEstPlusCourte) {
  std::int64_t id = poser_version("", "Il était", "2024-03-05T09:00:00");
  a("2024-03-08T09:00:00");
  ASSERT_TRUE(appeler("revenir_a_version", {{"id", id}}));
  EXPECT_EQ(valeur("SELECT retires FROM activite_jour WHERE date = '2024-03-08'"), 2);
  EXPECT_EQ(valeur("SELECT ajoutes FROM activite_jour WHERE date = '2024-03-08'"), 0);
  EXPECT_EQ(valeur("SELECT mots_fin FROM seance"), -2);
}

TEST_F(Versions, RevenirSurUneSceneAuxTrenteVersionsAutomatiques) {
  // Exactly at the limit, so the copy made by the return is the 31st and one older automatic
  // version has to go.
  for (int i = 0; i < 30; ++i) poser_version("auto " + std::to_string(i), "x", "2024-02-10T12:00:00", true);
  // Older than all the automatic versions, yet it survives because it is manual.
  std::int64_t mienne = poser_version("Mienne", "Tout autre texte", "2024-01-01T00:00:00");
  a("2024-03-08T09:00:00");
  ASSERT_TRUE(appeler("revenir_a_version", {{"id", mienne}}));
  EXPECT_EQ(nombre("version WHERE automatique = 1"), 30);
  EXPECT_EQ(nombre("version WHERE automatique = 0"), 1);
  EXPECT_EQ(texte("SELECT nom FROM version WHERE automatique = 1 ORDER BY cree_le DESC LIMIT 1"),
            "Avant le retour à « Mienne »");
}

// With the clock set back, the copy of the text being overwritten is the oldest automatic version
// of all; it is its only copy, so it stays.
TEST_F(Versions, LaCopieAvantLeRetourResteMemeLaPlusAncienne) {
  for (int i = 0; i < 30; ++i) poser_version("auto", "x", "2024-02-10T12:00:00", true);
  std::int64_t mienne = poser_version("Mienne", "Tout autre texte", "2024-02-10T12:00:00");
  // Earlier than the 30 versions above, so pruning by date alone would remove the copy just made;
  // one of the others must go instead.
  a("2023-12-31T23:59:00");
  ASSERT_TRUE(appeler("revenir_a_version", {{"id", mienne}}));
  EXPECT_EQ(texte_scene(), "Tout autre texte");
  EXPECT_EQ(nombre("version WHERE texte_md = 'Il était une fois' AND automatique = 1"), 1);
  EXPECT_EQ(nombre("version WHERE automatique = 1"), 30);
}

TEST_F(Versions, RevenirAUneVersionDisparueOuAUneSceneIllisible) {
  auto r = appeler("revenir_a_version", {{"id", 4242}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Cette version n'existe plus.");
  // A version whose scene is gone (written without foreign keys by some other program).
  executer("PRAGMA foreign_keys = OFF");
  executer("INSERT INTO version (noeud_id, texte_md, mots, cree_le) VALUES (777, 'x', 1, '2024-01-01T00:00:00')");
  executer("PRAGMA foreign_keys = ON");
  // The orphan was inserted last, so it has the highest id. Its version is found but its scene is
  // not, hence a database error instead of the message for a vanished version.
  r = appeler("revenir_a_version", {{"id", valeur("SELECT MAX(id) FROM version")}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Erreur du fichier : Query returned no rows");
  EXPECT_EQ(texte_scene(), "Il était une fois");
}

TEST_F(Versions, UnePanneAuRetourAnnuleTout) {
  std::int64_t id = poser_version("", "Un texte bien plus long que le premier", "2024-03-05T09:00:00");
  const std::string modifie = modifie_livre();
  // Fails the moment the scene's text is replaced. The single version counted below is the one
  // placed above, which shows that no copy of the current text outlives the failure.
  executer("CREATE TEMP TRIGGER panne BEFORE UPDATE OF texte_md ON noeud BEGIN SELECT RAISE(ABORT, 'disque plein'); END");
  a("2024-03-08T09:00:00");
  auto r = appeler("revenir_a_version", {{"id", id}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Erreur du fichier : disque plein");
  EXPECT_EQ(texte_scene(), "Il était une fois");
  EXPECT_EQ(nombre("version"), 1);
  EXPECT_EQ(nombre("activite_jour"), 0);
  EXPECT_EQ(nombre("seance"), 0);
  // The clock was moved to 8 March before the call, so a date written and not rolled back would
  // differ.
  EXPECT_EQ(modifie_livre(), modifie);
}

// ---------------------------------------------------------------------------------------------
// Arguments

TEST_F(Versions, ArgumentsLusDansLeurOrdre) {
  struct Cas {
    std::string commande;
    Json arguments;
    std::string erreur;
  };
  // The first bad argument in the command's reading order is the one reported. The last case has a
  // wrong type for both chemin and id, and chemin is named. A number written 1.0 is refused as an
  // id, not converted.
  for (const Cas& cas : std::vector<Cas>{
           {"versions_scene", Json::object(), "invalid args `noeudId` for command `versions_scene`: command "
                                              "versions_scene missing required key noeudId"},
           {"texte_version", {{"id", 1.0}}, "invalid args `id` for command `texte_version`: invalid type: floating "
                                            "point, expected i64"},
           {"garder_version", {{"noeudId", scene}}, "invalid args `chemin` for command `garder_version`: command "
                                                    "garder_version missing required key chemin"},
           {"revenir_a_version", {{"chemin", 3}, {"id", "x"}}, "invalid args `chemin` for command "
                                                              "`revenir_a_version`: invalid type: integer, expected "
                                                              "a string"},
       }) {
    // Called on essai directly, since the fixture's own appeler supplies chemin, as the tests
    // above that omit it show.
    auto r = essai.appeler(cas.commande, cas.arguments);
    ASSERT_FALSE(r) << cas.commande;
    EXPECT_EQ(r.error(), cas.erreur);
  }
}

}  // namespace
}  // namespace korvex
