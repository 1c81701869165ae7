/*
 * Checks the planning card kept on a book's nodes (part, chapter or scene): its JSON form, the
 * reading and saving commands, the links to characters, places, objects and threads, and the
 * refusals. The database tests share a fixture that creates a book, seeds linkable rows and moves
 * the clock. They send cards through the dispatcher as JSON and read them back the same way, or
 * call the record's functions directly where the transaction or the read-only guard is the
 * subject. Refusal tests take a text snapshot of the book beforehand and compare it afterwards, so
 * a partial write shows.
 */
#include "manuscrit/fiche.hpp"

#include <gtest/gtest.h>

#include <cstdint>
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
using essais::heure;
using essais::objet;

// Compared as text, so the order of the keys counts as well as their values. Both single ids are
// null and the three lists are present but empty.
const std::string carte_vide =
    R"({"resume":"","statut":"brouillon","point_de_vue_id":null,"personnages":[],"lieu_id":null,)"
    R"("objets":[],"fils":[],"date_histoire":"","couleur":""})";

// A card as the page sends it, with every key.
Json carte(std::string resume = "", std::string statut = "brouillon", Json point_de_vue = nullptr,
           std::vector<std::int64_t> personnages = {}, Json lieu = nullptr, std::vector<std::int64_t> objets = {},
           std::vector<std::int64_t> fils = {}, std::string date = "", std::string couleur = "") {
  // The lists are typed as vectors, so an omitted one is still sent as an empty array. That
  // matters because a card without one of its list keys is refused, whereas a null id is accepted.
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

// A real novel (part, chapter, scene) created through the dispatcher, with characters, places,
// objects and threads seeded by hand: 3 and 7 are characters, 10 and 11 places, 20 and 21
// objects, 30 and 31 threads.
class FicheScene : public essais::LivreEssai {
 protected:
  FicheScene() : LivreEssai("livres/Roman.korvex") {}

  // A fatal assertion inside creer_livre would return from that function only; the wrapper makes
  // SetUp stop too, before the queries below run on a book that was not created.
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(creer_livre("Roman", "roman", {"Partie 1", "Chapitre 1", "Scène 1"}));
    // The ids are read back by level (0 part, 1 chapter, 2 scene) instead of being assumed. Each
    // query counts on the book holding a single node of that level at this point.
    partie = valeur<std::int64_t>("SELECT id FROM noeud WHERE niveau = 0");
    chapitre = valeur<std::int64_t>("SELECT id FROM noeud WHERE niveau = 1");
    scene = valeur<std::int64_t>("SELECT id FROM noeud WHERE niveau = 2");
    // The four kinds use separate id ranges, so an id given in the wrong place is recognisable: 20
    // is no thread and 10 is no character. Places and objects share one table and differ only by
    // `sorte`, which is what the filtering cases rely on.
    executer(
        "INSERT INTO personnage (id, nom) VALUES (3, 'Anna'), (7, 'Boris');"
        "INSERT INTO element (id, sorte, nom) VALUES (10, 'lieu', 'Le port'), (11, 'lieu', 'La gare'),"
        " (20, 'objet', 'La lettre'), (21, 'objet', 'Le couteau');"
        "INSERT INTO fil (id, nom) VALUES (30, 'Enquête'), (31, 'Amour');");
    // Later than the book's creation, so that every date a save moves shows it.
    essai.plateforme.horloge = heure("2025-03-15T10:00:00");
  }

  // Every column a card write may touch, every link row and the book's date, as one text.
  std::string etat_du_livre() {
    // In SQL, joining a NULL with || makes the whole text NULL, and group_concat over no rows is
    // NULL. Hence the ifnull around the nullable ids and around each link list, which may be
    // empty. Links are written as node:target, so node 5 linked to character 3 gives "5:3", and
    // they are sorted to make two snapshots comparable.
    return valeur<std::string>(
        "SELECT (SELECT group_concat(l, ';') FROM (SELECT id || '|' || resume || '|' || statut || '|' ||"
        " ifnull(point_de_vue_id, '-') || '|' || ifnull(lieu_id, '-') || '|' || date_histoire || '|' || couleur ||"
        " '|' || modifie_le AS l FROM noeud ORDER BY id))"
        " || '#' || ifnull((SELECT group_concat(l, ';') FROM (SELECT noeud_id || ':' || personnage_id AS l"
        " FROM noeud_personnage ORDER BY 1)), '')"
        " || '#' || ifnull((SELECT group_concat(l, ';') FROM (SELECT noeud_id || ':' || element_id AS l"
        " FROM noeud_element ORDER BY 1)), '')"
        " || '#' || ifnull((SELECT group_concat(l, ';') FROM (SELECT noeud_id || ':' || fil_id AS l"
        " FROM noeud_fil ORDER BY 1)), '')"
        " || '#' || (SELECT modifie_le FROM livre WHERE id = 1)");
  }
  std::string modifie_le_livre() { return valeur<std::string>("SELECT modifie_le FROM livre WHERE id = 1"); }

  // Reading needs only the node's id. A successful reply holds the card as JSON text, which is why
  // tests either compare it whole or parse it first.
  Reponse lire(std::int64_t id) { return essai.appeler("lire_fiche", objet({{"id", id}})); }
  // Saving also sends the book's path, a required argument. The card is passed on as it is, so a
  // test can hand over one with missing, extra or invalid values.
  Reponse modifier(std::int64_t id, const Json& fiche) {
    return essai.appeler("modifier_fiche", objet({{"chemin", chemin.string()}, {"id", id}, {"fiche", fiche}}));
  }

  std::int64_t partie = 0, chapitre = 0, scene = 0;
};

