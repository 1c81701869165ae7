/*
 * Checks how often names occur in a text, first by calling the counter directly on strings, then
 * through the application's commands on a small book. For the second part a fixture builds four
 * scenes whose ids and creation order differ from their reading order. Its helpers write texts and
 * cards by scene index, then turn the reply of a listing command into one short string. An entry
 * appears there when the scene is linked, when it mentions the name, or both.
 */
#include "bible/apparitions.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "application/json.hpp"
#include "application/texte.hpp"
#include "essais.hpp"

namespace korvex {
namespace {

using essais::objet;

// The bible's counter: case-blind, accent-sensitive, whole words, no overlap, each name apart.
TEST(CompterApparitions, ParLaRegleDeLaBible) {
  // In the first case four of the seven words count: Jean-Pierre, jean, _Jean_ and l'Jean. Hyphen,
  // underscore and apostrophe therefore end a word, while a letter or digit beside the name
  // (Jeanne, Jean2, Jeanjean) rules it out.
  struct Cas {
    const char* nom;
    std::string texte;
    std::vector<std::string> termes;
    // The sum over all terms, so one "Jean" looked up as "Jean" and "jean" gives 2; blank terms
    // add nothing.
    std::uint64_t attendu;
  } cas[] = {
      {"whole words only", "Jean-Pierre, jean, Jeanne, Jean2, Jeanjean, _Jean_, l'Jean.", {"Jean"}, 4},
      {"bold Markdown counts once", "**Jean** partit.", {"Jean"}, 1},
      {"case-blind both ways", "ÉLISE, élise, Élise", {"élise"}, 3},
      {"never accent-blind", "Elise et elise", {"Élise"}, 0},
      {"a combining accent matches only itself", "E\u0301lise et Élise", {"E\u0301lise"}, 1},
      {"a nickname like the name counts twice", "Jean vint.", {"Jean", "jean"}, 2},
      {"a nickname holding the name", "Le vieux Jean dort.", {"Jean", "vieux Jean"}, 2},
      {"blank and padded names", "Ana vit Ana.", {"  ", "", " Ana\t"}, 2},
      {"no overlap", "ha ha ha", {"ha ha"}, 1},
      {"inner spacing as typed", "ha  ha", {"ha ha"}, 0},
      {"a name longer than the text", "Jo", {"Joseph"}, 0},
      {"digits glue like letters", "R2 et R2D2 et 2R2", {"R2"}, 1},
      {"letters of other scripts glue", "Annaé Анна Anna", {"Anna"}, 1},
      {"final sigma folded in the text", "ΟΔΥΣΣΕΥΣ et Οδυσσευς", {"ΟΔΥΣΣΕΥΣ"}, 2},
      {"a capital dotted I lower-cases to two characters", "\u0130stanbul", {"i\u0307stanbul"}, 1},
      {"a capital sigma inside a word and at its end", "ΣΟΦΙΑ, σοφια, ΟΣ", {"σοφια", "ος"}, 3},
      {"capitals of every script", "ÀÉÎÕÜ АННА Ǆemal \u212Aarl", {"àéîõü", "анна", "ǆemal", "karl"}, 4},
      {"nothing to look for", "Ana", {}, 0},
      {"bytes that are no UTF-8 separate words", "Ana\xFF" "Ana \xC3 Ana", {"Ana"}, 3},
  };
  // In the last case the literal is split after \xFF because the A of "Ana" is a hex digit and
  // would otherwise be read as part of the escape.
  for (const Cas& k : cas) {
    SCOPED_TRACE(k.nom);
    EXPECT_EQ(compter_apparitions(k.texte, k.termes), k.attendu);
  }
}

// The counter folds most texts itself, without ICU's string mapping: for every character of the
// first two planes, the fold must give what the full lower-casing of that character gives.
TEST(CompterApparitions, LeRepliAccordeAvecLaCasseCompleteDUnicode) {
  // Gathers at most ten failing characters, so that a broad mismatch still gives a readable
  // message.
  std::vector<std::string> ecarts;
  for (char32_t c = 0x80; c < 0x20000; ++c) {
    // Surrogates are no characters and have no valid UTF-8 form; a lone space would be a blank
    // term, which counts 0 and not 1.
    if ((c >= 0xD800 && c <= 0xDFFF) || est_espace(c)) continue;
    const std::string texte = en_utf8(std::u32string(1, c));
    // The text is a single character and the term its full lower-casing, so exactly one match is
    // due. For U+0130 the term is two characters long, i and U+0307, and must still match.
    if (compter_apparitions(texte, {minuscules_utf8(texte)}) != 1 && ecarts.size() < 10)
      ecarts.push_back(texte);
  }
  EXPECT_EQ(ecarts, std::vector<std::string>{});
}

// A novel of one part with a chapter of three scenes and a second chapter of one, a character,
// a place and an object.
class Apparitions : public essais::LivreEssai {
 protected:
  Apparitions() : LivreEssai("livres/Roman.korvex") {}

