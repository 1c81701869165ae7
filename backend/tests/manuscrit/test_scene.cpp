/*
 * Checks how a scene is counted, saved and remembered. The first tests call the word counter and
 * the blank test directly; the others work on a real book, mostly by sending the save command
 * under a clock they set, then reading the tables with SQL. A save can touch four things: the
 * scene's own row, the day's totals, the writing session and the automatic version of the day. The
 * tests set the stored text and the clock first, because the result of a save depends on the
 * previous text, the previous count and the date. The last group fills the version table and
 * checks which rows pruning removes.
 */
#include "manuscrit/scene.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <tuple>
#include <cstdlib>
#include <ctime>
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
#include "application/texte.hpp"

namespace korvex {
namespace {

using base::Connexion;
using essais::heure;

// ---------------------------------------------------------------------------------------------
// Word count

struct CasMots {
  const char* nom;
  std::string texte;
  std::int64_t mots;
};

// GoogleTest finds this overload by argument lookup and prints the case name in reports instead of
// the raw bytes of the struct.
void PrintTo(const CasMots& cas, std::ostream* o) { *o << cas.nom; }

class CompterMots : public ::testing::TestWithParam<CasMots> {};

TEST_P(CompterMots, CompteLesPiecesQuiTiennentUneLettreOuUnChiffre) {
  EXPECT_EQ(compter_mots(GetParam().texte), GetParam().mots) << GetParam().nom;
}

// The text is cut at white space and a piece counts when it holds at least one letter or digit. "—
// Oui ! dit-il." gives four pieces, of which "Oui" and "dit-il." count. In "&#32 &#; &#x;" no
// reference is complete, so the pieces are plain text: the digits of the first and the x of the
// last make 2. The literal "ab\xFF" "cd" is split because a hexadecimal escape would otherwise
// swallow the c and d that follow it.
INSTANTIATE_TEST_SUITE_P(
    Cas, CompterMots,
    ::testing::Values(
        CasMots{"vide", "", 0},
        CasMots{"espaces_et_lignes", "  \n\t \r\n  ", 0},
        CasMots{"tiret_et_exclamation", "— Oui ! dit-il.", 2},
        CasMots{"espace_insecable", "a\u00A0b", 2},
        CasMots{"espace_fine_insecable", "a\u202Fb", 2},
        CasMots{"espace_ideographique", "a\u3000b", 2},
        CasMots{"separateur_de_ligne_et_nel", "a\u2028b\u0085c", 3},
        CasMots{"espace_sans_chasse_ne_separe_pas", "a\u200Bb", 1},
        CasMots{"gras", "**gras** et _italique_", 3},
        CasMots{"titre", "## Le Port", 2},
        CasMots{"citation", "> Elle dit", 2},
        CasMots{"ligne_d_asterisques", "***\n\n* * *", 0},
        CasMots{"points_de_suspension", "… ... — –", 0},
        CasMots{"lien", "[la jetée](https://exemple.fr/a)", 2},
        CasMots{"apostrophe_et_trait_d_union", "l'homme porte-fenêtre aujourd’hui", 3},
        CasMots{"nombres", "12 3,14 12:30 1984.", 4},
        CasMots{"grec", "Καλημέρα κόσμε", 2},
        CasMots{"cyrillique", "Привет, мир!", 2},
        CasMots{"arabe", "مرحبا بالعالم", 2},
        CasMots{"devanagari_avec_virama", "नमस्ते दुनिया", 2},
        CasMots{"japonais_sans_espace", "日本語の文章", 1},
        CasMots{"chiffres_arabes_indiens_nd", "٣٤٥", 1},
        CasMots{"chiffre_romain_nl", "Ⅻ", 1},
        CasMots{"fraction_no", "½ ²", 2},
        CasMots{"lettre_et_accent_combinant", "e\u0301te\u0301", 1},
        CasMots{"accent_combinant_seul", "\u0301 \u0308", 0},
        CasMots{"emoji_seuls", "😀 🎉🎉 👍🏽", 0},
        CasMots{"emoji_colle_a_un_mot", "bravo🎉", 1},
        CasMots{"touche_chiffre", "1\uFE0F\u20E3", 1},
        CasMots{"octets_invalides", "\xFF\xFE \xC3", 0},
        CasMots{"octets_invalides_dans_un_mot", "ab\xFF" "cd", 1},
        // White space that the editor writes as a character reference separates words as the
        // space it shows; a reference to anything else, or one after a backslash, is text.
        CasMots{"paragraphe_d_espaces_ecrits_en_references", "&#32;&#32;\n\n&#9;", 0},
        CasMots{"espace_de_bord_en_reference", "&#32;. chat&#32;", 1},
        CasMots{"espace_dans_l_italique_en_reference", "*mot&#32;*suite &#x20;x&#X3000;y", 4},
        CasMots{"reference_a_une_lettre", "*anti-*&#104;éros", 1},
        CasMots{"reference_echappee", "\\&#32;", 1},
        CasMots{"reference_apres_une_barre_echappee", "\\\\&#32;", 0},
        CasMots{"reference_lue_comme_remplacement", "a&#11;b&#133;c", 1},
        CasMots{"reference_incomplete", "&#32 &#; &#x;", 2}),
    [](const auto& cas) { return std::string(cas.param.nom); });

TEST(TexteBlanc, SeulsLesEspacesUnicodeSontBlancs) {
  EXPECT_TRUE(est_blanc(""));
  EXPECT_TRUE(est_blanc(" \t\r\n\u00A0\u3000\u2029"));
  EXPECT_FALSE(est_blanc("\u200B"));
  EXPECT_FALSE(est_blanc(" . "));
  // Long texts are read a piece at a time: three-byte spaces astride the pieces stay spaces.
  std::string ideographiques;
  // A thousand three-byte characters make 3000 bytes, so a read in pieces whose size is not a
  // multiple of three must cut some characters in two.
  for (int i = 0; i < 1000; ++i) ideographiques += "\u3000";
  EXPECT_TRUE(est_blanc(ideographiques));
  EXPECT_FALSE(est_blanc(ideographiques + "x"));
  EXPECT_FALSE(est_blanc(ideographiques + "\xE3\x80"));  // a space cut short is no space
}

// Every character, on its own between two letters, splits them exactly when ICU calls it white
// space, and counts as a word on its own exactly when ICU calls it a letter or a number.
TEST(CompterMotsUnicode, ChaqueCaractereSelonICU) {
  // The range runs from U+0001 to U+30FF. ASSERT stops at the first character that disagrees, and
  // its message shows the code point in hexadecimal.
  for (char32_t c = 1; c < 0x3100; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    std::string seul = en_utf8(std::u32string(1, c));
    // Between two letters the character either separates them (2 words) or belongs to the same
    // piece (1 word), whatever else it is.
    ASSERT_EQ(compter_mots("a" + seul + "b"), est_espace(c) ? 2 : 1) << std::hex << std::uint32_t(c);
    ASSERT_EQ(compter_mots(seul), est_alphanumerique(c) ? 1 : 0) << std::hex << std::uint32_t(c);
  }
}

// ---------------------------------------------------------------------------------------------
// A real book in a temporary folder, created through the dispatcher: one chapter holding one
// scene (a book of two levels), the clock fixed by each test.

// Sets TZ for the test's duration and puts the previous value back.
class Fuseau {
 public:
  // The old value is copied into a string before setenv, since the pointer from getenv may no
  // longer be valid afterwards. tzset makes the C library read the new zone. TZ belongs to the
  // whole process, so the object must live as long as the code that needs the zone.
  explicit Fuseau(const char* tz) {
    if (const char* avant = std::getenv("TZ")) avant_ = avant;
    ::setenv("TZ", tz, 1);
    ::tzset();
  }
  // An unset variable and an empty one are different states: the first is restored with unsetenv,
  // the second with an empty value.
  ~Fuseau() {
    if (avant_)
      ::setenv("TZ", avant_->c_str(), 1);
    else
      ::unsetenv("TZ");
    ::tzset();
  }
  // A copy would restore TZ a second time, possibly while another zone is meant to be in force.
  Fuseau(const Fuseau&) = delete;
  Fuseau& operator=(const Fuseau&) = delete;

