#include <gtest/gtest.h>

#include <algorithm>
#include <exception>
#include <functional>
#include <future>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "application/commandes.hpp"
#include "essais.hpp"
#include "application/journal.hpp"
#include "application/json.hpp"

namespace korvex {
namespace {

using essais::DossierTemporaire;
using essais::PlateformeEssai;
using essais::ecrire_fichier;
using essais::heure;
using essais::lire_fichier;

// The prefix of every line written at the test platform's time.
const std::string tete = "[2025-03-14 09:05:30] ";

std::vector<std::string> lignes_de(const std::string& texte) {
  std::vector<std::string> lignes;
  std::size_t debut = 0;
  while (debut <= texte.size()) {
    std::size_t fin = texte.find('\n', debut);
    if (fin == std::string::npos) fin = texte.size();
    lignes.push_back(texte.substr(debut, fin - debut));
    debut = fin + 1;
  }
  return lignes;
}

long compter(const std::string& texte, const std::string& motif) {
  long n = 0;
  for (std::size_t i = texte.find(motif); i != std::string::npos; i = texte.find(motif, i + 1)) ++n;
  return n;
}

class Journal : public ::testing::Test {
 protected:
  DossierTemporaire dossier;
  PlateformeEssai plateforme{dossier.chemin()};
  fs::path fichier() const { return plateforme.donnees / "journal.txt"; }
  void ecrire(std::string_view message) {
    ecrire_journal(plateforme.donnees, message, plateforme.horloge);
  }
};

// ---------------------------------------------------------------------------------------------

TEST(MasquerChemins, RemplaceChaqueCheminParLeMarqueur) {
  struct Cas {
    std::string message;
    std::string attendu;
  };
  const Cas cas[] = {
      // Windows drives: a space before a colon ends the path, a space inside it does not.
      {"Impossible d'ouvrir C:\\Livres\\Mon roman.korvex : accès refusé",
       "Impossible d'ouvrir <chemin> : accès refusé"},
      {"(C:\\x)", "(<chemin>)"},
      {"copie de \"C:\\a\" vers \"D:\\b\"", "copie de \"<chemin>\" vers \"<chemin>\""},
      {"«C:\\x»", "«<chemin>»"},
      {"Erreur: D:\\a\\b c d", "Erreur: <chemin>"},
      {"de C:\\a (vers D:\\b)", "de <chemin>)"},
      {"C:\\a: b, c", "<chemin>"},
      {"ligne C:\\x\nsuite", "ligne <chemin>\nsuite"},
      {"z:\\", "<chemin>"},
      // A drive letter glued to a word or a number is not a drive.
      {"abcC:\\x", "abcC:\\x"},
      {"2C:\\x", "2C:\\x"},
      {"éC:\\x", "éC:\\x"},
      {"²C:\\x", "²C:\\x"},
      {"1:\\x", "1:\\x"},
      {"C:x", "C:x"},
      {"-C:\\x", "-<chemin>"},
      // Network paths start wherever they are; a single backslash is text.
      {"\\\\serveur\\partage\\x", "<chemin>"},
      {"a\\\\b", "a<chemin>"},
      {"a\\b", "a\\b"},
      {"fin\\", "fin\\"},
      // POSIX paths, under the same terminators.
      {"ouvrir /home/ana/Livres/x.korvex : refusé", "ouvrir <chemin> : refusé"},
      {"/etc/passwd", "<chemin>"},
      {"~/Livres/a", "<chemin>"},
      {"(/tmp/x)", "(<chemin>)"},
      {"voir «~/Mon livre» ici", "voir «<chemin>» ici"},
      {"//nas/partage", "<chemin>"},
      // Slashes of ordinary prose stay.
      {"et/ou", "et/ou"},
      {"élan/vital", "élan/vital"},
      {"14/03/2025", "14/03/2025"},
      {"a//b", "a//b"},
      {"1 / 2", "1 / 2"},
      {"(/)", "(/)"},
      {"fin /", "fin /"},
      {"~/ seul", "~/ seul"},
      {"", ""},
      // Bytes that are not UTF-8 become U+FFFD, so the log stays readable.
      {"a\xff" "b", "a\uFFFD" "b"},
  };
  for (const Cas& c : cas) EXPECT_EQ(masquer_chemins(c.message), c.attendu) << c.message;
}

// A path may hold spaces, parentheses, quotation marks and line breaks: none of its tail may be
// left behind, and a relative book path is as private as an absolute one.
TEST(MasquerChemins, CacheToutLeCheminJusquALaFinDeSaCitationOuDeSaLigne) {
  struct Cas {
    std::string message;
    std::string attendu;
  };
  const Cas cas[] = {
      // Outside quotation marks: to the end of the line (or the French " :").
      {"/home/auteur/Le (vrai) secret/tome 1.korvex", "<chemin>"},
      {"Impossible d'ouvrir /home/auteur/Le (vrai) secret/tome 1.korvex : refusé",
       "Impossible d'ouvrir <chemin> : refusé"},
      {"de /home/ana/a (b) «c» \"d\" e\nsuite", "de <chemin>\nsuite"},
      {"Cannot create /home/ana/Korvex: Permission denied", "Cannot create <chemin>"},
      // Inside quotation marks: to the mark that closes them, whatever the path holds.
      {"ouvrir \"/home/ana/Le \"grand\" livre/x.korvex\" : refusé", "ouvrir \"<chemin>\" : refusé"},
      {"ouvrir «/home/ana/Le «grand» livre» ici", "ouvrir «<chemin>» ici"},
      {"ouvrir « /home/ana/Mon livre » : refusé", "ouvrir « <chemin> » : refusé"},
      {"ouvrir \"/home/ana/Mon\nsecret/x\" : refusé", "ouvrir \"<chemin>\" : refusé"},
      {"ouvrir '/home/ana/l'été/x' : refusé", "ouvrir '<chemin>' : refusé"},
      {"ouvrir ‘/home/ana/l’été’ ici", "ouvrir ‘<chemin>’ ici"},
      {"ouvrir “~/Le (vrai) secret” ici", "ouvrir “<chemin>” ici"},
      {"copie vers [C:\\Mes (vieux) livres] faite", "copie vers [<chemin>] faite"},
      {"(voir /home/ana/x : y) puis", "(voir <chemin>) puis"},
      {"d'/home/ana/x", "d'<chemin>"},  // an apostrophe opens nothing
      // Quotation marks that never close: to the end of the message.
      {"ouvrir \"/home/ana/x\nsuite", "ouvrir \"<chemin>"},
      // A relative book path, from the start of its clause (the line, or after ": ") or of its
      // quotation.
      {"Romans/Le secret de Marie.korvex", "<chemin>"},
      {"Impossible d'ouvrir Romans/Le secret de Marie.korvex : refusé", "<chemin> : refusé"},
      {"Erreur : Romans/Le secret de Marie.korvex introuvable", "Erreur : <chemin> introuvable"},
      {"Cannot open Le secret d'Anne.KORVEX: denied", "<chemin>: denied"},
      {"Restauré : Romans/Roman (restauré 2025-03-14 09-05).korvex", "Restauré : <chemin>"},
      {"ligne\n../Romans/x.korvex", "ligne\n<chemin>"},
      {"Ouverture de « Romans/Le secret.korvex » impossible", "Ouverture de « <chemin> » impossible"},
      {"ouvrir \"Romans/Le \"vrai\" secret.korvex\"", "ouvrir \"<chemin>\""},
      {"ouvrir \"Romans/Mon\nlivre.korvex\" : refusé", "ouvrir \"<chemin>\" : refusé"},
      {"Le livre (Romans/x.korvex, relu) est ouvert", "Le livre (<chemin>) est ouvert"},
      {"/home/ana/a : b.korvex", "<chemin> : <chemin>"},
      {"Roman.korvex-wal", "<chemin>-wal"},
      // The extension alone, or inside a longer word, names no book.
      {"choisir un fichier .korvex", "choisir un fichier .korvex"},
      {"(.korvex)", "(.korvex)"},
      {"Roman.korvexes", "Roman.korvexes"},
  };
  for (const Cas& c : cas) EXPECT_EQ(masquer_chemins(c.message), c.attendu) << c.message;
}

// ---------------------------------------------------------------------------------------------

TEST_F(Journal, UneLigneParMessageSansSautDeLigne) {
  struct Cas {
    std::string message;
    std::string ligne;
  };
  const Cas cas[] = {
      {"a\r\nb", tete + "a  b"},
      {"", tete},
      {"\n", tete + " "},
      // The carriage return belongs to the path; the line feed ends it.
      {"ouvrir C:\\x\r\nsuite", tete + "ouvrir <chemin> suite"},
  };
  for (const Cas& c : cas) {
    fs::remove(fichier());
    ecrire(c.message);
    EXPECT_EQ(lire_fichier(fichier()), c.ligne) << c.message;
  }
}

TEST_F(Journal, CreeLeDossierEtNeLaissePasDeFichierTemporaire) {
  plateforme.donnees = dossier / "a" / "b";
  ecrire("un");
  ecrire("deux");
  EXPECT_EQ(lire_fichier(fichier()), tete + "un\n" + tete + "deux");
  std::vector<fs::path> presents;
  for (const auto& entree : fs::directory_iterator(plateforme.donnees)) presents.push_back(entree.path());
  EXPECT_EQ(presents, std::vector<fs::path>{fichier()});
}

// The log tells which books were opened and where: only its author may read it, whatever the
// creation mask, and a log left readable by an earlier version closes at its next line.
TEST_F(Journal, LeJournalEtLeDossierQuIlCreeNeSontOuvertsQuASonAuteur) {
  essais::MasqueCreation masque(0);
  plateforme.donnees = dossier / "a" / "b";
  ecrire("un");
  EXPECT_EQ(essais::mode_de(fichier()), 0600u);
  EXPECT_EQ(essais::mode_de(plateforme.donnees), 0700u);
  fs::permissions(fichier(), fs::perms(0644));
  ecrire("deux");  // rewritten through a temporary file
  EXPECT_EQ(essais::mode_de(fichier()), 0600u);
  EXPECT_EQ(lire_fichier(fichier()), tete + "un\n" + tete + "deux");
}

TEST_F(Journal, UnDossierImpossibleNeDerangePasLAppelant) {
  ecrire_fichier(dossier / "fichier", "x");
  ecrire_journal(dossier / "fichier", "perdu", plateforme.horloge);
  ecrire_journal(dossier / "fichier" / "dessous", "perdu", plateforme.horloge);
  EXPECT_EQ(lire_fichier(dossier / "fichier"), "x");
}

TEST_F(Journal, RelitLeJournalExistant) {
  const std::string l = tete + "nouveau";
  struct Cas {
    const char* quoi;
    std::optional<std::string> avant;  // none: no file
    std::string apres;
  };
  const Cas cas[] = {
      {"absent", std::nullopt, l},
      {"vide", "", l},
      {"CR LF", "a\r\nb\r\n", "a\nb\n" + l},
      {"sans LF final", "a\nb", "a\nb\n" + l},
      {"CR seul gardé", "a\rb\nc\r", "a\rb\nc\r\n" + l},
      {"ligne vide", "\n", "\n" + l},
      {"octet invalide", "a\nb\xff\n", l},
      {"surrogat", "a\xed\xa0\x80", l},
      {"forme trop longue", "\xc0\xaf", l},
  };
  for (const Cas& c : cas) {
    fs::remove(fichier());
    if (c.avant) ecrire_fichier(fichier(), *c.avant);
    ecrire("nouveau");
    EXPECT_EQ(lire_fichier(fichier()), c.apres) << c.quoi;
  }
}

TEST_F(Journal, GardeLesCinqCentsDernieresLignes) {
  struct Cas {
    int existantes;
    std::string premiere;
  };
  const Cas cas[] = {{499, "ligne 1"}, {500, "ligne 2"}, {800, "ligne 302"}};
  for (const Cas& c : cas) {
    std::string avant;
    for (int i = 1; i <= c.existantes; ++i) avant += (i > 1 ? "\n" : "") + ("ligne " + std::to_string(i));
    ecrire_fichier(fichier(), avant);
    ecrire("nouvelle");
    auto lignes = lignes_de(lire_fichier(fichier()));
    ASSERT_EQ(lignes.size(), 500u) << c.existantes;
    EXPECT_EQ(lignes.front(), c.premiere);
    EXPECT_EQ(lignes.back(), tete + "nouvelle");
  }
}

TEST_F(Journal, DesEcrivainsSimultanesGardentToutesLeursLignes) {
  constexpr int ecrivains = 8, par_ecrivain = 20;
  std::vector<std::thread> fils;
  for (int e = 0; e < ecrivains; ++e)
    fils.emplace_back([&, e] {
      for (int i = 0; i < par_ecrivain; ++i) ecrire("e" + std::to_string(e) + "-" + std::to_string(i));
    });
  for (auto& f : fils) f.join();
  auto lignes = lignes_de(lire_fichier(fichier()));
  ASSERT_EQ(lignes.size(), std::size_t(ecrivains * par_ecrivain));
  for (int e = 0; e < ecrivains; ++e)
    for (int i = 0; i < par_ecrivain; ++i) {
      std::string ligne = tete + "e" + std::to_string(e) + "-" + std::to_string(i);
      EXPECT_EQ(std::count(lignes.begin(), lignes.end(), ligne), 1) << ligne;
    }
}

// ---------------------------------------------------------------------------------------------

TEST_F(Journal, RapportSansJournal) {
  plateforme.systeme_ = {"linux", "", "aarch64"};
  plateforme.horloge = heure("2025-12-31T23:59:59");
  EXPECT_EQ(rapport_erreur(plateforme),
            "Rapport d'erreur Korvex\n"
            "Version : " KORVEX_VERSION "\n"
            "Système : linux  (aarch64)\n"
            "Date : 2025-12-31 23:59\n"
            "\n"
            "--- Journal (dernières erreurs) ---\n"
            "(vide)\n");
}

TEST_F(Journal, RapportDitLeSystemeEtLeJournal) {
  plateforme.systeme_ = {"linux", "Linux 6.1.0", "x86_64"};
  ecrire("C:\\x introuvable");
  std::string rapport = rapport_erreur(plateforme);
  auto lignes = lignes_de(rapport);
  ASSERT_EQ(lignes.size(), 8u);  // seven lines, then the final line feed
  EXPECT_EQ(lignes[2], "Système : linux Linux 6.1.0 (x86_64)");
  EXPECT_EQ(lignes[3], "Date : 2025-03-14 09:05");
  EXPECT_EQ(lignes[6], tete + "<chemin>");
  EXPECT_EQ(lignes[7], "");
}

TEST_F(Journal, PartieJournalDuRapport) {
  struct Cas {
    std::string journal;
    std::string partie;
  };
  const Cas cas[] = {
      {"", "(vide)"},
      {"\n\n\r\n", "(vide)"},
      {" \t\n\u2003\u00A0\u3000", "(vide)"},  // every one is White_Space
      {"  a\nb \n\n", "  a\nb"},
      {"a\u00A0\u2028", "a"},
      {"a\u200B", "a\u200B"},  // a zero-width space is not White_Space
      {"a\n\xff", "(vide)"},
  };
  const std::string avant = "--- Journal (dernières erreurs) ---\n";
  for (const Cas& c : cas) {
    ecrire_fichier(fichier(), c.journal);
    std::string rapport = rapport_erreur(plateforme);
    EXPECT_EQ(rapport.substr(rapport.find(avant) + avant.size()), c.partie + "\n") << c.journal;
  }
}

// ---------------------------------------------------------------------------------------------

// The set-up installs the failure hook over the test's platform, which dies with the test: the
// earlier handler comes back so that a later failure of this program does not reach it.
class CommandesJournal : public ::testing::Test {
 protected:
  ~CommandesJournal() override { std::set_terminate(precedent); }
  std::terminate_handler precedent = std::get_terminate();
  essais::ApplicationEssai essai;
};

TEST_F(CommandesJournal, JournaliserEtRapportErreur) {
  const PlateformeEssai& p = essai.plateforme;
  auto r = essai.appeler("journaliser", {{"message", "échec de /home/ana/x"}});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, "null");
  EXPECT_EQ(lire_fichier(p.donnees / "journal.txt"), tete + "échec de <chemin>");

