#include "statistiques/objectifs.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "application/json.hpp"
#include "essais.hpp"

namespace korvex {
namespace {

using essais::objet;

// A real novel, made through the dispatcher: Partie 1 > Chapitre 1 > Scène 1.
class Objectifs_ : public essais::LivreEssai {
 protected:
  Objectifs_() : LivreEssai("livres/Roman.korvex") {}

  void SetUp() override {
    essai.plateforme.horloge = essais::heure("2025-03-14T09:05:30");
    ASSERT_NO_FATAL_FAILURE(creer_livre("Roman", "roman", {"Partie 1", "Chapitre 1", "Scène 1"}));
    chapitre = valeur("SELECT id FROM noeud WHERE niveau = 1");
  }

  // The book's goal columns and every node's goal and deadline, as one text.
  std::string colonnes() {
    return texte(
        "SELECT quote(objectif_total) || ',' || quote(date_limite) || ',' || quote(objectif_jour) || ',' || "
        "quote(objectif_seance) || ' | ' || (SELECT group_concat(id || ':' || quote(objectif) || ':' || "
        "quote(echeance), ';') FROM noeud) FROM livre");
  }
  // The goals as the report hands them back.
  std::string rapportes() {
    auto r = essai.appeler("statistiques");
    if (!r) return "erreur : " + r.error();
    return ecrire_json(lire_json(*r).value()["objectifs"]);
  }

  std::int64_t chapitre = 0;
};

// Argument texts read as the bridge reads them: the page's JSON, not a value built here.
Json argument(const std::string& texte) { return lire_json(texte).value(); }

TEST_F(Objectifs_, LeLivreGardeSesObjectifsTelsQuEnvoyesSansBorneNiFormat) {
  struct Cas {
    const char* nom;
    const char* objectifs;  // the argument's JSON text
    const char* rapport;    // the report's `objectifs` afterwards
  } cas[] = {
      {"all four", R"({"total":80000,"date_limite":"2026-06-30","jour":1000,"seance":400})",
       R"({"total":80000,"date_limite":"2026-06-30","jour":1000,"seance":400})"},
      {"keys in another order, unknown keys ignored", R"({"seance":5,"autre":[1.5],"jour":6,"date_limite":"x","total":7})",
       R"({"total":7,"date_limite":"x","jour":6,"seance":5})"},
      {"no bound and no date format", R"({"total":-5,"date_limite":"pas une date <b>x</b>","jour":0,"seance":null})",
       R"({"total":-5,"date_limite":"pas une date <b>x</b>","jour":0,"seance":null})"},
      {"the 64-bit bounds", R"({"total":9223372036854775807,"jour":-9223372036854775808})",
       R"({"total":9223372036854775807,"date_limite":null,"jour":-9223372036854775808,"seance":null})"},
      {"an array in the record's order", R"([80000,null,1000,null])",
       R"({"total":80000,"date_limite":null,"jour":1000,"seance":null})"},
      {"an empty object clears all four", R"({})", R"({"total":null,"date_limite":null,"jour":null,"seance":null})"},
  };
  const std::string modifie_le = texte("SELECT modifie_le FROM livre");
  for (const Cas& k : cas) {
    SCOPED_TRACE(k.nom);
    // Something set before, so that a goal left out is seen cleared.
    ASSERT_TRUE(appeler("modifier_objectifs", {{"objectifs", argument(R"([1,"d",2,3])")}}));
    essai.plateforme.horloge = essais::heure("2025-03-15T10:00:00");
    auto r = appeler("modifier_objectifs", {{"objectifs", argument(k.objectifs)}});
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, "null");
    EXPECT_EQ(rapportes(), k.rapport);
    EXPECT_EQ(avec_connexion([](base::Connexion& c) { return lire_objectifs(c); }).value(),
              en_objectifs(lire_json(k.rapport).value()).value());
  }
  // Goals are no change of the manuscript.
  EXPECT_EQ(texte("SELECT modifie_le FROM livre"), modifie_le);
  EXPECT_EQ(valeur("SELECT count(*) FROM activite_jour") + valeur("SELECT count(*) FROM seance"), 0);
}

TEST_F(Objectifs_, UnNoeudDeToutNiveauPrendSonObjectifEtSonEcheanceEtLesPerdQuandIlsManquent) {
  const std::int64_t partie = valeur("SELECT id FROM noeud WHERE niveau = 0");
  const std::int64_t scene = valeur("SELECT id FROM noeud WHERE niveau = 2");
  const std::string modifie_le = texte("SELECT modifie_le FROM livre");
  const std::string noeud_modifie = texte("SELECT group_concat(modifie_le) FROM noeud");
  struct Cas {
    const char* nom;
    std::int64_t id;
    const char* arguments;  // besides `chemin` and `id`
  } cas[] = {
      {"a chapter", chapitre, R"({"objectif":3000,"echeance":"2026-03-01"})"},
      {"a part, any text", partie, R"({"objectif":-1,"echeance":"bientôt"})"},
      {"a scene", scene, R"({"objectif":250})"},
      {"the chapter's cleared", chapitre, R"({})"},
      {"the part's cleared by nulls", partie, R"({"objectif":null,"echeance":null})"},
  };
  const std::string attendu[] = {
      "NULL,NULL,NULL,NULL | 1:NULL:NULL;2:3000:'2026-03-01';3:NULL:NULL",
      "NULL,NULL,NULL,NULL | 1:-1:'bientôt';2:3000:'2026-03-01';3:NULL:NULL",
      "NULL,NULL,NULL,NULL | 1:-1:'bientôt';2:3000:'2026-03-01';3:250:NULL",
      "NULL,NULL,NULL,NULL | 1:-1:'bientôt';2:NULL:NULL;3:250:NULL",
      "NULL,NULL,NULL,NULL | 1:NULL:NULL;2:NULL:NULL;3:250:NULL",
  };
  ASSERT_EQ(partie, 1);
  ASSERT_EQ(chapitre, 2);
  ASSERT_EQ(scene, 3);
  for (std::size_t i = 0; i < std::size(cas); ++i) {
    SCOPED_TRACE(cas[i].nom);
    Json a = argument(cas[i].arguments);
    a["id"] = cas[i].id;
    auto r = appeler("modifier_objectif_noeud", a);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, "null");
    EXPECT_EQ(colonnes(), attendu[i]);
  }
  // A node deleted meanwhile: nothing changes, and it is no error.
  auto r = appeler("modifier_objectif_noeud", {{"id", 999}, {"objectif", 5}});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, "null");
  EXPECT_EQ(colonnes(), attendu[4]);
  EXPECT_EQ(texte("SELECT modifie_le FROM livre"), modifie_le);
  EXPECT_EQ(texte("SELECT group_concat(modifie_le) FROM noeud"), noeud_modifie);
}

