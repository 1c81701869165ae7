// The readable folder, through the dispatcher on a real book: what it holds, file by file; the
// names it gives (safe on every disk, never two that a case-blind disk would take for one); and
// that it appears whole or not at all.
//
// The book of most tests (`poser_livre`):
//
//   Roman                       Ana (character), Le port (place), Le port (object)
//   ├─ Partie 1                 note with a blank title, two attached files whose names differ
//   │  ├─ Chapitre 1            only in case
//   │  │  ├─ Scène 1   "Il était une *fois*."
//   │  │  └─ Le_départ "Deux." (résumé "Jonas *part*")
//   │  └─ Chapitre 2
//   │     └─ Scène 3   "Trois."
//   └─ Vide (a part without children)

#include "transfert/export_dossier.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "application/json.hpp"
#include "application/langue.hpp"
#include "application/texte.hpp"
#include "essais.hpp"
#include "pannes.hpp"

namespace korvex {
namespace {

using essais::objet;

// Every path under `racine`, relative, sorted, a folder ending in "/"; hidden ones included.
std::vector<std::string> arborescence(const fs::path& racine) {
  std::vector<std::string> chemins;
  if (!fs::exists(racine)) return chemins;
  for (const auto& entree : fs::recursive_directory_iterator(racine)) {
    std::string relatif = fs::relative(entree.path(), racine).string();
    if (entree.is_directory()) relatif += "/";
    chemins.push_back(relatif);
  }
  std::sort(chemins.begin(), chemins.end());
  return chemins;
}

Json personnage(std::int64_t id, const std::string& nom) {
  return objet({{"id", id},           {"nom", nom},         {"surnoms", Json::array()}, {"role", ""},
                {"image", nullptr},   {"description", ""},  {"passe", ""},              {"motivation", ""},
                {"peur", ""},         {"objectif", ""},     {"arc_debut", ""},          {"arc_fin", ""},
                {"champs_libres", Json::array()}});
}

class ExportDossier : public essais::LivreEssai {
 protected:
  ExportDossier() : LivreEssai("livres/Roman.korvex") {}

  void SetUp() override {
    essai.plateforme.horloge = essais::heure("2025-03-14T09:05:30");
    ASSERT_NO_FATAL_FAILURE(creer_livre("Roman", "roman", {"Partie 1", "Chapitre 1", "Scène 1"}));
  }

  // An answer that must be a success, read as JSON.
  Json reussir(const std::string& nom, const Json& arguments) {
    auto r = appeler(nom, arguments);
    EXPECT_TRUE(r) << nom << ": " << r.error();
    return r ? lire_json(*r).value() : Json();
  }

  std::int64_t id_de(const std::string& titre) { return valeur("SELECT id FROM noeud WHERE titre = ?1", titre); }

  std::int64_t ajouter_personnage(const std::string& nom) {
    return reussir("ajouter_personnage", {{"nom", nom}}).get<std::int64_t>();
  }

