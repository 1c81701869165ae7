/*
 * Checks the cards for places and objects: creation, short list, full reading, rewriting and
 * deletion, mostly through the dispatcher. Answers are compared as exact JSON text, which also
 * fixes key order and spacing, while SQL reads show what was really stored. Many tests damage or
 * delete rows directly with SQL, then watch how the commands cope. The two list columns hold JSON
 * text, and much of the file is about what happens when that text cannot be read.
 */
#include "bible/elements.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "application/json.hpp"
#include "application/langue.hpp"
#include "essais.hpp"

namespace korvex {
namespace {

using essais::objet;

// A real collection of stories (story, scene) created through the dispatcher, without cards.
class Elements : public essais::LivreEssai {
 protected:
  Elements() : LivreEssai("livres/Nouvelles.korvex") {}

  // Two titles give a tree of two levels, so a scene is at level 1 here.
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(creer_livre("Nouvelles", "nouvelle", {"Nouvelle 1", "Scène 1"})); }

  // Hands back the raw answer, for the tests that expect a refusal; `nouveau` builds on it for
  // those that need a card and its id.
  Reponse ajouter(const std::string& sorte, const std::string& nom) {
    return appeler("ajouter_element", {{"sorte", sorte}, {"nom", nom}});
  }
  std::int64_t nouveau(const std::string& sorte, const std::string& nom) {
    auto r = ajouter(sorte, nom);
    EXPECT_TRUE(r) << r.error();
    return r ? lire_json(*r).value().get<std::int64_t>() : -1;
  }
  std::string lire(std::int64_t id) {
    auto r = essai.appeler("lire_element", objet({{"id", id}}));
    return r ? *r : "erreur : " + r.error();
  }
  // Each card as "id|sorte|nom|ordre", by id.
  std::string lignes() {
    // The inner query sorts before the rows are joined, and `ifnull` turns an empty table into ""
    // instead of NULL. The order is a real number, so 1 prints as 1.0.
    return texte("SELECT ifnull(group_concat(l, ';'), '') FROM (SELECT id || '|' || sorte || '|' || nom || '|' || "
                 "ordre AS l FROM element ORDER BY id)");
  }
};

// The name goes in without JSON escaping, so callers must pass names without quotes or
// backslashes.
std::string court(std::int64_t id, const std::string& sorte, const std::string& nom) {
  return R"({"id":)" + std::to_string(id) + R"(,"sorte":")" + sorte + R"(","nom":")" + nom + R"("})";
}

TEST_F(Elements, LesPlacesEtLesObjetsPartagentUnSeulCompte) {
  const std::string date_du_livre = texte("SELECT modifie_le FROM livre WHERE id = 1");
  const std::int64_t o1 = nouveau("objet", "Boussole"), o2 = nouveau("objet", "Lanterne");
  const std::int64_t l1 = nouveau("lieu", " \n Le port\r\n ");
  // The place gets 3.0, not 1.0: it follows the two objects in one shared numbering. Its name lost
  // the white space and line breaks at both ends, while the space inside stays.
  EXPECT_EQ(lignes(), std::to_string(o1) + "|objet|Boussole|1.0;" + std::to_string(o2) + "|objet|Lanterne|2.0;" +
                          std::to_string(l1) + "|lieu|Le port|3.0");
  // A new card starts bare.
  EXPECT_EQ(lire(l1), R"({"id":)" + std::to_string(l1) +
                          R"(,"sorte":"lieu","nom":"Le port","surnoms":[],"image":null,"description":"",)"
                          R"("champs_libres":[]})");
  // Adding cards leaves the book's own modification date as it was.
  EXPECT_EQ(texte("SELECT modifie_le FROM livre WHERE id = 1"), date_du_livre);
}

TEST_F(Elements, LaListeCourteSuitLaSorteDemandee) {
  const std::int64_t o = nouveau("objet", "Boussole"), l = nouveau("lieu", "Phare"), m = nouveau("lieu", "Anse");
  // Equal orders for the last two: the name decides, byte by byte.
  executer("UPDATE element SET ordre = 2 WHERE nom IN ('Phare', 'Anse')");
  // Boussole has order 1 and comes first. Anse and Phare share order 2, and Anse wins by name
  // although Phare has the lower id.
  const std::string tous = "[" + court(o, "objet", "Boussole") + "," + court(m, "lieu", "Anse") + "," +
                           court(l, "lieu", "Phare") + "]";
  // A missing or null kind means no filter. Any text is compared exactly, with no trimming or
  // change of case, and one that matches no card gives an empty list, not an error.
  struct Cas {
    const char* nom;
    Json arguments;
    std::string attendu;
  } cas[] = {
      {"no kind", Json::object(), tous},
      {"null", objet({{"sorte", nullptr}}), tous},
      {"places", objet({{"sorte", "lieu"}}), "[" + court(m, "lieu", "Anse") + "," + court(l, "lieu", "Phare") + "]"},
      {"objects", objet({{"sorte", "objet"}}), "[" + court(o, "objet", "Boussole") + "]"},
      {"a capital", objet({{"sorte", "Lieu"}}), "[]"},
      {"a space", objet({{"sorte", "lieu "}}), "[]"},
      {"empty", objet({{"sorte", ""}}), "[]"},
      {"another word", objet({{"sorte", "personnage"}}), "[]"},
  };
  for (const Cas& k : cas) {
    SCOPED_TRACE(k.nom);
    auto r = essai.appeler("elements_courts", k.arguments);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, k.attendu);
  }
  // A kind of the wrong JSON type fails while the arguments are read, unlike an unknown word,
  // which is a valid filter.
  auto refuse = essai.appeler("elements_courts", objet({{"sorte", 1}}));
  ASSERT_FALSE(refuse);
  EXPECT_EQ(refuse.error(), "invalid args `sorte` for command `elements_courts`: invalid type: integer, expected a string");
}

