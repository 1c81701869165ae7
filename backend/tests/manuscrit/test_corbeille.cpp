/*
 * Exercises the bin of a book: deleting a branch of nodes stores it as a JSON snapshot in one row,
 * and restoring reads that row, checks it and puts the branch back. The fixture builds a novel
 * with fixed ids, and its helpers run the commands and dump the tables as lines of text. Most
 * checks take such a dump before and after, either to show that a refusal wrote nothing or that a
 * deletion followed by a restore gives the same book. Other tests call the snapshot reader, the
 * purge and the pair reader directly, and write damaged rows by hand to reach states the commands
 * do not produce.
 */
#include "manuscrit/corbeille.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <sqlite3.h>

#include "livre/base.hpp"
#include "essais.hpp"
#include "application/etat.hpp"
#include "application/json.hpp"
#include "application/langue.hpp"
#include "livre/livre_ouvert.hpp"

namespace korvex {
namespace {

using base::Connexion;
using essais::heure;
using essais::objet;

// The French texts used by several tests; the English ones stand beside the checks that switch the
// language.
const std::string illisible_fr = "Élément de la corbeille illisible.";
const std::string hors_structure_fr = "Cet élément ne correspond plus à la structure du livre.";
const std::string derniere_scene_fr = "Impossible de supprimer la dernière scène du livre.";

// A novel created through the dispatcher (Partie 1 > Chapitre 1 > Scène 1, ids 1 to 3), then a
// second part written by hand with fixed ids:
//   100 Partie 2 (ordre 2)
//     110 Chapitre « 2.1 » (ordre 1)
//       111 Scène A (ordre 1, 100 words, card, links, an arc step, a version)
//       112 Scène B (ordre 2.5, 200 words, an automatic version, a resolved comment)
//       113 Scène C (ordre 3, 0 words)
// Characters 3 and 7, places 10 and 11, objects 20 and 21, threads 30 and 31.
class Corbeille : public essais::LivreEssai {
 public:
  Corbeille() : LivreEssai("livres/Roman.korvex") {}

  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(creer_livre("Roman", "roman", {"Partie 1", "Chapitre 1", "Scène 1"}));
    // The SQL below and the tests name nodes by number, so the ids given by the creation are
    // checked first: 1 is the part, 2 the chapter, 3 the scene.
    ASSERT_EQ(valeur<std::string>("SELECT group_concat(id || ':' || niveau, ',') FROM noeud"), "1:0,2:1,3:2");
    // Word counts are deliberately unlike the texts: Scène A holds three words but counts 100, so
    // a recount would show. Scène B has a line feed, a tab and a control character to go through
    // JSON escaping, and its `ordre` of 2.5 shows that places need not be whole numbers.
    executer(R"sql(
      UPDATE noeud SET modifie_le = '2025-01-01T00:00:00';
      INSERT INTO personnage (id, nom) VALUES (3, 'Anna'), (7, 'Boris');
      INSERT INTO element (id, sorte, nom) VALUES (10, 'lieu', 'Le port'), (11, 'lieu', 'La gare'),
        (20, 'objet', 'La lettre'), (21, 'objet', 'Le couteau');
      INSERT INTO fil (id, nom) VALUES (30, 'Enquête'), (31, 'Amour');
      INSERT INTO noeud (id, parent_id, ordre, niveau, titre, texte_md, resume, statut, point_de_vue_id, lieu_id,
                         date_histoire, couleur, mots, objectif, echeance, modifie_le) VALUES
        (100, NULL, 2, 0, 'Partie 2', '', '', 'brouillon', NULL, NULL, '', '', 0, NULL, NULL, '2025-01-01T00:00:00'),
        (110, 100, 1, 1, 'Chapitre « 2.1 »', '', 'Le "retour"', 'idee', NULL, NULL, '', 'bleu', 0, 5000,
         '2025-06-30', '2025-01-02T08:00:00'),
        (111, 110, 1, 2, 'Scène A', 'Un deux trois', 'a\b', 'termine', 3, 10, 'an 1', 'vert', 100, NULL, NULL,
         '2025-01-03T09:00:00'),
        (112, 110, 2.5, 2, 'Scène B', 'Ligne 1' || char(10) || 'tab' || char(9) || 'fin' || char(1), '',
         'brouillon', NULL, NULL, '', '', 200, NULL, NULL, '2025-01-03T10:00:00'),
        (113, 110, 3, 2, 'Scène C', '', '', 'a_relire', 7, NULL, '', '', 0, NULL, NULL, '2025-01-03T11:00:00');
      INSERT INTO noeud_personnage (noeud_id, personnage_id) VALUES (111, 3), (111, 7);
      INSERT INTO noeud_fil (noeud_id, fil_id) VALUES (111, 30);
      INSERT INTO noeud_element (noeud_id, element_id) VALUES (111, 20);
      INSERT INTO arc_etape (id, personnage_id, noeud_id, note) VALUES (50, 3, 111, 'il doute');
      INSERT INTO version (id, noeud_id, nom, texte_md, mots, cree_le, automatique) VALUES
        (60, 111, 'Premier jet', 'Un deux', 2, '2025-01-01T10:00:00', 0),
        (61, 112, '', 'Ligne', 1, '2025-01-02T10:00:00', 1);
      INSERT INTO commentaire (id, noeud_id, extrait, rang, texte, resolu, cree_le) VALUES
        (70, 112, 'Ligne', 0, 'à revoir', 1, '2025-01-04T11:00:00');
      UPDATE livre SET modifie_le = '2025-01-05T00:00:00';
    )sql");
    // Later than the dates written above, so a book date or node date touched by a command stands
    // out from the ones set by hand.
    essai.plateforme.horloge = heure("2025-03-15T10:00:00");
  }

  // Every row of a query, its columns as text joined by '|' (NULL as '-').
  std::vector<std::string> lignes(const std::string& sql) {
    std::vector<std::string> resultat;
    avec_connexion([&](Connexion& c) {
      sqlite3_stmt* stmt = nullptr;
      ASSERT_EQ(sqlite3_prepare_v2(c.brut(), sql.c_str(), -1, &stmt, nullptr), SQLITE_OK) << c.message();
      while (sqlite3_step(stmt) == SQLITE_ROW) {
        std::string ligne;
        for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
          if (i > 0) ligne += '|';
          // The pointer lasts until the next step or finalize on the statement, so the text is
          // copied into the line at once. It is null for an SQL NULL, which must not reach the
          // string append.
          const auto* t = sqlite3_column_text(stmt, i);
          ligne += t == nullptr ? "-" : reinterpret_cast<const char*>(t);
        }
        resultat.push_back(std::move(ligne));
      }
      sqlite3_finalize(stmt);
    });
    return resultat;
  }

