/*
 * Exercises the commands that read, add, rename and move the nodes of a book, and the operations
 * beneath them: sibling positions, default goals, branch insertion and the book's modification
 * time. Many tests create a book through the real command, swap its nodes for a chosen tree with
 * `semer`, send a command through `essai.appeler`, then read the tables back. The clock shows one
 * time while the tree is made and usually another when the command runs, so a stored time tells
 * which of the two wrote it. Refusals and failures are checked by comparing a dump of the book
 * taken before with one taken after.
 */
#include "manuscrit/noeuds.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "livre/base.hpp"
#include "essais.hpp"
#include "application/etat.hpp"
#include "application/json.hpp"
#include "application/langue.hpp"
#include "livre/livre_ouvert.hpp"

namespace korvex {
namespace {

using base::Connexion;
using essais::objet;
using std::nullopt;
using Id = std::optional<std::int64_t>;

// The refusals are compared whole and in both languages, so a change of wording in the application
// has to be made here too.
const std::string introuvable_fr = "Élément introuvable dans le livre.";
const std::string introuvable_en = "Item not found in the book.";
const std::string structure_fr = "Structure incomplète : il faut descendre jusqu'à une scène.";
const std::string structure_en = "Incomplete structure: it must go down to a scene.";
const std::string emplacement_fr = "Emplacement invalide.";
const std::string emplacement_en = "Invalid location.";
const std::string deplacement_fr = "Déplacement impossible à cet endroit.";
const std::string deplacement_en = "Cannot move it here.";
// What a query for one row gives when there is none. It differs from the `introuvable` pair, which
// comes where the code turns the missing row into a message of its own: `lire_noeud` on id 42
// gives this one, `exiger_niveau` on the same id gives the other.
const std::string sans_ligne_fr = "Erreur du fichier : Query returned no rows";
const std::string sans_ligne_en = "File error: Query returned no rows";
const std::string autre_livre_fr =
    "Ce texte appartient à un autre livre que celui ouvert : il n'a pas été enregistré ici.";
const std::string autre_livre_en = "This text belongs to a different book from the one open: it was not saved here.";

// The two times must differ: a node that still carries the first after a command was not stamped
// by it.
const std::string heure_creation = "2025-03-14T09:05:30";
const std::string heure_commande = "2025-03-15T22:10:00";

// No id travels as JSON null, which the commands read as the top level for `parentId` and as "at
// the end" for `apresId`.
Json id_json(Id id) { return id ? Json(*id) : Json(nullptr); }

// One node as a test writes it straight into the table.
struct Ligne {
  std::int64_t id;
  Id parent;
  // Counted from 0 at the top. The scenes are on the last level, the book's number of levels less
  // one.
  std::int64_t niveau;
  // Places a node among the children of one parent. It may be negative or fractional, and two
  // siblings may share a value.
  double ordre;
};

// What a test reads back of one node.
struct Etat_noeud {
  Id parent;
  std::int64_t niveau;
  double ordre;
  std::string titre;
  // Empty when the column is NULL, which is kept apart from a goal of 0.
  Id objectif;
  std::string modifie_le;
};

// No book is open when a test starts: `SetUp` only sets the clock, and the test calls `creer` or
// `creer_roman` itself. `SansLivreOuvert` depends on this.
class Noeuds : public essais::LivreEssai {
 protected:
  Noeuds() : LivreEssai("livres/Livre.korvex") {}

  // Set before the book is created, so that the book and its first nodes are stamped with this
  // time.
  void SetUp() override { essai.plateforme.horloge = essais::heure(heure_creation); }

  // Creates and opens a book through the real command.
  void creer(const std::string& genre, std::vector<std::string> chaine, Id objectif_niveau0 = nullopt) {
    // Goes through the command rather than SQL, so the settings and the number of levels are those
    // the application writes for the genre.
    creer_livre(objet({{"titre", "Livre"},
                       {"genre", genre},
                       {"objectif_total", nullptr},
                       {"objectif_niveau0", id_json(objectif_niveau0)},
                       {"chaine", std::move(chaine)}}));
  }
  // The part, the chapter and the scene get the ids 1, 2 and 3, which many tests use as plain
  // numbers.
  void creer_roman() { creer("roman", {"Partie 1", "Chapitre 1", "Scène 1"}); }

  // Replaces every node by `lignes` (foreign keys off while writing, so that orphans and cycles
  // can be made) and sets the number of levels. Scenes get the text "t<id>".
  void semer(const std::vector<Ligne>& lignes, std::int64_t niveaux = 3) {
    auto ok = avec_connexion([&](Connexion& c) -> base::Res<void> {
      if (auto r = c.executer("PRAGMA foreign_keys = OFF; DELETE FROM noeud;"); !r) return r;
      for (const Ligne& l : lignes) {
        // With three levels only the nodes of level 2 get a text. Since the text holds the id, a
        // reader that pairs a scene with the text of another row is caught.
        std::string texte = l.niveau == niveaux - 1 ? "t" + std::to_string(l.id) : "";
        auto r = c.modifier(
            "INSERT INTO noeud (id, parent_id, ordre, niveau, titre, texte_md, modifie_le) "
            "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
            l.id, l.parent, l.ordre, l.niveau, "n" + std::to_string(l.id), texte, heure_creation);
        if (!r) return std::unexpected(r.error());
      }
      // The level of the scenes follows from this number, so the same rows mean another tree when
      // it changes: a node of level 1 is a chapter with three levels and a scene with two.
      if (auto r = c.modifier("UPDATE livre SET niveaux = ?1 WHERE id = 1", niveaux); !r)
        return std::unexpected(r.error());
      // Turning the checks back on does not look at the rows already stored, so orphans and cycles
      // stay in place while later writes are checked as usual.
      return c.executer("PRAGMA foreign_keys = ON");
    });
    ASSERT_TRUE(ok) << ok.error();
  }

  // Every column of every node and the book's `modifie_le`, as one text.
  std::string vidage() {
    // Two dumps are compared as plain text, so the rows are sorted by id and the order in which
    // they were written cannot matter.
    return avec_connexion([](Connexion& c) {
      // `quote` keeps NULL, an empty text and a number apart, so a goal that goes from NULL to 0
      // shows. `group_concat` over no rows gives NULL, which `COALESCE` turns into an empty text
      // for a book without nodes.
      auto noeuds = c.valeur<std::string>(
          "SELECT COALESCE(group_concat(l, char(10)), '') FROM (SELECT quote(id) || ',' || quote(parent_id) || ',' || "
          "quote(ordre) || ',' || quote(niveau) || ',' || quote(titre) || ',' || quote(texte_md) || ',' || "
          "quote(mots) || ',' || quote(objectif) || ',' || quote(modifie_le) AS l FROM noeud ORDER BY id)");
      // The settings are dumped along with the time, so a command that rewrote them would be
      // noticed as well.
      auto livre = c.valeur<std::string>("SELECT modifie_le || ' ' || reglages FROM livre WHERE id = 1");
      return noeuds.value_or(noeuds.error().message) + "\nlivre " + livre.value_or(livre.error().message);
    });
  }

  // A failed read throws from `.value()` and so fails the test. Callers pass ids they know to be
  // in the table.
  Etat_noeud noeud(std::int64_t id) {
    return avec_connexion([&](Connexion& c) {
      auto requete =
          c.preparer("SELECT parent_id, niveau, ordre, titre, objectif, modifie_le FROM noeud WHERE id = ?1").value();
      (void)requete.lier_tout(id);
      return requete
          .une_ligne([](base::Instruction& i) -> base::Res<Etat_noeud> {
            Etat_noeud e;
            auto ok = i.colonnes(e.parent, e.niveau, e.ordre, e.titre, e.objectif, e.modifie_le);
            if (!ok) return std::unexpected(ok.error());
            return e;
          })
          .value();
    });
  }

  std::string livre_modifie_le() {
    return avec_connexion([](Connexion& c) {
      return c.valeur<std::string>("SELECT modifie_le FROM livre WHERE id = 1").value();
    });
  }

