#include "notes/pieces.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <utility>

#include "application/json.hpp"
#include "essais.hpp"
#include "notes/notes.hpp"

namespace korvex {
namespace {

using essais::objet;

// A file of `taille` bytes that takes no room on the disk (a hole, read as zeros).
void fichier_creux(const fs::path& chemin, std::int64_t taille) {
  essais::ecrire_fichier(chemin, "");
  ASSERT_EQ(::truncate(chemin.c_str(), off_t(taille)), 0) << chemin;
}

// A real novel with one note, made through the dispatcher; the files to attach go to `fichiers`.
class Pieces : public essais::LivreEssai {
 protected:
  Pieces() : LivreEssai("livres/Roman.korvex") {}

  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(creer_livre("Roman", "roman", {"Partie 1", "Chapitre 1", "Scène 1"}));
    auto r = appeler("ajouter_note", {{"titre", "Carnet"}});
    ASSERT_TRUE(r) << r.error();
    note = lire_json(*r).value().get<std::int64_t>();
  }

  // Writes `contenu` to the file `nom` and attaches it to `note_id`.
  Reponse joindre(const std::string& nom, const std::string& contenu, std::int64_t note_id) {
    essais::ecrire_fichier(fichiers / nom, contenu);
    return appeler("ajouter_piece", {{"noteId", note_id}, {"fichier", (fichiers / nom).string()}});
  }
  std::int64_t joindre(const std::string& nom, const std::string& contenu) {
    auto r = joindre(nom, contenu, note);
    EXPECT_TRUE(r) << nom << ": " << r.error();
    return r ? lire_json(*r).value()["id"].get<std::int64_t>() : -1;
  }
  Reponse lire(const char* commande, std::int64_t id) { return essai.appeler(commande, objet({{"id", id}})); }
  std::string pieces(std::int64_t note_id) {
    auto r = essai.appeler("pieces", objet({{"noteId", note_id}}));
    return r ? *r : "erreur : " + r.error();
  }
  std::int64_t lignes_piece() { return valeur("SELECT count(*) FROM piece"); }

