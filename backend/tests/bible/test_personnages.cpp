#include "bible/personnages.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "application/json.hpp"
#include "application/langue.hpp"
#include "essais.hpp"

namespace korvex {
namespace {

using essais::objet;

// A real novel (part, chapter, scene) created through the dispatcher, without characters.
class Personnages : public essais::LivreEssai {
 protected:
  Personnages() : LivreEssai("livres/Roman.korvex") {}

  void SetUp() override { ASSERT_NO_FATAL_FAILURE(creer_livre("Roman", "roman", {"Partie 1", "Chapitre 1", "Scène 1"})); }

  std::int64_t ajouter(const std::string& nom) {
    auto r = appeler("ajouter_personnage", {{"nom", nom}});
    EXPECT_TRUE(r) << r.error();
    return r ? lire_json(*r).value().get<std::int64_t>() : -1;
  }
  std::string liste() {
    auto r = essai.appeler("personnages_courts");
    return r ? *r : "erreur : " + r.error();
  }
  // Each character as "id|nom|ordre", by id.
  std::string lignes() {
    return texte("SELECT ifnull(group_concat(l, ';'), '') FROM (SELECT id || '|' || nom || '|' || ordre AS l "
                 "FROM personnage ORDER BY id)");
  }
};

TEST_F(Personnages, UnLivreSansPersonnageDonneUneListeVide) { EXPECT_EQ(liste(), "[]"); }

TEST_F(Personnages, UnNouveauPersonnageEstRogneEtPrendLaPlaceSuivante) {
  const std::string date_du_livre = texte("SELECT modifie_le FROM livre WHERE id = 1");
  struct Cas {
    const char* nom;
    std::string envoye, garde;
  } cas[] = {
      {"spaces and tabs around", " \t Ana Lune\t ", "Ana Lune"},
      {"the inside kept", "Jean  -\tPaul", "Jean  -\tPaul"},
      {"line breaks, no-break and ideographic spaces", "\r\n\u00A0Élise\u3000\n", "Élise"},
      {"spaces only: an empty name", "   ", ""},
      {"empty", "", ""},
  };
  std::string attendu;
  double ordre = 0;
  for (const Cas& k : cas) {
    SCOPED_TRACE(k.nom);
    const std::int64_t id = ajouter(k.envoye);
    ++ordre;
    attendu += (attendu.empty() ? "" : ";") + std::to_string(id) + "|" + k.garde + "|" + std::to_string(int(ordre)) + ".0";
    EXPECT_EQ(lignes(), attendu);
  }
  // A new character starts bare: no other names, no free fields, no picture, empty texts.
  EXPECT_EQ(texte("SELECT surnoms || champs_libres || role || description || passe || motivation || peur || "
                  "objectif || arc_debut || arc_fin || ifnull(image, 'null') FROM personnage WHERE nom = 'Élise'"),
            "[][]null");
  EXPECT_EQ(texte("SELECT modifie_le FROM livre WHERE id = 1"), date_du_livre);
}

TEST_F(Personnages, LOrdreRepartApresLePlusGrand) {
  const std::int64_t a = ajouter("Ana"), b = ajouter("Bruno");
  EXPECT_EQ(valeur<double>("SELECT ordre FROM personnage WHERE id = ?1", a), 1.0);
  EXPECT_EQ(valeur<double>("SELECT ordre FROM personnage WHERE id = ?1", b), 2.0);
  executer("DELETE FROM personnage WHERE id = " + std::to_string(b));
  const std::int64_t c = ajouter("Chloé");
  EXPECT_EQ(valeur<double>("SELECT ordre FROM personnage WHERE id = ?1", c), 2.0);
  // A gap left by the book's history: the next one still goes after the greatest.
  executer("UPDATE personnage SET ordre = 7.5 WHERE id = " + std::to_string(a));
  const std::int64_t d = ajouter("Dora");
  EXPECT_EQ(valeur<double>("SELECT ordre FROM personnage WHERE id = ?1", d), 8.5);
}

TEST_F(Personnages, LaListeSuitLOrdrePuisLeNomOctetParOctet) {
  const std::int64_t z = ajouter("Zoé"), a = ajouter("ana"), e = ajouter("Émile"), b = ajouter("Bruno");
  // Equal orders for the first three: capitals before small letters, accented letters after "z".
  executer("UPDATE personnage SET ordre = 1 WHERE nom IN ('Zoé', 'ana', 'Émile')");
  auto entree = [](std::int64_t id, const std::string& nom) {
    return R"({"id":)" + std::to_string(id) + R"(,"nom":")" + nom + R"("})";
  };
  EXPECT_EQ(liste(), "[" + entree(z, "Zoé") + "," + entree(a, "ana") + "," + entree(e, "Émile") + "," +
                         entree(b, "Bruno") + "]");
}

TEST_F(Personnages, UnLivreEnLectureSeuleListeMaisNAjoutePas) {
  const std::int64_t a = ajouter("Ana");
  rouvrir(true);
  EXPECT_EQ(liste(), R"([{"id":)" + std::to_string(a) + R"(,"nom":"Ana"}])");
  auto r = appeler("ajouter_personnage", {{"nom", "Bruno"}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "LECTURE_SEULE");
  EXPECT_EQ(lignes(), std::to_string(a) + "|Ana|1.0");
}

TEST_F(Personnages, UnNomManquantOuQuiNEstPasUnTexteEstRefuseParLePont) {
  struct Cas {
    const char* nom;
    Json arguments;
    std::string erreur;
  } cas[] = {
      {"missing", objet({{"chemin", chemin.string()}}),
       "invalid args `nom` for command `ajouter_personnage`: command ajouter_personnage missing required key nom"},
      {"a number", objet({{"chemin", chemin.string()}, {"nom", 3}}),
       "invalid args `nom` for command `ajouter_personnage`: invalid type: integer, expected a string"},
      {"null", objet({{"chemin", chemin.string()}, {"nom", nullptr}}),
       "invalid args `nom` for command `ajouter_personnage`: invalid type: null, expected a string"},
  };
  for (const Cas& k : cas) {
    SCOPED_TRACE(k.nom);
    auto r = essai.appeler("ajouter_personnage", k.arguments);
    ASSERT_FALSE(r) << *r;
    EXPECT_EQ(r.error(), k.erreur);
  }
  EXPECT_EQ(lignes(), "");
}

TEST_F(Personnages, UnPersonnageEntierSeLitColonneParColonne) {
  const std::int64_t id = ajouter("Ana");
  executer("UPDATE personnage SET surnoms = '[\"Nana\",\"\",\" la Rousse \"]', role = ' Capitaine ', "
           "image = 'data:image/jpeg;base64,AAA=', description = 'd', passe = 'p', motivation = 'm', peur = 'f', "
           "objectif = 'o', arc_debut = 'a', arc_fin = 'z', "
           "champs_libres = '[{\"nom\":\"Âge\",\"valeur\":\"40\"},[\"\",\"sans nom\"]]'");
  auto p = avec_connexion([&](base::Connexion& c) { return charger_personnage(c, id); });
  ASSERT_TRUE(p) << p.error();
  EXPECT_EQ(ecrire_json(json_enregistrement(*p)),
            R"({"id":)" + std::to_string(id) +
                R"(,"nom":"Ana","surnoms":["Nana",""," la Rousse "],"role":" Capitaine ",)"
                R"("image":"data:image/jpeg;base64,AAA=","description":"d","passe":"p","motivation":"m","peur":"f",)"
                R"("objectif":"o","arc_debut":"a","arc_fin":"z",)"
                R"("champs_libres":[{"nom":"Âge","valeur":"40"},{"nom":"","valeur":"sans nom"}]})");

  auto absent = avec_connexion([&](base::Connexion& c) { return charger_personnage(c, id + 1); });
  ASSERT_FALSE(absent);
  EXPECT_EQ(absent.error(), "Personnage introuvable.");
  {
    essais::LangueAnglaise anglais;
    absent = avec_connexion([&](base::Connexion& c) { return charger_personnage(c, id + 1); });
    ASSERT_FALSE(absent);
    EXPECT_EQ(absent.error(), "Character not found.");
  }
  // A picture stored as anything but text or NULL is a damaged row, not a missing picture.
  executer("UPDATE personnage SET image = x'FFD8'");
  p = avec_connexion([&](base::Connexion& c) { return charger_personnage(c, id); });
  ASSERT_FALSE(p);
  EXPECT_TRUE(p.error().starts_with("Erreur du fichier : ")) << p.error();
}

// The record as the page will send it: keys in any order, unknown ones ignored, `image` absent
// meaning no picture, free fields as objects or as pairs of texts.
TEST(Personnage, LeRecordSeLitParSesChamps) {
  const Json complet = lire_json(R"({"champs_libres":[["Âge","40"],{"valeur":"v","nom":"n","x":1}],"ordre":9,)"
                                 R"("arc_fin":"","arc_debut":"","objectif":"","peur":"","motivation":"","passe":"",)"
                                 R"("description":"","role":"r","surnoms":["Jo"],"nom":" Ana ","id":4})")
                           .value();
  auto p = en_enregistrement<Personnage>(complet);
  ASSERT_TRUE(p) << p.error();
  EXPECT_EQ(p->nom, " Ana ");
  EXPECT_EQ(p->image, std::nullopt);
  EXPECT_EQ(p->champs_libres, (std::vector<ChampLibre>{{"Âge", "40"}, {"n", "v"}}));

  struct Cas {
    const char* nom;
    void (*changer)(Json&);
    std::string raison;
  } cas[] = {
      {"no role", [](Json& j) { j.erase("role"); }, "missing field `role`"},
      {"a free field without its value", [](Json& j) { j["champs_libres"] = Json::array({{{"nom", "a"}}}); },
       "missing field `valeur`"},
      {"a free field of three texts", [](Json& j) { j["champs_libres"] = Json::array({Json::array({"a", "b", "c"})}); },
       "invalid length 3, expected struct ChampLibre"},
      {"a free field as a text", [](Json& j) { j["champs_libres"] = Json::array({"a"}); },
       "invalid type: string, expected struct ChampLibre"},
      {"a number among the other names", [](Json& j) { j["surnoms"] = Json::array({"a", 1}); },
       "invalid type: integer, expected a string"},
      {"a picture that is no text", [](Json& j) { j["image"] = 1; }, "invalid type: integer, expected a string"},
  };
  for (const Cas& k : cas) {
    SCOPED_TRACE(k.nom);
    Json j = complet;
    k.changer(j);
    auto refuse = en_enregistrement<Personnage>(j);
    ASSERT_FALSE(refuse);
    EXPECT_EQ(refuse.error(), k.raison);
  }
}

}  // namespace
}  // namespace korvex
