// The guards, once over the whole table: every command declares how it stands to the open book,
// and each kind refuses as it must, whatever module the command comes from. The arguments of
// every call are built from what the table declares, so a new command is checked without a line
// here (unless it is one that does not change the book: see `sans_changement`).

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "application/commandes.hpp"
#include "application/json.hpp"
#include "application/langue.hpp"
#include "essais.hpp"
#include "livre/base.hpp"

namespace korvex {
namespace {

using essais::objet;

const std::string autre_livre_fr =
    "Ce texte appartient à un autre livre que celui ouvert : il n'a pas été enregistré ici.";
const std::string autre_livre_en = "This text belongs to a different book from the one open: it was not saved here.";

// The commands that do not change the open book, and their guard. Every other command changes
// it and must be declared `Garde::modification`: a changing command declared otherwise, or
// forgotten here, fails `ChaqueCommandeDeclareSaGarde`.
const std::map<std::string, Garde> sans_changement = {
    {"definir_langue", Garde::aucune},
    {"fichier_demarrage", Garde::aucune},
    {"dossier_livres", Garde::aucune},
    {"verifier_mises_a_jour", Garde::aucune},
    {"journaliser", Garde::aucune},
    {"rapport_erreur", Garde::aucune},
    // Creating, opening and closing settle with the slot themselves.
    {"nouveau_livre", Garde::aucune},
    {"ouvrir_livre", Garde::aucune},
    {"fermer_livre", Garde::aucune},
    {"etat_sauvegardes", Garde::aucune},
    {"choisir_dossier_sauvegardes", Garde::aucune},
    {"conseil_disque_vu", Garde::aucune},
    {"restaurer_sauvegarde", Garde::aucune},
    {"infos_livre", Garde::lecture},
    {"arbre_livre", Garde::lecture},
    {"lire_noeud", Garde::lecture},
    {"textes_feuilles", Garde::lecture},
    {"versions_scene", Garde::lecture},
    {"texte_version", Garde::lecture},
    {"lire_fiche", Garde::lecture},
    {"commentaires", Garde::lecture},
    {"corbeille", Garde::lecture},
    {"liste_sauvegardes", Garde::lecture},
    {"sauvegarder_livre", Garde::lecture},
    {"personnages_courts", Garde::lecture},
    {"elements_courts", Garde::lecture},
    {"lire_element", Garde::lecture},
    {"fils_intrigue", Garde::lecture},
    {"liens_fils", Garde::lecture},
    {"fiches_survol", Garde::lecture},
    {"lire_personnage", Garde::lecture},
    {"relations_personnage", Garde::lecture},
    {"etapes_arc", Garde::lecture},
    {"apparitions", Garde::lecture},
    {"rechercher", Garde::lecture},
    {"apparitions_element", Garde::lecture},
    {"notes", Garde::lecture},
    {"lire_note", Garde::lecture},
    {"pieces", Garde::lecture},
    {"statistiques", Garde::lecture},
    // Preview and opening read the attachment under the slot's lock and let it go before the
    // encoding or the copy.
    {"apercu_piece", Garde::aucune},
    {"ouvrir_piece", Garde::aucune},
    // Files between the disk and the page: no book, no lock.
    {"lire_fichier", Garde::aucune},
    {"ecrire_fichier", Garde::aucune},
    // The readable folder reads the book under its lock and writes only outside it: a book
    // opened read-only exports too.
    {"exporter_dossier", Garde::lecture},
    // The sample book is a new file of its own: the open book is neither locked nor touched.
    {"creer_livre_exemple", Garde::aucune},
};

// What the arguments of a call name: an existing scene and plain text, or a missing node and a
// blank text that the body itself would refuse (the guards answer first).
struct Choix {
  const char* nom;
  std::int64_t id;
  std::string texte;
};

// A novel with something for every reading to find: a scene with its text, a kept version, a
// comment, a character, a place and a thread linked to it, and an entry in the trash.
class Gardes : public essais::LivreEssai {
 protected:
  Gardes() : LivreEssai("livres/Roman.korvex") {}

  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(creer_livre("Roman", "roman", {"Partie 1", "Chapitre 1", "Scène 1"}));
    scene = valeur("SELECT id FROM noeud WHERE niveau = 2");
    const std::pair<std::string, Json> preparation[] = {
        {"enregistrer_texte", {{"id", scene}, {"titre", "Scène 1"}, {"texteMd", "Il était une fois"}}},
        {"garder_version", {{"noeudId", scene}, {"nom", "Gardée"}}},
        {"ajouter_commentaire", {{"noeudId", scene}, {"extrait", "une"}, {"rang", 0}, {"texte", "Trop court ?"}}},
        {"ajouter_personnage", {{"nom", "Ana"}}},
        {"ajouter_element", {{"sorte", "lieu"}, {"nom", "Le port"}}},
        {"ajouter_fil", {{"nom", "La vengeance"}, {"couleur", ""}}},
        {"modifier_fiche",
         {{"id", scene},
          {"fiche",
           {{"resume", ""}, {"statut", "brouillon"}, {"personnages", {1}}, {"lieu_id", 1}, {"objets", Json::array()},
            {"fils", {1}}, {"date_histoire", ""}, {"couleur", ""}}}}},
        {"ajouter_noeud",
         {{"parentId", nullptr}, {"apresId", nullptr}, {"titres", Json::array({"Partie 2", "Chapitre 2", "Scène 2"})}}},
    };
    for (const auto& [nom, arguments] : preparation) {
      auto r = appeler(nom, arguments);
      ASSERT_TRUE(r) << nom << ": " << r.error();
    }
    auto jetee = appeler("supprimer_noeud", {{"id", valeur("SELECT id FROM noeud WHERE titre = 'Partie 2'")}});
    ASSERT_TRUE(jetee) << jetee.error();
    ASSERT_EQ(valeur("SELECT count(*) FROM corbeille"), 1);
    ASSERT_EQ(valeur("SELECT count(*) FROM noeud_fil") + valeur("SELECT count(*) FROM noeud_personnage"), 2);
  }