  void poser_livre() {
    const std::int64_t partie = id_de("Partie 1"), chapitre = id_de("Chapitre 1"), scene = id_de("Scène 1");
    reussir("enregistrer_texte", {{"id", scene}, {"titre", "Scène 1"}, {"texteMd", "\n  Il était une *fois*.\n\n"}});
    const auto deux = reussir("ajouter_noeud", {{"parentId", chapitre}, {"apresId", scene}, {"titres", {"Le_départ"}}});
    reussir("enregistrer_texte", {{"id", deux}, {"titre", "Le_départ"}, {"texteMd", "Deux."}});
    executer("UPDATE noeud SET resume = 'Jonas *part*' WHERE titre = 'Le_départ'");
    const auto trois =
        reussir("ajouter_noeud", {{"parentId", partie}, {"apresId", chapitre}, {"titres", {"Chapitre 2", "Scène 3"}}});
    reussir("enregistrer_texte", {{"id", trois}, {"titre", "Scène 3"}, {"texteMd", "Trois."}});
    executer("INSERT INTO noeud (parent_id, ordre, niveau, titre, texte_md, mots, modifie_le) "
             "VALUES (NULL, 9, 0, 'Vide', '', 0, '2025-03-14T09:00:00')");

    Json ana = personnage(ajouter_personnage("Ana"), "Ana");
    ana["surnoms"] = {"Nana", "A_"};
    ana["description"] = "Grande";
    ana["motivation"] = "Fuir";
    ana["champs_libres"] = Json::array({objet({{"nom", "Âge"}, {"valeur", "32"}}), objet({{"nom", "Vide"}, {"valeur", ""}})});
    reussir("modifier_personnage", {{"personnage", ana}});
    const auto port = reussir("ajouter_element", {{"sorte", "lieu"}, {"nom", "Le port"}});
    reussir("modifier_element", {{"element", objet({{"id", port},
                                                    {"sorte", "lieu"},
                                                    {"nom", "Le port"},
                                                    {"surnoms", {"Quai"}},
                                                    {"image", nullptr},
                                                    {"description", ""},
                                                    {"champs_libres", Json::array()}})}});
    reussir("ajouter_element", {{"sorte", "objet"}, {"nom", "Le port"}});

    const auto note = reussir("ajouter_note", {{"titre", "x"}});
    reussir("modifier_note", {{"note", objet({{"id", note},
                                              {"titre", "  "},
                                              {"texte", "Texte *libre*"},
                                              {"etiquettes", {"a_b"}},
                                              {"liens", Json::array({objet({{"titre", "Site"}, {"url", "https://x.org/a_b"}})})}})}});
    for (auto [nom, octets] : {std::pair{"photo.JPG", std::string("\xff\xd8un")}, std::pair{"photo.jpg", std::string("\xff\xd8" "deux")}}) {
      const fs::path fichier = essai.dossier / "a joindre" / nom;
      essais::ecrire_fichier(fichier, octets);
      reussir("ajouter_piece", {{"noteId", note}, {"fichier", fichier.string()}});
      fs::remove(fichier);
    }
  }

  Reponse exporter(const fs::path& dossier) {
    return essai.appeler("exporter_dossier", objet({{"dossier", dossier.string()}}));
  }

  // The export's folder, after a success that answered it.
  fs::path exporter_bien(const fs::path& dossier) {
    auto r = exporter(dossier);
    EXPECT_TRUE(r) << r.error();
    return r ? fs::path(lire_json(*r).value().get<std::string>()) : fs::path();
  }

