/*
 * Exercises the two commands that cut a scene in two and join it with the next, from the JSON call
 * down to the SQLite rows. Each test seeds a small novel through the fixture, sends
 * `decouper_scene` or `fusionner_scene`, then reads the result back by SQL or through the reading
 * commands. Most tests loop over a table of cases on one shared book, so each loop must undo or
 * overwrite what the previous case left. Refusals are checked by comparing a text dump of the
 * tables before and after the call.
 */
#include "manuscrit/decoupage.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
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
#include "manuscrit/lecture.hpp"
#include "manuscrit/scene.hpp"
#include "application/texte.hpp"

namespace korvex {
namespace {

using base::Connexion;
using essais::heure;
using essais::objet;


// ---------------------------------------------------------------------------------------------
// The book

// A real novel created through the dispatcher: Partie 1 > Chapitre 1 > Scène 1, 2, 3 (`ordre`
// 1, 2, 3) and Partie 1 > Chapitre 2 > Scène 4. Characters 3, 5, 7 and 1, places 4 and 8, objects
// 20, 21, 22, threads 30, 31 are seeded by hand. The clock is then a day later than the book.
class Decoupage : public essais::LivreEssai {
 protected:
  Decoupage() : LivreEssai("livres/Roman.korvex") {}

  // The lookups by `niveau` rely on the book holding a single node per level, so they must run
  // before `ajouter` creates more scenes. ASSERT_NO_FATAL_FAILURE is needed because a failed
  // ASSERT returns only from the helper it stands in; without it the setup would go on with no
  // book.
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(creer_livre("Roman", "roman", {"Partie 1", "Chapitre 1", "Scène 1"}));
    partie = valeur<std::int64_t>("SELECT id FROM noeud WHERE niveau = 0");
    chapitre1 = valeur<std::int64_t>("SELECT id FROM noeud WHERE niveau = 1");
    s1 = valeur<std::int64_t>("SELECT id FROM noeud WHERE niveau = 2");
    s2 = ajouter(chapitre1, {"Scène 2"});
    s3 = ajouter(chapitre1, {"Scène 3"});
    // Two titles under a part create a chapter and its scene in one call. Only the scene's id
    // comes back, so the chapter is found through its parent link.
    s4 = ajouter(partie, {"Chapitre 2", "Scène 4"});
    chapitre2 = valeur<std::int64_t>("SELECT parent_id FROM noeud WHERE id = " + std::to_string(s4));
    // Ids are fixed so that the cases can name them directly. Places and objects share the table
    // `element` and differ only by `sorte`, which is why their ids must not collide.
    executer(
        "INSERT INTO personnage (id, nom) VALUES (1, 'Anna'), (3, 'Boris'), (5, 'Chloé'), (7, 'Denis');"
        "INSERT INTO element (id, sorte, nom) VALUES (4, 'lieu', 'Le port'), (8, 'lieu', 'La gare'),"
        " (20, 'objet', 'La lettre'), (21, 'objet', 'Le couteau'), (22, 'objet', 'La clé');"
        "INSERT INTO fil (id, nom) VALUES (30, 'Enquête'), (31, 'Amour');");
    // Moved last, once the book is built: a `modifie_le` equal to this instant on one of the
    // seeded scenes then shows that the tested command wrote it, not the setup.
    essai.plateforme.horloge = heure("2025-03-15T10:00:00");
  }

  // Binds the parameters to ?1, ?2 and so on, in order. The ASSERT returns from the lambda only: a
  // failing statement marks the test as failed, but the caller goes on.
  template <class... P>
  void modifier(const std::string& sql, const P&... parametres) {
    avec_connexion([&](Connexion& c) {
      auto ok = c.modifier(sql, parametres...);
      ASSERT_TRUE(ok) << sql << ": " << ok.error();
    });
  }

  // Uses EXPECT because ASSERT cannot be used in a function that returns a value. After an error
  // it answers a default Json, so the caller must not count on finding an id in it.
  Json lire(const Reponse& r) {
    EXPECT_TRUE(r) << r.error();
    return r ? lire_json(*r).value() : Json();
  }
  // A branch added as the binder adds it; answers its scene.
  std::int64_t ajouter(std::optional<std::int64_t> parent, std::vector<std::string> titres,
                       std::optional<std::int64_t> apres = std::nullopt) {
    // An absent parent or predecessor is sent as an explicit null. Without a parent the titles
    // start at the top level, one title per level downwards, as for Partie 2 > Chapitre 3 > Scène
    // 5. Without a predecessor the branch goes after its siblings, which gives Scène 2 and 3 their
    // `ordre` of 2 and 3.
    auto r = appeler("ajouter_noeud", objet({{"parentId", parent ? Json(*parent) : Json(nullptr)},
                                             {"apresId", apres ? Json(*apres) : Json(nullptr)},
                                             {"titres", titres}}));
    return lire(r).get<std::int64_t>();
  }
  // The caller sends both halves as text rather than a position to cut at, so they need not match
  // the stored text. The raw answer is returned so that a test can check either the new scene's id
  // or the error.
  Reponse decouper(std::int64_t id, const std::string& avant, const std::string& apres) {
    return appeler("decouper_scene", objet({{"id", id}, {"mdAvant", avant}, {"mdApres", apres}}));
  }
  // `id` names the scene that is kept. The command itself finds the one to absorb, the next scene
  // in reading order.
  Reponse fusionner(std::int64_t id) { return appeler("fusionner_scene", objet({{"id", id}})); }

