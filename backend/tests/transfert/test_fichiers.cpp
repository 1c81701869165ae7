#include "transfert/fichiers.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "application/base64.hpp"
#include "application/json.hpp"
#include "essais.hpp"

namespace korvex {
namespace {

using essais::objet;

// A file of `taille` bytes that takes no room on the disk (a hole, read as zeros).
void fichier_creux(const fs::path& chemin, std::int64_t taille) {
  essais::ecrire_fichier(chemin, "");
  ASSERT_EQ(::truncate(chemin.c_str(), off_t(taille)), 0) << chemin;
}

// The commands through the dispatcher, with no book open: neither needs one.
class Transfert : public ::testing::Test {
 protected:
  Reponse lire(const fs::path& f) { return essai.appeler("lire_fichier", objet({{"chemin", f.string()}})); }
  Reponse ecrire(const fs::path& f, const std::string& contenu) {
    return essai.appeler("ecrire_fichier", objet({{"chemin", f.string()}, {"contenu", contenu}}));
  }
  // The bytes that a successful `lire_fichier` answered.
  static std::string octets(const Reponse& r) {
    return de_base64(lire_json(*r).value().get<std::string>()).value_or("(not Base64)");
  }

  essais::ApplicationEssai essai;
  const fs::path dossier = essai.dossier / "documents";
};

TEST_F(Transfert, UnFichierLuRevientEnBase64OctetPourOctet) {
  const std::string binaire("\0\x01\xFF\xFEPK\x03\x04 é\r\n", 13);
  struct Cas {
    const char* nom;
    std::string contenu;
    const char* base64;
  } cas[] = {
      {"vide.txt", "", ""},
      {"un.txt", "a", "YQ=="},
      {"deux.txt", "ab", "YWI="},
      {"trois.txt", "abc", "YWJj"},
      {"binaire.docx", binaire, nullptr},
  };
  for (const Cas& k : cas) {
    SCOPED_TRACE(k.nom);
    essais::ecrire_fichier(dossier / k.nom, k.contenu);
    auto r = lire(dossier / k.nom);
    ASSERT_TRUE(r) << r.error();
    if (k.base64 != nullptr) {
      EXPECT_EQ(*r, Json(k.base64).dump());
    }
    EXPECT_EQ(octets(r), k.contenu);
  }
  // Through a link, the file it names.
  ASSERT_EQ(::symlink((dossier / "binaire.docx").c_str(), (dossier / "lien.docx").c_str()), 0);
  auto r = lire(dossier / "lien.docx");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(octets(r), binaire);
}

TEST_F(Transfert, LaLimiteEstDeCinquanteMioCetteTailleComprise) {
  struct Cas {
    std::int64_t taille;
    bool accepte;
  } cas[] = {
      {taille_maximale_import, true},
      {taille_maximale_import + 1, false},
      {200'000'000, false},
  };
  for (const Cas& k : cas) {
    for (bool anglais : {false, true}) {
      SCOPED_TRACE(std::to_string(k.taille) + (anglais ? ", en" : ", fr"));
      std::optional<essais::LangueAnglaise> langue;
      if (anglais) langue.emplace();
      const fs::path f = dossier / "gros.docx";
      ASSERT_NO_FATAL_FAILURE(fichier_creux(f, k.taille));
      auto r = lire(f);
      if (k.accepte) {
        ASSERT_TRUE(r) << r.error();
        const std::string o = octets(r);
        EXPECT_EQ(std::int64_t(o.size()), k.taille);
        EXPECT_EQ(o.find_first_not_of('\0'), std::string::npos);
      } else {
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), anglais ? "This file is too big to import (50 MB at most)."
                                     : "Ce fichier est trop gros pour être importé (50 Mo au plus).");
      }
    }
  }
}