  // The ids of a JSON array of records.
  static std::vector<std::int64_t> ids(const Reponse& r) {
    std::vector<std::int64_t> liste;
    // `ADD_FAILURE` does not stop the test: the caller goes on with an empty list, and the
    // refusal's own message is already in the report.
    if (!r) {
      ADD_FAILURE() << r.error();
      return liste;
    }
    const Json tableau = lire_json(*r).value();
    // The order of the array is kept, because it is what the tests on reading order compare.
    for (const Json& e : tableau) liste.push_back(e["id"].get<std::int64_t>());
    return liste;
  }

  // The commands that write name the book they are meant for, and are refused when another one is
  // open.
  Json chemin_json() const { return Json(chemin.string()); }
};

// ---------------------------------------------------------------------------------------------
// Reading

TEST_F(Noeuds, LesLecturesDonnentLesRecordsEnOrdreDeCles) {
  creer_roman();
  executer("UPDATE noeud SET texte_md = 'Il était une fois', mots = 4 WHERE id = 3");
  executer("UPDATE noeud SET objectif = 7000, resume = 'r', statut = 'termine', couleur = 'vert' WHERE id = 1");

  // Compared as text and not as parsed JSON, so the order of the keys and the form `1.0` of
  // `ordre` are part of what is checked.
  EXPECT_EQ(essai.appeler("arbre_livre").value_or("?"),
            R"([{"id":1,"parent_id":null,"niveau":0,"ordre":1.0,"titre":"Partie 1","mots":0,"objectif":7000,)"
            R"("resume":"r","statut":"termine","couleur":"vert"},)"
            R"({"id":2,"parent_id":1,"niveau":1,"ordre":1.0,"titre":"Chapitre 1","mots":0,"objectif":null,)"
            R"("resume":"","statut":"brouillon","couleur":""},)"
            R"({"id":3,"parent_id":2,"niveau":2,"ordre":1.0,"titre":"Scène 1","mots":4,"objectif":null,)"
            R"("resume":"","statut":"brouillon","couleur":""}])");
  // A single node comes with its text but without `ordre`, goal, summary, status or colour, which
  // only the tree carries.
  EXPECT_EQ(essai.appeler("lire_noeud", objet({{"id", 3}})).value_or("?"),
            R"({"id":3,"parent_id":2,"niveau":2,"titre":"Scène 1","texte_md":"Il était une fois","mots":4})");
  EXPECT_EQ(essai.appeler("lire_noeud", objet({{"id", 2}})).value_or("?"),
            R"({"id":2,"parent_id":1,"niveau":1,"titre":"Chapitre 1","texte_md":"","mots":0})")
      << "a container reads with an empty text";
  EXPECT_EQ(essai.appeler("lire_noeud", objet({{"id", 1}})).value_or("?"),
            R"({"id":1,"parent_id":null,"niveau":0,"titre":"Partie 1","texte_md":"","mots":0})");
  EXPECT_EQ(essai.appeler("textes_feuilles").value_or("?"),
            R"([{"id":3,"parent_id":2,"niveau":2,"titre":"Scène 1","texte_md":"Il était une fois","mots":4}])");
  EXPECT_EQ(livre_modifie_le(), heure_creation) << "reads change nothing";
}

// Compares two different orders on the same rows: the scenes as one reads the book, a whole branch
// at a time, and the tree as a flat list, level by level.
TEST_F(Noeuds, OrdreDeLecture) {
  creer_roman();
  struct Cas {
    std::string nom;
    // Decides which level holds the scenes: 2 for a book of three levels, 1 for a book of two.
    std::int64_t niveaux;
    std::vector<Ligne> lignes;
    std::vector<std::int64_t> scenes;
    std::optional<std::vector<std::int64_t>> arbre;  // none: siblings of equal `ordre`, order left open
  };
  // The tree is sorted by level, then by `ordre` across all parents; the scenes go branch by
  // branch. In the second case scene 6 has 0.5 under chapter 3, and scenes 5 and 4 have 1 and 2
  // under chapter 2. The tree therefore gives 6, 5, 4, while the reading order is 5, 4, 6, because
  // chapter 2 comes before chapter 3. A node whose parents never lead to the top is listed in the
  // tree but gives no scene.
  const std::vector<Cas> cas = {
      {"one scene under one chapter under one part", 3,
       {{1, nullopt, 0, 1}, {2, 1, 1, 1}, {3, 2, 2, 1}}, {3}, {{1, 2, 3}}},
      {"ordre, not ids, orders siblings", 3,
       {{1, nullopt, 0, 1}, {2, 1, 1, 1}, {3, 1, 1, 2}, {4, 2, 2, 2}, {5, 2, 2, 1}, {6, 3, 2, 0.5}},
       {5, 4, 6}, {{1, 2, 3, 6, 5, 4}}},
      {"an empty chapter between two others is skipped", 3,
       {{1, nullopt, 0, 1}, {2, 1, 1, 1}, {3, 1, 1, 2}, {4, 1, 1, 3}, {5, 2, 2, 1}, {6, 4, 2, 1}},
       {5, 6}, {{1, 2, 3, 4, 5, 6}}},
      {"an empty book", 3, {}, {}, {{}}},
      {"a part without chapters is no scene", 3, {{1, nullopt, 0, 1}}, {}, {{1}}},
      {"a scene-level node with children: neither it nor they", 3,
       {{1, nullopt, 0, 1}, {2, 1, 1, 1}, {3, 2, 2, 1}, {4, 3, 3, 1}, {5, 2, 2, 2}}, {5}, {{1, 2, 3, 5, 4}}},
      {"an orphan is listed, never read", 3,
       {{1, nullopt, 0, 1}, {2, 1, 1, 1}, {3, 2, 2, 1}, {4, 99, 2, 0}}, {3}, {{1, 2, 4, 3}}},
      {"a cycle of parents is never entered", 3,
       {{1, nullopt, 0, 1}, {2, 1, 1, 1}, {3, 2, 2, 1}, {7, 8, 1, 5}, {8, 7, 2, 5}, {9, 9, 2, 6}},
       {3}, {{1, 2, 7, 3, 8, 9}}},
      {"parts by ordre, negative and fractional included", 3,
       {{1, nullopt, 0, 2}, {2, nullopt, 0, -1}, {3, nullopt, 0, 0.5}, {4, 1, 1, 1}, {5, 2, 1, 2}, {6, 3, 1, 3},
        {7, 4, 2, 1}, {8, 5, 2, 2}, {9, 6, 2, 3}},
       {8, 9, 7}, {{2, 3, 1, 4, 5, 6, 7, 8, 9}}},
      {"depth first: a whole branch before the next part", 3,
       {{1, nullopt, 0, 1}, {2, nullopt, 0, 2}, {3, 1, 1, 1}, {4, 1, 1, 2}, {5, 2, 1, 0}, {6, 3, 2, 1},
        {7, 4, 2, 1}, {8, 5, 2, 1}, {9, 4, 2, 0}},
       {6, 9, 7, 8}, {{1, 2, 5, 3, 4, 9, 6, 7, 8}}},
      {"two levels: a scene-level node at the top counts, an empty chapter does not", 2,
       {{1, nullopt, 0, 1}, {2, 1, 1, 2}, {3, 1, 1, 1}, {4, nullopt, 0, 2}, {5, nullopt, 1, 3}},
       {3, 2, 5}, {{1, 4, 3, 2, 5}}},
      {"siblings of equal ordre both come", 3,
       {{1, nullopt, 0, 1}, {2, 1, 1, 1}, {3, 2, 2, 1}, {4, 2, 2, 1}}, {3, 4}, nullopt},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    semer(c.lignes, c.niveaux);
    std::vector<std::int64_t> scenes = ids(essai.appeler("textes_feuilles"));
    if (c.arbre) {
      EXPECT_EQ(scenes, c.scenes);
      EXPECT_EQ(ids(essai.appeler("arbre_livre")), *c.arbre);
    } else {
      // With equal `ordre` either scene may come first, so the scenes are compared sorted and the
      // tree by its number of nodes only.
      std::sort(scenes.begin(), scenes.end());
      EXPECT_EQ(scenes, c.scenes);
      EXPECT_EQ(ids(essai.appeler("arbre_livre")).size(), c.lignes.size());
    }
    // The operation gives the same scenes with their texts.
    auto feuilles = avec_connexion([](Connexion& cx) { return textes_feuilles_ordonnes(cx); });
    ASSERT_TRUE(feuilles) << feuilles.error();
    // `semer` wrote "t" and the id, so each text proves that it came from its own row.
    for (const NoeudTexte& n : *feuilles) EXPECT_EQ(n.texte_md, "t" + std::to_string(n.id));
  }
}

TEST_F(Noeuds, LireNoeudEtExigerNiveauSurUnIdAbsent) {
  creer_roman();
  struct Cas {
    std::string langue, sans_ligne, introuvable;
  };
  // The same missing id is asked of the command and of the operation, which answer with different
  // messages. Both have to follow the language in use.
  for (const Cas& c : {Cas{"fr", sans_ligne_fr, introuvable_fr}, Cas{"en", sans_ligne_en, introuvable_en}}) {
    SCOPED_TRACE(c.langue);
    definir_langue(c.langue);
    auto r = essai.appeler("lire_noeud", objet({{"id", 42}}));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.sans_ligne);
    auto niveau = avec_connexion([](Connexion& cx) { return exiger_niveau(cx, 42); });
    ASSERT_FALSE(niveau);
    EXPECT_EQ(niveau.error(), c.introuvable);
    // Chapter 2 is on level 1. The fallback -1 is no level, so an error cannot pass for a right
    // answer.
    EXPECT_EQ(avec_connexion([](Connexion& cx) { return exiger_niveau(cx, 2); }).value_or(-1), 1);
  }
}

TEST_F(Noeuds, UneValeurIllisibleEstUneErreurDuFichier) {
  creer_roman();
  // A title stored as bytes: the reads refuse it instead of guessing a text.
  executer("UPDATE noeud SET titre = X'41' WHERE id = 3");
  // One unreadable title fails the whole list, though the other two rows could be read.
  for (const char* commande : {"arbre_livre", "textes_feuilles"}) {
    auto r = essai.appeler(commande);
    ASSERT_FALSE(r) << commande;
    // Only the start is fixed by this test; what follows the prefix is left open.
    EXPECT_TRUE(r.error().starts_with("Erreur du fichier : ")) << commande << ": " << r.error();
  }
  auto r = essai.appeler("lire_noeud", objet({{"id", 3}}));
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("Erreur du fichier : ")) << r.error();
  EXPECT_TRUE(essai.appeler("lire_noeud", objet({{"id", 2}}))) << "other nodes still read";