  // A scene's text as an earlier save left it.
  void poser_texte(std::int64_t id, const std::string& md) {
    // Goes straight to the table and leaves `modifie_le` alone, so the tests on dates and activity
    // see only what the command under test does. The word count is computed here to keep the row
    // consistent with its text.
    modifier("UPDATE noeud SET texte_md = ?1, mots = ?2 WHERE id = ?3", md, compter_mots(md), id);
  }
  std::string texte_de(std::int64_t id) {
    return valeur<std::string>("SELECT texte_md FROM noeud WHERE id = ?1", id);
  }
  // `rang` counts from 0: 0 names the first occurrence of `extrait` in the scene. Nothing requires
  // the passage to exist, and several cases use a missing passage or a rank past the last one.
  std::int64_t commenter(std::int64_t noeud, const std::string& extrait, std::int64_t rang,
                         const std::string& remarque = "") {
    auto r = appeler("ajouter_commentaire",
                     objet({{"noeudId", noeud}, {"extrait", extrait}, {"rang", rang}, {"texte", remarque}}));
    return lire(r).get<std::int64_t>();
  }
  // Answers the comment's scene and rank together, the two values that a split or a merge may
  // change.
  std::pair<std::int64_t, std::int64_t> ou_est(std::int64_t commentaire) {
    return {valeur<std::int64_t>("SELECT noeud_id FROM commentaire WHERE id = ?1", commentaire),
            valeur<std::int64_t>("SELECT rang FROM commentaire WHERE id = ?1", commentaire)};
  }
  // This reading command is sent without the book's path, straight through `essai`, whereas the
  // modifying ones go through the fixture's own `appeler`.
  Json fiche(std::int64_t id) { return lire(essai.appeler("lire_fiche", objet({{"id", id}}))); }
  void poser_fiche(std::int64_t id, const Json& f) {
    auto r = appeler("modifier_fiche", objet({{"id", id}, {"fiche", f}}));
    ASSERT_TRUE(r) << r.error();
  }
  // Relies on the order in which `textes_feuilles` lists the scenes. Parts and chapters do not
  // appear in it, so an emptied chapter leaves no trace here.
  std::vector<std::int64_t> ordre_de_lecture() {
    std::vector<std::int64_t> ids;
    for (const Json& s : lire(essai.appeler("textes_feuilles", Json::object()))) ids.push_back(s["id"]);
    return ids;
  }
  // Inserts the row directly, so that a test controls the name and the `automatique` flag. The new
  // id is read as the greatest one, which holds because ids grow with each insertion.
  std::int64_t version(std::int64_t noeud, const std::string& nom, bool automatique,
                       const std::string& cree_le = "2025-03-02T08:00:00") {
    modifier("INSERT INTO version (noeud_id, nom, texte_md, mots, cree_le, automatique) VALUES (?1, ?2, 'v', 1, ?3, ?4)",
             noeud, nom, cree_le, automatique);
    return valeur<std::int64_t>("SELECT max(id) FROM version");
  }

  // Every row of the tables these commands may touch, and of those they must leave alone.
  std::string instantane() {
    // Builds one string with a heading per table, so two states compare with a single EXPECT_EQ
    // and a difference shows in the failure message. Rows are sorted on their first two columns,
    // so that the order in which SQLite happens to return them does not count.
    std::string texte;
    avec_connexion([&](Connexion& c) {
      for (const char* table : {"livre", "noeud", "noeud_personnage", "noeud_element", "noeud_fil", "commentaire",
                                "version", "arc_etape", "activite_jour", "seance", "corbeille"}) {
        texte += std::string("[") + table + "]";
        sqlite3_stmt* stmt = nullptr;
        const std::string sql = std::string("SELECT * FROM ") + table + " ORDER BY 1, 2";
        ASSERT_EQ(sqlite3_prepare_v2(c.brut(), sql.c_str(), -1, &stmt, nullptr), SQLITE_OK);
        while (sqlite3_step(stmt) == SQLITE_ROW) {
          for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
            // SQLite converts numbers to text here and answers a null pointer for an SQL NULL,
            // which must be replaced before it is appended to the string.
            const unsigned char* v = sqlite3_column_text(stmt, i);
            texte += v ? reinterpret_cast<const char*>(v) : "NULL";
            texte += '|';
          }
          texte += '\n';
        }
        // Each statement is released before the next table is read; one left open would keep
        // SQLite from closing the connection properly.
        sqlite3_finalize(stmt);
      }
    });
    return texte;
  }
  std::string modifie_le_livre() { return valeur<std::string>("SELECT modifie_le FROM livre WHERE id = 1"); }

  // Node ids, filled by SetUp. The cases read them through lambdas or inside the test body, since
  // they are known only at run time.
  std::int64_t partie = 0, chapitre1 = 0, chapitre2 = 0, s1 = 0, s2 = 0, s3 = 0, s4 = 0;
};

// Builds a card in the shape that `modifier_fiche` takes and `lire_fiche` returns. The tests
// compare whole cards through `dump()`, so the order of the ids inside a list matters. The point
// of view and the place are Json parameters so that they can be null.
Json carte(std::string resume, std::string statut, Json point_de_vue, std::vector<std::int64_t> personnages,
           Json lieu, std::vector<std::int64_t> objets, std::vector<std::int64_t> fils, std::string date,
           std::string couleur) {
  return objet({{"resume", resume},
                {"statut", statut},
                {"point_de_vue_id", point_de_vue},
                {"personnages", personnages},
                {"lieu_id", lieu},
                {"objets", objets},
                {"fils", fils},
                {"date_histoire", date},
                {"couleur", couleur}});
}

// ---------------------------------------------------------------------------------------------
// Splitting

TEST_F(Decoupage, LaNouvelleSceneSuitLaSceneDecoupee) {
  struct Cas {
    const char* nom;
    std::function<std::int64_t()> scene;
    double ordre_attendu;
  };
  // Scene 2 has `ordre` 2 and its next sibling 3, so the new scene lands halfway, at 2.5. Scene 3
  // has no sibling after it, so its new scene gets 3 + 1 = 4. No existing sibling has to be
  // renumbered in either case.
  const Cas cas[] = {
      {"between two siblings", [&] { return s2; }, 2.5},
      {"the last sibling", [&] { return s3; }, 4.0},
  };
  // Both cases run on the same book without cleaning up, so that the final reading order can be
  // checked with the two new scenes in place.
  for (const Cas& k : cas) {
    SCOPED_TRACE(k.nom);
    const std::int64_t scene = k.scene();
    const Json id = lire(decouper(scene, "Avant.", "Après."));
    ASSERT_TRUE(id.is_number_integer());
    const std::int64_t nouvelle = id.get<std::int64_t>();
    EXPECT_EQ(valeur<double>("SELECT ordre FROM noeud WHERE id = ?1", nouvelle), k.ordre_attendu);
    EXPECT_EQ(valeur<std::int64_t>("SELECT parent_id FROM noeud WHERE id = ?1", nouvelle), chapitre1);
    EXPECT_EQ(valeur<std::int64_t>("SELECT niveau FROM noeud WHERE id = ?1", nouvelle), 2);
  }
  // Reading order: each new scene right after the one it came from.
  const auto ordre = ordre_de_lecture();
  // Four seeded scenes plus two new ones. Positions 2 and 4 are the new scenes; the seeded ones
  // around them fix where they stand.
  ASSERT_EQ(ordre.size(), 6u);
  EXPECT_EQ(ordre[0], s1);
  EXPECT_EQ(ordre[1], s2);
  EXPECT_EQ(ordre[3], s3);
  EXPECT_EQ(ordre[5], s4);
}