TEST_F(Elements, UneSorteInconnueEstRefuseeSansRienAjouter) {
  nouveau("lieu", "Phare");
  const std::string avant = lignes();
  for (bool anglais : {false, true}) {
    definir_langue(anglais ? "en" : "fr");
    // Adding is stricter than listing: a kind that is not exactly right is an error. It is not
    // trimmed either, whereas the name is.
    for (const char* sorte : {"Lieu", " lieu", "lieu\n", "personnage", "", "OBJET"}) {
      SCOPED_TRACE(sorte);
      auto r = ajouter(sorte, "Quai");
      ASSERT_FALSE(r) << *r;
      EXPECT_EQ(r.error(), anglais ? "Unknown kind of card." : "Sorte de fiche inconnue.");
    }
  }
  // Back to French, the language the other tests expect in their messages.
  definir_langue("fr");
  EXPECT_EQ(lignes(), avant);
}

TEST_F(Elements, UnLivreEnLectureSeuleRefuseAvantDeRegarderLaSorte) {
  const std::int64_t l = nouveau("lieu", "Phare");
  rouvrir(true);
  // With "personnage" both refusals could apply; getting LECTURE_SEULE shows that the read-only
  // check comes first.
  for (const char* sorte : {"lieu", "personnage"}) {
    SCOPED_TRACE(sorte);
    auto r = ajouter(sorte, "Quai");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "LECTURE_SEULE");
  }
  auto r = essai.appeler("elements_courts");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, "[" + court(l, "lieu", "Phare") + "]");
  EXPECT_EQ(lire(l), R"({"id":)" + std::to_string(l) +
                         R"(,"sorte":"lieu","nom":"Phare","surnoms":[],"image":null,"description":"","champs_libres":[]})");
}

TEST_F(Elements, UneFicheAbsenteEstIntrouvable) {
  const std::int64_t l = nouveau("lieu", "Phare");
  executer("DELETE FROM element WHERE id = " + std::to_string(l));
  EXPECT_EQ(lire(l), "erreur : Fiche introuvable.");
  // Declared after the French check, because messages are in English from here on.
  essais::LangueAnglaise anglais;
  EXPECT_EQ(lire(l), "erreur : Card not found.");
}

