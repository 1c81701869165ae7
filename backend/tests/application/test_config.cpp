/*
 * Checks how settings are read from config.json, turned into text and written back, how the
 * default books folder is made, and how the commands reach both through the dispatcher. A test
 * shapes a temporary folder behind a test platform, calls the function, then compares both the
 * returned value and what is left on disk. The command tests add an application whose settings are
 * loaded from that same folder, so they can tell what memory holds from what the file holds.
 * System failures are checked by the start of their message, in French and in English, since the
 * text after it comes from the system.
 */
#include "application/config.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "application/application.hpp"
#include "application/commandes.hpp"
#include "essais.hpp"
#include "application/etat.hpp"
#include "application/json.hpp"
#include "application/langue.hpp"

namespace korvex {
namespace {

using essais::DossierTemporaire;
using essais::LangueAnglaise;
using essais::PlateformeEssai;
using essais::ecrire_fichier;
using essais::lire_fichier;

// The exact text of a default Config: keys in this order, two-space indent, unset optionals as
// null, no newline after the brace. Whole files are compared with it, so any change of layout
// shows up here.
const std::string texte_defaut =
    "{\n"
    "  \"dossier_sauvegardes\": null,\n"
    "  \"conseil_disque_vu\": false,\n"
    "  \"verifier_mises_a_jour\": null\n"
    "}";

// The name an unparsable file gets with the test platform's clock (2025-03-14 09:05:30).
const std::string nom_mis_de_cote = "config.abime-20250314-090530.json";

// Sorted because directory_iterator promises no order. With the error_code overload, a missing
// folder gives an empty list instead of an exception.
std::vector<std::string> noms_dans(const fs::path& dossier) {
  std::vector<std::string> noms;
  std::error_code ec;
  for (const auto& entree : fs::directory_iterator(dossier, ec)) noms.push_back(entree.path().filename().string());
  std::sort(noms.begin(), noms.end());
  return noms;
}

// Order matters: racine is declared first because plateforme is built from its path, and members
// are initialized in declaration order.
class ConfigTest : public ::testing::Test {
 protected:
  DossierTemporaire racine;
  PlateformeEssai plateforme{racine.chemin()};
  // Computed from the platform at each call, as is fichier(), so a test that reassigns
  // plateforme.configuration moves both paths with it.
  fs::path dossier() const { return plateforme.configuration; }
  fs::path fichier() const { return plateforme.configuration / "config.json"; }
};

// ---------------------------------------------------------------------------------------------
// Reading

struct CasLecture {
  const char* nom;
  std::string contenu;
  Config attendu;
  // True when the file must be renamed to nom_mis_de_cote with its content kept; false when it
  // must stay as config.json, byte for byte.
  bool mis_de_cote;
};

// Here std::nullopt means a setting that was never chosen, which the file writes as null; it is
// not the same as an empty path or false.
Config config(std::optional<std::string> dossier, bool conseil, std::optional<bool> verifier) {
  return Config{std::move(dossier), conseil, verifier};
}

// The returned value alone does not separate the outcomes: many cases give the defaults, but only
// some set the file aside. Text that is not UTF-8 stays in place, while broken JSON, a repeated
// key, a wrong type or a root that is not an object is renamed. For example "{}" followed by a
// truncated sequence stays, but "{} {}" is moved. Null is accepted for the two optional settings
// and refused for conseil_disque_vu. A path holding U+0000 loses only its own key:
// conseil_disque_vu is still read as true.
TEST_F(ConfigTest, LectureSelonLeContenu) {
  const Config defaut;
  const std::vector<CasLecture> cas = {
      {"objet vide", "{}", defaut, false},
      {"trois cles dans le desordre, blancs JSON partout",
       " \r\n\t{\"verifier_mises_a_jour\" :false ,\n\"conseil_disque_vu\":true,"
       "\"dossier_sauvegardes\":\"D:\\\\Sauv\\u00e9\"}\n\n",
       config("D:\\Sauv\u00e9", true, false), false},
      {"valeurs nulles permises", R"({"dossier_sauvegardes": null, "verifier_mises_a_jour": null})", defaut, false},
      // Cut at the NUL, the path would name another folder.
      {"dossier avec un caractere nul",
       R"({"dossier_sauvegardes": "/home/ana/Sauv\u0000/tmp", "conseil_disque_vu": true})",
       config(std::nullopt, true, std::nullopt), false},
      {"cle inconnue sautee avec sa valeur", R"({"theme": {"couleurs": [1, 2.5, null]}, "conseil_disque_vu": true})",
       config(std::nullopt, true, std::nullopt), false},
      {"texte non UTF-8 (Latin-1)", "{\"dossier_sauvegardes\": \"C:\\\\Biblioth\xE8que\"}", defaut, false},
      {"surrogat encode en UTF-8", "{\"dossier_sauvegardes\": \"\xED\xA0\x80\"}", defaut, false},
      {"forme trop longue", "{\"dossier_sauvegardes\": \"\xC0\xAF\"}", defaut, false},
      {"sequence tronquee en fin de fichier", "{}\xE2\x82", defaut, false},
      {"conseil_disque_vu nul", R"({"conseil_disque_vu": null})", defaut, true},
      {"cle donnee deux fois", R"({"dossier_sauvegardes": "a", "dossier_sauvegardes": "b"})", defaut, true},
      {"texte apres l'objet", "{} {}", defaut, true},
      {"dossier de type nombre", R"({"dossier_sauvegardes": 3})", defaut, true},
      {"preference de type texte", R"({"verifier_mises_a_jour": "oui"})", defaut, true},
      {"conseil de type nombre", R"({"conseil_disque_vu": 1})", defaut, true},
      {"nombre seul", "12", defaut, true},
      {"texte seul", "\"{}\"", defaut, true},
      {"null seul", "null", defaut, true},
      {"booleen seul", "true", defaut, true},
      {"tableau", "[]", defaut, true},
      {"fichier vide", "", defaut, true},
      {"objet non ferme", "{\"conseil_disque_vu\": true", defaut, true},
      {"marque d'ordre d'octets", "\xEF\xBB\xBF{}", defaut, true},
  };
  for (const CasLecture& c : cas) {
    SCOPED_TRACE(c.nom);
    // Start from no folder at all, or a file set aside by the previous case would appear in the
    // listing.
    fs::remove_all(dossier());
    ecrire_fichier(fichier(), c.contenu);

    EXPECT_EQ(lire_config(dossier(), plateforme), c.attendu);

    if (c.mis_de_cote) {
      // The full listing is compared, so the original must be gone and nothing else may have been
      // created.
      EXPECT_EQ(noms_dans(dossier()), std::vector<std::string>{nom_mis_de_cote});
      EXPECT_EQ(lire_fichier(dossier() / nom_mis_de_cote), c.contenu);
    } else {
      EXPECT_EQ(noms_dans(dossier()), std::vector<std::string>{"config.json"});
      EXPECT_EQ(lire_fichier(fichier()), c.contenu);
    }
  }
}

// Reading must leave no trace: when there is nothing to read, the folder is not created either.
TEST_F(ConfigTest, SansFichierNiDossierLesValeursParDefaut) {
  EXPECT_EQ(lire_config(dossier(), plateforme), Config{});
  EXPECT_FALSE(fs::exists(dossier()));
}

// A rename would work on a folder too, so the defaults alone prove little; the checks that follow
// pin that the folder keeps its name.
TEST_F(ConfigTest, UnDossierNommeConfigJsonNEstPasDeplace) {
  fs::create_directories(fichier());
  EXPECT_EQ(lire_config(dossier(), plateforme), Config{});
  EXPECT_TRUE(fs::is_directory(fichier()));
  EXPECT_EQ(noms_dans(dossier()), std::vector<std::string>{"config.json"});
}

// The name is precise only to the second and the test clock does not move, so two bad files can
// get the same one. The newer file then takes the place of the older.
TEST_F(ConfigTest, LaMiseDeCoteRemplaceUnFichierDeMemeNom) {
  ecrire_fichier(dossier() / nom_mis_de_cote, "plus ancien");
  ecrire_fichier(fichier(), "pas du JSON");
  EXPECT_EQ(lire_config(dossier(), plateforme), Config{});
  EXPECT_EQ(lire_fichier(dossier() / nom_mis_de_cote), "pas du JSON");
  EXPECT_FALSE(fs::exists(fichier()));
}

TEST_F(ConfigTest, UneMiseDeCoteImpossibleEstIgnoree) {
  // A non-empty folder already holds the name: the rename fails and the file stays.
  ecrire_fichier(dossier() / nom_mis_de_cote / "occupe", "");
  // Valid JSON but not an object, so the reader does try to set it aside before giving the
  // defaults.
  ecrire_fichier(fichier(), "[1]");
  EXPECT_EQ(lire_config(dossier(), plateforme), Config{});
  EXPECT_EQ(lire_fichier(fichier()), "[1]");
}

// ---------------------------------------------------------------------------------------------
// Text and writing

TEST_F(ConfigTest, TexteDesValeursParDefaut) { EXPECT_EQ(texte_config(Config{}), texte_defaut); }

TEST_F(ConfigTest, TexteDesEchappements) {
  // The slash also ends the \x01 escape, which in C++ would swallow any hexadecimal digit that
  // followed it.
  Config c = config("C:\\Users\\Zo\u00eb \"No\u00ebl\"\t\x01/\u4e66", true, false);
  EXPECT_EQ(texte_config(c),
            "{\n"
            "  \"dossier_sauvegardes\": \"C:\\\\Users\\\\Zo\u00eb \\\"No\u00ebl\\\"\\t\\u0001/\u4e66\",\n"
            "  \"conseil_disque_vu\": true,\n"
            "  \"verifier_mises_a_jour\": false\n"
            "}");
}

// The empty path matters here: it must come back as an optional holding "", not as null. The line
// break at the end of the last path must survive its escape as well.
TEST_F(ConfigTest, AllerRetour) {
  const std::vector<Config> cas = {
      Config{},
      config("C:\\Users\\Zo\u00eb \"No\u00ebl\"\\Sauvegardes \xF0\x9F\x93\x9A", true, true),
      config("", false, false),
      config("/home/auteur/Sauvegardes\n", true, std::nullopt),
  };
  for (const Config& c : cas) {
    SCOPED_TRACE(texte_config(c));
    // Removing the folder makes each write create it again and keeps the previous case's file from
    // being read by mistake.
    fs::remove_all(dossier());
    ASSERT_TRUE(ecrire_config(dossier(), c).has_value());
    EXPECT_EQ(lire_fichier(fichier()), texte_config(c));
    // Only config.json may remain: a successful write renames its temporary file and leaves no
    // other name.
    EXPECT_EQ(noms_dans(dossier()), std::vector<std::string>{"config.json"});
    EXPECT_EQ(lire_config(dossier(), plateforme), c);
  }
}

// The first write has three levels of folders to create; the second finds a file in place and must
// replace its whole content.
TEST_F(ConfigTest, EcritureCreeLesDossiersEtRemplaceLAncienFichier) {
  fs::path profond = racine / "a" / "b" / "c";
  ASSERT_TRUE(ecrire_config(profond, config("x", false, true)).has_value());
  ASSERT_TRUE(ecrire_config(profond, Config{}).has_value());
  EXPECT_EQ(lire_fichier(profond / "config.json"), texte_defaut);
}

// The file is rebuilt from the fields of Config, which keeps nothing of a key it does not know.
// Reading "theme" is harmless by itself; the key is lost at the next write.
TEST_F(ConfigTest, UneCleInconnueDisparaitALaSauvegardeSuivante) {
  ecrire_fichier(fichier(), R"({"theme": "sombre", "conseil_disque_vu": true, "verifier_mises_a_jour": null})");
  Config lu = lire_config(dossier(), plateforme);
  ASSERT_TRUE(ecrire_config(dossier(), lu).has_value());
  EXPECT_EQ(lire_fichier(fichier()),
            "{\n"
            "  \"dossier_sauvegardes\": null,\n"
            "  \"conseil_disque_vu\": true,\n"
            "  \"verifier_mises_a_jour\": null\n"
            "}");
}

// Each failure is made certain by the shape of the folder, not by permissions (tests may run as
// root, who writes anywhere).
TEST_F(ConfigTest, EchecsDEcriture) {
  struct Cas {
    const char* nom;
    fs::path dossier;
    // A plain function pointer, so the lambdas cannot capture anything and receive both paths as
    // arguments.
    void (*preparer)(const fs::path& racine, const fs::path& dossier);
    // True when the new text was fully written and only the rename failed, so config.json.tmp must
    // still hold it. When false, nothing is checked about that file.
    bool temporaire_reste;
  };
  // The first case puts a regular file at "fichier-ordinaire", and no folder can be created
  // beneath a file.
  const fs::path bloque = racine / "fichier-ordinaire" / "config";
  const std::vector<Cas> cas = {
      {"le dossier ne peut etre cree", bloque,
       [](const fs::path& r, const fs::path&) { ecrire_fichier(r / "fichier-ordinaire", "x"); }, false},
      {"le fichier temporaire est un dossier", dossier(),
       [](const fs::path&, const fs::path& d) { fs::create_directories(d / "config.json.tmp"); }, false},
      {"le renommage est refuse", dossier(),
       [](const fs::path&, const fs::path& d) { ecrire_fichier(d / "config.json" / "occupe", ""); }, true},
  };
  const std::string prefixe = "Réglage non enregistré : ";
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    // Each case lays its own obstacle, so those of the previous one must go; the root is then made
    // again for the preparer to build in.
    fs::remove_all(racine.chemin());
    fs::create_directories(racine.chemin());
    c.preparer(racine.chemin(), c.dossier);

    auto ecrit = ecrire_config(c.dossier, config("neuf", true, false));

    ASSERT_FALSE(ecrit.has_value());
    EXPECT_TRUE(ecrit.error().starts_with(prefixe)) << ecrit.error();
    EXPECT_GT(ecrit.error().size(), prefixe.size()) << "the system's message is missing";
    if (c.temporaire_reste) {
      EXPECT_EQ(lire_fichier(c.dossier / "config.json.tmp"), texte_config(config("neuf", true, false)));
    }
  }
}

// The new text goes to config.json.tmp before config.json is replaced. A folder holding that name
// stops the write at its first step, while the old settings are still whole.
TEST_F(ConfigTest, UnEchecLaisseLAncienFichierIntact) {
  ecrire_fichier(fichier(), texte_defaut);
  fs::create_directories(dossier() / "config.json.tmp");
  ASSERT_FALSE(ecrire_config(dossier(), config("neuf", true, true)).has_value());
  EXPECT_EQ(lire_fichier(fichier()), texte_defaut);
}

TEST_F(ConfigTest, EchecDEcritureEnAnglais) {
  ecrire_fichier(racine / "fichier-ordinaire", "x");
  LangueAnglaise anglais;
  auto ecrit = ecrire_config(racine / "fichier-ordinaire" / "config", Config{});
  ASSERT_FALSE(ecrit.has_value());
  EXPECT_TRUE(ecrit.error().starts_with("Setting not saved: ")) << ecrit.error();
}

// ---------------------------------------------------------------------------------------------
// Books folder

TEST_F(ConfigTest, DossierLivresCreeEtRecreeApresSuppression) {
  fs::path attendu = racine / "Documents" / "Korvex";
  // The first pass ends by deleting Documents itself, so the second shows that both levels are
  // created again, not just the last one.
  for (int fois = 0; fois < 2; ++fois) {
    auto livres = dossier_livres_defaut(plateforme);
    ASSERT_TRUE(livres.has_value()) << livres.error();
    EXPECT_EQ(*livres, attendu);
    EXPECT_TRUE(fs::is_directory(attendu));
    fs::remove_all(racine / "Documents");
  }
}

TEST_F(ConfigTest, DossierLivresErreurs) {
  struct Cas {
    const char* langue;
    std::string introuvable;
    std::string impossible;
  };
  ecrire_fichier(racine / "pas-un-dossier", "x");
  const std::string chemin = (racine / "pas-un-dossier" / "Korvex").string();
  const std::vector<Cas> cas = {
      {"fr", "Dossier Documents introuvable.", "Impossible de créer " + chemin + " : "},
      {"en", "Documents folder not found.", "Cannot create " + chemin + ": "},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.langue);
    definir_langue(c.langue);

    // Two distinct failures: an empty optional means no Documents folder is known, while a path
    // that is a regular file is known but cannot hold the Korvex folder.
    plateforme.documents.reset();
    auto sans_documents = dossier_livres_defaut(plateforme);
    plateforme.documents = racine / "pas-un-dossier";
    auto bloque = dossier_livres_defaut(plateforme);

    // Back to French before the first ASSERT: a failed one leaves the test at once, and English
    // would stay set for the tests that run next.
    definir_langue("fr");
    ASSERT_FALSE(sans_documents.has_value());
    EXPECT_EQ(sans_documents.error(), c.introuvable);
    ASSERT_FALSE(bloque.has_value());
    EXPECT_TRUE(bloque.error().starts_with(c.impossible)) << bloque.error();
    EXPECT_GT(bloque.error().size(), c.impossible.size()) << "the system's message is missing";
  }
}