// Between 1.0 and 1.0000005 there is too little room for a value halfway. The siblings are first
// renumbered 1, 2, 3, then the new scene takes the middle of 1 and 2, so 1.5. Scene 3 keeps its
// 3.0, which shows that the new numbers start at 1 and step by 1.
TEST_F(Decoupage, DesVoisinsTropProchesSontRenumerotes) {
  modifier("UPDATE noeud SET ordre = 1.0 WHERE id = ?1", s1);
  modifier("UPDATE noeud SET ordre = 1.0000005 WHERE id = ?1", s2);
  const std::int64_t nouvelle = lire(decouper(s1, "a", "b")).get<std::int64_t>();
  EXPECT_EQ(valeur<double>("SELECT ordre FROM noeud WHERE id = ?1", s1), 1.0);
  EXPECT_EQ(valeur<double>("SELECT ordre FROM noeud WHERE id = ?1", nouvelle), 1.5);
  EXPECT_EQ(valeur<double>("SELECT ordre FROM noeud WHERE id = ?1", s2), 2.0);
  EXPECT_EQ(valeur<double>("SELECT ordre FROM noeud WHERE id = ?1", s3), 3.0);
}

TEST_F(Decoupage, TitreTextesEtMotsDesDeuxScenes) {
  modifier("UPDATE noeud SET titre = 'Le bal' WHERE id = ?1", s2);
  poser_texte(s2, "Il dansait.\n\nElle riait.");
  struct Cas {
    const char* langue;
    std::string avant, apres, titre;
    std::int64_t mots_avant, mots_apres;
  };
  // The suffix of the new title follows the interface language at the time of the call. Markup is
  // not counted as words: "Elle *riait* encore." makes 3. An empty half is accepted on either side
  // and counts 0 words, and the spaces and line feed around "Il dansait." are stored untouched
  // while still giving 2.
  const Cas cas[] = {
      {"fr", "Il dansait.", "Elle *riait* encore.", "Le bal (suite)", 2, 3},
      {"en", "  Il dansait.\n", "", "Le bal (continued)", 2, 0},
      {"fr", "", "Tout.", "Le bal (suite)", 0, 1},
  };
  for (const Cas& k : cas) {
    SCOPED_TRACE(k.langue + (" " + k.titre));
    definir_langue(k.langue);
    const std::int64_t nouvelle = lire(decouper(s2, k.avant, k.apres)).get<std::int64_t>();
    // The halves are stored as they arrive; the split scene keeps its title.
    EXPECT_EQ(texte_de(s2), k.avant);
    EXPECT_EQ(texte_de(nouvelle), k.apres);
    EXPECT_EQ(valeur<std::int64_t>("SELECT mots FROM noeud WHERE id = ?1", s2), k.mots_avant);
    EXPECT_EQ(valeur<std::int64_t>("SELECT mots FROM noeud WHERE id = ?1", nouvelle), k.mots_apres);
    EXPECT_EQ(valeur<std::string>("SELECT titre FROM noeud WHERE id = ?1", s2), "Le bal");
    EXPECT_EQ(valeur<std::string>("SELECT titre FROM noeud WHERE id = ?1", nouvelle), k.titre);
    // Both scenes must carry the time of the split: the old one's text changed too, even though
    // its row already existed.
    for (std::int64_t id : {s2, nouvelle})
      EXPECT_EQ(valeur<std::string>("SELECT modifie_le FROM noeud WHERE id = ?1", id), "2025-03-15T10:00:00");
    // Puts scene 2 back directly before scene 3 for the next case. Its text needs no reset, since
    // each split overwrites it with the first half.
    executer("DELETE FROM noeud WHERE id = " + std::to_string(nouvelle));
  }
}

TEST_F(Decoupage, LaNouvelleSceneCopieLaFicheSansLeResume) {
  // Every field is filled with a distinct value, so that one forgotten in the copy would show. The
  // id lists are given in ascending order, the order in which they are read back.
  const Json f = carte("Le bal commence.", "a_relire", 3, {5, 7}, 4, {20, 22}, {31}, "Printemps 1890", "violet");
  poser_fiche(s2, f);
  const std::int64_t nouvelle = lire(decouper(s2, "a", "b")).get<std::int64_t>();
  Json attendue = f;
  // The summary is the single difference expected. The status is copied as it is, and the split
  // scene's own card, checked below, loses nothing, its summary included.
  attendue["resume"] = "";
  EXPECT_EQ(fiche(nouvelle).dump(), attendue.dump());
  EXPECT_EQ(fiche(s2).dump(), f.dump());
}

// Versions and character arc steps belong to the scene that was split and must not move with the
// second half. A count of 1 in `version` also shows that the split saves no version of its own.
// The book's date is read after the seeding, so that only the split could change it.
TEST_F(Decoupage, LaSceneDecoupeeGardeSesVersionsEtEtapes) {
  const std::int64_t v = version(s2, "Premier jet", false);
  executer("INSERT INTO arc_etape (personnage_id, noeud_id, note) VALUES (3, " + std::to_string(s2) + ", 'doute')");
  poser_texte(s2, "Un. Deux.");
  const std::string modifie = modifie_le_livre();
  const std::int64_t nouvelle = lire(decouper(s2, "Un.", "Deux.")).get<std::int64_t>();
  EXPECT_EQ(valeur<std::int64_t>("SELECT noeud_id FROM version WHERE id = ?1", v), s2);
  EXPECT_EQ(valeur<std::int64_t>("SELECT COUNT(*) FROM version"), 1);
  EXPECT_EQ(valeur<std::int64_t>("SELECT noeud_id FROM arc_etape"), s2);
  // No activity, no version, and the book keeps its date.
  EXPECT_EQ(valeur<std::int64_t>("SELECT COUNT(*) FROM activite_jour"), 0);
  EXPECT_EQ(valeur<std::int64_t>("SELECT COUNT(*) FROM seance"), 0);
  EXPECT_EQ(modifie_le_livre(), modifie);
  EXPECT_NE(nouvelle, s2);
}