// A list column read back: one JSON array with only white space around it, every element of the
// right shape; anything else gives an empty list and leaves the stored text alone.
TEST_F(Elements, UneColonneDeListeIllisibleSeLitCommeUneListeVide) {
  const std::int64_t l = nouveau("lieu", "Phare");
  // The two columns are judged separately: with the key given twice, the nicknames survive and the
  // free fields are dropped. Within one column it is all or nothing, so ["a",1,"b"] reads as an
  // empty list. A free field may be an object, whose unknown keys are ignored, or an array of
  // exactly two texts, read as name then value.
  struct Cas {
    const char* nom;
    std::string surnoms, champs_libres;
    std::string attendu;  // "surnoms" and "champs_libres" of the answer
  } cas[] = {
      {"sound lists", R"(["Le vieux phare",""," x "])", R"([{"nom":"Hauteur","valeur":"30 m"}])",
       R"("surnoms":["Le vieux phare",""," x "],"image":null,"description":"",)"
       R"("champs_libres":[{"nom":"Hauteur","valeur":"30 m"}])"},
      {"white space around", " \n\t[\"a\"]\r\n ", " [ [\"Âge\" , \"40\"] ] ",
       R"("surnoms":["a"],"image":null,"description":"","champs_libres":[{"nom":"Âge","valeur":"40"}])"},
      {"not JSON", "pas du json", "{", R"("surnoms":[],"image":null,"description":"","champs_libres":[])"},
      {"empty texts", "", "", R"("surnoms":[],"image":null,"description":"","champs_libres":[])"},
      {"a string, an object", R"("Phare")", R"({"nom":"a","valeur":"b"})",
       R"("surnoms":[],"image":null,"description":"","champs_libres":[])"},
      {"one bad element drops the list", R"(["a",1,"b"])", R"([{"nom":"a","valeur":"b"},{"nom":"c"}])",
       R"("surnoms":[],"image":null,"description":"","champs_libres":[])"},
      {"something after the array", R"(["a"] ["b"])", R"([] x)",
       R"("surnoms":[],"image":null,"description":"","champs_libres":[])"},
      {"a pair of three texts, a null", R"([null])", R"([["a","b","c"]])",
       R"("surnoms":[],"image":null,"description":"","champs_libres":[])"},
      {"a key given twice", R"(["a"])", R"([{"nom":"a","nom":"b","valeur":"c"}])",
       R"("surnoms":["a"],"image":null,"description":"","champs_libres":[])"},
      {"a byte-order mark", "\xEF\xBB\xBF[\"a\"]", R"([{"nom":"a","valeur":"b","autre":[1]}])",
       R"("surnoms":[],"image":null,"description":"","champs_libres":[{"nom":"a","valeur":"b"}])"},
      {"nesting past the limit", std::string(600, '[') + std::string(600, ']'), R"([[]])",
       R"("surnoms":[],"image":null,"description":"","champs_libres":[])"},
  };
  for (const Cas& k : cas) {
    SCOPED_TRACE(k.nom);
    // The texts are bound as parameters, so quotes, line breaks and the byte-order mark reach the
    // column unchanged. An ASSERT in the lambda leaves just the lambda; the checks below still
    // run.
    avec_connexion([&](base::Connexion& c) {
      auto ok = c.modifier("UPDATE element SET surnoms = ?1, champs_libres = ?2 WHERE id = ?3", k.surnoms,
                           k.champs_libres, l);
      ASSERT_TRUE(ok) << ok.error();
    });
    EXPECT_EQ(lire(l), R"({"id":)" + std::to_string(l) + R"(,"sorte":"lieu","nom":"Phare",)" + k.attendu + "}");
    // Reading must not repair the column: the stored text is still what the case wrote, even when
    // the answer showed an empty list.
    EXPECT_EQ(texte("SELECT surnoms FROM element WHERE id = " + std::to_string(l)), k.surnoms);
    EXPECT_EQ(texte("SELECT champs_libres FROM element WHERE id = " + std::to_string(l)), k.champs_libres);
  }
}

// A blob is stored as it comes whatever the column's affinity: the read refuses it rather than
// take its bytes for text.
TEST_F(Elements, UneColonneDUnAutreTypeEstUneErreurDuFichier) {
  const std::int64_t l = nouveau("lieu", "Phare");
  // The wrong storage type is an error for the whole card, whereas a list column holding
  // unreadable text merely reads as empty.
  for (const char* changement : {"image = x'FFD8'", "surnoms = x'5B5D'", "nom = x'41'"}) {
    SCOPED_TRACE(changement);
    executer(std::string("UPDATE element SET ") + changement);
    const std::string r = lire(l);
    EXPECT_TRUE(r.starts_with("erreur : Erreur du fichier : ")) << r;
    // Puts all three columns back so that the next case has a single damaged one. There is one
    // card, so no WHERE is needed.
    executer("UPDATE element SET image = NULL, surnoms = '[]', nom = 'Phare'");
  }
  auto r = essai.appeler("elements_courts");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, "[" + court(l, "lieu", "Phare") + "]");
}