  // Without the `livre` row the levels cannot be read.
  executer("UPDATE noeud SET titre = 'Scène 1' WHERE id = 3; DELETE FROM livre");
  auto feuilles = essai.appeler("textes_feuilles");
  ASSERT_FALSE(feuilles);
  EXPECT_EQ(feuilles.error(), sans_ligne_fr);
}

// ---------------------------------------------------------------------------------------------
// Positions

TEST_F(Noeuds, OrdreALaPosition) {
  creer_roman();
  struct Cas {
    std::string nom;
    // Both kinds of parent are tried because `parent_id` is NULL at the top, and in SQL `= NULL`
    // matches no row.
    Id parent;                    // 1 (a part) or none (the top level)
    std::vector<double> freres;   // the siblings' ordre, ids 10, 11, …
    // Counts the siblings that come before the place wanted, with the node itself left out of the
    // count.
    std::uint64_t index;
    // A moved node must not count as its own neighbour. With 1, 2, 3 and the second one excluded,
    // index 1 lies between 1 and 3 and gives 2.0.
    std::optional<std::size_t> exclu;  // which sibling is the node itself
    double attendu;
    std::vector<double> apres;    // the siblings' ordre afterwards, by id
    // Which of two tied siblings is numbered first is not fixed. With 1, 1, 1 and the second
    // excluded, the two others become 1 and 2 in either order and the excluded one keeps its 1, so
    // the sorted values are 1, 1, 2.
    bool egaux = false;           // siblings tied before: compare `apres` sorted
  };
  // The largest index an unsigned 64-bit argument can hold. It has to act like any other index
  // past the end, without wrapping round.
  const auto fin = std::numeric_limits<std::uint64_t>::max();
  // Before the first sibling the result is its value less 1, after the last its value plus 1, and
  // between two the midpoint: 1 and 2 give 1.5. When the two neighbours are closer than 1e-6, the
  // siblings are first renumbered 1, 2, 3 by their order. So 7, 4 and 4.0000001 become 3, 1 and 2,
  // and index 1 then falls between 1 and 2, at 1.5. A close pair that is not around the place
  // wanted is left alone.
  const std::vector<Cas> cas = {
      {"no sibling", 1, {}, 0, nullopt, 1.0, {}},
      {"no sibling, any index", nullopt, {}, 7, nullopt, 1.0, {}},
      {"first", 1, {1, 2, 3}, 0, nullopt, 0.0, {1, 2, 3}},
      {"midpoint", 1, {1, 2, 3}, 1, nullopt, 1.5, {1, 2, 3}},
      {"midpoint before the last", 1, {1, 2, 3}, 2, nullopt, 2.5, {1, 2, 3}},
      {"at the end", 1, {1, 2, 3}, 3, nullopt, 4.0, {1, 2, 3}},
      {"past the end", 1, {1, 2, 3}, 99, nullopt, 4.0, {1, 2, 3}},
      {"far past the end", 1, {1, 2, 3}, fin, nullopt, 4.0, {1, 2, 3}},
      {"top level", nullopt, {1, 2, 3}, 1, nullopt, 1.5, {1, 2, 3}},
      {"negative values", 1, {-3, -1}, 1, nullopt, -2.0, {-3, -1}},
      {"gap below 1e-6 renumbers", 1, {1.0, 1.0000005}, 1, nullopt, 1.5, {1, 2}},
      {"gap of exactly 1e-6 takes the midpoint", 1, {0.0, 0.000001}, 1, nullopt, 0.0000005, {0.0, 0.000001}},
      {"gap just under 1e-6 renumbers", 1, {0.0, 0.0000009, 5}, 1, nullopt, 1.5, {1, 2, 3}},
      {"equal neighbours renumber", 1, {1, 1}, 1, nullopt, 1.5, {1, 2}, true},
      {"renumbering goes by ordre, not by id", 1, {7, 4, 4.0000001}, 1, nullopt, 1.5, {3, 1, 2}},
      {"a close pair elsewhere does not matter", 1, {5, 5.0000001, 6}, 2, nullopt, 5.50000005, {5, 5.0000001, 6}},
      {"the node itself is not counted", 1, {1, 2, 3}, 1, 1, 2.0, {1, 2, 3}},
      {"the node itself first", 1, {1, 2, 3}, 0, 0, 1.0, {1, 2, 3}},
      {"the node itself alone", 1, {4}, 3, 0, 1.0, {4}},
      {"the node itself is not renumbered", 1, {1, 1, 1}, 1, 1, 1.5, {1, 1, 2}, true},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    // Decoys: another part (2) with children of its own at 1.25 and 1.75, or, at the top level,
    // children under the first sibling.
    std::vector<Ligne> lignes;
    // Their values lie between 1 and 2, so a query that forgot the parent shows at once: for the
    // siblings 1, 2, 3 and index 1 it would find 1 and 1.25 and give 1.125 in place of 1.5.
    std::vector<Ligne> leurres;
    if (c.parent) {
      lignes = {{1, nullopt, 0, 0}, {2, nullopt, 0, 1}};
      leurres = {{3, 2, 1, 1.25}, {4, 2, 1, 1.75}};
    } else if (!c.freres.empty()) {
      // At the top level the decoys hang under node 10, the first sibling. Without siblings there
      // is no such node, hence no decoys.
      leurres = {{3, 10, 1, 1.25}, {4, 10, 1, 1.75}};
    }
    for (std::size_t k = 0; k < c.freres.size(); ++k)
      lignes.push_back({std::int64_t(10 + k), c.parent, c.parent ? 1 : 0, c.freres[k]});
    lignes.insert(lignes.end(), leurres.begin(), leurres.end());
    semer(lignes);
    // Turns a rank in `freres` into an id, the sibling of rank k having been seeded as 10 + k.
    Id exclu = c.exclu ? Id(10 + std::int64_t(*c.exclu)) : nullopt;

    auto ordre = avec_connexion([&](Connexion& cx) { return ordre_a_la_position(cx, c.parent, c.index, exclu); });
    ASSERT_TRUE(ordre) << ordre.error();
    // Allows a difference of a few units in the last place, since midpoints such as 0.0000005 or
    // 5.50000005 have no exact binary form.
    EXPECT_DOUBLE_EQ(*ordre, c.attendu);

    std::vector<double> apres;
    // The call returns only the new position, while a renumbering is written to the table. The
    // siblings have to be read back to see whether one took place, and that none did when the gap
    // was wide enough.
    for (std::size_t k = 0; k < c.freres.size(); ++k) apres.push_back(noeud(std::int64_t(10 + k)).ordre);
    std::vector<double> attendu = c.apres;
    if (c.egaux) {
      std::sort(apres.begin(), apres.end());
      std::sort(attendu.begin(), attendu.end());
    }
    EXPECT_EQ(apres, attendu);
    // A renumbering must stop at the children of one parent; the decoys would change if it ran
    // over the whole table.
    for (const Ligne& l : leurres) EXPECT_EQ(noeud(l.id).ordre, l.ordre) << "decoy " << l.id;
  }
}