// The bridge's own text, the same in both languages, and nothing written: a goal is never cut
// to a whole number or held at a bound. (An integer beyond 64 bits in either direction does not
// even pass the JSON reader: the bench's tests send those lines.)
TEST_F(Objectifs_, UnObjectifQuiNEstPasUnEntierSur64BitsEstRefuseDansLesDeuxLangues) {
  struct Cas {
    const char* commande;
    const char* arguments;  // besides `chemin`
    const char* refus;
  } cas[] = {
      {"modifier_objectifs", R"({"objectifs":{"total":1.5}})",
       "invalid args `objectifs` for command `modifier_objectifs`: invalid type: floating point, expected i64"},
      {"modifier_objectifs", R"({"objectifs":{"jour":80000.0}})",
       "invalid args `objectifs` for command `modifier_objectifs`: invalid type: floating point, expected i64"},
      {"modifier_objectifs", R"({"objectifs":{"seance":1e3}})",
       "invalid args `objectifs` for command `modifier_objectifs`: invalid type: floating point, expected i64"},
      {"modifier_objectifs", R"({"objectifs":{"total":9223372036854775808}})",
       "invalid args `objectifs` for command `modifier_objectifs`: invalid value: integer, expected i64"},
      {"modifier_objectifs", R"({"objectifs":{"total":"80000"}})",
       "invalid args `objectifs` for command `modifier_objectifs`: invalid type: string, expected i64"},
      {"modifier_objectifs", R"({"objectifs":{"date_limite":20260630}})",
       "invalid args `objectifs` for command `modifier_objectifs`: invalid type: integer, expected a string"},
      {"modifier_objectifs", R"({"objectifs":[80000,null,1000]})",
       "invalid args `objectifs` for command `modifier_objectifs`: invalid length 3, expected struct Objectifs with 4 elements"},
      {"modifier_objectifs", R"({"objectifs":[80000,null,1000,null,5]})",
       "invalid args `objectifs` for command `modifier_objectifs`: invalid length 5, expected struct Objectifs with 4 elements"},
      {"modifier_objectifs", R"({"objectifs":[80000,null,1.5,null]})",
       "invalid args `objectifs` for command `modifier_objectifs`: invalid type: floating point, expected i64"},
      {"modifier_objectifs", R"({"objectifs":"80000"})",
       "invalid args `objectifs` for command `modifier_objectifs`: invalid type: string, expected struct Objectifs"},
      {"modifier_objectifs", R"({"objectifs":null})",
       "invalid args `objectifs` for command `modifier_objectifs`: invalid type: null, expected struct Objectifs"},
      {"modifier_objectifs", R"({})",
       "invalid args `objectifs` for command `modifier_objectifs`: command modifier_objectifs missing required key objectifs"},
      {"modifier_objectif_noeud", R"({"id":2,"objectif":2999.9})",
       "invalid args `objectif` for command `modifier_objectif_noeud`: invalid type: floating point, expected i64"},
      {"modifier_objectif_noeud", R"({"id":2,"objectif":9223372036854775808})",
       "invalid args `objectif` for command `modifier_objectif_noeud`: invalid value: integer, expected i64"},
      {"modifier_objectif_noeud", R"({"id":2,"objectif":"3000"})",
       "invalid args `objectif` for command `modifier_objectif_noeud`: invalid type: string, expected i64"},
      {"modifier_objectif_noeud", R"({"id":2,"echeance":false})",
       "invalid args `echeance` for command `modifier_objectif_noeud`: invalid type: boolean, expected a string"},
      {"modifier_objectif_noeud", R"({"id":2.0,"objectif":3000})",
       "invalid args `id` for command `modifier_objectif_noeud`: invalid type: floating point, expected i64"},
      {"modifier_objectif_noeud", R"({"objectif":3000})",
       "invalid args `id` for command `modifier_objectif_noeud`: command modifier_objectif_noeud missing required key id"},
  };
  ASSERT_TRUE(appeler("modifier_objectifs", {{"objectifs", argument(R"([100,"d",10,1])")}}));
  ASSERT_TRUE(appeler("modifier_objectif_noeud", {{"id", chapitre}, {"objectif", 7}, {"echeance", "e"}}));
  const std::string avant = colonnes();
  for (const Cas& k : cas) {
    for (bool anglais : {false, true}) {
      SCOPED_TRACE(std::string(k.arguments) + (anglais ? ", en" : ", fr"));
      std::optional<essais::LangueAnglaise> langue;
      if (anglais) langue.emplace();
      auto r = appeler(k.commande, argument(k.arguments));
      ASSERT_FALSE(r) << *r;
      EXPECT_EQ(r.error(), k.refus);
      EXPECT_EQ(colonnes(), avant);
    }
  }
}

