#include "transfert/importation.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "application/json.hpp"
#include "essais.hpp"

namespace korvex {
namespace {

using essais::objet;

const std::string rien_fr = "Ce fichier ne contient aucun texte à importer.";
const std::string rien_en = "This file contains no text to import.";

Json scene(const std::string& titre, const std::string& texte) { return objet({{"titre", titre}, {"texte_md", texte}}); }
Json chapitre(const std::string& titre, std::vector<Json> scenes) {
  return objet({{"titre", titre}, {"scenes", Json(std::move(scenes))}});
}

// What the page sends for a document of two chapters and an empty one between them: titles with
// spaces around them, a text that begins with blank lines.
const Json deux_chapitres = Json::array({
    chapitre(" Un ", {scene(" A ", "\n\nIl était une fois."), scene("B", "Deux *mots*")}),
    chapitre("Vide", {}),
    chapitre("Deux", {scene("C", "x")}),
});

class Importation : public essais::LivreEssai {
 protected:
  Importation() : LivreEssai("livres/Roman.korvex") {}

  // A new book in place of the open one, made the day before the import.
  void livre_neuf(std::vector<std::string> chaine) {
    if (essai.app.etat->livre_ouvert.verrouiller()->has_value()) {
      auto ferme = essai.appeler("fermer_livre");
      ASSERT_TRUE(ferme) << ferme.error();
    }
    fs::remove(chemin);
    essai.plateforme.horloge = essais::heure("2025-03-13T08:00:00");
    ASSERT_NO_FATAL_FAILURE(creer_livre("Roman", "roman", std::move(chaine)));
    essai.plateforme.horloge = essais::heure("2025-03-14T09:05:30");
  }

  Reponse importer(const Json& chapitres) { return appeler("importer", {{"chapitres", chapitres}}); }

