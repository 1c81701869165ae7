/*
 * Checks plot threads and their links to nodes through the dispatcher: adding, listing, renaming,
 * deleting, and refusals. A thread is made by its own command, but a link is made by saving a
 * scene card that lists the thread, so the tests add threads first and then call `lier`. Thread
 * lists are compared as exact text; links are sorted first because they come in no fixed order.
 * One test plants a damaged link with SQL to see the reading fail.
 */
#include "bible/fils.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "application/json.hpp"
#include "essais.hpp"

namespace korvex {
namespace {

using essais::objet;

// A real book for young readers with two chapters of one scene each, created through the
// dispatcher, without threads.
class Fils : public essais::LivreEssai {
 protected:
  Fils() : LivreEssai("livres/Conte.korvex") {}

  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(creer_livre("Conte", "jeunesse", {"Chapitre 1", "Scène 1"}));
    // A null parent puts the new branch at the top of the tree, and the two titles create a
    // chapter with a scene inside it.
    auto r = appeler("ajouter_noeud", {{"parentId", nullptr}, {"apresId", nullptr},
                                       {"titres", Json::array({"Chapitre 2", "Scène 2"})}});
    ASSERT_TRUE(r) << r.error();
    // Looked up by title because each level now holds two nodes.
    chapitre = valeur("SELECT id FROM noeud WHERE titre = 'Chapitre 1'");
    scene1 = valeur("SELECT id FROM noeud WHERE titre = 'Scène 1'");
    scene2 = valeur("SELECT id FROM noeud WHERE titre = 'Scène 2'");
  }

  std::int64_t ajouter(const std::string& nom, const std::string& couleur = "") {
    auto r = appeler("ajouter_fil", {{"nom", nom}, {"couleur", couleur}});
    EXPECT_TRUE(r) << r.error();
    return r ? lire_json(*r).value().get<std::int64_t>() : -1;
  }
  std::string fils() {
    auto r = essai.appeler("fils_intrigue");
    return r ? *r : "erreur : " + r.error();
  }
  // The links, sorted: the command gives them in no defined order.
  std::vector<std::pair<std::int64_t, std::int64_t>> liens() {
    // Each link is an array [node id, thread id]. A failed call is recorded and gives an empty
    // vector, so the caller's comparison fails as well.
    auto r = essai.appeler("liens_fils");
    EXPECT_TRUE(r) << r.error();
    std::vector<std::pair<std::int64_t, std::int64_t>> paires;
    if (!r) return paires;
    const Json liste = lire_json(*r).value();
    for (const Json& p : liste) {
      EXPECT_TRUE(p.is_array() && p.size() == 2) << *r;
      paires.emplace_back(p[0].get<std::int64_t>(), p[1].get<std::int64_t>());
    }
    // Sorted by node id, then by thread id: expected lists must be written in that order.
    std::sort(paires.begin(), paires.end());
    return paires;
  }
  // The scene card with these threads, through the command the grid uses.
  void lier(std::int64_t scene, const std::vector<std::int64_t>& ids) {
    // Saves a whole card: apart from the status and the threads, the fields sent are empty. The
    // point of view and the place are left out, which the command accepts.
    auto r = appeler("modifier_fiche", {{"id", scene},
                                        {"fiche", objet({{"resume", ""},
                                                         {"statut", "brouillon"},
                                                         {"personnages", Json::array()},
                                                         {"objets", Json::array()},
                                                         {"fils", ids},
                                                         {"date_histoire", ""},
                                                         {"couleur", ""}})}});
    ASSERT_TRUE(r) << r.error();
  }
  // Gives the threads as compact JSON, such as "[3]", to check that the card agrees with the list
  // of links.
  std::string fils_de_la_fiche(std::int64_t scene) {
    auto r = essai.appeler("lire_fiche", objet({{"id", scene}}));
    return r ? lire_json(*r).value()["fils"].dump() : "erreur : " + r.error();
  }

  std::int64_t chapitre = 0, scene1 = 0, scene2 = 0;
};

// The order is passed as text because the exact form of the number counts: 1.0, not 1.
std::string fil(std::int64_t id, const std::string& nom, const std::string& couleur, const std::string& ordre) {
  return R"({"id":)" + std::to_string(id) + R"(,"nom":")" + nom + R"(","couleur":")" + couleur + R"(","ordre":)" +
         ordre + "}";
}

TEST_F(Fils, UnLivreSansFilNiLienDonneDesListesVides) {
  EXPECT_EQ(fils(), "[]");
  auto r = essai.appeler("liens_fils");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, "[]");
}