// ---------------------------------------------------------------------------------------------
// The record

TEST(Fiche, JsonParDefautEtOrdreDesCles) {
  // Comparing the written text pins the key order and shows that empty optionals come out as null,
  // not as absent keys.
  EXPECT_EQ(ecrire_json(json_fiche(Fiche{})), carte_vide);
  // Fiche is filled by position, here and in the tests below: summary, status, point of view,
  // characters, place, objects, threads, story date, colour. Changing the order of its members
  // would change the meaning of these lists.
  Fiche pleine{"Un résumé", "a_relire", 3, {3, 7}, 10, {20}, {30, 31}, "an 1", "vert"};
  EXPECT_EQ(ecrire_json(json_fiche(pleine)),
            R"({"resume":"Un résumé","statut":"a_relire","point_de_vue_id":3,"personnages":[3,7],"lieu_id":10,)"
            R"("objets":[20],"fils":[30,31],"date_histoire":"an 1","couleur":"vert"})");
  // What is written is read back the same.
  EXPECT_EQ(en_fiche(json_fiche(pleine)), pleine);
  // The default record covers the other half of the round trip: null ids must come back as empty
  // optionals.
  EXPECT_EQ(en_fiche(json_fiche(Fiche{})), Fiche{});
}

TEST(Fiche, StatutsEtCouleurs) {
  // Order is checked along with content. The list of colours further down starts with the empty
  // text, which is also the default colour.
  EXPECT_EQ(std::vector<std::string_view>(statuts_scene.begin(), statuts_scene.end()),
            (std::vector<std::string_view>{"idee", "brouillon", "a_relire", "termine"}));
  EXPECT_EQ(statut_par_defaut, "brouillon");
  EXPECT_EQ(Fiche{}.statut, "brouillon");
  EXPECT_EQ(std::vector<std::string_view>(couleurs_scene.begin(), couleurs_scene.end()),
            (std::vector<std::string_view>{"", "rouge", "orange", "jaune", "vert", "bleu", "violet", "rose", "gris"}));
  // The refused texts are near misses of the known ones: another case, a space before or after, an
  // accent, a space for the underscore. The match is therefore exact, with no trimming or folding.
  struct Cas {
    const char* statut;
    bool connu;
  } cas[] = {
      {"idee", true},     {"brouillon", true}, {"a_relire", true},   {"termine", true},
      {"Brouillon", false}, {"brouillon ", false}, {" idee", false}, {"", false},
      {"terminé", false}, {"a relire", false}, {"TERMINE", false},
  };
  for (const Cas& k : cas) {
    SCOPED_TRACE(k.statut);
    EXPECT_EQ(statut_connu(k.statut), k.connu);
  }
  // The length is given explicitly because a view built from the bare literal would stop at the
  // NUL and see the known status "idee".
  EXPECT_FALSE(statut_connu(std::string_view("idee\0", 5))) << "an embedded NUL is another text";
}

