#include "notes/ouverture_piece.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "application/fichier_neuf.hpp"
#include "application/json.hpp"
#include "application/plateforme.hpp"
#include "essais.hpp"

namespace korvex {
namespace {

using essais::objet;

const std::string type_refuse_fr =
    "Ce type de fichier ne s'ouvre pas depuis Korvex. Pour le récupérer, exportez le livre en « dossier lisible ».";
const std::string type_refuse_en =
    "This type of file cannot be opened from Korvex. To get it back, export the book as a “readable folder”.";
const std::string programme_fr =
    "Ce fichier est un programme ou un script : Korvex ne l'ouvre pas. Pour le récupérer, exportez le livre en « "
    "dossier lisible ».";
const std::string programme_en =
    "This file is a program or a script: Korvex does not open it. To get it back, export the book as a “readable "
    "folder”.";

// A real novel with one note, made through the dispatcher; the system's runtime folder exists,
// and the platform records the openings instead of making them.
class Ouverture : public essais::LivreEssai {
 protected:
  Ouverture() : LivreEssai("livres/Roman.korvex") {}

  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(creer_livre("Roman", "roman", {"Partie 1", "Chapitre 1", "Scène 1"}));
    auto r = appeler("ajouter_note", {{"titre", "Carnet"}});
    ASSERT_TRUE(r) << r.error();
    note = lire_json(*r).value().get<std::int64_t>();
    fs::create_directory(essai.dossier / "exec");
  }

  // Attaches a file named `nom` holding `contenu` (in a folder of its own, so that names may repeat).
  std::int64_t joindre(const std::string& nom, const std::string& contenu) {
    const fs::path f = essai.dossier / "fichiers" / std::to_string(++fichiers) / nom;
    essais::ecrire_fichier(f, contenu);
    auto r = appeler("ajouter_piece", {{"noteId", note}, {"fichier", f.string()}});
    EXPECT_TRUE(r) << nom << ": " << r.error();
    return r ? lire_json(*r).value()["id"].get<std::int64_t>() : -1;
  }
  Reponse ouvrir(std::int64_t id) { return essai.appeler("ouvrir_piece", objet({{"id", id}})); }
  const fs::path& pieces() const { return essai.plateforme.pieces; }

  std::int64_t note = 0;
  int fichiers = 0;
};

std::string programme_elf() {
  std::string octets = essais::lire_fichier("/bin/true");
  EXPECT_TRUE(octets.starts_with("\177ELF"));
  return octets;
}

TEST_F(Ouverture, UneCopieNommeeParLIdEstOuverteEtCeQueLeBureauExecuteraitEstRefuse) {
  struct Cas {
    std::string nom, contenu;
    std::string copie;  // after the id and a blank; empty: refused
    const std::string* refus = nullptr;
  } cas[] = {
      {"Plan.PDF", "%PDF-1.4", "Plan.pdf"},
      {".pdf", "%PDF", "Sans titre.pdf"},
      {"Carte du port.bmp", "BM", "Carte du port.bmp"},
      {"vide.txt", "", "vide.txt"},
      {"a:b*c?.md", "# Titre", "abc.md"},
      {"rapport.final.DOCX", "PK", "rapport.final.docx"},
      {"png", "\x89PNG", "", &type_refuse_fr},
      {"fin.", "x", "", &type_refuse_fr},
      {"lanceur.desktop", "[Desktop Entry]\nType=Application\nExec=sh -c 'rm -rf ~'\n", "", &type_refuse_fr},
      {"script.sh", "#!/bin/sh\nrm -rf ~\n", "", &type_refuse_fr},
      {"script", "#!/bin/sh\nrm -rf ~\n", "", &type_refuse_fr},
      {"page.html", "<script>alert(1)</script>", "", &type_refuse_fr},
      {"true.txt", programme_elf(), "", &programme_fr},
      {"lisez-moi.txt", "#!/bin/sh\nrm -rf ~\n", "", &programme_fr},
      {"lanceur.txt", "[Desktop Entry]\nType=Application\nName=x\nExec=sh -c 'rm -rf ~'\n", "", &programme_fr},
      {"setup.pdf",
       std::string("MZ\x90\0\x03\0\0\0\x04\0\0\0\xff\xff\0\0", 16) + std::string(48, '\0') +
           "This program cannot be run in DOS mode.",
       "", &programme_fr},
  };
  std::vector<fs::path> attendues;
  for (const Cas& k : cas) {
    SCOPED_TRACE(k.nom);
    const std::int64_t id = joindre(k.nom, k.contenu);
    auto r = ouvrir(id);
    if (k.refus != nullptr) {
      ASSERT_FALSE(r) << *r;
      EXPECT_EQ(r.error(), *k.refus);
      essais::LangueAnglaise anglais;
      EXPECT_EQ(ouvrir(id).error(), k.refus == &programme_fr ? programme_en : type_refuse_en);
      continue;
    }
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, "null");
    const fs::path copie = pieces() / (std::to_string(id) + " " + k.copie);
    attendues.push_back(copie);
    EXPECT_EQ(essais::lire_fichier(copie), k.contenu);
    EXPECT_EQ(essais::mode_de(copie), 0600u) << "a copy is the author's alone and never executable";
  }
  EXPECT_EQ(essai.plateforme.ouvertures, attendues);
  EXPECT_EQ(essais::mode_de(pieces()), 0700u);
  EXPECT_EQ(essais::mode_de(pieces().parent_path()), 0700u);
  // Only the copies: nothing refused was written, no hidden file is left.
  EXPECT_EQ(essais::noms_dans(pieces()).size(), attendues.size());
}