// A full record as sent to `modifier_element`. The outer spaces, the empty nickname and the free
// field given as a pair are there to show what is kept as sent and what is rewritten.
Json carte(std::int64_t id, const std::string& sorte) {
  return objet({{"id", id},
                {"sorte", sorte},
                {"nom", " Le phare "},
                {"surnoms", Json::array({"la tour", ""})},
                {"image", "data:image/jpeg;base64,AAA="},
                {"description", " haut \n"},
                {"champs_libres", Json::array({Json::array({"Hauteur", "30 m"})})}});
}

TEST_F(Elements, ModifierGardeToutSaufLaSorte) {
  const std::int64_t l = nouveau("lieu", "Phare"), o = nouveau("objet", "Lanterne");
  const std::string date_du_livre = texte("SELECT modifie_le FROM livre WHERE id = 1");
  // A kind that differs from the stored one changes nothing of the kind.
  ASSERT_EQ(appeler("modifier_element", {{"element", carte(l, "objet")}}).value_or("refusé"), "null");
  // The name keeps its outer spaces: a modification stores it as given, unlike an addition, which
  // trims it.
  EXPECT_EQ(lire(l), R"({"id":)" + std::to_string(l) +
                         R"(,"sorte":"lieu","nom":" Le phare ","surnoms":["la tour",""],)"
                         R"("image":"data:image/jpeg;base64,AAA=","description":" haut \n",)"
                         R"("champs_libres":[{"nom":"Hauteur","valeur":"30 m"}]})");
  // The pair ["Hauteur", "30 m"] was sent, but the column holds the object form with named keys.
  EXPECT_EQ(texte("SELECT champs_libres FROM element WHERE id = " + std::to_string(l)),
            R"([{"nom":"Hauteur","valeur":"30 m"}])");
  // Kind and order are untouched: the card is still a place at 1.0 although the record said
  // "objet".
  EXPECT_EQ(lignes(), std::to_string(l) + "|lieu| Le phare |1.0;" + std::to_string(o) + "|objet|Lanterne|2.0");
  EXPECT_EQ(texte("SELECT modifie_le FROM livre WHERE id = 1"), date_du_livre);
  // Without `image`, the picture goes.
  Json sans = carte(l, "lieu");
  sans.erase("image");
  ASSERT_TRUE(appeler("modifier_element", {{"element", sans}}));
  // Leaving the picture out clears the column; it does not mean "keep the present one".
  EXPECT_EQ(valeur("SELECT image IS NULL FROM element WHERE id = ?1", l), 1);
}

