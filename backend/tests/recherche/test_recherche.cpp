/*
 * Exercises search and replace from the command down to the stored scene. Most tests follow one
 * path: SetUp makes a book with one scene, poser writes its Markdown, chercher returns the hits as
 * JSON, choix_de turns some of them into choices, remplacer_par sends these back, and the test
 * reads the count, the scene and the side effects. Choices are checked against the text as it
 * stands at the replace, so the order of these calls matters. Two tests call rechercher or
 * remplacer directly over random scenes, with texte_editeur and trouver_occurrences as the
 * reference.
 */
#include "recherche/recherche.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "application/json.hpp"
#include "application/texte.hpp"
#include "essais.hpp"
#include "manuscrit/decoupage.hpp"
#include "application/correspondances.hpp"
#include "manuscrit/lecture.hpp"

namespace korvex {
namespace {

using essais::heure;
using essais::objet;

// All three keys are given, because the command refuses an object that lacks one.
Json options(bool casse, bool mot_entier, bool sans_accents) {
  return objet({{"casse", casse}, {"mot_entier", mot_entier}, {"sans_accents", sans_accents}});
}
const Json aveugle = options(false, false, false);

// A novel of one chapter and one scene, its texts set by SQL as a test needs them.
class Recherche : public essais::LivreEssai {
 protected:
  Recherche() : LivreEssai("livres/Roman.korvex") {}

  void SetUp() override {
    // The clock is fixed before the book is created, so that dates can be compared to the second.
    essai.plateforme.horloge = heure("2025-06-02T10:00:00");
    ASSERT_NO_FATAL_FAILURE(creer_livre("Roman", "roman", {"Chapitre", "Scène"}));
    chapitre = valeur("SELECT id FROM noeud WHERE niveau = 0");
    scene = valeur("SELECT id FROM noeud WHERE niveau = 1");
    // Titles are searched too: left in place, Chapitre and Scène would add hits to short queries
    // such as e, and the random tests expect hits from the scene's text alone.
    executer("UPDATE noeud SET titre = ''");
  }

  // An id of 0 stands for the fixture's scene. The text is bound, not pasted into the SQL, so
  // quotes and broken UTF-8 go in as they are. The statement sets texte_md alone, without word
  // count or date. A failed ASSERT leaves the lambda, not the calling test.
  void poser(const std::string& markdown, std::int64_t id = 0) {
    avec_connexion([&](base::Connexion& c) {
      auto ok = c.modifier("UPDATE noeud SET texte_md = ?1 WHERE id = ?2", markdown, id ? id : scene);
      ASSERT_TRUE(ok) << ok.error();
    });
  }
  std::string texte_scene() { return texte("SELECT texte_md FROM noeud WHERE id = " + std::to_string(scene)); }

  Json chercher(const std::string& requete, const Json& o = aveugle) {
    auto r = essai.appeler("rechercher", objet({{"requete", requete}, {"options", o}}));
    EXPECT_TRUE(r) << r.error();
    return r ? lire_json(*r).value() : Json();
  }
  std::vector<std::string> trouves(const std::string& requete, const Json& o = aveugle) {
    std::vector<std::string> liste;
    for (const Json& t : chercher(requete, o)) liste.push_back(t["trouve"].get<std::string>());
    return liste;
  }

  // A choice of the hit as the panel sends it back.
  static Json choix_de(const Json& t) {
    // These are the fields a replace checks again. remplacable stays behind, as the backend
    // decides that anew: a choice of a hit marked false comes back as ignored.
    return objet({{"noeud_id", t["noeud_id"]}, {"champ", t["champ"]}, {"occurrence", t["occurrence"]},
                  {"trouve", t["trouve"]}, {"avant", t["avant"]}});
  }
  Reponse remplacer_par(const std::string& requete, const std::string& remplacement, const Json& choix,
                        const Json& o = aveugle) {
    return appeler("remplacer",
                   objet({{"requete", requete}, {"remplacement", remplacement}, {"options", o}, {"choix", choix}}));
  }
  Json bilan(const Reponse& r) {
    EXPECT_TRUE(r) << r.error();
    return r ? lire_json(*r).value() : Json();
  }