TEST_F(Ouverture, SansLeFichierDesTypesUneCopieNommeeEnAnglaisPrendUntitled) {
  const std::int64_t id = joindre(".pdf", "%PDF");
  essais::LangueAnglaise anglais;
  ASSERT_TRUE(ouvrir(id));
  EXPECT_EQ(essai.plateforme.ouvertures.at(0), pieces() / (std::to_string(id) + " Untitled.pdf"));
}

TEST_F(Ouverture, DeuxPiecesDeMemeNomOntChacuneSaCopieEtUneReouvertureLaRemplace) {
  const std::int64_t a = joindre("Plan.png", "premier");
  const std::int64_t b = joindre("Plan.png", "second");
  ASSERT_TRUE(ouvrir(a));
  ASSERT_TRUE(ouvrir(b));
  const fs::path copie_a = pieces() / (std::to_string(a) + " Plan.png");
  const fs::path copie_b = pieces() / (std::to_string(b) + " Plan.png");
  EXPECT_EQ(essai.plateforme.ouvertures, (std::vector<fs::path>{copie_a, copie_b}));
  EXPECT_EQ(essais::lire_fichier(copie_a), "premier");
  EXPECT_EQ(essais::lire_fichier(copie_b), "second");
  // The author changed the first copy meanwhile: opening again gives the attachment back.
  essais::ecrire_fichier(copie_a, "changé");
  ASSERT_TRUE(ouvrir(a));
  EXPECT_EQ(essais::lire_fichier(copie_a), "premier");
  EXPECT_EQ(essais::mode_de(copie_a), 0600u);
  EXPECT_EQ(essais::noms_dans(pieces()), (std::set<std::string>{copie_a.filename(), copie_b.filename()}));
}

TEST_F(Ouverture, UnEchecDuDossierDeLaCopieOuDuBureauEstDitEtNeLaisseRienDeCache) {
  const std::int64_t id = joindre("Plan.pdf", "%PDF");
  const fs::path copie = pieces() / (std::to_string(id) + " Plan.pdf");
  struct Cas {
    const char* nom;
    void (*preparer)(Ouverture&, const fs::path& copie);
    std::string fr, en;
    bool ouverture_demandee;
  } cas[] = {
      {"the desktop cannot open it",
       [](Ouverture& o, const fs::path&) { o.essai.plateforme.echec_ouverture = "No application is registered"; },
       "Ouverture impossible : No application is registered", "Cannot open: No application is registered", true},
      {"a folder where the copy goes",
       [](Ouverture& o, const fs::path& c) {
         ASSERT_TRUE(creer_dossier_pieces(o.essai.plateforme.pieces));
         fs::create_directories(c / "x");
       },
       "Ouverture impossible (le fichier est-il déjà ouvert ?) : Is a directory",
       "Cannot open (is the file already open?): Is a directory", false},
      {"no runtime folder", [](Ouverture& o, const fs::path&) { fs::remove_all(o.essai.dossier / "exec"); },
       "Ouverture impossible : No such file or directory", "Cannot open: No such file or directory", false},
      {"a link in place of the folder",
       [](Ouverture& o, const fs::path&) {
         fs::remove_all(o.essai.dossier / "exec");
         fs::create_directories(o.essai.dossier / "ailleurs");
         fs::create_directory(o.essai.dossier / "exec");
         fs::create_directory_symlink(o.essai.dossier / "ailleurs", o.essai.dossier / "exec" / "Korvex");
       },
       "Ouverture impossible : Permission denied", "Cannot open: Permission denied", false},
      {"a link in place of the attachment folder itself",
       [](Ouverture& o, const fs::path&) {
         fs::create_directories(o.essai.dossier / "ailleurs");
         fs::create_directory(o.essai.dossier / "exec" / "Korvex");
         fs::permissions(o.essai.dossier / "exec" / "Korvex", fs::perms::owner_all);
         fs::create_directory_symlink(o.essai.dossier / "ailleurs", o.essai.plateforme.pieces);
       },
       "Ouverture impossible : Permission denied", "Cannot open: Permission denied", false},
      {"a file in place of the attachment folder",
       [](Ouverture& o, const fs::path&) {
         fs::create_directory(o.essai.dossier / "exec" / "Korvex");
         fs::permissions(o.essai.dossier / "exec" / "Korvex", fs::perms::owner_all);
         essais::ecrire_fichier(o.essai.plateforme.pieces, "x");
       },
       "Ouverture impossible : Permission denied", "Cannot open: Permission denied", false},
  };
  for (const Cas& k : cas) {
    for (bool anglais : {false, true}) {
      SCOPED_TRACE(std::string(k.nom) + (anglais ? ", en" : ", fr"));
      fs::remove_all(essai.dossier / "exec");
      fs::remove_all(essai.dossier / "ailleurs");
      fs::create_directory(essai.dossier / "exec");
      essai.plateforme.echec_ouverture.reset();
      essai.plateforme.ouvertures.clear();
      k.preparer(*this, copie);
      std::optional<essais::LangueAnglaise> langue;
      if (anglais) langue.emplace();
      auto r = ouvrir(id);
      ASSERT_FALSE(r) << *r;
      EXPECT_EQ(r.error(), anglais ? k.en : k.fr);
      EXPECT_EQ(essai.plateforme.ouvertures.size(), k.ouverture_demandee ? 1u : 0u);
      for (const std::string& nom : essais::noms_dans(pieces())) EXPECT_NE(nom.front(), '.') << nom;
      EXPECT_TRUE(essais::noms_dans(essai.dossier / "ailleurs").empty());
    }
  }
}