// ---------------------------------------------------------------------------------------------
// Commands, through the dispatcher

class CoquilleMuette : public Coquille {
 public:
  // Events are dropped, because these tests judge a command by its reply, by memory and by the
  // disk.
  void emettre(std::string_view, const Json&) override {}
  void presenter_fenetre() override {}
};

// Adds a running application to the folders of ConfigTest. Calling demarrer() a second time acts
// as a restart: the new application knows only what the file holds. Since app is declared after
// coquille and plateforme belongs to the base class, app is destroyed before both.
class CommandesConfigTest : public ConfigTest {
 protected:
  CoquilleMuette coquille;
  std::unique_ptr<Application> app;

  // Starts the application with the settings read as the set-up reads them.
  void demarrer() {
    app = std::make_unique<Application>(plateforme, coquille);
    app->etat = std::make_unique<Etat>(lire_config(dossier(), plateforme));
  }
  void SetUp() override { demarrer(); }

  // Turns the callback reply into a return value. The callback fills the promise and get() waits
  // for it, so a command may answer at once or from another thread; the promise, captured by
  // reference, outlives that wait.
  Reponse appeler(const std::string& nom, Json arguments = Json::object()) {
    std::promise<Reponse> promesse;
    auto reponse = promesse.get_future();
    bool trouvee = gestionnaire_commandes(
        *app, Requete{nom, std::move(arguments), false, [&promesse](Reponse r) { promesse.set_value(std::move(r)); }});
    // Must come before get(), which would otherwise wait for a reply that nobody sends.
    if (!trouvee) return std::unexpected("not found: " + nom);
    return reponse.get();
  }
  // Returns a copy, made before the temporary from verrouiller() is destroyed, so callers hold no
  // lock.
  Config en_memoire() { return *app->etat->config.verrouiller(); }
};