TEST_F(Fils, UnNouveauFilEstRogneGardeSaCouleurEtVientEnDernier) {
  const std::string date_du_livre = texte("SELECT modifie_le FROM livre WHERE id = 1");
  const std::int64_t a = ajouter("  La vengeance\t", " jaune ");
  // The ideographic space U+3000 is trimmed like ordinary white space. The name ends up empty, and
  // the thread is accepted all the same.
  const std::int64_t b = ajouter("\u3000 \n", "");
  const std::int64_t c = ajouter("Le trésor", "bleu");
  // The colour keeps its outer spaces, unlike the name. The orders go up by one from 1.0.
  EXPECT_EQ(fils(), "[" + fil(a, "La vengeance", " jaune ", "1.0") + "," + fil(b, "", "", "2.0") + "," +
                        fil(c, "Le trésor", "bleu", "3.0") + "]");
  EXPECT_EQ(liens(), (std::vector<std::pair<std::int64_t, std::int64_t>>{}));
  EXPECT_EQ(texte("SELECT modifie_le FROM livre WHERE id = 1"), date_du_livre);
}

TEST_F(Fils, LaListeSuitLOrdrePuisLId) {
  const std::int64_t a = ajouter("Zèbre"), b = ajouter("Abeille"), c = ajouter("Merle");
  // Equal orders: the id decides, not the name; an order as the book holds it, even a fraction.
  executer("UPDATE fil SET ordre = 0.5 WHERE id IN (" + std::to_string(a) + ", " + std::to_string(b) + ")");
  // Zèbre and Abeille share 0.5, and Zèbre comes first because it was created first; sorting by
  // name would swap them.
  EXPECT_EQ(fils(), "[" + fil(a, "Zèbre", "", "0.5") + "," + fil(b, "Abeille", "", "0.5") + "," +
                        fil(c, "Merle", "", "3.0") + "]");
  // The next one still goes after the greatest.
  const std::int64_t d = ajouter("Loup");
  // The greatest order is still Merle's 3.0, so the new thread gets 4.0.
  EXPECT_EQ(valeur<double>("SELECT ordre FROM fil WHERE id = ?1", d), 4.0);
}

TEST_F(Fils, ModifierChangeLeNomRogneEtLaCouleurTelleQuelle) {
  const std::int64_t a = ajouter("Vengeance", "jaune"), b = ajouter("Trésor", "bleu");
  lier(scene1, {a, b});
  // The cases run in turn on the same book, so each expected list includes the changes of the ones
  // before. The last uses an id that no thread has: the answer is null and the list does not move.
  struct Cas {
    const char* nom;
    std::int64_t id;
    std::string envoye, couleur;
    std::string attendu;
  } cas[] = {
      {"rename", a, "  La vengeance ", " rouge ",
       "[" + fil(a, "La vengeance", " rouge ", "1.0") + "," + fil(b, "Trésor", "bleu", "2.0") + "]"},
      {"a name that trims to nothing", b, " \t", "",
       "[" + fil(a, "La vengeance", " rouge ", "1.0") + "," + fil(b, "", "", "2.0") + "]"},
      {"an id that names no thread", b + 100, "Autre", "vert",
       "[" + fil(a, "La vengeance", " rouge ", "1.0") + "," + fil(b, "", "", "2.0") + "]"},
  };
  for (const Cas& k : cas) {
    SCOPED_TRACE(k.nom);
    auto r = appeler("modifier_fil", {{"id", k.id}, {"nom", k.envoye}, {"couleur", k.couleur}});
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, "null");
    EXPECT_EQ(fils(), k.attendu);
  }
  // Its links stay.
  EXPECT_EQ(liens(), (std::vector<std::pair<std::int64_t, std::int64_t>>{{scene1, a}, {scene1, b}}));
}