TEST_F(Noeuds, ObjectifNiveauDefaut) {
  struct Cas {
    std::optional<std::string> reglages;  // none: the settings did not parse
    std::optional<std::int64_t> attendu;
  };
  // Only a JSON integer that fits a signed 64-bit number is a goal. 9223372036854775807 is taken,
  // one more gives none, and neither 7000.0 nor the string "7000" is converted. Zero and negative
  // integers come back as they are, and settings that are no object give none.
  const std::vector<Cas> cas = {
      {R"({"objectif_niveau0":7000})", 7000},
      {R"({"autre":1,"objectif_niveau0":0})", 0},
      {R"({"objectif_niveau0":-5})", -5},
      {R"({"objectif_niveau0":9223372036854775807})", std::numeric_limits<std::int64_t>::max()},
      {R"({"objectif_niveau0":-9223372036854775808})", std::numeric_limits<std::int64_t>::min()},
      {R"({"objectif_niveau0":9223372036854775808})", nullopt},
      {R"({"objectif_niveau0":7000.0})", nullopt},
      {R"({"objectif_niveau0":7e3})", nullopt},
      {R"({"objectif_niveau0":"7000"})", nullopt},
      {R"({"objectif_niveau0":true})", nullopt},
      {R"({"objectif_niveau0":null})", nullopt},
      {R"({"objectif_niveau0":[7000]})", nullopt},
      {R"({})", nullopt},
      {R"([7000])", nullopt},
      {R"(7000)", nullopt},
      {nullopt, nullopt},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.reglages.value_or("(none)"));
    std::optional<Json> reglages;
    // Parsed from text, so that 7000 and 7e3 arrive with the number types the application's own
    // parser gives them.
    if (c.reglages) reglages = lire_json(*c.reglages).value();
    EXPECT_EQ(objectif_niveau_defaut(reglages), c.attendu);
  }
}

// ---------------------------------------------------------------------------------------------
// Adding

// A three-level book: parts 1 (ordre 1) and 2 (ordre 2); under part 1 the chapters 10 (1.0),
// 11 (2.0), 12 (2.0) and 13 (3.0); scene 20 under chapter 10; under part 2 the chapter 14 with
// scenes 21, 22, 23 (1.0, 2.0, 3.0).
const std::vector<Ligne> arbre_type = {
    {1, nullopt, 0, 1}, {2, nullopt, 0, 2}, {10, 1, 1, 1}, {11, 1, 1, 2}, {12, 1, 1, 2}, {13, 1, 1, 3},
    {14, 2, 1, 1},      {20, 10, 2, 1},     {21, 14, 2, 1}, {22, 14, 2, 2}, {23, 14, 2, 3},
};

TEST_F(Noeuds, AjouterNoeudPlaceLaBranche) {
  creer_roman();
  struct Cas {
    std::string nom;
    // `apres` names the sibling the branch must follow; without it the branch goes after the last
    // child of `parent`.
    Id parent, apres;
    std::vector<std::string> titres;
    double ordre;  // of the first new node
  };
  // The position is chosen on the children of the parent. After chapter 10 (1.0) the next one is
  // at 2.0, which gives 1.5. After chapter 11 (2.0) the chapter 12 has the same value, so the
  // branch passes both and lands between 2.0 and 3.0, at 2.5. After the last chapter (3.0) it is
  // 4.0, and in the empty chapter 13 it is 1.0.
  const std::vector<Cas> cas = {
      {"a whole part after every part", nullopt, nullopt, {"P", "C", "S"}, 3.0},
      {"a part right after part 1", nullopt, 1, {"P", "C", "S"}, 1.5},
      {"a part after the last part", nullopt, 2, {"P", "C", "S"}, 3.0},
      {"a chapter at the end of part 1", 1, nullopt, {"C", "S"}, 4.0},
      {"a chapter right after chapter 10", 1, 10, {"C", "S"}, 1.5},
      {"after chapter 11, also after 12 which shares its ordre", 1, 11, {"C", "S"}, 2.5},
      {"after the last chapter", 1, 13, {"C", "S"}, 4.0},
      {"a scene after scene 20", 10, 20, {"S"}, 2.0},
      {"a scene in an empty chapter", 13, nullopt, {"S"}, 1.0},
      {"titles stored unchanged", 1, nullopt, {"  Chapitre  ", ""}, 4.0},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    semer(arbre_type);
    // Moved on only after the seeding, so the new nodes and the book get the later time while the
    // seeded nodes keep the earlier one.
    essai.plateforme.horloge = essais::heure(heure_commande);
    auto r = essai.appeler("ajouter_noeud", objet({{"chemin", chemin_json()},
                                                    {"parentId", id_json(c.parent)},
                                                    {"apresId", id_json(c.apres)},
                                                    {"titres", c.titres}}));
    ASSERT_TRUE(r) << r.error();
    // The new rows are the ids after the largest one seeded, in chain order.
    const std::int64_t scene = lire_json(*r).value().get<std::int64_t>();
    // The command answers with the id of the scene, the last of the chain. For three titles, a
    // scene with id 26 means that the chain began at 24.
    const std::int64_t premier = scene - std::int64_t(c.titres.size()) + 1;
    // The largest seeded id is 23. The nodes added by the case before were deleted by `semer`, so
    // the numbering starts again at 24.
    EXPECT_EQ(premier, 24);
    Id parent = c.parent;
    // A chain starts one level below its parent, or on level 0 when it has none.
    std::int64_t niveau = c.parent ? noeud(*c.parent).niveau + 1 : 0;
    for (std::size_t k = 0; k < c.titres.size(); ++k) {
      SCOPED_TRACE(k);
      Etat_noeud e = noeud(premier + std::int64_t(k));
      EXPECT_EQ(e.parent, parent);
      EXPECT_EQ(e.niveau, niveau);
      // Only the first node takes a place among existing siblings. Each one after it is the only
      // child of the node just made, and gets 1.0.
      EXPECT_EQ(e.ordre, k == 0 ? c.ordre : 1.0);
      EXPECT_EQ(e.titre, c.titres[k]);
      EXPECT_EQ(e.objectif, nullopt) << "no default goal in these settings";
      EXPECT_EQ(e.modifie_le, heure_commande);
      // The node just checked becomes the expected parent of the next, which proves that the
      // branch is a chain and not a row of siblings.
      parent = premier + std::int64_t(k);
      ++niveau;
    }
    EXPECT_EQ(niveau, 3) << "the chain ends on the scene level";
    EXPECT_EQ(livre_modifie_le(), heure_commande);
    EXPECT_EQ(noeud(11).ordre, 2.0) << "no renumbering when the gap is wide";
    EXPECT_EQ(noeud(1).modifie_le, heure_creation) << "other nodes keep theirs";
  }
}