 private:
  // Empty when TZ was not set before the constructor ran.
  std::optional<std::string> avant_;
};

// One row of the seance table, with equality so that whole lists can be compared at once. In the
// rows the tests expect, mots_debut is 0 and mots_fin is the net change since then, so mots_fin
// can be negative: 2 added and 117 removed give -115.
struct Seance {
  std::int64_t id = 0;
  std::string debut, fin;
  std::int64_t mots_debut = 0, mots_fin = 0, ajoutes = 0, retires = 0;
  bool operator==(const Seance&) const = default;
};

// Lets GoogleTest show readable rows when two lists of sessions differ.
std::ostream& operator<<(std::ostream& o, const Seance& s) {
  return o << "{" << s.id << ", " << s.debut << ", " << s.fin << ", " << s.mots_debut << ", " << s.mots_fin << ", "
           << s.ajoutes << ", " << s.retires << "}";
}

// One row of the version table. It has no equality operator, so the tests compare the fields they
// care about one at a time.
struct Version {
  std::string nom, texte_md;
  std::int64_t mots = 0;
  std::string cree_le;
  bool automatique = false;
};

// Gives each test a fresh book with one chapter and one scene, plus helpers of two kinds: those
// that go through the commands, and those that read or write the tables directly to prepare or
// check a state.
class Scene : public essais::LivreEssai {
 protected:
  Scene() : LivreEssai("Le Port.korvex") {}

  void SetUp() override {
    // A fatal failure inside a helper only returns from that helper. The wrapper makes SetUp stop
    // too, so the ids are not read from a book that was not created.
    ASSERT_NO_FATAL_FAILURE(creer_livre("Le Port", "jeunesse", {"Chapitre 1", "Scène 1"}));
    // The book has one row at each level, so the level alone identifies the chapter (0) and the
    // scene (1).
    chapitre = valeur("SELECT id FROM noeud WHERE niveau = 0");
    scene = valeur("SELECT id FROM noeud WHERE niveau = 1");
  }

  // Sets the clock that the following commands read. It stays there until the next call, so two
  // saves in a row happen at the same instant.
  void a(const std::string& quand) { essai.plateforme.horloge = heure(quand); }

  // Returns the raw reply, so that a test can examine a refusal. The book's path goes with each
  // save because the command compares it with the open book.
  Reponse enregistrer(std::int64_t id, const std::string& titre, const std::string& texte_md) {
    return essai.appeler("enregistrer_texte",
                         {{"chemin", chemin.string()}, {"id", id}, {"titre", titre}, {"texteMd", texte_md}});
  }
  // Saves the scene and expects its word count.
  void ecrire(const std::string& texte_md, std::int64_t mots_attendus) {
    auto r = enregistrer(scene, "Scène 1", texte_md);
    ASSERT_TRUE(r) << r.error();
    // The reply to a successful save is the new word count as JSON text, for example 6 for a
    // six-word scene.
    EXPECT_EQ(*r, std::to_string(mots_attendus));
  }