  std::int64_t chapitre = 0, scene = 0;
};

// ---------------------------------------------------------------------------------------------
// Search

TEST_F(Recherche, UnCoupDitSonProprietaireSonChampSonRangEtSonContexte) {
  // Title and text are two fields, so occurrence starts again at 0 in the text. Contexts come from
  // what the editor shows: the bold marks are gone, and so is the heading mark after the line
  // feed. The query is in lower case, but trouve gives the characters as they stand, Chat in the
  // last hit.
  executer("UPDATE noeud SET titre = 'Le chat' WHERE id = " + std::to_string(scene));
  poser("Un **chat**, un chat.\n# Chat");
  const Json attendu = Json::parse(R"([
    {"noeud_id":2,"personnage_id":null,"element_id":null,"note_id":null,"titre":"Le chat","champ":"titre",
     "occurrence":0,"avant":"Le ","trouve":"chat","apres":"","remplacable":true},
    {"noeud_id":2,"personnage_id":null,"element_id":null,"note_id":null,"titre":"Le chat","champ":"texte",
     "occurrence":0,"avant":"Un ","trouve":"chat","apres":", un chat.\nChat","remplacable":true},
    {"noeud_id":2,"personnage_id":null,"element_id":null,"note_id":null,"titre":"Le chat","champ":"texte",
     "occurrence":1,"avant":"Un chat, un ","trouve":"chat","apres":".\nChat","remplacable":true},
    {"noeud_id":2,"personnage_id":null,"element_id":null,"note_id":null,"titre":"Le chat","champ":"texte",
     "occurrence":2,"avant":"Un chat, un chat.\n","trouve":"Chat","apres":"","remplacable":true}])");
  ASSERT_EQ(scene, 2);
  EXPECT_EQ(chercher("chat"), attendu);
}

TEST_F(Recherche, LeContexteVaJusquaQuaranteCaracteres) {
  // Ten characters but twelve bytes, so a limit counted in bytes would show.
  const std::string dix = "àbcdéfghij";
  poser("X" + dix + "X" + dix + dix + dix + dix + dix + dix + dix + dix + dix + "X");
  Json coups = chercher("X", options(true, false, false));
  ASSERT_EQ(coups.size(), 3u);
  EXPECT_EQ(coups[0]["avant"], "");
  // What follows the first X here, dix, X and three more dix, makes 41 characters, cut to 40. Near
  // the edge of the text the context is just shorter: the second hit has 11 characters before it.
  EXPECT_EQ(coups[0]["apres"], en_utf8(en_caracteres(dix + "X" + dix + dix + dix).substr(0, 40)));
  EXPECT_EQ(coups[1]["avant"], dix.substr(0, 0) + "X" + dix);
  EXPECT_EQ(coups[2]["avant"], dix + dix + dix + dix);
  EXPECT_EQ(coups[2]["apres"], "");
}

// The options as the shared matcher reads them, over letters that fold in unusual ways.
TEST_F(Recherche, ChaqueCombinaisonDOptions) {
  struct Cas {
    const char* nom;
    std::string texte, requete;
    Json options;
    std::vector<std::string> attendu;
  } cas[] = {
      {"case-blind", "Été, été, ÉTÉ", "été", options(false, false, false), {"Été", "été", "ÉTÉ"}},
      {"case kept", "Été, été, ÉTÉ", "été", options(true, false, false), {"été"}},
      {"accents ignored", "Été, ete, Ete", "ete", options(false, false, true), {"Été", "ete", "Ete"}},
      {"accents ignored, case kept", "Été, ete, Ete", "Ete", options(true, false, true), {"Été", "Ete"}},
      {"whole word", "chat, chaton, chat.", "chat", options(false, true, false), {"chat", "chat"}},
      {"whole word against letters of other scripts", "Annaé Анна Anna", "anna", options(false, true, false),
       {"Anna"}},
      {"whole word, case, accents", "Éric Eric éric", "Eric", options(true, true, true), {"Éric", "Eric"}},
      {"Cyrillic case-blind", "АННА анна", "анна", options(false, false, false), {"АННА", "анна"}},
      {"final sigma stays its own letter", "ΟΔΥΣΣΕΥΣ Οδυσσευς", "οδυσσευσ", options(false, false, false),
       {"ΟΔΥΣΣΕΥΣ"}},
      {"capital dotted I folds to i", "İstanbul istanbul", "istanbul", options(false, false, false),
       {"İstanbul", "istanbul"}},
      {"sharp s is not ss", "Straße Strasse", "straße", options(false, false, false), {"Straße"}},
      {"an emoji glued to a word is no letter", "👋chat👋 chat👋", "chat", options(false, true, false),
       {"chat", "chat"}},
      {"a query with a leading space", "un chat,chat", " chat", options(false, false, false), {" chat"}},
  };
  for (const Cas& k : cas) {
    SCOPED_TRACE(k.nom);
    poser(k.texte);
    EXPECT_EQ(trouves(k.requete, k.options), k.attendu);
  }
}

// The scan folds and searches its own way, for speed; what it finds must be what the shared
// matcher finds in the text the editor shows, for every option, over texts mixing
// the letters that fold unusually, Markdown marks and bytes that are no UTF-8.
TEST_F(Recherche, LeBalayageTrouveCeQueTrouveLaRegleCommune) {
  // The last piece is a lone lead byte, broken UTF-8. The marks among the letters make shown and
  // stored text differ.
  const std::vector<std::string> morceaux = {"a", "A", "é", "É", "e", "E", "Σ", "σ", "ς", "İ", "i", "ß", "ẞ",
                                             " ", "👋", ".", "1", "ab", "Ab", "ǅ", "ǆ", "K", "\u212A",
                                             "*", "_", "\\*", "\\", "\n", "# ", "> ", "---\n", "\xC3"};
  // A fixed seed gives the same scenes and queries on each run, as the standard sets the sequence
  // of mt19937.
  std::mt19937 hasard(20250602);
  auto texte_au_hasard = [&](std::size_t n) {
    std::string t;
    for (std::size_t k = 0; k < n; ++k) t += morceaux[hasard() % morceaux.size()];
    return t;
  };
  for (int essai_n = 0; essai_n < 150; ++essai_n) {
    const std::string texte = texte_au_hasard(30);
    const std::string requete = texte_au_hasard(1 + hasard() % 3);
    poser(texte);
    // The three bits of o run through the eight sets of options; 5, for instance, is casse with
    // sans_accents.
    for (int o = 0; o < 8; ++o) {
      const OptionsRecherche opt{.casse = (o & 1) != 0, .mot_entier = (o & 2) != 0, .sans_accents = (o & 4) != 0};
      const std::u32string caracteres = texte_editeur(texte).caracteres;
      std::vector<std::string> attendu;
      // rechercher finds nothing for a blank query, so nothing is expected for it. Trimming
      // decides that question only: a query with spaces around letters is searched with its
      // spaces.
      if (!rogner(requete).empty())
        for (std::size_t p : trouver_occurrences(caracteres, en_caracteres(requete), opt))
          attendu.push_back(en_utf8(caracteres.substr(p, en_caracteres(requete).size())));
      auto coups = avec_connexion([&](base::Connexion& c) { return rechercher(c, requete, opt); });
      ASSERT_TRUE(coups) << coups.error();
      std::vector<std::string> lus;
      for (const Trouvaille& t : *coups) lus.push_back(t.trouve);
      ASSERT_EQ(lus, attendu) << "texte " << texte << ", requête " << requete << ", options " << o;
    }
  }
}

TEST_F(Recherche, MilleCoupsAuPlusDansLOrdreDuCorpus) {
  std::string texte;
  // There are 1500 hits to find; a last one of rank 999 shows that the first thousand are kept.
  for (int k = 0; k < 1500; ++k) texte += "mot ";
  poser(texte);
  Json coups = chercher("mot");
  ASSERT_EQ(coups.size(), 1000u);
  EXPECT_EQ(coups[999]["occurrence"], 999);
}

TEST_F(Recherche, CeQuiPeutEtreRemplace) {
  // Plain fields of a node can take a replacement even beside a star, which is no mark there. In
  // the text, bold that begins inside the word rules out the first hit and not the second. The
  // note's title is found but belongs to no node.
  executer("UPDATE noeud SET titre = 'mot*', resume = 'un mot' WHERE id = " + std::to_string(scene) +
           "; INSERT INTO note (id, titre, texte, ordre, modifie_le) VALUES (1, 'mot', '', 1, '')");
  poser("mo**t** et mot");
  std::vector<std::pair<std::string, bool>> lus;
  for (const Json& t : chercher("mot")) lus.emplace_back(t["champ"].get<std::string>(), t["remplacable"].get<bool>());
  const std::vector<std::pair<std::string, bool>> attendu = {
      {"titre", true}, {"texte", false}, {"texte", true}, {"resume", true}, {"note_titre", false}};
  EXPECT_EQ(lus, attendu);
}

TEST_F(Recherche, UneRequeteBlancheNeTrouveRienEtSansLivreLaRechercheEstRefusee) {
  // The text has spaces in plenty, so a search for the blanks themselves would find some.
  poser("  deux  espaces  ");
  EXPECT_EQ(chercher("   "), Json::array());
  EXPECT_EQ(chercher(""), Json::array());
  // Even a blank query gets the refusal, so the open book is checked before the query is.
  ASSERT_TRUE(essai.appeler("fermer_livre"));
  auto r = essai.appeler("rechercher", objet({{"requete", "   "}, {"options", aveugle}}));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Aucun livre ouvert.");
}

TEST_F(Recherche, LesOptionsSontUnObjetOuUnTableauDeTroisBooleens) {
  // As an array, the options go by position: casse, mot_entier, sans_accents. The accented word is
  // found by ete only if the third one is really read. The unknown key x is ignored, but too few
  // fields are refused in both forms.
  poser("Été");
  EXPECT_EQ(chercher("ete", Json::parse("[false, false, true]")).size(), 1u);
  EXPECT_EQ(chercher("ete", Json::parse(R"({"sans_accents": true, "casse": false, "mot_entier": false, "x": 1})"))
                .size(),
            1u);
  struct Cas {
    Json options;
    std::string erreur;
  } cas[] = {
      {Json::parse(R"({"casse": false, "mot_entier": false})"),
       "invalid args `options` for command `rechercher`: missing field `sans_accents`"},
      {Json::parse("[false, false]"), "invalid args `options` for command `rechercher`: invalid length 2, expected "
                                      "struct Options"},
  };
  for (const Cas& k : cas) {
    auto r = essai.appeler("rechercher", objet({{"requete", "ete"}, {"options", k.options}}));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), k.erreur);
  }
}

