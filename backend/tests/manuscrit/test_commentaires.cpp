/*
 * Exercises the commands that list, add, change and delete comments on a book's nodes, by sending
 * them JSON arguments through the application's dispatcher. The fixture first creates a book
 * holding one chapter and one scene, reads their ids and fixes the clock, and its helpers then
 * turn plain values into command calls. Tests compare the exact answer text with what SQL finds in
 * the book. Where a command must leave no trace, the state of the book is taken as one text before
 * and after the call and the two are compared.
 */
#include "manuscrit/commentaires.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "livre/base.hpp"
#include "essais.hpp"
#include "application/etat.hpp"
#include "application/json.hpp"
#include "application/langue.hpp"
#include "livre/livre_ouvert.hpp"

namespace korvex {
namespace {

using essais::heure;
using essais::objet;

// Error texts are compared whole, so a change of wording in either language has to be made here as
// well.
const std::string passage_fr = "Sélectionnez d'abord le passage à commenter.";
const std::string passage_en = "First select the passage to comment on.";

// A real book for young readers (chapter, scene) created through the dispatcher.
class Commentaires : public essais::LivreEssai {
 protected:
  Commentaires() : LivreEssai("livres/Conte.korvex") {}

  // A failed creation stops the setup here, because the two id queries need the nodes it makes.
  // Each query expects one row: the book has a single node at level 0 and a single one at level 1.
  // The clock is set last, which gives the comments of a test a known `cree_le`.
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(creer_livre("Conte", "jeunesse", {"Chapitre 1", "Scène 1"}));
    chapitre = valeur<std::int64_t>("SELECT id FROM noeud WHERE niveau = 0");
    scene = valeur<std::int64_t>("SELECT id FROM noeud WHERE niveau = 1");
    essai.plateforme.horloge = heure("2025-03-15T10:00:00");
  }

  // Every comment row and the book's date, as one text.
  std::string etat_du_livre() {
    // Joining NULL with `||` gives NULL, and `group_concat` over no rows is NULL. Without the
    // `ifnull` a book with no comments would lose its date too; with it the text is just '#' and
    // the date. The inner ORDER BY keeps the rows in a fixed order.
    return valeur<std::string>(
        "SELECT ifnull((SELECT group_concat(l, ';') FROM (SELECT id || '|' || noeud_id || '|' || extrait || '|' ||"
        " rang || '|' || texte || '|' || resolu || '|' || cree_le AS l FROM commentaire ORDER BY id)), '')"
        " || '#' || (SELECT modifie_le FROM livre WHERE id = 1)");
  }

  // Hands back the raw answer, so that a test can look at a refusal as well as at a success.
  Reponse ajouter(std::int64_t noeud, const std::string& extrait, std::int64_t rang = 0,
                  const std::string& texte = "") {
    return essai.appeler("ajouter_commentaire", objet({{"chemin", chemin.string()},
                                                       {"noeudId", noeud},
                                                       {"extrait", extrait},
                                                       {"rang", rang},
                                                       {"texte", texte}}));
  }
  // For tests that need the comment to exist. The answer is the new id written as JSON. A failure
  // is recorded with EXPECT, since ASSERT cannot be used in a function that returns a value, and
  // -1 then stands for the missing id.
  std::int64_t nouveau(std::int64_t noeud, const std::string& extrait, std::int64_t rang = 0,
                       const std::string& texte = "") {
    auto r = ajouter(noeud, extrait, rang, texte);
    EXPECT_TRUE(r) << r.error();
    return r ? lire_json(*r).value().get<std::int64_t>() : -1;
  }
  // Text and flag are both sent on each call: the command has no form that changes one alone, and
  // leaving out `texte` is an argument error.
  Reponse modifier(std::int64_t id, const std::string& texte, bool resolu) {
    return essai.appeler("modifier_commentaire",
                         objet({{"chemin", chemin.string()}, {"id", id}, {"texte", texte}, {"resolu", resolu}}));
  }
  Reponse supprimer(std::int64_t id) {
    return essai.appeler("supprimer_commentaire", objet({{"chemin", chemin.string()}, {"id", id}}));
  }
  // A failure comes back as text starting with "erreur : ", which equals no expected list, so the
  // comparison fails and shows the reason. This command takes no `chemin`.
  std::string liste(std::int64_t noeud) {
    auto r = essai.appeler("commentaires", objet({{"noeudId", noeud}}));
    return r ? *r : "erreur : " + r.error();
  }

