/*
 * Runs the arc-step commands through the dispatcher on a freshly created book and checks the
 * answers, then the stored rows with SQL. The fixture builds the tree and two characters first;
 * each test adds steps that tie a character to a node, then lists them, edits them or changes what
 * they point to. `notes` reduces a listing to a comma-joined string, so a single comparison covers
 * both content and order. Later tests follow the steps through a read-only reopening, the trash
 * and a merge of scenes.
 */
#include "bible/arcs.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "application/json.hpp"
#include "essais.hpp"

namespace korvex {
namespace {

using essais::objet;

// A novel of one chapter holding three scenes, and two characters.
class Arcs : public essais::LivreEssai {
 protected:
  Arcs() : LivreEssai("livres/Roman.korvex") {}

  // The order matters: the book must exist before its nodes are queried, and each new scene needs
  // the id of the one before it. A fatal failure inside a helper returns from that helper only,
  // hence the wrapper around `creer_livre`.
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(creer_livre("Roman", "roman", {"Partie 1", "Chapitre 1", "Scène 1"}));
    // Levels count from 0: the three titles give a part at 0, a chapter at 1 and a scene at 2.
    chapitre = valeur("SELECT id FROM noeud WHERE niveau = 1");
    scenes.push_back(valeur("SELECT id FROM noeud WHERE niveau = 2"));
    for (const char* titre : {"Scène 2", "Scène 3"}) {
      // Adding after `scenes.back()` keeps the vector in reading order, so `scenes[0]` to
      // `scenes[2]` are Scène 1 to Scène 3.
      auto r = appeler("ajouter_noeud", {{"parentId", chapitre}, {"apresId", scenes.back()}, {"titres", Json::array({titre})}});
      ASSERT_TRUE(r) << r.error();
      scenes.push_back(lire_json(*r).value().get<std::int64_t>());
    }
    // Both characters get the same name, so the tests can tell them apart by id alone.
    for (std::int64_t* p : {&ana, &bruno}) {
      auto r = appeler("ajouter_personnage", {{"nom", "x"}});
      ASSERT_TRUE(r) << r.error();
      *p = lire_json(*r).value().get<std::int64_t>();
    }
  }

  // Returns the new step's id, or -1 after a non-fatal failure: a gtest ASSERT cannot be used in a
  // function that returns a value.
  std::int64_t ajouter(std::int64_t personnage, std::int64_t noeud, const std::string& note) {
    auto r = appeler("ajouter_etape_arc", {{"personnageId", personnage}, {"noeudId", noeud}, {"note", note}});
    EXPECT_TRUE(r) << r.error();
    return r ? lire_json(*r).value().get<std::int64_t>() : -1;
  }
  // The notes of a character's steps, as `etapes_arc` lists them.
  std::string notes(std::int64_t personnage) {
    // An error comes back as prefixed text instead of stopping the test, so a failed comparison
    // shows the message.
    auto r = essai.appeler("etapes_arc", objet({{"personnageId", personnage}}));
    if (!r) return "erreur : " + r.error();
    std::string s;
    const Json etapes = lire_json(*r).value();
    for (const Json& e : etapes) s += (s.empty() ? "" : ",") + e["note"].get<std::string>();
    return s;
  }

  std::int64_t chapitre = 0, ana = 0, bruno = 0;
  std::vector<std::int64_t> scenes;
};

TEST_F(Arcs, LesEtapesSuiventLOrdreDeLecture) {
  EXPECT_EQ(notes(ana), "");
  EXPECT_EQ(notes(999), "");
  // The third scene gets the first step, so insertion order and reading order disagree. The ids
  // then run on from e3: a1 is e3 + 1 and Bruno's step is e3 + 2, as the full record below
  // expects.
  const std::int64_t e3 = ajouter(ana, scenes[2], "c");
  ajouter(ana, scenes[0], "a1");
  ajouter(bruno, scenes[0], "autre");
  ajouter(ana, scenes[1], "b");
  ajouter(ana, scenes[0], " a2 ");  // two on one scene: by id
  ajouter(ana, chapitre, "chapitre");  // not a scene: after every scene
  EXPECT_EQ(notes(ana), "a1, a2 ,b,c,chapitre");
  auto r = essai.appeler("etapes_arc", objet({{"personnageId", bruno}}));
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, ecrire_json(Json::array({objet({{"id", e3 + 2}, {"personnage_id", bruno}, {"noeud_id", scenes[0]},
                                                 {"note", "autre"}})})));