// ---------------------------------------------------------------------------------------------
// Reading

TEST_F(FicheScene, UnNoeudNeufARecuLaFicheParDefaut) {
  // The three levels are covered because a card belongs to any node, not just to scenes.
  for (std::int64_t id : {partie, chapitre, scene}) {
    SCOPED_TRACE(id);
    auto r = lire(id);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, carte_vide);
  }
  // A row inserted with nothing but the required columns reads the same.
  executer("INSERT INTO noeud (id, parent_id, ordre, niveau, titre, modifie_le) VALUES (50, NULL, 9, 0, 'P', 'x')");
  // With value_or, a failed read turns into a plain mismatch against "?" and the test goes on to
  // report it.
  EXPECT_EQ(lire(50).value_or("?"), carte_vide);
}

TEST_F(FicheScene, LireUnNoeudInconnu) {
  // The message follows the language set at the time of the call, so both languages are tried on
  // the same ids.
  for (bool anglais : {false, true}) {
    definir_langue(anglais ? "en" : "fr");
    for (std::int64_t id : {std::int64_t{999}, std::int64_t{0}, std::int64_t{-1}}) {
      auto r = lire(id);
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), anglais ? "Item not found in the book." : "Élément introuvable dans le livre.");
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Writing

TEST_F(FicheScene, AllerRetourDUneFicheComplete) {
  // Taken before any save. The check near the end that it differs from the fixture's clock proves
  // that the saves moved the date, and that it was not already equal.
  const std::string avant = modifie_le_livre();
  // `relue` is the exact text expected from the next read. Lists come back in ascending order
  // whatever order was sent: characters {7, 3} read as [3,7] and objects {21, 20} as [20,21].
  // Texts keep their outer spaces and line breaks.
  struct Cas {
    const char* nom;
    Json fiche;
    std::string relue;
  } cas[] = {
      {"every field, texts kept exactly as sent",
       carte("  Deux phrases.\nLa seconde…  ", "a_relire", 7, {7, 3}, 11, {21, 20}, {31, 30}, " 12 mai, l'an 3 ",
             "violet"),
       R"({"resume":"  Deux phrases.\nLa seconde…  ","statut":"a_relire","point_de_vue_id":7,"personnages":[3,7],)"
       R"("lieu_id":11,"objets":[20,21],"fils":[30,31],"date_histoire":" 12 mai, l'an 3 ","couleur":"violet"})"},
      {"a colour outside the offered ones is free text", carte("", "idee", nullptr, {}, nullptr, {}, {}, "", "fuchsia"),
       R"({"resume":"","statut":"idee","point_de_vue_id":null,"personnages":[],"lieu_id":null,"objets":[],)"
       R"("fils":[],"date_histoire":"","couleur":"fuchsia"})"},
      {"empty lists remove every link of the three kinds", carte("", "termine"),
       R"({"resume":"","statut":"termine","point_de_vue_id":null,"personnages":[],"lieu_id":null,"objets":[],)"
       R"("fils":[],"date_histoire":"","couleur":""})"},
  };
  for (std::int64_t id : {scene, chapitre, partie}) {
    for (const Cas& k : cas) {
      SCOPED_TRACE(std::string(k.nom) + " on node " + std::to_string(id));
      // Every card replaces a full one, so that what goes away shows.
      ASSERT_TRUE(modifier(id, carte("plein", "idee", 3, {3, 7}, 10, {20, 21}, {30, 31}, "d", "gris")));
      auto r = modifier(id, k.fiche);
      ASSERT_TRUE(r) << r.error();
      // A save has nothing to return, so its successful reply is the JSON text null.
      EXPECT_EQ(*r, "null");
      EXPECT_EQ(lire(id).value_or("?"), k.relue);
    }
  }
  // The other nodes' cards are untouched by the last writes on the part.
  ASSERT_TRUE(modifier(scene, carte("scène", "idee", 3, {3}, 10, {20}, {30})));
  // The chapter is saved after the scene and with a nearly empty card. If a write or a link
  // removal were not limited to its own node, the scene's card read next would have lost its
  // values.
  ASSERT_TRUE(modifier(chapitre, carte("chapitre")));
  EXPECT_EQ(lire(scene).value_or("?"),
            R"({"resume":"scène","statut":"idee","point_de_vue_id":3,"personnages":[3],"lieu_id":10,)"
            R"("objets":[20],"fils":[30],"date_histoire":"","couleur":""})");
  // The node's date and the book's take the time of the save.
  EXPECT_NE(avant, "2025-03-15T10:00:00");
  EXPECT_EQ(modifie_le_livre(), "2025-03-15T10:00:00");
  // The clock moves forward a day and only the scene is saved. The scene and the book must then
  // show the 16th while the chapter stays on the 15th.
  essai.plateforme.horloge = heure("2025-03-16T08:30:00");
  ASSERT_TRUE(modifier(scene, carte("encore")));
  EXPECT_EQ(modifie_le_livre(), "2025-03-16T08:30:00");
  EXPECT_EQ(valeur<std::string>("SELECT modifie_le FROM noeud WHERE id = " + std::to_string(scene)),
            "2025-03-16T08:30:00");
  EXPECT_EQ(valeur<std::string>("SELECT modifie_le FROM noeud WHERE id = " + std::to_string(chapitre)),
            "2025-03-15T10:00:00");
}

// References that fit no row of the right kind are dropped without an error: the save succeeds, a
// single id becomes null and a list keeps what remains. Objects {21, 10, 20, 20, 3, 999, -1} lose
// the place 10, the character 3 and the unknown 999 and -1, then the repeated 20, and read as
// [20,21].
TEST_F(FicheScene, LiensAuxPersonnagesLieuxObjetsEtFils) {
  // Character 5 existed and was deleted; 999 never existed.
  executer("INSERT INTO personnage (id, nom) VALUES (5, 'Disparu'); DELETE FROM personnage WHERE id = 5");
  // The last five members are the expected values after the save, in the order they are checked.
  // In the case with a known point of view the character list stays empty: naming character 7
  // there does not add it to the list.
  struct Cas {
    const char* nom;
    Json fiche;
    Json point_de_vue, personnages, lieu, objets, fils;
  } cas[] = {
      {"repeated and unknown characters", carte("", "idee", nullptr, {7, 3, 7, 999}), nullptr, {3, 7}, nullptr,
       Json::array(), Json::array()},
      {"a known point of view", carte("", "idee", 7), 7, Json::array(), nullptr, Json::array(), Json::array()},
      {"a point of view naming a deleted character", carte("", "idee", 5), nullptr, Json::array(), nullptr,
       Json::array(), Json::array()},
      {"a point of view naming a place", carte("", "idee", 10), nullptr, Json::array(), nullptr, Json::array(),
       Json::array()},
      {"a known place", carte("", "idee", nullptr, {}, 11), nullptr, Json::array(), 11, Json::array(), Json::array()},
      {"a place naming an object", carte("", "idee", nullptr, {}, 20), nullptr, Json::array(), nullptr,
       Json::array(), Json::array()},
      {"a place naming a character", carte("", "idee", nullptr, {}, 3), nullptr, Json::array(), nullptr,
       Json::array(), Json::array()},
      {"objects: a place, a character and unknown ids dropped",
       carte("", "idee", nullptr, {}, nullptr, {21, 10, 20, 20, 3, 999, -1}), nullptr, Json::array(), nullptr,
       {20, 21}, Json::array()},
      {"threads: repeated and unknown", carte("", "idee", nullptr, {}, nullptr, {}, {31, 30, 31, 0, 20}), nullptr,
       Json::array(), nullptr, Json::array(), {30, 31}},
      {"the largest ids", carte("", "idee", INT64_MAX, {INT64_MIN, INT64_MAX}, INT64_MIN, {INT64_MAX}, {INT64_MIN}),
       nullptr, Json::array(), nullptr, Json::array(), Json::array()},
  };
  for (const Cas& k : cas) {
    SCOPED_TRACE(k.nom);
    // Starts from a card with every link set, so a null or an empty list in the result comes from
    // the write under test. A bad place id, for example, must clear the stored 10 and not leave it
    // there.
    ASSERT_TRUE(modifier(scene, carte("plein", "idee", 3, {3, 7}, 10, {20, 21}, {30, 31})));
    auto r = modifier(scene, k.fiche);
    ASSERT_TRUE(r) << r.error();
    // Parsed here so that each field can be compared by itself; a failure then names the field and
    // not the whole card.
    Json relue = lire_json(lire(scene).value()).value();
    EXPECT_EQ(relue["point_de_vue_id"], k.point_de_vue);
    EXPECT_EQ(relue["personnages"], k.personnages);
    EXPECT_EQ(relue["lieu_id"], k.lieu);
    EXPECT_EQ(relue["objets"], k.objets);
    EXPECT_EQ(relue["fils"], k.fils);
  }
  // Only objects were ever linked through `noeud_element`.
  EXPECT_EQ(valeur<std::int64_t>("SELECT COUNT(*) FROM noeud_element JOIN element ON element.id = element_id"
                                 " WHERE sorte <> 'objet'"),
            0);
}

// The check on `sorte` belongs to the write, not to the read.
TEST_F(FicheScene, LesObjetsSeLisentSansRegarderLaSorte) {
  // A link to a place written by someone else is read back with the objects, and the next card
  // write removes it.
  ASSERT_TRUE(modifier(scene, carte("", "idee", nullptr, {}, nullptr, {21})));
  // Inserted by SQL because a save would drop 11, which is a place.
  executer("INSERT INTO noeud_element (noeud_id, element_id) VALUES (" + std::to_string(scene) + ", 11)");
  EXPECT_EQ(lire_json(lire(scene).value()).value()["objets"], Json::array({11, 21}));
  // A save replaces the node's whole set of object links: both the stray 11 and the earlier 21 are
  // gone, and only 20 is left.
  ASSERT_TRUE(modifier(scene, carte("", "idee", nullptr, {}, nullptr, {20})));
  EXPECT_EQ(lire_json(lire(scene).value()).value()["objets"], Json::array({20}));
}

// The rows are deleted directly and the card is not saved again before it is read. Character 3 is
// both the point of view and a list member, so its removal has to show in two places: a null id
// and a list reduced to [7].
TEST_F(FicheScene, LesSuppressionsDeLaBibleSeVoientDansLaFiche) {
  ASSERT_TRUE(modifier(scene, carte("", "idee", 3, {3, 7}, 10, {20, 21}, {30, 31})));
  executer("DELETE FROM personnage WHERE id = 3; DELETE FROM element WHERE id IN (10, 21); DELETE FROM fil WHERE id = 31");
  EXPECT_EQ(lire(scene).value_or("?"),
            R"({"resume":"","statut":"idee","point_de_vue_id":null,"personnages":[7],"lieu_id":null,)"
            R"("objets":[20],"fils":[30],"date_histoire":"","couleur":""})");
}

TEST_F(FicheScene, StatutInconnuNEcritRien) {
  ASSERT_TRUE(modifier(scene, carte("avant", "a_relire", 3, {3}, 10, {20}, {30}, "hier", "bleu")));
  // Moved past the earlier save so that a date written by a refused one would differ from the
  // snapshot.
  essai.plateforme.horloge = heure("2025-03-20T12:00:00");
  const std::string avant = etat_du_livre();
  const char* statuts[] = {"Brouillon", "brouillon ", " idee", "", "terminé", "TERMINE", "a relire", "inconnu"};
  for (bool anglais : {false, true}) {
    definir_langue(anglais ? "en" : "fr");
    for (const char* statut : statuts) {
      SCOPED_TRACE(statut);
      // Every other field is valid and differs from the stored card. Whatever part of the write
      // got through before the refusal would change the snapshot.
      auto r = modifier(scene, carte("après", statut, 7, {7}, 11, {21}, {31}, "demain", "rouge"));
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), anglais ? "Unknown status." : "Statut inconnu.");
      EXPECT_EQ(etat_du_livre(), avant) << "not even the summary changes";
    }
  }
  // Each of the four goes through.
  for (std::string_view statut : statuts_scene) {
    // The loop uses the published list itself, so a status added there is tried here without
    // editing this test.
    SCOPED_TRACE(statut);
    ASSERT_TRUE(modifier(scene, carte("", std::string(statut))));
    EXPECT_EQ(lire_json(lire(scene).value()).value()["statut"], std::string(statut));
  }
}