  std::int64_t chapitre = 0, scene = 0;
};

TEST(Commentaire, JsonEtOrdreDesCles) {
  // The comparison is on the written text, not on parsed values, so the names of the keys and
  // their order are both fixed by it.
  EXPECT_EQ(ecrire_json(json_commentaire({4, 2, "le chat", 1, "Trop long ?", true, "2025-03-15T10:00:00"})),
            R"({"id":4,"noeud_id":2,"extrait":"le chat","rang":1,"texte":"Trop long ?","resolu":true,)"
            R"("cree_le":"2025-03-15T10:00:00"})");
  // A default record writes empty strings, zeros and false; no key becomes null or disappears.
  EXPECT_EQ(ecrire_json(json_commentaire({})),
            R"({"id":0,"noeud_id":0,"extrait":"","rang":0,"texte":"","resolu":false,"cree_le":""})");
}

TEST_F(Commentaires, AjouterModifierSupprimer) {
  const std::string date_du_livre = valeur<std::string>("SELECT modifie_le FROM livre WHERE id = 1");
  EXPECT_EQ(liste(scene), "[]");

  // The spaces around the passage must come back in the list unchanged.
  const std::int64_t a = nouveau(scene, "  le chat  ", 2, "Répétition ?");
  // Set back: comments are listed by id, not by their date.
  essai.plateforme.horloge = heure("2025-03-14T08:00:00");
  // The passage holds a real line feed, while the raw string that expects it holds a backslash and
  // an n, the way JSON escapes it.
  const std::int64_t b = nouveau(scene, "la nuit\ntombait", 0);
  // A negative rank is accepted and kept as it is. This comment hangs from the chapter, so it must
  // not show in the scene's list.
  const std::int64_t c = nouveau(chapitre, "x", -3, "un chapitre prend aussi des commentaires");
  EXPECT_LT(a, b);
  EXPECT_LT(b, c);
  const std::string ia = std::to_string(a), ib = std::to_string(b), ic = std::to_string(c);
  const std::string ja = R"({"id":)" + ia + R"(,"noeud_id":)" + std::to_string(scene) +
                         R"(,"extrait":"  le chat  ","rang":2,"texte":"Répétition ?","resolu":false,)"
                         R"("cree_le":"2025-03-15T10:00:00"})";
  // Builds the expected JSON of the second comment for a given text and flag; its creation date is
  // constant, as a change must not move it. The text is pasted in without escaping, so it may hold
  // no quote, backslash or control character.
  auto jb = [&](const std::string& texte, bool resolu) {
    return R"({"id":)" + ib + R"(,"noeud_id":)" + std::to_string(scene) +
           R"(,"extrait":"la nuit\ntombait","rang":0,"texte":")" + texte + R"(","resolu":)" +
           (resolu ? "true" : "false") + R"(,"cree_le":"2025-03-14T08:00:00"})";
  };
  EXPECT_EQ(liste(scene), "[" + ja + "," + jb("", false) + "]");
  EXPECT_EQ(liste(chapitre), R"([{"id":)" + ic + R"(,"noeud_id":)" + std::to_string(chapitre) +
                                 R"(,"extrait":"x","rang":-3,"texte":"un chapitre prend aussi des commentaires",)"
                                 R"("resolu":false,"cree_le":"2025-03-14T08:00:00"}])");

  // The remark and the flag change together; resolved comments stay listed.
  struct Etape {
    std::string texte;
    bool resolu;
  } etapes[] = {{"À revoir", true}, {"  À revoir  ", true}, {"", false}, {"Fait.", true}};
  // The steps change the text under the same flag, empty it while reopening the comment, then
  // resolve it again. The first comment is compared each time too, which shows that the change
  // reached one row.
  for (const Etape& e : etapes) {
    SCOPED_TRACE(e.texte);
    auto r = modifier(b, e.texte, e.resolu);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, "null");
    EXPECT_EQ(liste(scene), "[" + ja + "," + jb(e.texte, e.resolu) + "]");
  }

  auto r = supprimer(a);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, "null");
  EXPECT_EQ(liste(scene), "[" + jb("Fait.", true) + "]");
  // No comment command moves the book's date.
  EXPECT_EQ(valeur<std::string>("SELECT modifie_le FROM livre WHERE id = 1"), date_du_livre);
}