  // Lists the sessions in order of id, which is the order of creation and not always the order of
  // time.
  std::vector<Seance> seances() {
    return avec_connexion([](Connexion& c) {
      auto i = c.preparer(
          "SELECT id, debut, fin, mots_debut, mots_fin, mots_ajoutes, mots_retires FROM seance ORDER BY id");
      return i->lignes([](base::Instruction& l) -> base::Res<Seance> {
                Seance s;
                auto ok = l.colonnes(s.id, s.debut, s.fin, s.mots_debut, s.mots_fin, s.ajoutes, s.retires);
                // A column that cannot be read ends the query with its error rather than giving a
                // half-filled row.
                if (!ok) return std::unexpected(ok.error());
                return s;
              })
          .value();
    });
  }
  // {date, ajoutes, retires} of every day, by date.
  std::vector<std::tuple<std::string, std::int64_t, std::int64_t>> jours() {
    return avec_connexion([](Connexion& c) {
      auto i = c.preparer("SELECT date, ajoutes, retires FROM activite_jour ORDER BY date");
      return i->lignes([](base::Instruction& l) -> base::Res<std::tuple<std::string, std::int64_t, std::int64_t>> {
                std::tuple<std::string, std::int64_t, std::int64_t> t;
                auto ok = l.colonnes(std::get<0>(t), std::get<1>(t), std::get<2>(t));
                if (!ok) return std::unexpected(ok.error());
                return t;
              })
          .value();
    });
  }
  // Only the versions of the fixture's scene, by id. The last element is therefore the last one
  // inserted, even if its date is older than the others; the pruning tests rely on this.
  std::vector<Version> versions() {
    return avec_connexion([&](Connexion& c) {
      auto i = c.preparer(
          "SELECT nom, texte_md, mots, cree_le, automatique FROM version WHERE noeud_id = ?1 ORDER BY id");
      (void)i->lier_tout(scene);
      return i->lignes([](base::Instruction& l) -> base::Res<Version> {
                Version v;
                auto ok = l.colonnes(v.nom, v.texte_md, v.mots, v.cree_le, v.automatique);
                if (!ok) return std::unexpected(ok.error());
                return v;
              })
          .value();
    });
  }
  // The stored scene: {titre, texte_md, mots, modifie_le}.
  std::tuple<std::string, std::string, std::int64_t, std::string> stockee() {
    return avec_connexion([&](Connexion& c) {
      auto i = c.preparer("SELECT titre, texte_md, mots, modifie_le FROM noeud WHERE id = ?1");
      (void)i->lier_tout(scene);
      return i
          ->une_ligne([](base::Instruction& l) -> base::Res<std::tuple<std::string, std::string, std::int64_t, std::string>> {
            std::tuple<std::string, std::string, std::int64_t, std::string> t;
            auto ok = l.colonnes(std::get<0>(t), std::get<1>(t), std::get<2>(t), std::get<3>(t));
            if (!ok) return std::unexpected(ok.error());
            return t;
          })
          .value();
    });
  }
  // Writes a scene's stored text and count directly, as an earlier session left them.
  void poser_texte(const std::string& texte_md, std::int64_t mots) {
    // Bypasses the save command, so no activity, no version and no modification time is recorded.
    // The text and the count are independent here: a test may store an empty text with a count of
    // 120.
    avec_connexion([&](Connexion& c) {
      auto ok = c.modifier("UPDATE noeud SET texte_md = ?1, mots = ?2 WHERE id = ?3", texte_md, mots, scene);
      ASSERT_TRUE(ok) << ok.error();
    });
  }

  // Ids of the two nodes, read in SetUp and valid for the book of the current test only.
  std::int64_t chapitre = 0, scene = 0;
};

// ---------------------------------------------------------------------------------------------
// Saving a scene

TEST_F(Scene, EnregistreLeTexteLeTitreEtLeCompteAvecLHeureDuLivre) {
  // The quarter of a second is there to be dropped: stored times stop at whole seconds, both for
  // the scene and for the book.
  a("2026-12-16T10:00:00.250");
  ecrire("**Il** était une fois — un port.", 6);
  EXPECT_EQ(stockee(), std::make_tuple(std::string("Scène 1"), std::string("**Il** était une fois — un port."),
                                       std::int64_t{6}, std::string("2026-12-16T10:00:00")));
  EXPECT_EQ(texte("SELECT modifie_le FROM livre WHERE id = 1"), "2026-12-16T10:00:00");
}

TEST_F(Scene, LeTitreEstGardeTelQuel) {
  // Surrounding spaces and the line break must survive, since the title is stored without
  // trimming.
  ASSERT_TRUE(enregistrer(scene, "  Le départ \n", "texte"));
  EXPECT_EQ(std::get<0>(stockee()), "  Le départ \n");
}

TEST_F(Scene, MemeTexteNouveauTitreNeTouchePasLActivite) {
  a("2026-12-16T10:00:00");
  poser_texte("Il était une fois", 4);
  // The first save repeats text and title, the second changes the title alone. Neither changes the
  // text or the count, so neither may leave a day, a session or a version.
  ecrire("Il était une fois", 4);
  ASSERT_TRUE(enregistrer(scene, "Autre titre", "Il était une fois"));
  EXPECT_EQ(std::get<0>(stockee()), "Autre titre");
  EXPECT_EQ(std::get<2>(stockee()), 4);
  EXPECT_TRUE(jours().empty());
  EXPECT_TRUE(seances().empty());
  EXPECT_TRUE(versions().empty());
}

TEST_F(Scene, LesRefusNeChangentRien) {
  a("2026-12-16T10:00:00");
  poser_texte("Avant", 1);
  // The snapshot includes the modification time, so a refused save that only touched the date
  // would be noticed as well.
  const auto avant = stockee();
  const std::string livre_avant = texte("SELECT modifie_le FROM livre WHERE id = 1");
  struct Cas {
    const char* langue;
    std::int64_t id;
    std::string attendu;
  };
  for (const Cas& cas : std::vector<Cas>{
           {"fr", chapitre, "Seules les scènes contiennent du texte."},
           {"en", chapitre, "Only scenes contain text."},
           {"fr", 999, "Élément introuvable dans le livre."},
           {"en", 999, "Item not found in the book."},
       }) {
    // Messages are produced in the language in force when the command runs, so it is set before
    // each call.
    definir_langue(cas.langue);
    auto r = enregistrer(cas.id, "Titre", "Un texte tout neuf");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), cas.attendu);
  }
  // The next refusal is compared with its French text, and the loop above ended in English.
  definir_langue("fr");
  // The id is that of a real scene in the open book, so the path alone causes the refusal. Ids can
  // repeat from one book to another, and without this check the text would overwrite an unrelated
  // scene.
  auto autre = essai.appeler("enregistrer_texte", {{"chemin", (essai.dossier / "Autre.korvex").string()},
                                                   {"id", scene},
                                                   {"titre", "Titre"},
                                                   {"texteMd", "Un texte"}});
  ASSERT_FALSE(autre);
  EXPECT_EQ(autre.error(),
            "Ce texte appartient à un autre livre que celui ouvert : il n'a pas été enregistré ici.");
  // The title and the text are missing too, but the error reported is the one about the type of
  // the id.
  auto arguments = essai.appeler("enregistrer_texte", {{"chemin", chemin.string()}, {"id", "7"}});
  ASSERT_FALSE(arguments);
  EXPECT_EQ(arguments.error(),
            "invalid args `id` for command `enregistrer_texte`: invalid type: string, expected i64");

