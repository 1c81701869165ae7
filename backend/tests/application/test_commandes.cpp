/*
 * Checks how a command travels from its name and JSON arguments to an answer, and which error text
 * the page receives at each refusal. The `Commandes` tests send calls through a test application,
 * or call the book guards directly; the `Arguments` tests exercise the argument readers alone, and
 * the last one compares book paths. Many expectations are whole error texts, so a change of
 * wording or of the order of checks shows here. The interface language is state shared by the
 * tests, and several of them switch it on purpose.
 */
#include <gtest/gtest.h>

#include <future>
#include <latch>
#include <thread>

#include "application/commandes.hpp"
#include "essais.hpp"
#include "application/langue.hpp"
#include "livre/base.hpp"

namespace korvex {
namespace {

using essais::ApplicationEssai;
using essais::objet;
namespace fs = std::filesystem;

// Each test gets its own application, but the language is set by a free function and outlives the
// fixture. Putting French back afterwards matters because some tests expect French texts without
// choosing the language first.
class Commandes : public ::testing::Test {
 protected:
  void TearDown() override { definir_langue("fr"); }
  ApplicationEssai essai;
};

TEST_F(Commandes, UnNomDoitEtreEgalOctetPourOctet) {
  // Each entry misses the real name by one thing: letter case, a space at either end, a shortened
  // form, or nothing at all. The error must quote the name exactly as it was received, spaces
  // included.
  const char* inconnus[] = {"Definir_langue", "definir_langue ", " definir_langue", "definir",
                            "", "DEFINIR_LANGUE"};
  for (const char* nom : inconnus) {
    auto r = essai.appeler(nom, {{"langue", "en"}});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Command " + std::string(nom) + " not found");
  }
  // The argument asks for English, so a language still French shows that none of the near names
  // ran the command.
  EXPECT_FALSE(langue_anglaise());
}

TEST_F(Commandes, DefinirLangue) {
  struct Cas {
    Json langue;
    bool anglais;
  };
  // Only the exact text "en" selects English. "EN", "en-GB" and the empty text are accepted
  // without an error and select French.
  const Cas cas[] = {{"en", true}, {"EN", false}, {"en-GB", false}, {"", false}, {"fr", false}};
  for (const Cas& c : cas) {
    definir_langue(c.anglais ? "fr" : "en");  // start from the other language
    auto r = essai.appeler("definir_langue", {{"langue", c.langue}});
    ASSERT_TRUE(r);
    // The answer is compared as serialised JSON, so a command with nothing to return answers the
    // four letters null.
    EXPECT_EQ(*r, "null");
    EXPECT_EQ(langue_anglaise(), c.anglais) << c.langue;
  }
  EXPECT_EQ(erreur_fichier("database is locked"), "Erreur du fichier : database is locked");
  definir_langue("en");
  EXPECT_EQ(erreur_fichier("database is locked"), "File error: database is locked");
}

// Only a failure of a book file becomes a file error: a text already meant for the author, or any
// other text, cannot be wrapped a second time.
template <class R>
concept ConvertiEnErreurDeFichier = requires(const R& r) { echec_fichier(r); };
// The concept only asks whether the call compiles, so these checks are settled at build time: an
// overload of `echec_fichier` that took plain strings would stop the build here.
static_assert(ConvertiEnErreurDeFichier<base::Res<int>>);
static_assert(ConvertiEnErreurDeFichier<base::Echec>);
static_assert(!ConvertiEnErreurDeFichier<std::expected<int, std::string>>);
static_assert(!ConvertiEnErreurDeFichier<std::string>);

TEST_F(Commandes, UnEchecDuFichierDevientLErreurDuFichier) {
  // The same failure is converted twice with a different result, which shows that the language is
  // read at the conversion and not stored when the failure arises.
  const base::Res<int> echec = std::unexpected(base::Echec{"database is locked"});
  EXPECT_EQ(echec_fichier(echec).error(), "Erreur du fichier : database is locked");
  definir_langue("en");
  EXPECT_EQ(echec_fichier(echec).error(), "File error: database is locked");
}

TEST_F(Commandes, UnArgumentIlliblePourDefinirLangueNeChangeRien) {
  // English is the telling start: any text other than "en" selects French, so a command that ran
  // with a default or empty value would switch the language and be noticed below.
  definir_langue("en");
  struct Cas {
    Json arguments;
    std::string erreur;
  };
  const std::string tete = "invalid args `langue` for command `definir_langue`: ";
  // A payload that is not an object, such as an array or a bare string, counts as having no keys,
  // so it gives the missing key text. A null under the right key is a type error instead, because
  // this argument is not optional.
  const Cas cas[] = {
      {Json::object(), tete + "command definir_langue missing required key langue"},
      {{{"langue", 5}}, tete + "invalid type: integer, expected a string"},
      {{{"langue", nullptr}}, tete + "invalid type: null, expected a string"},
      {Json::array({"fr"}), tete + "command definir_langue missing required key langue"},
      {Json("fr"), tete + "command definir_langue missing required key langue"},
  };
  for (const Cas& c : cas) {
    auto r = essai.appeler("definir_langue", c.arguments);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.erreur);
    EXPECT_TRUE(langue_anglaise());
  }
}

// The expected reasons name only the kind received, map or string. The sentence passed as a value
// must not appear in them, so an author's text sent to the wrong argument is not copied into an
// error.
TEST_F(Commandes, LesRaisonsDecriventLeGenreSansRecopierLaValeur) {
  auto r = essai.appeler("journaliser", {{"message", {{"texte", "Il était une fois"}}}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "invalid args `message` for command `journaliser`: invalid type: map, expected a string");
  r = essai.appeler("verifier_mises_a_jour", {{"actif", "Il était une fois"}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(),
            "invalid args `actif` for command `verifier_mises_a_jour`: invalid type: string, expected a boolean");
}

TEST_F(Commandes, UneChargeEnOctetsEstRefuseeSurLePremierArgument) {
  // This request is built by hand because its third field marks the payload as bytes. The answer
  // comes through a callback, so a promise carries it back; `get` waits for it, which also keeps
  // `promesse` alive until the callback has used it.
  std::promise<Reponse> promesse;
  ASSERT_TRUE(gestionnaire_commandes(
      essai.app, Requete{"journaliser", Json(nullptr), true, [&](Reponse r) { promesse.set_value(r); }}));
  auto r = promesse.get_future().get();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(),
            "invalid args `message` for command `journaliser`: command journaliser expected a value for "
            "key message but the IPC call used a bytes payload");
}

// The argument reader on its own: the forms of every reason that can reach the page.
TEST(Arguments, Raisons) {
  // The values sit on the edges of the number readers. 1.0 is whole but still a floating point
  // number, so its type is wrong; 9223372036854775808 is 2^63, one more than a signed 64-bit
  // integer can hold, so the type is right and the value is refused; −1 is refused only where an
  // unsigned index is expected.
  Arguments a("deplacer_noeud", {{"chemin", "/l.korvex"},
                                 {"id", 1.0},
                                 {"grand", 9223372036854775808ULL},
                                 {"index", -1},
                                 {"fiche", "texte"},
                                 {"vide", Json::object()},
                                 {"rien", nullptr},
                                 {"liste", Json::array({"a", 2})}});
  const std::string tete = "invalid args `";
  // The record has one required field. Given a text it fails as a whole with a type error, while
  // an empty object is a valid shape and fails on the field it lacks.
  auto fiche = en_record("Fiche", [](const Champs& c) { return c.texte("resume"); });
  EXPECT_EQ(a.entier("id").error(), tete + "id` for command `deplacer_noeud`: invalid type: floating point, expected i64");
  EXPECT_EQ(a.entier("grand").error(), tete + "grand` for command `deplacer_noeud`: invalid value: integer, expected i64");
  EXPECT_EQ(a.requis("index", en_index).error(), tete + "index` for command `deplacer_noeud`: invalid value: integer, expected u64");
  EXPECT_EQ(a.requis("fiche", fiche).error(), tete + "fiche` for command `deplacer_noeud`: invalid type: string, expected struct Fiche");
  EXPECT_EQ(a.requis("vide", fiche).error(), tete + "vide` for command `deplacer_noeud`: missing field `resume`");
  // The first element is valid and the second is not: the list answers the reason of the faulty
  // element, without its position.
  EXPECT_EQ(a.requis("liste", en_liste(en_texte)).error(),
            tete + "liste` for command `deplacer_noeud`: invalid type: integer, expected a string");
  EXPECT_EQ(a.texte("absent").error(), tete + "absent` for command `deplacer_noeud`: command deplacer_noeud missing required key absent");

  // Optional arguments: absent and null read alike.
  EXPECT_EQ(a.optionnel("absent", en_entier).value(), std::nullopt);
  // Null counts as none only through `optionnel`; a required reader refuses it.
  EXPECT_EQ(a.optionnel("rien", en_entier).value(), std::nullopt);
  EXPECT_EQ(a.texte("chemin").value(), "/l.korvex");
}

TEST(Arguments, UnRecordIgnoreLesClesQuIlNeDeclarePas) {
  struct Paire {
    std::string nom;
    std::optional<std::int64_t> n;
  };
  auto paire = en_record("Paire", [](const Champs& c) -> Lecture<Paire> {
    auto nom = c.texte("nom");
    if (!nom) return std::unexpected(nom.error());
    // The error of an optional field is still passed on: absent gives none, but a value of the
    // wrong type must not be taken for an absent one.
    auto n = c.optionnel("n", en_entier);
    if (!n) return std::unexpected(n.error());
    return Paire{*nom, *n};
  });
  auto lu = paire(Json{{"autre", 1}, {"nom", "x"}});
  ASSERT_TRUE(lu);
  EXPECT_EQ(lu->nom, "x");
  EXPECT_FALSE(lu->n);
  // The reason is bare here. The "invalid args" opening with the argument and the command is added
  // by `Arguments`, which this direct call does not go through.
  EXPECT_EQ(paire(Json{{"nom", "x"}, {"n", "2"}}).error(), "invalid type: string, expected i64");
}

TEST_F(Commandes, UneCommandeQuiNeTouchePasAuLivreTourneACoteDUnLivreTenu) {
  // The book is put straight into the slot with an in-memory database, so the path is only a label
  // and no file is needed.
  essai.app.etat->livre_ouvert.verrouiller()->emplace(LivreOuvert{"/l.korvex", base::Connexion::en_memoire().value(), false});
  // `tenu` tells the test that the other thread is inside the command body and holds the book;
  // `libere` keeps it there until the log line has been answered. Without the first, the log call
  // could run before the book was held and prove nothing.
  std::latch tenu(1), libere(1);
  std::thread commande_livre([&] {
    auto r = avec_livre(*essai.app.etat, [&](LivreOuvert&) -> Resultat {
      tenu.count_down();
      libere.wait();
      return Json(nullptr);
    });
    EXPECT_TRUE(r);
  });
  tenu.wait();
  // The slot is held: a log line still goes through the worker pool and answers.
  EXPECT_EQ(essai.appeler("journaliser", {{"message", "pendant"}}).value(), "null");
  // Reached only once the log command has answered. If that command waited for the book, the two
  // threads would wait for each other and the test would hang rather than fail.
  libere.count_down();
  commande_livre.join();
}

TEST_F(Commandes, MotifDesCommandesSurLeLivre) {
  Etat& etat = *essai.app.etat;
  auto corps = [](LivreOuvert&) -> Resultat { return Json("fait"); };

  // With the slot empty both forms answer that no book is open. The second is given a path as
  // well, so the missing book is reported before any comparison of paths.
  EXPECT_EQ(avec_livre(etat, corps).error(), "Aucun livre ouvert.");
  definir_langue("en");
  EXPECT_EQ(avec_livre_modifiable(etat, "/autre.korvex", corps).error(), "No book open.");
  definir_langue("fr");

  // The last value makes the book read-only. It stays so for the next calls, which lets them show
  // which of two applicable refusals comes first.
  etat.livre_ouvert.verrouiller()->emplace(LivreOuvert{"/livres/Roman.korvex", base::Connexion::en_memoire().value(), true});
  EXPECT_EQ(avec_livre(etat, corps).value(), "fait");  // reads work on a read-only book
  // Both refusals apply, a different book and a read-only one, and the different book wins. The
  // next call names the same book with a doubled and a final slash, passes that check and meets
  // the read-only refusal.
  EXPECT_EQ(avec_livre_modifiable(etat, "/livres/Autre.korvex", corps).error(),
            "Ce texte appartient à un autre livre que celui ouvert : il n'a pas été enregistré ici.");
  EXPECT_EQ(avec_livre_modifiable(etat, "/livres//Roman.korvex/", corps).error(), "LECTURE_SEULE");

  (*etat.livre_ouvert.verrouiller())->lecture_seule = false;
  EXPECT_EQ(avec_livre_modifiable(etat, "/livres/./Roman.korvex", corps).value(), "fait");
}

// The C library ends a path at U+0000: "Roman.korvex\0.txt" would open "Roman.korvex". Every path
// argument refuses it with a file error, in its place among the arguments, with or without a book.
TEST_F(Commandes, UnCheminQuiContientUnCaractereNulEstRefuse) {
  using namespace std::string_literals;
  // The `s` suffix keeps the length of the literal. Built from a plain C string, `nul` would end
  // at its first character and be empty, and the paths below would be ordinary ones.
  const std::string nul = "\0.txt"s;
  const fs::path livres = essai.dossier / "livres";
  const std::string roman = (livres / "Roman.korvex").string();
  const Json description = essais::description_livre("Roman", "roman", {"Partie 1", "Chapitre 1", "Scène 1"});
  fs::create_directories(livres);
  ASSERT_TRUE(essai.nouveau_livre(roman, description));
  // A real backup gives the restore cases a valid file to name, so that the null character is the
  // only thing wrong with them.
  auto copie = essai.appeler("sauvegarder_livre");
  ASSERT_TRUE(copie) << copie.error();
  const std::string sauvegarde = lire_json(*copie).value().get<std::string>();
  // Sums up what a refused command might have changed: the tree, the state of the backups, and the
  // number of entries in the books' folder and in the backup's folder. `arbre_livre` fails when no
  // book is open, hence the replacement text.
  auto etat = [&] {
    return essai.appeler("arbre_livre").value_or("aucun livre") + essai.appeler("etat_sauvegardes").value() +
           std::to_string(essais::noms_dans(livres).size()) +
           std::to_string(essais::noms_dans(fs::path(sauvegarde).parent_path()).size());
  };

  struct Cas {
    const char* commande;
    Json arguments;
    const char* erreur = nullptr;  // the file error when none is given
  };
  // Several rows have a second fault, to fix the order of reading. The rename without `id` and
  // `titre` and the opening with an unknown mode still answer the path error, because the path
  // comes first. The restore whose `sauvegarde` is 5 answers that type error although `original`
  // is bad too, because `sauvegarde` is read before it.
  const Cas cas[] = {
      // Changing the open book: its path is read first, before every guard.
      {"renommer_noeud", objet({{"chemin", roman + nul}, {"id", 3}, {"titre", "Changé"}})},
      {"renommer_noeud", objet({{"chemin", roman + nul}})},
      // Reading a file, and naming where the copy goes.
      {"restaurer_sauvegarde", objet({{"sauvegarde", sauvegarde + nul}, {"original", roman}})},
      {"restaurer_sauvegarde", objet({{"sauvegarde", sauvegarde}, {"original", roman + nul}})},
      {"restaurer_sauvegarde", objet({{"sauvegarde", 5}, {"original", roman + nul}}),
       "invalid args `sauvegarde` for command `restaurer_sauvegarde`: invalid type: integer, expected a string"},
      {"choisir_dossier_sauvegardes", objet({{"dossier", (essai.dossier / "ailleurs").string() + nul}})},
      // Opening and creating.
      {"ouvrir_livre", objet({{"chemin", roman + nul}, {"mode", "normal"}})},
      {"ouvrir_livre", objet({{"chemin", roman + nul}, {"mode", "inconnu"}})},
      {"nouveau_livre", objet({{"chemin", (livres / "Nouveau.korvex").string() + nul}, {"nouveau", description}})},
  };
  // The open book comes first because the second pass closes it and nothing reopens it. In that
  // pass a rename must still answer the path error and not that no book is open.
  for (bool livre_ouvert : {true, false}) {
    if (!livre_ouvert) {
      ASSERT_TRUE(essai.appeler("fermer_livre"));
    }
    // Taken again in each pass, after the closing, so that the closing itself is not counted as a
    // change made by a refused command.
    const std::string avant = etat();
    for (auto [langue, refus] : {std::pair{"fr", "Erreur du fichier : le chemin contient un caractère nul."},
                                 std::pair{"en", "File error: the path contains a null character."}}) {
      definir_langue(langue);
      for (const Cas& k : cas) {
        SCOPED_TRACE(std::string(k.commande) + " " + k.arguments.dump() + ", " + langue +
                     (livre_ouvert ? "" : ", no book open"));
        auto r = essai.appeler(k.commande, k.arguments);
        ASSERT_FALSE(r) << *r;
        EXPECT_EQ(r.error(), k.erreur ? k.erreur : refus);
      }
    }
    // The first summary was read in French, so the second is read in French too, and a difference
    // can come only from the commands.
    definir_langue("fr");
    EXPECT_EQ(etat(), avant);
  }
}

TEST(MemeLivre, ComposantsEtFichier) {
  essais::DossierTemporaire d;
  // The file must really exist for the link case: the two names differ, so only the file they lead
  // to can make them equal.
  essais::ecrire_fichier(d / "Roman.korvex", "x");
  std::filesystem::create_symlink(d / "Roman.korvex", d / "lien.korvex");
  const std::string r = (d / "Roman.korvex").string();
  struct Cas {
    std::string autre;
    bool meme;
  };
  // The first rows vary the spelling, with "." and doubled slashes, and must match. The folder
  // "sous" is not created, so the path through it leads to no file and is left to the comparison
  // of names, where ".." stays as written.
  const Cas cas[] = {
      {r, true},
      {(d / "." / "Roman.korvex").string(), true},
      {d.chemin().string() + "//Roman.korvex", true},
      {(d / "lien.korvex").string(), true},                    // a link to the same file
      {(d / "sous" / ".." / "Roman.korvex").string(), false},  // ".." is never resolved by name
      {(d / "roman.korvex").string(), false},                  // names keep their case
      {"/livres/Roman.korvex", false},
  };
  for (const Cas& c : cas) EXPECT_EQ(meme_livre(r, c.autre), c.meme) << c.autre;
  // These files are not created by the test, so the names decide: an inner "." and a final slash
  // do not count, but an absolute path and a relative one differ even when their last part is the
  // same.
  EXPECT_TRUE(meme_livre("livres/./a.korvex", "livres/a.korvex"));
  EXPECT_TRUE(meme_livre("./a.korvex", "./a.korvex/"));
  EXPECT_FALSE(meme_livre("/a.korvex", "a.korvex"));
}

}  // namespace
}  // namespace korvex