  void SetUp() override {
    // A fatal failure inside the helper would only leave the helper; the wrapper makes it end
    // SetUp too.
    ASSERT_NO_FATAL_FAILURE(creer_livre("Roman", "roman", {"Partie 1", "Chapitre 1", "Scène 1"}));
    // These three queries select by level alone, so they must run before other nodes are added,
    // while each level still holds one row.
    const std::int64_t partie = valeur("SELECT id FROM noeud WHERE niveau = 0");
    chapitre = valeur("SELECT id FROM noeud WHERE niveau = 1");
    scenes.push_back(valeur("SELECT id FROM noeud WHERE niveau = 2"));
    // Scène 0 first in reading order but last by id.
    auto r = appeler("ajouter_noeud", {{"parentId", partie}, {"apresId", chapitre},
                                       {"titres", Json::array({"Chapitre 2", "Scène 3"})}});
    ASSERT_TRUE(r) << r.error();
    // Two titles create a chapter and its scene; the id in the reply is taken as the scene's.
    scenes.push_back(lire_json(*r).value().get<std::int64_t>());
    r = appeler("ajouter_noeud", {{"parentId", chapitre}, {"apresId", nullptr}, {"titres", Json::array({"Scène 2"})}});
    ASSERT_TRUE(r) << r.error();
    // The list holds scenes 1 and 3 here, so inserting at position 1 puts scene 2 between them.
    scenes.insert(scenes.begin() + 1, lire_json(*r).value().get<std::int64_t>());
    r = appeler("ajouter_noeud", {{"parentId", partie}, {"apresId", nullptr}, {"titres", Json::array({"Chapitre 0", "Scène 0"})}});
    ASSERT_TRUE(r) << r.error();
    ASSERT_TRUE(appeler("deplacer_noeud", {{"id", valeur("SELECT id FROM noeud WHERE titre = 'Chapitre 0'")},
                                           {"parentId", partie}, {"index", 0}}));
    // The move's reply was not stored in r, which still holds the id of the new scene; at the
    // front it makes each index equal the number in the title.
    scenes.insert(scenes.begin(), lire_json(*r).value().get<std::int64_t>());
    ana = nouveau("ajouter_personnage", {{"nom", "Ana"}});
    port = nouveau("ajouter_element", {{"sorte", "lieu"}, {"nom", "Port"}});
    cle = nouveau("ajouter_element", {{"sorte", "objet"}, {"nom", "Clé"}});
  }

  // ASSERT macros need a void function, so a failure is recorded with EXPECT and -1 returned as
  // the id.
  std::int64_t nouveau(const std::string& commande, const Json& arguments) {
    auto r = appeler(commande, arguments);
    EXPECT_TRUE(r) << r.error();
    return r ? lire_json(*r).value().get<std::int64_t>() : -1;
  }
  // Saves the title along with the text, keeping the one given in SetUp.
  void ecrire(std::size_t scene, const std::string& texte_md) {
    auto r = appeler("enregistrer_texte", {{"id", scenes[scene]}, {"titre", "Scène " + std::to_string(scene)},
                                           {"texteMd", texte_md}});
    ASSERT_TRUE(r) << r.error();
  }
  // Sends a whole card, replacing the links set before. Ana is the point of view in all of them,
  // so any listing that took this for a link would show it.
  void fiche(std::int64_t noeud, Json personnages, Json lieu, Json objets) {
    auto r = appeler("modifier_fiche",
                     {{"id", noeud},
                      {"fiche", objet({{"resume", ""}, {"statut", "brouillon"}, {"point_de_vue_id", ana},
                                       {"personnages", personnages}, {"lieu_id", lieu}, {"objets", objets},
                                       {"fils", Json::array()}, {"date_histoire", ""}, {"couleur", ""}})}});
    ASSERT_TRUE(r) << r.error();
  }
  // "scene index:cochee:mentions" for each entry listed.
  std::string liste(const std::string& commande, const std::string& cle_id, std::int64_t id) {
    // An error becomes part of the string, which lets the tests compare failures and results the
    // same way.
    auto r = essai.appeler(commande, objet({{cle_id, id}}));
    if (!r) return "erreur : " + r.error();
    std::string s;
    const Json liste = lire_json(*r).value();
    for (const Json& a : liste) {
      // An id that is not one of the scenes ends the search at 4, so a chapter listed by mistake
      // would show up as "4:".
      std::size_t i = 0;
      while (i < scenes.size() && scenes[i] != a["noeud_id"].get<std::int64_t>()) ++i;
      s += (s.empty() ? "" : " ") + std::to_string(i) + ":" + (a["cochee"].get<bool>() ? "oui" : "non") + ":" +
           std::to_string(a["mentions"].get<std::uint64_t>());
    }
    return s;
  }