  EXPECT_EQ(stockee(), avant);
  EXPECT_EQ(std::get<1>(stockee()), "Avant");
  EXPECT_TRUE(jours().empty());
  EXPECT_TRUE(seances().empty());
  EXPECT_TRUE(versions().empty());
  EXPECT_EQ(texte("SELECT modifie_le FROM livre WHERE id = 1"), livre_avant);
}

TEST_F(Scene, SansLivreOuvert) {
  (void)essai.appeler("fermer_livre");
  for (const char* langue : {"fr", "en"}) {
    definir_langue(langue);
    auto r = enregistrer(scene, "Titre", "Un texte");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), std::string(langue) == "fr" ? "Aucun livre ouvert." : "No book open.");
  }
}

TEST_F(Scene, LectureSeuleRefuseAvantToutEtLaLectureMarcheEncore) {
  poser_texte("Avant", 1);
  // The stored text has to be set before this line, because the book is reopened for reading only.
  rouvrir(true);
  auto r = enregistrer(scene, "Titre", "Un texte");
  ASSERT_FALSE(r);
  // The refusal is a bare code and not a sentence.
  EXPECT_EQ(r.error(), "LECTURE_SEULE");
  // A scene that does not exist is refused for the same first reason.
  auto absente = enregistrer(999, "Titre", "Un texte");
  ASSERT_FALSE(absente);
  EXPECT_EQ(absente.error(), "LECTURE_SEULE");
  auto lu = essai.appeler("versions_scene", {{"noeudId", scene}});
  ASSERT_TRUE(lu) << lu.error();
  EXPECT_EQ(*lu, "[]");
  EXPECT_EQ(std::get<1>(stockee()), "Avant");
}

// A database failure in the middle of a save leaves nothing of it: no text, no activity, no
// version, no `modifie_le`.
TEST_F(Scene, UnePanneAnnuleToutLEnregistrement) {
  a("2026-12-16T10:00:00");
  poser_texte("Il était une fois", 4);
  const std::string livre_avant = texte("SELECT modifie_le FROM livre WHERE id = 1");
  // A TEMP trigger belongs to the connection and is not written into the book. In SQLite, ABORT
  // undoes the failing statement but leaves the transaction open, so anything written earlier in
  // the same save disappears only if the whole transaction is rolled back.
  executer("CREATE TEMP TRIGGER panne BEFORE UPDATE OF texte_md ON noeud BEGIN SELECT RAISE(ABORT, 'disque plein'); END");
  for (const char* langue : {"fr", "en"}) {
    definir_langue(langue);
    auto r = enregistrer(scene, "Titre", "Il était une fois un port lointain");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), std::string(langue) == "fr" ? "Erreur du fichier : disque plein" : "File error: disque plein");
  }
  EXPECT_EQ(std::get<1>(stockee()), "Il était une fois");
  EXPECT_TRUE(jours().empty());
  EXPECT_TRUE(seances().empty());
  EXPECT_TRUE(versions().empty());
  EXPECT_EQ(texte("SELECT modifie_le FROM livre WHERE id = 1"), livre_avant);
  // Once the cause is gone the same save goes through.
  executer("DROP TRIGGER panne");
  ecrire("Il était une fois un port lointain", 7);
  // The two failed saves left no version behind, so this one is still the first change of the day
  // and keeps the old text.
  EXPECT_EQ(versions().size(), 1u);
}

// ---------------------------------------------------------------------------------------------
// Activity

TEST_F(Scene, LesMotsAjoutesEtRetiresVontAuJourEtALaSeance) {
  a("2026-12-16T10:00:00");
  poser_texte("", 120);  // the stored count is the one that counts
  ecrire("un deux trois", 3);  // 120 → 3: 117 removed
  a("2026-12-16T10:05:00");
  ecrire("un deux trois quatre cinq", 5);  // + 2
  EXPECT_EQ(jours(), (std::vector<std::tuple<std::string, std::int64_t, std::int64_t>>{{"2026-12-16", 2, 117}}));
  // The session counts from 0 and not from the size of the scene: 0 + 2 - 117 = -115. The second
  // save comes five minutes after the first, so it extends the same row.
  EXPECT_EQ(seances(), (std::vector<Seance>{{1, "2026-12-16T10:00:00", "2026-12-16T10:05:00", 0, -115, 2, 117}}));
}

TEST_F(Scene, CentVingtACentRetireVingt) {
  a("2026-12-16T10:00:00");
  // Calls the recording function directly, with the counts before and after, so no scene text is
  // involved.
  avec_connexion([](Connexion& c) {
    auto ok = noter_activite(c, heure("2026-12-16T10:00:00"), 0, 120);
    ASSERT_TRUE(ok) << ok.error();
    ok = noter_activite(c, heure("2026-12-16T10:01:00"), 120, 100);
    ASSERT_TRUE(ok) << ok.error();
    // Equal counts record nothing, not even the session's end.
    ok = noter_activite(c, heure("2026-12-16T10:02:00"), 100, 100);
    ASSERT_TRUE(ok) << ok.error();
  });
  EXPECT_EQ(jours(), (std::vector<std::tuple<std::string, std::int64_t, std::int64_t>>{{"2026-12-16", 120, 20}}));
  // The end stays at 10:01 although a call was made at 10:02, because that call had equal counts.
  EXPECT_EQ(seances(), (std::vector<Seance>{{1, "2026-12-16T10:00:00", "2026-12-16T10:01:00", 0, 100, 120, 20}}));
}

// The rule of the current session, case by case: the last session's stored end, "now", and
// whether the change extends that session or opens a new one.
struct CasSeance {
  const char* nom;
  std::optional<std::string> fin;  // none: no session yet
  std::string maintenant;
  bool prolonge;
};

