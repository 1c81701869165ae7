#include "statistiques/rapport.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "application/json.hpp"
#include "essais.hpp"

namespace korvex {
namespace {

using essais::objet;
namespace ch = std::chrono;

const std::string zeros_24 = "[0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0]";

// The 24 hour counters with the given ones set.
std::string heures(std::map<int, std::int64_t> reglees) {
  Json h = Json::array();
  for (int i = 0; i < 24; ++i) h.push_back(reglees.contains(i) ? reglees[i] : 0);
  return ecrire_json(h);
}

// A real book made through the dispatcher on a frozen clock; the report asked as the page asks it.
class Rapport : public essais::LivreEssai {
 protected:
  Rapport() : LivreEssai("livres/Roman.korvex") {}

  void SetUp() override {
    essai.plateforme.horloge = essais::heure("2025-03-14T08:00:00");
    ASSERT_NO_FATAL_FAILURE(creer_livre("Roman", "roman", {"Partie 1", "Chapitre 1", "Scène 1"}));
  }

  std::string rapport() {
    auto r = essai.appeler("statistiques");
    return r ? *r : "erreur : " + r.error();
  }
  Json rapport_json() {
    const std::string r = rapport();
    auto j = lire_json(r);
    EXPECT_TRUE(j) << r;
    return j.value_or(Json());
  }
  // One part of the report, as text.
  std::string partie(const std::string& cle) { return ecrire_json(rapport_json()[cle]); }