  // The whole manuscript with every node named by its (unique) title instead of its id: two books
  // that differ only by node ids dump the same.
  std::vector<std::string> manuscrit_sans_ids() {
    auto l = lignes(
        "SELECT 'noeud', titre, ifnull((SELECT titre FROM noeud p WHERE p.id = n.parent_id), '-'), ordre, niveau,"
        " texte_md, resume, statut, point_de_vue_id, lieu_id, date_histoire, couleur, mots, objectif, echeance,"
        " modifie_le FROM noeud n ORDER BY titre");
    auto ajouter = [&](const std::string& sql) {
      auto autres = lignes(sql);
      l.insert(l.end(), autres.begin(), autres.end());
    };
    // Unqualified `noeud_id` is not a column of `noeud`, so it refers to the row of the outer
    // query.
    const std::string titre = "(SELECT titre FROM noeud WHERE id = noeud_id)";
    ajouter("SELECT 'personnage', " + titre + ", personnage_id FROM noeud_personnage ORDER BY 2, 3");
    ajouter("SELECT 'fil', " + titre + ", fil_id FROM noeud_fil ORDER BY 2, 3");
    ajouter("SELECT 'element', " + titre + ", element_id FROM noeud_element ORDER BY 2, 3");
    ajouter("SELECT 'arc', personnage_id, " + titre + ", note FROM arc_etape ORDER BY 3, 2, 4");
    ajouter("SELECT 'version', " + titre + ", nom, texte_md, mots, cree_le, automatique FROM version ORDER BY 2, id");
    ajouter("SELECT 'commentaire', " + titre +
            ", extrait, rang, texte, resolu, cree_le FROM commentaire ORDER BY 2, id");
    return l;
  }
  // Everything a trash command may change.
  std::vector<std::string> etat_du_livre() {
    auto l = lignes("SELECT * FROM noeud ORDER BY id");
    for (const char* table : {"noeud_personnage", "noeud_fil", "noeud_element", "arc_etape", "version", "commentaire",
                              "corbeille", "activite_jour", "seance"}) {
      // Column 1 is the table's name, the same on each row, so the order is given by columns 2 and
      // 3, the first two of the table itself.
      auto autres = lignes(std::string("SELECT '") + table + "', * FROM " + table + " ORDER BY 2, 3");
      l.insert(l.end(), autres.begin(), autres.end());
    }
    l.push_back(modifie_le_livre());
    return l;
  }
  std::string modifie_le_livre() { return valeur<std::string>("SELECT modifie_le FROM livre WHERE id = 1"); }
  std::int64_t entrees() { return valeur<std::int64_t>("SELECT COUNT(*) FROM corbeille"); }
  // The entry just written is the one with the greatest id, so this is asked right after a
  // deletion or an insertion. It gives 0 when the bin is empty.
  std::int64_t derniere_entree() { return valeur<std::int64_t>("SELECT ifnull(MAX(id), 0) FROM corbeille"); }
  std::vector<std::string> activite() { return lignes("SELECT date, ajoutes, retires FROM activite_jour ORDER BY 1"); }

  Reponse supprimer(std::int64_t id) {
    return essai.appeler("supprimer_noeud", objet({{"chemin", chemin.string()}, {"id", id}}));
  }
  Reponse restaurer(std::int64_t entree) {
    return essai.appeler("restaurer_corbeille", objet({{"chemin", chemin.string()}, {"id", entree}}));
  }
  // Deletes a node and answers its trash entry.
  std::int64_t jeter(std::int64_t id) {
    auto r = supprimer(id);
    EXPECT_TRUE(r) << r.error();
    EXPECT_EQ(r.value_or("?"), "null");
    return derniere_entree();
  }
  // Writes a trash entry by hand, as a damaged or foreign writer might have.
  std::int64_t ecrire_entree(std::int64_t niveau, std::optional<std::int64_t> parent, const std::string& contenu,
                             const std::string& supprime_le = "2025-03-14T00:00:00") {
    avec_connexion([&](Connexion& c) {
      auto ok = c.modifier(
          "INSERT INTO corbeille (titre, niveau, parent_id, mots, contenu, supprime_le) VALUES ('t', ?1, ?2, 0, ?3, "
          "?4)",
          niveau, parent, contenu, supprime_le);
      ASSERT_TRUE(ok) << ok.error();
    });
    return derniere_entree();
  }
};

// `texte` with the first `de` replaced by `vers`.
std::string remplacer(std::string texte, const std::string& de, const std::string& vers) {
  auto i = texte.find(de);
  if (i == std::string::npos)
    ADD_FAILURE() << de << " not in " << texte;
  else
    texte.replace(i, de.size(), vers);
  return texte;
}

// ---------------------------------------------------------------------------------------------
// Deleting

TEST_F(Corbeille, InstantaneExactDUnChapitre) {
  // The entry carries the root's own title, level and parent, while its 300 words are the sum over
  // the branch: 0 + 100 + 200 + 0.
  const std::int64_t entree = jeter(110);
  EXPECT_EQ(lignes("SELECT titre, niveau, parent_id, mots, supprime_le FROM corbeille"),
            std::vector<std::string>{"Chapitre « 2.1 »|1|100|300|2025-03-15T10:00:00"});
  EXPECT_EQ(
      valeur<std::string>("SELECT contenu FROM corbeille WHERE id = " + std::to_string(entree)),
      R"({"noeuds":[)"
      R"({"id":110,"parent_id":100,"ordre":1.0,"niveau":1,"titre":"Chapitre « 2.1 »","texte_md":"",)"
      R"("resume":"Le \"retour\"","statut":"idee","point_de_vue_id":null,"lieu_id":null,"date_histoire":"",)"
      R"("couleur":"bleu","mots":0,"objectif":5000,"echeance":"2025-06-30","modifie_le":"2025-01-02T08:00:00"},)"
      R"({"id":111,"parent_id":110,"ordre":1.0,"niveau":2,"titre":"Scène A","texte_md":"Un deux trois",)"
      R"("resume":"a\\b","statut":"termine","point_de_vue_id":3,"lieu_id":10,"date_histoire":"an 1",)"
      R"("couleur":"vert","mots":100,"objectif":null,"echeance":null,"modifie_le":"2025-01-03T09:00:00"},)"
      R"({"id":112,"parent_id":110,"ordre":2.5,"niveau":2,"titre":"Scène B","texte_md":"Ligne 1\ntab\tfin\u0001",)"
      R"("resume":"","statut":"brouillon","point_de_vue_id":null,"lieu_id":null,"date_histoire":"",)"
      R"("couleur":"","mots":200,"objectif":null,"echeance":null,"modifie_le":"2025-01-03T10:00:00"},)"
      R"({"id":113,"parent_id":110,"ordre":3.0,"niveau":2,"titre":"Scène C","texte_md":"","resume":"",)"
      R"("statut":"a_relire","point_de_vue_id":7,"lieu_id":null,"date_histoire":"","couleur":"","mots":0,)"
      R"("objectif":null,"echeance":null,"modifie_le":"2025-01-03T11:00:00"}],)"
      R"("personnages":[[111,3],[111,7]],"fils":[[111,30]],"elements":[[111,20]],"arcs":[[3,111,"il doute"]],)"
      R"("versions":[{"noeud_id":111,"nom":"Premier jet","texte_md":"Un deux","mots":2,)"
      R"("cree_le":"2025-01-01T10:00:00","automatique":false},)"
      R"({"noeud_id":112,"nom":"","texte_md":"Ligne","mots":1,"cree_le":"2025-01-02T10:00:00","automatique":true}],)"
      R"("commentaires":[{"noeud_id":112,"extrait":"Ligne","rang":0,"texte":"à revoir","resolu":true,)"
      R"("cree_le":"2025-01-04T11:00:00"}]})");

  // The branch is gone with everything hanging from it; the rest stays.
  EXPECT_EQ(lignes("SELECT id FROM noeud ORDER BY id"), (std::vector<std::string>{"1", "2", "3", "100"}));
  // These six tables held rows for scenes 111 and 112 alone, so they must be empty now.
  for (const char* table : {"noeud_personnage", "noeud_fil", "noeud_element", "arc_etape", "version", "commentaire"})
    EXPECT_EQ(valeur<std::int64_t>(std::string("SELECT COUNT(*) FROM ") + table), 0) << table;
  // Links go with the scene, but the characters they point to belong to the book and stay.
  EXPECT_EQ(valeur<std::int64_t>("SELECT COUNT(*) FROM personnage"), 2);
  // The removed words of the day and the session, and the book's date.
  EXPECT_EQ(activite(), std::vector<std::string>{"2025-03-15|0|300"});
  EXPECT_EQ(lignes("SELECT debut, fin, mots_ajoutes, mots_retires FROM seance"),
            std::vector<std::string>{"2025-03-15T10:00:00|2025-03-15T10:00:00|0|300"});
  EXPECT_EQ(modifie_le_livre(), "2025-03-15T10:00:00");
}

