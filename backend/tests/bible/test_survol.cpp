/*
 * Checks the cards that fiches_survol answers for characters, places and objects: their order,
 * terms, picture and summary, and what unreadable stored data does to them. A test creates rows
 * with personnage and element, uses the returned ids to overwrite columns with poser, then
 * compares the whole text from fiches with cards built by fiche. Since the comparison is on text,
 * the order of cards and the exact JSON escapes matter.
 */
#include "bible/survol.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "application/json.hpp"
#include "essais.hpp"

namespace korvex {
namespace {

using essais::objet;

// A real novel with its bible filled through the dispatcher, then completed in SQL where no
// command of this kind writes yet (other names, pictures, texts).
class Survol : public essais::LivreEssai {
 protected:
  Survol() : LivreEssai("livres/Roman.korvex") {}

  void SetUp() override { ASSERT_NO_FATAL_FAILURE(creer_livre("Roman", "roman", {"Partie 1", "Chapitre 1", "Scène 1"})); }

  // Shared by personnage and element. On a refusal it records a failure naming the command and
  // returns -1, which the caller then uses as an id.
  std::int64_t ajouter(const std::string& commande, Json arguments) {
    auto r = appeler(commande, arguments);
    EXPECT_TRUE(r) << commande << ": " << r.error();
    return r ? lire_json(*r).value().get<std::int64_t>() : -1;
  }
  std::int64_t personnage(const std::string& nom) { return ajouter("ajouter_personnage", {{"nom", nom}}); }
  std::int64_t element(const std::string& sorte, const std::string& nom) {
    return ajouter("ajouter_element", {{"sorte", sorte}, {"nom", nom}});
  }
  std::string fiches() {
    // The prefix put before a refusal is also what the test on an unreadable entry looks for.
    auto r = essai.appeler("fiches_survol");
    return r ? *r : "erreur : " + r.error();
  }
  // Sets text columns of a row, the values bound as they are.
  void poser(const std::string& table, std::int64_t id, const std::string& colonne, const std::string& valeur) {
    // Table and column names are pasted into the SQL, since a bound parameter can only stand for a
    // value; callers must pass plain literals for them. The value and the id are bound.
    avec_connexion([&](base::Connexion& c) {
      auto ok = c.modifier("UPDATE " + table + " SET " + colonne + " = ?1 WHERE id = ?2", valeur, id);
      ASSERT_TRUE(ok) << ok.error();
    });
  }
};

// termes and image are inserted as raw JSON, so the caller writes an array, a quoted string or
// null. nom and resume are put between quotes without escaping: a tab or newline must already be
// written as its JSON escape.
std::string fiche(const std::string& sorte, std::int64_t id, const std::string& nom, const std::string& termes,
                  const std::string& image, const std::string& resume) {
  return R"({"sorte":")" + sorte + R"(","id":)" + std::to_string(id) + R"(,"nom":")" + nom + R"(","termes":)" +
         termes + R"(,"image":)" + image + R"(,"resume":")" + resume + R"("})";
}

TEST_F(Survol, UnLivreSansBibleNAAucuneFiche) { EXPECT_EQ(fiches(), "[]"); }

TEST_F(Survol, LesPersonnagesPuisLesLieuxEtObjetsDansLOrdreDeLeursListes) {
  // The lantern is added first yet must come after both characters. Among the elements it precedes
  // the port, so places and objects share one order instead of being grouped by kind.
  const std::int64_t lanterne = element("objet", "La lanterne");
  const std::int64_t zoe = personnage("Zoé");
  const std::int64_t port = element("lieu", "Le port");
  const std::int64_t ana = personnage("ana");
  // Equal orders for the characters: the name decides, byte by byte.
  executer("UPDATE personnage SET ordre = 1");
  // The empty name and the padded " A " are expected back exactly as stored, after the character's
  // own name.
  poser("personnage", ana, "surnoms", R"(["Nana",""," A ","x"])");
  poser("personnage", zoe, "image", "data:image/jpeg;base64,/9j/");
  poser("element", port, "surnoms", R"(["Le quai"])");
  poser("element", port, "image", "data:image/jpeg;base64,AA==");
  // poser stores a real newline, while the raw string expected below holds its two-character JSON
  // escape. The spaces around an element's description are kept, unlike those of a character's
  // role and description.
  poser("element", lanterne, "description", "  Une vieille lanterne.\n");

  // Z is byte 0x5A and a is 0x61, so "Zoé" comes ahead of "ana", where an order that ignored case
  // would reverse them.
  EXPECT_EQ(fiches(), "[" +
                          fiche("personnage", zoe, "Zoé", R"(["Zoé"])", R"("data:image/jpeg;base64,/9j/")", "") + "," +
                          fiche("personnage", ana, "ana", R"(["ana","Nana",""," A ","x"])", "null", "") + "," +
                          fiche("objet", lanterne, "La lanterne", R"(["La lanterne"])", "null",
                                R"(  Une vieille lanterne.\n)") +
                          "," +
                          fiche("lieu", port, "Le port", R"(["Le port","Le quai"])", R"("data:image/jpeg;base64,AA==")",
                                "") +
                          "]");
}

TEST_F(Survol, LeResumeDUnPersonnageJointSonRoleEtSaDescriptionRognes) {
  const std::int64_t id = personnage("Ana");
  // resume is the expected text as JSON, so the last case stores a real tab and expects its
  // escape. The no-break space U+00A0 is trimmed like the others, and the dash appears only when
  // both parts have something left after trimming.
  struct Cas {
    const char* nom;
    std::string role, description, resume;
  } cas[] = {
      {"both", "Capitaine", "Elle ment.", "Capitaine \u2014 Elle ment."},
      {"both trimmed", "  Capitaine\n", "\t Elle ment. \u00A0", "Capitaine \u2014 Elle ment."},
      {"the role alone", " Capitaine ", "", "Capitaine"},
      {"a blank description left out", "Capitaine", " \n ", "Capitaine"},
      {"the description alone", "", "Elle ment.", "Elle ment."},
      {"neither", "  ", "", ""},
      {"the inside kept", "Chef  de\tbord", "Ligne 1\nLigne 2", "Chef  de\\tbord \u2014 Ligne 1\\nLigne 2"},
  };
  for (const Cas& k : cas) {
    SCOPED_TRACE(k.nom);
    // Both columns are rewritten on every turn, so no case inherits a value from the one before.
    poser("personnage", id, "role", k.role);
    poser("personnage", id, "description", k.description);
    EXPECT_EQ(fiches(), "[" + fiche("personnage", id, "Ana", R"(["Ana"])", "null", k.resume) + "]");
  }
}

TEST_F(Survol, UneListeDAutresNomsIllisibleNeLaisseQueLeNom) {
  const std::int64_t ana = personnage("Ana");
  const std::int64_t phare = element("lieu", "Phare");
  // Two ways of being unreadable: a JSON list holding a number, and text that is not JSON. The
  // list is dropped as a whole, so "Nana" goes too, but the card stays.
  poser("personnage", ana, "surnoms", R"(["Nana", 2])");
  poser("element", phare, "surnoms", "Le vieux phare");
  EXPECT_EQ(fiches(), "[" + fiche("personnage", ana, "Ana", R"(["Ana"])", "null", "") + "," +
                          fiche("lieu", phare, "Phare", R"(["Phare"])", "null", "") + "]");
}

// The page cuts the summary for display; the backend sends it whole, multi-byte characters and
// all.
TEST_F(Survol, UnLongResumeArriveEntier) {
  const std::int64_t phare = element("lieu", "Phare");
  std::string longue;
  // Each turn adds a 2-byte and a 4-byte character, 1200 bytes in all: a cut at a byte count could
  // fall inside one of them.
  for (int i = 0; i < 200; ++i) longue += "é😀";
  poser("element", phare, "description", longue);
  auto r = essai.appeler("fiches_survol");
  ASSERT_TRUE(r) << r.error();
  // Parsed before comparing, so the check does not depend on how the writer escapes these
  // characters.
  EXPECT_EQ(lire_json(*r).value()[0]["resume"].get<std::string>(), longue);
}

TEST_F(Survol, UneEntreeIllisibleFaitEchouerToutLaListe) {
  personnage("Ana");
  const std::int64_t bruno = personnage("Bruno");
  element("lieu", "Phare");
  // x'FFD8' is a blob literal, so the column holds bytes where text is expected; poser binds a
  // string and could not do this. Bruno lies between two readable entries, and neither is
  // answered.
  executer("UPDATE personnage SET image = x'FFD8' WHERE id = " + std::to_string(bruno));
  const std::string r = fiches();
  EXPECT_TRUE(r.starts_with("erreur : Erreur du fichier : ")) << r;
}

TEST_F(Survol, UnLivreEnLectureSeuleDonneLesMemesFiches) {
  const std::int64_t ana = personnage("Ana");
  poser("personnage", ana, "role", "Capitaine");
  // Kept as the reference: only a difference between the two ways of opening the book can make the
  // last check fail.
  const std::string avant = fiches();
  rouvrir(true);
  EXPECT_EQ(fiches(), avant);
}

}  // namespace
}  // namespace korvex