  std::int64_t chapitre = 0, ana = 0, port = 0, cle = 0;
  std::vector<std::int64_t> scenes;  // in reading order
};

TEST_F(Apparitions, UnPersonnageLieOuNommeDansLOrdreDeLecture) {
  EXPECT_EQ(liste("apparitions", "personnageId", ana), "");
  // Written out of reading order, so the expected order cannot come from the order of saving.
  ecrire(3, "Ana et **Ana**.");
  ecrire(0, "ANA rit. Anatole aussi.");
  ecrire(2, "Personne ici.");
  fiche(scenes[1], Json::array({ana}), nullptr, Json::array());
  // A chapter's card links Ana; the point of view of scene 2 is no link.
  fiche(chapitre, Json::array({ana}), nullptr, Json::array());
  fiche(scenes[2], Json::array(), nullptr, Json::array());
  // "Anatole" is another word, hence 1 for scene 0. Scene 1 is listed for its link alone, and
  // scene 2, with neither link nor mention, is left out.
  EXPECT_EQ(liste("apparitions", "personnageId", ana), "0:non:1 1:oui:0 3:non:2");
  // Other names count too, each on its own; the title never.
  auto p = lire_json(essai.appeler("lire_personnage", objet({{"id", ana}})).value()).value();
  // The name and the nickname "Ana" both count, doubling scene 0 to 2 and scene 3 to 4; "Personne"
  // brings in scene 2, and the blank nickname adds nothing.
  p["surnoms"] = Json::array({"Personne", " ", "Ana"});
  ASSERT_TRUE(appeler("modifier_personnage", {{"personnage", p}}));
  EXPECT_EQ(liste("apparitions", "personnageId", ana), "0:non:2 1:oui:0 2:non:1 3:non:4");

  auto r = essai.appeler("apparitions", objet({{"personnageId", ana}}));
  ASSERT_TRUE(r);
  // Comparing the dumped text fixes the order of the keys as well as their values.
  EXPECT_EQ(lire_json(*r).value()[1].dump(),
            R"({"noeud_id":)" + std::to_string(scenes[1]) + R"(,"titre":"Scène 1","cochee":true,"mentions":0})");
}

TEST_F(Apparitions, UnLieuParLaPlaceDesScenesUnObjetParSesCoches) {
  ecrire(2, "Le port, la clé, le Port.");
  fiche(scenes[0], Json::array(), port, Json::array({cle}));
  // The place ticked as an object is not looked at (the card keeps objects only).
  executer("INSERT INTO noeud_element VALUES (" + std::to_string(scenes[3]) + ", " + std::to_string(port) + ")");
  // Scene 0 is listed through its card's place and scene 2 through its two mentions; scene 3 stays
  // out despite the row just inserted.
  EXPECT_EQ(liste("apparitions_element", "id", port), "0:oui:0 2:non:2");
  EXPECT_EQ(liste("apparitions_element", "id", cle), "0:oui:0 2:non:1");
}

TEST_F(Apparitions, UneEntreeAbsenteEstIntrouvable) {
  // The ids kept by the fixture were valid until here, so the commands meet entries that are gone.
  executer("DELETE FROM personnage; DELETE FROM element");
  struct Cas {
    const char* commande;
    const char* cle;
    std::int64_t id;
    std::string fr, en;
  } cas[] = {
      {"apparitions", "personnageId", ana, "Personnage introuvable.", "Character not found."},
      {"apparitions_element", "id", port, "Fiche introuvable.", "Card not found."},
  };
  for (const Cas& k : cas) {
    SCOPED_TRACE(k.commande);
    EXPECT_EQ(liste(k.commande, k.cle, k.id), "erreur : " + k.fr);
    // Declared after the French check and destroyed at the end of the pass, so the next case
    // starts in French again.
    essais::LangueAnglaise anglais;
    EXPECT_EQ(liste(k.commande, k.cle, k.id), "erreur : " + k.en);
  }
}

TEST_F(Apparitions, UnLivreEnLectureSeuleRepondPareil) {
  // The text has to be saved before the book is reopened read-only.
  ecrire(1, "Ana");
  rouvrir(true);
  EXPECT_EQ(liste("apparitions", "personnageId", ana), "1:non:1");
  // An object that exists but is neither linked nor mentioned gives an empty list, not an error.
  EXPECT_EQ(liste("apparitions_element", "id", cle), "");
}

}  // namespace
}  // namespace korvex