TEST_F(Recherche, UnLivreEnLectureSeuleSeCherche) {
  poser("un mot");
  rouvrir(true);
  EXPECT_EQ(trouves("mot"), std::vector<std::string>{"mot"});
}

// ---------------------------------------------------------------------------------------------
// Replace

TEST_F(Recherche, DeuxCoupsDUneSceneFontUneVersionEtUneEcriture) {
  poser("Le chat et le chat dorment.");
  Json coups = chercher("chat");
  ASSERT_EQ(coups.size(), 2u);
  // The clock moves between search and replace, so that 11:30 in the dates below can only come
  // from the replace.
  essai.plateforme.horloge = heure("2025-06-02T11:30:00");
  EXPECT_EQ(bilan(remplacer_par("chat", "grand chien", Json::array({choix_de(coups[0]), choix_de(coups[1])}))),
            Json::parse(R"({"remplaces":2,"ignores":0})"));
  EXPECT_EQ(texte_scene(), "Le grand chien et le grand chien dorment.");
  EXPECT_EQ(valeur("SELECT mots FROM noeud WHERE id = 2"), 8);
  // One version serves both hits and holds the text from before either was replaced.
  EXPECT_EQ(valeur("SELECT COUNT(*) FROM version"), 1);
  EXPECT_EQ(texte("SELECT nom FROM version"), "Avant le remplacement de « chat »");
  EXPECT_EQ(texte("SELECT texte_md FROM version"), "Le chat et le chat dorment.");
  EXPECT_EQ(valeur("SELECT automatique FROM version"), 1);
  EXPECT_EQ(texte("SELECT cree_le FROM version"), "2025-06-02T11:30:00");
  EXPECT_EQ(texte("SELECT modifie_le FROM noeud WHERE id = 2"), "2025-06-02T11:30:00");
  EXPECT_EQ(texte("SELECT modifie_le FROM livre"), "2025-06-02T11:30:00");
  // The text goes from 6 words to 8. The scene's mots is the full count, but the day and the
  // session gain 2, the difference made by the replace, not the words that poser had put in.
  EXPECT_EQ(texte("SELECT ajoutes || '/' || retires FROM activite_jour WHERE date = '2025-06-02'"), "2/0");
  EXPECT_EQ(valeur("SELECT mots_fin FROM seance ORDER BY id DESC LIMIT 1"), 2);
}