TEST_F(Corbeille, InstantaneDUneBrancheSansLiensAuSommet) {
  // Allowed because the second part still holds scenes. A root at the top level has no parent,
  // which the entry stores as NULL, shown here as "-".
  const std::int64_t entree = jeter(1);  // Partie 1: nothing linked, no versions, no comments
  EXPECT_EQ(lignes("SELECT titre, niveau, parent_id, mots FROM corbeille"), std::vector<std::string>{"Partie 1|0|-|0"});
  const std::string texte = valeur<std::string>("SELECT contenu FROM corbeille WHERE id = " + std::to_string(entree));
  // Empty lists are still written out. The reader requires each of these keys, so leaving one out
  // would make the entry unreadable.
  EXPECT_NE(texte.find(R"(],"personnages":[],"fils":[],"elements":[],"arcs":[],"versions":[],"commentaires":[]})"),
            std::string::npos)
      << texte;
  auto lu = lire_contenu(texte);
  ASSERT_TRUE(lu) << lu.error();
  ASSERT_EQ(lu->noeuds.size(), 3u);
  EXPECT_EQ(lu->noeuds[0].id, 1);
  EXPECT_EQ(lu->noeuds[0].parent_id, std::nullopt);
  EXPECT_EQ(lu->noeuds[1].parent_id, 1);
  EXPECT_EQ(lu->noeuds[2].parent_id, 2);
  // Written and read back, the snapshot is the same record.
  EXPECT_EQ(ecrire_json(json_contenu(*lu)), texte);
  // A scene of 0 words: no writing activity.
  EXPECT_TRUE(activite().empty());
  EXPECT_TRUE(lignes("SELECT * FROM seance").empty());
}

TEST_F(Corbeille, LaDerniereSceneNePeutPasPartir) {
  // Partie 1 alone (one scene) once the second part is gone.
  jeter(100);
  const auto avant = etat_du_livre();
  for (bool anglais : {false, true}) {
    definir_langue(anglais ? "en" : "fr");
    // Each of the three branches holds the one scene left, so a container is refused for what is
    // below it and not just a scene for itself.
    for (std::int64_t id : {3, 2, 1}) {  // the scene, its chapter, its part
      SCOPED_TRACE(id);
      auto r = supprimer(id);
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), anglais ? "The last scene of the book cannot be deleted." : derniere_scene_fr);
    }
  }
  EXPECT_EQ(etat_du_livre(), avant);
}

TEST_F(Corbeille, UnConteneurQuiTientToutesLesScenesResteAussi) {
  // Scene 3 is moved first, so that it is no longer under nodes 1 and 2 when they are deleted. All
  // four scenes then sit under chapter 110, and either container would take the whole lot with it.
  executer(
      "UPDATE noeud SET parent_id = 110, niveau = 2, ordre = 9 WHERE id = 3; DELETE FROM noeud WHERE id IN (1, 2)");
  const auto avant = etat_du_livre();
  for (std::int64_t id : {100, 110}) {
    auto r = supprimer(id);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), derniere_scene_fr);
  }
  EXPECT_EQ(etat_du_livre(), avant);
  // Each scene alone may go while another remains.
  jeter(3);
  jeter(111);
  jeter(112);
  EXPECT_EQ(supprimer(113).error(), derniere_scene_fr);
}

TEST_F(Corbeille, NoeudInconnuEtArguments) {
  const auto avant = etat_du_livre();
  // An id that is in no node gives a plain message of its own, not a file error. The ids 0 and -1
  // get no special meaning.
  for (std::int64_t id : {std::int64_t{999}, std::int64_t{0}, std::int64_t{-1}}) {
    auto r = supprimer(id);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Élément introuvable dans le livre.");
  }
  // An id sent as the text "3" is refused by the argument check, although a node 3 exists.
  auto r = essai.appeler("supprimer_noeud", objet({{"chemin", chemin.string()}, {"id", "3"}}));
  EXPECT_EQ(r.error(), "invalid args `id` for command `supprimer_noeud`: invalid type: string, expected i64");
  r = essai.appeler("restaurer_corbeille", objet({{"id", 1}}));
  EXPECT_EQ(r.error(),
            "invalid args `chemin` for command `restaurer_corbeille`: command restaurer_corbeille missing required key "
            "chemin");
  EXPECT_EQ(etat_du_livre(), avant);
}

TEST_F(Corbeille, UnArbreEnCycleNeBloquePas) {
  // Partie 2 hung under its own scene: the branch query ends, and the entry it would make could
  // never come back, so the deletion is refused and nothing changes.
  executer("UPDATE noeud SET parent_id = 112 WHERE id = 100");
  const auto avant = etat_du_livre();
  // The parents form a ring, 100 under 112, 112 under 110, 110 under 100, so a walk down from any
  // of the three comes back to its start. Scene 3 lies outside the ring, so the refusal is not the
  // one about the last scene.
  for (std::int64_t id : {100, 110, 112}) {
    SCOPED_TRACE(id);
    auto r = supprimer(id);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with("Erreur du fichier : ")) << r.error();
  }
  EXPECT_EQ(etat_du_livre(), avant);
  // Levels that do not follow the parents are refused the same way; a sound branch still goes.
  executer("UPDATE noeud SET parent_id = NULL WHERE id = 100; UPDATE noeud SET niveau = 1 WHERE id = 113");
  EXPECT_TRUE(supprimer(110).error().starts_with("Erreur du fichier : "));
  // The branch of scene 111 is that scene alone, so the wrong level of its neighbour does not hold
  // it back.
  jeter(111);
}

TEST_F(Corbeille, UnOrdreNonFiniNePartPasDansLaCorbeille) {
  // 1e999 is beyond a double and is stored as infinity, which the next line confirms. JSON has no
  // way to write an infinite number, so a snapshot of this node could not be read back.
  executer("UPDATE noeud SET ordre = 1e999 WHERE id = 113");
  ASSERT_EQ(valeur<double>("SELECT ordre FROM noeud WHERE id = 113"), std::numeric_limits<double>::infinity());
  const auto avant = etat_du_livre();
  // The chapter is deleted, not the scene with the bad value: one such node anywhere in the branch
  // refuses the whole of it.
  auto r = supprimer(110);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("Erreur du fichier : ")) << r.error();
  EXPECT_EQ(etat_du_livre(), avant);
}

TEST_F(Corbeille, MettreALaCorbeilleSansTransactionNiSuppression) {
  avec_connexion([](Connexion& c) {
    // Called directly, the function adds the entry and nothing more: the node stays and no
    // activity is recorded. Words and date are taken from the caller, so the entry shows 0 where
    // the branch counts 300. Deleting the branch and counting its words are left to the caller.
    auto ok = mettre_a_la_corbeille(c, 110, 0, "2025-02-01T00:00:00");
    ASSERT_TRUE(ok) << ok.error();
    auto manque = mettre_a_la_corbeille(c, 999, 0, "2025-02-01T00:00:00");
    ASSERT_FALSE(manque);
    EXPECT_EQ(manque.error(), "Élément introuvable dans le livre.");
  });
  EXPECT_EQ(lignes("SELECT titre, mots, supprime_le FROM corbeille"),
            std::vector<std::string>{"Chapitre « 2.1 »|0|2025-02-01T00:00:00"});
  EXPECT_EQ(valeur<std::int64_t>("SELECT COUNT(*) FROM noeud WHERE id = 110"), 1);
  EXPECT_TRUE(activite().empty());
}