// A null or absent "actif" is a question, not a change: the unset preference is answered as true
// and no file appears.
TEST_F(CommandesConfigTest, PreferenceNonChoisieVautVraiSansRienEcrire) {
  EXPECT_EQ(appeler("verifier_mises_a_jour", {{"actif", nullptr}}), Reponse("true"));
  EXPECT_EQ(appeler("verifier_mises_a_jour"), Reponse("true"));
  EXPECT_FALSE(fs::exists(dossier()));
}

TEST_F(CommandesConfigTest, PreferenceChoisieEstEcriteEtRelue) {
  EXPECT_EQ(appeler("verifier_mises_a_jour", {{"actif", false}}), Reponse("false"));
  EXPECT_EQ(lire_fichier(fichier()),
            "{\n"
            "  \"dossier_sauvegardes\": null,\n"
            "  \"conseil_disque_vu\": false,\n"
            "  \"verifier_mises_a_jour\": false\n"
            "}");
  EXPECT_EQ(appeler("verifier_mises_a_jour", {{"actif", nullptr}}), Reponse("false"));

  // Memory is replaced by what the file holds. An unset preference would answer true, so the false
  // below can only come from the disk.
  demarrer();
  EXPECT_EQ(appeler("verifier_mises_a_jour"), Reponse("false"));
}