void PrintTo(const CasSeance& cas, std::ostream* o) { *o << cas.nom; }

// The table is a local static, built on first use, so it is ready whenever the test suite asks for
// its parameters.
const std::vector<CasSeance>& cas_seances() {
  // A session is extended when its end is not after "now" and at most 600 seconds before it. The
  // fraction of "now" counts: 10:10:00.000 is exactly 600 seconds after 10:00:00 and extends,
  // while 10:10:00.000001 does not. A stored end must be a real date in whole seconds; otherwise a
  // new session opens, as with 30 February, or with 09:59:00.5 even though it lies less than a
  // minute back.
  static const std::vector<CasSeance> cas = {
      {"aucune_seance", std::nullopt, "2025-03-14T10:00:00", false},
      {"ecart_nul", "2025-03-14T10:00:00", "2025-03-14T10:00:00", true},
      {"ecart_de_599_s_et_fraction", "2025-03-14T10:00:00", "2025-03-14T10:09:59.999999", true},
      {"ecart_de_600_s_inclus", "2025-03-14T10:00:00", "2025-03-14T10:10:00.000", true},
      {"ecart_de_600_s_et_une_microseconde", "2025-03-14T10:00:00", "2025-03-14T10:10:00.000001", false},
      {"ecart_de_600_s_et_demie", "2025-03-14T10:00:00", "2025-03-14T10:10:00.500", false},
      {"ecart_de_601_s", "2025-03-14T10:00:00", "2025-03-14T10:10:01", false},
      {"fin_dans_le_futur", "2025-03-14T10:00:00", "2025-03-14T09:59:59.999", false},
      {"fin_dans_le_futur_le_lendemain", "2025-03-15T00:00:00", "2025-03-14T23:59:00", false},
      {"a_cheval_sur_minuit", "2025-03-14T23:55:00", "2025-03-15T00:04:59.9", true},
      {"a_cheval_sur_minuit_trop_tard", "2025-03-14T23:55:00", "2025-03-15T00:05:00.1", false},
      {"fin_de_fevrier_bissextile", "2024-02-28T23:58:00", "2024-02-29T00:07:00", true},
      {"fin_du_mois", "2025-02-28T23:58:00", "2025-03-01T00:07:00", true},
      {"fin_illisible", "hier soir", "2025-03-14T10:00:00", false},
      {"fin_avec_fraction", "2025-03-14T09:59:00.5", "2025-03-14T10:00:00", false},
      {"fin_date_impossible", "2025-02-30T10:00:00", "2025-03-02T10:00:00", false},
      {"fin_vide", "", "2025-03-14T10:00:00", false},
  };
  return cas;
}

// Adds the parameter to the existing fixture through WithParamInterface, so that the cases run on
// the same book and helpers as the other tests.
class RegleSeance : public Scene, public ::testing::WithParamInterface<CasSeance> {
 protected:
  // Stores at most one earlier session, records a change from 10 to 17 words and compares the
  // whole table. When extended, the old row goes from 50 to 57 net words and from 60 to 67 added;
  // otherwise it stays intact and a new row starts with 7.
  void verifier() {
    const CasSeance& cas = GetParam();
    if (cas.fin)
      executer("INSERT INTO seance (debut, fin, mots_debut, mots_fin, mots_ajoutes, mots_retires) "
               "VALUES ('2025-03-14T08:00:00', '" + *cas.fin + "', 0, 50, 60, 10)");
    const TempsLocal maintenant = heure(cas.maintenant);
    // Nineteen characters keep the date and time down to the second, which is the form written to
    // the table.
    const std::string horodatage = cas.maintenant.substr(0, 19);
    avec_connexion([&](Connexion& c) {
      auto ok = noter_activite(c, maintenant, 10, 17);
      ASSERT_TRUE(ok) << ok.error();
    });
    std::vector<Seance> attendues;
    if (cas.fin) attendues.push_back({1, "2025-03-14T08:00:00", *cas.fin, 0, 50, 60, 10});
    // Only cases that have a stored end are marked as extending, so the list is not empty when its
    // last row is replaced.
    if (cas.prolonge)
      attendues.back() = {1, "2025-03-14T08:00:00", horodatage, 0, 57, 67, 10};
    else
      attendues.push_back({std::int64_t(attendues.size()) + 1, horodatage, horodatage, 0, 7, 7, 0});
    EXPECT_EQ(seances(), attendues);
    // The day is the day of "now", whatever the session.
    EXPECT_EQ(jours(), (std::vector<std::tuple<std::string, std::int64_t, std::int64_t>>{
                           {cas.maintenant.substr(0, 10), 7, 0}}));
  }
};

TEST_P(RegleSeance, SurLHeureLocale) { verifier(); }

// The same rule on wall-clock values, whatever the zone: under Brussels' summer time changes
// nothing moves (no span goes through the zone database).
TEST_P(RegleSeance, SousBruxelles) {
  // Declared before the check and destroyed after it, so the zone is in force for the whole check
  // and restored even if an assertion fails.
  Fuseau bruxelles("Europe/Brussels");
  verifier();
}

INSTANTIATE_TEST_SUITE_P(Cas, RegleSeance, ::testing::ValuesIn(cas_seances()),
                         [](const auto& cas) { return std::string(cas.param.nom); });

// Across Brussels' changes of time the span is the one of the clock on the wall.
struct CasHeureEte {
  const char* nom;
  std::string fin, maintenant;
  bool prolonge;
};

void PrintTo(const CasHeureEte& cas, std::ostream* o) { *o << cas.nom; }

class HeureEte : public Scene, public ::testing::WithParamInterface<CasHeureEte> {};

