#include "bible/identifiants.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "application/json.hpp"
#include "essais.hpp"

namespace korvex {
namespace {

using essais::objet;

// A real novel made through the dispatcher, Partie 1 > Chapitre 1 > Scène 1 and Scène 2, with
// its settings as a new book has them: {"objectif_niveau0":null}.
class Identifiants : public essais::LivreEssai {
 public:
  Identifiants() : LivreEssai("livres/Roman.korvex") {}

  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(creer_livre("Roman", "roman", {"Partie 1", "Chapitre 1", "Scène 1"}));
    const std::int64_t chapitre = valeur("SELECT id FROM noeud WHERE niveau = 1");
    auto r = appeler("ajouter_noeud", {{"parentId", chapitre}, {"titres", Json::array({"Scène 2"})}});
    ASSERT_TRUE(r) << r.error();
    scene = lire_json(*r).value().get<std::int64_t>();
    ASSERT_EQ(reglages(), R"({"objectif_niveau0":null})");
  }

  // A command that answers an id.
  std::int64_t id_de(const std::string& commande, const Json& arguments) {
    auto r = appeler(commande, arguments);
    EXPECT_TRUE(r) << commande << ": " << r.error();
    return r ? lire_json(*r).value().get<std::int64_t>() : -1;
  }
  Json fiche(std::int64_t id) {
    auto r = essai.appeler("lire_fiche", objet({{"id", id}}));
    EXPECT_TRUE(r) << r.error();
    return r ? lire_json(*r).value() : Json();
  }
  std::string reglages() { return texte("SELECT reglages FROM livre WHERE id = 1"); }
  void poser_reglages(const std::string& texte) {
    avec_connexion([&](base::Connexion& c) {
      auto ok = c.modifier("UPDATE livre SET reglages = ?1 WHERE id = 1", texte);
      ASSERT_TRUE(ok) << ok.error();
    });
  }