TEST_F(Corbeille, ExtrairePaireIds) {
  avec_connexion([](Connexion& c) {
    // Read in descending order on purpose: the pairs must come out in the order of the query,
    // without sorting.
    auto requete = c.preparer("SELECT noeud_id, personnage_id FROM noeud_personnage ORDER BY personnage_id DESC");
    ASSERT_TRUE(requete);
    auto paires = extraire_paire_ids(*requete);
    ASSERT_TRUE(paires) << paires.error();
    EXPECT_EQ(*paires, (std::vector<PaireIds>{{111, 7}, {111, 3}}));

    auto vide = c.preparer("SELECT 1, 2 WHERE 0");
    ASSERT_TRUE(vide);
    EXPECT_EQ(extraire_paire_ids(*vide).value(), std::vector<PaireIds>{});

    // The first row that cannot be read is the whole answer.
    for (const char* sql : {"VALUES (1, 2), (3, NULL), (5, 6)", "VALUES (1, 2), ('x', 4)", "VALUES (1.5, 2)"}) {
      auto mauvaise = c.preparer(sql);
      ASSERT_TRUE(mauvaise);
      auto r = extraire_paire_ids(*mauvaise);
      ASSERT_FALSE(r) << sql;
      EXPECT_TRUE(r.error().starts_with("Erreur du fichier : Invalid column type")) << r.error();
    }
  });
}

// ---------------------------------------------------------------------------------------------
// The list and deleting for good

TEST_F(Corbeille, ListeEtSuppressionDefinitive) {
  essai.plateforme.horloge = heure("2025-03-10T08:00:00");
  const std::int64_t a = jeter(111);
  essai.plateforme.horloge = heure("2025-03-12T08:00:00");
  const std::int64_t b = jeter(112);
  // Expected order is c, b, a: latest deletion first, and between the two at the same second the
  // greater id.
  const std::int64_t c = jeter(113);  // same time as b: the greater id first
  auto r = essai.appeler("corbeille");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, R"([{"id":)" + std::to_string(c) +
                    R"(,"titre":"Scène C","niveau":2,"mots":0,"supprime_le":"2025-03-12T08:00:00"},{"id":)" +
                    std::to_string(b) +
                    R"(,"titre":"Scène B","niveau":2,"mots":200,"supprime_le":"2025-03-12T08:00:00"},{"id":)" +
                    std::to_string(a) +
                    R"(,"titre":"Scène A","niveau":2,"mots":100,"supprime_le":"2025-03-10T08:00:00"}])");

  // Deleting for good leaves the book's date alone; an unknown id deletes nothing and is no error.
  essai.plateforme.horloge = heure("2025-03-20T08:00:00");
  const std::string date = modifie_le_livre();
  // The id `b` comes twice, so its second turn asks for an entry that was there a moment ago and
  // is now as unknown as 999.
  for (std::int64_t id : {b, std::int64_t{999}, b}) {
    auto d = essai.appeler("supprimer_de_corbeille", objet({{"chemin", chemin.string()}, {"id", id}}));
    ASSERT_TRUE(d) << d.error();
    EXPECT_EQ(*d, "null");
  }
  EXPECT_EQ(lignes("SELECT id FROM corbeille ORDER BY id"),
            (std::vector<std::string>{std::to_string(a), std::to_string(c)}));
  EXPECT_EQ(modifie_le_livre(), date);
  // Once deleted for good, an entry gives the same answer to a restore as one that has already
  // been restored.
  EXPECT_EQ(restaurer(b).error(), "Cet élément n'est plus dans la corbeille.");
}

// ---------------------------------------------------------------------------------------------
// The purge at opening

TEST_F(Corbeille, PurgeApresTrenteJours) {
  // Rows are judged against 2025-03-31T12:00:00. Thirty days earlier is 2025-03-01T12:00:00, and a
  // row at that very second stays while one at 11:59:59 goes.
  struct Cas {
    const char* supprime_le;
    bool reste;
  } cas[] = {
      {"2025-03-01T12:00:00", true},   // exactly 30 days to the second
      {"2025-03-01T11:59:59", false},  // one second more
      {"2025-03-01T12:00:01", true},  {"2025-02-28T23:00:00", false},
      {"2024-12-31T00:00:00", false}, {"2025-03-31T12:00:00", true},  // now
      {"2025-04-02T00:00:00", true},                                  // later than now (a clock set back): kept
  };
  // The snapshot "{}" could not be restored, yet the purge handles these rows like others: it goes
  // by the date alone.
  for (const Cas& k : cas) ecrire_entree(2, 110, "{}", k.supprime_le);
  // The moment's fraction of a second does not move the limit.
  for (const char* maintenant : {"2025-03-31T12:00:00", "2025-03-31T12:00:00.999"}) {
    SCOPED_TRACE(maintenant);
    avec_connexion([&](Connexion& c) {
      auto ok = purger_corbeille(c, heure(maintenant));
      ASSERT_TRUE(ok) << ok.error();
    });
    std::vector<std::string> attendu;
    for (const Cas& k : cas)
      if (k.reste) attendu.push_back(k.supprime_le);
    // The dates share one fixed-width format, so sorting them as text gives the order of the
    // query.
    std::sort(attendu.begin(), attendu.end());
    EXPECT_EQ(lignes("SELECT supprime_le FROM corbeille ORDER BY 1"), attendu);
  }
  // Counted on the calendar: across the change to summer time (30 March 2025) it is still 30 days
  // to the wall-clock second.
  executer("DELETE FROM corbeille");
  // From 15 March to 14 April is 16 + 14 = 30 days, so 02:30:00 lies on the limit and stays, and
  // 02:29:59 goes. Where clocks go forward in between, one hour less has really passed; counting
  // elapsed seconds would move the limit by that hour.
  ecrire_entree(2, 110, "{}", "2025-03-15T02:30:00");
  ecrire_entree(2, 110, "{}", "2025-03-15T02:29:59");
  avec_connexion([&](Connexion& c) { ASSERT_TRUE(purger_corbeille(c, heure("2025-04-14T02:30:00"))); });
  EXPECT_EQ(lignes("SELECT supprime_le FROM corbeille"), std::vector<std::string>{"2025-03-15T02:30:00"});
}

// ---------------------------------------------------------------------------------------------
// Reading a snapshot