// A comment goes with the half that holds the occurrence it names: `rang` counts the
// occurrences of the whole scene, the first half's first.
TEST_F(Decoupage, LesCommentairesSuiventLeurPassage) {
  const std::string avant = "Le chat dort près du chien.\n\nLa pluie tombe sur le toit.";
  const std::string apres = "Le *chat* part. Un chat revient. La souris reste.\n\nLa nuit vient.";
  poser_texte(s2, avant + "\n\n" + apres);
  struct Cas {
    const char* nom;
    std::string extrait;
    std::int64_t rang;
    bool deplace;
    std::int64_t rang_apres;
  };
  // The first half shows "chat" once, the second twice. A rank covered by the first half stays; a
  // rank beyond it moves and drops by that count: 1 - 1 = 0, 2 - 1 = 1, and 7 - 1 = 6 although no
  // such occurrence exists. A rank that overshoots moves only if the second half holds the
  // passage: "pluie" at rank 3 stays as it is, and so does a passage found nowhere.
  const std::vector<Cas> cas = {
      {"in both halves, on the first half's occurrence", "chat", 0, false, 0},
      {"in both halves, on the second half's first", "chat", 1, true, 0},
      {"in both halves, on the second half's second", "chat", 2, true, 1},
      {"in both halves, past the last occurrence", "chat", 7, true, 6},
      {"in the second half only", "souris", 0, true, 0},
      {"markup removed: found in the second half", "Le chat part", 0, true, 0},
      {"in the first half only", "chien", 0, false, 0},
      {"in the first half only, past its occurrences", "pluie", 3, false, 3},
      {"in neither half", "éléphant", 2, false, 2},
      {"case counts", "Chat", 0, false, 0},
      // The editor joins its paragraphs by one line feed.
      {"across two paragraphs of the second half", "reste.\nLa nuit", 0, true, 0},
  };
  std::vector<std::int64_t> ids;
  // All comments are placed before a single split, so they are sorted between the halves together.
  // The case name serves as the remark, which lets the loop below check that each row kept its own
  // text.
  for (const Cas& k : cas) ids.push_back(commenter(s2, k.extrait, k.rang, k.nom));
  // This passage is found in the second half, so the comment would move if the command did not
  // limit itself to the comments of the split scene.
  const std::int64_t ailleurs = commenter(s1, "souris", 0);
  const std::int64_t nouvelle = lire(decouper(s2, avant, apres)).get<std::int64_t>();
  for (std::size_t i = 0; i < cas.size(); ++i) {
    SCOPED_TRACE(cas[i].nom);
    const auto [noeud, rang] = ou_est(ids[i]);
    EXPECT_EQ(noeud, cas[i].deplace ? nouvelle : s2);
    EXPECT_EQ(rang, cas[i].rang_apres);
    EXPECT_EQ(valeur<std::string>("SELECT texte FROM commentaire WHERE id = ?1", ids[i]), cas[i].nom);
  }
  EXPECT_EQ(ou_est(ailleurs), std::make_pair(s1, std::int64_t{0}));
}

// Occurrences are counted as the editor shows them: a link's address, the `&amp;` of an entity,
// a list's marks or the underscore of `snake_case` neither add nor hide one. A passage goes with
// the half of the stored text that holds it whole, even where the cut goes through another one.
TEST_F(Decoupage, LesCommentairesSuiventLeurPassageCommeLEditeurLeMontre) {
  struct Commentaire {
    const char* nom;
    std::string extrait;
    std::int64_t rang;
    bool deplace;
    std::int64_t rang_apres;
  };
  struct Cas {
    const char* nom;
    std::string texte, avant, apres;
    std::vector<Commentaire> commentaires;
  };
  // Shown, this text holds "port" three times, once in each block; the one inside the link's
  // address does not count. Cutting after the first block leaves 1 in the first half, so ranks 1,
  // 2 and 9 become 0, 1 and 8.
  const std::string port = "Le snake_case du [quai](http://port.example) et le port.\n\n- Un port &amp; un phare.\n- Le port de pêche.";
  // The underscore is escaped here but not in the stored text. The two differ in bytes yet show
  // the same characters, and the halves must still be recognised as those of the stored text.
  const std::string port_avant = "Le snake\\_case du [quai](http://port.example) et le port.";
  const std::string port_apres = "- Un port &amp; un phare.\n- Le port de pêche.";
  const std::string chats = "Le chat dort, le chat rêve, le chat part, le chat rit.";
  // In the paragraph cut through a word, occurrence 1 is split between the halves and stays with
  // its rank. Occurrence 2 becomes the second half's first, rank 0; subtracting the first half's
  // single "chat" would give 2 - 1 = 1, the wrong one. Only when the halves do not come from the
  // stored text does that plain count decide, as in the last case.
  const std::vector<Cas> cas = {
      {"between two blocks", port, port_avant, port_apres,
       {{"the first shown, not the address", "port", 0, false, 0},
        {"the second shown", "port", 1, true, 0},
        {"the third shown", "port", 2, true, 1},
        {"past the last", "port", 9, true, 8},
        {"an entity shows its character", "port & un", 0, true, 0},
        {"across two list items", "phare.\nLe port", 0, true, 0},
        {"an underscore inside a word", "snake_case du quai", 0, false, 0}}},
      {"in a paragraph, through a word", chats, "Le chat dort, le ch", "at rêve, le chat part, le chat rit.",
       {{"before the cut", "chat", 0, false, 0},
        {"cut through: stays", "chat", 1, false, 1},
        {"after the cut", "chat", 2, true, 0},
        {"the last", "chat", 3, true, 1}}},
      {"halves that are not the stored text's", "Un autre texte.", "Le chat.", "Le *chat* et le chat.",
       {{"counted: on the second half's first", "chat", 1, true, 0},
        {"counted: on the first half's", "chat", 0, false, 0}}},
  };
  for (const Cas& k : cas) {
    SCOPED_TRACE(k.nom);
    // The previous split replaced the text of scene 2 by its first half, so the whole text is
    // written again. The comments that stayed on the scene are removed as well, so that each case
    // moves only its own.
    poser_texte(s2, k.texte);
    executer("DELETE FROM commentaire");
    std::vector<std::int64_t> ids;
    for (const Commentaire& c : k.commentaires) ids.push_back(commenter(s2, c.extrait, c.rang, c.nom));
    const std::int64_t nouvelle = lire(decouper(s2, k.avant, k.apres)).get<std::int64_t>();
    for (std::size_t i = 0; i < ids.size(); ++i) {
      SCOPED_TRACE(k.commentaires[i].nom);
      EXPECT_EQ(ou_est(ids[i]),
                std::make_pair(k.commentaires[i].deplace ? nouvelle : s2, k.commentaires[i].rang_apres));
    }
    executer("DELETE FROM noeud WHERE id = " + std::to_string(nouvelle));
  }
}