TEST_F(Noeuds, ParentIdAbsentOuNulEstLeSommet) {
  creer_roman();
  // A key left out and a key set to null must mean the same. Each pass adds a part to the same
  // book, without seeding in between.
  for (bool absent : {true, false}) {
    SCOPED_TRACE(absent ? "absent" : "null");
    Json arguments = objet({{"chemin", chemin_json()}, {"titres", std::vector<std::string>{"P", "C", "S"}}});
    if (!absent) {
      arguments["parentId"] = nullptr;
      arguments["apresId"] = nullptr;
    }
    auto r = essai.appeler("ajouter_noeud", arguments);
    ASSERT_TRUE(r) << r.error();
    std::int64_t scene = lire_json(*r).value().get<std::int64_t>();
    // The three ids of a branch follow each other, so the part is two before the scene that was
    // returned.
    EXPECT_EQ(noeud(scene - 2).parent, nullopt);
    EXPECT_EQ(noeud(scene - 2).niveau, 0);
  }
  // The two new parts came last, one after the other.
  EXPECT_EQ(ids(essai.appeler("textes_feuilles")), (std::vector<std::int64_t>{3, 6, 9}));
}

TEST_F(Noeuds, ObjectifDesNouveauxSommets) {
  // A collection of stories: its per-story goal goes to each new story, not to scenes.
  creer("nouvelle", {"Nouvelle 1", "Scène 1"}, 7000);
  EXPECT_EQ(noeud(1).objectif, 7000) << "the first story, at creation";
  auto histoire = essai.appeler("ajouter_noeud", objet({{"chemin", chemin_json()},
                                                         {"parentId", nullptr},
                                                         {"apresId", nullptr},
                                                         {"titres", std::vector<std::string>{"N2", "S"}}}));
  ASSERT_TRUE(histoire) << histoire.error();
  std::int64_t scene = lire_json(*histoire).value().get<std::int64_t>();
  // In a book of two levels the branch holds a story and its scene, so the story is one before the
  // id returned.
  EXPECT_EQ(noeud(scene - 1).objectif, 7000);
  EXPECT_EQ(noeud(scene).objectif, nullopt);
  auto seule = essai.appeler("ajouter_noeud", objet({{"chemin", chemin_json()},
                                                      {"parentId", 1},
                                                      {"apresId", 2},
                                                      {"titres", std::vector<std::string>{"S2"}}}));
  ASSERT_TRUE(seule) << seule.error();
  EXPECT_EQ(noeud(lire_json(*seule).value().get<std::int64_t>()).objectif, nullopt) << "a scene under a story";

  // Settings that do not parse, or hold no integer, give no goal.
  struct Cas {
    std::string reglages;
    Id objectif;
  };
  // Unusable settings do not stop the addition: the branch is made, only without a goal. The book
  // is not seeded again between cases, so each one looks at the story it has just added.
  for (const Cas& c : {Cas{"{pas du JSON", nullopt}, Cas{R"({"objectif_niveau0":"7000"})", nullopt},
                       Cas{R"({"objectif_niveau0":123})", 123}, Cas{"{}", nullopt}}) {
    SCOPED_TRACE(c.reglages);
    // The text is bound as a parameter, so that settings which are no JSON reach the column
    // unchanged.
    ASSERT_TRUE(avec_connexion([&](Connexion& cx) {
      return cx.modifier("UPDATE livre SET reglages = ?1 WHERE id = 1", c.reglages);
    }));
    auto r = essai.appeler("ajouter_noeud", objet({{"chemin", chemin_json()},
                                                    {"titres", std::vector<std::string>{"N", "S"}}}));
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(noeud(lire_json(*r).value().get<std::int64_t>() - 1).objectif, c.objectif);
  }
}

// ---------------------------------------------------------------------------------------------
// Renaming and moving

TEST_F(Noeuds, RenommerRogneLeTitre) {
  creer_roman();
  struct Cas {
    std::string saisi, enregistre;
  };
  // White space goes from both ends, including the no-break space and the wider Unicode spaces,
  // and stays as it is inside the title. A title made of spaces only is stored empty and not
  // refused.
  const std::vector<Cas> cas = {
      {"  Mot  ", "Mot"},
      {"\t\u00A0Mot\u2003\n", "Mot"},
      {"\u3000\u2028Été\u0085", "Été"},
      {"A  B", "A  B"},
      {"   ", ""},
      {"", ""},
      {"\u200BMot", "\u200BMot"},  // a zero-width space is no white space
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.saisi);
    essai.plateforme.horloge = essais::heure(heure_creation);
    // Puts both times back before each case. Without this the times left by the first rename would
    // satisfy the checks of all the later ones.
    executer("UPDATE noeud SET modifie_le = '" + heure_creation + "'; UPDATE livre SET modifie_le = '" +
             heure_creation + "'");
    essai.plateforme.horloge = essais::heure(heure_commande);
    auto r = essai.appeler("renommer_noeud", objet({{"chemin", chemin_json()}, {"id", 2}, {"titre", c.saisi}}));
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, "null");
    EXPECT_EQ(noeud(2).titre, c.enregistre);
    EXPECT_EQ(noeud(2).modifie_le, heure_commande);
    // Renaming chapter 2 stamps the chapter and the book, but not the scene below it.
    EXPECT_EQ(noeud(3).modifie_le, heure_creation);
    EXPECT_EQ(livre_modifie_le(), heure_commande);
  }
}