TEST_P(HeureEte, LEcartEstCeluiDeLHorlogeMurale) {
  Fuseau bruxelles("Europe/Brussels");
  const CasHeureEte& cas = GetParam();
  // The earlier session starts and ends at the same moment with a net count of 1, which lets the
  // result show whether it was extended.
  executer("INSERT INTO seance (debut, fin, mots_debut, mots_fin) VALUES ('" + cas.fin + "', '" + cas.fin + "', 0, 1)");
  avec_connexion([&](Connexion& c) {
    auto ok = noter_activite(c, heure(cas.maintenant), 0, 3);
    ASSERT_TRUE(ok) << ok.error();
  });
  auto liste = seances();
  // Fatal, so that the last row is not read from an empty list.
  ASSERT_EQ(liste.size(), cas.prolonge ? 1u : 2u);
  EXPECT_EQ(liste.back().fin, cas.maintenant);
  // The change adds 3 words: an extended session reaches 1 + 3 = 4, a new one has 3.
  EXPECT_EQ(liste.back().mots_fin, 3 + (cas.prolonge ? 1 : 0));
}

// The gap is the difference between the two written times. From 02:55 to 03:04 in October is nine
// minutes on the wall and extends the session, although 69 minutes passed if 02:55 belonged to the
// first pass.
INSTANTIATE_TEST_SUITE_P(
    Cas, HeureEte,
    ::testing::Values(
        // 30 March 2025: 02:00 becomes 03:00. Nine minutes passed, but the wall shows 69.
        CasHeureEte{"printemps_69_minutes_murales", "2025-03-30T01:55:00", "2025-03-30T03:04:00", false},
        // An hour that the wall never showed is still read as written.
        CasHeureEte{"printemps_heure_absente", "2025-03-30T01:55:00", "2025-03-30T02:04:00", true},
        CasHeureEte{"printemps_apres", "2025-03-30T03:01:00", "2025-03-30T03:10:00", true},
        // 26 October 2025: 03:00 becomes 02:00 again. The second 02:03 lies before 02:58.
        CasHeureEte{"automne_heure_repetee", "2025-10-26T02:58:00", "2025-10-26T02:03:00", false},
        CasHeureEte{"automne_neuf_minutes", "2025-10-26T02:55:00", "2025-10-26T03:04:00", true}),
    [](const auto& cas) { return std::string(cas.param.nom); });

TEST_F(Scene, LaSeanceCouranteEstCelleDuPlusGrandId) {
  // The row of greatest id ended long ago even though an older one ends later.
  executer(
      "INSERT INTO seance (id, debut, fin, mots_debut, mots_fin) VALUES "
      "(4, '2025-03-14T09:00:00', '2025-03-14T09:59:00', 0, 1), "
      "(9, '2025-03-14T07:00:00', '2025-03-14T07:30:00', 0, 1)");
  // Session 4 ended one minute before this change and would be extended if the latest end decided.
  // Session 9 has the greatest id and ended two and a half hours earlier, so a new session opens.
  avec_connexion([](Connexion& c) { ASSERT_TRUE(noter_activite(c, heure("2025-03-14T10:00:00"), 0, 1)); });
  auto liste = seances();
  ASSERT_EQ(liste.size(), 3u);
  // The new row takes the id after the greatest one, 9, despite the gap in the numbering.
  EXPECT_EQ(liste.back().id, 10);
  EXPECT_EQ(liste.back().debut, "2025-03-14T10:00:00");
}

TEST_F(Scene, DesEnregistrementsAMoinsDeDixMinutesFontUneSeance) {
  const std::vector<std::pair<std::string, std::string>> frappes = {
      {"2025-03-14T23:50:00.900", "un"},
      {"2025-03-14T23:59:59", "un deux"},
      {"2025-03-15T00:09:59", "un deux trois"},        // across midnight, 600 s exactly
      {"2025-03-15T00:20:00", "un deux"},              // 601 s later: a new session
      {"2025-03-15T00:25:00", "un deux"},              // unchanged count: nothing
      {"2025-03-15T00:36:00", "un deux trois quatre"}, // 660 s after 00:25 but 960 s after 00:20
  };
  for (const auto& [quand, texte_md] : frappes) {
    a(quand);
    ASSERT_TRUE(enregistrer(scene, "Scène 1", texte_md));
  }
  // Sessions ignore midnight: the first covers three saves over two dates. The fourth save takes
  // one word away, so the second session has a net count of -1.
  EXPECT_EQ(seances(), (std::vector<Seance>{{1, "2025-03-14T23:50:00", "2025-03-15T00:09:59", 0, 3, 3, 0},
                                            {2, "2025-03-15T00:20:00", "2025-03-15T00:20:00", 0, -1, 0, 1},
                                            {3, "2025-03-15T00:36:00", "2025-03-15T00:36:00", 0, 2, 2, 0}}));
  // Daily totals split where sessions do not: two words went in before midnight, then one more and
  // later two on the 15th, with one removed in between.
  EXPECT_EQ(jours(), (std::vector<std::tuple<std::string, std::int64_t, std::int64_t>>{{"2025-03-14", 2, 0},
                                                                                         {"2025-03-15", 3, 1}}));
}

// A count damaged beyond any text (written by some other program) is no reason to fail a save.
TEST_F(Scene, UnCompteStockeAberrantNeFaitPasEchouer) {
  a("2026-12-16T10:00:00");
  // These are the two ends of the 64-bit range. Subtracting the lowest from 2 does not fit in 64
  // bits, so a plain difference of the counts would overflow. The test requires the save to
  // succeed and the count to be repaired; it does not fix what is recorded as activity.
  for (const char* aberrant : {"-9223372036854775808", "9223372036854775807"}) {
    executer(std::string("UPDATE noeud SET mots = ") + aberrant + " WHERE niveau = 1");
    ecrire("Deux mots", 2);
  }
  EXPECT_EQ(std::get<2>(stockee()), 2);
}

