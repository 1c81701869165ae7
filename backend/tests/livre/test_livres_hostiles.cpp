// Books are outside input: whatever a file named like a book holds, every command answers, nothing
// the file holds runs as code, and the author can always quit.
//
// Most cases start from a copy of the frozen novel "La Traversée" (roman-v2.korvex), changed the
// way a hostile file would be, in the test's own books folder:
//
//   1 Partie 1
//   └─ 2 Chapitre 1
//      ├─ 3 Le départ   (scene, 7 words)
//      └─ 4 En mer      (scene, 6 words)

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "application/application.hpp"
#include "application/etat.hpp"
#include "application/json.hpp"
#include "essais.hpp"
#include "livre/livre_ouvert.hpp"

namespace korvex {
namespace {

using essais::ApplicationEssai;
using essais::executer;
using essais::objet;
using essais::poser_livre;
using essais::tenu_par;

const std::string pas_un_livre_fr = "Ce fichier n'est pas un livre Korvex.";

class LivresHostiles : public ::testing::Test {
 protected:
  ApplicationEssai essai;  // 2025-03-14T09:05:30 on "poste-essai"
  fs::path livres = essai.dossier / "livres";
  fs::path sauvegardes = essai.dossier / "Documents" / "Korvex" / "Sauvegardes";

  LivresHostiles() { fs::create_directories(livres); }