TEST_F(Recherche, LeNomDeLaVersionSuitLaLangue) {
  poser("un chat x");
  Json coups = chercher("chat ");
  essais::LangueAnglaise anglais;
  EXPECT_EQ(bilan(remplacer_par("chat ", "x", Json::array({choix_de(coups[0])})))["remplaces"], 1);
  EXPECT_EQ(texte("SELECT nom FROM version"), "Before replacing “chat ”");
}

TEST_F(Recherche, UnNombreDeMotsInchangeNeNoteAucuneActivite) {
  poser("un deux trois");
  Json coups = chercher("deux");
  // Three words before and after, so the day gets no row. The second replace goes from 3 words to
  // 1, which gives 0 added and 2 removed.
  EXPECT_EQ(bilan(remplacer_par("deux", "2", Json::array({choix_de(coups[0])})))["remplaces"], 1);
  EXPECT_EQ(valeur("SELECT COUNT(*) FROM activite_jour"), 0);
  poser("un deux trois");
  coups = chercher("deux trois");
  EXPECT_EQ(bilan(remplacer_par("deux trois", "", Json::array({choix_de(coups[0])})))["remplaces"], 1);
  EXPECT_EQ(texte_scene(), "un ");
  EXPECT_EQ(texte("SELECT ajoutes || '/' || retires FROM activite_jour"), "0/2");
}

// The backend searches again and replaces only what is still exactly what the author saw.
TEST_F(Recherche, LaReverificationDesChoix) {
  poser("chat un chat deux chat");
  Json coups = chercher("chat");
  ASSERT_EQ(coups.size(), 3u);
  // autre_rang is left as it was found and is spoilt by the new text below. Others are spoilt by
  // hand: a context short of its last space, a wrong found word, a field that is not a node's, a
  // node that does not exist. double_gagnant still holds.
  Json autre_rang = choix_de(coups[1]);
  Json autre_avant = choix_de(coups[2]);
  autre_avant["avant"] = "chat un chat deux";
  Json double_perdant = choix_de(coups[0]);
  double_perdant["trouve"] = "chien";
  Json double_gagnant = choix_de(coups[0]);
  Json pas_un_noeud = choix_de(coups[0]);
  pas_un_noeud["champ"] = "nom";
  Json disparu = choix_de(coups[0]);
  disparu["noeud_id"] = 99;
  // A choice may also be an array, in the order noeud_id, champ, occurrence, trouve, avant.
  Json en_tableau = Json::array({coups[1]["noeud_id"], "texte", 1, "chat", "chat un "});
  // A new occurrence before the second: what the author chose is now the third.
  poser("chat chat un chat deux chat");
  // Occurrence 1 now has only one chat and a space before it, so its choice is ignored. Two
  // choices aim at occurrence 0: the one that expects chien fails without taking the place of the
  // one that expects chat. One replaced and five ignored add up to the six sent.
  EXPECT_EQ(bilan(remplacer_par("chat", "C", Json::array({autre_rang, autre_avant, double_perdant, double_gagnant,
                                                          pas_un_noeud, disparu}))),
            Json::parse(R"({"remplaces":1,"ignores":5})"));
  EXPECT_EQ(texte_scene(), "C chat un chat deux chat");
  poser("chat un chat");
  EXPECT_EQ(bilan(remplacer_par("chat", "C", Json::array({en_tableau})))["remplaces"], 1);
  EXPECT_EQ(texte_scene(), "chat un C");
}

