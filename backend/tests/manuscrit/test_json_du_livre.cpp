// The JSON a book stores, written deep or huge by a damaged or foreign writer: a trash entry's
// snapshot (`corbeille.contenu`, read by `restaurer_corbeille`) and the book's settings
// (`livre.reglages`, read by `ajouter_noeud` for the goal of a new part). Each command takes them
// as any JSON it cannot read (the trash refuses the entry, the settings give no goal), the stored
// text stays as it was, and the book still opens.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "essais.hpp"
#include "livre/base.hpp"
#include "application/json.hpp"

namespace korvex {
namespace {

using essais::objet;

const std::string illisible_fr = "Élément de la corbeille illisible.";

// `profondeur` arrays, each holding the next.
std::string tableaux_imbriques(std::size_t profondeur) {
  return std::string(profondeur, '[') + std::string(profondeur, ']');
}

// 200,000 keys "k0"…, each holding its rank, as the members of an object (no braces); `doublon`
// repeats "k0" as the last one.
std::string grandes_cles(bool doublon) {
  const std::size_t n = 200'000;
  std::string texte;
  for (std::size_t i = 0; i < n; ++i)
    texte += (i ? ",\"k" : "\"k") + std::to_string(doublon && i + 1 == n ? 0 : i) + "\":" + std::to_string(i);
  return texte;
}

// The novel Partie 1 > Chapitre 1 > Scène 1 (ids 1 to 3), made through the dispatcher.
class JsonDuLivre : public essais::LivreEssai {
 public:
  JsonDuLivre() : LivreEssai("livres/Roman.korvex") {}

  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(creer_livre("Roman", "roman", {"Partie 1", "Chapitre 1", "Scène 1"}));
    essai.plateforme.horloge = essais::heure("2025-03-15T10:00:00");
  }

  // The rows a trash command may change, as text.
  std::string etat_du_livre() {
    return texte(
        "SELECT (SELECT group_concat(id || '|' || ifnull(parent_id, '-') || '|' || titre || '|' || modifie_le, ';') "
        "FROM noeud) || '#' || (SELECT ifnull(group_concat(id || '|' || length(contenu), ';'), '') FROM corbeille) "
        "|| '#' || (SELECT modifie_le FROM livre)");
  }

  // Writes a trash entry of a scene under Chapitre 1 by hand, as a damaged or foreign writer
  // might have; answers its id.
  std::int64_t ecrire_entree(const std::string& contenu) {
    avec_connexion([&](base::Connexion& c) {
      auto ok = c.modifier(
          "INSERT INTO corbeille (titre, niveau, parent_id, mots, contenu, supprime_le) "
          "VALUES ('t', 2, 2, 0, ?1, '2025-03-14T00:00:00')",
          contenu);
      ASSERT_TRUE(ok) << ok.error();
    });
    return valeur("SELECT MAX(id) FROM corbeille");
  }
  void ecrire_reglages(const std::string& reglages) {
    avec_connexion([&](base::Connexion& c) {
      auto ok = c.modifier("UPDATE livre SET reglages = ?1 WHERE id = 1", reglages);
      ASSERT_TRUE(ok) << ok.error();
    });
  }

  // Closes the book as the page does, then opens it again.
  void fermer_et_rouvrir() {
    ASSERT_TRUE(essai.appeler("fermer_livre"));
    auto r = essai.appeler("ouvrir_livre", objet({{"chemin", chemin.string()}, {"mode", "normal"}}));
    ASSERT_TRUE(r) << r.error();
  }
};

// A snapshot of one scene under Chapitre 1 whose node record carries `membres_en_plus` after its
// fields, and whose versions are `versions`.
std::string instantane(const std::string& membres_en_plus, const std::string& versions = "[]") {
  return R"({"noeuds":[{"id":4,"parent_id":2,"ordre":1,"niveau":2,"titre":"Gardée","texte_md":"","resume":"",)"
         R"("statut":"brouillon","date_histoire":"","couleur":"","mots":0,"modifie_le":"m")" +
         (membres_en_plus.empty() ? "" : "," + membres_en_plus) +
         R"(}],"personnages":[],"fils":[],"elements":[],"arcs":[],"versions":)" + versions +
         R"(,"commentaires":[]})";
}

TEST_F(JsonDuLivre, UneEntreeDeLaCorbeilleTropProfondeOuAuxClesEnDoubleEstIllisible) {
  struct Cas {
    std::string nom;
    std::string contenu;
  };
  const std::vector<Cas> cas = {
      {"versions nested 100,000 deep", instantane("", tableaux_imbriques(100'000))},
      {"a node of 200,000 keys, one given twice", instantane(grandes_cles(true))},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    const std::int64_t entree = ecrire_entree(c.contenu);
    const std::string avant = etat_du_livre();
    auto r = appeler("restaurer_corbeille", objet({{"id", entree}}));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), illisible_fr);
    EXPECT_EQ(etat_du_livre(), avant);
    ASSERT_NO_FATAL_FAILURE(fermer_et_rouvrir());
    EXPECT_EQ(etat_du_livre(), avant);
  }

  // Keys that are no field are skipped, however many.
  auto r = appeler("restaurer_corbeille", objet({{"id", ecrire_entree(instantane(grandes_cles(false)))}}));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(texte("SELECT group_concat(titre, ',') FROM noeud WHERE parent_id = 2"), "Scène 1,Gardée");
}

TEST_F(JsonDuLivre, DesReglagesTropProfondsOuAuxClesEnDoubleNeDonnentPasDObjectif) {
  struct Cas {
    std::string nom;
    std::string reglages;
    std::optional<std::int64_t> objectif;  // of the new part
  };
  const std::vector<Cas> cas = {
      {"nested 100,000 deep", R"({"objectif_niveau0":7000,"x":)" + tableaux_imbriques(100'000) + "}", std::nullopt},
      {"200,000 keys, one given twice", "{" + grandes_cles(true) + R"(,"objectif_niveau0":7000})", std::nullopt},
      {"200,000 keys", "{" + grandes_cles(false) + R"(,"objectif_niveau0":7000})", 7000},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    ecrire_reglages(c.reglages);
    auto r = appeler("ajouter_noeud", objet({{"titres", std::vector<std::string>{"Partie", "Chapitre", "Scène"}}}));
    ASSERT_TRUE(r) << r.error();
    const std::int64_t scene = lire_json(*r).value().get<std::int64_t>();
    EXPECT_EQ(valeur<std::optional<std::int64_t>>("SELECT objectif FROM noeud WHERE id = ?1", scene - 2), c.objectif);
    ASSERT_NO_FATAL_FAILURE(fermer_et_rouvrir());
    EXPECT_TRUE(texte("SELECT reglages FROM livre") == c.reglages) << "the settings are never rewritten";
  }
}

}  // namespace
}  // namespace korvex