TEST_F(Noeuds, DeplacerNoeud) {
  creer_roman();
  struct Cas {
    std::string nom;
    std::int64_t id;
    Id parent;
    // The place among the children of the new parent, the moved node itself left out.
    std::int64_t index;
    double ordre;
    std::vector<std::pair<std::int64_t, double>> freres;  // siblings' ordre afterwards
    bool egaux = false;  // `freres` tied before the move: compare the values only
  };
  // In the first case 22 is left out of its own siblings, so index 1 lies between 21 (1.0) and 23
  // (3.0) and gives 2.0, the value it had. In the tied case the chapters of part 1 stand at 1, 2,
  // 2, 3 and index 2 falls between the two equal ones. They are renumbered 1 to 4 and the place
  // becomes the midpoint of 2 and 3, which is 2.5.
  const std::vector<Cas> cas = {
      {"the second of three to index 1 stays where it was", 22, 14, 1, 2.0, {{21, 1}, {23, 3}}},
      {"a scene into another chapter at index 0 comes first", 21, 10, 0, 0.0, {{20, 1}}},
      {"to the end of its own chapter", 21, 14, 99, 4.0, {{22, 2}, {23, 3}}},
      {"to its own place at the end", 23, 14, 2, 3.0, {{21, 1}, {22, 2}}},
      {"a part to the top", 2, nullopt, 0, 0.0, {{1, 1}}},
      {"a chapter between two tied chapters renumbers them", 14, 1, 2, 2.5,
       {{10, 1}, {11, 2}, {12, 3}, {13, 4}}, true},
      {"a chapter into an empty part", 13, 2, 5, 2.0, {{14, 1}}},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    semer(arbre_type);
    // `semer` resets the nodes but not the book's own time, which still holds the time of the move
    // before. It is put back so that the check below proves something for each case.
    executer("UPDATE livre SET modifie_le = '" + heure_creation + "'");
    Etat_noeud avant = noeud(c.id);
    essai.plateforme.horloge = essais::heure(heure_commande);
    auto r = essai.appeler("deplacer_noeud", objet({{"chemin", chemin_json()},
                                                     {"id", c.id},
                                                     {"parentId", id_json(c.parent)},
                                                     {"index", c.index}}));
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, "null");
    Etat_noeud apres = noeud(c.id);
    EXPECT_EQ(apres.parent, c.parent);
    EXPECT_EQ(apres.ordre, c.ordre);
    // A node is accepted only one level below its new parent, or at the top for level 0, so its
    // level is still right after the move and its whole branch can follow without being rewritten.
    EXPECT_EQ(apres.niveau, avant.niveau);
    EXPECT_EQ(apres.titre, avant.titre);
    EXPECT_EQ(apres.modifie_le, heure_creation) << "a moved node keeps its own time";
    EXPECT_EQ(livre_modifie_le(), heure_commande);
    std::vector<double> obtenus, attendus;
    for (auto [id, ordre] : c.freres) {
      obtenus.push_back(noeud(id).ordre);
      attendus.push_back(ordre);
    }
    // The renumbering may give either of the tied chapters the lower number, so only the values
    // are compared.
    if (c.egaux) {
      std::sort(obtenus.begin(), obtenus.end());
      std::sort(attendus.begin(), attendus.end());
    }
    EXPECT_EQ(obtenus, attendus);
  }
  // The moved chapter took its scenes along.
  semer(arbre_type);
  ASSERT_TRUE(essai.appeler("deplacer_noeud",
                            objet({{"chemin", chemin_json()}, {"id", 14}, {"parentId", 1}, {"index", 0}})));
  // Index 0 puts chapter 14 at 0.0, before chapter 10 at 1.0. Its scenes 21, 22 and 23 are
  // therefore read before scene 20, though their own rows were not touched.
  EXPECT_EQ(ids(essai.appeler("textes_feuilles")), (std::vector<std::int64_t>{21, 22, 23, 20}));
}

// ---------------------------------------------------------------------------------------------
// Refusals write nothing

TEST_F(Noeuds, LesRefusNeChangentRien) {
  creer_roman();
  struct Cas {
    std::string nom;
    std::string commande;
    // Written out in full for each case, since several of them turn on a key that is absent.
    Json arguments;  // `chemin` added unless present
    std::string fr, en;
  };
  // Builds a vector first, so that no titles still becomes a JSON array and not some other empty
  // value.
  auto titres = [](std::initializer_list<const char*> t) { return std::vector<std::string>(t.begin(), t.end()); };
  // Some cases break two rules at once to fix which one is reported: a missing parent comes before
  // a bad chain, and a wrong book before a missing node. Under scene 20 no level is left, so an
  // empty chain has the right length, 0, and must be refused all the same. A missing `apresId`
  // gives the error of the missing row, unlike a missing parent.
  const std::vector<Cas> cas = {
      {"missing parent", "ajouter_noeud", objet({{"parentId", 999}, {"titres", titres({"C", "S"})}}),
       introuvable_fr, introuvable_en},
      {"missing parent before empty titles", "ajouter_noeud", objet({{"parentId", 999}, {"titres", titres({})}}),
       introuvable_fr, introuvable_en},
      {"no titles", "ajouter_noeud", objet({{"titres", titres({})}}), structure_fr, structure_en},
      {"too few titles", "ajouter_noeud", objet({{"titres", titres({"P", "C"})}}), structure_fr, structure_en},
      {"too many titles", "ajouter_noeud", objet({{"titres", titres({"P", "C", "S", "X"})}}), structure_fr,
       structure_en},
      {"too many titles under a part", "ajouter_noeud", objet({{"parentId", 1}, {"titres", titres({"C", "S", "X"})}}),
       structure_fr, structure_en},
      {"under a scene", "ajouter_noeud", objet({{"parentId", 20}, {"titres", titres({"X"})}}), structure_fr,
       structure_en},
      {"under a scene, no titles", "ajouter_noeud", objet({{"parentId", 20}, {"titres", titres({})}}), structure_fr,
       structure_en},
      {"after a node of another parent", "ajouter_noeud",
       objet({{"parentId", 1}, {"apresId", 14}, {"titres", titres({"C", "S"})}}), emplacement_fr, emplacement_en},
      {"after a chapter, at the top", "ajouter_noeud",
       objet({{"apresId", 10}, {"titres", titres({"P", "C", "S"})}}), emplacement_fr, emplacement_en},
      {"after a part, under a part", "ajouter_noeud",
       objet({{"parentId", 1}, {"apresId", 2}, {"titres", titres({"C", "S"})}}), emplacement_fr, emplacement_en},
      {"after a missing node", "ajouter_noeud",
       objet({{"parentId", 1}, {"apresId", 999}, {"titres", titres({"C", "S"})}}), sans_ligne_fr, sans_ligne_en},
      {"another book", "ajouter_noeud",
       objet({{"chemin", "/ailleurs/Autre.korvex"}, {"titres", titres({"P", "C", "S"})}}), autre_livre_fr,
       autre_livre_en},
      {"rename a missing node", "renommer_noeud", objet({{"id", 999}, {"titre", "T"}}), introuvable_fr,
       introuvable_en},
      {"rename in another book", "renommer_noeud",
       objet({{"chemin", "/ailleurs/Autre.korvex"}, {"id", 2}, {"titre", "T"}}), autre_livre_fr, autre_livre_en},
      {"move a missing node", "deplacer_noeud", objet({{"id", 999}, {"parentId", 1}, {"index", 0}}),
       introuvable_fr, introuvable_en},
      {"move under a missing parent", "deplacer_noeud", objet({{"id", 10}, {"parentId", 999}, {"index", 0}}),
       introuvable_fr, introuvable_en},
      {"a chapter to the top", "deplacer_noeud", objet({{"id", 10}, {"parentId", nullptr}, {"index", 0}}),
       deplacement_fr, deplacement_en},
      {"a scene under a part", "deplacer_noeud", objet({{"id", 20}, {"parentId", 2}, {"index", 0}}),
       deplacement_fr, deplacement_en},
      {"a scene under a scene", "deplacer_noeud", objet({{"id", 21}, {"parentId", 20}, {"index", 0}}),
       deplacement_fr, deplacement_en},
      {"a chapter under itself", "deplacer_noeud", objet({{"id", 10}, {"parentId", 10}, {"index", 0}}),
       deplacement_fr, deplacement_en},
      {"a part under its own chapter", "deplacer_noeud", objet({{"id", 1}, {"parentId", 10}, {"index", 0}}),
       deplacement_fr, deplacement_en},
      {"a part under its own scene", "deplacer_noeud", objet({{"id", 1}, {"parentId", 20}, {"index", 0}}),
       deplacement_fr, deplacement_en},
      {"a part under another part", "deplacer_noeud", objet({{"id", 1}, {"parentId", 2}, {"index", 0}}),
       deplacement_fr, deplacement_en},
      {"move in another book", "deplacer_noeud",
       objet({{"chemin", "/ailleurs/Autre.korvex"}, {"id", 999}, {"parentId", 1}, {"index", 0}}), autre_livre_fr,
       autre_livre_en},
  };
  // Seeded once for all the cases: as each refusal must leave the book as it was, the next case
  // finds the same tree.
  semer(arbre_type);
  // With a time the tree does not contain yet, a refused command that had stamped a node or the
  // book would show in the dump.
  essai.plateforme.horloge = essais::heure(heure_commande);
  const std::string avant = vidage();
  for (const std::string langue : {"fr", "en"}) {
    definir_langue(langue);
    for (const Cas& c : cas) {
      SCOPED_TRACE(langue + ": " + c.nom);
      Json arguments = c.arguments;
      // Cases about another book bring their own path. The others get the path of the open book,
      // so that they pass that check and reach the rule they are about.
      if (!arguments.contains("chemin")) arguments["chemin"] = chemin.string();
      auto r = essai.appeler(c.commande, arguments);
      ASSERT_FALSE(r) << *r;
      EXPECT_EQ(r.error(), langue == "fr" ? c.fr : c.en);
      EXPECT_EQ(vidage(), avant);
    }
  }
}