TEST_F(FicheScene, UnNoeudSupprimeEntreTemps) {
  ASSERT_TRUE(modifier(scene, carte("scène")));
  essai.plateforme.horloge = heure("2025-03-20T12:00:00");
  // Node 60 exists for a moment and is then deleted, while 999 has no row at any time. Both must
  // give the same message, which differs from the one for reading an unknown node.
  executer("INSERT INTO noeud (id, parent_id, ordre, niveau, titre, modifie_le) VALUES (60, NULL, 9, 0, 'P', 'x');"
           "DELETE FROM noeud WHERE id = 60");
  const std::string avant = etat_du_livre();
  for (bool anglais : {false, true}) {
    definir_langue(anglais ? "en" : "fr");
    for (std::int64_t id : {std::int64_t{60}, std::int64_t{999}}) {
      // The card itself is valid, with a known status and existing links, so the missing node is
      // the only reason left for the refusal.
      auto r = modifier(id, carte("perdu", "idee", 3, {3}, 10, {20}, {30}));
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), anglais ? "This scene no longer exists: its card was not saved."
                                   : "Cette scène n'existe plus : sa fiche n'a pas été enregistrée.");
      EXPECT_EQ(etat_du_livre(), avant) << "the book's date keeps its old value";
    }
  }
}