// Under Brussels' time, across the night the clocks go back: the second 02:10 comes after 02:30
// of the first pass. Same day, so no second daily version; a session end in the future, so a
// new session.
TEST_F(Scene, NuitDuPassageALHeureDHiverABruxelles) {
  Fuseau bruxelles("Europe/Brussels");
  poser_texte("Au début", 2);
  a("2025-10-26T02:30:00");
  ecrire("Au début de la nuit", 5);
  // The clock now reads twenty minutes before the end of the first session, so that session lies
  // in the future and is left alone.
  a("2025-10-26T02:10:00");
  ecrire("Au début de la longue nuit", 6);
  a("2025-10-26T02:19:59");
  ecrire("Au début de la très longue nuit", 7);
  auto liste = versions();
  ASSERT_EQ(liste.size(), 1u);
  EXPECT_EQ(liste[0].nom, "Début de la séance du 26/10/2025");
  // The scene goes from 2 to 5 words, then to 6 and 7. The first session gets 3, the second gets 1
  // + 1, and the last save extends it because it comes 599 seconds after 02:10.
  EXPECT_EQ(seances(), (std::vector<Seance>{{1, "2025-10-26T02:30:00", "2025-10-26T02:30:00", 0, 3, 3, 0},
                                            {2, "2025-10-26T02:10:00", "2025-10-26T02:19:59", 0, 2, 2, 0}}));
  EXPECT_EQ(jours(), (std::vector<std::tuple<std::string, std::int64_t, std::int64_t>>{{"2025-10-26", 5, 0}}));
}

// ---------------------------------------------------------------------------------------------
// The automatic version of the day

TEST_F(Scene, PremierChangementDuJourGardeLAncienTexte) {
  struct Cas {
    const char* langue;
    std::string nom;
  };
  for (const Cas& cas : {Cas{"fr", "Début de la séance du 16/12/2026"}, Cas{"en", "Start of the session on 16/12/2026"}}) {
    SCOPED_TRACE(cas.langue);
    // The second language needs a day without an automatic version; otherwise the one made in the
    // first pass would prevent a new one.
    executer("DELETE FROM version");
    definir_langue(cas.langue);
    poser_texte("*Il était une fois*", 4);
    a("2026-12-16T08:30:15.75");
    ecrire("*Il était une fois* un port.", 6);
    auto liste = versions();
    ASSERT_EQ(liste.size(), 1u);
    EXPECT_EQ(liste[0].nom, cas.nom);
    EXPECT_EQ(liste[0].texte_md, "*Il était une fois*");
    // The count kept is that of the old text, 4, and not the 6 words of the text that replaces it.
    EXPECT_EQ(liste[0].mots, 4);
    EXPECT_EQ(liste[0].cree_le, "2026-12-16T08:30:15");
    EXPECT_TRUE(liste[0].automatique);
    // The rest of the day keeps no other.
    a("2026-12-16T23:59:59.999");
    ecrire("Tout autre chose.", 3);
    // Later saves of the same day add nothing, so the version still holds the text as it was
    // before the day's first change.
    EXPECT_EQ(versions().size(), 1u);
  }
}

TEST_F(Scene, LeJourSuivantEnGardeUneAutre) {
  poser_texte("Premier jour", 2);
  a("2026-12-16T23:59:00");
  ecrire("Premier jour fini", 3);
  // Only ninety seconds later, well within the same session, but the date has changed. The daily
  // version follows the calendar and not the session.
  a("2026-12-17T00:00:30");
  ecrire("Second jour", 2);
  auto liste = versions();
  ASSERT_EQ(liste.size(), 2u);
  EXPECT_EQ(liste[0].texte_md, "Premier jour");
  // The second version holds the text as the previous day left it.
  EXPECT_EQ(liste[1].texte_md, "Premier jour fini");
  EXPECT_EQ(liste[1].nom, "Début de la séance du 17/12/2026");
}

TEST_F(Scene, PasDeVersionDUnTexteBlancNiDUnTexteInchange) {
  a("2026-12-16T10:00:00");
  for (const std::string& blanc : {std::string(""), std::string("   \n\n\t"), std::string("\u00A0\u3000\r\n")}) {
    // Puts a blank text back before each pass, since the save that follows replaces it with real
    // words.
    poser_texte(blanc, 0);
    ecrire("Un texte", 2);
  }
  // One check after the loop covers the three kinds of blank, since no version is deleted between
  // passes.
  EXPECT_TRUE(versions().empty());
  poser_texte("Un texte", 2);
  ASSERT_TRUE(enregistrer(scene, "Nouveau titre", "Un texte"));
  EXPECT_TRUE(versions().empty());
  // A text with any visible character is kept, even without words.
  poser_texte("* * *", 0);
  ecrire("Un texte", 2);
  // Exactly one, which also shows that the saves above did not use up the day's version.
  ASSERT_EQ(versions().size(), 1u);
  EXPECT_EQ(versions()[0].texte_md, "* * *");
}

TEST_F(Scene, UneVersionAutomatiqueDuJourFaiteAilleursSuffitMaisPasUneVersionGardee) {
  a("2026-12-16T10:00:00");
  poser_texte("Le texte du matin", 4);
  // The author's own version of the day does not count.
  executer("INSERT INTO version (noeud_id, nom, texte_md, mots, cree_le, automatique) VALUES (" +
           std::to_string(scene) + ", 'Mienne', 'x', 1, '2026-12-16T09:00:00', 0)");
  // Nor an automatic one of another day.
  executer("INSERT INTO version (noeud_id, nom, texte_md, mots, cree_le, automatique) VALUES (" +
           std::to_string(scene) + ", 'Hier', 'y', 1, '2026-12-15T23:59:59', 1)");
  // Both texts have four words, so the count does not move. A change of text is enough to keep a
  // version, even with no activity to record. Two rows were inserted by hand and this save adds
  // the third.
  ecrire("Le texte de midi", 4);
  EXPECT_EQ(versions().size(), 3u);
  // An automatic version of the day made by any command does.
  executer("DELETE FROM version WHERE nom LIKE 'Début%'");
  // Dated at the first second of the day, which already belongs to it. The deletion above left two
  // rows, this makes three, and the next save must not add a fourth.
  executer("INSERT INTO version (noeud_id, nom, texte_md, mots, cree_le, automatique) VALUES (" +
           std::to_string(scene) + ", 'Avant le retour', 'z', 1, '2026-12-16T00:00:00', 1)");
  ecrire("Le texte du soir", 4);
  EXPECT_EQ(versions().size(), 3u);
}

// ---------------------------------------------------------------------------------------------
// Pruning