  auto rapport = essai.appeler("rapport_erreur");
  ASSERT_TRUE(rapport) << rapport.error();
  EXPECT_EQ(*rapport, ecrire_json(Json(rapport_erreur(p))));
}

TEST_F(CommandesJournal, UnMessageIllisibleNEcritRien) {
  const std::string prefixe = "invalid args `message` for command `journaliser`: ";
  struct Cas {
    Json arguments;
    std::string erreur;
  };
  const Cas cas[] = {
      {Json::object(), prefixe + "command journaliser missing required key message"},
      {{{"message", 5}}, prefixe + "invalid type: integer, expected a string"},
      {{{"message", nullptr}}, prefixe + "invalid type: null, expected a string"},
  };
  for (const Cas& c : cas) {
    auto r = essai.appeler("journaliser", c.arguments);
    ASSERT_FALSE(r) << c.arguments;
    EXPECT_EQ(r.error(), c.erreur);
  }
  EXPECT_FALSE(fs::exists(essai.plateforme.donnees / "journal.txt"));
}

// ---------------------------------------------------------------------------------------------
// The failure hook. Each case dies in a child process (forked: it sees this test's folder),
// then the log it left is read here.

struct CasCrochet {
  const char* quoi;
  std::function<void(const fs::path& dossier)> echec;  // `dossier`: a folder of the test's own
  std::string ligne;                                   // the hook's line, after the time
};

void PrintTo(const CasCrochet& c, std::ostream* os) { *os << c.quoi; }

// Holds the log's lock on another thread until the process ends.
void bloquer_le_verrou_ailleurs(const fs::path& dossier) {
  static std::promise<void> entre;
  detail::pendant_ecriture_journal = [] {
    entre.set_value();
    std::promise<void>().get_future().wait();  // never fulfilled
  };
  std::thread([dossier] { ecrire_journal(dossier, "jamais écrit", {}); }).detach();
  entre.get_future().wait();
  detail::pendant_ecriture_journal = nullptr;
}

class CrochetPanique : public Journal, public ::testing::WithParamInterface<CasCrochet> {};

TEST_P(CrochetPanique, EcritUneSeuleLigneAvantLaFin) {
  ecrire("avant");
  const CasCrochet& c = GetParam();
  const fs::path autre = dossier / "autre";
  EXPECT_DEATH(
      {
        installer_crochet_panique(plateforme.donnees, plateforme);
        c.echec(autre);
      },
      "");
  std::string journal = lire_fichier(fichier());
  EXPECT_EQ(compter(journal, "Erreur grave : "), 1) << journal;
  EXPECT_EQ(journal, tete + "avant\n" + tete + c.ligne);
  EXPECT_FALSE(fs::exists(autre / "journal.txt"));
}

INSTANTIATE_TEST_SUITE_P(
    Echecs, CrochetPanique,
    ::testing::Values(
        CasCrochet{"exception hors d'un fil",
                   [](const fs::path&) {
                     std::thread([] { throw std::runtime_error("ouvrir /home/ana/x.korvex : refusé"); }).join();
                   },
                   "Erreur grave : ouvrir <chemin> : refusé"},
        CasCrochet{"exception inconnue", [](const fs::path&) { std::thread([] { throw 42; }).join(); },
                   "Erreur grave : exception inconnue"},
        CasCrochet{"arrêt sans exception", [](const fs::path&) { std::terminate(); },
                   "Erreur grave : arrêt anormal"},
        CasCrochet{"deux fils échouent ensemble",
                   [](const fs::path&) {
                     std::thread a([] { throw std::runtime_error("double"); });
                     std::thread b([] { throw std::runtime_error("double"); });
                     a.join();
                     b.join();
                   },
                   "Erreur grave : double"},
        // The failing thread holds the log's lock: the hook must not wait for itself.
        CasCrochet{"échec sous le verrou du même fil",
                   [](const fs::path& autre) {
                     detail::pendant_ecriture_journal = [] {
                       try {
                         throw std::logic_error("sous verrou");
                       } catch (...) {
                         std::terminate();
                       }
                     };
                     ecrire_journal(autre, "jamais écrit", {});
                   },
                   "Erreur grave : sous verrou"},
        // Another thread holds the lock for good: the hook stops waiting and writes.
        CasCrochet{"verrou tenu par un fil bloqué",
                   [](const fs::path& autre) {
                     bloquer_le_verrou_ailleurs(autre);
                     std::thread([] { throw std::runtime_error("bloqué"); }).join();
                   },
                   "Erreur grave : bloqué"}),
    [](const ::testing::TestParamInfo<CasCrochet>& cas) { return "cas" + std::to_string(cas.index); });

}  // namespace
}  // namespace korvex