// Deleting the file between two identical calls shows that the write is not skipped when memory
// already has the value.
TEST_F(CommandesConfigTest, LaMemeValeurEstEcriteQuandMeme) {
  ASSERT_EQ(appeler("verifier_mises_a_jour", {{"actif", true}}), Reponse("true"));
  fs::remove(fichier());
  EXPECT_EQ(appeler("verifier_mises_a_jour", {{"actif", true}}), Reponse("true"));
  EXPECT_EQ(lire_config(dossier(), plateforme), config(std::nullopt, false, true));
}

// A failed write returns an error but does not undo the change in memory, so the session goes on
// with the user's choice.
TEST_F(CommandesConfigTest, EcritureRefuseeLaValeurResteEnMemoire) {
  ecrire_fichier(racine / "fichier-ordinaire", "x");
  plateforme.configuration = racine / "fichier-ordinaire" / "config";

  auto reponse = appeler("verifier_mises_a_jour", {{"actif", false}});
  ASSERT_FALSE(reponse.has_value());
  EXPECT_TRUE(reponse.error().starts_with("Réglage non enregistré : ")) << reponse.error();
  // An unset preference would answer true, so this false is the value whose write has just failed.
  EXPECT_EQ(appeler("verifier_mises_a_jour", {{"actif", nullptr}}), Reponse("false"));

  {
    LangueAnglaise anglais;
    auto en_anglais = appeler("verifier_mises_a_jour", {{"actif", true}});
    ASSERT_FALSE(en_anglais.has_value());
    EXPECT_TRUE(en_anglais.error().starts_with("Setting not saved: ")) << en_anglais.error();
  }
  // The refused call in English still moved memory from false to true.
  EXPECT_EQ(appeler("verifier_mises_a_jour"), Reponse("true"));

  // A later successful write saves what memory holds.
  plateforme.configuration = racine / "config";
  EXPECT_EQ(appeler("verifier_mises_a_jour", {{"actif", true}}), Reponse("true"));
  EXPECT_EQ(lire_config(dossier(), plateforme), config(std::nullopt, false, true));
}