  void ecrire(std::int64_t scene, const std::string& heure, const std::string& texte) {
    essai.plateforme.horloge = essais::heure(heure);
    auto r = appeler("enregistrer_texte", {{"id", scene}, {"titre", "Scène"}, {"texteMd", texte}});
    ASSERT_TRUE(r) << r.error();
  }
  // A session stored as the book holds it, whatever its texts.
  void seance(const std::string& debut, const std::string& fin, std::int64_t ajoutes, std::int64_t retires = 0) {
    avec_connexion([&](base::Connexion& c) {
      auto ok = c.modifier(
          "INSERT INTO seance (debut, fin, mots_debut, mots_fin, mots_ajoutes, mots_retires) VALUES (?1, ?2, 0, 0, ?3, ?4)",
          debut, fin, ajoutes, retires);
      ASSERT_TRUE(ok) << ok.error();
    });
  }
  void jour(const std::string& date, std::int64_t ajoutes, std::int64_t retires = 0) {
    avec_connexion([&](base::Connexion& c) {
      auto ok = c.modifier("INSERT INTO activite_jour (date, ajoutes, retires) VALUES (?1, ?2, ?3)", date, ajoutes,
                           retires);
      ASSERT_TRUE(ok) << ok.error();
    });
  }
};

TEST_F(Rapport, UnLivreNeufRapporteSonChapitreVideSaSceneEnBrouillonEtAucunObjectif) {
  essai.plateforme.horloge = essais::heure("2025-03-15T23:59:59.900");
  const std::int64_t chapitre = valeur("SELECT id FROM noeud WHERE niveau = 1");
  EXPECT_EQ(rapport(), R"({"aujourdhui":"2025-03-15","mots_total":0,"par_jour":[],"seances":[],"heures":)" + zeros_24 +
                           R"(,"par_conteneur":[{"id":)" + std::to_string(chapitre) +
                           R"(,"titre":"Chapitre 1","niveau":1,"mots":0,"objectif":null,"echeance":null}],)"
                           R"("par_statut":[{"statut":"brouillon","scenes":1,"mots":0}],)"
                           R"("par_point_de_vue":[{"nom":null,"mots":0}],)"
                           R"("objectifs":{"total":null,"date_limite":null,"jour":null,"seance":null}})");
}

// The activity that the scene saves record, read back: a session goes on while the saves come
// within ten minutes of its end, and its minutes go to the day it began.
TEST_F(Rapport, UneJourneeDEcritureDonneSesMotsSesSeancesSesMinutesEtSesHeures) {
  const std::int64_t scene = valeur("SELECT id FROM noeud WHERE niveau = 2");
  ASSERT_NO_FATAL_FAILURE(ecrire(scene, "2025-03-14T09:00:00", "un deux trois"));
  ASSERT_NO_FATAL_FAILURE(ecrire(scene, "2025-03-14T09:07:30", "un deux"));
  ASSERT_NO_FATAL_FAILURE(ecrire(scene, "2025-03-14T09:30:00", "un deux trois quatre cinq"));
  ASSERT_NO_FATAL_FAILURE(ecrire(scene, "2025-03-14T21:15:10", "un deux trois quatre cinq six"));
  essai.plateforme.horloge = essais::heure("2025-03-14T22:00:00");
  const Json r = rapport_json();
  EXPECT_EQ(r["aujourdhui"], "2025-03-14");
  EXPECT_EQ(r["mots_total"], 6);
  EXPECT_EQ(ecrire_json(r["par_jour"]), R"([{"date":"2025-03-14","ajoutes":7,"retires":1,"minutes":7}])");
  EXPECT_EQ(ecrire_json(r["seances"]),
            R"([{"debut":"2025-03-14T21:15:10","fin":"2025-03-14T21:15:10","ajoutes":1,"retires":0},)"
            R"({"debut":"2025-03-14T09:30:00","fin":"2025-03-14T09:30:00","ajoutes":3,"retires":0},)"
            R"({"debut":"2025-03-14T09:00:00","fin":"2025-03-14T09:07:30","ajoutes":3,"retires":1}])");
  EXPECT_EQ(ecrire_json(r["heures"]), heures({{9, 6}, {21, 1}}));
  EXPECT_EQ(r["par_conteneur"][0]["mots"], 6);
  EXPECT_EQ(ecrire_json(r["par_statut"]), R"([{"statut":"brouillon","scenes":1,"mots":6}])");
  EXPECT_EQ(ecrire_json(r["par_point_de_vue"]), R"([{"nom":null,"mots":6}])");

  // Nothing is written by a report, and a read-only book gets the same one.
  const std::string ecrit = rapport();
  rouvrir(true);
  EXPECT_EQ(rapport(), ecrit);
}

// Session times as a damaged or older book may hold them: only a session whose two times read
// exactly counts, and then all its minutes go to the day it began and its words to that hour.
TEST_F(Rapport, UneSeanceCompteSesMinutesEtSesMotsSeulementQuandSesDeuxHeuresSeLisent) {
  struct Cas {
    const char* nom;
    const char* debut;
    const char* fin;
    std::int64_t minutes;       // on the day of "2025-03-14"
    std::optional<int> heure;   // where its 40 words go
  } cas[] = {
      {"no span", "2025-03-14T10:00:00", "2025-03-14T10:00:00", 0, 10},
      {"59 s", "2025-03-14T10:00:00", "2025-03-14T10:00:59", 0, 10},
      {"119 s", "2025-03-14T10:00:00", "2025-03-14T10:01:59", 1, 10},
      {"past midnight", "2025-03-14T23:50:00", "2025-03-15T00:20:00", 30, 23},
      {"over a year end", "2025-03-14T00:00:00", "2026-03-14T00:00:00", 525600, 0},
      {"an end before its beginning", "2025-03-14T10:00:00", "2025-03-14T09:58:30", -1, 10},
      {"a fraction", "2025-03-14T10:00:00", "2025-03-14T10:30:00.5", 0, std::nullopt},
      {"a zone", "2025-03-14T10:00:00Z", "2025-03-14T10:30:00", 0, std::nullopt},
      {"an offset", "2025-03-14T10:00:00", "2025-03-14T10:30:00+01:00", 0, std::nullopt},
      {"a space for the T", "2025-03-14 10:00:00", "2025-03-14T10:30:00", 0, std::nullopt},
      {"hour 24", "2025-03-14T24:00:00", "2025-03-14T10:30:00", 0, std::nullopt},
      {"30 February", "2025-03-14T10:00:00", "2025-02-30T10:30:00", 0, std::nullopt},
      {"short", "2025-03-14T10:00", "2025-03-14T10:30:00", 0, std::nullopt},
      {"signs in the digits", "2025-03-14T1+:00:00", "2025-03-14T10:30:00", 0, std::nullopt},
      {"empty", "", "", 0, std::nullopt},
  };
  for (const Cas& k : cas) {
    SCOPED_TRACE(k.nom);
    executer("DELETE FROM seance; DELETE FROM activite_jour");
    ASSERT_NO_FATAL_FAILURE(jour("2025-03-14", 40));
    ASSERT_NO_FATAL_FAILURE(seance(k.debut, k.fin, 40, 2));
    const Json r = rapport_json();
    EXPECT_EQ(ecrire_json(r["par_jour"]),
              R"([{"date":"2025-03-14","ajoutes":40,"retires":0,"minutes":)" + std::to_string(k.minutes) + "}]");
    // Listed as stored, whether it counts or not.
    EXPECT_EQ(ecrire_json(r["seances"]), ecrire_json(Json::array({objet(
                                             {{"debut", k.debut}, {"fin", k.fin}, {"ajoutes", 40}, {"retires", 2}})})));
    EXPECT_EQ(ecrire_json(r["heures"]), k.heure ? heures({{*k.heure, 40}}) : zeros_24);
  }
}

// The days are the book's texts: listed as stored, in text order, each matched to the sessions
// by its exact text; a text that is no date is the page's to judge.
TEST_F(Rapport, LesJoursSontRapportesTelsQuEnregistresEtAppariesParLeurTexteExact) {
  ASSERT_NO_FATAL_FAILURE(jour("2025-03-14", 10));
  ASSERT_NO_FATAL_FAILURE(jour("2025-03-14 ", 11));    // a blank after it: another text
  ASSERT_NO_FATAL_FAILURE(jour("0999-01-02", 12));     // a year below 1000, written on four digits
  ASSERT_NO_FATAL_FAILURE(jour("pas une date", 13));
  ASSERT_NO_FATAL_FAILURE(jour("<b>x</b>", 14));
  ASSERT_NO_FATAL_FAILURE(jour("2025-13-45", 15));
  ASSERT_NO_FATAL_FAILURE(jour("", 16));
  ASSERT_NO_FATAL_FAILURE(jour(std::string("2025-03-1\xff", 10), 17));  // not UTF-8
  ASSERT_NO_FATAL_FAILURE(jour(std::string("2025\0-03-15", 11), 18));   // a NUL byte inside
  ASSERT_NO_FATAL_FAILURE(seance("2025-03-14T10:00:00", "2025-03-14T10:05:00", 1));
  ASSERT_NO_FATAL_FAILURE(seance("0999-01-02T10:00:00", "0999-01-02T10:09:00", 1));
  ASSERT_NO_FATAL_FAILURE(seance("2025-03-16T10:00:00", "2025-03-16T11:00:00", 1));  // a day without its row
  EXPECT_EQ(partie("par_jour"),
            R"([{"date":"","ajoutes":16,"retires":0,"minutes":0},)"
            R"({"date":"0999-01-02","ajoutes":12,"retires":0,"minutes":9},)"
            R"({"date":"2025\u0000-03-15","ajoutes":18,"retires":0,"minutes":0},)"
            R"({"date":"2025-03-14","ajoutes":10,"retires":0,"minutes":5},)"
            R"({"date":"2025-03-14 ","ajoutes":11,"retires":0,"minutes":0},)"
            // The broken byte sorts as itself (0xFF) and comes out as U+FFFD.
            "{\"date\":\"2025-03-1\xEF\xBF\xBD\",\"ajoutes\":17,\"retires\":0,\"minutes\":0},"
            R"({"date":"2025-13-45","ajoutes":15,"retires":0,"minutes":0},)"
            R"({"date":"<b>x</b>","ajoutes":14,"retires":0,"minutes":0},)"
            R"({"date":"pas une date","ajoutes":13,"retires":0,"minutes":0}])");
}

// Beyond the texts, a column that is not of its type is a file error, as for every read.
TEST_F(Rapport, UneColonneDAutreTypeEstUneErreurDuFichierDansLesDeuxLangues) {
  executer("INSERT INTO activite_jour (date, ajoutes, retires) VALUES (x'32303235', 1, 0)");
  for (bool anglais : {false, true}) {
    std::optional<essais::LangueAnglaise> langue;
    if (anglais) langue.emplace();
    auto r = essai.appeler("statistiques");
    ASSERT_FALSE(r) << *r;
    EXPECT_EQ(r.error(), std::string(anglais ? "File error: " : "Erreur du fichier : ") +
                             "Invalid column type Blob at index: 0, name: date, expected Text");
  }
}

// Two years of daily writing: one row a day (a day in ten without its row) and 3,000 sessions
// of every length up to two hours, some across midnight. The expected figures come from the
// plain arithmetic of the generator, not from the report's code.
TEST_F(Rapport, DeuxAnsDActiviteEtTroisMilleSeancesDonnentChaqueJourEtChaqueHeure) {
  const ch::sys_days premier = ch::year{2023} / ch::March / 1;
  constexpr int jours = 731, seances = 3000;
  auto date = [&](int d) {
    const ch::year_month_day j{premier + ch::days{d}};
    char texte[32];
    std::snprintf(texte, sizeof texte, "%04d-%02u-%02u", int(j.year()), unsigned(j.month()), unsigned(j.day()));
    return std::string(texte);
  };
  std::map<std::string, std::int64_t> minutes;
  std::map<int, std::int64_t> attendues;
  executer("BEGIN");
  for (int d = 0; d < jours; ++d)
    if (d % 10 != 9) {
      ASSERT_NO_FATAL_FAILURE(jour(date(d), d * 7 % 1000, d % 13));
    }
  for (int i = 0; i < seances; ++i) {
    const int d = i * 17 % jours, h = i * 7 % 24, m = i % 60, duree = i * 37 % 7200;  // seconds
    const ch::sys_seconds debut = ch::sys_days(premier + ch::days{d}) + ch::hours{h} + ch::minutes{m};
    auto texte = [&](ch::sys_seconds t) {
      const auto jour_de_t = ch::floor<ch::days>(t);
      const ch::hh_mm_ss<ch::seconds> hms{t - jour_de_t};
      char heure[32];
      std::snprintf(heure, sizeof heure, "T%02d:%02d:%02d", int(hms.hours().count()), int(hms.minutes().count()),
                    int(hms.seconds().count()));
      return date(int((jour_de_t - ch::sys_days(premier)).count())) + heure;
    };
    ASSERT_NO_FATAL_FAILURE(seance(texte(debut), texte(debut + ch::seconds{duree}), i % 500, i % 7));
    minutes[date(d)] += duree / 60;
    attendues[h] += i % 500;
  }
  executer("COMMIT");

  const Json r = rapport_json();
  ASSERT_EQ(r["par_jour"].size(), std::size_t(jours - jours / 10));
  std::string precedente;
  for (const Json& j : r["par_jour"]) {
    const std::string d = j["date"];
    EXPECT_LT(precedente, d);
    precedente = d;
    EXPECT_EQ(j["minutes"], minutes[d]) << d;
  }
  EXPECT_EQ(ecrire_json(r["par_jour"][0]), R"({"date":"2023-03-01","ajoutes":0,"retires":0,"minutes":)" +
                                               std::to_string(minutes["2023-03-01"]) + "}");
  ASSERT_EQ(r["seances"].size(), std::size_t(seances));
  // Newest first: the last one stored leads.
  EXPECT_EQ(r["seances"][0]["ajoutes"], (seances - 1) % 500);
  EXPECT_EQ(r["seances"][seances - 1]["debut"], "2023-03-01T00:00:00");
  EXPECT_EQ(ecrire_json(r["heures"]), heures(attendues));
}

// A novel of two parts: characters of one name stay apart, and a branch cut off from the top
// still counts its scene in the totals but lists no container.
//
//   Partie 1 (1)                     Partie 2
//     Chapitre 1 (2)                   Chapitre 3 (échéance, objectif)
//       Scène 1 (3)  idee, Ana#1         Scène 4  a_relire, Bruno
//     Chapitre 2                       Chapitre vide
//       Scène 2      termine, Ana#2   [cut off: Chapitre X <-> Partie X, Scène X under X,
//                                      idee, a character that is gone]
//       Scène 3      brouillon
TEST_F(Rapport, LesScenesSeComptentParStatutParPointDeVueEtParChapitre) {
  for (auto [parent, titres] :
       {std::pair{Json(1), Json::array({"Chapitre 2", "Scène 2"})},
        std::pair{Json(nullptr), Json::array({"Partie 2", "Chapitre 3", "Scène 4"})}}) {
    ASSERT_TRUE(appeler("ajouter_noeud", {{"parentId", parent}, {"titres", titres}}));
  }
  const std::int64_t chapitre2 = valeur("SELECT id FROM noeud WHERE titre = 'Chapitre 2'");
  const std::int64_t partie2 = valeur("SELECT id FROM noeud WHERE titre = 'Partie 2'");
  const std::int64_t chapitre3 = valeur("SELECT id FROM noeud WHERE titre = 'Chapitre 3'");
  ASSERT_TRUE(appeler("ajouter_noeud", {{"parentId", chapitre2}, {"titres", Json::array({"Scène 3"})}}));
  ASSERT_TRUE(appeler("ajouter_noeud", {{"parentId", partie2}, {"apresId", chapitre3},
                                        {"titres", Json::array({"Chapitre vide", "Scène vide"})}}));
  executer("DELETE FROM noeud WHERE titre = 'Scène vide'");
  for (const char* nom : {"Ana", "Ana", "Bruno"}) ASSERT_TRUE(appeler("ajouter_personnage", {{"nom", nom}}));
  struct Scene {
    const char* titre;
    const char* texte;
    const char* statut;
    Json point_de_vue;
  } scenes[] = {
      {"Scène 1", "un deux", "idee", 1},
      {"Scène 2", "un deux trois", "termine", 2},
      {"Scène 3", "un deux trois quatre cinq", "brouillon", nullptr},
      {"Scène 4", "un deux trois quatre cinq six sept", "a_relire", 3},
  };
  for (const Scene& s : scenes) {
    const std::int64_t id = valeur("SELECT id FROM noeud WHERE titre = ?1", std::string(s.titre));
    ASSERT_TRUE(appeler("enregistrer_texte", {{"id", id}, {"titre", s.titre}, {"texteMd", s.texte}}));
    auto r = appeler("modifier_fiche",
                     {{"id", id},
                      {"fiche", objet({{"resume", ""}, {"statut", s.statut}, {"point_de_vue_id", s.point_de_vue},
                                       {"personnages", Json::array()}, {"lieu_id", nullptr}, {"objets", Json::array()},
                                       {"fils", Json::array()}, {"date_histoire", ""}, {"couleur", ""}})}});
    ASSERT_TRUE(r) << r.error();
  }
  ASSERT_TRUE(appeler("modifier_objectif_noeud", {{"id", chapitre3}, {"objectif", 9000}, {"echeance", "2026-01-31"}}));
  // A part and a chapter that hang from each other: never reached from the top.
  executer(
      "INSERT INTO noeud (id, parent_id, niveau, ordre, titre, modifie_le) VALUES (900, NULL, 0, 9, 'Partie X', '');"
      "INSERT INTO noeud (id, parent_id, niveau, ordre, titre, modifie_le) VALUES (901, 900, 1, 1, 'Chapitre X', '');"
      "UPDATE noeud SET parent_id = 901 WHERE id = 900;"
      "INSERT INTO noeud (parent_id, niveau, ordre, titre, statut, mots, modifie_le) "
      "VALUES (901, 2, 1, 'Scène X', 'idee', 100, '')");
  // Its point of view names a character that is gone (a damaged book: the schema would have
  // cleared it): a group of its own, without a name.
  executer("PRAGMA foreign_keys = OFF; UPDATE noeud SET point_de_vue_id = 777 WHERE titre = 'Scène X'; "
           "PRAGMA foreign_keys = ON");

  const Json r = rapport_json();
  EXPECT_EQ(r["mots_total"], 117);
  auto conteneur = [](std::int64_t id, const char* titre, int mots, const char* objectif = "null",
                      const char* echeance = "null") {
    return R"({"id":)" + std::to_string(id) + R"(,"titre":")" + titre + R"(","niveau":1,"mots":)" +
           std::to_string(mots) + R"(,"objectif":)" + objectif + R"(,"echeance":)" + echeance + "}";
  };
  EXPECT_EQ(ecrire_json(r["par_conteneur"]),
            "[" + conteneur(2, "Chapitre 1", 2) + "," + conteneur(chapitre2, "Chapitre 2", 8) + "," +
                conteneur(chapitre3, "Chapitre 3", 7, "9000", R"("2026-01-31")") + "," +
                conteneur(valeur("SELECT id FROM noeud WHERE titre = 'Chapitre vide'"), "Chapitre vide", 0) + "]");
  EXPECT_EQ(ecrire_json(r["par_statut"]),
            R"([{"statut":"a_relire","scenes":1,"mots":7},{"statut":"brouillon","scenes":1,"mots":5},)"
            R"({"statut":"idee","scenes":2,"mots":102},{"statut":"termine","scenes":1,"mots":3}])");
  EXPECT_EQ(ecrire_json(r["par_point_de_vue"]),
            R"([{"nom":null,"mots":5},{"nom":null,"mots":100},{"nom":"Ana","mots":2},{"nom":"Ana","mots":3},)"
            R"({"nom":"Bruno","mots":7}])");
}

// A 2-level book lists its top-level nodes, each with the sum of its scenes.
TEST_F(Rapport, UnRecueilListeSesNouvellesAvecLaSommeDeLeursScenes) {
  const fs::path recueil = chemin.parent_path() / "Recueil.korvex";
  auto cree = essai.nouveau_livre(recueil, essais::description_livre("Recueil", "nouvelle", {"Nouvelle 1", "Scène 1"}));
  ASSERT_TRUE(cree) << cree.error();
  auto sur_recueil = [&](const char* commande, Json a) {
    a["chemin"] = recueil.string();
    auto r = essai.appeler(commande, a);
    EXPECT_TRUE(r) << commande << ": " << r.error();
  };
  sur_recueil("ajouter_noeud", {{"parentId", 1}, {"titres", Json::array({"Scène 2"})}});
  sur_recueil("ajouter_noeud", {{"parentId", nullptr}, {"titres", Json::array({"Nouvelle 2", "Scène 3"})}});
  for (auto [id, texte] : {std::pair{2, "a b"}, std::pair{3, "a b c"}, std::pair{5, "a b c d"}})
    sur_recueil("enregistrer_texte", {{"id", id}, {"titre", "S"}, {"texteMd", texte}});
  const Json r = rapport_json();
  EXPECT_EQ(r["mots_total"], 9);
  EXPECT_EQ(ecrire_json(r["par_conteneur"]),
            R"([{"id":1,"titre":"Nouvelle 1","niveau":0,"mots":5,"objectif":null,"echeance":null},)"
            R"({"id":4,"titre":"Nouvelle 2","niveau":0,"mots":4,"objectif":null,"echeance":null}])");
}

// A damaged book: counts at the 64-bit bounds and a branch nested far deeper than its levels.
// The report still answers numbers, and its walk does not run out of stack.
TEST_F(Rapport, UnLivreAbimeDonneDesSommesTenuesAuxBornesEtUnArbreTropProfondSeParcourt) {
  constexpr std::int64_t max = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t min = std::numeric_limits<std::int64_t>::min();
  executer("UPDATE noeud SET mots = 9223372036854775807 WHERE niveau = 2");
  executer(
      "INSERT INTO noeud (parent_id, niveau, ordre, titre, mots, modifie_le) VALUES (2, 2, 2, 'B', 9223372036854775807, '')");
  // 200,000 nodes of a level beyond the scenes, each the child of the previous one, under a
  // second chapter; the scene at the bottom holds 7 words.
  executer(
      "INSERT INTO noeud (id, parent_id, niveau, ordre, titre, modifie_le) VALUES (1000, 1, 1, 2, 'Profond', '');"
      "WITH RECURSIVE n(i) AS (SELECT 1001 UNION ALL SELECT i + 1 FROM n WHERE i < 201000) "
      "INSERT INTO noeud (id, parent_id, niveau, ordre, titre, modifie_le) SELECT i, i - 1, 7, 1, '', '' FROM n;"
      "INSERT INTO noeud (parent_id, niveau, ordre, titre, mots, modifie_le) VALUES (201000, 2, 1, 'Fond', 7, '')");
  ASSERT_NO_FATAL_FAILURE(jour("2025-03-14", max, max));
  for (int i = 0; i < 2; ++i) ASSERT_NO_FATAL_FAILURE(seance("2025-03-14T10:00:00", "2025-03-14T10:10:00", max));
  ASSERT_NO_FATAL_FAILURE(seance("2025-03-14T11:00:00", "2025-03-14T11:00:00", min));
  ASSERT_NO_FATAL_FAILURE(seance("2025-03-14T11:00:00", "2025-03-14T11:00:00", min));
  ASSERT_NO_FATAL_FAILURE(seance("0000-01-01T00:00:00", "9999-12-31T23:59:59", 0));
  ASSERT_NO_FATAL_FAILURE(jour("0000-01-01", 0));

  const Json r = rapport_json();
  EXPECT_EQ(r["mots_total"], max);
  EXPECT_EQ(ecrire_json(r["par_conteneur"]),
            R"([{"id":2,"titre":"Chapitre 1","niveau":1,"mots":9223372036854775807,"objectif":null,"echeance":null},)"
            R"({"id":1000,"titre":"Profond","niveau":1,"mots":7,"objectif":null,"echeance":null}])");
  EXPECT_EQ(ecrire_json(r["par_statut"]), R"([{"statut":"brouillon","scenes":3,"mots":9223372036854775807}])");
  EXPECT_EQ(ecrire_json(r["par_point_de_vue"]), R"([{"nom":null,"mots":9223372036854775807}])");
  EXPECT_EQ(ecrire_json(r["heures"]), heures({{10, max}, {11, min}}));
  EXPECT_EQ(ecrire_json(r["par_jour"]),
            R"([{"date":"0000-01-01","ajoutes":0,"retires":0,"minutes":5259491999},)"
            R"({"date":"2025-03-14","ajoutes":9223372036854775807,"retires":9223372036854775807,"minutes":20}])");
}

}  // namespace
}  // namespace korvex