  // The tree as the binder shows it: one line a node, indented by its level, children in order,
  // a scene's text after "|".
  std::string plan() {
    auto r = essai.appeler("arbre_livre");
    EXPECT_TRUE(r) << r.error();
    const Json lignes = lire_json(r.value_or("[]")).value();
    std::string texte;
    auto visiter = [&](auto& soi, const Json& parent) -> void {
      std::vector<const Json*> enfants;
      for (const Json& l : lignes)
        if (l["parent_id"] == parent) enfants.push_back(&l);
      std::stable_sort(enfants.begin(), enfants.end(),
                       [](const Json* a, const Json* b) { return (*a)["ordre"].get<double>() < (*b)["ordre"].get<double>(); });
      for (const Json* e : enfants) {
        const std::int64_t id = (*e)["id"].get<std::int64_t>();
        texte += std::string(2 * (*e)["niveau"].get<std::size_t>(), ' ') + (*e)["titre"].get<std::string>();
        if (valeur("SELECT NOT EXISTS (SELECT 1 FROM noeud WHERE parent_id = ?1)", id) &&
            (*e)["niveau"].get<std::int64_t>() == valeur("SELECT niveaux - 1 FROM livre"))
          texte += " |" + texte_de(id) + "|" + std::to_string((*e)["mots"].get<std::int64_t>());
        texte += "\n";
        soi(soi, (*e)["id"]);
      }
    };
    visiter(visiter, Json(nullptr));
    return texte;
  }
  std::string texte_de(std::int64_t id) { return valeur<std::string>("SELECT texte_md FROM noeud WHERE id = ?1", id); }
  std::string corbeille() {
    return valeur<std::string>(
        "SELECT ifnull(group_concat(titre || '/' || niveau || '/' || mots, ';'), '') FROM corbeille ORDER BY id");
  }
};

// A new book is replaced whatever its depth: the import takes the place of its blank branch,
// which goes to the trash with 0 words, and comes back from there as it was.
TEST_F(Importation, UnLivreNeufEstRemplaceEtLaCorbeilleLeRend) {
  struct Cas {
    const char* nom;
    std::vector<std::string> chaine;
    std::string apres, corbeille, restaure;
    std::int64_t chapitres;
  } cas[] = {
      {"three levels",
       {"Partie 1", "Chapitre 1", "Scène 1"},
       "Partie 1\n  Un\n    A |\n\nIl était une fois.|4\n    B |Deux *mots*|2\n  Deux\n    C |x|1\n",
       "Chapitre 1/1/0",
       "Partie 1\n  Chapitre 1\n    Scène 1 ||0\n  Un\n    A |\n\nIl était une fois.|4\n    B |Deux *mots*|2\n"
       "  Deux\n    C |x|1\n",
       2},
      {"two levels",
       {"Chapitre 1", "Scène 1"},
       "Un\n  A |\n\nIl était une fois.|4\n  B |Deux *mots*|2\nDeux\n  C |x|1\n",
       "Chapitre 1/0/0",
       "Chapitre 1\n  Scène 1 ||0\nUn\n  A |\n\nIl était une fois.|4\n  B |Deux *mots*|2\nDeux\n  C |x|1\n",
       2},
      {"one level",
       {"Scène 1"},
       "A |\n\nIl était une fois.|4\nB |Deux *mots*|2\nC |x|1\n",
       "Scène 1/0/0",
       "Scène 1 ||0\nA |\n\nIl était une fois.|4\nB |Deux *mots*|2\nC |x|1\n",
       0},
  };
  for (const Cas& k : cas) {
    SCOPED_TRACE(k.nom);
    ASSERT_NO_FATAL_FAILURE(livre_neuf(k.chaine));
    auto r = importer(deux_chapitres);
    ASSERT_TRUE(r) << r.error();
    const std::int64_t premiere = valeur("SELECT id FROM noeud WHERE titre = 'A'");
    EXPECT_EQ(*r, objet({{"premiere", premiere}, {"chapitres", k.chapitres}, {"scenes", 3}, {"mots", 7}}).dump());
    EXPECT_EQ(plan(), k.apres);
    EXPECT_EQ(corbeille(), k.corbeille);
    // Every new row and the book carry the one time of the import.
    EXPECT_EQ(valeur("SELECT count(*) FROM noeud WHERE modifie_le = '2025-03-14T09:05:30'"),
              valeur("SELECT count(*) FROM noeud WHERE titre IN ('Un', 'Deux', 'A', 'B', 'C')"));
    EXPECT_EQ(texte("SELECT modifie_le FROM livre"), "2025-03-14T09:05:30");

    auto rendu = essai.appeler("restaurer_corbeille",
                               objet({{"chemin", chemin.string()}, {"id", valeur("SELECT id FROM corbeille")}}));
    ASSERT_TRUE(rendu) << rendu.error();
    EXPECT_EQ(plan(), k.restaure);
    EXPECT_EQ(corbeille(), "");
  }
}

// Only a book whose one scene holds nothing but white space counts as blank; anything else is
// kept, and the import follows it: at the end of the part with the greatest order.
TEST_F(Importation, UnLivreQuiALaMoindreLettreEstGardeEtLImportVientALaFin) {
  struct Cas {
    const char* nom;
    std::string texte;
    bool remplace;
  } cas[] = {
      {"empty", "", true},
      {"spaces and line breaks", " \n\t\r\n  \n", true},
      {"no-break and ideographic spaces", "\u00A0\u3000\n", true},
      {"one point", "\n.\n", false},
      {"one word", "mot", false},
  };
  for (const Cas& k : cas) {
    SCOPED_TRACE(k.nom);
    ASSERT_NO_FATAL_FAILURE(livre_neuf({"Partie 1", "Chapitre 1", "Scène 1"}));
    auto ecrit = appeler("enregistrer_texte",
                         {{"id", valeur("SELECT id FROM noeud WHERE niveau = 2")}, {"titre", "Scène 1"}, {"texteMd", k.texte}});
    ASSERT_TRUE(ecrit) << ecrit.error();
    auto r = importer(Json::array({chapitre("Importé", {scene("I", "Texte importé")})}));
    ASSERT_TRUE(r) << r.error();
    const std::string importe = "  Importé\n    I |Texte importé|2\n";
    if (k.remplace) {
      EXPECT_EQ(plan(), "Partie 1\n" + importe);
      EXPECT_EQ(corbeille(), "Chapitre 1/1/0");
    } else {
      EXPECT_EQ(plan(), "Partie 1\n  Chapitre 1\n    Scène 1 |" + k.texte + "|" +
                            std::to_string(valeur("SELECT mots FROM noeud WHERE titre = 'Scène 1'")) + "\n" + importe);
      EXPECT_EQ(corbeille(), "");
    }
  }

  // Three parts, the last by order not the last made: the chapters go to the end of that one.
  ASSERT_NO_FATAL_FAILURE(livre_neuf({"Partie 1", "Chapitre 1", "Scène 1"}));
  for (const char* partie : {"Partie 2", "Partie 3"}) {
    auto r = appeler("ajouter_noeud", {{"parentId", nullptr}, {"apresId", nullptr},
                                       {"titres", Json::array({partie, "Chapitre", "Scène"})}});
    ASSERT_TRUE(r) << r.error();
  }
  executer("UPDATE noeud SET ordre = 10 WHERE titre = 'Partie 2'");
  auto r = importer(Json::array({chapitre("Importé", {scene("I", "Texte importé")})}));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(plan(),
            "Partie 1\n  Chapitre 1\n    Scène 1 ||0\n"
            "Partie 3\n  Chapitre\n    Scène ||0\n"
            "Partie 2\n  Chapitre\n    Scène ||0\n  Importé\n    I |Texte importé|2\n");
}

// The imported words were not written today: no writing day, no session, no version; the cards
// of the new scenes keep their defaults.
TEST_F(Importation, LesMotsImportesNeComptentPasCommeEcrits) {
  ASSERT_NO_FATAL_FAILURE(livre_neuf({"Partie 1", "Chapitre 1", "Scène 1"}));
  auto r = importer(deux_chapitres);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(valeur("SELECT count(*) FROM activite_jour"), 0);
  EXPECT_EQ(valeur("SELECT count(*) FROM seance"), 0);
  EXPECT_EQ(valeur("SELECT count(*) FROM version"), 0);
  EXPECT_EQ(texte("SELECT group_concat(DISTINCT statut || '/' || resume || '/' || couleur) FROM noeud WHERE niveau = 2"),
            texte("SELECT trim(dflt_value, char(39)) || '//' FROM pragma_table_info('noeud') WHERE name = 'statut'"));
}

TEST_F(Importation, SansSceneRienNEstImporteDansLesDeuxLangues) {
  ASSERT_NO_FATAL_FAILURE(livre_neuf({"Partie 1", "Chapitre 1", "Scène 1"}));
  const std::string avant = plan();
  const std::string modifie = texte("SELECT modifie_le FROM livre");
  for (const Json& chapitres : {Json::array(), Json::array({chapitre("Vide", {}), chapitre("", {})})}) {
    for (bool anglais : {false, true}) {
      SCOPED_TRACE(chapitres.dump() + (anglais ? ", en" : ", fr"));
      std::optional<essais::LangueAnglaise> langue;
      if (anglais) langue.emplace();
      auto r = importer(chapitres);
      ASSERT_FALSE(r) << *r;
      EXPECT_EQ(r.error(), anglais ? rien_en : rien_fr);
    }
  }
  EXPECT_EQ(plan(), avant);
  EXPECT_EQ(corbeille(), "");
  EXPECT_EQ(texte("SELECT modifie_le FROM livre"), modifie);
}

// A three-level book left without any part has no place for chapters: nothing is imported, rather
// than chapters hanging from nothing.
TEST_F(Importation, UnLivreSansPartieRefuseLImportSansRienChanger) {
  ASSERT_NO_FATAL_FAILURE(livre_neuf({"Partie 1", "Chapitre 1", "Scène 1"}));
  ASSERT_NO_FATAL_FAILURE(executer("DELETE FROM noeud"));
  for (bool anglais : {false, true}) {
    std::optional<essais::LangueAnglaise> langue;
    if (anglais) langue.emplace();
    auto r = importer(deux_chapitres);
    ASSERT_FALSE(r) << *r;
    EXPECT_EQ(r.error(), anglais ? "Invalid location." : "Emplacement invalide.");
  }
  EXPECT_EQ(valeur("SELECT count(*) FROM noeud"), 0);
  EXPECT_EQ(corbeille(), "");
}

TEST_F(Importation, UnLivreEnLectureSeuleRefuseLImport) {
  ASSERT_NO_FATAL_FAILURE(livre_neuf({"Partie 1", "Chapitre 1", "Scène 1"}));
  const std::string avant = plan();
  rouvrir(true);
  auto r = importer(deux_chapitres);
  ASSERT_FALSE(r) << *r;
  EXPECT_EQ(r.error(), "LECTURE_SEULE");
  rouvrir(false);
  EXPECT_EQ(plan(), avant);
  EXPECT_EQ(corbeille(), "");
}

// A record is an object by its keys or the array of its two values; anything else is the
// argument's refusal, and the body does not run.
TEST_F(Importation, LesChapitresSeLisentEnObjetOuEnTableau) {
  ASSERT_NO_FATAL_FAILURE(livre_neuf({"Chapitre 1", "Scène 1"}));
  ASSERT_NO_FATAL_FAILURE(executer("UPDATE noeud SET texte_md = 'gardé' WHERE niveau = 1"));
  const std::string prefixe = "invalid args `chapitres` for command `importer`: ";
  struct Cas {
    const char* nom;
    Json chapitres;
    std::string refus;  // empty: accepted
  } cas[] = {
      {"arrays", Json::array({Json::array({"T", Json::array({Json::array({"S", "s"})})})}), ""},
      {"keys in any order, others ignored",
       Json::array({objet({{"scenes", Json::array({objet({{"texte_md", "s"}, {"autre", 1}, {"titre", "S"}})})},
                           {"titre", "T"}})}),
       ""},
      {"a scene of three values", Json::array({Json::array({"T", Json::array({Json::array({"S", "s", "x"})})})}),
       "invalid length 3, expected struct SceneImportee"},
      {"a scene without its text", Json::array({chapitre("T", {objet({{"titre", "S"}})})}),
       "missing field `texte_md`"},
      {"a title that is a number", Json::array({objet({{"titre", 7}, {"scenes", Json::array()}})}),
       "invalid type: integer, expected a string"},
      {"not a list", objet({{"titre", "T"}}), "invalid type: map, expected a sequence"},
  };
  for (const Cas& k : cas) {
    SCOPED_TRACE(k.nom);
    auto r = importer(k.chapitres);
    if (k.refus.empty()) {
      ASSERT_TRUE(r) << r.error();
      EXPECT_EQ(texte("SELECT texte_md FROM noeud WHERE titre = 'S' ORDER BY id DESC LIMIT 1"), "s");
    } else {
      ASSERT_FALSE(r) << *r;
      EXPECT_EQ(r.error().substr(0, prefixe.size()), prefixe);
      EXPECT_EQ(r.error().substr(std::min(prefixe.size(), r.error().size())), k.refus);
    }
  }
  EXPECT_EQ(valeur("SELECT count(*) FROM noeud WHERE titre = 'S'"), 2);
}

}  // namespace
}  // namespace korvex