TEST_F(CommandesConfigTest, ArgumentActifMalType) {
  auto reponse = appeler("verifier_mises_a_jour", {{"actif", "oui"}});
  EXPECT_EQ(reponse, Reponse(std::unexpected(std::string(
                         "invalid args `actif` for command `verifier_mises_a_jour`: "
                         "invalid type: string, expected a boolean"))));
  // The wrong type is refused before any effect: memory is unchanged and nothing is written.
  EXPECT_EQ(en_memoire(), Config{});
  EXPECT_FALSE(fs::exists(dossier()));
}

TEST_F(CommandesConfigTest, DossierLivresRepondLeCheminEtLeRecree) {
  fs::path attendu = racine / "Documents" / "Korvex";
  // The reply is JSON text, so the path is compared in its quoted and escaped form.
  EXPECT_EQ(appeler("dossier_livres"), Reponse(ecrire_json(attendu.string())));
  fs::remove_all(attendu);
  EXPECT_EQ(appeler("dossier_livres"), Reponse(ecrire_json(attendu.string())));
  EXPECT_TRUE(fs::is_directory(attendu));
}

// The reply must be valid text, so bad bytes are replaced: \xFF gives one U+FFFD and the truncated
// \xE2\x82 gives a second. The folder on disk keeps its raw bytes, so the path in the reply is not
// its exact name.
TEST_F(CommandesConfigTest, DossierLivresCheminNonUtf8) {
  plateforme.documents = racine / "Docs\xFF\xE2\x82";
  auto reponse = appeler("dossier_livres");
  ASSERT_TRUE(reponse.has_value()) << reponse.error();
  EXPECT_EQ(lire_json(*reponse), Json((racine / "Docs\uFFFD\uFFFD" / "Korvex").string()));
  EXPECT_TRUE(fs::is_directory(racine / "Docs\xFF\xE2\x82" / "Korvex"));
}

TEST_F(CommandesConfigTest, DossierLivresSansDocuments) {
  plateforme.documents.reset();
  EXPECT_EQ(appeler("dossier_livres"), Reponse(std::unexpected(std::string("Dossier Documents introuvable."))));
  // The same application answers in the new language, so the message is chosen when the command
  // runs, not at start.
  LangueAnglaise anglais;
  EXPECT_EQ(appeler("dossier_livres"), Reponse(std::unexpected(std::string("Documents folder not found."))));
}

}  // namespace
}  // namespace korvex