TEST_F(Recherche, UnTitreGardeLeRemplacementTelQuelUnTexteLEchappe) {
  // Title and summary are plain text and keep the star and the underscore bare; in the scene both
  // get backslashes, so that they cannot be read as marks. Hits in three fields of the one node
  // still make a single version.
  executer("UPDATE noeud SET titre = 'Le chat', resume = 'chat' WHERE id = 2");
  poser("Le chat");
  Json choix = Json::array();
  for (const Json& t : chercher("chat")) choix.push_back(choix_de(t));
  EXPECT_EQ(bilan(remplacer_par("chat", "*x_", choix))["remplaces"], 3);
  EXPECT_EQ(texte("SELECT titre FROM noeud WHERE id = 2"), "Le *x_");
  EXPECT_EQ(texte("SELECT resume FROM noeud WHERE id = 2"), "*x_");
  EXPECT_EQ(texte_scene(), "Le \\*x\\_");
  EXPECT_EQ(valeur("SELECT COUNT(*) FROM version"), 1);
}

TEST_F(Recherche, UneRequeteBlancheOuAucunChoix) {
  // This marker is no date a clock would write. A blank query must leave it, and does not even
  // count its three choices as ignored. A real query with no choice also replaces nothing, but
  // does write the date.
  executer("UPDATE livre SET modifie_le = 'avant'");
  poser("un chat");
  Json trois = Json::array();
  for (int k = 0; k < 3; ++k) trois.push_back(objet({{"noeud_id", 2}, {"champ", "texte"}, {"occurrence", k},
                                                    {"trouve", " "}, {"avant", ""}}));
  EXPECT_EQ(bilan(remplacer_par("  ", "x", trois)), Json::parse(R"({"remplaces":0,"ignores":0})"));
  EXPECT_EQ(texte("SELECT modifie_le FROM livre"), "avant");
  EXPECT_EQ(bilan(remplacer_par("chat", "x", Json::array())), Json::parse(R"({"remplaces":0,"ignores":0})"));
  EXPECT_EQ(texte("SELECT modifie_le FROM livre"), "2025-06-02T10:00:00");
  EXPECT_EQ(texte_scene(), "un chat");
}

TEST_F(Recherche, LesGardesDEcriture) {
  poser("un chat");
  // The choice is taken first and stays valid throughout, so each refusal below comes from its
  // guard. The text is read once at the end, after both.
  Json choix = Json::array({choix_de(chercher("chat")[0])});
  auto ailleurs = essai.appeler("remplacer", objet({{"chemin", (essai.dossier / "autre.korvex").string()},
                                                    {"requete", "chat"}, {"remplacement", "x"},
                                                    {"options", aveugle}, {"choix", choix}}));
  ASSERT_FALSE(ailleurs);
  EXPECT_EQ(ailleurs.error(),
            "Ce texte appartient à un autre livre que celui ouvert : il n'a pas été enregistré ici.");
  rouvrir(true);
  auto r = remplacer_par("chat", "x", choix);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "LECTURE_SEULE");
  EXPECT_EQ(texte_scene(), "un chat");
}

// A link reference definition is not shown by the editor: nothing in it is found, nothing in it
// is ever written, and a link that names it by its own text keeps that text.
TEST_F(Recherche, UneDefinitionDeLienNeSeTrouveNiNeSeRemplace) {
  // The word stands here in two addresses, a title and a name, and none of them may count as a
  // hit. In the scene, the first hit is the text of a link that names c, so it can change freely.
  // The second is both text and name: changing it would cut the link from its definition, so it
  // stays even when chosen.
  const std::string definition = "\n\n[c]: http://merle.example\n  \"Le merle\"\n[Merle]: /merle";
  poser("Voir [le merle][c], puis [merle]." + definition);
  Json coups = chercher("merle");
  ASSERT_EQ(coups.size(), 2u);
  EXPECT_EQ(coups[0]["avant"], "Voir le ");
  EXPECT_EQ(coups[0]["apres"], ", puis merle.");
  EXPECT_EQ(coups[0]["remplacable"], true);
  EXPECT_EQ(coups[1]["remplacable"], false);
  EXPECT_EQ(bilan(remplacer_par("merle", "geai", Json::array({choix_de(coups[0]), choix_de(coups[1])}))),
            Json::parse(R"({"remplaces":1,"ignores":1})"));
  EXPECT_EQ(texte_scene(), "Voir [le geai][c], puis [merle]." + definition);
  // Brackets in the shown text would mean that a link no longer finds its definition.
  EXPECT_EQ(en_utf8(texte_editeur(texte_scene()).caracteres), "Voir le geai, puis merle.");
}