TEST_F(Noeuds, UnNoeudNePasseJamaisSousSaPropreBranche) {
  creer_roman();
  // Damaged levels: node 31 hangs under chapter 10 with the level of a part, so the level rule
  // alone would let chapter 10 move under it and take scene 20 out of the tree.
  std::vector<Ligne> lignes = arbre_type;
  // The new parent has level 0 and chapter 10 has level 1, as the level rule asks, so only the
  // fact that 31 lies below 10 can refuse the move.
  lignes.push_back({31, 10, 0, 5});
  // Its level fits directly under a part, which lets the last move of this test take it out of the
  // damaged branch to part 2.
  lignes.push_back({32, 31, 1, 1});
  semer(lignes);
  const std::string avant = vidage();
  // Moving 10 under 31 would close a loop of two nodes. Moving 31 under its child 32 would do the
  // same, and there the levels do not fit either.
  for (auto [id, parent] : {std::pair<std::int64_t, std::int64_t>{10, 31}, {31, 32}}) {
    SCOPED_TRACE(id);
    auto r = essai.appeler("deplacer_noeud",
                           objet({{"chemin", chemin_json()}, {"id", id}, {"parentId", parent}, {"index", 0}}));
    ASSERT_FALSE(r) << *r;
    EXPECT_EQ(r.error(), deplacement_fr);
  }
  EXPECT_EQ(vidage(), avant);
  // A move elsewhere still works.
  EXPECT_TRUE(essai.appeler("deplacer_noeud",
                            objet({{"chemin", chemin_json()}, {"id", 32}, {"parentId", 2}, {"index", 0}})));
}

TEST_F(Noeuds, ErreursDArguments) {
  creer_roman();
  struct Cas {
    std::string commande;
    Json arguments;
    std::string attendu;
  };
  const std::string c = chemin.string();
  // The arguments are read one after the other and the first bad one is reported: with a string
  // for `parentId` and -1 for `index`, the message names `parentId`. Numbers are not converted
  // either, so 1.0 is no integer. Null is refused for `id` and `titres`, although it is a valid
  // `parentId`.
  const std::vector<Cas> cas = {
      {"deplacer_noeud", objet({{"chemin", c}, {"id", 3}, {"parentId", 2}, {"index", -1}}),
       "invalid args `index` for command `deplacer_noeud`: invalid value: integer, expected u64"},
      {"deplacer_noeud", objet({{"chemin", c}, {"id", 3}, {"parentId", 2}, {"index", 1.5}}),
       "invalid args `index` for command `deplacer_noeud`: invalid type: floating point, expected u64"},
      {"deplacer_noeud", objet({{"chemin", c}, {"id", 3}, {"parentId", 2}}),
       "invalid args `index` for command `deplacer_noeud`: command deplacer_noeud missing required key index"},
      {"deplacer_noeud", objet({{"chemin", c}, {"id", 3}, {"parentId", "2"}, {"index", -1}}),
       "invalid args `parentId` for command `deplacer_noeud`: invalid type: string, expected i64"},
      {"deplacer_noeud", objet({{"id", 3}, {"parentId", 2}, {"index", -1}}),
       "invalid args `chemin` for command `deplacer_noeud`: command deplacer_noeud missing required key chemin"},
      {"ajouter_noeud", objet({{"chemin", c}, {"parentId", 1.0}, {"titres", Json::array()}}),
       "invalid args `parentId` for command `ajouter_noeud`: invalid type: floating point, expected i64"},
      {"ajouter_noeud", objet({{"chemin", c}, {"apresId", true}, {"titres", Json::array()}}),
       "invalid args `apresId` for command `ajouter_noeud`: invalid type: boolean, expected i64"},
      {"ajouter_noeud", objet({{"chemin", c}}),
       "invalid args `titres` for command `ajouter_noeud`: command ajouter_noeud missing required key titres"},
      {"ajouter_noeud", objet({{"chemin", c}, {"titres", nullptr}}),
       "invalid args `titres` for command `ajouter_noeud`: invalid type: null, expected a sequence"},
      {"ajouter_noeud", objet({{"chemin", c}, {"titres", Json::array({"P", 2, "S"})}}),
       "invalid args `titres` for command `ajouter_noeud`: invalid type: integer, expected a string"},
      {"renommer_noeud", objet({{"chemin", c}, {"id", 2}}),
       "invalid args `titre` for command `renommer_noeud`: command renommer_noeud missing required key titre"},
      {"renommer_noeud", objet({{"chemin", c}, {"id", nullptr}, {"titre", "T"}}),
       "invalid args `id` for command `renommer_noeud`: invalid type: null, expected i64"},
      {"lire_noeud", Json::object(), "invalid args `id` for command `lire_noeud`: command lire_noeud missing required key id"},
      {"lire_noeud", objet({{"id", "3"}}), "invalid args `id` for command `lire_noeud`: invalid type: string, expected i64"},
  };
  const std::string avant = vidage();
  for (const Cas& k : cas) {
    SCOPED_TRACE(k.commande + " " + ecrire_json(k.arguments));
    auto r = essai.appeler(k.commande, k.arguments);
    ASSERT_FALSE(r) << *r;
    EXPECT_EQ(r.error(), k.attendu);
    EXPECT_EQ(vidage(), avant);
  }
}

TEST_F(Noeuds, LectureSeuleRefuseToutChangementEtLaisseLire) {
  creer_roman();
  // Adds scene 4 while the book can still be written, so that the refused move below has two
  // siblings to exchange.
  ASSERT_TRUE(essai.appeler("ajouter_noeud", objet({{"chemin", chemin_json()}, {"parentId", 2},
                                                     {"titres", std::vector<std::string>{"Scène 2"}}})));
  // The answers are kept from the writable book and compared as text with those of the same book
  // opened read-only.
  const std::string arbre = essai.appeler("arbre_livre").value();
  const std::string feuilles = essai.appeler("textes_feuilles").value();
  const std::string scene = essai.appeler("lire_noeud", objet({{"id", 3}})).value();
  const std::string avant = vidage();
  // The dump taken right after shows that neither closing the book nor opening it again changed
  // the nodes, the settings or the book's time.
  rouvrir(true);
  EXPECT_EQ(vidage(), avant);

  const std::string c = chemin.string();
  struct Cas {
    std::string commande;
    Json arguments;
  };
  // Even arguments that would be refused for another reason: the read-only state comes first.
  const std::vector<Cas> cas = {
      {"ajouter_noeud", objet({{"chemin", c}, {"titres", std::vector<std::string>{"P", "C", "S"}}})},
      {"ajouter_noeud", objet({{"chemin", c}, {"parentId", 999}, {"titres", Json::array()}})},
      {"renommer_noeud", objet({{"chemin", c}, {"id", 2}, {"titre", "T"}})},
      {"renommer_noeud", objet({{"chemin", c}, {"id", 999}, {"titre", "T"}})},
      {"deplacer_noeud", objet({{"chemin", c}, {"id", 4}, {"parentId", 2}, {"index", 0}})},
      {"deplacer_noeud", objet({{"chemin", c}, {"id", 2}, {"parentId", nullptr}, {"index", 0}})},
  };
  for (const std::string langue : {"fr", "en"}) {
    definir_langue(langue);
    for (const Cas& k : cas) {
      SCOPED_TRACE(langue + " " + k.commande + " " + ecrire_json(k.arguments));
      auto r = essai.appeler(k.commande, k.arguments);
      ASSERT_FALSE(r) << *r;
      // A fixed code and not a sentence, so it is the same in French and in English.
      EXPECT_EQ(r.error(), "LECTURE_SEULE");
    }
  }
  definir_langue("fr");
  auto autre = essai.appeler("renommer_noeud", objet({{"chemin", "/ailleurs/Autre.korvex"}, {"id", 2}, {"titre", "T"}}));
  ASSERT_FALSE(autre);
  EXPECT_EQ(autre.error(), autre_livre_fr) << "the path is checked before the read-only state";

  // The connection itself still serves reads; what is refused is the change.
  auto operation = avec_connexion([](Connexion& cx) { return cx.valeur<std::int64_t>("SELECT 1"); });
  EXPECT_TRUE(operation);
  {
    // Calls the operation without going through a command, to prove that it refuses a read-only
    // book by itself. The block ends the lock before the commands below need the open book again.
    auto acces = essai.app.etat->livre_ouvert.verrouiller();
    auto r = inserer_branche(**acces, nullopt, nullopt, std::vector<std::string>{"P", "C", "S"}, heure_commande);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "LECTURE_SEULE");
  }

  EXPECT_EQ(essai.appeler("arbre_livre").value_or("?"), arbre);
  EXPECT_EQ(essai.appeler("textes_feuilles").value_or("?"), feuilles);
  EXPECT_EQ(essai.appeler("lire_noeud", objet({{"id", 3}})).value_or("?"), scene);
  EXPECT_EQ(vidage(), avant);
}