TEST_F(Decoupage, DecouperRefuse) {
  poser_texte(s2, "Un deux.");
  // Needed by the last case: "deux" falls in the second half, so the split has to update this
  // comment. Without it no row of `commentaire` would change and the trigger would not fire.
  commenter(s2, "deux", 0);
  const std::string avant = instantane();
  struct Cas {
    const char* nom;
    std::function<void()> preparer;
    std::function<std::int64_t()> id;
    const char *fr, *en;
  };
  // A missing node gives a file error, because the query for its row comes back empty, while a
  // chapter or a part gets the message about scenes. Status names are compared exactly:
  // 'Brouillon' is refused where 'brouillon' is valid. In the last case the new scene is already
  // inserted when the update fails, so the whole command must be rolled back.
  const Cas cas[] = {
      {"a chapter", [] {}, [&] { return chapitre1; }, "Seules les scènes contiennent du texte.",
       "Only scenes contain text."},
      {"a part", [] {}, [&] { return partie; }, "Seules les scènes contiennent du texte.",
       "Only scenes contain text."},
      {"no such node", [] {}, [] { return std::int64_t{999}; }, "Erreur du fichier : Query returned no rows",
       "File error: Query returned no rows"},
      {"an unknown status",
       [&] { modifier("UPDATE noeud SET statut = 'Brouillon' WHERE id = ?1", s2); },
       [&] { return s2; }, "Statut inconnu.", "Unknown status."},
      {"a write that fails after the new scene is in",
       [&] {
         // The text given to RAISE ends up in the error message after the file error prefix. A
         // TEMP trigger exists only in the connection that created it, so this works only if the
         // command runs on the same connection.
         executer("CREATE TEMP TRIGGER panne BEFORE UPDATE ON commentaire BEGIN SELECT RAISE(ABORT, 'disque plein'); END");
       },
       [&] { return s2; }, "Erreur du fichier : disque plein", "File error: disque plein"},
  };
  for (const Cas& k : cas) {
    SCOPED_TRACE(k.nom);
    k.preparer();
    // Taken after the preparation, which may itself change a row: the refused call is compared
    // with the state it really started from.
    const std::string prepare = instantane();
    // Both languages run on the same prepared state. The second call is a fair test only because
    // the first one, refused, changed nothing.
    for (auto [langue, attendu] : {std::pair{"fr", k.fr}, std::pair{"en", k.en}}) {
      definir_langue(langue);
      auto r = decouper(k.id(), "Un", "deux.");
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), attendu);
      EXPECT_EQ(instantane(), prepare);
    }
    // Runs after each case whatever it prepared, since dropping an absent trigger or setting the
    // same status again has no effect. The comparison after the loop shows that everything is back
    // as it was.
    definir_langue("fr");
    executer("DROP TRIGGER IF EXISTS panne");
    modifier("UPDATE noeud SET statut = 'brouillon' WHERE id = ?1", s2);
  }
  EXPECT_EQ(instantane(), avant);
}

// ---------------------------------------------------------------------------------------------
// Merging

TEST_F(Decoupage, FusionnerJointLesTextesParUneLigneVide) {
  struct Cas {
    std::string a, b, joint;
    std::int64_t mots;
  };
  // Blank lines are dropped where the two texts meet, then one empty line is put between them,
  // unless a side has nothing left. A's last line of text loses its line feed but not what stands
  // before it: "Il pleut.\r\n \r\n" becomes "Il pleut.\r", then the two line feeds follow. Only
  // spaces, tabs, carriage returns and line feeds make a line blank, so a no-break space alone is
  // kept, though it counts as 0 words.
  const std::vector<Cas> cas = {
      {"Il pleut.\n\n", "\n\nLe soir tombe.", "Il pleut.\n\nLe soir tombe.", 5},
      {"", "\n  Le soir tombe.", "  Le soir tombe.", 3},
      {"Il pleut.", "", "Il pleut.", 2},
      {" \n\t", "\r\n \n", "", 0},
      // Other white space is text the editor shows.
      {" \n\t", "\u00A0\n", "\u00A0\n", 0},
      {"Il pleut.\u2003\u00A0", "\u3000\u2028Le soir.", "Il pleut.\u2003\u00A0\n\n\u3000\u2028Le soir.", 4},
      {"Il pleut.\r\n \r\n", "\t\r\nLe soir.", "Il pleut.\r\n\nLe soir.", 4},
      // Only the ends that meet are trimmed.
      {"  Début", "Fin  ", "  Début\n\nFin  ", 2},
      {"> Cité\n", "# Titre", "> Cité\n\n# Titre", 2},
      // Only whole lines: an indent that makes a code block, a code line's spaces stay.
      {"Fin :", "\n \n    let x = 1;\n    suite", "Fin :\n\n    let x = 1;\n    suite", 5},
      {"    a = 1  \n  \n", "Suite.", "    a = 1  \n\nSuite.", 3},
  };
  for (const Cas& k : cas) {
    SCOPED_TRACE(Json(k.a).dump() + " + " + Json(k.b).dump());
    // Placed right after scene 1, so that it is the one absorbed. The merge deletes it, which
    // leaves the chapter ready for the next case; scene 1's text is overwritten each time.
    const std::int64_t b = ajouter(chapitre1, {"B"}, s1);
    poser_texte(s1, k.a);
    poser_texte(b, k.b);
    ASSERT_EQ(ordre_de_lecture()[1], b);
    EXPECT_EQ(lire(fusionner(s1)), s1);
    EXPECT_EQ(texte_de(s1), k.joint);
    // The editor shows A's text, then B's, as blocks joined by a line feed.
    std::u32string montre;
    // An empty side adds no line feed. The comparison would fail if the join let two blocks run
    // into one another, or turned an indented code block into a plain paragraph.
    for (const std::string& md : {k.a, k.b}) {
      const std::u32string lu = texte_editeur(md).caracteres;
      if (!montre.empty() && !lu.empty()) montre += U'\n';
      montre += lu;
    }
    EXPECT_EQ(en_utf8(texte_editeur(texte_de(s1)).caracteres), en_utf8(montre));
    EXPECT_EQ(valeur<std::int64_t>("SELECT mots FROM noeud WHERE id = ?1", s1), k.mots);
    EXPECT_EQ(valeur<std::string>("SELECT titre FROM noeud WHERE id = ?1", s1), "Scène 1");
    EXPECT_EQ(valeur<std::string>("SELECT modifie_le FROM noeud WHERE id = ?1", s1), "2025-03-15T10:00:00");
    EXPECT_EQ(valeur<std::int64_t>("SELECT COUNT(*) FROM noeud WHERE id = ?1", b), 0);
  }
}