TEST_F(Fils, SupprimerUnFilEnleveSesLiensEtGardeLesScenes) {
  const std::int64_t a = ajouter("Vengeance"), b = ajouter("Trésor");
  lier(scene1, {a, b});
  lier(scene2, {b});
  // A link that the tables allow but the grid ignores: a chapter's.
  lier(chapitre, {a});
  // The nodes were created in the order chapter, scene 1, scene 2, so their ids sort that way.
  EXPECT_EQ(liens(), (std::vector<std::pair<std::int64_t, std::int64_t>>{
                         {chapitre, a}, {scene1, a}, {scene1, b}, {scene2, b}}));

  auto r = appeler("supprimer_fil", {{"id", b}});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, "null");
  EXPECT_EQ(fils(), "[" + fil(a, "Vengeance", "", "1.0") + "]");
  // Both links of b are gone, on either scene; those of a stay, the chapter's included.
  EXPECT_EQ(liens(), (std::vector<std::pair<std::int64_t, std::int64_t>>{{chapitre, a}, {scene1, a}}));
  EXPECT_EQ(fils_de_la_fiche(scene1), "[" + std::to_string(a) + "]");
  EXPECT_EQ(fils_de_la_fiche(scene2), "[]");
  // Two chapters and two scenes: deleting the thread removed no node.
  EXPECT_EQ(valeur("SELECT count(*) FROM noeud"), 4);

  // Again, or an id that never was: nothing, and no error.
  for (std::int64_t id : {b, std::int64_t{9999}}) {
    // b was deleted just above and 9999 was never given; both calls answer null and leave the
    // other thread alone.
    r = appeler("supprimer_fil", {{"id", id}});
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, "null");
  }
  EXPECT_EQ(fils(), "[" + fil(a, "Vengeance", "", "1.0") + "]");
}

TEST_F(Fils, UnLienIllisibleFaitEchouerToutLaListe) {
  const std::int64_t a = ajouter("Vengeance");
  // A sound link comes first, so that the failure below shows that one bad row spoils the whole
  // answer instead of being skipped.
  lier(scene1, {a});
  // A damaged row that the foreign keys would have refused.
  executer("PRAGMA foreign_keys = OFF; INSERT INTO noeud_fil (noeud_id, fil_id) VALUES ('x', " +
           std::to_string(a) + "); PRAGMA foreign_keys = ON");
  // The damaged row has a text where a node id belongs. The answer is an error with the file
  // prefix, not a shorter list.
  auto r = essai.appeler("liens_fils");
  ASSERT_FALSE(r) << *r;
  EXPECT_TRUE(r.error().starts_with("Erreur du fichier : ")) << r.error();
  essais::LangueAnglaise anglais;
  r = essai.appeler("liens_fils");
  ASSERT_FALSE(r) << *r;
  EXPECT_TRUE(r.error().starts_with("File error: ")) << r.error();
}

TEST_F(Fils, UnLivreEnLectureSeuleListeMaisNeChangeRien) {
  const std::int64_t a = ajouter("Vengeance", "jaune");
  lier(scene2, {a});
  // The thread and its link are written before the reopening, as nothing can be added after it.
  rouvrir(true);
  EXPECT_EQ(fils(), "[" + fil(a, "Vengeance", "jaune", "1.0") + "]");
  EXPECT_EQ(liens(), (std::vector<std::pair<std::int64_t, std::int64_t>>{{scene2, a}}));
  const std::pair<const char*, Json> changements[] = {
      {"ajouter_fil", objet({{"nom", "Trésor"}, {"couleur", ""}})},
      {"modifier_fil", objet({{"id", a}, {"nom", "Autre"}, {"couleur", ""}})},
      {"supprimer_fil", objet({{"id", a}})},
  };
  for (const auto& [nom, arguments] : changements) {
    SCOPED_TRACE(nom);
    auto r = appeler(nom, arguments);
    ASSERT_FALSE(r) << *r;
    EXPECT_EQ(r.error(), "LECTURE_SEULE");
  }
  // The refused calls left the name, the colour and the order as they were.
  EXPECT_EQ(fils(), "[" + fil(a, "Vengeance", "jaune", "1.0") + "]");
}

TEST_F(Fils, LesArgumentsManquantsSontRefusesParLePont) {
  // Arguments are checked strictly: a missing colour is not taken as empty, the text "1" is not
  // turned into a number, and 1.0 is not accepted as an integer. Each message names the argument
  // and the command.
  struct Cas {
    const char* commande;
    Json arguments;
    std::string erreur;
  } cas[] = {
      {"ajouter_fil", objet({{"nom", "Trésor"}}),
       "invalid args `couleur` for command `ajouter_fil`: command ajouter_fil missing required key couleur"},
      {"modifier_fil", objet({{"id", "1"}, {"nom", "a"}, {"couleur", ""}}),
       "invalid args `id` for command `modifier_fil`: invalid type: string, expected i64"},
      {"supprimer_fil", objet({{"id", 1.0}}),
       "invalid args `id` for command `supprimer_fil`: invalid type: floating point, expected i64"},
  };
  for (const Cas& k : cas) {
    SCOPED_TRACE(k.commande);
    auto r = appeler(k.commande, k.arguments);
    ASSERT_FALSE(r) << *r;
    EXPECT_EQ(r.error(), k.erreur);
  }
  // The refused addition created no thread.
  EXPECT_EQ(fils(), "[]");
}

}  // namespace
}  // namespace korvex
