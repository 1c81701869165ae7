/*
 * Checks `invariants::arbre_valide` on books whose `noeud` table has been changed by plain SQL.
 * Each case lays a fresh copy of one book in a temporary folder, applies its change through
 * `apres`, and looks at the verdict given on that same connection. One set of changes must leave
 * the tree accepted and another must get it refused, while newly created books must be accepted as
 * they are.
 */
#include "manuscrit/invariants.hpp"

#include <gtest/gtest.h>

#include <string>

#include "essais.hpp"
#include "livre/base.hpp"

namespace korvex {
namespace {

using essais::DossierTemporaire;

// The fixture tree, from "La Traversée" (roman-v2.korvex):
//
//   1 Partie 1 (0)
//   └── 2 Chapitre 1 (1)
//       ├── 3 Le départ (2)
//       └── 4 En mer (2)
//
// Each case damages it with SQL, foreign keys off as a hostile book would have them.
class ArbreValide : public ::testing::Test {
 protected:
  DossierTemporaire dossier;
  const fs::path chemin = essais::poser_livre("roman-v2.korvex", dossier / "Roman.korvex");

  bool apres(const std::string& sql) {
    auto c = base::Connexion::ouvrir(chemin, base::Ouverture::lecture_ecriture).value();
    auto ok = c.executer("PRAGMA foreign_keys = 0; " + sql);
    EXPECT_TRUE(ok) << ok.error();
    return invariants::arbre_valide(c);
  }
};

TEST_F(ArbreValide, UnArbreSainPasse) {
  struct Cas {
    const char* nom;
    const char* sql;
  } cas[] = {
      {"as written", ""},
      {"a second branch", "INSERT INTO noeud (id, parent_id, ordre, niveau, titre, modifie_le) VALUES "
                          "(5, NULL, 2, 0, 'Partie 2', ''), (6, 5, 1, 1, 'Chapitre 1', '');"},
      {"a container left without children", "DELETE FROM noeud WHERE parent_id = 2;"},
      {"no node at all", "DELETE FROM noeud;"},
      // What cannot be read is not judged: the command that meets it reports it.
      {"no tree to read", "DROP TABLE noeud;"},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    // Each case works on the same path, so without this copy the damage of one case would still be
    // there for the next.
    essais::poser_livre("roman-v2.korvex", chemin);
    EXPECT_TRUE(apres(c.sql));
  }
}

TEST_F(ArbreValide, UnArbreAbimeEstRefuse) {
  // Most rows break one link between `parent_id` and `niveau`: node 4 moved under node 1 keeps
  // level 2 where a child of a level 0 node should have 1.
  struct Cas {
    const char* nom;
    const char* sql;
  } cas[] = {
      {"a parent that does not exist", "UPDATE noeud SET parent_id = 99 WHERE id = 3;"},
      {"a top-level node below level 0", "UPDATE noeud SET niveau = 1 WHERE id = 1;"},
      {"a level skipped", "UPDATE noeud SET niveau = 3 WHERE id = 4;"},
      {"a node moved up without its level", "UPDATE noeud SET parent_id = 1 WHERE id = 4;"},
      {"a level that is no integer", "UPDATE noeud SET niveau = '2' || 'x' WHERE id = 3;"},
      {"a node that is its own parent", "UPDATE noeud SET parent_id = 3 WHERE id = 3;"},
      {"a cycle through two nodes", "UPDATE noeud SET parent_id = 2 WHERE id = 1;"},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    essais::poser_livre("roman-v2.korvex", chemin);
    EXPECT_FALSE(apres(c.sql));
  }
}

TEST(ArbreValideLivreNeuf, UnLivreCreeEstSain) {
  essais::ApplicationEssai essai;
  // Each genre names its own file, so the three creations do not meet on one path.
  for (const char* genre : {"roman", "nouvelle", "jeunesse"}) {
    SCOPED_TRACE(genre);
    const fs::path chemin = essai.dossier / (std::string(genre) + ".korvex");
    auto r = essai.nouveau_livre(chemin, essais::description_livre("Neuf", genre, {"Un", "Deux", "Trois", "Quatre"}));
    ASSERT_TRUE(r) << r.error();
    auto c = essais::lire_livre(chemin);
    EXPECT_TRUE(invariants::arbre_valide(c));
  }
}

}  // namespace
}  // namespace korvex