// RAISE(ABORT) cancels the failing statement but leaves the surrounding transaction open with its
// earlier changes. Undoing the columns and the other links is therefore up to the save. The
// trigger is temporary, so it exists only on the connection that created it and is not stored in
// the book.
TEST_F(FicheScene, UneEcritureQuiEchoueEnCoursDeRouteNeLaisseRien) {
  ASSERT_TRUE(modifier(scene, carte("avant", "idee", 3, {3}, 10, {20}, {30})));
  essai.plateforme.horloge = heure("2025-03-20T12:00:00");
  // The threads come last: a failure there must take back the columns and the other links.
  executer("CREATE TEMP TRIGGER refus BEFORE INSERT ON noeud_fil BEGIN SELECT RAISE(ABORT, 'fil refusé'); END");
  const std::string avant = etat_du_livre();
  for (bool anglais : {false, true}) {
    definir_langue(anglais ? "en" : "fr");
    // The card must name an existing thread: with an empty list nothing would be inserted into
    // `noeud_fil` and the trigger would not fire.
    auto r = modifier(scene, carte("après", "termine", 7, {7}, 11, {21}, {31}));
    ASSERT_FALSE(r);
    // Only the prefix is translated. The rest is the text raised by the trigger, passed on
    // unchanged.
    EXPECT_EQ(r.error(), anglais ? "File error: fil refusé" : "Erreur du fichier : fil refusé");
    EXPECT_EQ(etat_du_livre(), avant);
  }
  // No transaction stays open behind the failure: the next save works.
  executer("DROP TRIGGER refus");
  ASSERT_TRUE(modifier(scene, carte("après", "termine", 7, {7}, 11, {21}, {31})));
  EXPECT_EQ(lire_json(lire(scene).value()).value()["resume"], "après");
}