  std::int64_t scene = 0;
};

// One kind of row a scene card links to, and how the card holds it.
struct CasLien {
  const char* nom;
  const char* ajout;        // the command that makes a row
  const char* nom_ajout;    // its `nom` argument; a card also gets `sorte`
  const char* sorte;        // the card's kind, or none
  const char* table;        // where the row lives
  const char* suppression;  // the command that deletes a row, or none: plain SQL then
  const char* cle;          // the card's key for it
  bool liste;               // a list of ids, else one id or null
};

void PrintTo(const CasLien& cas, std::ostream* o) { *o << cas.nom; }

class LienRestaure : public Identifiants, public ::testing::WithParamInterface<CasLien> {
 public:
  std::int64_t ajouter() {
    const CasLien& cas = GetParam();
    Json arguments = objet({{"nom", cas.nom_ajout}});
    if (cas.sorte != nullptr) arguments["sorte"] = cas.sorte;
    if (std::string(cas.ajout) == "ajouter_fil") arguments["couleur"] = "";
    return id_de(cas.ajout, arguments);
  }
  void supprimer(std::int64_t id) {
    const CasLien& cas = GetParam();
    if (cas.suppression == nullptr) {
      executer("DELETE FROM " + std::string(cas.table) + " WHERE id = " + std::to_string(id));
      return;
    }
    auto r = appeler(cas.suppression, {{"id", id}});
    ASSERT_TRUE(r) << r.error();
  }
};

// The newest row is deleted while a scene linked to it sits in the trash; the next new row must
// not take its id, or the restored scene would come back linked to it.
TEST_P(LienRestaure, UneSceneRestaureeNeSeLieJamaisAUneLigneNeeApresSaSuppression) {
  const CasLien& cas = GetParam();
  const std::int64_t garde = ajouter();
  const std::int64_t efface = ajouter();
  ASSERT_GT(efface, garde);

  Json carte = fiche(scene);
  carte[cas.cle] = cas.liste ? Json::array({garde, efface}) : Json(efface);
  auto r = appeler("modifier_fiche", {{"id", scene}, {"fiche", carte}});
  ASSERT_TRUE(r) << r.error();
  r = appeler("supprimer_noeud", {{"id", scene}});
  ASSERT_TRUE(r) << r.error();
  const std::int64_t entree = valeur("SELECT MAX(id) FROM corbeille");

  ASSERT_NO_FATAL_FAILURE(supprimer(efface));
  const std::int64_t neuf = ajouter();
  EXPECT_EQ(neuf, efface + 1);

  const std::int64_t restauree = id_de("restaurer_corbeille", {{"id", entree}});
  EXPECT_EQ(fiche(restauree)[cas.cle], cas.liste ? Json::array({garde}) : Json(nullptr));
}

INSTANTIATE_TEST_SUITE_P(
    Cas, LienRestaure,
    ::testing::Values(
        CasLien{"thread", "ajouter_fil", "Enquête", nullptr, "fil", "supprimer_fil", "fils", true},
        CasLien{"point_of_view", "ajouter_personnage", "Anna", nullptr, "personnage", nullptr, "point_de_vue_id",
                false},
        CasLien{"character_present", "ajouter_personnage", "Anna", nullptr, "personnage", nullptr, "personnages",
                true},
        CasLien{"place", "ajouter_element", "Le port", "lieu", "element", nullptr, "lieu_id", false},
        CasLien{"object", "ajouter_element", "La lettre", "objet", "element", nullptr, "objets", true}),
    [](const ::testing::TestParamInfo<CasLien>& p) { return std::string(p.param.nom); });

TEST_F(Identifiants, ChaqueTableASaMarqueEtLesAutresClesRestent) {
  poser_reglages(R"({"objectif_niveau0":7000,"autre":[1,{"x":"é"}]})");
  const std::int64_t personnage = id_de("ajouter_personnage", {{"nom", "Anna"}});
  const std::int64_t lieu = id_de("ajouter_element", {{"sorte", "lieu"}, {"nom", "Le port"}});
  const std::int64_t objet_fiche = id_de("ajouter_element", {{"sorte", "objet"}, {"nom", "La lettre"}});
  const std::int64_t fil = id_de("ajouter_fil", {{"nom", "Enquête"}, {"couleur", ""}});
  EXPECT_EQ(std::vector<std::int64_t>({personnage, lieu, objet_fiche, fil}), std::vector<std::int64_t>({1, 1, 2, 1}));
  EXPECT_EQ(reglages(),
            R"({"objectif_niveau0":7000,"autre":[1,{"x":"é"}],"ids_donnes":{"personnage":1,"element":2,"fil":1}})");
  // The default goal of a new part is still read from the same settings.
  auto r = appeler("ajouter_noeud", {{"parentId", nullptr}, {"titres", Json::array({"P", "C", "S"})}});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(valeur("SELECT objectif FROM noeud WHERE titre = 'P'"), 7000);
}

struct CasReglages {
  const char* nom;
  std::string avant;                  // the settings before `ajouter_fil`, over thread 4 alone
  std::optional<std::int64_t> id;     // the new thread's id; none: the command fails
  std::string apres;                  // the settings after
};

TEST_F(Identifiants, LaMarqueSeLitSansJamaisFaireEchouerUnAjout) {
  const std::string tout_entier = R"({"objectif_niveau0":7000,"ids_donnes":{"fil":5}})";
  const std::string la_marque_seule = R"({"ids_donnes":{"fil":5}})";
  const CasReglages cas[] = {
      {"a book made before the marks: the greatest id + 1", R"({"objectif_niveau0":7000})", 5, tout_entier},
      {"a mark above the greatest id", R"({"objectif_niveau0":7000,"ids_donnes":{"personnage":12,"fil":9}})", 10,
       R"({"objectif_niveau0":7000,"ids_donnes":{"personnage":12,"fil":10}})"},
      {"a mark below the greatest id", R"({"objectif_niveau0":7000,"ids_donnes":{"fil":2}})", 5, tout_entier},
      {"another table's mark only", R"({"ids_donnes":{"element":40}})", 5, R"({"ids_donnes":{"element":40,"fil":5}})"},
      {"a mark as text", R"({"objectif_niveau0":7000,"ids_donnes":{"fil":"9"}})", 5, tout_entier},
      {"a mark as a real number", R"({"objectif_niveau0":7000,"ids_donnes":{"fil":9.0}})", 5, tout_entier},
      {"a negative mark", R"({"objectif_niveau0":7000,"ids_donnes":{"fil":-9}})", 5, tout_entier},
      {"a mark beyond 64 bits", R"({"objectif_niveau0":7000,"ids_donnes":{"fil":9223372036854775808}})", 5,
       tout_entier},
      {"marks that are no object", R"({"objectif_niveau0":7000,"ids_donnes":[9]})", 5, tout_entier},
      {"settings cut short", R"({"objectif_niveau0":7000,"ids_donnes":{"fil":9)", 5, la_marque_seule},
      {"empty settings", "", 5, la_marque_seule},
      {"a repeated key", R"({"objectif_niveau0":7000,"objectif_niveau0":7000})", 5, la_marque_seule},
      {"settings that are no object", "[7000]", 5, la_marque_seule},
      {"no id left", R"({"ids_donnes":{"fil":9223372036854775807}})", std::nullopt,
       R"({"ids_donnes":{"fil":9223372036854775807}})"},
  };
  for (const CasReglages& k : cas) {
    SCOPED_TRACE(k.nom);
    executer("DELETE FROM fil; INSERT INTO fil (id, nom, ordre) VALUES (4, 'Enquête', 1)");
    poser_reglages(k.avant);
    auto r = appeler("ajouter_fil", {{"nom", "Amour"}, {"couleur", ""}});
    if (k.id) {
      ASSERT_TRUE(r) << r.error();
      EXPECT_EQ(*r, std::to_string(*k.id));
      EXPECT_EQ(valeur<std::string>("SELECT nom FROM fil WHERE id = ?1", *k.id), "Amour");
    } else {
      ASSERT_FALSE(r) << *r;
      EXPECT_EQ(r.error(), "Erreur du fichier : No id left in table fil");
      EXPECT_EQ(valeur("SELECT COUNT(*) FROM fil"), 1);
    }
    EXPECT_EQ(reglages(), k.apres);
  }
}

// Once given, an id stays given, whatever was deleted since, in whatever order.
TEST_F(Identifiants, UnIdDonnePuisEffaceNeRevientJamais) {
  auto fil = [&](const char* nom) { return id_de("ajouter_fil", {{"nom", nom}, {"couleur", ""}}); };
  const std::int64_t a = fil("A"), b = fil("B"), c = fil("C");
  EXPECT_EQ(std::vector<std::int64_t>({a, b, c}), std::vector<std::int64_t>({1, 2, 3}));
  for (std::int64_t id : {c, b}) ASSERT_TRUE(appeler("supprimer_fil", {{"id", id}}));
  EXPECT_EQ(fil("D"), 4);
  ASSERT_TRUE(appeler("supprimer_fil", {{"id", 4}}));
  ASSERT_TRUE(appeler("supprimer_fil", {{"id", a}}));
  // Every thread gone: still past every id given.
  EXPECT_EQ(fil("E"), 5);
  // The book reopened keeps its marks.
  rouvrir(false);
  EXPECT_EQ(fil("F"), 6);
}

}  // namespace
}  // namespace korvex