TEST_F(Decoupage, FusionnerReunitLesFiches) {
  struct Cas {
    const char* nom;
    Json a, b, fusionnee;
  };
  // Status, point of view, date and colour are A's, even when A's are empty and B's are not. The
  // place is A's, or B's if A has none. Lists are united without duplicates in ascending order:
  // {3, 5} and {1, 5} give {1, 3, 5}. Summaries are trimmed and joined by one line feed, a blank
  // one being left out; here a no-break space does count as blank, unlike in a scene's text.
  const Cas cas[] = {
      {"summaries and lists",
       carte("Arrivée ", "idee", 3, {3, 5}, nullptr, {20}, {30}, "Lundi", "rouge"),
       carte("", "termine", 7, {1, 5}, 8, {22, 20}, {31, 30}, "Mardi", "bleu"),
       carte("Arrivée", "idee", 3, {1, 3, 5}, 8, {20, 22}, {30, 31}, "Lundi", "rouge")},
      {"two summaries; A keeps its place",
       carte("Arrivée", "brouillon", nullptr, {}, 4, {}, {}, "", ""),
       carte("  Départ\n", "a_relire", 1, {7}, 8, {21}, {}, "Mardi", "vert"),
       carte("Arrivée\nDépart", "brouillon", nullptr, {7}, 4, {21}, {}, "", "")},
      {"blank summaries",
       carte(" \n", "brouillon", nullptr, {}, nullptr, {}, {}, "", ""),
       carte("\u00A0", "brouillon", nullptr, {}, nullptr, {}, {}, "", ""),
       carte("", "brouillon", nullptr, {}, nullptr, {}, {}, "", "")},
      {"only B's summary", carte("", "brouillon", nullptr, {}, nullptr, {}, {}, "", ""),
       carte("Départ", "brouillon", nullptr, {}, nullptr, {}, {}, "", ""),
       carte("Départ", "brouillon", nullptr, {}, nullptr, {}, {}, "", "")},
  };
  for (const Cas& k : cas) {
    SCOPED_TRACE(k.nom);
    const std::int64_t b = ajouter(chapitre1, {"B"}, s1);
    // Replaces the card that the previous merge left on scene 1, so the cases do not build on each
    // other.
    poser_fiche(s1, k.a);
    poser_fiche(b, k.b);
    ASSERT_TRUE(fusionner(s1));
    EXPECT_EQ(fiche(s1).dump(), k.fusionnee.dump());
    // B's links went with it.
    for (const char* table : {"noeud_personnage", "noeud_element", "noeud_fil"})
      EXPECT_EQ(valeur<std::int64_t>(std::string("SELECT COUNT(*) FROM ") + table + " WHERE noeud_id = ?1", b), 0);
  }
}

// The absorbed scene's comments keep their passage: their `rang` grows by the occurrences of
// their passage in the kept scene's text, which now comes first.
TEST_F(Decoupage, FusionnerDeplaceLesCommentairesSurLeurPassage) {
  struct Cas {
    const char* nom;
    std::string a, b, extrait;
    std::int64_t rang, rang_apres;
  };
  // The new rank is the old one plus the occurrences in A: 0 + 2 = 2 in the first case. They are
  // counted without overlap, so "aaaa" holds "aa" twice, not three times. In the list case A shows
  // "Un port" on two lines, which holds "port\nUn" once; the join with B's first line makes a
  // second, so B's rank 0 becomes 2.
  const std::vector<Cas> cas = {
      {"twice in A, markup included", "Le chat dort. Le *chat* rêve.", "Le chat part.", "chat", 0, 2},
      {"the second occurrence in B", "Un chat.", "Le chat part. Le chat revient.", "chat", 1, 2},
      {"not in A", "Le chien dort.", "La souris part.", "souris", 0, 0},
      {"exact: case and accents count", "Le Chat. Le chât.", "Le chat.", "chat", 0, 0},
      {"no overlap", "aaaa", "aa", "aa", 0, 2},
      {"A empty", "", "Le chat part.", "chat", 0, 0},
      {"an escape in A", "Un \\*chat\\*.", "Le *chat*.", "*chat*", 0, 1},
      {"A's heading mark is no text", "# chat", "chat", "# chat", 0, 0},
      {"a stale rank grows too", "chat", "chat", "chat", 5, 6},
      // As the editor shows the texts.
      {"a link's address is no text", "Au [quai](http://port.example), le port.", "Le port.", "port", 0, 1},
      {"an entity shows its character", "Tom &amp; Jerry", "Tom & Jerry", "& J", 0, 1},
      {"an underscore inside a word", "un snake_case", "le snake_case", "snake_case", 0, 1},
      // The editor's list items are lines of their own; an occurrence from A's last line into
      // B's first comes before B's.
      {"list marks are no text", "- Un port\n- Un port", "Un port\n\nUn port", "port\nUn", 0, 2},
  };
  for (const Cas& k : cas) {
    SCOPED_TRACE(k.nom);
    const std::int64_t b = ajouter(chapitre1, {"B"}, s1);
    poser_texte(s1, k.a);
    poser_texte(b, k.b);
    const std::int64_t dans_a = commenter(s1, k.extrait, 0, "A");
    const std::int64_t dans_b = commenter(b, k.extrait, k.rang, "B");
    // Marks the comment as resolved so that a merge which recreated it with default values,
    // instead of moving it, would be noticed.
    modifier("UPDATE commentaire SET resolu = 1 WHERE id = ?1", dans_b);
    ASSERT_TRUE(fusionner(s1));
    EXPECT_EQ(ou_est(dans_b), std::make_pair(s1, k.rang_apres));
    EXPECT_EQ(ou_est(dans_a), std::make_pair(s1, std::int64_t{0}));
    // The rest of the comment stays as it was.
    EXPECT_EQ(valeur<std::string>("SELECT extrait || '|' || texte || '|' || resolu FROM commentaire WHERE id = ?1",
                                  dans_b),
              k.extrait + "|B|1");
    // The comments now belong to scene 1, which survives the merge, so they have to be removed by
    // hand before the next case.
    executer("DELETE FROM commentaire");
  }
}