// Unlike the save command, ecrire_fiche takes the date from its caller and leaves both the commit
// and the book's own date to it.
TEST_F(FicheScene, EcrireFicheSeFieALaTransactionDeLAppelant) {
  // The split and the merge write cards inside their own transaction: dropping it undoes the card.
  const std::string avant = etat_du_livre();
  const std::string date_du_livre = modifie_le_livre();
  avec_connexion([&](Connexion& c) {
    // No commit follows, so the transaction ends with the lambda's scope. The snapshot compared
    // afterwards must be read once that has happened.
    auto transaction = base::Transaction::commencer(c);
    ASSERT_TRUE(transaction);
    Fiche f{"dans la transaction", "idee", 3, {3}, 10, {20}, {30}, "", ""};
    auto ok = ecrire_fiche(c, scene, f, "2025-03-21T00:00:00");
    ASSERT_TRUE(ok) << ok.error();
    // Read on the same connection, which sees its own uncommitted changes. This shows that the
    // card really was written before being undone.
    EXPECT_EQ(charger_fiche(c, scene).value(), f);
    // It never touches the book's date.
    EXPECT_EQ(c.valeur<std::string>("SELECT modifie_le FROM livre WHERE id = 1").value(), date_du_livre);
  });
  EXPECT_EQ(etat_du_livre(), avant);
}