// A folder, a pipe without a writer (a blocking open would wait for ever), a pipe with a reader
// and a device that never ends are refused at once, with the reading's text; a name that is not
// there fails earlier, at its metadata.
TEST_F(Transfert, CeQuiNEstPasUnFichierOrdinaireEstIllisibleSansAttendre) {
  fs::create_directories(dossier / "dossier.docx");
  ASSERT_EQ(::mkfifo((dossier / "tube.md").c_str(), 0600), 0);
  const std::string pas_ordinaire_fr = "Fichier illisible (est-il ouvert dans Word ?) : ce n'est pas un fichier ordinaire";
  const std::string pas_ordinaire_en = "Unreadable file (is it open in Word?): not a regular file";
  struct Cas {
    fs::path fichier;
    std::string fr, en;
  } cas[] = {
      {dossier / "dossier.docx", "Fichier illisible (est-il ouvert dans Word ?) : Is a directory",
       "Unreadable file (is it open in Word?): Is a directory"},
      {dossier / "tube.md", pas_ordinaire_fr, pas_ordinaire_en},
      {"/dev/zero", pas_ordinaire_fr, pas_ordinaire_en},
      {"/dev/null", pas_ordinaire_fr, pas_ordinaire_en},
      {dossier / "parti.txt", "Fichier illisible : No such file or directory",
       "Unreadable file: No such file or directory"},
      {dossier / "dossier.docx" / "rien.txt", "Fichier illisible : No such file or directory",
       "Unreadable file: No such file or directory"},
  };
  for (const Cas& k : cas) {
    for (bool anglais : {false, true}) {
      SCOPED_TRACE(k.fichier.string() + (anglais ? ", en" : ", fr"));
      std::optional<essais::LangueAnglaise> langue;
      if (anglais) langue.emplace();
      auto r = lire(k.fichier);
      ASSERT_FALSE(r) << *r;
      EXPECT_EQ(r.error(), anglais ? k.en : k.fr);
    }
  }
}

// The decoder takes the standard alphabet with its padding and nothing else; a refused text
// touches nothing on the disk.
TEST_F(Transfert, UnContenuQuiNEstPasDuBase64StrictNEcritRien) {
  struct Cas {
    const char* base64;
    std::optional<std::string> octets;  // none: refused
  } cas[] = {
      {"", std::string()},
      {"YQ==", std::string("a")},
      {"YWI=", std::string("ab")},
      {"YWJj", std::string("abc")},
      {"+/+/", std::string("\xFB\xFF\xBF")},
      {"AA==", std::string(1, '\0')},
      {"YQ", std::nullopt},        // padding left out
      {"YQ=", std::nullopt},       // padding cut short
      {"YQ===", std::nullopt},     // one "=" too many
      {"Y===", std::nullopt},      // three "=" in a group
      {"====", std::nullopt},
      {"YQ==YQ==", std::nullopt},  // padding before the end
      {"YW=j", std::nullopt},      // "=" inside a group
      {"YR==", std::nullopt},      // stray bits before the padding
      {"YWJ=", std::nullopt},
      {"YWJj\n", std::nullopt},    // a line break
      {"YW\nJj", std::nullopt},
      {"YW Jj", std::nullopt},     // a space
      {"YW-_", std::nullopt},      // the address-safe alphabet
      {"YWJ\xC3\xA9", std::nullopt},
  };
  for (const Cas& k : cas) {
    SCOPED_TRACE(std::string("« ") + k.base64 + " »");
    EXPECT_EQ(de_base64(k.base64), k.octets);
    const fs::path f = dossier / "Export.md";
    fs::remove_all(dossier);
    fs::create_directories(dossier);
    auto r = ecrire(f, k.base64);
    if (k.octets) {
      ASSERT_TRUE(r) << r.error();
      EXPECT_EQ(*r, "null");
      EXPECT_EQ(essais::lire_fichier(f), *k.octets);
      EXPECT_EQ(essais::noms_dans(dossier), std::set<std::string>{"Export.md"});
    } else {
      ASSERT_FALSE(r) << *r;
      EXPECT_EQ(r.error(), "Contenu d'export invalide.");
      EXPECT_TRUE(essais::noms_dans(dossier).empty());
    }
  }
  essais::LangueAnglaise anglais;
  auto r = ecrire(dossier / "Export.md", "YQ");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Invalid export content.");
}