TEST_F(Objectifs_, UnLivreEnLectureSeuleRapporteSesObjectifsEtRefuseDeLesChanger) {
  ASSERT_TRUE(appeler("modifier_objectifs", {{"objectifs", argument(R"([80000,"2026-06-30",1000,null])")}}));
  ASSERT_TRUE(appeler("modifier_objectif_noeud", {{"id", chapitre}, {"objectif", 3000}}));
  const std::string avant = colonnes();
  rouvrir(true);
  for (bool anglais : {false, true}) {
    std::optional<essais::LangueAnglaise> langue;
    if (anglais) langue.emplace();
    for (auto [commande, arguments] :
         {std::pair{"modifier_objectifs", R"({"objectifs":{}})"},
          std::pair{"modifier_objectif_noeud", R"({"id":2,"objectif":1,"echeance":"x"})"}}) {
      SCOPED_TRACE(std::string(commande) + (anglais ? ", en" : ", fr"));
      auto r = appeler(commande, argument(arguments));
      ASSERT_FALSE(r) << *r;
      EXPECT_EQ(r.error(), "LECTURE_SEULE");
    }
    EXPECT_EQ(rapportes(), R"({"total":80000,"date_limite":"2026-06-30","jour":1000,"seance":null})");
  }
  rouvrir(false);
  EXPECT_EQ(colonnes(), avant);
}

}  // namespace
}  // namespace korvex