// Whatever it would take to write a replacement where it stands, the blocks the editor makes of
// the scene stay as they were: white space at a block's start is written as references, and a
// hit that would empty a block into another kind of block, or put a line feed in a heading, is
// set aside.
TEST_F(Recherche, UnRemplacementGardeLesBlocsDeLaScene) {
  // Each case has a single hit, so ignores is 1 minus remplaces. Written plainly, four spaces at a
  // paragraph's start would make it code, and a lone space between two stars would undo the
  // emphasis. Emptied, the bold paragraph would be four stars, and chat over dashes would leave
  // the dashes alone; both are breaks. A typed line feed is written as a backslash and a line
  // feed.
  struct Cas {
    const char* nom;
    std::string markdown, requete, remplacement, ecrit;
    int remplaces;
  } cas[] = {
      {"spaces at a paragraph's start", "chat dort.", "chat", "    x", "&#x20;&#x20;&#x20;&#x20;x dort.", 1},
      {"a space as an emphasis's whole text", "*chat* dort", "chat", " ", "*&#x20;* dort", 1},
      {"a tab at a list item's start", "- chat dort", "chat", "\tx", "- &#x9;x dort", 1},
      {"a space at a paragraph's end", "le chat", "chat", "x ", "le x&#x20;", 1},
      {"spaces around a typed line feed", "le chat dort", "chat", "a \n b", "le a&#x20;\\\n&#x20;b dort", 1},
      {"a line feed in a paragraph is a hard break", "le chat dort", "chat", "a\nb", "le a\\\nb dort", 1},
      {"the scene's own space may go", "le chat", "chat", "", "le ", 1},
      {"an empty heading stays a heading", "# chat\n\nsuite", "chat", "", "# \n\nsuite", 1},
      {"a bold paragraph emptied would be a break", "**chat**", "chat", "", "**chat**", 0},
      {"an emptied setext heading would be a break", "chat\n---", "chat", "", "chat\n---", 0},
      {"an emptied setext heading would be a paragraph", "chat\n===", "chat", "", "chat\n===", 0},
      {"a line feed in a heading", "# le chat", "chat", "a\nb", "# le chat", 0},
      {"a line feed in a setext heading", "le chat\n===", "chat", "x\n# t", "le chat\n===", 0},
  };
  for (const Cas& k : cas) {
    SCOPED_TRACE(k.nom);
    poser(k.markdown);
    Json coups = chercher(k.requete);
    ASSERT_EQ(coups.size(), 1u);
    EXPECT_EQ(bilan(remplacer_par(k.requete, k.remplacement, Json::array({choix_de(coups[0])}))),
              objet({{"remplaces", k.remplaces}, {"ignores", 1 - k.remplaces}}));
    EXPECT_EQ(texte_scene(), k.ecrit);
    EXPECT_EQ(texte_editeur(texte_scene()).structure, texte_editeur(k.markdown).structure);
  }
}

// Hits that cannot be replaced among many, in a scene of many blocks or in the lines of one
// paragraph: they alone are set aside.
TEST_F(Recherche, LesCoupsMisDeCoteLaissentLesAutres) {
  std::string lignes, attendu;
  for (int k = 0; k < 40; ++k) {
    // For k = 5, 18 and 31 the line is bold and nothing else; emptied, it would be four stars, a
    // break in the middle of the paragraph. That makes 3 ignored and 37 replaced. The two spaces
    // left before the number are the scene's own, from either side of the removed word.
    lignes += k % 13 == 5 ? "**zorglub**\n" : "un zorglub " + std::to_string(k) + "\n";
    attendu += k % 13 == 5 ? "**zorglub**\n" : "un  " + std::to_string(k) + "\n";
  }
  struct Cas {
    const char* nom;
    std::string markdown, ecrit;
    int remplaces, ignores;
  } cas[] = {
      {"blocks", "Un zorglub ici.\n\n**zorglub**\n\n> Et zorglub là.\n\n- zorglub\n\n## zorglub\nfin zorglub",
       "Un  ici.\n\n**zorglub**\n\n> Et  là.\n\n- \n\n## \nfin ", 5, 1},
      {"lines of one paragraph", lignes, attendu, 37, 3},
  };
  for (const Cas& k : cas) {
    SCOPED_TRACE(k.nom);
    poser(k.markdown);
    Json choix = Json::array();
    for (const Json& t : chercher("zorglub")) choix.push_back(choix_de(t));
    EXPECT_EQ(bilan(remplacer_par("zorglub", "", choix)), objet({{"remplaces", k.remplaces}, {"ignores", k.ignores}}));
    EXPECT_EQ(texte_scene(), k.ecrit);
  }
}