// ---------------------------------------------------------------------------------------------
// Arguments

TEST_F(FicheScene, ArgumentsRefuses) {
  const std::string prefixe = "invalid args `fiche` for command `modifier_fiche`: ";
  // Each variant starts from a valid card and spoils one thing, so the expected message can only
  // come from that key. The lists and the texts are required and may not be null.
  Json sans_fils = carte();
  sans_fils.erase("fils");
  Json sans_resume = carte();
  sans_resume.erase("resume");
  Json sans_couleur = carte();
  sans_couleur.erase("couleur");
  Json personnage_texte = carte();
  personnage_texte["personnages"] = Json::array({3, "7"});
  Json objets_nul = carte();
  objets_nul["objets"] = nullptr;
  Json date_nulle = carte();
  date_nulle["date_histoire"] = nullptr;
  // A number written with a decimal point is refused even though 10.0 equals the id of an existing
  // place: the JSON type decides, not the value.
  Json lieu_reel = carte();
  lieu_reel["lieu_id"] = 10.0;
  Json vue_texte = carte();
  vue_texte["point_de_vue_id"] = "3";
  Json statut_nombre = carte();
  statut_nombre["statut"] = 1;
  // Holds the whole argument object, since some cases spoil the id or leave out a key beside the
  // card. The last case lacks both `chemin` and `fiche` and expects only the first to be named,
  // which fixes the order in which they are read.
  struct Cas {
    const char* nom;
    Json arguments;
    std::string erreur;
  } cas[] = {
      {"a text", objet({{"chemin", chemin.string()}, {"id", scene}, {"fiche", "carte"}}),
       prefixe + "invalid type: string, expected struct Fiche"},
      {"an array", objet({{"chemin", chemin.string()}, {"id", scene}, {"fiche", Json::array()}}),
       prefixe + "invalid type: sequence, expected struct Fiche"},
      {"null", objet({{"chemin", chemin.string()}, {"id", scene}, {"fiche", nullptr}}),
       prefixe + "invalid type: null, expected struct Fiche"},
      {"no fiche", objet({{"chemin", chemin.string()}, {"id", scene}}),
       prefixe + "command modifier_fiche missing required key fiche"},
      {"no fils", objet({{"chemin", chemin.string()}, {"id", scene}, {"fiche", sans_fils}}),
       prefixe + "missing field `fils`"},
      {"no resume", objet({{"chemin", chemin.string()}, {"id", scene}, {"fiche", sans_resume}}),
       prefixe + "missing field `resume`"},
      {"no couleur", objet({{"chemin", chemin.string()}, {"id", scene}, {"fiche", sans_couleur}}),
       prefixe + "missing field `couleur`"},
      {"a character id as text", objet({{"chemin", chemin.string()}, {"id", scene}, {"fiche", personnage_texte}}),
       prefixe + "invalid type: string, expected i64"},
      {"objects null", objet({{"chemin", chemin.string()}, {"id", scene}, {"fiche", objets_nul}}),
       prefixe + "invalid type: null, expected a sequence"},
      {"story date null", objet({{"chemin", chemin.string()}, {"id", scene}, {"fiche", date_nulle}}),
       prefixe + "invalid type: null, expected a string"},
      {"a place id 10.0", objet({{"chemin", chemin.string()}, {"id", scene}, {"fiche", lieu_reel}}),
       prefixe + "invalid type: floating point, expected i64"},
      {"a point of view as text", objet({{"chemin", chemin.string()}, {"id", scene}, {"fiche", vue_texte}}),
       prefixe + "invalid type: string, expected i64"},
      {"a status as a number", objet({{"chemin", chemin.string()}, {"id", scene}, {"fiche", statut_nombre}}),
       prefixe + "invalid type: integer, expected a string"},
      {"the id as text", objet({{"chemin", chemin.string()}, {"id", "1"}, {"fiche", carte()}}),
       "invalid args `id` for command `modifier_fiche`: invalid type: string, expected i64"},
      {"no chemin, and no fiche either", objet({{"id", scene}}),
       "invalid args `chemin` for command `modifier_fiche`: command modifier_fiche missing required key chemin"},
  };
  const std::string avant = etat_du_livre();
  // The second pass runs the same cases after emptying the slot and expects identical messages,
  // not one about a missing book.
  for (bool livre_ouvert : {true, false}) {
    // Arguments are read before the slot is looked at.
    if (!livre_ouvert) essai.app.etat->livre_ouvert.verrouiller()->reset();
    for (const Cas& k : cas) {
      SCOPED_TRACE(std::string(k.nom) + (livre_ouvert ? "" : ", no book open"));
      auto r = essai.appeler("modifier_fiche", k.arguments);
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), k.erreur);
    }
  }
  // The second pass left no book open, so it is opened again, writable, before the snapshot is
  // read.
  rouvrir(false);
  EXPECT_EQ(etat_du_livre(), avant);

  // Null is no substitute for a node id here, unlike the point of view and the place inside a
  // card, where it means none.
  auto r = essai.appeler("lire_fiche", objet({{"id", nullptr}}));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "invalid args `id` for command `lire_fiche`: invalid type: null, expected i64");
}

