/*
 * Checks how the characters of a book are added, listed, read, changed and deleted. Apart from one
 * test that parses a record with no book at all, each test starts from a new book holding one
 * scene and no character. Commands go through the dispatcher and the rows are then read back with
 * SQL, because the stored columns hold things the answers leave out, such as the order or a list
 * that cannot be read. States such as a fractional order or a damaged column are written straight
 * into the table. The read-only tests add their character first and reopen the book afterwards,
 * since every addition is refused from then on.
 */
#include "bible/personnages.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "application/json.hpp"
#include "application/langue.hpp"
#include "essais.hpp"

namespace korvex {
namespace {

using essais::objet;

// A real novel (part, chapter, scene) created through the dispatcher, without characters.
class Personnages : public essais::LivreEssai {
 protected:
  Personnages() : LivreEssai("livres/Roman.korvex") {}

  // A fatal failure while the book is being made stops here, and GoogleTest then skips the test
  // body instead of running it on a book that is missing or incomplete.
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(creer_livre("Roman", "roman", {"Partie 1", "Chapitre 1", "Scène 1"})); }

  // Goes through the command, so the name is trimmed and the order chosen as for a real addition.
  // ASSERT cannot be used in a function that returns a value, so a refusal is recorded as a
  // failure and the id becomes -1.
  std::int64_t ajouter(const std::string& nom) {
    auto r = appeler("ajouter_personnage", {{"nom", nom}});
    EXPECT_TRUE(r) << r.error();
    return r ? lire_json(*r).value().get<std::int64_t>() : -1;
  }
  // Gives the raw JSON text of the answer, so key order and spacing are compared too. A refusal
  // becomes a text with a prefix, which makes the comparison fail with the reason in view.
  std::string liste() {
    auto r = essai.appeler("personnages_courts");
    return r ? *r : "erreur : " + r.error();
  }
  // Each character as "id|nom|ordre", by id.
  std::string lignes() {
    // group_concat over no row gives NULL, hence the outer ifnull: a book without characters reads
    // as an empty text. The order is a real number, so the first character added as Ana shows as
    // "1|Ana|1.0".
    return texte("SELECT ifnull(group_concat(l, ';'), '') FROM (SELECT id || '|' || nom || '|' || ordre AS l "
                 "FROM personnage ORDER BY id)");
  }
};

// An empty book answers an empty array, neither null nor an error.
TEST_F(Personnages, UnLivreSansPersonnageDonneUneListeVide) { EXPECT_EQ(liste(), "[]"); }

// The five additions share one book, so each case also checks that the order goes up by one after
// the cases before it. An empty name is accepted, and so is a second one.
TEST_F(Personnages, UnNouveauPersonnageEstRogneEtPrendLaPlaceSuivante) {
  // Taken before any addition, to be compared at the end.
  const std::string date_du_livre = texte("SELECT modifie_le FROM livre WHERE id = 1");
  struct Cas {
    const char* nom;
    std::string envoye, garde;
  } cas[] = {
      {"spaces and tabs around", " \t Ana Lune\t ", "Ana Lune"},
      {"the inside kept", "Jean  -\tPaul", "Jean  -\tPaul"},
      {"line breaks, no-break and ideographic spaces", "\r\n\u00A0Élise\u3000\n", "Élise"},
      {"spaces only: an empty name", "   ", ""},
      {"empty", "", ""},
  };
  std::string attendu;
  // Counts along with the additions. It is printed through int with ".0" added, because
  // std::to_string on a double would give "1.000000" where SQLite writes "1.0".
  double ordre = 0;
  for (const Cas& k : cas) {
    SCOPED_TRACE(k.nom);
    const std::int64_t id = ajouter(k.envoye);
    ++ordre;
    // Adds the row expected for this case to those already there. If the ids are 1 and 2, the text
    // after two cases is "1|Ana Lune|1.0;2|", then the second name with its inner spaces and tab,
    // then "|2.0".
    attendu += (attendu.empty() ? "" : ";") + std::to_string(id) + "|" + k.garde + "|" + std::to_string(int(ordre)) + ".0";
    // The whole table is compared, so an addition that changed an earlier row would fail as well.
    EXPECT_EQ(lignes(), attendu);
  }
  // A new character starts bare: no other names, no free fields, no picture, empty texts.
  EXPECT_EQ(texte("SELECT surnoms || champs_libres || role || description || passe || motivation || peur || "
                  "objectif || arc_debut || arc_fin || ifnull(image, 'null') FROM personnage WHERE nom = 'Élise'"),
            "[][]null");
  // Adding characters leaves the book's own modification date alone.
  EXPECT_EQ(texte("SELECT modifie_le FROM livre WHERE id = 1"), date_du_livre);
}

// The next order is the greatest one present plus 1. It is neither a count of the rows nor a
// number remembered from deleted characters.
TEST_F(Personnages, LOrdreRepartApresLePlusGrand) {
  const std::int64_t a = ajouter("Ana"), b = ajouter("Bruno");
  EXPECT_EQ(valeur<double>("SELECT ordre FROM personnage WHERE id = ?1", a), 1.0);
  EXPECT_EQ(valeur<double>("SELECT ordre FROM personnage WHERE id = ?1", b), 2.0);
  // With Bruno gone the greatest order is 1.0 again, so Chloé gets 2.0, the place he had.
  executer("DELETE FROM personnage WHERE id = " + std::to_string(b));
  const std::int64_t c = ajouter("Chloé");
  EXPECT_EQ(valeur<double>("SELECT ordre FROM personnage WHERE id = ?1", c), 2.0);
  // A gap left by the book's history: the next one still goes after the greatest.
  executer("UPDATE personnage SET ordre = 7.5 WHERE id = " + std::to_string(a));
  const std::int64_t d = ajouter("Dora");
  // The orders are now 7.5 and 2.0, so the next is 7.5 + 1 = 8.5: the fraction is kept, and the
  // row added last does not count more than the greatest.
  EXPECT_EQ(valeur<double>("SELECT ordre FROM personnage WHERE id = ?1", d), 8.5);
}

// Bruno keeps order 4.0 and must come last although his name would sort first, which shows that
// the order is compared before the name.
TEST_F(Personnages, LaListeSuitLOrdrePuisLeNomOctetParOctet) {
  const std::int64_t z = ajouter("Zoé"), a = ajouter("ana"), e = ajouter("Émile"), b = ajouter("Bruno");
  // Equal orders for the first three: capitals before small letters, accented letters after "z".
  executer("UPDATE personnage SET ordre = 1 WHERE nom IN ('Zoé', 'ana', 'Émile')");
  // Puts the name into the JSON as it is, without escaping, so it suits names that hold no quote
  // or backslash.
  auto entree = [](std::int64_t id, const std::string& nom) {
    return R"({"id":)" + std::to_string(id) + R"(,"nom":")" + nom + R"("})";
  };
  // With equal orders the UTF-8 bytes decide: "Z" is 5A, "a" is 61 and "É" starts with C3. A
  // comparison that ignored case or accents would put "ana" first.
  EXPECT_EQ(liste(), "[" + entree(z, "Zoé") + "," + entree(a, "ana") + "," + entree(e, "Émile") + "," +
                         entree(b, "Bruno") + "]");
}

TEST_F(Personnages, UnLivreEnLectureSeuleListeMaisNAjoutePas) {
  const std::int64_t a = ajouter("Ana");
  rouvrir(true);
  EXPECT_EQ(liste(), R"([{"id":)" + std::to_string(a) + R"(,"nom":"Ana"}])");
  auto r = appeler("ajouter_personnage", {{"nom", "Bruno"}});
  ASSERT_FALSE(r);
  // The refusal is a bare code, not a sentence in the user's language.
  EXPECT_EQ(r.error(), "LECTURE_SEULE");
  EXPECT_EQ(lignes(), std::to_string(a) + "|Ana|1.0");
}

// A wrong argument is refused before any row is written. A missing key and a key of the wrong type
// have different messages, and null counts as a wrong type, not as missing.
TEST_F(Personnages, UnNomManquantOuQuiNEstPasUnTexteEstRefuseParLePont) {
  struct Cas {
    const char* nom;
    Json arguments;
    std::string erreur;
  } cas[] = {
      {"missing", objet({{"chemin", chemin.string()}}),
       "invalid args `nom` for command `ajouter_personnage`: command ajouter_personnage missing required key nom"},
      {"a number", objet({{"chemin", chemin.string()}, {"nom", 3}}),
       "invalid args `nom` for command `ajouter_personnage`: invalid type: integer, expected a string"},
      {"null", objet({{"chemin", chemin.string()}, {"nom", nullptr}}),
       "invalid args `nom` for command `ajouter_personnage`: invalid type: null, expected a string"},
  };
  for (const Cas& k : cas) {
    SCOPED_TRACE(k.nom);
    auto r = essai.appeler("ajouter_personnage", k.arguments);
    ASSERT_FALSE(r) << *r;
    EXPECT_EQ(r.error(), k.erreur);
  }
  // None of the three refused calls left a row behind.
  EXPECT_EQ(lignes(), "");
}

// The row is filled with SQL, so this checks the reading alone. Spaces around texts and empty
// other names come back untouched, and a free field stored as a pair is given back as an object:
// ["","sans nom"] becomes an empty `nom` with the `valeur` "sans nom".
TEST_F(Personnages, UnPersonnageEntierSeLitColonneParColonne) {
  const std::int64_t id = ajouter("Ana");
  executer("UPDATE personnage SET surnoms = '[\"Nana\",\"\",\" la Rousse \"]', role = ' Capitaine ', "
           "image = 'data:image/jpeg;base64,AAA=', description = 'd', passe = 'p', motivation = 'm', peur = 'f', "
           "objectif = 'o', arc_debut = 'a', arc_fin = 'z', "
           "champs_libres = '[{\"nom\":\"Âge\",\"valeur\":\"40\"},[\"\",\"sans nom\"]]'");
  auto p = avec_connexion([&](base::Connexion& c) { return charger_personnage(c, id); });
  ASSERT_TRUE(p) << p.error();
  EXPECT_EQ(ecrire_json(json_enregistrement(*p)),
            R"({"id":)" + std::to_string(id) +
                R"(,"nom":"Ana","surnoms":["Nana",""," la Rousse "],"role":" Capitaine ",)"
                R"("image":"data:image/jpeg;base64,AAA=","description":"d","passe":"p","motivation":"m","peur":"f",)"
                R"("objectif":"o","arc_debut":"a","arc_fin":"z",)"
                R"("champs_libres":[{"nom":"Âge","valeur":"40"},{"nom":"","valeur":"sans nom"}]})");

  // The book holds a single character, so the id after it belongs to no row.
  auto absent = avec_connexion([&](base::Connexion& c) { return charger_personnage(c, id + 1); });
  ASSERT_FALSE(absent);
  EXPECT_EQ(absent.error(), "Personnage introuvable.");
  {
    // The same failure gives its message in the language in force at the time of the call. The
    // block ends the English setting before the French prefix is expected further down.
    essais::LangueAnglaise anglais;
    absent = avec_connexion([&](base::Connexion& c) { return charger_personnage(c, id + 1); });
    ASSERT_FALSE(absent);
    EXPECT_EQ(absent.error(), "Character not found.");
  }
  // A picture stored as anything but text or NULL is a damaged row, not a missing picture.
  executer("UPDATE personnage SET image = x'FFD8'");
  // The two bytes are stored as a blob, and the load fails as a whole instead of giving a
  // character with no picture. Were it read as absent, the next write of that record would erase
  // what the column holds.
  p = avec_connexion([&](base::Connexion& c) { return charger_personnage(c, id); });
  ASSERT_FALSE(p);
  EXPECT_TRUE(p.error().starts_with("Erreur du fichier : ")) << p.error();
}

// The record as the page will send it: keys in any order, unknown ones ignored, `image` absent
// meaning no picture, free fields as objects or as pairs of texts.
TEST(Personnage, LeRecordSeLitParSesChamps) {
  const Json complet = lire_json(R"({"champs_libres":[["Âge","40"],{"valeur":"v","nom":"n","x":1}],"ordre":9,)"
                                 R"("arc_fin":"","arc_debut":"","objectif":"","peur":"","motivation":"","passe":"",)"
                                 R"("description":"","role":"r","surnoms":["Jo"],"nom":" Ana ","id":4})")
                           .value();
  auto p = en_enregistrement<Personnage>(complet);
  ASSERT_TRUE(p) << p.error();
  // Reading a record does not trim the name; the trimming seen in the additions belongs to that
  // command.
  EXPECT_EQ(p->nom, " Ana ");
  EXPECT_EQ(p->image, std::nullopt);
  // A pair is read by position and an object by its keys: {"valeur":"v","nom":"n"} gives {"n",
  // "v"} even though the value comes first.
  EXPECT_EQ(p->champs_libres, (std::vector<ChampLibre>{{"Âge", "40"}, {"n", "v"}}));

  struct Cas {
    const char* nom;
    // Breaks one thing in a valid record. Lambdas without captures convert to this plain function
    // pointer.
    void (*changer)(Json&);
    std::string raison;
  } cas[] = {
      {"no role", [](Json& j) { j.erase("role"); }, "missing field `role`"},
      {"a free field without its value", [](Json& j) { j["champs_libres"] = Json::array({{{"nom", "a"}}}); },
       "missing field `valeur`"},
      {"a free field of three texts", [](Json& j) { j["champs_libres"] = Json::array({Json::array({"a", "b", "c"})}); },
       "invalid length 3, expected struct ChampLibre"},
      {"a free field as a text", [](Json& j) { j["champs_libres"] = Json::array({"a"}); },
       "invalid type: string, expected struct ChampLibre"},
      {"a number among the other names", [](Json& j) { j["surnoms"] = Json::array({"a", 1}); },
       "invalid type: integer, expected a string"},
      {"a picture that is no text", [](Json& j) { j["image"] = 1; }, "invalid type: integer, expected a string"},
  };
  for (const Cas& k : cas) {
    SCOPED_TRACE(k.nom);
    // A fresh copy for each case, so that one breakage does not hide the next.
    Json j = complet;
    k.changer(j);
    auto refuse = en_enregistrement<Personnage>(j);
    ASSERT_FALSE(refuse);
    // This is the reason alone. Through the dispatcher the same reason follows the names of the
    // argument and the command.
    EXPECT_EQ(refuse.error(), k.raison);
  }
}

// The whole record through the dispatcher: read, stored exactly as sent, read back.
class PersonnagesEntiers : public Personnages {
 protected:
  std::string lire(std::int64_t id) {
    auto r = essai.appeler("lire_personnage", objet({{"id", id}}));
    return r ? *r : "erreur : " + r.error();
  }
  // A full record whose values would betray any tidying: spaces around texts, an empty other name,
  // a line break at the end, and free fields in both accepted forms, the last one empty on both
  // sides.
  Json record(std::int64_t id) {
    return objet({{"id", id},
                  {"nom", " Ana Lune "},
                  {"surnoms", Json::array({"Nana", "", " la Rousse "})},
                  {"role", " Capitaine "},
                  {"image", "data:image/jpeg;base64,AAA="},
                  {"description", "d\n"},
                  {"passe", "p"},
                  {"motivation", "m"},
                  {"peur", "f"},
                  {"objectif", "o"},
                  {"arc_debut", "a"},
                  {"arc_fin", "z"},
                  {"champs_libres", Json::array({objet({{"nom", "Âge"}, {"valeur", "40"}}), Json::array({"", ""})})}});
  }
};

TEST_F(PersonnagesEntiers, ModifierGardeLeRecordTelQuEnvoye) {
  const std::int64_t id = ajouter("Ana"), autre = ajouter("Bruno");
  const std::string date_du_livre = texte("SELECT modifie_le FROM livre WHERE id = 1");
  Json envoye = record(id);
  envoye["ordre"] = 99;  // not a field: ignored
  // The command answers the JSON text null on success. value_or turns a refusal into a text that
  // can never equal it, so one comparison covers both.
  ASSERT_EQ(appeler("modifier_personnage", {{"personnage", envoye}}).value_or("refusé"), "null");
  const std::string attendu =
      R"({"id":)" + std::to_string(id) +
      R"(,"nom":" Ana Lune ","surnoms":["Nana",""," la Rousse "],"role":" Capitaine ",)"
      R"("image":"data:image/jpeg;base64,AAA=","description":"d\n","passe":"p","motivation":"m","peur":"f",)"
      R"("objectif":"o","arc_debut":"a","arc_fin":"z",)"
      R"("champs_libres":[{"nom":"Âge","valeur":"40"},{"nom":"","valeur":""}]})";
  EXPECT_EQ(lire(id), attendu);
  // The stored lists are checked apart from the answer: the pair sent as ["",""] is already an
  // object in the column, not converted on reading.
  EXPECT_EQ(texte("SELECT surnoms || champs_libres FROM personnage WHERE id = " + std::to_string(id)),
            R"(["Nana",""," la Rousse "][{"nom":"Âge","valeur":"40"},{"nom":"","valeur":""}])");
  // Unlike an addition, a change keeps the spaces around the name. The order stays 1.0 despite the
  // 99 sent, and the other character is untouched.
  EXPECT_EQ(lignes(), std::to_string(id) + "| Ana Lune |1.0;" + std::to_string(autre) + "|Bruno|2.0");
  EXPECT_EQ(texte("SELECT modifie_le FROM livre WHERE id = 1"), date_du_livre);

  // Without `image`, or with null, the picture goes.
  for (bool absente : {true, false}) {
    SCOPED_TRACE(absente ? "absent" : "null");
    // The picture is put back before each round; otherwise the second would find the NULL left by
    // the first and prove nothing.
    executer("UPDATE personnage SET image = 'data:x' WHERE id = " + std::to_string(id));
    Json sans = record(id);
    if (absente) sans.erase("image");
    else sans["image"] = nullptr;
    ASSERT_TRUE(appeler("modifier_personnage", {{"personnage", sans}}));
    // The column must hold a real NULL; an empty text would give 0 here.
    EXPECT_EQ(valeur("SELECT image IS NULL FROM personnage WHERE id = ?1", id), 1);
  }
}

TEST_F(PersonnagesEntiers, UnPersonnageAbsentEstIntrouvableEtRienNEstEcrit) {
  const std::int64_t id = ajouter("Ana");
  const std::int64_t parti = ajouter("Bruno");
  // The id did belong to a character, as when a page still shows one that has since been deleted.
  ASSERT_EQ(appeler("supprimer_personnage", {{"id", parti}}).value_or("refusé"), "null");
  const std::string avant = lignes();
  EXPECT_EQ(lire(parti), "erreur : Personnage introuvable.");
  // A change never creates a row: an unknown id is an error, not a silent update of nothing.
  auto r = appeler("modifier_personnage", {{"personnage", record(parti)}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Personnage introuvable.");
  {
    essais::LangueAnglaise anglais;
    EXPECT_EQ(lire(parti), "erreur : Character not found.");
    r = appeler("modifier_personnage", {{"personnage", record(parti)}});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Character not found.");
  }
  // Deleting what is gone is no error.
  EXPECT_EQ(appeler("supprimer_personnage", {{"id", parti}}).value_or("refusé"), "null");
  EXPECT_EQ(lignes(), avant);
  // The surviving character still has the name and order of its creation, so the refused changes
  // did not fall on another row.
  EXPECT_EQ(lignes(), std::to_string(id) + "|Ana|1.0");
}

// The record is checked whole before the write: one bad field refuses all the others, even though
// they are valid.
TEST_F(PersonnagesEntiers, UnRecordQuiEnfreintSesReglesEstRefuseAvantLeLivre) {
  const std::int64_t id = ajouter("Ana");
  struct Cas {
    const char* nom;
    void (*changer)(Json&);
    std::string erreur;
  } cas[] = {
      {"no role", [](Json& j) { j.erase("role"); },
       "invalid args `personnage` for command `modifier_personnage`: missing field `role`"},
      {"an id as text", [](Json& j) { j["id"] = "1"; },
       "invalid args `personnage` for command `modifier_personnage`: invalid type: string, expected i64"},
      {"a number among the other names", [](Json& j) { j["surnoms"] = Json::array({1}); },
       "invalid args `personnage` for command `modifier_personnage`: invalid type: integer, expected a string"},
  };
  for (const Cas& k : cas) {
    SCOPED_TRACE(k.nom);
    Json j = record(id);
    k.changer(j);
    auto r = appeler("modifier_personnage", {{"personnage", j}});
    ASSERT_FALSE(r) << *r;
    EXPECT_EQ(r.error(), k.erreur);
  }
  // With no record at all, the message speaks of a missing key instead of a field inside the
  // record.
  auto r = appeler("modifier_personnage", Json::object());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(),
            "invalid args `personnage` for command `modifier_personnage`: command modifier_personnage missing required "
            "key personnage");
  // The character is still exactly as created. This also shows what a bare one looks like when
  // read: lists are empty arrays, texts are empty and the picture is null.
  EXPECT_EQ(lire(id), R"({"id":)" + std::to_string(id) +
                          R"(,"nom":"Ana","surnoms":[],"role":"","image":null,"description":"","passe":"",)"
                          R"("motivation":"","peur":"","objectif":"","arc_debut":"","arc_fin":"","champs_libres":[]})");
}

// A list column that cannot be read reads as empty, without a word, and stays as it is until the
// next write of its record replaces it.
TEST_F(PersonnagesEntiers, UneColonneDeListeIllisibleEstRemplaceeALaProchaineEcriture) {
  const std::int64_t id = ajouter("Ana");
  struct Cas {
    const char* nom;
    std::string surnoms, champs_libres;
    std::string lu;       // the two lists as read
    std::string ecrit;    // the two columns after the record read is written back
  } cas[] = {
      {"not JSON", "pas du json", "{", R"("surnoms":[],)", "[][]"},
      {"a string instead of an array", R"("Nana")", R"([{"nom":"a"}])", R"("surnoms":[],)", "[][]"},
      {"pairs of texts become objects", R"(["Nana"])", R"([["Âge","40"]])", R"("surnoms":["Nana"],)",
       R"(["Nana"][{"nom":"Âge","valeur":"40"}])"},
  };
  for (const Cas& k : cas) {
    SCOPED_TRACE(k.nom);
    avec_connexion([&](base::Connexion& c) {
      // Written with SQL, as the command would refuse or rewrite such lists.
      auto ok = c.modifier("UPDATE personnage SET surnoms = ?1, champs_libres = ?2 WHERE id = ?3", k.surnoms,
                           k.champs_libres, id);
      ASSERT_TRUE(ok) << ok.error();
    });
    const std::string lu = lire(id);
    // This looks at the other names alone; the free fields are checked by what is written back. In
    // the second case one free field lacks its `valeur`, and the whole list is then read as empty,
    // not just that entry.
    EXPECT_NE(lu.find(k.lu), std::string::npos) << lu;
    // Reading changes nothing.
    EXPECT_EQ(texte("SELECT surnoms || champs_libres FROM personnage"), k.surnoms + k.champs_libres);
    // Sends back exactly what was read, as a page saving without a change would. Here the
    // unreadable text is lost for good: "pas du json" becomes "[]".
    ASSERT_EQ(appeler("modifier_personnage", {{"personnage", lire_json(lu).value()}}).value_or("refusé"), "null");
    EXPECT_EQ(texte("SELECT surnoms || champs_libres FROM personnage"), k.ecrit);
    // Reading, writing and reading again is stable, whatever form the columns had at first.
    EXPECT_EQ(lire(id), lu);
  }
}

// Deleting a character is final: the scenes stay, without it as point of view; its ticks, its
// relations on either side and its arc steps go; the others' stay.
TEST_F(PersonnagesEntiers, SupprimerUnPersonnageEnleveToutCeQuiLeNomme) {
  const std::int64_t ana = ajouter("Ana"), bruno = ajouter("Bruno"), chloe = ajouter("Chloé");
  // Levels count from 0, so the scene of this part, chapter and scene is at level 2.
  const std::int64_t scene = valeur("SELECT id FROM noeud WHERE niveau = 2");
  // A complete scene card in which the characters present and the point of view vary, and the rest
  // stays empty.
  auto fiche = [&](Json personnages, std::int64_t pdv) {
    return objet({{"resume", ""}, {"statut", "brouillon"}, {"point_de_vue_id", pdv}, {"personnages", personnages},
                  {"lieu_id", nullptr}, {"objets", Json::array()}, {"fils", Json::array()}, {"date_histoire", ""},
                  {"couleur", ""}});
  };
  ASSERT_TRUE(appeler("modifier_fiche", {{"id", scene}, {"fiche", fiche(Json::array({ana, bruno}), ana)}}));
  // The four relations have Ana on the first side, on the second, on both and on neither. Just the
  // last, Bruno to Chloé, may remain.
  for (auto [a, b] : {std::pair{ana, bruno}, std::pair{chloe, ana}, std::pair{ana, ana}, std::pair{bruno, chloe}})
    ASSERT_TRUE(appeler("ajouter_relation", {{"a", a}, {"b", b}, {"typeRelation", "t"}, {"description", ""}}));
  // Two steps for the same character on the same scene, so that deleting a single one would be
  // noticed.
  for (std::int64_t p : {ana, ana, bruno})
    ASSERT_TRUE(appeler("ajouter_etape_arc", {{"personnageId", p}, {"noeudId", scene}, {"note", "n"}}));

  ASSERT_EQ(appeler("supprimer_personnage", {{"id", ana}}).value_or("refusé"), "null");
  // One count proves two things: the scene still exists, and its point of view was emptied instead
  // of being left on a deleted id.
  EXPECT_EQ(valeur("SELECT count(*) FROM noeud WHERE id = ?1 AND point_de_vue_id IS NULL", scene), 1);
  EXPECT_EQ(texte("SELECT group_concat(personnage_id) FROM noeud_personnage"), std::to_string(bruno));
  EXPECT_EQ(texte("SELECT group_concat(a_id || '-' || b_id) FROM relation"),
            std::to_string(bruno) + "-" + std::to_string(chloe));
  EXPECT_EQ(texte("SELECT group_concat(personnage_id) FROM arc_etape"), std::to_string(bruno));
  // The remaining orders are not renumbered: 2.0 and 3.0 stay, with a gap where 1.0 was.
  EXPECT_EQ(lignes(), std::to_string(bruno) + "|Bruno|2.0;" + std::to_string(chloe) + "|Chloé|3.0");
  auto carte = appeler("lire_fiche", {{"id", scene}});
  ASSERT_TRUE(carte) << carte.error();
  // The scene's card, read by its own command, agrees with the tables.
  EXPECT_EQ(lire_json(*carte).value()["personnages"], Json::array({bruno}));
}

TEST_F(PersonnagesEntiers, UnLivreEnLectureSeuleLitMaisNeChangeRien) {
  const std::int64_t id = ajouter("Ana");
  rouvrir(true);
  // The first six characters are enough to tell a record from the error text that lire gives on a
  // refusal.
  EXPECT_EQ(lire(id).substr(0, 6), R"({"id":)");
  // Both commands get valid arguments, so the read-only state is the one reason left to refuse
  // them.
  for (auto [commande, arguments] : {std::pair{"modifier_personnage", objet({{"personnage", record(id)}})},
                                     std::pair{"supprimer_personnage", objet({{"id", id}})}}) {
    SCOPED_TRACE(commande);
    auto r = appeler(commande, arguments);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "LECTURE_SEULE");
  }
  EXPECT_EQ(lignes(), std::to_string(id) + "|Ana|1.0");
  // The refused record carried a role, so an empty one shows that nothing of it was written.
  EXPECT_EQ(texte("SELECT role FROM personnage"), "");
}

// The operation for the callers that are not commands refuses a read-only book itself.
TEST_F(PersonnagesEntiers, EcrirePersonnageRefuseUnLivreEnLectureSeule) {
  const std::int64_t id = ajouter("Ana");
  rouvrir(true);
  auto p = avec_connexion([&](base::Connexion& c) { return charger_personnage(c, id); });
  ASSERT_TRUE(p) << p.error();
  p->role = "Capitaine";
  // The guard keeps the open book locked until the end of the test, and the book is reached
  // through it.
  auto emplacement = essai.app.etat->livre_ouvert.verrouiller();
  // The book is handed over directly, with no dispatcher in between, so the refusal must come from
  // the operation itself.
  auto ok = ecrire_personnage(emplacement->value(), *p);
  ASSERT_FALSE(ok);
  EXPECT_EQ(ok.error(), "LECTURE_SEULE");
}

}  // namespace
}  // namespace korvex