// debut tells whether the text begins a line. Stars, underscores, brackets and backticks are
// escaped anywhere, but a block marker only at a line's start and with its space, which is why
// -tiret stays. In a numbered marker the backslash goes before the dot, as Markdown has no escape
// for a digit. A line feed inside the text starts a line again, whatever debut says, as the last
// case shows.
TEST(EchapperMarkdown, EnDebutDeLigneEtAilleurs) {
  struct Cas {
    std::string texte;
    bool debut;
    std::string attendu;
  } cas[] = {
      {"a*b_c[d]e\\f`g", false, "a\\*b\\_c\\[d\\]e\\\\f\\`g"},
      {"# titre", true, "\\# titre"},
      {"# titre", false, "# titre"},
      {"> cité", true, "\\> cité"},
      {"- point", true, "\\- point"},
      {"+ point", true, "\\+ point"},
      {"-tiret", true, "-tiret"},
      {"12. douze", true, "12\\. douze"},
      {"3) trois", true, "3\\) trois"},
      {"12. douze", false, "12. douze"},
      {"", true, ""},
      {"a\n# b", false, "a\n\\# b"},
  };
  for (const Cas& k : cas) {
    SCOPED_TRACE(k.texte);
    EXPECT_EQ(echapper_markdown(k.texte, k.debut), k.attendu);
  }
}

// Whether `lu` reads as `visible` with `remplaces` of the chosen hits (starting at `choisies`,
// in order, each `longueur` long) replaced by `par`, but for white space of the scene's own that
// the editor drops at a text block's line edges, where a replace may bring it. The replacement's
// own characters are all there.
class LectureDUnChoix {
 public:
  // The views and the reference to choisies are kept, not copied, so what they refer to must
  // outlive the object.
  LectureDUnChoix(std::u32string_view lu, std::u32string_view visible, const std::vector<std::size_t>& choisies,
                  std::size_t longueur, std::u32string_view par)
      : lu_(lu), visible_(visible), choisies_(choisies), longueur_(longueur), par_(par) {}
  // For one call per object: vus_ is not cleared, and a state already seen answers false.
  bool avec(std::size_t remplaces) { return depuis(0, 0, 0, remplaces); }

 private:
  // Tries both readings of each chosen hit and backs out of the wrong one. i walks through the old
  // text, j through the new, h is the next choice and restants the replacements still to be found.
  // The choices must not overlap, or i would step over one and never meet it.
  bool depuis(std::size_t i, std::size_t j, std::size_t h, std::size_t restants) {
    // A success returns all the way up at once, so a state met again has already failed. Without
    // this memory the number of paths could double at each hit.
    if (!vus_.insert({i, j, h, restants}).second) return false;
    if (h < choisies_.size() && i == choisies_[h]) {
      // First reading: the hit was replaced, so par must stand here and the walk resumes behind
      // the hit. An empty par matches anywhere; restants then keeps the count right.
      if (restants > 0 && lu_.substr(j, par_.size()) == par_ &&
          depuis(i + longueur_, j + par_.size(), h + 1, restants - 1))
        return true;
      // Second reading: the hit was set aside. i stays, and the old characters are compared like
      // the rest.
      return depuis(i, j, h + 1, restants);
    }
    // Both texts must end together with the count spent, so too few replacements fail as much as
    // extra characters.
    if (i == visible_.size()) return j == lu_.size() && restants == 0;
    const char32_t c = visible_[i];
    if (j < lu_.size() && lu_[j] == c && depuis(i + 1, j + 1, h, restants)) return true;
    // The tests on 0 and on the size come first and keep j - 1 and j within the text. Take le mot
    // with mot replaced by nothing, read as le: at the space j is 2, the end of the new text, so
    // the space may go, and the empty par then matches.
    const bool au_bord = j == 0 || j == lu_.size() || lu_[j - 1] == U'\n' || lu_[j] == U'\n';
    return (c == U' ' || c == U'\t') && au_bord && depuis(i + 1, j, h, restants);
  }

  std::u32string_view lu_, visible_;
  const std::vector<std::size_t>& choisies_;
  std::size_t longueur_;
  std::u32string_view par_;
  std::set<std::tuple<std::size_t, std::size_t, std::size_t, std::size_t>> vus_;
};

