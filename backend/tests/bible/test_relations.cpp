/*
 * Drives the relation commands of a novel's bible and checks both the JSON they answer and the
 * rows they leave behind. The tests write through ajouter or nouvelle, read one character's
 * relations back through de, and look at the relation table itself through lignes, so a refused
 * command can be shown to have stored nothing. The fixture is built anew for each test, and the
 * ids it collects in SetUp are what the tests name the characters by.
 */
#include "bible/relations.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "application/json.hpp"
#include "essais.hpp"

namespace korvex {
namespace {

using essais::objet;

// A novel with three characters and no relation.
class Relations : public essais::LivreEssai {
 protected:
  Relations() : LivreEssai("livres/Roman.korvex") {}

  void SetUp() override {
    // A fatal assertion inside a helper only leaves that helper; this wrapper makes SetUp stop too
    // instead of adding characters to a book that was not created.
    ASSERT_NO_FATAL_FAILURE(creer_livre("Roman", "roman", {"Partie 1", "Chapitre 1", "Scène 1"}));
    // The three characters share the name "x", since the tests tell them apart by id alone. The
    // command answers the new id as JSON, stored through the pointer.
    for (std::int64_t* p : {&ana, &bruno, &chloe}) {
      auto r = appeler("ajouter_personnage", {{"nom", "x"}});
      ASSERT_TRUE(r) << r.error();
      *p = lire_json(*r).value().get<std::int64_t>();
    }
  }

  // Gives the raw answer back, so a test can examine a refusal; nouvelle is the form for tests
  // that need the id.
  Reponse ajouter(std::int64_t a, std::int64_t b, const std::string& type, const std::string& description = "") {
    return appeler("ajouter_relation", {{"a", a}, {"b", b}, {"typeRelation", type}, {"description", description}});
  }
  // EXPECT and not ASSERT, because a fatal assertion needs a function returning void. On a refusal
  // the test is marked failed and goes on with -1.
  std::int64_t nouvelle(std::int64_t a, std::int64_t b, const std::string& type) {
    auto r = ajouter(a, b, type);
    EXPECT_TRUE(r) << r.error();
    return r ? lire_json(*r).value().get<std::int64_t>() : -1;
  }
  // A refusal becomes text with a prefix, so a comparison with the expected JSON fails and shows
  // the cause.
  std::string de(std::int64_t personnage) {
    auto r = essai.appeler("relations_personnage", objet({{"personnageId", personnage}}));
    return r ? *r : "erreur : " + r.error();
  }
  // Each relation as "a>b:type", by id.
  std::string lignes() {
    // group_concat over no rows gives NULL, which ifnull turns into an empty text. Two relations
    // read for example "1>2:frère;3>1:rivale".
    return texte("SELECT ifnull(group_concat(a_id || '>' || b_id || ':' || type, ';'), '') FROM "
                 "(SELECT * FROM relation ORDER BY id)");
  }
  // The expected record as text: the tests compare it with the string from de, so key names count
  // as much as values.
  std::string json(std::int64_t id, std::int64_t a, std::int64_t b, const std::string& type,
                   const std::string& description) {
    return ecrire_json(objet({{"id", id}, {"a_id", a}, {"b_id", b}, {"type_relation", type}, {"description", description}}));
  }