  std::int64_t note = 0;
  const fs::path fichiers = essai.dossier / "fichiers";
};

TEST_F(Pieces, UnFichierJointEstGardeEntierAvecLeTypeDeSonExtension) {
  struct Cas {
    std::string nom, contenu, type;
  } cas[] = {
      {"Plan.JPG", std::string("\xff\xd8\xff\xe0\0\x10", 6), "image/jpeg"},
      {"png", "pas une image", "image/png"},  // no point: the whole name is the extension
      {"fin.", "x", "application/octet-stream"},
      {"vide.txt", "", "text/plain"},
      {"carte.bmp", "BM", "application/octet-stream"},
      {".pdf", "%PDF-1.4", "application/pdf"},
      {"Été <b>Lettre.DocX", "PK", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
      {"photo.jpeg.webp", "RIFF", "image/webp"},
  };
  const std::string modifie_note = texte("SELECT modifie_le FROM note");
  Json attendu = Json::array();
  for (const Cas& k : cas) {
    SCOPED_TRACE(k.nom);
    auto r = joindre(k.nom, k.contenu, note);
    ASSERT_TRUE(r) << r.error();
    const Json piece = lire_json(*r).value();
    const std::int64_t id = piece["id"].get<std::int64_t>();
    EXPECT_EQ(*r, R"({"id":)" + std::to_string(id) + R"(,"note_id":)" + std::to_string(note) + R"(,"nom":)" +
                      Json(k.nom).dump() + R"(,"type_mime":")" + k.type + R"(","taille":)" +
                      std::to_string(k.contenu.size()) + "}");
    EXPECT_EQ(valeur<base::Octets>("SELECT contenu FROM piece WHERE id = ?1", id).valeur, k.contenu);
    EXPECT_EQ(valeur<std::string>("SELECT typeof(contenu) FROM piece WHERE id = ?1", id), "blob");
    attendu.push_back(piece);
  }
  EXPECT_EQ(pieces(note), ecrire_json(attendu));
  EXPECT_EQ(lire_json(essai.appeler("notes").value()).value()[0]["pieces"], std::size(cas));
  // Attaching is no change of the note.
  EXPECT_EQ(texte("SELECT modifie_le FROM note"), modifie_note);
}

TEST_F(Pieces, LaLimiteEstDeVingtCinqMioEtUnFichierPlusGrosNEstPasLu) {
  struct Cas {
    std::int64_t taille;
    const char *fr, *en;  // null: accepted
  } cas[] = {
      {taille_maximale_piece, nullptr, nullptr},
      {taille_maximale_piece + 1, "Ce fichier est trop gros (25 Mo) : 25 Mo au plus par pièce jointe.",
       "This file is too big (25 MB): 25 MB at most per attachment."},
      {31'457'280, "Ce fichier est trop gros (30 Mo) : 25 Mo au plus par pièce jointe.",
       "This file is too big (30 MB): 25 MB at most per attachment."},
  };
  for (const Cas& k : cas) {
    for (bool anglais : {false, true}) {
      SCOPED_TRACE(std::to_string(k.taille) + (anglais ? ", en" : ", fr"));
      if (k.fr == nullptr && anglais) continue;
      std::optional<essais::LangueAnglaise> langue;
      if (anglais) langue.emplace();
      const fs::path f = fichiers / "gros.pdf";
      ASSERT_NO_FATAL_FAILURE(fichier_creux(f, k.taille));
      const std::int64_t avant = lignes_piece();
      auto r = appeler("ajouter_piece", {{"noteId", note}, {"fichier", f.string()}});
      if (k.fr == nullptr) {
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(valeur("SELECT length(contenu) FROM piece WHERE id = ?1", lire_json(*r).value()["id"].get<std::int64_t>()),
                  k.taille);
      } else {
        ASSERT_FALSE(r) << *r;
        EXPECT_EQ(r.error(), anglais ? k.en : k.fr);
        EXPECT_EQ(lignes_piece(), avant);
      }
    }
  }
}

TEST_F(Pieces, CeQuiNEstPasUnFichierOrdinaireEstIllisibleSansAttendre) {
  fs::create_directories(fichiers / "dossier.pdf");
  ASSERT_EQ(::mkfifo((fichiers / "tube.txt").c_str(), 0600), 0);  // no writer: a blocking open would wait for ever
  ASSERT_EQ(::mkfifo((fichiers / "tube-lecteur.txt").c_str(), 0600), 0);
  struct Cas {
    std::string fichier;
    const char *fr, *en;
  } cas[] = {
      {(fichiers / "dossier.pdf").string(), "Fichier illisible : Is a directory", "Unreadable file: Is a directory"},
      {(fichiers / "tube.txt").string(), "Fichier illisible : ce n'est pas un fichier ordinaire",
       "Unreadable file: not a regular file"},
      {"/dev/zero", "Fichier illisible : ce n'est pas un fichier ordinaire", "Unreadable file: not a regular file"},
      {(fichiers / "parti.pdf").string(), "Fichier illisible : No such file or directory",
       "Unreadable file: No such file or directory"},
      {(fichiers / "parti.pdf" / "").string(), "Fichier illisible : No such file or directory",
       "Unreadable file: No such file or directory"},
  };
  for (const Cas& k : cas) {
    for (bool anglais : {false, true}) {
      SCOPED_TRACE(k.fichier + (anglais ? ", en" : ", fr"));
      std::optional<essais::LangueAnglaise> langue;
      if (anglais) langue.emplace();
      auto r = appeler("ajouter_piece", {{"noteId", note}, {"fichier", k.fichier}});
      ASSERT_FALSE(r) << *r;
      EXPECT_EQ(r.error(), anglais ? k.en : k.fr);
    }
  }
  EXPECT_EQ(lignes_piece(), 0);
}

TEST_F(Pieces, UnIdInconnuRepondNulUneListeVideOuLeTexteDeSaCommande) {
  const std::int64_t piece = joindre("Plan.png", "\x89PNG");
  struct Cas {
    const char* commande;
    Json arguments;
    bool avec_chemin;
    const char *fr, *en;  // null: the answer is `ok`
    const char* ok;
  } cas[] = {
      {"pieces", objet({{"noteId", 999}}), false, nullptr, nullptr, "[]"},
      {"supprimer_piece", objet({{"id", 999}}), true, nullptr, nullptr, "null"},
      {"apercu_piece", objet({{"id", 999}}), false, "Cette pièce jointe n'existe plus.", "This attachment no longer exists.", nullptr},
      {"ouvrir_piece", objet({{"id", 999}}), false, "Cette pièce jointe n'existe plus.", "This attachment no longer exists.", nullptr},
      {"ajouter_piece", objet({{"noteId", 999}, {"fichier", (fichiers / "Plan.png").string()}}), true,
       "Cette note n'existe plus.", "This note no longer exists.", nullptr},
  };
  const std::string reglages = texte("SELECT reglages FROM livre");
  for (const Cas& k : cas) {
    for (bool anglais : {false, true}) {
      SCOPED_TRACE(std::string(k.commande) + (anglais ? ", en" : ", fr"));
      std::optional<essais::LangueAnglaise> langue;
      if (anglais) langue.emplace();
      auto r = k.avec_chemin ? appeler(k.commande, k.arguments) : essai.appeler(k.commande, k.arguments);
      if (k.fr == nullptr) {
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(*r, k.ok);
      } else {
        ASSERT_FALSE(r) << *r;
        EXPECT_EQ(r.error(), anglais ? k.en : k.fr);
      }
    }
  }
  EXPECT_EQ(valeur("SELECT count(*) FROM piece WHERE id = ?1", piece), 1);
  EXPECT_EQ(lignes_piece(), 1);
  EXPECT_EQ(texte("SELECT reglages FROM livre"), reglages) << "no id is given for an attachment not stored";
  EXPECT_TRUE(essai.plateforme.ouvertures.empty());
}

TEST_F(Pieces, SansLivreLApercuEtLOuvertureRefusent) {
  const std::int64_t piece = joindre("Plan.png", "\x89PNG");
  essai.app.etat->livre_ouvert.verrouiller()->reset();
  for (const char* commande : {"apercu_piece", "ouvrir_piece"}) {
    auto r = lire(commande, piece);
    ASSERT_FALSE(r) << commande;
    EXPECT_EQ(r.error(), "Aucun livre ouvert.") << commande;
    essais::LangueAnglaise anglais;
    EXPECT_EQ(lire(commande, piece).error(), "No book open.") << commande;
  }
  EXPECT_TRUE(essai.plateforme.ouvertures.empty());
}

TEST_F(Pieces, LApercuDUneImageEstUneAdresseDeDonneesEnBase64) {
  struct Cas {
    std::string nom, contenu;
    const char* attendu;  // null: no preview
  } cas[] = {
      {"a.png", "M", "data:image/png;base64,TQ=="},
      {"b.JPG", "Ma", "data:image/jpeg;base64,TWE="},
      {"c.gif", "Man", "data:image/gif;base64,TWFu"},
      {"d.webp", std::string("\0\xff\xfe\x80", 4), "data:image/webp;base64,AP/+gA=="},
      {"e.png", "", "data:image/png;base64,"},
      {"f.pdf", "%PDF", nullptr},
      {"g.bmp", "BM", nullptr},
  };
  for (const Cas& k : cas) {
    SCOPED_TRACE(k.nom);
    const std::int64_t id = joindre(k.nom, k.contenu);
    auto r = lire("apercu_piece", id);
    if (k.attendu != nullptr) {
      ASSERT_TRUE(r) << r.error();
      EXPECT_EQ(*r, Json(k.attendu).dump());
    } else {
      ASSERT_FALSE(r) << *r;
      EXPECT_EQ(r.error(), "Pas d'aperçu pour ce fichier.");
      essais::LangueAnglaise anglais;
      EXPECT_EQ(lire("apercu_piece", id).error(), "No preview for this file.");
    }
  }
}

TEST_F(Pieces, UneNoteSupprimeeEmporteSesPiecesEtUnIdNEstJamaisRedonne) {
  const std::int64_t a = joindre("a.txt", "a");
  const std::int64_t b = joindre("b.txt", "b");
  auto autre = appeler("ajouter_note", {{"titre", "Autre"}});
  ASSERT_TRUE(autre) << autre.error();
  const std::int64_t note2 = lire_json(*autre).value().get<std::int64_t>();
  ASSERT_TRUE(joindre("c.txt", "c", note2));

  ASSERT_TRUE(appeler("supprimer_piece", {{"id", b}}));
  EXPECT_GT(joindre("d.txt", "d"), b) << "the id of a deleted attachment is never given again";
  ASSERT_TRUE(appeler("supprimer_note", {{"id", note}}));
  EXPECT_EQ(valeur("SELECT count(*) FROM piece WHERE note_id = ?1", note), 0);
  EXPECT_EQ(valeur("SELECT count(*) FROM piece WHERE id = ?1", a), 0);
  EXPECT_EQ(pieces(note), "[]");
  EXPECT_EQ(valeur("SELECT count(*) FROM piece WHERE note_id = ?1", note2), 1);
  // A late attachment for the deleted note finds nothing, not even a note made since.
  auto nouvelle = appeler("ajouter_note", {{"titre", "Nouvelle"}});
  ASSERT_TRUE(nouvelle);
  EXPECT_NE(lire_json(*nouvelle).value().get<std::int64_t>(), note);
  auto tardive = joindre("e.txt", "e", note);
  ASSERT_FALSE(tardive);
  EXPECT_EQ(tardive.error(), "Cette note n'existe plus.");
}

TEST_F(Pieces, NotesEtPiecesRestentHorsDeLaCorbeille) {
  const std::int64_t piece = joindre("Plan.pdf", "%PDF");
  auto contenu_notes = [&] {
    return essai.appeler("notes").value() + pieces(note) + valeur<std::string>("SELECT group_concat(quote(contenu)) FROM piece");
  };
  const std::string avant = contenu_notes();
  // A scene thrown away and brought back: the notes are no part of it.
  const std::int64_t scene = valeur("SELECT id FROM noeud WHERE niveau = 2");
  ASSERT_TRUE(appeler("ajouter_noeud", {{"parentId", nullptr}, {"apresId", nullptr},
                                        {"titres", Json::array({"Partie 2", "Chapitre 2", "Scène 2"})}}));
  ASSERT_TRUE(appeler("supprimer_noeud", {{"id", scene}}));
  EXPECT_EQ(contenu_notes(), avant);
  const std::int64_t entree = valeur("SELECT id FROM corbeille");
  ASSERT_TRUE(appeler("restaurer_corbeille", {{"id", entree}}));
  EXPECT_EQ(contenu_notes(), avant);
  // A note deleted goes for good, without an entry in the trash.
  ASSERT_TRUE(appeler("supprimer_note", {{"id", note}}));
  EXPECT_EQ(valeur("SELECT count(*) FROM corbeille"), 0);
  EXPECT_EQ(valeur("SELECT count(*) FROM piece WHERE id = ?1", piece), 0);
}

TEST_F(Pieces, UnLivreEnLectureSeuleMontreEtOuvreSesPiecesSansLesChanger) {
  fs::create_directory(essai.dossier / "exec");
  const std::int64_t image = joindre("Plan.png", "\x89PNG");
  const std::string liste = pieces(note);
  rouvrir(true);
  EXPECT_EQ(pieces(note), liste);
  EXPECT_TRUE(lire("apercu_piece", image));
  auto ouverte = lire("ouvrir_piece", image);
  ASSERT_TRUE(ouverte) << ouverte.error();
  EXPECT_EQ(essai.plateforme.ouvertures.size(), 1u);
  for (const auto& [commande, arguments] :
       {std::pair<std::string, Json>{"ajouter_piece", objet({{"noteId", note}, {"fichier", (fichiers / "Plan.png").string()}})},
        {"supprimer_piece", objet({{"id", image}})}}) {
    auto r = appeler(commande, arguments);
    ASSERT_FALSE(r) << commande;
    EXPECT_EQ(r.error(), "LECTURE_SEULE") << commande;
  }
  rouvrir(false);
  EXPECT_EQ(pieces(note), liste);
}

}  // namespace
}  // namespace korvex