TEST(LireContenu, ReglesDeLecture) {
  // Leaves out `parent_id`, `point_de_vue_id`, `lieu_id`, `objectif` and `echeance`, the five keys
  // a node may lack. It is at level 2 with no parent and is still readable: the shape of the tree
  // is judged by the restore, not by this reader.
  const std::string noeud_minimal =
      R"({"id":5,"ordre":1,"niveau":2,"titre":"t","texte_md":"x","resume":"","statut":"brouillon",)"
      R"("date_histoire":"","couleur":"","mots":1,"modifie_le":"m"})";
  const std::string listes_vides =
      R"("personnages":[],"fils":[],"elements":[],"arcs":[],"versions":[],"commentaires":[])";
  // With no second argument the six lists are empty ones, so a case then tests the node alone.
  auto contenu = [&](const std::string& noeud, const std::string& listes = "") {
    return R"({"noeuds":[)" + noeud + "]," + (listes.empty() ? listes_vides : listes) + "}";
  };
  // The node with one key replaced (or removed when `valeur` is empty).
  auto noeud_avec = [&](const std::string& cle, const std::string& valeur) {
    Json n = lire_json(noeud_minimal).value();
    if (valeur.empty())
      n.erase(cle);
    else
      n[cle] = lire_json(valeur).value();
    return ecrire_json(n);
  };
  // Works like `noeud_avec`, on the lists. The outer braces are cut off at the end, since
  // `contenu` places the result inside an object of its own.
  auto listes_avec = [&](const std::string& cle, const std::string& valeur) {
    Json l = lire_json("{" + listes_vides + "}").value();
    if (valeur.empty())
      l.erase(cle);
    else
      l[cle] = lire_json(valeur).value();
    std::string t = ecrire_json(l);
    return t.substr(1, t.size() - 2);
  };
  const std::string version = R"({"noeud_id":5,"nom":"","texte_md":"","mots":0,"cree_le":"c","automatique":false})";
  const std::string commentaire = R"({"noeud_id":5,"extrait":"e","rang":0,"texte":"","resolu":true,"cree_le":"c"})";

  struct Cas {
    std::string nom;
    std::string texte;
    bool lisible;
  };
  // Each damaged case differs from a readable text in one point, so a refusal can be put down to
  // that point. Repeated keys are refused both at the top and inside a node, whereas unknown keys
  // are ignored. Integers must be written as integers: 5.0 is refused where 5 is read, while
  // `ordre` takes either form.
  std::vector<Cas> cas = {
      {"minimal", contenu(noeud_minimal), true},
      {"white space around", " \n\t" + contenu(noeud_minimal) + " \r\n ", true},
      {"optional keys null", contenu(noeud_avec("parent_id", "null").substr(0)), true},
      {"ordre 2.5", contenu(noeud_avec("ordre", "2.5")), true},
      {"ordre negative exponent", contenu(noeud_avec("ordre", "-1e3")), true},
      {"unknown keys ignored", contenu(noeud_avec("lieu", "\"Port\"")), true},
      {"keys in another order",
       R"({"commentaires":[],"versions":[],"arcs":[],"elements":[],"fils":[],"personnages":[],"noeuds":[)" +
           noeud_minimal + "]}",
       true},
      {"full lists", contenu(noeud_minimal, listes_avec("personnages", "[[5,3]]").substr(0)), true},
      {"arc, version, comment",
       contenu(noeud_minimal, R"("personnages":[[5,3]],"fils":[[5,30]],"elements":[[5,20]],"arcs":[[3,5,"n"]],)"
                              R"("versions":[)" +
                                  version + R"(],"commentaires":[)" + commentaire + "]"),
       true},

      {"not JSON", "pas du JSON", false},
      {"empty", "", false},
      {"an array", "[]", false},
      {"a string", "\"x\"", false},
      {"trailing text", contenu(noeud_minimal) + "x", false},
      {"two objects", contenu(noeud_minimal) + contenu(noeud_minimal), false},
      {"duplicate key at the top", R"({"noeuds":[],"noeuds":[],)" + listes_vides + "}", false},
      {"duplicate key in a node", contenu(noeud_minimal.substr(0, noeud_minimal.size() - 1) + R"(,"mots":2})"), false},
      {"noeuds not an array", R"({"noeuds":{},)" + listes_vides + "}", false},
      {"node not an object", contenu("[5]"), false},
      {"id as text", contenu(noeud_avec("id", "\"5\"")), false},
      {"id as 5.0", contenu(noeud_avec("id", "5.0")), false},
      {"id beyond 64 bits", remplacer(contenu(noeud_minimal), R"("id":5)", R"("id":9223372036854775808)"), false},
      {"niveau 1.5", contenu(noeud_avec("niveau", "1.5")), false},
      {"mots true", contenu(noeud_avec("mots", "true")), false},
      {"titre a number", contenu(noeud_avec("titre", "3")), false},
      {"echeance a number", contenu(noeud_avec("echeance", "5")), false},
      {"parent_id as text", contenu(noeud_avec("parent_id", "\"4\"")), false},
      {"objectif 1.0", contenu(noeud_avec("objectif", "1.0")), false},
      {"ordre as text", contenu(noeud_avec("ordre", "\"1\"")), false},
      {"ordre null", contenu(noeud_avec("ordre", "null")), false},
      {"ordre beyond a double", remplacer(contenu(noeud_minimal), R"("ordre":1)", R"("ordre":1e999)"), false},
      {"pair of one", contenu(noeud_minimal, listes_avec("personnages", "[[5]]")), false},
      {"pair of three", contenu(noeud_minimal, listes_avec("fils", "[[5,1,2]]")), false},
      {"pair with text", contenu(noeud_minimal, listes_avec("elements", R"([[5,"2"]])")), false},
      {"pair with 1.0", contenu(noeud_minimal, listes_avec("elements", "[[5.0,2]]")), false},
      {"pair as object", contenu(noeud_minimal, listes_avec("personnages", R"([{"a":1}])")), false},
      {"triple of two", contenu(noeud_minimal, listes_avec("arcs", "[[3,5]]")), false},
      {"triple with a number note", contenu(noeud_minimal, listes_avec("arcs", "[[3,5,7]]")), false},
      {"triple with text id", contenu(noeud_minimal, listes_avec("arcs", R"([[3,"5","n"]])")), false},
      {"automatique 1", contenu(noeud_minimal, listes_avec("versions", "[" + remplacer(version, "false", "1") + "]")),
       false},
      {"resolu 0",
       contenu(noeud_minimal,
               listes_avec("commentaires",
                           R"([{"noeud_id":5,"extrait":"e","rang":0,"texte":"","resolu":0,"cree_le":"c"}])")),
       false},
      {"rang 1.0",
       contenu(noeud_minimal,
               listes_avec("commentaires",
                           R"([{"noeud_id":5,"extrait":"e","rang":1.0,"texte":"","resolu":false,"cree_le":"c"}])")),
       false},
  };
  // None of the seven top-level keys has a default; a snapshot lacking one is unreadable even when
  // the list would have been empty.
  for (const char* cle : {"noeuds", "personnages", "fils", "elements", "arcs", "versions", "commentaires"}) {
    Json j = lire_json(contenu(noeud_minimal)).value();
    j.erase(cle);
    cas.push_back({std::string("missing ") + cle, ecrire_json(j), false});
  }
  // For these keys a null is as bad as an absence, so each gives two unreadable cases.
  for (const char* cle : {"id", "ordre", "niveau", "titre", "texte_md", "resume", "statut", "date_histoire", "couleur",
                          "mots", "modifie_le"}) {
    cas.push_back({std::string("node without ") + cle, contenu(noeud_avec(cle, "")), false});
    cas.push_back({std::string("node with null ") + cle, contenu(noeud_avec(cle, "null")), false});
  }
  // The columns that may be NULL: absent and null both read as no value.
  for (const char* cle : {"parent_id", "point_de_vue_id", "lieu_id", "objectif", "echeance"}) {
    cas.push_back({std::string("node without ") + cle, contenu(noeud_avec(cle, "")), true});
    cas.push_back({std::string("node with null ") + cle, contenu(noeud_avec(cle, "null")), true});
  }
  for (const char* cle : {"noeud_id", "nom", "texte_md", "mots", "cree_le", "automatique"}) {
    Json v = lire_json(version).value();
    // Copied before the null is set, so one record lacks the key and the other holds it as null.
    Json sans = v;
    sans.erase(cle);
    v[cle] = nullptr;
    cas.push_back({std::string("version without ") + cle,
                   contenu(noeud_minimal, listes_avec("versions", "[" + ecrire_json(sans) + "]")), false});
    cas.push_back({std::string("version with null ") + cle,
                   contenu(noeud_minimal, listes_avec("versions", "[" + ecrire_json(v) + "]")), false});
  }
  // The same two cases for comments, where no key is optional.
  for (const char* cle : {"noeud_id", "extrait", "rang", "texte", "resolu", "cree_le"}) {
    Json g = lire_json(commentaire).value();
    Json sans = g;
    sans.erase(cle);
    g[cle] = nullptr;
    cas.push_back({std::string("comment without ") + cle,
                   contenu(noeud_minimal, listes_avec("commentaires", "[" + ecrire_json(sans) + "]")), false});
    cas.push_back({std::string("comment with null ") + cle,
                   contenu(noeud_minimal, listes_avec("commentaires", "[" + ecrire_json(g) + "]")), false});
  }
  for (const Cas& k : cas) {
    SCOPED_TRACE(k.nom + ": " + k.texte);
    auto lu = lire_contenu(k.texte);
    EXPECT_EQ(lu.has_value(), k.lisible) << (lu ? std::string("read") : lu.error());
  }

  // What the minimal node reads as.
  auto lu = lire_contenu(contenu(noeud_minimal));
  ASSERT_TRUE(lu);
  ASSERT_EQ(lu->noeuds.size(), 1u);
  // The text gives `ordre` as the integer 1 and it is read as the double 1.0. Keys that are absent
  // become `nullopt`, not 0 or an empty string.
  const NoeudGarde& n = lu->noeuds[0];
  EXPECT_EQ(n.ordre, 1.0);
  EXPECT_EQ(n.parent_id, std::nullopt);
  EXPECT_EQ(n.echeance, std::nullopt);
  EXPECT_EQ(n.objectif, std::nullopt);
}