  Reponse ouvrir(const fs::path& chemin, const std::string& mode = "normal") {
    return essai.appeler("ouvrir_livre", objet({{"chemin", chemin.string()}, {"mode", mode}}));
  }
  // The novel copied into the books folder under `nom`.
  fs::path roman(const std::string& nom = "Roman.korvex") { return poser_livre("roman-v2.korvex", livres / nom); }
  // The version 1 novel "Le Phare" (nodes 1 to 9) with a trigger that empties it when a node changes.
  fs::path ancien_livre_piege() {
    fs::path p = poser_livre("roman-v1.korvex", livres / "Phare.korvex");
    executer(p, "CREATE TRIGGER t2 AFTER UPDATE ON noeud BEGIN DELETE FROM noeud; END");
    return p;
  }
  // The novel whose manuscript table is renamed away and replaced by a view that never ends.
  fs::path roman_sans_fin() {
    fs::path p = roman();
    executer(p,
             "ALTER TABLE noeud RENAME TO vrai_noeud;"
             "CREATE VIEW noeud AS WITH RECURSIVE sans_fin(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM sans_fin) "
             "SELECT n AS id, NULL AS parent_id, 1.0 AS ordre, 2 AS niveau, 'x' AS titre, '' AS texte_md, "
             "'' AS resume, 'brouillon' AS statut, NULL AS point_de_vue_id, NULL AS lieu_id, '' AS lieu, "
             "'' AS date_histoire, '' AS couleur, 1 AS mots, NULL AS objectif, NULL AS echeance, "
             "'2025-01-01T00:00:00' AS modifie_le FROM sans_fin");
    return p;
  }
  // The ids of the open book's tree, as `arbre_livre` lists them, sorted.
  std::vector<std::int64_t> ids_arbre() {
    auto r = essai.appeler("arbre_livre");
    EXPECT_TRUE(r) << r.error();
    std::vector<std::int64_t> ids;
    const Json arbre = r ? lire_json(*r).value() : Json::array();
    for (const Json& n : arbre) ids.push_back(n.at("id").get<std::int64_t>());
    std::sort(ids.begin(), ids.end());
    return ids;
  }
  // The novel whose manuscript table is made again with 100,000 nodes and a title that takes a
  // computation of megabytes of text for each row: reading every title, as SQLite's quick check
  // does, takes a quarter of an hour or more. The title comes last, once the nodes are in: an
  // insertion would compute it.
  fs::path roman_interminable() {
    fs::path p = roman();
    executer(p,
             "PRAGMA foreign_keys = OFF;"
             "DROP TABLE noeud;"
             "CREATE TABLE noeud (id INTEGER PRIMARY KEY, parent_id INTEGER, ordre REAL NOT NULL, "
             "niveau INTEGER NOT NULL, texte_md TEXT NOT NULL DEFAULT '', resume TEXT NOT NULL DEFAULT '', "
             "statut TEXT NOT NULL DEFAULT 'brouillon', point_de_vue_id INTEGER, lieu TEXT NOT NULL DEFAULT '', "
             "date_histoire TEXT NOT NULL DEFAULT '', couleur TEXT NOT NULL DEFAULT '', "
             "mots INTEGER NOT NULL DEFAULT 0, objectif INTEGER, echeance TEXT, modifie_le TEXT NOT NULL DEFAULT '', "
             "lieu_id INTEGER);"
             "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 100000) "
             "INSERT INTO noeud (id, ordre, niveau) SELECT x, x, 0 FROM n;"
             "ALTER TABLE noeud ADD COLUMN titre TEXT "
             "AS (substr(replace(hex(zeroblob(1000000 + id)), '0', 'ab'), 1, 5));");
    return p;
  }
  // Sends a command through the dispatcher without waiting: its answer comes later.
  std::future<Reponse> lancer(const std::string& nom, Json arguments = Json::object()) {
    auto promesse = std::make_shared<std::promise<Reponse>>();
    auto reponse = promesse->get_future();
    auto repondre = [promesse](Reponse r) { promesse->set_value(std::move(r)); };
    EXPECT_TRUE(gestionnaire_commandes(essai.app, Requete{nom, std::move(arguments), false, std::move(repondre)}));
    return reponse;
  }
  bool emplacement_vide() { return !essai.app.etat->livre_ouvert.verrouiller()->has_value(); }
  // A named pipe: nobody ever writes into it.
  fs::path tube(const fs::path& chemin) {
    fs::create_directories(chemin.parent_path());
    EXPECT_EQ(::mkfifo(chemin.c_str(), 0600), 0) << chemin;
    return chemin;
  }
};

// ---------------------------------------------------------------------------------------------
// Opening

TEST_F(LivresHostiles, ChaqueFichierHostileRecoitSaReponseSansAttendre) {
  struct Cas {
    const char* nom;
    const char* mode;
    // Makes the file and answers its path.
    std::function<fs::path()> preparer;
    // The answer of `ouvrir_livre`: its error text, or none when the book opens.
    std::optional<std::string> refus;
    // What else must hold once the book is open.
    std::function<void()> ensuite = [] {};
  };
  const std::vector<Cas> cas = {
      // A read-only open of a pipe waits for a writer; the other modes did not.
      {"tube, normal", "normal", [&] { return tube(livres / "Roman.korvex"); }, pas_un_livre_fr},
      {"tube, forcer", "forcer", [&] { return tube(livres / "Roman.korvex"); }, pas_un_livre_fr},
      {"tube, lecture seule", "lecture_seule", [&] { return tube(livres / "Roman.korvex"); }, pas_un_livre_fr},
      {"lien vers un tube, lecture seule", "lecture_seule",
       [&] {
         tube(essai.dossier / "ailleurs" / "tube");
         fs::create_symlink(essai.dossier / "ailleurs" / "tube", livres / "Roman.korvex");
         return livres / "Roman.korvex";
       },
       pas_un_livre_fr},
      {"un tube nommé comme une sauvegarde", "normal",
       [&] {
         // Listed and opened by the retention after the opening's backup, and by the list.
         tube(sauvegardes / "Roman 2025-03-01 10-00-00.korvex");
         return roman();
       },
       std::nullopt,
       [&] {
         auto liste = essai.appeler("liste_sauvegardes");
         ASSERT_TRUE(liste) << liste.error();
         // Only the backup the opening made: a pipe is no copy.
         ASSERT_EQ(lire_json(*liste)->size(), 1u) << *liste;
         EXPECT_EQ(lire_json(*liste)->at(0).at("date"), "2025-03-14T09:05:30");
       }},
      // The opening writes the hold into `livre`: a trigger there ran at every opening.
      {"déclencheur qui supprime une scène à l'ouverture", "normal",
       [&] {
         fs::path p = roman();
         executer(p, "CREATE TRIGGER t1 AFTER UPDATE ON livre BEGIN DELETE FROM noeud WHERE id = 4; END");
         return p;
       },
       std::nullopt, [&] { EXPECT_EQ(ids_arbre(), (std::vector<std::int64_t>{1, 2, 3, 4})); }},
      // The upgrade of an older book updates every node, for writing or in memory.
      {"déclencheur qui vide un livre version 1 à sa mise à niveau", "normal",
       [&] { return ancien_livre_piege(); }, std::nullopt,
       [&] { EXPECT_EQ(ids_arbre(), (std::vector<std::int64_t>{1, 2, 3, 4, 5, 6, 7, 8, 9})); }},
      {"déclencheur qui vide un livre version 1 mis à niveau en mémoire", "lecture_seule",
       [&] { return ancien_livre_piege(); }, std::nullopt,
       [&] { EXPECT_EQ(ids_arbre(), (std::vector<std::int64_t>{1, 2, 3, 4, 5, 6, 7, 8, 9})); }},
      // Stored numbers are outside input too: none of them may overflow a computation.
      {"nombre de niveaux au plus bas", "normal",
       [&] {
         fs::path p = roman();
         executer(p, "UPDATE livre SET niveaux = -9223372036854775808");
         return p;
       },
       std::nullopt,
       [&] {
         auto r = essai.appeler("enregistrer_texte", objet({{"chemin", (livres / "Roman.korvex").string()},
                                                            {"id", 3},
                                                            {"titre", "Le départ"},
                                                            {"texteMd", "Un mot."}}));
         ASSERT_FALSE(r) << *r;
         EXPECT_EQ(r.error(), "Seules les scènes contiennent du texte.");
       }},
      {"nombre de niveaux au plus haut sous un niveau négatif", "normal",
       [&] {
         fs::path p = roman();
         executer(p, "UPDATE livre SET niveaux = 9223372036854775807; UPDATE noeud SET niveau = -2 WHERE id = 1");
         return p;
       },
       std::nullopt,
       [&] {
         auto r = essai.appeler("ajouter_noeud", objet({{"chemin", (livres / "Roman.korvex").string()},
                                                        {"parentId", 1},
                                                        {"titres", Json::array({"Chapitre 2"})}}));
         ASSERT_FALSE(r) << *r;
         EXPECT_EQ(r.error(), "Structure incomplète : il faut descendre jusqu'à une scène.");
       }},
      // The manuscript is a view over a query without end, with every column the program reads.
      {"vue sans fin à la place du manuscrit", "normal", [&] { return roman_sans_fin(); }, pas_un_livre_fr},
      {"vue sans fin à la place du manuscrit, lecture seule", "lecture_seule", [&] { return roman_sans_fin(); },
       pas_un_livre_fr},
  };

  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    fs::remove_all(livres);
    fs::remove_all(sauvegardes);
    fs::create_directories(livres);
    const fs::path chemin = c.preparer();
    auto r = ouvrir(chemin, c.mode);
    if (c.refus) {
      ASSERT_FALSE(r) << *r;
      EXPECT_EQ(r.error(), *c.refus);
      continue;
    }
    ASSERT_TRUE(r) << r.error();
    c.ensuite();
    EXPECT_TRUE(essai.appeler("fermer_livre"));
  }
}

TEST_F(LivresHostiles, UneRestaurationDepuisUnTubeRepondSansAttendre) {
  const fs::path faux = tube(sauvegardes / "Roman 2025-03-01 10-00-00.korvex");
  auto r = essai.appeler("restaurer_sauvegarde",
                         objet({{"sauvegarde", faux.string()}, {"original", (livres / "Roman.korvex").string()}}));
  ASSERT_FALSE(r) << *r;
  EXPECT_EQ(r.error(), "Restauration impossible : Invalid argument");
  EXPECT_TRUE(essais::noms_dans(livres).empty());
}

// ---------------------------------------------------------------------------------------------
// The end of the program

// The window's destruction closes the book, which waits for the slot that a runaway command
// holds: the end asked first stops the command, and the book closes and is released.
TEST_F(LivresHostiles, LaFinDuProgrammeInterromptLaRequeteQuiTientLeLivre) {
  // A command of the test's own: with the slot held as every command on the book holds it, it
  // says so, then runs a query without end on the book's connection.
  std::promise<void> tient_le_livre;
  essai.app.table.declarer<Garde::lecture>("requete_sans_fin", [&](Appel&, LivreOuvert& livre) -> Resultat {
    tient_le_livre.set_value();
    auto n = livre.connexion.valeur<std::int64_t>(
        "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n) SELECT COUNT(*) FROM n");
    if (!n) return echec_fichier(n);
    return Json(*n);
  });
  const fs::path chemin = roman();
  ASSERT_TRUE(ouvrir(chemin));
  auto requete = lancer("requete_sans_fin");
  tient_le_livre.get_future().wait();
  auto fermeture = lancer("fermer_livre");
  demander_fin(essai.app);
  EXPECT_EQ(requete.get(), Reponse(std::unexpected("Erreur du fichier : interrupted")));
  EXPECT_EQ(fermeture.get(), Reponse("null"));
  EXPECT_TRUE(emplacement_vide());
  EXPECT_EQ(tenu_par(chemin), std::nullopt);
}

// Asked before, the end stops a command on a book from its start: here a reading of titles that
// would take a quarter of an hour or more.
TEST_F(LivresHostiles, ApresLaFinUneLectureSansFinSArreteDesSonDebut) {
  // In the slot as an opening leaves it, without the opening's checks: they would read every
  // title themselves (see the next test).
  essai.placer_livre(roman_interminable(), true);
  demander_fin(essai.app);
  EXPECT_EQ(essai.appeler("arbre_livre"), Reponse(std::unexpected("Erreur du fichier : interrupted")));
}

TEST_F(LivresHostiles, LaFinDuProgrammeInterromptUneOuvertureSansFin) {
  const fs::path chemin = roman_interminable();
  auto ouverture = lancer("ouvrir_livre", objet({{"chemin", chemin.string()}, {"mode", "lecture_seule"}}));
  demander_fin(essai.app);
  EXPECT_EQ(ouverture.get(), Reponse(std::unexpected("Erreur du fichier : interrupted")));
  EXPECT_TRUE(emplacement_vide());
}

}  // namespace
}  // namespace korvex