  fs::path dossier_export() const { return essai.dossier / "exports"; }
};

const std::string lisez_moi =
    "Export du livre « Roman » par Korvex, le 14/03/2025.\r\n"
    "\r\n"
    "Livre.md : tout le livre en un seul fichier.\r\n"
    "Les dossiers numérotés : une partie ou un chapitre par dossier, une scène par fichier, dans l'ordre.\r\n"
    "Personnages, Lieux, Objets : une fiche par personnage, lieu ou objet.\r\n"
    "Notes : les notes de documentation, avec leurs pièces jointes.\r\n"
    "\r\n"
    "Ces fichiers sont du texte ordinaire (format Markdown) : ils s'ouvrent avec le Bloc-notes ou tout traitement de "
    "texte.\r\n";

TEST_F(ExportDossier, LeDossierTientToutLeLivreDansLaLangueDeLInterface) {
  ASSERT_NO_FATAL_FAILURE(poser_livre());
  struct Cas {
    const char* langue;
    std::vector<std::string> chemins;
    std::string livre, scene, note;
  } cas[] = {
      {"fr",
       {"01 Partie 1/", "01 Partie 1/01 Chapitre 1/", "01 Partie 1/01 Chapitre 1/01 Scène 1.md",
        "01 Partie 1/01 Chapitre 1/02 Le_départ.md", "01 Partie 1/02 Chapitre 2/",
        "01 Partie 1/02 Chapitre 2/01 Scène 3.md", "02 Vide/", "LISEZ-MOI.txt", "Lieux/", "Lieux/Le port.md",
        "Livre.md", "Notes/", "Notes/Note - pièces jointes/", "Notes/Note - pièces jointes/2 photo.jpg",
        "Notes/Note - pièces jointes/photo.JPG", "Notes/Note.md", "Objets/", "Objets/Le port.md", "Personnages/",
        "Personnages/Ana.md"},
       "Livre.md",
       "# Le\\_départ\n\n> Résumé : Jonas \\*part\\*\n\nDeux.\n",
       "# Note\n\nÉtiquettes : a\\_b\n\nTexte *libre*\n\n- Site : <https://x.org/a_b>\n\n"
       "Pièces jointes : dossier « Note - pièces jointes ».\n"},
      {"en",
       {"01 Partie 1/", "01 Partie 1/01 Chapitre 1/", "01 Partie 1/01 Chapitre 1/01 Scène 1.md",
        "01 Partie 1/01 Chapitre 1/02 Le_départ.md", "01 Partie 1/02 Chapitre 2/",
        "01 Partie 1/02 Chapitre 2/01 Scène 3.md", "02 Vide/", "Book.md", "Characters/", "Characters/Ana.md",
        "LISEZ-MOI.txt", "Notes/", "Notes/Note - attachments/", "Notes/Note - attachments/2 photo.jpg",
        "Notes/Note - attachments/photo.JPG", "Notes/Note.md", "Objects/", "Objects/Le port.md", "Places/",
        "Places/Le port.md"},
       "Book.md",
       "# Le\\_départ\n\n> Summary: Jonas \\*part\\*\n\nDeux.\n",
       "# Note\n\nTags: a\\_b\n\nTexte *libre*\n\n- Site : <https://x.org/a_b>\n\n"
       "Attachments: folder “Note - attachments”.\n"},
  };
  for (const Cas& k : cas) {
    SCOPED_TRACE(k.langue);
    definir_langue(k.langue);
    const fs::path parent = dossier_export() / k.langue;
    const fs::path dossier = exporter_bien(parent);
    EXPECT_EQ(dossier, parent / "Roman (export 2025-03-14)");
    EXPECT_EQ(essais::noms_dans(parent), std::set<std::string>{"Roman (export 2025-03-14)"}) << "no hidden folder left";
    EXPECT_EQ(arborescence(dossier), k.chemins);
    EXPECT_EQ(essais::lire_fichier(dossier / k.livre),
              "# Roman\n\n## Partie 1\n\n### Chapitre 1\n\nIl était une *fois*.\n\n\\* \\* \\*\n\nDeux.\n\n"
              "### Chapitre 2\n\nTrois.\n\n## Vide\n\n");
    EXPECT_EQ(essais::lire_fichier(dossier / "01 Partie 1/01 Chapitre 1/01 Scène 1.md"),
              "# Scène 1\n\nIl était une *fois*.\n");
    EXPECT_EQ(essais::lire_fichier(dossier / "01 Partie 1/01 Chapitre 1/02 Le_départ.md"), k.scene);
    EXPECT_EQ(essais::lire_fichier(dossier / "Notes/Note.md"), k.note);
    EXPECT_EQ(essais::lire_fichier(dossier / "LISEZ-MOI.txt"), lisez_moi) << "always French";
  }
  definir_langue("fr");
  const fs::path dossier = dossier_export() / "fr" / "Roman (export 2025-03-14)";
  EXPECT_EQ(essais::lire_fichier(dossier / "Personnages/Ana.md"),
            "# Ana\n\n## Surnoms\n\nNana, A\\_\n\n## Description\n\nGrande\n\n## Motivation\n\nFuir\n\n"
            "## Âge\n\n32\n\n## Vide\n\n\n\n");
  EXPECT_EQ(essais::lire_fichier(dossier / "Lieux/Le port.md"), "# Le port\n\n## Autres noms\n\nQuai\n\n");
  EXPECT_EQ(essais::lire_fichier(dossier / "Objets/Le port.md"), "# Le port\n\n");
  EXPECT_EQ(essais::lire_fichier(dossier / "Notes/Note - pièces jointes/photo.JPG"), "\xff\xd8un");
  EXPECT_EQ(essais::lire_fichier(dossier / "Notes/Note - pièces jointes/2 photo.jpg"), "\xff\xd8" "deux");
}

TEST_F(ExportDossier, UnNouvelExportDuMemeJourPrendLeNumeroSuivantEtUnLivreEnLectureSeuleSExporte) {
  ASSERT_NO_FATAL_FAILURE(poser_livre());
  const fs::path premier = exporter_bien(dossier_export());
  rouvrir(true);
  const fs::path deuxieme = exporter_bien(dossier_export());
  // Something at the next name, even a plain file, is never replaced nor merged with.
  essais::ecrire_fichier(dossier_export() / "Roman (export 2025-03-14) 3", "à moi");
  const fs::path quatrieme = exporter_bien(dossier_export());
  EXPECT_EQ(premier.filename(), "Roman (export 2025-03-14)");
  EXPECT_EQ(deuxieme.filename(), "Roman (export 2025-03-14) 2");
  EXPECT_EQ(quatrieme.filename(), "Roman (export 2025-03-14) 4");
  EXPECT_EQ(essais::lire_fichier(dossier_export() / "Roman (export 2025-03-14) 3"), "à moi");
  EXPECT_EQ(arborescence(deuxieme), arborescence(premier));
  EXPECT_EQ(essais::lire_fichier(deuxieme / "Livre.md"), essais::lire_fichier(premier / "Livre.md"));
}

// Children are numbered from 1 under each parent, whatever their kind, with at least two digits;
// a title of forbidden characters only is still numbered.
TEST_F(ExportDossier, LaNumerotationRepartDeUnSousChaqueParent) {
  std::int64_t apres = id_de("Scène 1");
  for (int i = 2; i <= 10; ++i)
    apres = reussir("ajouter_noeud", {{"parentId", id_de("Chapitre 1")}, {"apresId", apres},
                                      {"titres", {i == 10 ? std::string("<*>") : "S" + std::to_string(i)}}})
                .get<std::int64_t>();
  reussir("ajouter_noeud", {{"parentId", id_de("Partie 1")}, {"apresId", id_de("Chapitre 1")}, {"titres", {"C2", "S"}}});
  const fs::path dossier = exporter_bien(dossier_export());
  std::vector<std::string> manuscrit;
  for (const std::string& c : arborescence(dossier))
    if (c.starts_with("01 ")) manuscrit.push_back(c);
  EXPECT_EQ(manuscrit, (std::vector<std::string>{
                           "01 Partie 1/", "01 Partie 1/01 Chapitre 1/", "01 Partie 1/01 Chapitre 1/01 Scène 1.md",
                           "01 Partie 1/01 Chapitre 1/02 S2.md", "01 Partie 1/01 Chapitre 1/03 S3.md",
                           "01 Partie 1/01 Chapitre 1/04 S4.md", "01 Partie 1/01 Chapitre 1/05 S5.md",
                           "01 Partie 1/01 Chapitre 1/06 S6.md", "01 Partie 1/01 Chapitre 1/07 S7.md",
                           "01 Partie 1/01 Chapitre 1/08 S8.md", "01 Partie 1/01 Chapitre 1/09 S9.md",
                           "01 Partie 1/01 Chapitre 1/10 Sans titre.md", "01 Partie 1/02 C2/", "01 Partie 1/02 C2/01 S.md"}));
}

// Names that a case-blind disk (Windows, macOS, a USB stick) takes for one must not meet: the
// second would overwrite the first once the folder is copied there.
TEST_F(ExportDossier, DesNomsQueSeulLaCasseOuLaFormeUnicodeSeparentNeSeRencontrentPas) {
  const std::string ete_decompose = "e\u0301te\u0301";
  const std::string noms[] = {"Été", "été", "ÉTÉ", ete_decompose, "Ana", "ANA", "Straße", "STRASSE", "Ω", "ω"};
  for (const std::string& nom : noms) ajouter_personnage(nom);
  // Attached files: the second "a.txt" takes its id; that name itself is taken by the first file.
  const auto note = reussir("ajouter_note", {{"titre", "Été"}});
  for (const char* nom : {"3 A.txt", "a.txt", "A.txt"}) {
    const fs::path fichier = essai.dossier / "a joindre" / nom;
    essais::ecrire_fichier(fichier, nom);
    reussir("ajouter_piece", {{"noteId", note}, {"fichier", fichier.string()}});
    fs::remove(fichier);
  }
  ajouter_personnage("été");  // a character and a note of one name live in different folders

  const fs::path dossier = exporter_bien(dossier_export());
  const std::vector<std::string> attendus = {
      "Personnages/",          "Personnages/ANA (2).md",  "Personnages/Ana.md",    "Personnages/STRASSE (2).md",
      "Personnages/Straße.md", "Personnages/ÉTÉ (3).md",  "Personnages/Été.md",    "Personnages/été (2).md",
      "Personnages/" + ete_decompose + " (4).md",          "Personnages/été (5).md", "Personnages/Ω.md",
      "Personnages/ω (2).md"};
  std::vector<std::string> personnages;
  for (const std::string& c : arborescence(dossier))
    if (c.starts_with("Personnages/")) personnages.push_back(c);
  std::vector<std::string> tries = attendus;
  std::sort(tries.begin(), tries.end());
  EXPECT_EQ(personnages, tries);
  EXPECT_EQ(essais::lire_fichier(dossier / "Personnages/ÉTÉ (3).md"), "# ÉTÉ\n\n");
  EXPECT_EQ(essais::lire_fichier(dossier / "Notes/Été.md"), "# Été\n\n\n\n\nPièces jointes : dossier « Été - pièces jointes ».\n");
  const fs::path pieces = dossier / "Notes/Été - pièces jointes";
  EXPECT_EQ(arborescence(pieces), (std::vector<std::string>{"3 (2) A.txt", "3 A.txt", "a.txt"}));
  EXPECT_EQ(essais::lire_fichier(pieces / "3 A.txt"), "3 A.txt");
  EXPECT_EQ(essais::lire_fichier(pieces / "3 (2) A.txt"), "A.txt");

  // The comparison itself, on its own.
  EXPECT_EQ(cle_nom("Été"), cle_nom(ete_decompose));
  EXPECT_EQ(cle_nom("ÉTÉ"), cle_nom("été"));
  EXPECT_NE(cle_nom("Ete"), cle_nom("Été")) << "accents still count";
}

// Every name is one that Windows accepts as it is: no refused character, no reserved device
// name, and no final full stop or space, which it would drop and so merge two names.
TEST_F(ExportDossier, LesNomsSontSursPartoutMemeApresLaCoupe) {
  const std::string b79(79, 'b'), c78(78, 'c'), d80(80, 'd');
  struct Cas {
    std::string titre, fichier;
  } cas[] = {
      {"CON", "_CON"},
      {"nul.txt", "_nul.txt"},
      {"a<b>c:d\"e/f\\g|h?i*j", "abcdefghij"},
      {"Fin...", "Fin"},
      {"\x01tab\tx", "tabx"},
      {b79 + ".cccc", b79},          // the cut leaves a full stop: it goes too
      {c78 + " . fin", c78},         // and a space before it
      {d80 + "e", d80},
  };
  for (const Cas& k : cas) ajouter_personnage(k.titre);
  // A chapter and a scene whose titles the cut leaves ending in a full stop.
  reussir("renommer_noeud", {{"id", id_de("Chapitre 1")}, {"titre", b79 + ". x"}});
  reussir("renommer_noeud", {{"id", id_de("Scène 1")}, {"titre", c78 + "..x"}});

  const fs::path dossier = exporter_bien(dossier_export());
  for (const Cas& k : cas) EXPECT_TRUE(fs::is_regular_file(dossier / "Personnages" / (k.fichier + ".md"))) << k.fichier;
  EXPECT_TRUE(fs::is_regular_file(dossier / "01 Partie 1" / ("01 " + b79) / ("01 " + c78 + ".md")));
  EXPECT_EQ(nom_export(b79 + ".x"), b79);
  for (const std::string& entree : arborescence(dossier)) {
    std::string nom = entree;
    if (nom.ends_with("/")) nom.pop_back();
    nom = fs::path(nom).filename().string();
    EXPECT_FALSE(nom.ends_with(".") || nom.ends_with(" ")) << entree;
  }
}

// A damaged book may hold bytes that are not UTF-8; every text file still opens as UTF-8, the
// attached files stay byte for byte.
TEST_F(ExportDossier, ChaqueFichierTexteSeLitEnUtf8) {
  executer("UPDATE noeud SET texte_md = CAST(X'41FF42' AS TEXT), titre = CAST(X'53C3' AS TEXT) WHERE niveau = 2");
  const auto note = reussir("ajouter_note", {{"titre", "N"}});
  executer("UPDATE note SET texte = CAST(X'C0AF' AS TEXT)");
  const fs::path fichier = essai.dossier / "a joindre" / "brut.bin";
  essais::ecrire_fichier(fichier, "\xff\xfe");
  reussir("ajouter_piece", {{"noteId", note}, {"fichier", fichier.string()}});

  const fs::path dossier = exporter_bien(dossier_export());
  for (const auto& entree : fs::recursive_directory_iterator(dossier)) {
    if (!entree.is_regular_file()) continue;
    const std::string octets = essais::lire_fichier(entree.path());
    if (entree.path().filename() == "brut.bin")
      EXPECT_EQ(octets, "\xff\xfe");
    else
      EXPECT_TRUE(est_utf8(octets)) << entree.path();
    EXPECT_TRUE(est_utf8(entree.path().filename().string())) << entree.path();
  }
}

// A failure leaves nothing: neither the folder under its name nor the hidden one it was written
// in. The error names the folder or file as it would have been.
TEST_F(ExportDossier, UnEchecNeLaisseAucunDossier) {
  ASSERT_NO_FATAL_FAILURE(poser_livre());
  const fs::path fichier_en_travers = essai.dossier / "en travers";
  essais::ecrire_fichier(fichier_en_travers, "x");
  for (auto [langue, debut] : {std::pair{"fr", std::string("Export impossible (")}, std::pair{"en", std::string("Export failed (")}}) {
    SCOPED_TRACE(langue);
    definir_langue(langue);
    const std::string separateur = std::string(langue) == "fr" ? ") : " : "): ";
    // A file where the folder should be, and a file among the folder's parents.
    for (const fs::path& dossier : {fichier_en_travers, fichier_en_travers / "sous"}) {
      auto r = exporter(dossier);
      ASSERT_FALSE(r) << *r;
      EXPECT_TRUE(r.error().starts_with(debut + (dossier / "Roman (export 2025-03-14)").string() + separateur)) << r.error();
      EXPECT_EQ(essais::lire_fichier(fichier_en_travers), "x");
    }
    // Each write in turn, and the final rename, failing.
    const fs::path parent = dossier_export() / langue;
    fs::create_directories(parent);
    essais::PannesFichiers pannes;
    int n = 1;
    for (;; ++n) {
      pannes.armer(n, essais::Duree::une_fois);
      auto r = exporter(parent);
      if (!pannes.declenchee()) {
        EXPECT_TRUE(r) << r.error();
        break;
      }
      SCOPED_TRACE(n);
      ASSERT_FALSE(r) << *r;
      EXPECT_TRUE(r.error().starts_with(debut + (parent / "Roman (export 2025-03-14)").string())) << r.error();
      EXPECT_TRUE(essais::noms_dans(parent).empty()) << "a half folder was left";
    }
    EXPECT_GT(n, 10);
    EXPECT_EQ(essais::noms_dans(parent), std::set<std::string>{"Roman (export 2025-03-14)"});
  }
}

TEST(NomsExport, EchapperMetUneBarreAvantChaqueSigneMarkdown) {
  EXPECT_EQ(echapper_texte_export("#*>[\\]_` a.b-c!"), "\\#\\*\\>\\[\\\\\\]\\_\\` a.b-c!");
  NomsPris pris;
  EXPECT_EQ(nom_unique(pris, "Été"), "Été");
  EXPECT_EQ(nom_unique(pris, "été."), "été (2)");
  EXPECT_EQ(nom_unique(pris, "été (2)"), "été (2) (2)");
}

}  // namespace
}  // namespace korvex