TEST_F(Elements, ModifierOuSupprimerUneFicheAbsente) {
  const std::int64_t l = nouveau("lieu", "Phare"), o = nouveau("objet", "Lanterne");
  ASSERT_EQ(appeler("supprimer_element", {{"id", o}}).value_or("refusé"), "null");
  const std::string avant = lignes();
  // Modifying an absent card is an error, whereas deleting it a second time, further down, answers
  // null.
  auto r = appeler("modifier_element", {{"element", carte(o, "objet")}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Fiche introuvable.");
  {
    essais::LangueAnglaise anglais;
    r = appeler("modifier_element", {{"element", carte(o, "objet")}});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Card not found.");
  }
  EXPECT_EQ(appeler("supprimer_element", {{"id", o}}).value_or("refusé"), "null");
  EXPECT_EQ(lignes(), avant);
  EXPECT_EQ(lignes(), std::to_string(l) + "|lieu|Phare|1.0");
}

TEST_F(Elements, UnRecordSansSesListesEstRefuseAvantLeLivre) {
  const std::int64_t l = nouveau("lieu", "Phare");
  Json j = carte(l, "lieu");
  j.erase("surnoms");
  auto r = appeler("modifier_element", {{"element", j}});
  ASSERT_FALSE(r);
  // The picture may be left out of a record but the nicknames may not. The message names the
  // argument and the missing field, and the card keeps its old name.
  EXPECT_EQ(r.error(), "invalid args `element` for command `modifier_element`: missing field `surnoms`");
  EXPECT_EQ(lignes(), std::to_string(l) + "|lieu|Phare|1.0");
}

TEST_F(Elements, UneColonneDeListeIllisibleEstRemplaceeALaProchaineEcriture) {
  const std::int64_t l = nouveau("lieu", "Phare");
  // The second column is valid JSON, but its element has no `valeur`, so that list is unreadable
  // too.
  executer("UPDATE element SET surnoms = 'pas du json', champs_libres = '[{\"nom\":\"a\"}]'");
  const std::string lu = lire(l);
  EXPECT_EQ(texte("SELECT surnoms || champs_libres FROM element"), R"(pas du json[{"nom":"a"}])");
  // Sends back exactly what was read. The reading gave empty lists, so this write replaces both
  // damaged texts with [].
  ASSERT_EQ(appeler("modifier_element", {{"element", lire_json(lu).value()}}).value_or("refusé"), "null");
  EXPECT_EQ(texte("SELECT surnoms || champs_libres FROM element"), "[][]");
  EXPECT_EQ(lire(l), lu);
}

// Deleting a place leaves its scenes without a place; deleting an object unticks it.
TEST_F(Elements, SupprimerUneFicheLaRetireDesScenes) {
  const std::int64_t l = nouveau("lieu", "Phare"), o = nouveau("objet", "Lanterne"), o2 = nouveau("objet", "Clé");
  // Level 1 is the scene in a collection of stories.
  const std::int64_t scene = valeur("SELECT id FROM noeud WHERE niveau = 1");
  ASSERT_TRUE(appeler("modifier_fiche",
                      {{"id", scene},
                       {"fiche", objet({{"resume", ""}, {"statut", "brouillon"}, {"point_de_vue_id", nullptr},
                                        {"personnages", Json::array()}, {"lieu_id", l}, {"objets", Json::array({o, o2})},
                                        {"fils", Json::array()}, {"date_histoire", ""}, {"couleur", ""}})}}));
  ASSERT_TRUE(appeler("supprimer_element", {{"id", l}}));
  ASSERT_TRUE(appeler("supprimer_element", {{"id", o}}));
  // Counting by id and NULL together proves two things: the scene still exists, and its place is
  // gone.
  EXPECT_EQ(valeur("SELECT count(*) FROM noeud WHERE id = ?1 AND lieu_id IS NULL", scene), 1);
  // o2 was ticked with o on the same scene and must stay, so one lone id is expected.
  EXPECT_EQ(texte("SELECT group_concat(element_id) FROM noeud_element"), std::to_string(o2));
}

TEST_F(Elements, UnLivreEnLectureSeuleNeChangeAucuneFiche) {
  const std::int64_t l = nouveau("lieu", "Phare");
  rouvrir(true);
  for (auto [commande, arguments] : {std::pair{"modifier_element", objet({{"element", carte(l, "lieu")}})},
                                     std::pair{"supprimer_element", objet({{"id", l}})}}) {
    SCOPED_TRACE(commande);
    auto r = appeler(commande, arguments);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "LECTURE_SEULE");
  }
  // Reading still works on a read-only book. The loaded card is then given straight to
  // `ecrire_element`, which has to refuse by itself, without the dispatcher.
  auto e = avec_connexion([&](base::Connexion& c) { return charger_element(c, l); });
  ASSERT_TRUE(e) << e.error();
  auto emplacement = essai.app.etat->livre_ouvert.verrouiller();
  auto ok = ecrire_element(emplacement->value(), *e);
  ASSERT_FALSE(ok);
  EXPECT_EQ(ok.error(), "LECTURE_SEULE");
}

// These functions turn lists into column text and back without a book, so no fixture is needed.
TEST(ColonnesDeListe, EcritesEnJsonCompact) {
  EXPECT_EQ(texte_surnoms({}), "[]");
  EXPECT_EQ(texte_surnoms({"Jo", "", " le \"Rouge\" "}), R"(["Jo",""," le \"Rouge\" "])");
  EXPECT_EQ(texte_champs_libres({{"Âge", "40"}, {"", ""}}), R"([{"nom":"Âge","valeur":"40"},{"nom":"","valeur":""}])");
  // What is written reads back equal, so the writer and the reader agree on the format.
  EXPECT_EQ(lire_colonne_champs_libres(texte_champs_libres({{"a", "b"}})), (std::vector<ChampLibre>{{"a", "b"}}));
}

}  // namespace
}  // namespace korvex