  // Every row of every table of the open book, as one text.
  std::string contenu() {
    std::string tout;
    for (const std::string& table : lignes("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name")) {
      const std::string colonnes = valeur<std::string>(
          "SELECT group_concat('quote(\"' || name || '\")', ' || '','' || ') FROM pragma_table_info(?1)", table);
      tout += table + ": " +
              valeur<std::string>("SELECT ifnull(group_concat(" + colonnes + ", ';'), '') FROM \"" + table + "\"") +
              "\n";
    }
    return tout;
  }
  std::vector<std::string> lignes(const std::string& sql) {
    return avec_connexion([&](base::Connexion& c) {
      std::vector<std::string> liste;
      auto instruction = c.preparer(sql);
      EXPECT_TRUE(instruction) << instruction.error();
      if (!instruction) return liste;
      auto lu = instruction->lignes([](base::Instruction& i) { return i.texte(0); });
      EXPECT_TRUE(lu) << lu.error();
      return lu.value_or(liste);
    });
  }

  // The arguments of a call to `commande`, built from its declared parameters: `livre` for the
  // book's path, the choice's id for every integer, its text for every text.
  Json arguments(const TableCommandes::Commande& commande, const std::string& livre, const Choix& choix) {
    Json a = Json::object();
    for (const Parametre& p : commande.parametres) {
      switch (p.genre) {
        case Genre::prealable: break;
        case Genre::chemin: a[p.cle] = livre; break;
        case Genre::texte: a[p.cle] = choix.texte; break;
        case Genre::entier: a[p.cle] = choix.id; break;
        case Genre::index: a[p.cle] = 0; break;
        case Genre::booleen: a[p.cle] = true; break;
        case Genre::liste_de_textes: a[p.cle] = Json::array({choix.texte}); break;
        case Genre::propre:
          if (p.type == "Fiche")
            a[p.cle] = objet({{"resume", choix.texte},
                              {"statut", "termine"},
                              {"point_de_vue_id", nullptr},
                              {"personnages", Json::array()},
                              {"lieu_id", nullptr},
                              {"objets", Json::array()},
                              {"fils", Json::array()},
                              {"date_histoire", choix.texte},
                              {"couleur", ""}});
          else if (p.type == "Personnage")
            a[p.cle] = objet({{"id", choix.id},           {"nom", choix.texte},      {"surnoms", Json::array()},
                              {"role", choix.texte},      {"image", nullptr},        {"description", ""},
                              {"passe", ""},              {"motivation", ""},        {"peur", ""},
                              {"objectif", ""},           {"arc_debut", ""},         {"arc_fin", ""},
                              {"champs_libres", Json::array()}});
          else if (p.type == "Element")
            a[p.cle] = objet({{"id", choix.id},
                              {"sorte", "lieu"},
                              {"nom", choix.texte},
                              {"surnoms", Json::array()},
                              {"image", nullptr},
                              {"description", choix.texte},
                              {"champs_libres", Json::array()}});
          else if (p.type == "Relation")
            a[p.cle] = objet({{"id", choix.id},
                              {"a_id", 1},
                              {"b_id", 1},
                              {"type_relation", choix.texte},
                              {"description", choix.texte}});
          else if (p.type == "Note")
            a[p.cle] = objet({{"id", choix.id},
                              {"titre", choix.texte},
                              {"texte", choix.texte},
                              {"etiquettes", Json::array({choix.texte})},
                              {"liens", Json::array()}});
          else if (p.type == "Options")
            a[p.cle] = objet({{"casse", false}, {"mot_entier", false}, {"sans_accents", false}});
          else if (p.type == "Objectifs")
            a[p.cle] = objet({{"total", choix.id}, {"date_limite", choix.texte}, {"jour", 500}, {"seance", nullptr}});
          else if (p.type == "Choix")
            a[p.cle] = Json::array({objet({{"noeud_id", choix.id},
                                           {"champ", "texte"},
                                           {"occurrence", 0},
                                           {"trouve", choix.texte},
                                           {"avant", ""}})});
          else if (p.type == "ChapitreImporte")
            a[p.cle] = Json::array({objet({{"titre", choix.texte},
                                           {"scenes", Json::array({objet({{"titre", choix.texte},
                                                                          {"texte_md", choix.texte}})})}})});
          else
            ADD_FAILURE() << commande.nom << ": no sample value for the type " << p.type;
          break;
      }
    }
    return a;
  }