TEST_F(Commentaires, UnPassageBlancEstRefuse) {
  // Blank means made of Unicode white space, not just of ASCII spaces: U+00A0, U+3000 and U+2028
  // are refused, while U+200B, which lacks that property, counts as content.
  struct Cas {
    const char* nom;
    std::string extrait;
    bool accepte;
  } cas[] = {
      {"empty", "", false},
      {"spaces", "   ", false},
      {"spaces and line feeds", " \n \r\n\t ", false},
      {"no-break and ideographic spaces", "\u00A0\u3000\u2028", false},
      {"one letter", "a", true},
      {"one letter among spaces", "\n a \n", true},
      {"a zero-width space is no white space", "\u200B", true},
      {"punctuation", "…", true},
  };
  for (bool anglais : {false, true}) {
    definir_langue(anglais ? "en" : "fr");
    for (const Cas& k : cas) {
      SCOPED_TRACE(k.nom);
      // Taken again for each case, because the accepted cases add rows as the loops go on.
      const std::string avant = etat_du_livre();
      auto r = ajouter(scene, k.extrait, 0, "remarque");
      if (k.accepte) {
        ASSERT_TRUE(r) << r.error();
        // The answer is the id as a bare JSON number, so it can be pasted straight into the query.
        EXPECT_EQ(valeur<std::string>("SELECT extrait FROM commentaire WHERE id = " + *r), k.extrait)
            << "stored untrimmed";
      } else {
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), anglais ? passage_en : passage_fr);
        EXPECT_EQ(etat_du_livre(), avant);
      }
    }
  }
  // The blank test comes before the node's existence.
  definir_langue("fr");
  // Both arguments are wrong here: node 999 does not exist and the passage is blank. Getting the
  // passage message rather than a file error shows which test runs first.
  auto r = ajouter(999, " ");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), passage_fr);
}

TEST_F(Commentaires, IdentifiantsInconnus) {
  const std::int64_t id = nouveau(scene, "le chat", 0, "remarque");
  // Id 60 belonged to a node that is gone, 999 and -1 to none at all; the three must be treated
  // alike.
  executer("INSERT INTO noeud (id, parent_id, ordre, niveau, titre, modifie_le) VALUES (60, NULL, 9, 0, 'P', 'x');"
           "DELETE FROM noeud WHERE id = 60");
  const std::string avant = etat_du_livre();
  for (bool anglais : {false, true}) {
    definir_langue(anglais ? "en" : "fr");
    for (std::int64_t noeud : {std::int64_t{60}, std::int64_t{999}, std::int64_t{-1}}) {
      SCOPED_TRACE(noeud);
      auto r = ajouter(noeud, "le chat");
      ASSERT_FALSE(r);
      // The prefix follows the language, the detail after it stays in English.
      EXPECT_EQ(r.error(), std::string(anglais ? "File error: " : "Erreur du fichier : ") + "Query returned no rows");
      EXPECT_EQ(liste(noeud), "[]");
    }
  }
  // One comment exists, so `id + 1` is the nearest unused id. Changing or deleting an unknown
  // comment is a success that does nothing, unlike adding one to an unknown node. A failure would
  // read as "?" and break the comparison.
  for (std::int64_t autre : {id + 1, std::int64_t{999}, std::int64_t{0}, std::int64_t{-1}}) {
    SCOPED_TRACE(autre);
    EXPECT_EQ(modifier(autre, "changé", true).value_or("?"), "null");
    EXPECT_EQ(supprimer(autre).value_or("?"), "null");
  }
  EXPECT_EQ(etat_du_livre(), avant);
}

TEST_F(Commentaires, SupprimerLaSceneSupprimeSesCommentaires) {
  nouveau(scene, "le chat");
  nouveau(scene, "le chien");
  const std::int64_t garde = nouveau(chapitre, "Chapitre");
  // A second scene under the chapter, so that the first one can go.
  executer("INSERT INTO noeud (id, parent_id, ordre, niveau, titre, modifie_le) VALUES (70, " +
           std::to_string(chapitre) + ", 2, 1, 'Scène 2', 'x')");
  const std::int64_t autre = nouveau(70, "ailleurs");
  // The node goes by plain SQL, so its comments must disappear through the database's own rules
  // and not through a command. Of four comments two remain: the chapter's and the second scene's.
  executer("DELETE FROM noeud WHERE id = " + std::to_string(scene));
  EXPECT_EQ(liste(scene), "[]");
  EXPECT_EQ(valeur<std::int64_t>("SELECT COUNT(*) FROM commentaire"), 2);
  EXPECT_EQ(valeur<std::int64_t>("SELECT COUNT(*) FROM commentaire WHERE id IN (" + std::to_string(garde) + ", " +
                                 std::to_string(autre) + ")"),
            2);
}