class Elagage : public Scene {
 protected:
  // `n` automatic versions of the scene, one a day from 1 January 2026 (the first the oldest).
  void remplir(int n) {
    for (int i = 0; i < n; ++i) {
      char quand[32];
      // The day is padded to two digits to keep the stored date format, in which the order of the
      // text is also the order of time. The dates are all in January, so n must not exceed 31.
      std::snprintf(quand, sizeof quand, "2026-01-%02dT12:00:00", i + 1);
      inserer(std::string("auto ") + std::to_string(i + 1), true, quand);
    }
  }
  // Goes through the real insertion, which also counts the words and prunes. The check is EXPECT
  // because ASSERT cannot be used in a function that returns a value; on failure it is recorded
  // and the id is 0.
  std::int64_t inserer(const std::string& nom, bool automatique, const std::string& cree_le) {
    return avec_connexion([&](Connexion& c) {
      auto id = inserer_version(c, scene, nom, "texte de " + nom, automatique, cree_le);
      EXPECT_TRUE(id) << id.error();
      return id.value_or(0);
    });
  }
  std::vector<std::string> noms() {
    std::vector<std::string> liste;
    for (const Version& v : versions()) liste.push_back(v.nom);
    return liste;
  }
  std::int64_t automatiques() {
    return valeur("SELECT COUNT(*) FROM version WHERE automatique = 1 AND noeud_id = " + std::to_string(scene));
  }
};

TEST_F(Elagage, LaTrenteEtUniemeRetireLaPlusAncienneEtJamaisCellesDeLAuteur) {
  inserer("à moi, très ancienne", false, "2020-01-01T00:00:00");
  remplir(30);
  EXPECT_EQ(automatiques(), 30);
  std::int64_t id = inserer("auto 31", true, "2026-02-01T12:00:00");
  EXPECT_GT(id, 0);
  EXPECT_EQ(automatiques(), 30);
  auto liste = noms();
  // The author's version is the oldest of all by date, yet it is still first in the list: pruning
  // passes over it and removes "auto 1" instead.
  EXPECT_EQ(liste.front(), "à moi, très ancienne");
  EXPECT_EQ(std::count(liste.begin(), liste.end(), "auto 1"), 0);
  EXPECT_EQ(std::count(liste.begin(), liste.end(), "auto 2"), 1);
  EXPECT_EQ(liste.back(), "auto 31");
  EXPECT_EQ(versions().back().mots, 4);  // "texte de auto 31", counted by the operation itself
}

TEST_F(Elagage, AMemeDateLePlusPetitIdPartDAbord) {
  // Thirty-one versions share one date, so only the id can decide. The first inserted, "même 0",
  // goes and the list starts at "même 1".
  for (int i = 0; i < 31; ++i) inserer("même " + std::to_string(i), true, "2026-01-01T12:00:00");
  auto liste = noms();
  ASSERT_EQ(liste.size(), 30u);
  EXPECT_EQ(liste.front(), "même 1");
}

TEST_F(Elagage, UneVersionDeLAuteurEllagueAussiLesAutomatiquesEnTrop) {
  // 32 automatic versions left by an older program.
  for (int i = 0; i < 32; ++i)
    executer("INSERT INTO version (noeud_id, nom, texte_md, mots, cree_le, automatique) VALUES (" +
             std::to_string(scene) + ", 'auto " + std::to_string(i + 1) + "', 'x', 1, '2026-01-01T12:00:00', 1)");
  // Direct SQL did not prune the 32 rows. Inserting a version by the author does, and may remove
  // more than one row at a time: two go here.
  inserer("à moi", false, "2026-03-01T00:00:00");
  EXPECT_EQ(automatiques(), 30);
  EXPECT_EQ(noms().back(), "à moi");
}

// The version just inserted stays even when a clock set back makes it the oldest of all; the
// scene still keeps 30 automatic versions.
TEST_F(Elagage, LaVersionQuOnVientDInsererNEstJamaisElaguee) {
  remplir(30);
  // Thirty-one automatic versions, of which the new one has the oldest date. Since it is exempt,
  // the next oldest, "auto 1", goes in its place.
  std::int64_t id = inserer("horloge reculée", true, "2025-06-01T12:00:00");
  EXPECT_EQ(valeur("SELECT COUNT(*) FROM version WHERE id = " + std::to_string(id)), 1);
  EXPECT_EQ(automatiques(), 30);
  auto liste = noms();
  EXPECT_EQ(std::count(liste.begin(), liste.end(), "auto 1"), 0);
  EXPECT_EQ(std::count(liste.begin(), liste.end(), "auto 30"), 1);
}

TEST_F(Elagage, LesAutresScenesNeSontPasTouchees) {
  executer("INSERT INTO noeud (parent_id, ordre, niveau, titre, modifie_le) VALUES (" + std::to_string(chapitre) +
           ", 2, 1, 'Scène 2', '2026-01-01T00:00:00')");
  const std::int64_t autre = valeur("SELECT MAX(id) FROM noeud");
  // These 30 versions date from 2020, older than those of the main scene. If pruning looked at the
  // whole book, they would be the first to go.
  for (int i = 0; i < 30; ++i)
    executer("INSERT INTO version (noeud_id, texte_md, mots, cree_le, automatique) VALUES (" + std::to_string(autre) +
             ", 'x', 1, '2020-01-01T00:00:00', 1)");
  // The thirty-first insertion triggers the pruning of the main scene while the other one sits
  // exactly at its limit.
  remplir(31);
  EXPECT_EQ(valeur("SELECT COUNT(*) FROM version WHERE noeud_id = " + std::to_string(autre)), 30);
  EXPECT_EQ(automatiques(), 30);
}

// The daily version through the real save also prunes.
TEST_F(Elagage, LaVersionDuJourElague) {
  remplir(30);
  poser_texte("Texte du jour", 3);
  // A day with no automatic version yet, so the save must insert one. It is the thirty-first, and
  // the oldest one has to leave.
  a("2026-02-15T10:00:00");
  ecrire("Texte changé du jour", 4);
  EXPECT_EQ(automatiques(), 30);
  // What the save keeps is the text before the change, inserted last and so found at the end of
  // the list.
  EXPECT_EQ(versions().back().texte_md, "Texte du jour");
}

}  // namespace
}  // namespace korvex