// The two single ids are the only card keys left out here. The lists and texts tested in the
// refusals above have no such leniency.
TEST_F(FicheScene, ClesFacultativesEtInconnues) {
  // Absent ids read as null; keys the record does not know are ignored.
  Json sans_ids = carte("r", "idee", nullptr, {3}, nullptr, {20}, {30}, "d", "vert");
  sans_ids.erase("point_de_vue_id");
  sans_ids.erase("lieu_id");
  // `titre` is also the name of a column of the node. The last check makes sure the card cannot
  // rename the scene through it.
  sans_ids["titre"] = "ignoré";
  sans_ids["mots"] = Json::array({1, 2});
  // Stores a point of view and a place first: an absent id must clear the old value, not keep it.
  ASSERT_TRUE(modifier(scene, carte("plein", "idee", 3, {3}, 10, {20}, {30})));
  auto r = modifier(scene, sans_ids);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(lire(scene).value_or("?"),
            R"({"resume":"r","statut":"idee","point_de_vue_id":null,"personnages":[3],"lieu_id":null,)"
            R"("objets":[20],"fils":[30],"date_histoire":"d","couleur":"vert"})");
  EXPECT_EQ(valeur<std::string>("SELECT titre FROM noeud WHERE id = " + std::to_string(scene)), "Scène 1");
}

// ---------------------------------------------------------------------------------------------
// Guards

TEST_F(FicheScene, EnregistrerFicheRefuseUnLivreEnLectureSeule) {
  // Called directly (the sample book does), the operation passes the read-only guard itself.
  rouvrir(true);
  // A card that is valid in itself, used for both attempts. It is refused while the book is
  // read-only and accepted once it is writable, so the mode alone makes the difference.
  const Fiche f{"x", "idee", {}, {}, {}, {}, {}, "", ""};
  {
    // The first dereference reaches the slot and the second the open book. The inner block
    // destroys this access before the book is opened again.
    auto emplacement = essai.app.etat->livre_ouvert.verrouiller();
    auto r = enregistrer_fiche(**emplacement, scene, f, "2025-03-21T00:00:00");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "LECTURE_SEULE");
    // Even with a status it would refuse and a node that does not exist.
    r = enregistrer_fiche(**emplacement, 999, Fiche{"x", "?", {}, {}, {}, {}, {}, "", ""}, "2025-03-21T00:00:00");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "LECTURE_SEULE");
  }
  rouvrir(false);
  {
    auto emplacement = essai.app.etat->livre_ouvert.verrouiller();
    auto r = enregistrer_fiche(**emplacement, scene, f, "2025-03-21T00:00:00");
    ASSERT_TRUE(r) << r.error();
  }
  // The expected date is the one handed to the call, not the fixture's clock, which still stands
  // at 15 March.
  EXPECT_EQ(modifie_le_livre(), "2025-03-21T00:00:00");
  EXPECT_EQ(lire_json(lire(scene).value()).value()["resume"], "x");
}

}  // namespace
}  // namespace korvex