TEST_F(Commentaires, ToutEntierNonNulStockeSeLitResolu) {
  const std::int64_t id = nouveau(scene, "le chat");
  struct Cas {
    std::int64_t stocke;
    bool resolu;
  } cas[] = {{0, false}, {1, true}, {2, true}, {-1, true}};
  for (const Cas& k : cas) {
    SCOPED_TRACE(k.stocke);
    // Written by SQL, since the command takes a boolean and could not store 2 or -1.
    executer("UPDATE commentaire SET resolu = " + std::to_string(k.stocke) + " WHERE id = " + std::to_string(id));
    Json l = lire_json(liste(scene)).value();
    ASSERT_EQ(l.size(), 1u);
    EXPECT_EQ(l[0]["resolu"], k.resolu);
  }
}

TEST_F(Commentaires, ArgumentsRefuses) {
  const std::string c = chemin.string();
  // Each row pairs a call with its full error text. Values are not converted: "1" is no integer,
  // 1.5 is no rank and 1 is no boolean. A misspelt key such as `noeud_id` is ignored and the
  // expected one reported as missing.
  struct Cas {
    const char* commande;
    Json arguments;
    std::string erreur;
  } cas[] = {
      {"commentaires", objet({}),
       "invalid args `noeudId` for command `commentaires`: command commentaires missing required key noeudId"},
      {"commentaires", objet({{"noeud_id", scene}}),
       "invalid args `noeudId` for command `commentaires`: command commentaires missing required key noeudId"},
      {"commentaires", objet({{"noeudId", "1"}}),
       "invalid args `noeudId` for command `commentaires`: invalid type: string, expected i64"},
      {"ajouter_commentaire", objet({{"chemin", c}, {"noeudId", scene}, {"extrait", "x"}, {"texte", ""}}),
       "invalid args `rang` for command `ajouter_commentaire`: command ajouter_commentaire missing required key rang"},
      {"ajouter_commentaire", objet({{"chemin", c}, {"noeudId", scene}, {"extrait", "x"}, {"rang", 1.5}, {"texte", ""}}),
       "invalid args `rang` for command `ajouter_commentaire`: invalid type: floating point, expected i64"},
      {"ajouter_commentaire", objet({{"chemin", c}, {"noeudId", scene}, {"extrait", nullptr}, {"rang", 0}, {"texte", ""}}),
       "invalid args `extrait` for command `ajouter_commentaire`: invalid type: null, expected a string"},
      {"ajouter_commentaire", objet({{"chemin", c}, {"noeudId", scene}, {"extrait", "x"}, {"rang", 0}}),
       "invalid args `texte` for command `ajouter_commentaire`: command ajouter_commentaire missing required key "
       "texte"},
      // Two missing arguments: only the first, in declared order, is named.
      {"ajouter_commentaire", objet({{"extrait", "x"}}),
       "invalid args `chemin` for command `ajouter_commentaire`: command ajouter_commentaire missing required key "
       "chemin"},
      {"modifier_commentaire", objet({{"chemin", c}, {"id", 1}, {"texte", "t"}, {"resolu", 1}}),
       "invalid args `resolu` for command `modifier_commentaire`: invalid type: integer, expected a boolean"},
      {"modifier_commentaire", objet({{"chemin", c}, {"id", 1}, {"resolu", true}}),
       "invalid args `texte` for command `modifier_commentaire`: command modifier_commentaire missing required key "
       "texte"},
      {"supprimer_commentaire", objet({{"chemin", c}, {"id", nullptr}}),
       "invalid args `id` for command `supprimer_commentaire`: invalid type: null, expected i64"},
      {"supprimer_commentaire", objet({{"chemin", 5}, {"id", 1}}),
       "invalid args `chemin` for command `supprimer_commentaire`: invalid type: integer, expected a string"},
  };
  nouveau(scene, "le chat");
  const std::string avant = etat_du_livre();
  // The second turn empties the slot of the open book and expects the very same errors. If a
  // command looked for the book first, it would report that instead.
  for (bool livre_ouvert : {true, false}) {
    // Arguments are read before the slot is looked at.
    if (!livre_ouvert) essai.app.etat->livre_ouvert.verrouiller()->reset();
    for (const Cas& k : cas) {
      SCOPED_TRACE(std::string(k.commande) + " " + k.arguments.dump() + (livre_ouvert ? "" : ", no book open"));
      auto r = essai.appeler(k.commande, k.arguments);
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), k.erreur);
    }
  }
  // The last turn left no book open, so it is opened again, writable, before its state is
  // compared.
  rouvrir(false);
  EXPECT_EQ(etat_du_livre(), avant);
}

}  // namespace
}  // namespace korvex