// Whatever the text around it and whatever the author types, a replace changes the text the
// editor shows of a scene by exactly the chosen occurrences it counts as replaced and nothing
// else, and leaves the scene's blocks as they were.
TEST_F(Recherche, UnRemplacementNeChangeQueLesOccurrencesChoisiesDuTexteVisible) {
  const std::vector<std::string> morceaux = {
      "mot", "Été", "ab", " ", " ", "\n", "*", "**", "_", "\\*", "\\\\", "\\_", "\\#", "# ", "> ", "- ", "1. ",
      "&amp;", "---\n", "#", ">", "-", "a", "b", "\\", "  ",
      // Links, pictures, code, lists, entities and breaks, as the editor reads them.
      "[ab](http://ab.fr)", "[mot *ab*](u \"ab\")", "![ab](ab.png)", "`ab`", "`` a`b ``", "\n* ", "\n2. ",
      "&eacute;", "&#97;", "&nbsp;", "\\\n", "  \n", "\n\n", "<http://ab.fr>", "\n```\nab\n```\n",
      "\n    ab\n", "snake_ab", "\nab\n===\n",
      // Link reference definitions and the links that name them.
      "\n\n[c]: http://ab.fr\n\n", "\n\n[Mot]: /ab \"mot\"\n", "[ab][c]", "[mot]", "[ab][]", "[c]:",
      // Emphasis alone in its block, setext underlines, white space at a block's start.
      "\n\n**ab**\n\n", "\n\n*mot*\n", "\n\n_ab_", "\n---\n", "\n===\n", "\n    ", "\n  ", "\t"};
  // Many of these would be syntax if written raw: list and heading marks, breaks, code, links,
  // entities, and [c], which could come to name a definition in the scene.
  const std::vector<std::string> remplacements = {
      "", " ", "*", "_", "\\", "#", "# x", "> y", ">", "- ", "-", "--", "1. a", "2)", "---", "***", "a\nb",
      "x\n# t", "[lien](u)", "`c`", "&amp;", "  -", "Z", "<http://x.fr>", "![i](j)", "a  ", "=", "&#97;",
      "    x", "\tx", " x ", "  ", "x\n===", "\n", "[c]", "a \n b"};
  // KORVEX_GRAINE replays another run.
  const char* rejouer = std::getenv("KORVEX_GRAINE");
  // Without the variable the seed is 1806, so ordinary runs repeat.
  const std::uint32_t graine = rejouer ? std::uint32_t(std::stoul(rejouer)) : 1806;
  std::cout << "graine " << graine << " (KORVEX_GRAINE=" << graine << " pour rejouer)\n";
  std::mt19937 hasard(graine);
  int remplaces = 0, ignores = 0;
  for (int n = 0; n < 900; ++n) {
    std::string md;
    const std::size_t taille = 3 + hasard() % 14;
    for (std::size_t k = 0; k < taille; ++k) md += morceaux[hasard() % morceaux.size()];
    const TexteEditeur avant = texte_editeur(md);
    const std::u32string& visible = avant.caracteres;
    if (visible.empty()) continue;
    // A query cut from the visible text, without a line feed.
    const std::size_t de = hasard() % visible.size();
    std::u32string requete32 = visible.substr(de, 1 + hasard() % 3);
    // A blank query would find nothing, and a line feed may join two blocks and have no bytes to
    // replace.
    if (requete32.find(U'\n') != std::u32string::npos || rogner(en_utf8(requete32)).empty()) continue;
    const std::string requete = en_utf8(requete32);
    const std::string remplacement = remplacements[hasard() % remplacements.size()];
    poser(md);

    const OptionsRecherche opt{};
    auto coups = avec_connexion([&](base::Connexion& c) { return rechercher(c, requete, opt); });
    ASSERT_TRUE(coups);
    std::vector<Choix> choix;
    std::vector<std::size_t> rangs_choisis;
    // Takes about two in three of the replaceable hits; those left out show whether a replace
    // touches too much. occurrence is a rank within the text, kept for finding the hit's position
    // later.
    for (const Trouvaille& t : *coups)
      if (t.champ == "texte" && t.remplacable && hasard() % 3 != 0) {
        choix.push_back({.noeud_id = scene, .champ = "texte", .occurrence = t.occurrence, .trouve = t.trouve,
                         .avant = t.avant});
        rangs_choisis.push_back(std::size_t(t.occurrence));
      }
    auto b = avec_connexion([&](base::Connexion& c) {
      return remplacer(c, requete, remplacement, opt, choix, heure("2025-06-02T12:00:00"));
    });
    ASSERT_TRUE(b) << b.error();
    const std::string nouveau = texte_scene();
    const std::string trace = "graine " + std::to_string(graine) + ", markdown «" + md + "», requête «" + requete +
                              "», remplacement «" + remplacement + "», devenu «" + nouveau + "»";
    ASSERT_EQ(b->remplaces + b->ignores, std::int64_t(choix.size())) << trace;
    remplaces += int(b->remplaces);
    ignores += int(b->ignores);

    // The same query and options as for rechercher give the same hits in the same order, so a rank
    // picks its position here. Positions refer to the text shown before the replace, like visible.
    const std::vector<std::size_t> positions = trouver_occurrences(visible, requete32, opt);
    std::vector<std::size_t> choisies;
    for (std::size_t r : rangs_choisis) choisies.push_back(positions[r]);
    const TexteEditeur apres = texte_editeur(nouveau);
    ASSERT_EQ(apres.structure, avant.structure) << trace;
    const std::u32string par = en_caracteres(remplacement);
    // The balance says how many choices were replaced, not which, so the reading tries the ways of
    // sharing that number among them.
    ASSERT_TRUE(LectureDUnChoix(apres.caracteres, visible, choisies, requete32.size(), par)
                    .avec(std::size_t(b->remplaces)))
        << trace << ", lu «" << en_utf8(apres.caracteres) << "»";
  }
  // A remplacer that ignored each choice would pass the loop, since the text would not change;
  // these totals rule that out.
  EXPECT_GT(remplaces, 200);  // the generator really exercises replacing
  EXPECT_LT(ignores, remplaces / 4);  // and setting aside stays the exception
}

}  // namespace
}  // namespace korvex