  // Moved onto the chapter: last, in id order among the steps that are not on scenes.
  ASSERT_EQ(appeler("modifier_etape_arc", {{"id", e3}, {"noeudId", chapitre}, {"note", "c'"}}).value_or("refusé"),
            "null");
  // e3 is older than the step "chapitre", so its lower id puts it first of the two now on the
  // chapter.
  EXPECT_EQ(notes(ana), "a1, a2 ,b,c',chapitre");
  // The order of the scenes, not of the ids: the third scene moved first.
  ASSERT_TRUE(appeler("deplacer_noeud", {{"id", scenes[2]}, {"parentId", chapitre}, {"index", 0}}));
  ASSERT_TRUE(appeler("modifier_etape_arc", {{"id", e3}, {"noeudId", scenes[2]}, {"note", "c"}}));
  // The scenes now read 3, 1, 2, which gives c, then a1 and a2 by id, then b.
  EXPECT_EQ(notes(ana), "c,a1, a2 ,b,chapitre");
}

TEST_F(Arcs, ChangerOuSupprimerUneEtapeAbsenteNeFaitRien) {
  const std::int64_t e = ajouter(ana, scenes[0], "a");
  // e is the latest step, so e + 1 names none: the command answers null as it does for a real
  // change.
  EXPECT_EQ(appeler("modifier_etape_arc", {{"id", e + 1}, {"noeudId", scenes[1]}, {"note", "x"}}).value_or("refusé"),
            "null");
  EXPECT_EQ(appeler("supprimer_etape_arc", {{"id", e + 1}}).value_or("refusé"), "null");
  EXPECT_EQ(notes(ana), "a");
  EXPECT_EQ(appeler("supprimer_etape_arc", {{"id", e}}).value_or("refusé"), "null");
  EXPECT_EQ(notes(ana), "");
}

TEST_F(Arcs, UnPersonnageOuUnNoeudAbsentEstUneErreurDuFichier) {
  const std::int64_t e = ajouter(ana, scenes[0], "a");
  // Each case has one wrong id and is otherwise valid, so the refusal can come from that id alone.
  for (auto [commande, arguments] :
       {std::pair{"ajouter_etape_arc", objet({{"personnageId", 999}, {"noeudId", scenes[0]}, {"note", ""}})},
        std::pair{"ajouter_etape_arc", objet({{"personnageId", ana}, {"noeudId", 999}, {"note", ""}})},
        std::pair{"modifier_etape_arc", objet({{"id", e}, {"noeudId", 999}, {"note", ""}})}}) {
    auto r = appeler(commande, arguments);
    ASSERT_FALSE(r) << commande;
    EXPECT_TRUE(r.error().starts_with("Erreur du fichier : ")) << r.error();
  }
  // The first step is still the only row: neither refused addition left anything behind.
  EXPECT_EQ(valeur("SELECT count(*) FROM arc_etape"), 1);
}