TEST_F(Noeuds, SansLivreOuvert) {
  // The arguments have the right types, because a wrong type would be reported in their place. The
  // empty `titres` and the path of no real book show that the absence of an open book is noticed
  // before their content.
  const std::vector<std::pair<std::string, Json>> cas = {
      {"arbre_livre", Json::object()},
      {"textes_feuilles", Json::object()},
      {"lire_noeud", objet({{"id", 1}})},
      {"ajouter_noeud", objet({{"chemin", "/x.korvex"}, {"titres", Json::array()}})},
      {"renommer_noeud", objet({{"chemin", "/x.korvex"}, {"id", 1}, {"titre", "T"}})},
      {"deplacer_noeud", objet({{"chemin", "/x.korvex"}, {"id", 1}, {"parentId", nullptr}, {"index", 0}})},
  };
  for (const std::string langue : {"fr", "en"}) {
    definir_langue(langue);
    for (const auto& [commande, arguments] : cas) {
      SCOPED_TRACE(langue + " " + commande);
      auto r = essai.appeler(commande, arguments);
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), langue == "fr" ? "Aucun livre ouvert." : "No book open.");
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Failures inside the write roll everything back

TEST_F(Noeuds, UnEchecEnCoursDEcritureNeLaisseRien) {
  // Looks at failures that come once writing has begun, where a check made beforehand can no
  // longer help and only a rollback restores the book.
  creer_roman();
  semer(arbre_type);
  // The database refuses a title "boum", or chapter 13 renumbered to 4.0, as a failing disk would.
  executer(
      "CREATE TEMP TRIGGER refus_titre BEFORE INSERT ON noeud WHEN NEW.titre = 'boum' "
      "BEGIN SELECT RAISE(ABORT, 'refus'); END;"
      "CREATE TEMP TRIGGER refus_ordre BEFORE UPDATE OF ordre ON noeud WHEN NEW.ordre = 4.0 AND NEW.id = 13 "
      "BEGIN SELECT RAISE(ABORT, 'refus'); END;");
  essai.plateforme.horloge = essais::heure(heure_commande);
  const std::string avant = vidage();

  // The refused title is the third of the chain, so the part and the chapter have already been
  // inserted when the trigger stops the command. Both must be gone afterwards.
  auto ajout = essai.appeler("ajouter_noeud", objet({{"chemin", chemin_json()},
                                                      {"titres", std::vector<std::string>{"P", "C", "boum"}}}));
  ASSERT_FALSE(ajout);
  EXPECT_EQ(ajout.error(), "Erreur du fichier : refus");
  EXPECT_EQ(vidage(), avant);

  // Between the tied chapters 11 and 12: 10, 11 and 12 are renumbered before 13, the last, fails.
  auto deplacement = essai.appeler(
      "deplacer_noeud", objet({{"chemin", chemin_json()}, {"id", 14}, {"parentId", 1}, {"index", 2}}));
  ASSERT_FALSE(deplacement);
  EXPECT_EQ(deplacement.error(), "Erreur du fichier : refus");
  // A renumbering left half done would show here, as one of the two tied chapters would stand at
  // 3.0 in place of 2.0.
  EXPECT_EQ(vidage(), avant);

  // Inside a caller's transaction the branch goes alone; the caller's own writes stay.
  auto ok = avec_connexion([&](Connexion& cx) -> std::expected<void, std::string> {
    // SQLite does not nest plain transactions, so `inserer_branche` has to be able to run, and to
    // undo its own work, inside the one opened here.
    auto transaction = base::Transaction::commencer(cx);
    if (!transaction) return std::unexpected(transaction.error().message);
    if (auto r = cx.modifier("UPDATE noeud SET titre = 'Avant' WHERE id = 1"); !r)
      return std::unexpected(r.error().message);
    // Fails on the trigger. The caller's transaction must remain usable afterwards, with the new
    // title of node 1 still pending in it.
    auto echec = inserer_branche(cx, 10, nullopt, std::vector<std::string>{"boum"}, heure_commande);
    if (echec) return std::unexpected(std::string("the branch should fail"));
    auto branche = inserer_branche(cx, 10, 20, std::vector<std::string>{"Scène bis"}, heure_commande);
    if (!branche) return std::unexpected(branche.error());
    // The number is 24 because the failed branch left no row behind; had its scene stayed, this
    // one would be 25.
    if (*branche != 24) return std::unexpected("new id " + std::to_string(*branche));
    // Nothing is kept without this call: the block further down leaves it out and loses its writes
    // when the transaction goes out of scope.
    if (auto v = transaction->valider(); !v) return std::unexpected(v.error().message);
    return {};
  });
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(noeud(1).titre, "Avant");
  EXPECT_EQ(noeud(24).parent, 10);
  // Scene 20 stands at 1.0 and is the last of its chapter, so the scene placed after it gets 2.0.
  EXPECT_EQ(noeud(24).ordre, 2.0);
  EXPECT_EQ(avec_connexion([](Connexion& cx) { return cx.valeur<std::int64_t>("SELECT COUNT(*) FROM noeud"); }).value(),
            std::int64_t(arbre_type.size() + 1));

  // A caller that rolls back takes the branch with it.
  auto annule = avec_connexion([&](Connexion& cx) -> std::expected<std::int64_t, std::string> {
    auto transaction = base::Transaction::commencer(cx);
    if (!transaction) return std::unexpected(transaction.error().message);
    // Returns without committing. The id handed back was valid only inside the transaction, so the
    // success checked below says nothing about the table; the unchanged count of nodes does.
    return inserer_branche(cx, nullopt, nullopt, std::vector<std::string>{"P", "C", "S"}, heure_commande);
  });
  ASSERT_TRUE(annule) << annule.error();
  EXPECT_EQ(avec_connexion([](Connexion& cx) { return cx.valeur<std::int64_t>("SELECT COUNT(*) FROM noeud"); }).value(),
            std::int64_t(arbre_type.size() + 1));
}

TEST_F(Noeuds, MarquerLivreModifie) {
  creer_roman();
  // The time is passed in and not read from the clock, so a caller can stamp its nodes and the
  // book with the same one.
  ASSERT_TRUE(avec_connexion([](Connexion& cx) { return marquer_livre_modifie(cx, "2030-01-02T03:04:05"); }));
  EXPECT_EQ(livre_modifie_le(), "2030-01-02T03:04:05");
  // Only the row of the book is stamped; a command that changes nodes has to stamp them itself.
  EXPECT_EQ(noeud(1).modifie_le, heure_creation);
  EXPECT_EQ(avec_connexion([](Connexion& cx) { return lire_niveaux(cx); }).value_or(-1), 3);
}

}  // namespace
}  // namespace korvex