// A kept comment's rank past its scene's last occurrence named that last one: it still does once
// the absorbed scene's occurrences follow.
TEST_F(Decoupage, FusionnerGardeLeDernierPassageDUnRangDepasse) {
  struct Cas {
    const char* nom;
    std::string a, b;
    std::int64_t rang, rang_apres;
  };
  // With two "chat" in A, rank 5 names the last one, rank 1. Once B adds a third, rank 5 would
  // slide to B's, so it is lowered to 1. If B holds none, rank 4 still ends on A's last occurrence
  // and needs no change; if A holds none, there is no passage to hold on to and the rank stays as
  // well.
  const std::vector<Cas> cas = {
      {"past A's last, B holds more", "Le chat. Le *chat*.", "Un chat.", 5, 1},
      {"on A's last", "Le chat. Le chat.", "Un chat.", 1, 1},
      {"on A's first", "Le chat. Le chat.", "Un chat.", 0, 0},
      {"B holds none: still the last", "Le chat.", "Un chien.", 4, 4},
      {"A holds none: nothing to keep", "Un chien.", "Le chat.", 3, 3},
  };
  for (const Cas& k : cas) {
    SCOPED_TRACE(k.nom);
    const std::int64_t b = ajouter(chapitre1, {"B"}, s1);
    poser_texte(s1, k.a);
    poser_texte(b, k.b);
    const std::int64_t dans_a = commenter(s1, "chat", k.rang);
    ASSERT_TRUE(fusionner(s1));
    EXPECT_EQ(ou_est(dans_a), std::make_pair(s1, k.rang_apres));
    executer("DELETE FROM commentaire");
  }
}

TEST_F(Decoupage, FusionnerDeplaceEtRenommeLesVersions) {
  modifier("UPDATE noeud SET titre = 'Titre de B' WHERE id = ?1", s2);
  // The absorbed scene's title is added in brackets to the name of its versions, so that they can
  // still be told apart among A's. With an empty name the brackets stand alone, without a leading
  // space. A's own versions keep their names, and the `automatique` flag does not change.
  const std::int64_t nommee = version(s2, "Début de la séance du 02/03/2025", true);
  const std::int64_t sans_nom = version(s2, "", false);
  const std::int64_t de_a = version(s1, "À moi", false);
  // Beyond the 30 automatic versions of a scene: nothing is pruned here.
  for (int i = 0; i < 25; ++i) version(s1, "auto A", true);
  for (int i = 0; i < 10; ++i) version(s2, "auto B", true);
  executer("INSERT INTO arc_etape (personnage_id, noeud_id, note) VALUES (3, " + std::to_string(s2) + ", 'doute')");
  ASSERT_TRUE(fusionner(s1));
  EXPECT_EQ(valeur<std::string>("SELECT nom FROM version WHERE id = ?1", nommee),
            "Début de la séance du 02/03/2025 (Titre de B)");
  EXPECT_EQ(valeur<std::string>("SELECT nom FROM version WHERE id = ?1", sans_nom), "(Titre de B)");
  EXPECT_EQ(valeur<std::string>("SELECT nom FROM version WHERE id = ?1", de_a), "À moi");
  EXPECT_EQ(valeur<std::int64_t>("SELECT automatique FROM version WHERE id = ?1", nommee), 1);
  EXPECT_EQ(valeur<std::int64_t>("SELECT automatique FROM version WHERE id = ?1", sans_nom), 0);
  // Three versions inserted one by one, 25 automatic ones from A and 10 from B make 38. Of these,
  // 1 + 25 + 10 = 36 are automatic.
  EXPECT_EQ(valeur<std::int64_t>("SELECT COUNT(*) FROM version WHERE noeud_id = ?1", s1), 38);
  EXPECT_EQ(valeur<std::int64_t>("SELECT COUNT(*) FROM version WHERE noeud_id = ?1 AND automatique = 1", s1), 36);
  // Unlike in a split, the arc step has to move here: the scene it pointed to no longer exists.
  EXPECT_EQ(valeur<std::int64_t>("SELECT noeud_id FROM arc_etape"), s1);
}

// A merge rearranges text that was already written, so it must not count as writing: no activity,
// no session, no new version, and the book's date stays.
TEST_F(Decoupage, FusionnerNeTouchePasALActiviteNiALaDateDuLivre) {
  poser_texte(s1, "Un.");
  poser_texte(s2, "Deux.");
  const std::string modifie = modifie_le_livre();
  ASSERT_TRUE(fusionner(s1));
  EXPECT_EQ(modifie_le_livre(), modifie);
  EXPECT_EQ(valeur<std::int64_t>("SELECT COUNT(*) FROM activite_jour"), 0);
  EXPECT_EQ(valeur<std::int64_t>("SELECT COUNT(*) FROM seance"), 0);
  EXPECT_EQ(valeur<std::int64_t>("SELECT COUNT(*) FROM version"), 0);
  EXPECT_EQ(ordre_de_lecture(), (std::vector<std::int64_t>{s1, s3, s4}));
}