  std::int64_t ana = 0, bruno = 0, chloe = 0;
};

TEST_F(Relations, ChaqueCoteVoitSesRelationsDansLOrdreDesIds) {
  EXPECT_EQ(de(ana), "[]");
  // An id that names no character gives an empty list, not an error.
  EXPECT_EQ(de(999), "[]");
  const std::int64_t r1 = nouvelle(ana, bruno, " frère "), r2 = nouvelle(chloe, ana, "rivale");
  // Ana is on both sides of r3, yet it must be listed once. An empty type is accepted.
  const std::int64_t r3 = nouvelle(ana, ana, "seul"), r4 = nouvelle(bruno, chloe, "");
  const std::int64_t r5 = nouvelle(ana, bruno, "frère");  // the same pair twice: both kept
  // r2 is here because Ana is its b side, and r4 is missing because she is on neither. The spaces
  // of " frère " come back untrimmed.
  EXPECT_EQ(de(ana), "[" + json(r1, ana, bruno, " frère ", "") + "," + json(r2, chloe, ana, "rivale", "") + "," +
                         json(r3, ana, ana, "seul", "") + "," + json(r5, ana, bruno, "frère", "") + "]");
  EXPECT_EQ(de(chloe), "[" + json(r2, chloe, ana, "rivale", "") + "," + json(r4, bruno, chloe, "", "") + "]");
}

TEST_F(Relations, ModifierReecritToutEtSupprimerEfface) {
  const std::int64_t r = nouvelle(ana, bruno, "frère");
  // The keys are shuffled and "autre" is unknown: the record is read by name and the extra key
  // does not cause a refusal.
  Json relation = objet({{"description", " depuis l'enfance "}, {"type_relation", " ami "}, {"b_id", chloe},
                         {"a_id", bruno}, {"id", r}, {"autre", 1}});
  ASSERT_EQ(appeler("modifier_relation", {{"relation", relation}}).value_or("refusé"), "null");
  // Both ends moved, from Ana and Bruno to Bruno and Chloé, so Ana has nothing left.
  EXPECT_EQ(de(ana), "[]");
  EXPECT_EQ(de(chloe), "[" + json(r, bruno, chloe, " ami ", " depuis l'enfance ") + "]");
  // An id that names nothing: null, nothing changed.
  relation["id"] = r + 100;
  EXPECT_EQ(appeler("modifier_relation", {{"relation", relation}}).value_or("refusé"), "null");
  EXPECT_EQ(appeler("supprimer_relation", {{"id", r + 100}}).value_or("refusé"), "null");
  EXPECT_EQ(lignes(), std::to_string(bruno) + ">" + std::to_string(chloe) + ": ami ");
  EXPECT_EQ(appeler("supprimer_relation", {{"id", r}}).value_or("refusé"), "null");
  EXPECT_EQ(lignes(), "");
}

// The schema refuses a character that does not exist: a file error, nothing stored.
TEST_F(Relations, UnPersonnageAbsentEstUneErreurDuFichier) {
  // Stored first so that the last check covers both refusals: no row added by the insert, and this
  // one left as it was by the update.
  const std::int64_t r = nouvelle(ana, bruno, "frère");
  auto ajout = ajouter(ana, 999, "x");
  ASSERT_FALSE(ajout);
  EXPECT_TRUE(ajout.error().starts_with("Erreur du fichier : ")) << ajout.error();
  auto changement = appeler("modifier_relation", {{"relation", objet({{"id", r}, {"a_id", 999}, {"b_id", bruno},
                                                                       {"type_relation", ""}, {"description", ""}})}});
  ASSERT_FALSE(changement);
  EXPECT_TRUE(changement.error().starts_with("Erreur du fichier : ")) << changement.error();
  EXPECT_EQ(lignes(), std::to_string(ana) + ">" + std::to_string(bruno) + ":frère");
}

TEST_F(Relations, UnRecordIncompletEstRefuseParLePont) {
  const std::int64_t r = nouvelle(ana, bruno, "frère");
  // Each record has one fault, a missing field or a null where text is expected. An empty type
  // stands in the first case without being the reason given.
  struct Cas {
    const char* nom;
    Json relation;
    std::string raison;
  } cas[] = {
      {"no description", objet({{"id", r}, {"a_id", ana}, {"b_id", bruno}, {"type_relation", ""}}),
       "missing field `description`"},
      {"a null text", objet({{"id", r}, {"a_id", ana}, {"b_id", bruno}, {"type_relation", nullptr}, {"description", ""}}),
       "invalid type: null, expected a string"},
  };
  for (const Cas& k : cas) {
    SCOPED_TRACE(k.nom);
    auto resultat = appeler("modifier_relation", {{"relation", k.relation}});
    ASSERT_FALSE(resultat);
    EXPECT_EQ(resultat.error(), "invalid args `relation` for command `modifier_relation`: " + k.raison);
  }
  EXPECT_EQ(lignes(), std::to_string(ana) + ">" + std::to_string(bruno) + ":frère");
}

TEST_F(Relations, UnLivreEnLectureSeuleListeMaisNeChangeRien) {
  const std::int64_t r = nouvelle(ana, bruno, "frère");
  // The relation must be written before this: once reopened, the book still lists but answers
  // LECTURE_SEULE to an addition.
  rouvrir(true);
  EXPECT_EQ(de(ana), "[" + json(r, ana, bruno, "frère", "") + "]");
  auto ajout = ajouter(ana, chloe, "x");
  ASSERT_FALSE(ajout);
  EXPECT_EQ(ajout.error(), "LECTURE_SEULE");
  EXPECT_EQ(lignes(), std::to_string(ana) + ">" + std::to_string(bruno) + ":frère");
}

}  // namespace
}  // namespace korvex