TEST_F(Transfert, UneEcritureRemplaceLeFichierEntierSansToucherAUnAutreFichier) {
  const fs::path f = dossier / "Roman.docx";
  const fs::path ailleurs = essai.dossier / "ailleurs" / "precieux.txt";
  // What may already stand at the name a careless writer would take for its temporary file.
  struct Cas {
    const char* nom;
    void (*preparer)(const fs::path& tmp, const fs::path& ailleurs);
  } cas[] = {
      {"nothing", [](const fs::path&, const fs::path&) {}},
      {"the author's own file", [](const fs::path& tmp, const fs::path&) {
         essais::ecrire_fichier(tmp, std::string(300'000, 'y'));
       }},
      {"a link to a file outside the folder", [](const fs::path& tmp, const fs::path& cible) {
         fs::create_symlink(cible, tmp);
       }},
      {"a link to nowhere", [](const fs::path& tmp, const fs::path& cible) {
         fs::create_symlink(cible.parent_path() / "nouveau.txt", tmp);
       }},
  };
  const std::string nouveau("PK\x03\x04 nouveau", 12);
  for (const Cas& k : cas) {
    SCOPED_TRACE(k.nom);
    fs::remove_all(dossier);
    fs::remove_all(ailleurs.parent_path());
    essais::ecrire_fichier(f, std::string(100'000, 'x'));
    essais::ecrire_fichier(ailleurs, "à garder");
    const fs::path tmp = dossier / "Roman.docx.tmp";
    k.preparer(tmp, ailleurs);
    const auto avant = fs::exists(fs::symlink_status(tmp)) && !fs::is_symlink(fs::symlink_status(tmp))
                           ? std::optional(essais::lire_fichier(tmp)) : std::nullopt;
    const auto lien = fs::is_symlink(fs::symlink_status(tmp)) ? std::optional(fs::read_symlink(tmp)) : std::nullopt;

    auto r = ecrire(f, en_base64(nouveau));
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(essais::lire_fichier(f), nouveau);
    EXPECT_FALSE(fs::is_symlink(fs::symlink_status(f)));
    // Whatever stood beside it is as it was, and nothing was written through a link.
    if (avant) {
      EXPECT_EQ(essais::lire_fichier(tmp), *avant);
    }
    if (lien) {
      EXPECT_EQ(fs::read_symlink(tmp), *lien);
    }
    EXPECT_EQ(essais::noms_dans(ailleurs.parent_path()), std::set<std::string>{"precieux.txt"});
    EXPECT_EQ(essais::lire_fichier(ailleurs), "à garder");
    // No hidden file is left behind.
    std::set<std::string> attendus{"Roman.docx"};
    if (avant || lien) attendus.insert("Roman.docx.tmp");
    EXPECT_EQ(essais::noms_dans(dossier), attendus);
    // Read back by the other command, the same bytes.
    auto lu = lire(f);
    ASSERT_TRUE(lu) << lu.error();
    EXPECT_EQ(octets(lu), nouveau);
  }
}

// A failed write leaves the file at the path as it was, and no ".tmp" beside it.
TEST_F(Transfert, UneEcritureEchoueeNeLaisseNiFichierChangeNiTemporaire) {
  fs::create_directories(dossier / "Pris.md");
  essais::ecrire_fichier(dossier / "Pris.md" / "dedans.txt", "à garder");
  struct Cas {
    const char* nom;
    fs::path fichier;
    std::string fr, en;
  } cas[] = {
      // Step 2: the folder is not there, and is not made.
      {"missing folder", dossier / "Absent" / "Export.md", "Écriture impossible : No such file or directory",
       "Cannot write: No such file or directory"},
      // Step 3: a folder holds the name; the written ".tmp" goes again.
      {"a folder in the way", dossier / "Pris.md", "Écriture impossible (le fichier est-il ouvert ?) : Is a directory",
       "Cannot write (is the file open?): Is a directory"},
  };
  for (const Cas& k : cas) {
    for (bool anglais : {false, true}) {
      SCOPED_TRACE(std::string(k.nom) + (anglais ? ", en" : ", fr"));
      std::optional<essais::LangueAnglaise> langue;
      if (anglais) langue.emplace();
      auto r = ecrire(k.fichier, en_base64("nouveau"));
      ASSERT_FALSE(r) << *r;
      EXPECT_EQ(r.error(), anglais ? k.en : k.fr);
      EXPECT_EQ(essais::noms_dans(dossier), std::set<std::string>{"Pris.md"});
      EXPECT_EQ(essais::lire_fichier(dossier / "Pris.md" / "dedans.txt"), "à garder");
    }
  }
}

}  // namespace
}  // namespace korvex