TEST(LireContenu, AllerRetourDUnRecordComplet) {
  // Picks values that writing and reading could lose: fractions, a negative place, a very small
  // 1e-7, quotes and a backslash, Unicode separators and control characters.
  Contenu c;
  c.noeuds.push_back(
      {10, std::nullopt, 2.5, 0, "Partie « 1 »", "", "r\"é\\", "idee", 3, 4, "d", "rouge", 0, 7000, "2025-12-31", "m"});
  c.noeuds.push_back({11, 10, -0.25, 1, "Chapitre", "", "", "brouillon", std::nullopt, std::nullopt, "", "", 0,
                      std::nullopt, std::nullopt, "m"});
  c.noeuds.push_back({12, 11, 1e-7, 2, "Scène\u00A0\u2028", "a\nb\x01\x1F", "", "termine", std::nullopt, std::nullopt,
                      "", "", 2, std::nullopt, std::nullopt, "m"});
  c.personnages = {{12, 3}, {12, 7}};
  c.fils = {{12, 30}};
  c.elements = {{12, 20}, {11, 21}};
  // Here the character comes first and the node second, the reverse of the pairs above. Both are
  // integers, so swapping them would go unnoticed by the type checks.
  c.arcs = {{3, 12, "note"}, {7, 12, ""}};
  c.versions = {{12, "v", "a", 1, "c", true}, {12, "", "", 0, "c", false}};
  c.commentaires = {{12, "a", 0, "t", false, "c"}};
  const std::string texte = ecrire_json(json_contenu(c));
  auto lu = lire_contenu(texte);
  ASSERT_TRUE(lu) << lu.error();
  // Compares the whole record, so the order inside each list has to survive as well.
  EXPECT_EQ(*lu, c);
  // Whole values of `ordre` keep their decimal point.
  EXPECT_NE(texte.find(R"("ordre":2.5,)"), std::string::npos);
  EXPECT_NE(texte.find(R"("ordre":-0.25,)"), std::string::npos);
  EXPECT_NE(texte.find(R"("echeance":null,)"), std::string::npos);
  EXPECT_NE(texte.find(R"("texte_md":"a\nb\u0001\u001f")"), std::string::npos) << texte;
  // Changed after the comparison above: a whole number must be written as 3.0, not 3.
  c.noeuds[0].ordre = 3.0;
  EXPECT_NE(ecrire_json(json_contenu(c)).find(R"("ordre":3.0,)"), std::string::npos);
}

// ---------------------------------------------------------------------------------------------
// Restoring

TEST_F(Corbeille, SupprimerPuisRestaurerRendLaMemeBranche) {
  // From the leaves up to the part, and the order matters: a restored node may come back under
  // another id. Each id used here belongs to a node that no earlier turn deleted, since 113 and
  // 111 are below 110, and 110 is below 100.
  for (std::int64_t racine : {113, 111, 110, 100}) {
    SCOPED_TRACE(racine);
    // Taken anew each turn, from the book the previous restore left.
    const auto avant = manuscrit_sans_ids();
    const std::int64_t entree = jeter(racine);
    auto r = restaurer(entree);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(manuscrit_sans_ids(), avant);
    EXPECT_EQ(entrees(), 0);
    // The answer is the restored branch's first scene in reading order.
    EXPECT_EQ(valeur<std::string>("SELECT titre FROM noeud WHERE id = " + *r), racine == 113 ? "Scène C" : "Scène A");
  }
}

TEST_F(Corbeille, RestaurerUneSceneCompteSesMotsEtDateLeLivre) {
  const std::int64_t entree = jeter(112);
  essai.plateforme.horloge = heure("2025-03-16T09:00:00");
  ASSERT_TRUE(restaurer(entree));
  // The restore adds 200 words to its own day, the 16th. The 200 removed on the 15th stay on
  // record and are not cancelled.
  EXPECT_EQ(activite(), (std::vector<std::string>{"2025-03-15|0|200", "2025-03-16|200|0"}));
  EXPECT_EQ(modifie_le_livre(), "2025-03-16T09:00:00");
  // Each node keeps its own date, its count is not recounted.
  EXPECT_EQ(lignes("SELECT mots, modifie_le FROM noeud WHERE titre = 'Scène B'"),
            std::vector<std::string>{"200|2025-01-03T10:00:00"});
  // A second restore of the same entry.
  for (bool anglais : {false, true}) {
    definir_langue(anglais ? "en" : "fr");
    EXPECT_EQ(restaurer(entree).error(),
              anglais ? "This item is no longer in the bin." : "Cet élément n'est plus dans la corbeille.");
  }
  // 0 words: nothing recorded.
  definir_langue("fr");
  // Scène C has 0 words, so neither its deletion nor its restore may add to the days already
  // recorded.
  const std::int64_t vide = jeter(113);
  const auto jours = activite();
  ASSERT_TRUE(restaurer(vide));
  EXPECT_EQ(activite(), jours);
}

// One case of where a restored branch lands. `ordre` is the text of a real number as `lignes`
// prints it, hence "1.0" and not "1".
struct CasPlace {
  const char* nom;
  std::int64_t racine;
  // Gets the fixture itself, so it can run SQL or delete further nodes; that is why the helpers of
  // `Corbeille` are public.
  std::function<void(Corbeille&)> ensuite;  // what happens between the deletion and the restore
  const char* parent;                       // the title it comes back under ("-": the top level)
  const char* ordre;
};

// GoogleTest finds this overload by argument type and prints the case's name in its messages,
// instead of the raw bytes of the struct.
void PrintTo(const CasPlace& cas, std::ostream* o) { *o << cas.nom; }

class PlaceDeLaRacine : public Corbeille, public ::testing::WithParamInterface<CasPlace> {};

TEST_P(PlaceDeLaRacine, RevientALaBonnePlace) {
  const CasPlace& k = GetParam();
  // The entry's id is kept, because some cases throw away a second branch before the restore and
  // the newest entry is then another one.
  const std::int64_t entree = jeter(k.racine);
  k.ensuite(*this);
  auto r = restaurer(entree);
  ASSERT_TRUE(r) << r.error();
  // The title finds the root again after the restore, as its id may have changed. Just these three
  // roots are known here; a case with another one needs its title added.
  const std::string titre = k.racine == 100 ? "Partie 2" : k.racine == 110 ? "Chapitre « 2.1 »" : "Scène A";
  EXPECT_EQ(lignes("SELECT ifnull((SELECT titre FROM noeud p WHERE p.id = n.parent_id), '-'), ordre FROM noeud n"
                   " WHERE titre = '" +
                   titre + "'"),
            std::vector<std::string>{std::string(k.parent) + "|" + k.ordre});
  // The answer is the restored scene A, under its restored parents when there are some.
  EXPECT_EQ(valeur<std::string>("SELECT titre FROM noeud WHERE id = " + r.value_or("0")), "Scène A");
  EXPECT_EQ(lignes("SELECT id FROM corbeille WHERE id = " + std::to_string(entree)), std::vector<std::string>{});
}