TEST_F(Arcs, UnLivreEnLectureSeuleListeMaisNeChangeRien) {
  const std::int64_t e = ajouter(ana, scenes[0], "a");
  rouvrir(true);
  EXPECT_EQ(notes(ana), "a");
  for (auto [commande, arguments] :
       {std::pair{"ajouter_etape_arc", objet({{"personnageId", ana}, {"noeudId", scenes[0]}, {"note", ""}})},
        std::pair{"modifier_etape_arc", objet({{"id", e}, {"noeudId", scenes[1]}, {"note", ""}})},
        std::pair{"supprimer_etape_arc", objet({{"id", e}})}}) {
    auto r = appeler(commande, arguments);
    ASSERT_FALSE(r) << commande;
    EXPECT_EQ(r.error(), "LECTURE_SEULE");
  }
  // Calls the function directly on the open book, past the dispatcher, to show that it refuses a
  // read-only book by itself.
  auto emplacement = essai.app.etat->livre_ouvert.verrouiller();
  auto id = inserer_etape_arc(emplacement->value(), ana, scenes[0], "x");
  ASSERT_FALSE(id);
  EXPECT_EQ(id.error(), "LECTURE_SEULE");
}

// A scene deleted takes its steps to the trash; restored after one of its characters was
// deleted, it comes back with the steps, ticks and point of view of those still there only.
TEST_F(Arcs, UneSceneSupprimeePuisRestaureeNeGardeQueLesPersonnagesRestants) {
  ajouter(ana, scenes[1], "a");
  ajouter(bruno, scenes[1], "b");
  ASSERT_TRUE(appeler("modifier_fiche",
                      {{"id", scenes[1]},
                       {"fiche", objet({{"resume", ""}, {"statut", "brouillon"}, {"point_de_vue_id", ana},
                                        {"personnages", Json::array({ana, bruno})}, {"lieu_id", nullptr},
                                        {"objets", Json::array()}, {"fils", Json::array()}, {"date_histoire", ""},
                                        {"couleur", ""}})}}));
  ASSERT_TRUE(appeler("supprimer_noeud", {{"id", scenes[1]}}));
  // This scene held all the steps and ticks of the book, so both tables must be empty.
  EXPECT_EQ(valeur("SELECT count(*) FROM arc_etape"), 0);
  EXPECT_EQ(valeur("SELECT count(*) FROM noeud_personnage"), 0);
  EXPECT_EQ(notes(ana), "");

  ASSERT_TRUE(appeler("supprimer_personnage", {{"id", ana}}));
  // A new character never takes the deleted one's id, so the restore cannot link a stranger.
  auto r = appeler("ajouter_personnage", {{"nom", "Nouvelle"}});
  ASSERT_TRUE(r);
  EXPECT_NE(lire_json(*r).value().get<std::int64_t>(), ana);

  ASSERT_TRUE(appeler("restaurer_corbeille", {{"id", valeur("SELECT id FROM corbeille")}}));
  // Found by title, so the test does not depend on the restored scene keeping its former id.
  const std::int64_t revenue = valeur("SELECT id FROM noeud WHERE titre = 'Scène 2'");
  EXPECT_EQ(notes(bruno), "b");
  EXPECT_EQ(valeur("SELECT noeud_id FROM arc_etape"), revenue);
  // A lone id means a single tick came back; with two, `group_concat` would give a comma-separated
  // pair.
  EXPECT_EQ(texte("SELECT group_concat(personnage_id) FROM noeud_personnage"), std::to_string(bruno));
  EXPECT_EQ(valeur("SELECT point_de_vue_id IS NULL FROM noeud WHERE id = ?1", revenue), 1);
  EXPECT_EQ(valeur("SELECT count(*) FROM pragma_foreign_key_check"), 0);
}

// Merging two scenes moves the steps of the absorbed one onto the one that stays.
TEST_F(Arcs, UneFusionGardeLesEtapes) {
  ajouter(ana, scenes[0], "a");
  ajouter(ana, scenes[1], "b");
  ASSERT_TRUE(appeler("fusionner_scene", {{"id", scenes[0]}}));
  // Both steps now sit on one scene, so their ids decide the order.
  EXPECT_EQ(notes(ana), "a,b");
  EXPECT_EQ(valeur("SELECT count(DISTINCT noeud_id) FROM arc_etape"), 1);
  // Any row will do here, since the line before proved that they all share one node.
  EXPECT_EQ(valeur("SELECT noeud_id FROM arc_etape LIMIT 1"), scenes[0]);
}

}  // namespace
}  // namespace korvex