// The next scene in reading order may lie in another chapter, or another part.
TEST_F(Decoupage, FusionnerParDelaLesChapitresEtLesParties) {
  // A null parent opens a second part, so that the scene after Scène 4 lies under another part as
  // well as another chapter.
  const std::int64_t s5 = ajouter(std::nullopt, {"Partie 2", "Chapitre 3", "Scène 5"});
  const std::int64_t chapitre3 = valeur<std::int64_t>("SELECT parent_id FROM noeud WHERE id = ?1", s5);
  poser_texte(s3, "Fin du chapitre.");
  poser_texte(s4, "Début du suivant.");
  poser_texte(s5, "Autre partie.");
  EXPECT_EQ(lire(fusionner(s3)), s3);
  EXPECT_EQ(texte_de(s3), "Fin du chapitre.\n\nDébut du suivant.");
  // Chapter 2 stays, without scenes: it is no scene either.
  EXPECT_EQ(valeur<std::int64_t>("SELECT COUNT(*) FROM noeud WHERE parent_id = ?1", chapitre2), 0);
  EXPECT_EQ(ordre_de_lecture(), (std::vector<std::int64_t>{s1, s2, s3, s5}));
  // Chapter 2 now has no scenes, and the search for the next one passes over it to reach scene 5
  // in the other part.
  EXPECT_EQ(lire(fusionner(s3)), s3);
  EXPECT_EQ(texte_de(s3), "Fin du chapitre.\n\nDébut du suivant.\n\nAutre partie.");
  EXPECT_EQ(valeur<std::int64_t>("SELECT COUNT(*) FROM noeud WHERE parent_id = ?1", chapitre3), 0);
  EXPECT_EQ(ordre_de_lecture(), (std::vector<std::int64_t>{s1, s2, s3}));
}

TEST_F(Decoupage, FusionnerRefuse) {
  poser_texte(s1, "Un.");
  poser_texte(s2, "Deux.");
  // The comment and the version give the merge rows to move before its final delete, so that the
  // failing case checks that these moves are undone too.
  commenter(s2, "Deux", 0);
  version(s2, "v", false);
  const std::string avant = instantane();
  struct Cas {
    const char* nom;
    std::function<void()> preparer;
    std::function<std::int64_t()> id;
    const char *fr, *en;
  };
  // Here a missing node gets the same message as a chapter, unlike in a split. The scene out of
  // the tree still has its row, but its parent does not exist, so it cannot be reached from the
  // top; foreign keys are switched off just long enough to write that. The delete comes after the
  // other changes, so its failure must undo the whole merge.
  const Cas cas[] = {
      {"the last scene", [] {}, [&] { return s4; }, "Il n'y a pas de scène après celle-ci.",
       "There is no scene after this one."},
      {"a chapter", [] {}, [&] { return chapitre1; }, "Seules les scènes peuvent être fusionnées.",
       "Only scenes can be merged."},
      {"no such node", [] {}, [] { return std::int64_t{999}; }, "Seules les scènes peuvent être fusionnées.",
       "Only scenes can be merged."},
      {"a scene out of the tree",
       [&] { executer("PRAGMA foreign_keys = OFF; UPDATE noeud SET parent_id = 4242 WHERE id = " +
                      std::to_string(s3) + "; PRAGMA foreign_keys = ON;"); },
       [&] { return s3; }, "Seules les scènes peuvent être fusionnées.", "Only scenes can be merged."},
      {"an unknown status in A",
       [&] { modifier("UPDATE noeud SET statut = '' WHERE id = ?1", s1); },
       [&] { return s1; }, "Statut inconnu.", "Unknown status."},
      {"a delete that fails last",
       [&] { executer("CREATE TEMP TRIGGER panne BEFORE DELETE ON noeud BEGIN SELECT RAISE(ABORT, 'disque plein'); END"); },
       [&] { return s1; }, "Erreur du fichier : disque plein", "File error: disque plein"},
  };
  for (const Cas& k : cas) {
    SCOPED_TRACE(k.nom);
    k.preparer();
    const std::string prepare = instantane();
    for (auto [langue, attendu] : {std::pair{"fr", k.fr}, std::pair{"en", k.en}}) {
      definir_langue(langue);
      auto r = fusionner(k.id());
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), attendu);
      EXPECT_EQ(instantane(), prepare);
    }
    // Each case is followed by the full restoration, including the parent of scene 3, since the
    // next one reuses the same book. Where nothing had changed, these statements write back the
    // same values.
    definir_langue("fr");
    executer("DROP TRIGGER IF EXISTS panne");
    modifier("UPDATE noeud SET statut = 'brouillon' WHERE id = ?1", s1);
    modifier("UPDATE noeud SET parent_id = ?1 WHERE id = ?2", chapitre1, s3);
  }
  EXPECT_EQ(instantane(), avant);
}

// ---------------------------------------------------------------------------------------------
// Arguments

TEST_F(Decoupage, ArgumentsRefuses) {
  // Argument errors are raised before the command does anything, so the dump must be the same once
  // all the cases have run.
  const std::string avant = instantane();
  const std::string c = chemin.string();
  struct Cas {
    const char* commande;
    Json arguments;
    std::string erreur;
  } cas[] = {
      {"decouper_scene", objet({{"id", s1}, {"mdAvant", ""}, {"mdApres", ""}}),
       "invalid args `chemin` for command `decouper_scene`: command decouper_scene missing required key chemin"},
      {"decouper_scene", objet({{"chemin", c}, {"id", "1"}, {"mdAvant", ""}, {"mdApres", ""}}),
       "invalid args `id` for command `decouper_scene`: invalid type: string, expected i64"},
      {"decouper_scene", objet({{"chemin", c}, {"id", s1}, {"mdAvant", nullptr}, {"mdApres", ""}}),
       "invalid args `mdAvant` for command `decouper_scene`: invalid type: null, expected a string"},
      {"decouper_scene", objet({{"chemin", c}, {"id", s1}, {"mdAvant", ""}}),
       "invalid args `mdApres` for command `decouper_scene`: command decouper_scene missing required key mdApres"},
      {"fusionner_scene", objet({{"chemin", c}, {"id", 1.5}}),
       "invalid args `id` for command `fusionner_scene`: invalid type: floating point, expected i64"},
  };
  // Goes through `essai` directly, so a case can leave the path out or write every argument
  // itself. Types are strict: "1" is not taken as a number, 1.5 is not rounded to an integer, and
  // null does not pass for an empty string.
  for (const Cas& k : cas) {
    SCOPED_TRACE(k.arguments.dump());
    auto r = essai.appeler(k.commande, k.arguments);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), k.erreur);
  }
  EXPECT_EQ(instantane(), avant);
}

}  // namespace
}  // namespace korvex