  std::vector<const TableCommandes::Commande*> de_garde(Garde garde) {
    std::vector<const TableCommandes::Commande*> liste;
    for (const auto& c : essai.app.table.commandes())
      if (c.garde == garde) liste.push_back(&c);
    return liste;
  }

  void vider_emplacement() { essai.app.etat->livre_ouvert.verrouiller()->reset(); }

  std::vector<Choix> les_choix() const {
    return {{"existing scene", scene, "changé"}, {"missing node, blank text", 999999, " "}};
  }

  std::int64_t scene = 0;
};

TEST_F(Gardes, ChaqueCommandeDeclareSaGarde) {
  std::map<std::string, Garde> vues;
  for (const auto& c : essai.app.table.commandes()) {
    vues[c.nom] = c.garde;
    auto attendue = sans_changement.find(c.nom);
    EXPECT_EQ(c.garde, attendue == sans_changement.end() ? Garde::modification : attendue->second) << c.nom;
    if (c.garde == Garde::modification) {
      // The guard reads the book's path first.
      ASSERT_FALSE(c.parametres.empty()) << c.nom;
      EXPECT_EQ(c.parametres[0].cle, "chemin") << c.nom;
      EXPECT_EQ(c.parametres[0].genre, Genre::chemin) << c.nom;
    }
  }
  // A command renamed or gone is noticed here too.
  for (const auto& [nom, garde] : sans_changement) EXPECT_TRUE(vues.contains(nom)) << nom;
  EXPECT_FALSE(de_garde(Garde::modification).empty());
}

TEST_F(Gardes, SansLivreLesLecturesEtLesChangementsRefusent) {
  const std::string avant = contenu();
  vider_emplacement();
  for (auto [langue, texte] : {std::pair{"fr", "Aucun livre ouvert."}, std::pair{"en", "No book open."}}) {
    definir_langue(langue);
    for (Garde garde : {Garde::lecture, Garde::modification}) {
      for (const auto* c : de_garde(garde)) {
        for (const Choix& k : les_choix()) {
          SCOPED_TRACE(c->nom + ", " + k.nom + ", " + langue);
          auto r = essai.appeler(c->nom, arguments(*c, chemin.string(), k));
          ASSERT_FALSE(r) << *r;
          EXPECT_EQ(r.error(), texte);
        }
      }
    }
  }
  definir_langue("fr");
  rouvrir(false);
  EXPECT_EQ(contenu(), avant);
}

TEST_F(Gardes, UnChangementRefuseUnAutreLivrePuisUnLivreEnLectureSeule) {
  const std::string avant = contenu();
  const std::string autre = (essai.dossier / "livres" / "Autre.korvex").string();
  struct Cas {
    const char* nom;
    bool lecture_seule;
    std::string chemin;
    std::string fr, en;
  } cas[] = {
      {"another book", false, autre, autre_livre_fr, autre_livre_en},
      // The other-book text comes before the read-only refusal.
      {"another book, read-only", true, autre, autre_livre_fr, autre_livre_en},
      {"read-only", true, chemin.string(), "LECTURE_SEULE", "LECTURE_SEULE"},
      {"read-only, another spelling", true, (essai.dossier / "livres" / "." / "Roman.korvex").string(),
       "LECTURE_SEULE", "LECTURE_SEULE"},
  };
  for (const Cas& k : cas) {
    rouvrir(k.lecture_seule);
    for (auto [langue, attendu] : {std::pair{"fr", &k.fr}, std::pair{"en", &k.en}}) {
      definir_langue(langue);
      for (const auto* c : de_garde(Garde::modification)) {
        for (const Choix& choix : les_choix()) {
          SCOPED_TRACE(std::string(k.nom) + ", " + c->nom + ", " + choix.nom + ", " + langue);
          auto r = essai.appeler(c->nom, arguments(*c, k.chemin, choix));
          ASSERT_FALSE(r) << *r;
          EXPECT_EQ(r.error(), *attendu);
        }
      }
    }
    definir_langue("fr");
    rouvrir(false);
    EXPECT_EQ(contenu(), avant) << k.nom;
  }
}

TEST_F(Gardes, UneLectureRepondLaMemeChoseSurUnLivreEnLectureSeuleEtNeChangeRien) {
  // Answers that differ from one call to the next by what they tell: whether the book is
  // read-only, and the path of the new copy each call makes.
  const std::set<std::string> differe_par_nature = {"infos_livre", "sauvegarder_livre"};
  const std::string avant = contenu();
  for (const auto* c : de_garde(Garde::lecture)) {
    for (const Choix& k : les_choix()) {
      SCOPED_TRACE(c->nom + ", " + k.nom);
      const Json a = arguments(*c, chemin.string(), k);
      rouvrir(false);
      auto ecriture = essai.appeler(c->nom, a);
      EXPECT_EQ(contenu(), avant);
      rouvrir(true);
      auto lecture = essai.appeler(c->nom, a);
      ASSERT_EQ(lecture.has_value(), ecriture.has_value()) << (lecture ? *lecture : lecture.error());
      if (!lecture) {
        EXPECT_EQ(lecture.error(), ecriture.error());
      } else if (!differe_par_nature.contains(c->nom)) {
        EXPECT_EQ(*lecture, *ecriture);
      }
    }
  }
  rouvrir(false);
  EXPECT_EQ(contenu(), avant);
}

}  // namespace
}  // namespace korvex
