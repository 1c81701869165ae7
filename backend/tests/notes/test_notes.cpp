#include "notes/notes.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "application/json.hpp"
#include "essais.hpp"

namespace korvex {
namespace {

using essais::objet;

// A real novel, made through the dispatcher, without notes, on a frozen clock.
class Notes : public essais::LivreEssai {
 protected:
  Notes() : LivreEssai("livres/Roman.korvex") {}

  void SetUp() override {
    essai.plateforme.horloge = essais::heure("2025-03-14T09:05:30");
    ASSERT_NO_FATAL_FAILURE(creer_livre("Roman", "roman", {"Partie 1", "Chapitre 1", "Scène 1"}));
  }

  std::int64_t ajouter(const std::string& titre) {
    auto r = appeler("ajouter_note", {{"titre", titre}});
    EXPECT_TRUE(r) << r.error();
    return r ? lire_json(*r).value().get<std::int64_t>() : -1;
  }
  std::string lire(std::int64_t id) {
    auto r = essai.appeler("lire_note", objet({{"id", id}}));
    return r ? *r : "erreur : " + r.error();
  }
  std::string notes() {
    auto r = essai.appeler("notes");
    return r ? *r : "erreur : " + r.error();
  }
  Reponse modifier(const Json& note) { return appeler("modifier_note", {{"note", note}}); }
};

TEST_F(Notes, UneNoteAjouteeEstRogneeEtPrendLaPlaceSuivanteSansReprendreUnIdDonne) {
  EXPECT_EQ(notes(), "[]");
  const std::string modifie_livre = texte("SELECT modifie_le FROM livre");
  const std::int64_t a = ajouter("  Carnet de bord \t");
  const std::int64_t b = ajouter("");
  essai.plateforme.horloge = essais::heure("2025-03-14T10:00:00");
  const std::int64_t c = ajouter("   ");
  EXPECT_EQ(lire(a), R"({"id":)" + std::to_string(a) + R"(,"titre":"Carnet de bord","texte":"","etiquettes":[],"liens":[]})");
  EXPECT_EQ(notes(), "[" R"({"id":)" + std::to_string(a) + R"(,"titre":"Carnet de bord","etiquettes":[],"pieces":0,"modifie_le":"2025-03-14T09:05:30"},)" +
                         R"({"id":)" + std::to_string(b) + R"(,"titre":"","etiquettes":[],"pieces":0,"modifie_le":"2025-03-14T09:05:30"},)" +
                         R"({"id":)" + std::to_string(c) + R"(,"titre":"","etiquettes":[],"pieces":0,"modifie_le":"2025-03-14T10:00:00"}])");
  EXPECT_EQ(valeur<double>("SELECT ordre FROM note WHERE id = ?1", c), 3.0);

  // The last note deleted: its `ordre` is given again, its id never.
  ASSERT_TRUE(appeler("supprimer_note", {{"id", c}}));
  const std::int64_t d = ajouter("Lieux");
  EXPECT_GT(d, c);
  EXPECT_EQ(valeur<double>("SELECT ordre FROM note WHERE id = ?1", d), 3.0);
  // Notes are no change of the manuscript.
  EXPECT_EQ(texte("SELECT modifie_le FROM livre"), modifie_livre);
  EXPECT_EQ(valeur("SELECT count(*) FROM activite_jour"), 0);
}

TEST_F(Notes, UneSauvegardeGardeLesLiensWebEtLesEtiquettesNonVides) {
  const std::int64_t id = ajouter("Carnet");
  const std::string modifie_livre = texte("SELECT modifie_le FROM livre");
  essai.plateforme.horloge = essais::heure("2025-03-15T08:00:00");
  auto r = modifier(objet({{"id", id},
                           {"titre", "  Carnet  "},
                           {"texte", " Marées <b>hautes</b>\n"},
                           {"etiquettes", Json::array({"  port ", "", "   ", "port", "Phare"})},
                           {"liens", Json::array({objet({{"titre", ""}, {"url", "https://"}}),
                                                  objet({{"titre", "Carte"}, {"url", "http://cartes.example"}}),
                                                  objet({{"titre", "Capitales"}, {"url", "HTTP://CARTES.EXAMPLE"}}),
                                                  objet({{"titre", "Blanc"}, {"url", " https://x.example"}}),
                                                  objet({{"titre", "Ftp"}, {"url", "ftp://x.example"}}),
                                                  objet({{"titre", "Www"}, {"url", "www.example.org"}}),
                                                  objet({{"titre", "Script"}, {"url", "javascript:alert(1)"}})})},
                           {"inconnu", 1}}));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, "null");
  EXPECT_EQ(texte("SELECT etiquettes FROM note"), R"(["port","port","Phare"])");
  EXPECT_EQ(texte("SELECT liens FROM note"), R"([{"titre":"","url":"https://"},{"titre":"Carte","url":"http://cartes.example"}])");
  EXPECT_EQ(lire(id), R"({"id":)" + std::to_string(id) +
                          R"(,"titre":"  Carnet  ","texte":" Marées <b>hautes</b>\n","etiquettes":["port","port","Phare"],)"
                          R"("liens":[{"titre":"","url":"https://"},{"titre":"Carte","url":"http://cartes.example"}]})");
  EXPECT_EQ(texte("SELECT modifie_le FROM note"), "2025-03-15T08:00:00");
  EXPECT_EQ(valeur<double>("SELECT ordre FROM note"), 1.0);
  EXPECT_EQ(texte("SELECT modifie_le FROM livre"), modifie_livre);
}

TEST_F(Notes, UnIdInconnuRepondNulOuLeTexteDeSaCommande) {
  const std::int64_t id = ajouter("Carnet");
  const Json note = objet({{"id", 999}, {"titre", "x"}, {"texte", ""}, {"etiquettes", Json::array()}, {"liens", Json::array()}});
  struct Cas {
    const char* commande;
    Json arguments;
    bool avec_chemin;
    const char *fr, *en;  // null: the answer is null
  } cas[] = {
      {"lire_note", objet({{"id", 999}}), false, "Cette note n'existe plus.", "This note no longer exists."},
      {"modifier_note", objet({{"note", note}}), true, "Cette note n'existe plus : elle n'a pas été enregistrée.",
       "This note no longer exists: it was not saved."},
      {"supprimer_note", objet({{"id", 999}}), true, nullptr, nullptr},
  };
  const std::string avant = notes();
  for (const Cas& k : cas) {
    for (bool anglais : {false, true}) {
      SCOPED_TRACE(std::string(k.commande) + (anglais ? ", en" : ", fr"));
      std::optional<essais::LangueAnglaise> langue;
      if (anglais) langue.emplace();
      auto r = k.avec_chemin ? appeler(k.commande, k.arguments) : essai.appeler(k.commande, k.arguments);
      if (k.fr == nullptr) {
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(*r, "null");
      } else {
        ASSERT_FALSE(r) << *r;
        EXPECT_EQ(r.error(), anglais ? k.en : k.fr);
      }
    }
  }
  EXPECT_EQ(notes(), avant);
  EXPECT_EQ(valeur("SELECT count(*) FROM note WHERE id = ?1", id), 1);
}

TEST_F(Notes, UneNoteIncompleteOuMalTypeeEstRefuseeParLePont) {
  const std::int64_t id = ajouter("Carnet");
  const std::string avant = lire(id);
  struct Cas {
    const char* nom;
    Json note;
    const char* raison;
  } cas[] = {
      {"no links", objet({{"id", id}, {"titre", "x"}, {"texte", ""}, {"etiquettes", Json::array()}}), "missing field `liens`"},
      {"a tag that is a number", objet({{"id", id}, {"titre", "x"}, {"texte", ""}, {"etiquettes", Json::array({1})}, {"liens", Json::array()}}),
       "invalid type: integer, expected a string"},
      {"a link without url", objet({{"id", id}, {"titre", "x"}, {"texte", ""}, {"etiquettes", Json::array()}, {"liens", Json::array({objet({{"titre", "a"}})})}}),
       "missing field `url`"},
  };
  for (const Cas& k : cas) {
    SCOPED_TRACE(k.nom);
    auto r = modifier(k.note);
    ASSERT_FALSE(r) << *r;
    EXPECT_NE(r.error().find("invalid args `note` for command `modifier_note`"), std::string::npos) << r.error();
    EXPECT_NE(r.error().find(k.raison), std::string::npos) << r.error();
  }
  EXPECT_EQ(lire(id), avant);
}

TEST_F(Notes, UneColonneIlliblePasseVidePuisEstRecriteALaSauvegarde) {
  struct Cas {
    const char* nom;
    const char* etiquettes;
    const char* liens;
    const char* etiquettes_lues;
    const char* liens_lus;
  } cas[] = {
      {"malformed tags", "[\"a\",", R"([{"titre":"t","url":"https://a"}])", "[]", R"([{"titre":"t","url":"https://a"}])"},
      {"a tag that is no text", "[\"a\",2]", "[]", "[]", "[]"},
      {"an object for tags", "{\"a\":1}", "[]", "[]", "[]"},
      {"a link without url", "[\"a\"]", R"([{"titre":"t","url":"https://a"},{"titre":"u"}])", R"(["a"])", "[]"},
      {"a link as an array", "[\"a\"]", R"([["t","https://a"]])", R"(["a"])", "[]"},
      {"a link with more keys", "[]", R"([{"url":"https://a","titre":"t","x":1}])", "[]", R"([{"titre":"t","url":"https://a"}])"},
      {"text after the list", "[] x", "[]", "[]", "[]"},
  };
  const std::int64_t id = ajouter("Carnet");
  for (const Cas& k : cas) {
    SCOPED_TRACE(k.nom);
    avec_connexion([&](base::Connexion& c) {
      ASSERT_TRUE(c.modifier("UPDATE note SET etiquettes = ?1, liens = ?2", std::string(k.etiquettes), std::string(k.liens)));
    });
    EXPECT_EQ(lire(id), R"({"id":)" + std::to_string(id) + R"(,"titre":"Carnet","texte":"","etiquettes":)" +
                            k.etiquettes_lues + R"(,"liens":)" + k.liens_lus + "}");
    auto ligne = lire_json(notes()).value()[0];
    EXPECT_EQ(ligne["etiquettes"].dump(), k.etiquettes_lues);
    EXPECT_EQ(ligne["titre"], "Carnet");
    // Reading changed nothing; the next save writes the lists as read.
    EXPECT_EQ(texte("SELECT etiquettes FROM note"), k.etiquettes);
    auto note = lire_json(lire(id)).value();
    ASSERT_TRUE(modifier(note));
    EXPECT_EQ(texte("SELECT etiquettes FROM note"), k.etiquettes_lues);
    EXPECT_EQ(texte("SELECT liens FROM note"), k.liens_lus);
  }
}

TEST_F(Notes, UnLivreEnLectureSeuleSeLitMaisNeSeChangePas) {
  const std::int64_t id = ajouter("Carnet");
  const std::string note = lire(id), liste = notes();
  rouvrir(true);
  EXPECT_EQ(lire(id), note);
  EXPECT_EQ(notes(), liste);
  for (const auto& [commande, arguments] :
       {std::pair<std::string, Json>{"ajouter_note", objet({{"titre", "x"}})},
        {"modifier_note", objet({{"note", lire_json(note).value()}})},
        {"supprimer_note", objet({{"id", id}})}}) {
    auto r = appeler(commande, arguments);
    ASSERT_FALSE(r) << commande;
    EXPECT_EQ(r.error(), "LECTURE_SEULE") << commande;
  }
  rouvrir(false);
  EXPECT_EQ(notes(), liste);
}

}  // namespace
}  // namespace korvex