// The two cases that rewrite the recorded parent of scene 111, to a part or to NULL, expect "4.0":
// with no usable parent the scene goes last under the last chapter, after Scène C at 3, even
// though its old place 1 is free.
INSTANTIATE_TEST_SUITE_P(
    Cas, PlaceDeLaRacine,
    ::testing::Values(CasPlace{"scene_old_place_free", 111, [](Corbeille&) {}, "Chapitre « 2.1 »", "1.0"},
                      CasPlace{"scene_old_place_taken", 111,
                               [](Corbeille& essai_) {
                                 // The new scene has the very `ordre` that Scène A had. A then
                                 // goes after the last one left, Scène C at 3, which gives 3 + 1 =
                                 // 4.0.
                                 essai_.executer(
                                     "INSERT INTO noeud (parent_id, ordre, niveau, titre, modifie_le) "
                                     "VALUES (110, 1, 2, 'Nouvelle', 'm')");
                               },
                               "Chapitre « 2.1 »", "4.0"},
                      // Only the very same `ordre` takes the place.
                      CasPlace{"scene_neighbour_very_close", 111,
                               [](Corbeille& essai_) {
                                 // 1.0000001 is not 1, so the place counts as free and the scene
                                 // returns just before this neighbour.
                                 essai_.executer(
                                     "INSERT INTO noeud (parent_id, ordre, niveau, titre, modifie_le) "
                                     "VALUES (110, 1.0000001, 2, 'Proche', 'm')");
                               },
                               "Chapitre « 2.1 »", "1.0"},
                      // Its chapter gone, it goes last under the last chapter in reading order, here in another
                      // part than its own.
                      CasPlace{"scene_chapter_deleted", 111,
                               [](Corbeille& essai_) {
                                 // Chapitre 0 has the greatest id but sits in a part placed at
                                 // 0.5, so it is not last in reading order; Chapitre 2 is, as
                                 // Partie 2 has no chapter left. Its last scene is at 1.5, so the
                                 // restored one gets 2.5.
                                 essai_.executer(
                                     "INSERT INTO noeud (id, parent_id, ordre, niveau, titre, modifie_le) VALUES "
                                     "(5, 1, 2, 1, 'Chapitre 2', 'm'), (6, 5, 1, 2, 'Scène 6', 'm'),"
                                     " (7, 5, 1.5, 2, 'Scène 7', 'm'), (8, NULL, 0.5, 0, 'Prologue', 'm'),"
                                     " (9, 8, 1, 1, 'Chapitre 0', 'm'), (10, 9, 1, 2, 'Scène 0', 'm')");
                                 // Deleted after the scene, so this second entry does not contain
                                 // Scène A: the scene comes back alone, without its chapter.
                                 essai_.jeter(110);
                               },
                               "Chapitre 2", "2.5"},
                      CasPlace{"scene_old_parent_now_a_part", 111,
                               [](Corbeille& essai_) { essai_.executer("UPDATE corbeille SET parent_id = 1"); },
                               "Chapitre « 2.1 »", "4.0"},
                      CasPlace{"scene_without_recorded_parent", 111,
                               [](Corbeille& essai_) { essai_.executer("UPDATE corbeille SET parent_id = NULL"); },
                               "Chapitre « 2.1 »", "4.0"},
                      // The last part in reading order is the one of greatest `ordre`, not of greatest id.
                      CasPlace{"chapter_part_deleted", 110,
                               [](Corbeille& essai_) {
                                 // Épilogue at 5 comes last, though Prologue has the greater id.
                                 // It has no chapters, so the restored one gets the first place,
                                 // 1.0.
                                 essai_.executer(
                                     "INSERT INTO noeud (id, parent_id, ordre, niveau, titre, modifie_le) VALUES "
                                     "(8, NULL, 5, 0, 'Épilogue', 'm'), (9, NULL, 0.5, 0, 'Prologue', 'm')");
                                 essai_.jeter(100);
                               },
                               "Épilogue", "1.0"},
                      CasPlace{"part_old_place_free", 100, [](Corbeille&) {}, "-", "2.0"},
                      CasPlace{"part_old_place_taken", 100,
                               [](Corbeille& essai_) {
                                 // Takes place 2 at the top level, where Partie 2 was. The
                                 // greatest `ordre` there is then 2, so the part comes back at
                                 // 3.0.
                                 essai_.executer(
                                     "INSERT INTO noeud (parent_id, ordre, niveau, titre, modifie_le) "
                                     "VALUES (NULL, 2, 0, 'Autre', 'm')");
                               },
                               "-", "3.0"},
                      // A part recorded under a node (a damaged entry) goes last at the top.
                      CasPlace{"part_recorded_with_a_parent", 100,
                               [](Corbeille& essai_) {
                                 // A part belongs at the top, so the recorded parent is of no use
                                 // and its old place 2 is not tried although it is free. Autre is
                                 // last at 7, hence 8.0.
                                 essai_.executer(
                                     "UPDATE corbeille SET parent_id = 2;"
                                     "INSERT INTO noeud (parent_id, ordre, niveau, titre, modifie_le) "
                                     "VALUES (NULL, 7, 0, 'Autre', 'm')");
                               },
                               "-", "8.0"}),
    [](const ::testing::TestParamInfo<CasPlace>& p) { return std::string(p.param.nom); });

struct CasReferences {
  const char* nom;
  // Plain SQL; an empty string changes nothing and serves as the reference case.
  const char* entre_temps;           // run between the deletion and the restore
  // The first line is the point of view and the place, with '-' for none. The others carry a
  // letter for their table: p for characters, f for threads, e for elements, a for arc steps with
  // their note.
  std::vector<std::string> attendu;  // the restored scene's card, links and arc steps
};

void PrintTo(const CasReferences& cas, std::ostream* o) { *o << cas.nom; }

class References : public Corbeille, public ::testing::WithParamInterface<CasReferences> {};

TEST_P(References, SeulesLesLignesEncoreLaReviennent) {
  // Gives the scene a second thread, a second object and a second arc step, so that a case can
  // remove one of each and check that the other returns.
  executer(R"sql(
    INSERT INTO noeud_fil VALUES (111, 31);
    INSERT INTO noeud_element VALUES (111, 21);
    INSERT INTO arc_etape (personnage_id, noeud_id, note) VALUES (7, 111, 'elle part');
  )sql");
  const std::int64_t entree = jeter(111);
  executer(GetParam().entre_temps);
  auto r = restaurer(entree);
  ASSERT_TRUE(r) << r.error();
  // The links are looked up under the id the restore answers, since the scene need not have its
  // old one.
  const std::string id = *r;
  // The card comes first and the links are appended in a fixed order, so the whole result can be
  // compared as one list.
  auto vu = lignes("SELECT point_de_vue_id, lieu_id FROM noeud WHERE id = " + id);
  for (const std::string& sql :
       {"SELECT 'p' || personnage_id FROM noeud_personnage WHERE noeud_id = " + id + " ORDER BY 1",
        "SELECT 'f' || fil_id FROM noeud_fil WHERE noeud_id = " + id + " ORDER BY 1",
        "SELECT 'e' || element_id FROM noeud_element WHERE noeud_id = " + id + " ORDER BY 1",
        "SELECT 'a' || personnage_id, note FROM arc_etape WHERE noeud_id = " + id + " ORDER BY 1"}) {
    auto autres = lignes(sql);
    vu.insert(vu.end(), autres.begin(), autres.end());
  }
  EXPECT_EQ(vu, GetParam().attendu);
}

// What has gone is dropped quietly and the restore still succeeds. Deleting character 3 clears the
// point of view and takes that character's link and arc step, but leaves those of 7. In the last
// case elements 10 and 20 still exist, yet each has the wrong kind for the way the scene used it,
// so the place is cleared and the link to 20 is dropped.
INSTANTIATE_TEST_SUITE_P(
    Cas, References,
    ::testing::Values(
        CasReferences{
            "nothing_changed", "", {"3|10", "p3", "p7", "f30", "f31", "e20", "e21", "a3|il doute", "a7|elle part"}},
        CasReferences{"character_place_object_thread_deleted",
                      "DELETE FROM personnage WHERE id = 7; DELETE FROM element WHERE id IN (10, 21);"
                      "DELETE FROM fil WHERE id = 31",
                      {"3|-", "p3", "f30", "e20", "a3|il doute"}},
        CasReferences{"point_of_view_deleted",
                      "DELETE FROM personnage WHERE id = 3",
                      {"-|10", "p7", "f30", "f31", "e20", "e21", "a7|elle part"}},
        // As on the card, kinds stay apart: a place become an object is no place, and the reverse.
        CasReferences{
            "kinds_swapped",
            "UPDATE element SET sorte = 'objet' WHERE id = 10; UPDATE element SET sorte = 'lieu' WHERE id = 20",
            {"3|-", "p3", "p7", "f30", "f31", "e21", "a3|il doute", "a7|elle part"}}),
    [](const ::testing::TestParamInfo<CasReferences>& p) { return std::string(p.param.nom); });