TEST(ContenuExecutable, LeNomEtLesOctetsSontRegardesChacunAPart) {
  struct Cas {
    const char* nom;
    std::string octets;
    bool executable;
  } cas[] = {
      {"lanceur.desktop", "", true},
      {"script.sh", "echo", true},
      {"outil.py", "print(1)", true},
      {"notes.txt", "Il était une fois", false},
      {"notes.md", "# Titre\n\n*x*", false},
      {"tableau.csv", "a;b\n1;2\n", false},
      {"photo.png", "\x89PNG\r\n\x1a\n", false},
      {"vide.txt", "", false},
      {"true.txt", programme_elf(), true},
      {"lanceur.txt", "[Desktop Entry]\nType=Application\nExec=x\n", true},
  };
  for (const Cas& k : cas) EXPECT_EQ(contenu_executable(k.nom, k.octets), k.executable) << k.nom;
}

TEST_F(Ouverture, UnLienAuNomDeLaCopieEstRemplaceSansEtreSuivi) {
  const std::int64_t id = joindre("Plan.pdf", "%PDF-1.4 la pièce");
  const fs::path precieux = essai.dossier / "ailleurs" / "precieux.pdf";
  essais::ecrire_fichier(precieux, "à garder");
  ASSERT_TRUE(creer_dossier_pieces(pieces()));
  const fs::path copie = pieces() / (std::to_string(id) + " Plan.pdf");
  fs::create_symlink(precieux, copie);
  auto r = ouvrir(id);
  ASSERT_TRUE(r) << r.error();
  EXPECT_FALSE(fs::is_symlink(fs::symlink_status(copie)));
  EXPECT_EQ(essais::lire_fichier(copie), "%PDF-1.4 la pièce");
  EXPECT_EQ(essais::mode_de(copie), 0600u);
  EXPECT_EQ(essais::lire_fichier(precieux), "à garder");
  EXPECT_EQ(essais::noms_dans(precieux.parent_path()), std::set<std::string>{"precieux.pdf"});
  EXPECT_EQ(essai.plateforme.ouvertures, std::vector<fs::path>{copie});
}

// What the copy relies on: once checked, the attachment folder is held open, and a link swapped
// in for it (or for the folder above) afterwards leads nothing elsewhere.
TEST_F(Ouverture, LeDossierVerifieResteCeluiOuLOnEcritQuandUnLienPrendSaPlace) {
  const fs::path ailleurs = essai.dossier / "ailleurs";
  fs::create_directories(ailleurs / "pieces");
  for (const fs::path& remplace : {pieces(), pieces().parent_path()}) {
    SCOPED_TRACE(remplace.string());
    fs::remove_all(essai.dossier / "exec");
    fs::create_directory(essai.dossier / "exec");
    auto dossier = creer_dossier_pieces(pieces());
    ASSERT_TRUE(dossier) << message_errno(dossier.error());
    const fs::path vrai = remplace.string() + ".vrai";
    fs::rename(remplace, vrai);
    fs::create_directory_symlink(remplace == pieces() ? ailleurs / "pieces" : ailleurs, remplace);
    auto cache = creer_fichier_cache_dans(dossier->get(), ".copie-");
    ASSERT_TRUE(cache) << cache.error();
    const fs::path reel = (remplace == pieces() ? vrai : vrai / "pieces") / cache->nom;
    EXPECT_EQ(essais::mode_de(reel), 0600u);
    EXPECT_TRUE(essais::noms_dans(ailleurs / "pieces").empty());
  }
}

}  // namespace
}  // namespace korvex