TEST_F(Corbeille, UnChapitreSansSceneNeRevientPas) {
  executer("INSERT INTO noeud (id, parent_id, ordre, niveau, titre, modifie_le) VALUES (9, 1, 2, 1, 'Vide', 'm')");
  // The deletion is accepted, as it takes no scene away. The restore is not, because it has to
  // answer with a scene of the branch and there is none.
  const std::int64_t entree = jeter(9);
  const auto avant = etat_du_livre();
  // Moved on a day, so that a book date or a day of activity written by the failed restore would
  // differ from the state taken before.
  essai.plateforme.horloge = heure("2025-03-16T00:00:00");
  for (bool anglais : {false, true}) {
    definir_langue(anglais ? "en" : "fr");
    auto r = restaurer(entree);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), anglais ? "Incomplete restore." : "Restauration incomplète.");
    // Undone: the entry stays and nothing was written.
    EXPECT_EQ(etat_du_livre(), avant);
  }
}

TEST_F(Corbeille, EntreesQuiNeConviennentPlus) {
  // This entry is kept for the end of the test. Deleting its chapter next makes sure that the
  // recorded parent is gone when the scene is restored.
  const std::int64_t scene = jeter(111);
  jeter(110);
  // `parent` is pasted in as JSON, so a caller passes "4" for a node and "null" for the top level.
  auto noeud = [](int id, const std::string& parent, int niveau) {
    return R"({"id":)" + std::to_string(id) + R"(,"parent_id":)" + parent + R"(,"ordre":1,"niveau":)" +
           std::to_string(niveau) +
           R"(,"titre":"n","texte_md":"","resume":"","statut":"brouillon","date_histoire":"","couleur":"",)"
           R"("mots":0,"modifie_le":"m"})";
  };
  // Joins the nodes in the order given, which is itself under test: a parent has to be listed
  // before its children.
  auto contenu = [](const std::vector<std::string>& noeuds, const std::string& arcs = "[]") {
    std::string t = R"({"noeuds":[)";
    for (std::size_t i = 0; i < noeuds.size(); ++i) t += (i ? "," : "") + noeuds[i];
    return t + R"(],"personnages":[],"fils":[],"elements":[],"arcs":)" + arcs + R"(,"versions":[],"commentaires":[]})";
  };
  const std::string fr_fichier = "Erreur du fichier : ";
  struct Cas {
    // The level and parent below are those of the row, the nodes those of the snapshot; some cases
    // make the two disagree.
    std::string nom;
    std::int64_t niveau;
    std::optional<std::int64_t> parent;
    std::string contenu;
    std::string erreur;  // a prefix for the file error
  };
  // A damaged tree is reported as unreadable. A sound tree whose scenes would be at level 3 gets
  // the structure message instead, as this book has levels 0 to 2 only.
  const std::vector<Cas> cas = {
      {"not JSON", 2, 110, "{", illisible_fr},
      {"without versions", 2, 110,
       R"({"noeuds":[],"personnages":[],"fils":[],"elements":[],"arcs":[],"commentaires":[]})", illisible_fr},
      {"no node", 1, 1, contenu({}), illisible_fr},
      {"level of the book's depth", 1, 1, contenu({noeud(4, "1", 1), noeud(5, "4", 2), noeud(6, "5", 3)}),
       hors_structure_fr},
      {"child listed before its parent", 1, 1, contenu({noeud(5, "4", 2), noeud(4, "1", 1)}), illisible_fr},
      {"child at its parent's level", 1, 1, contenu({noeud(4, "1", 1), noeud(5, "4", 1)}), illisible_fr},
      {"child two levels down", 0, std::nullopt, contenu({noeud(4, "null", 0), noeud(5, "4", 2)}), illisible_fr},
      {"child of an unknown parent", 1, 1, contenu({noeud(4, "1", 1), noeud(5, "99", 2)}), illisible_fr},
      {"an id twice", 1, 1, contenu({noeud(4, "1", 1), noeud(5, "4", 2), noeud(5, "4", 2)}), illisible_fr},
      {"root hanging from its own child", 1, 5, contenu({noeud(4, "5", 1), noeud(5, "4", 2)}), illisible_fr},
      {"negative level", -1, std::nullopt, contenu({noeud(4, "null", -1)}), illisible_fr},
      {"root not at the entry's level", 2, 110, contenu({noeud(4, "1", 1), noeud(5, "4", 2)}), illisible_fr},
      {"a second root", 1, 1, contenu({noeud(4, "1", 1), noeud(5, "4", 2), noeud(6, "1", 1)}), illisible_fr},
      // Sound as JSON and as a tree, but an arc step of no restored node breaks a NOT NULL column.
      {"arc step of another node", 1, 1, contenu({noeud(4, "1", 1), noeud(5, "4", 2)}, R"([[3,77,"n"]])"), fr_fichier},
  };
  const auto avant = etat_du_livre();
  for (const Cas& k : cas) {
    SCOPED_TRACE(k.nom);
    const std::int64_t entree = ecrire_entree(k.niveau, k.parent, k.contenu);
    // Taken with the entry in place: a refused restore must also leave the entry in the bin. It is
    // removed by SQL afterwards, so the cases do not affect one another.
    const auto avec_entree = etat_du_livre();
    auto r = restaurer(entree);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with(k.erreur)) << r.error();
    EXPECT_EQ(etat_du_livre(), avec_entree);
    executer("DELETE FROM corbeille WHERE id = " + std::to_string(entree));
  }
  EXPECT_EQ(etat_du_livre(), avant);

  // The same tree, sound: it comes back.
  const std::int64_t sain = ecrire_entree(1, 1, contenu({noeud(4, "1", 1), noeud(5, "4", 2)}));
  ASSERT_TRUE(restaurer(sain));

  // A row whose values are of the wrong kind is as unreadable as its snapshot.
  executer(
      "INSERT INTO corbeille (titre, niveau, parent_id, mots, contenu, supprime_le) VALUES "
      "('t', 1, 1, 0, X'7B7D', 'x'), ('t', 'un', 1, 0, '{}', 'x')");
  // The two rows above were inserted together, so theirs are the last two ids. One has a blob as
  // its snapshot, the other a text as its level.
  for (std::int64_t id : {derniere_entree() - 1, derniere_entree()}) EXPECT_EQ(restaurer(id).error(), illisible_fr);

  // No node left one level up to take the scene: the parts hang from themselves.
  executer("UPDATE noeud SET parent_id = id WHERE niveau = 0");
  // Taken after the damage, so that it is the failed restore alone that is checked.
  const auto abime = etat_du_livre();
  for (bool anglais : {false, true}) {
    definir_langue(anglais ? "en" : "fr");
    EXPECT_EQ(restaurer(scene).error(),
              anglais ? "This item no longer fits the structure of the book." : hors_structure_fr);
  }
  definir_langue("fr");
  EXPECT_EQ(etat_du_livre(), abime);
}

TEST_F(Corbeille, RestaurerEnLectureSeuleNeChangeRien) {
  const std::int64_t entree = jeter(112);
  // Deleted while the book was writable, since a read-only one would refuse that too. The argument
  // of `rouvrir` asks for reading only.
  rouvrir(true);
  EXPECT_EQ(restaurer(entree).error(), "LECTURE_SEULE");
  rouvrir(false);
  EXPECT_EQ(entrees(), 1);
  // The refusal used nothing up: once the book is writable again, the same entry restores
  // normally.
  ASSERT_TRUE(restaurer(entree));
}

}  // namespace
}  // namespace korvex
