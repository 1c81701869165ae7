// Every command that writes, made to fail at each of its writes in turn, never reports a success
// it did not make and never leaves a book, or a file it promises, half changed.
//
// Each case of the table below is a command with its arguments and the world it runs in: a real
// book in a temporary folder, opened as `ouvrir_livre` opens it, then set up through the
// dispatcher. Commands run through the dispatcher with JSON arguments. A first run without failure
// gives the state before and the state after. Then, for each way of failing (SQLite's writes,
// once or from then on; the file helpers' steps, once), the case runs again from scratch with
// its 1st, 2nd, 3rd… write failing, until a run no longer reaches the write that should fail.
// After every such run:
//  (1) no transaction is left open on the open book, and the open book shows what its file holds;
//  (2) every book file anywhere passes integrity_check and holds a sound tree (invariants.hpp),
//      and no hidden temporary file, orphan rollback journal or stray ".tmp" file is left (the
//      settings' own "config.json.tmp" aside: the next write of the settings empties it);
//  (3) the state is the state before or the state after, as the case promises: by default a
//      success leaves the state after and an error the state before;
//  (4) the book passes the checks of `ouvrir_livre` again and opens.
// The state of a run is what the case looks at: the books of the books folder, the backups
// folder, the settings, the log (`regard`), each book as `contenu_livre` writes it.

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "application/base64.hpp"
#include "application/json.hpp"
#include "essais.hpp"
#include "livre/base.hpp"
#include "livre/ouverture.hpp"
#include "manuscrit/invariants.hpp"
#include "pannes.hpp"

namespace korvex {
namespace {

using essais::ApplicationEssai;
using essais::Duree;
using essais::PannesFichiers;
using essais::VfsPannes;
using essais::objet;

// ---------------------------------------------------------------------------------------------
// The state of a book

// The value of a PRAGMA that answers one integer, as text.
base::Res<std::string> pragma_entier(base::Connexion& c, const std::string& nom) {
  auto v = c.valeur<std::int64_t>("PRAGMA " + nom);
  if (!v) return std::unexpected(v.error());
  return nom + " " + std::to_string(*v) + "\n";
}

// The content of a book as one text: its identity and version, its schema, then every row of every
// table in rowid order, each value as SQL quotes it. Two columns are left out: the hold
// (`livre`.`ouvert_par`), which opening and closing write on their own and clear as best they
// can, and `livre`.`identifiant`, drawn at random for every new book.
base::Res<std::string> contenu_livre(base::Connexion& c) {
  std::string texte;
  for (const char* pragma : {"application_id", "user_version"}) {
    auto ligne = pragma_entier(c, pragma);
    if (!ligne) return ligne;
    texte += *ligne;
  }
  auto schema = c.preparer("SELECT type, name, COALESCE(sql, '') FROM sqlite_schema ORDER BY type, name");
  if (!schema) return std::unexpected(schema.error());
  struct Objet {
    std::string type, nom, sql;
  };
  auto objets = schema->lignes([](base::Instruction& i) -> base::Res<Objet> {
    Objet o;
    if (auto ok = i.colonnes(o.type, o.nom, o.sql); !ok) return std::unexpected(ok.error());
    return o;
  });
  if (!objets) return std::unexpected(objets.error());
  for (const Objet& o : *objets) {
    texte += o.type + " " + o.nom + ": " + o.sql + "\n";
    if (o.type != "table") continue;
    auto colonnes = c.preparer("SELECT name FROM pragma_table_info(?1) ORDER BY cid");
    if (!colonnes) return std::unexpected(colonnes.error());
    if (auto ok = colonnes->lier_tout(o.nom); !ok) return std::unexpected(ok.error());
    auto noms = colonnes->lignes([](base::Instruction& i) { return i.texte(0); });
    if (!noms) return std::unexpected(noms.error());
    std::string valeurs = "''";
    for (const std::string& nom : *noms) {
      const bool ecartee = o.nom == "livre" && (nom == "ouvert_par" || nom == "identifiant");
      valeurs += ecartee ? " || '|-'" : " || '|' || quote(\"" + nom + "\")";
    }
    auto lignes = c.preparer("SELECT " + valeurs + " FROM \"" + o.nom + "\" ORDER BY rowid");
    if (!lignes) return std::unexpected(lignes.error());
    auto textes = lignes->lignes([](base::Instruction& i) { return i.texte(0); });
    if (!textes) return std::unexpected(textes.error());
    for (const std::string& ligne : *textes) texte += "  " + ligne + "\n";
  }
  return texte;
}

// The content of the book file at `chemin` through a connection of its own, opened for writing as
// the next opening would (a rollback journal left beside the file is played back first).
std::string contenu_fichier(const fs::path& chemin, base::Ouverture mode = base::Ouverture::lecture_ecriture) {
  auto c = base::Connexion::ouvrir(chemin, mode);
  if (!c) return "(does not open: " + c.error().message + ")";
  auto contenu = contenu_livre(*c);
  return contenu ? *contenu : "(unreadable: " + contenu.error().message + ")";
}

std::string integrite(const fs::path& chemin) {
  auto c = base::Connexion::ouvrir(chemin, base::Ouverture::lecture_ecriture);
  if (!c) return c.error().message;
  auto etat = c->valeur<std::string>("PRAGMA integrity_check");
  return etat ? *etat : etat.error().message;
}

// The first line where two states part, to say what differs without printing whole books.
std::string premiere_difference(const std::string& a, const std::string& b) {
  std::size_t debut = 0;
  while (debut < std::min(a.size(), b.size()) && a[debut] == b[debut]) ++debut;
  debut = a.rfind('\n', debut) == std::string::npos ? 0 : a.rfind('\n', debut) + 1;
  auto ligne = [&](const std::string& s) { return s.substr(debut, s.find('\n', debut) - debut); };
  return "\n    « " + ligne(a) + " »\n  instead of\n    « " + ligne(b) + " »";
}

// ---------------------------------------------------------------------------------------------
// The world of one run

struct Monde {
  ApplicationEssai essai;
  const fs::path livres = essai.dossier / "livres";
  const fs::path roman = livres / "Roman.korvex";
  const fs::path sauvegardes = essai.dossier / "Documents" / "Korvex" / "Sauvegardes";

  Reponse appeler(const std::string& nom, Json arguments) { return essai.appeler(nom, std::move(arguments)); }
  // The arguments of a command on the open book: its path first.
  Json sur_roman(std::vector<std::pair<std::string, Json>> champs) const {
    champs.insert(champs.begin(), {"chemin", roman.string()});
    return objet(std::move(champs));
  }
};

// A step of a set-up, which must succeed.
void reussir(Monde& m, const std::string& nom, Json arguments) {
  auto r = m.appeler(nom, std::move(arguments));
  ASSERT_TRUE(r) << nom << ": " << r.error();
}

void poser_roman(Monde& m, const char* fixture = "roman-v2.korvex") { essais::poser_livre(fixture, m.roman); }

// "La Traversée" open for writing: Partie 1 (1) > Chapitre 1 (2) > scenes "Le départ" (3, one kept
// version, character 1) and "En mer" (4, one comment, object 2). Opened and held as `ouvrir_livre`
// opens it, but without its backup: a thousand runs must not wait on the disk for it.
void ouvrir_roman(Monde& m) {
  poser_roman(m);
  auto livre = ouvrir_fichier_livre(m.roman, ModeOuverture::normal, m.sauvegardes, m.essai.plateforme.machine,
                                    m.essai.plateforme, m.essai.app.etat->interruption);
  ASSERT_TRUE(livre) << livre.error();
  *m.essai.app.etat->livre_ouvert.verrouiller() = std::move(*livre);
}

// The same book with a plot thread (1) that the first scene holds.
void ouvrir_roman_avec_fil(Monde& m) {
  ouvrir_roman(m);
  reussir(m, "ajouter_fil", m.sur_roman({{"nom", "La traversée"}, {"couleur", "jaune"}}));
  reussir(m, "modifier_fiche", m.sur_roman({{"id", 3},
                                            {"fiche", objet({{"resume", ""},
                                                             {"statut", "brouillon"},
                                                             {"point_de_vue_id", nullptr},
                                                             {"personnages", Json::array({1})},
                                                             {"lieu_id", nullptr},
                                                             {"objets", Json::array()},
                                                             {"fils", Json::array({1})},
                                                             {"date_histoire", ""},
                                                             {"couleur", ""}})}}));
}

// The same book with a second character (2), a relation between the two (1) and an arc step of
// Jonas on the first scene (1).
void ouvrir_roman_avec_bible(Monde& m) {
  ouvrir_roman(m);
  reussir(m, "ajouter_personnage", m.sur_roman({{"nom", "Maëlle"}}));
  reussir(m, "ajouter_relation", m.sur_roman({{"a", 1}, {"b", 2}, {"typeRelation", "sœur"}, {"description", ""}}));
  reussir(m, "ajouter_etape_arc", m.sur_roman({{"personnageId", 1}, {"noeudId", 3}, {"note", "Il doute."}}));
}

// SQL straight on the open book, for what no command can set up.
void executer_sur_le_livre(Monde& m, const std::string& sql) {
  auto emplacement = m.essai.app.etat->livre_ouvert.verrouiller();
  auto ok = emplacement->value().connexion.executer(sql);
  ASSERT_TRUE(ok) << ok.error();
}

// ---------------------------------------------------------------------------------------------
// What a run is judged on

namespace regard {
constexpr int livres = 1;       // every book of the books folder
constexpr int sauvegardes = 2;  // every file of the backups folder
constexpr int reglages = 4;     // config.json
constexpr int journal = 8;      // journal.txt
}  // namespace regard

std::string octets_ou_absent(const fs::path& fichier) {
  std::error_code ec;
  if (!fs::exists(fichier, ec)) return "(absent)\n";
  return essais::lire_fichier(fichier) + "\n";
}

// The files of a folder by name, but the rollback journals that SQLite keeps beside a book:
// they are part of that book, which is read through them.
std::vector<fs::path> fichiers_de(const fs::path& dossier) {
  std::vector<fs::path> fichiers;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dossier, ec))
    if (e.is_regular_file() && !e.path().filename().string().ends_with("-journal")) fichiers.push_back(e.path());
  std::sort(fichiers.begin(), fichiers.end());
  return fichiers;
}

std::string observer(const Monde& m, int regards) {
  std::string etat;
  if (regards & regard::livres)
    for (const fs::path& f : fichiers_de(m.livres))
      etat += "== " + f.filename().string() + "\n" + contenu_fichier(f);
  if (regards & regard::sauvegardes)
    for (const fs::path& f : fichiers_de(m.sauvegardes))
      etat += "== sauvegarde " + f.filename().string() + "\n" + contenu_fichier(f);
  if (regards & regard::reglages)
    etat += "== config.json\n" + octets_ou_absent(m.essai.plateforme.configuration / "config.json");
  if (regards & regard::journal)
    etat += "== journal.txt\n" + octets_ou_absent(m.essai.plateforme.donnees / "journal.txt");
  return etat;
}

// (2) in the header, over the whole folder of the run. A journal beside a book is SQLite's: hot,
// the next opening plays it back (checking the book here does); not, it is ignored.
void verifier_fichiers(const Monde& m) {
  std::vector<fs::path> fichiers;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(m.essai.dossier.chemin(), ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
    if (it->is_regular_file()) fichiers.push_back(it->path());
  for (const fs::path& f : fichiers) {
    if (f.extension() != ".korvex" || f.filename().string().front() == '.') continue;
    EXPECT_EQ(integrite(f), "ok") << f;
    auto c = base::Connexion::ouvrir(f, base::Ouverture::lecture_seule);
    EXPECT_TRUE(c && invariants::arbre_valide(*c)) << "a damaged tree in " << f;
  }
  for (const fs::path& f : fichiers) {
    const std::string nom = f.filename().string();
    if (!fs::exists(f)) continue;
    const bool cache = nom.front() == '.';
    const bool journal_orphelin =
        nom.ends_with("-journal") && !fs::exists(f.parent_path() / nom.substr(0, nom.size() - 8));
    const bool temporaire = nom.ends_with(".tmp") && nom != "config.json.tmp";
    EXPECT_FALSE(cache || journal_orphelin || temporaire) << "left behind: " << f;
  }
}

// (1) in the header; then the slot is emptied without a word, as if the program had died, so
// that the files can be judged on their own. Answers the open book's path and what it showed.
std::optional<std::pair<fs::path, std::string>> vider_emplacement(Monde& m) {
  auto emplacement = m.essai.app.etat->livre_ouvert.verrouiller();
  if (!emplacement->has_value()) return std::nullopt;
  LivreOuvert& livre = emplacement->value();
  EXPECT_NE(sqlite3_get_autocommit(livre.connexion.brut()), 0) << "a transaction was left open";
  auto vue = contenu_livre(livre.connexion);
  EXPECT_TRUE(vue) << (vue ? std::string() : vue.error().message);
  std::pair<fs::path, std::string> resultat{livre.chemin, vue ? *vue : vue.error().message};
  emplacement->reset();
  return resultat;
}

// ---------------------------------------------------------------------------------------------
// The table

enum class Promesse {
  tout_ou_rien,  // a success leaves the state after, an error the state before
  au_mieux,      // never reports a failure: a success, with the state before or after
  ouverture,     // an error may keep what the opening wrote before it failed (an upgraded book)
};

struct CasEcriture {
  const char* nom;
  const char* commande;
  void (*preparer)(Monde&);
  Json (*arguments)(const Monde&);
  int regards = regard::livres;
  Promesse promesse = Promesse::tout_ou_rien;
  // A further rule of the case, checked after every run.
  void (*verifier)(const Monde&) = nullptr;
};

void PrintTo(const CasEcriture& cas, std::ostream* os) { *os << cas.nom; }

const Json scene_neuve = Json::array({"Partie 2", "Chapitre 1", "Scène 1"});

// After an upgrade, the copy kept beside the backups is the version 1 book, whole.
void copie_de_securite_entiere(const Monde& m) {
  auto livre = base::Connexion::ouvrir(m.roman, base::Ouverture::lecture_seule);
  ASSERT_TRUE(livre) << livre.error();
  auto version = livre->valeur<std::int64_t>("PRAGMA user_version");
  ASSERT_TRUE(version) << version.error();
  std::vector<fs::path> copies;
  for (const fs::path& f : fichiers_de(m.sauvegardes))
    if (f.filename().string().find(" avant mise à jour ") != std::string::npos) copies.push_back(f);
  if (*version == 1) return;
  ASSERT_EQ(copies.size(), 1u) << "an upgraded book without its safety copy";
  EXPECT_EQ(contenu_fichier(copies[0]), contenu_fichier(essais::fixtures_livres() / "roman-v1.korvex", base::Ouverture::lecture_seule));
}

const CasEcriture cas_ecriture[] = {
    {"nouveau_livre", "nouveau_livre",
     // Over an older book, with another book open (backed up and released on the way).
     [](Monde& m) {
       ouvrir_roman(m);
       essais::poser_livre("nouvelle-v2-tenue.korvex", m.livres / "Neuf.korvex");
     },
     [](const Monde& m) {
       return objet({{"chemin", (m.livres / "Neuf.korvex").string()},
                     {"nouveau", essais::description_livre("Neuf", "roman", {"Partie 1", "Chapitre 1", "Scène 1"})}});
     }},
    {"modifier_auteur", "modifier_auteur", ouvrir_roman,
     [](const Monde& m) { return m.sur_roman({{"auteur", "  Ana Lune "}}); }},
    {"ajouter_noeud", "ajouter_noeud", ouvrir_roman,
     [](const Monde& m) { return m.sur_roman({{"parentId", nullptr}, {"apresId", 1}, {"titres", scene_neuve}}); }},
    {"renommer_noeud", "renommer_noeud", ouvrir_roman,
     [](const Monde& m) { return m.sur_roman({{"id", 3}, {"titre", "Le grand départ"}}); }},
    {"deplacer_noeud", "deplacer_noeud",
     // Two scenes too close for a midpoint: the move renumbers the siblings first.
     [](Monde& m) {
       ouvrir_roman(m);
       reussir(m, "ajouter_noeud", m.sur_roman({{"parentId", 2}, {"titres", Json::array({"Scène 3"})}}));
       executer_sur_le_livre(m, "UPDATE noeud SET ordre = 1.0000001 WHERE id = 4");
     },
     [](const Monde& m) { return m.sur_roman({{"id", 5}, {"parentId", 2}, {"index", 1}}); }},
    {"enregistrer_texte", "enregistrer_texte", ouvrir_roman,
     [](const Monde& m) {
       return m.sur_roman(
           {{"id", 3}, {"titre", "Le départ"}, {"texteMd", "Jonas quitta le port bien avant l'aube, sans un regard."}});
     }},
    // A scene text (with its version) and a summary, in one transaction.
    {"remplacer", "remplacer", ouvrir_roman,
     [](const Monde& m) {
       auto choix = [](const char* champ, const char* avant) {
         return objet({{"noeud_id", 3}, {"champ", champ}, {"occurrence", 0}, {"trouve", "Jonas"}, {"avant", avant}});
       };
       return m.sur_roman({{"requete", "Jonas"},
                           {"remplacement", "*Jonah*"},
                           {"options", objet({{"casse", true}, {"mot_entier", true}, {"sans_accents", false}})},
                           {"choix", Json::array({choix("texte", ""), choix("resume", "Le départ de ")})}});
     }},
    {"modifier_fiche", "modifier_fiche", ouvrir_roman,
     [](const Monde& m) {
       return m.sur_roman({{"id", 3},
                           {"fiche", objet({{"resume", "Il part."},
                                            {"statut", "a_relire"},
                                            {"point_de_vue_id", 1},
                                            {"personnages", Json::array({1})},
                                            {"lieu_id", 1},
                                            {"objets", Json::array({2})},
                                            {"fils", Json::array()},
                                            {"date_histoire", "Printemps"},
                                            {"couleur", "bleu"}})}});
     }},
    {"ajouter_commentaire", "ajouter_commentaire", ouvrir_roman,
     [](const Monde& m) {
       return m.sur_roman({{"noeudId", 3}, {"extrait", "port"}, {"rang", 0}, {"texte", "Lequel ?"}});
     }},
    {"modifier_commentaire", "modifier_commentaire", ouvrir_roman,
     [](const Monde& m) { return m.sur_roman({{"id", 1}, {"texte", "Vu."}, {"resolu", true}}); }},
    {"supprimer_commentaire", "supprimer_commentaire", ouvrir_roman,
     [](const Monde& m) { return m.sur_roman({{"id", 1}}); }},
    {"garder_version", "garder_version", ouvrir_roman,
     [](const Monde& m) { return m.sur_roman({{"noeudId", 4}, {"nom", "Avant la tempête"}}); }},
    {"renommer_version", "renommer_version", ouvrir_roman,
     [](const Monde& m) { return m.sur_roman({{"id", 1}, {"nom", "Tout premier jet"}}); }},
    {"supprimer_version", "supprimer_version", ouvrir_roman,
     [](const Monde& m) { return m.sur_roman({{"id", 1}}); }},
    {"revenir_a_version", "revenir_a_version", ouvrir_roman,
     [](const Monde& m) { return m.sur_roman({{"id", 1}}); }},
    // The comment on "boussole" goes with the second half, and the new scene takes the card's links.
    {"decouper_scene", "decouper_scene", ouvrir_roman,
     [](const Monde& m) {
       return m.sur_roman({{"id", 4}, {"mdAvant", "La"}, {"mdApres", "boussole tremblait dans sa main."}});
     }},
    {"fusionner_scene", "fusionner_scene", ouvrir_roman, [](const Monde& m) { return m.sur_roman({{"id", 3}}); }},
    {"supprimer_noeud", "supprimer_noeud",
     // The whole first part, with its versions, comment and links.
     [](Monde& m) {
       ouvrir_roman(m);
       reussir(m, "ajouter_noeud", m.sur_roman({{"parentId", nullptr}, {"titres", scene_neuve}}));
     },
     [](const Monde& m) { return m.sur_roman({{"id", 1}}); }},
    {"supprimer_de_corbeille", "supprimer_de_corbeille",
     [](Monde& m) {
       ouvrir_roman(m);
       reussir(m, "supprimer_noeud", m.sur_roman({{"id", 4}}));
     },
     [](const Monde& m) { return m.sur_roman({{"id", 1}}); }},
    {"restaurer_corbeille", "restaurer_corbeille",
     [](Monde& m) {
       ouvrir_roman(m);
       reussir(m, "supprimer_noeud", m.sur_roman({{"id", 4}}));
     },
     [](const Monde& m) { return m.sur_roman({{"id", 1}}); }},
    {"ajouter_personnage", "ajouter_personnage", ouvrir_roman,
     [](const Monde& m) { return m.sur_roman({{"nom", " Maëlle "}}); }},
    {"ajouter_element", "ajouter_element", ouvrir_roman,
     [](const Monde& m) { return m.sur_roman({{"sorte", "lieu"}, {"nom", "Le phare"}}); }},
    {"ajouter_fil", "ajouter_fil", ouvrir_roman,
     [](const Monde& m) { return m.sur_roman({{"nom", "La tempête"}, {"couleur", ""}}); }},
    {"modifier_fil", "modifier_fil", ouvrir_roman_avec_fil,
     [](const Monde& m) { return m.sur_roman({{"id", 1}, {"nom", " Le retour "}, {"couleur", "bleu"}}); }},
    // Its link to the first scene goes with it, in the same statement.
    {"supprimer_fil", "supprimer_fil", ouvrir_roman_avec_fil, [](const Monde& m) { return m.sur_roman({{"id", 1}}); }},
    {"modifier_personnage", "modifier_personnage", ouvrir_roman_avec_bible,
     [](const Monde& m) {
       return m.sur_roman({{"personnage", objet({{"id", 1},
                                                 {"nom", "Jonas"},
                                                 {"surnoms", Json::array({"le mousse"})},
                                                 {"role", "Héros"},
                                                 {"image", "data:image/jpeg;base64,AAA="},
                                                 {"description", "Jeune marin."},
                                                 {"passe", ""},
                                                 {"motivation", ""},
                                                 {"peur", "La mer"},
                                                 {"objectif", ""},
                                                 {"arc_debut", ""},
                                                 {"arc_fin", ""},
                                                 {"champs_libres", Json::array({Json::array({"Âge", "17"})})}})}});
     }},
    // Its tick on the first scene, its relation and its arc step go with it, in the same statement.
    {"supprimer_personnage", "supprimer_personnage", ouvrir_roman_avec_bible,
     [](const Monde& m) { return m.sur_roman({{"id", 1}}); }},
    {"modifier_element", "modifier_element", ouvrir_roman,
     [](const Monde& m) {
       return m.sur_roman({{"element", objet({{"id", 2},
                                              {"sorte", "objet"},
                                              {"nom", "La boussole"},
                                              {"surnoms", Json::array({"l'aiguille"})},
                                              {"description", "Elle tremble."},
                                              {"champs_libres", Json::array()}})}});
     }},
    // The place of the scenes that had it is cleared in the same statement.
    {"supprimer_element", "supprimer_element", ouvrir_roman, [](const Monde& m) { return m.sur_roman({{"id", 1}}); }},
    {"ajouter_relation", "ajouter_relation", ouvrir_roman_avec_bible,
     [](const Monde& m) {
       return m.sur_roman({{"a", 2}, {"b", 1}, {"typeRelation", "amie"}, {"description", " depuis toujours "}});
     }},
    {"modifier_relation", "modifier_relation", ouvrir_roman_avec_bible,
     [](const Monde& m) {
       return m.sur_roman({{"relation", objet({{"id", 1}, {"a_id", 2}, {"b_id", 1}, {"type_relation", "frère"},
                                               {"description", "x"}})}});
     }},
    {"supprimer_relation", "supprimer_relation", ouvrir_roman_avec_bible,
     [](const Monde& m) { return m.sur_roman({{"id", 1}}); }},
    {"ajouter_etape_arc", "ajouter_etape_arc", ouvrir_roman_avec_bible,
     [](const Monde& m) { return m.sur_roman({{"personnageId", 2}, {"noeudId", 4}, {"note", "Elle part."}}); }},
    {"modifier_etape_arc", "modifier_etape_arc", ouvrir_roman_avec_bible,
     [](const Monde& m) { return m.sur_roman({{"id", 1}, {"noeudId", 4}, {"note", "Il ose."}}); }},
    {"supprimer_etape_arc", "supprimer_etape_arc", ouvrir_roman_avec_bible,
     [](const Monde& m) { return m.sur_roman({{"id", 1}}); }},
    {"sauvegarder_livre", "sauvegarder_livre", ouvrir_roman, [](const Monde&) { return Json::object(); },
     regard::livres | regard::sauvegardes},
    // A copy of the book comes back beside it.
    {"restaurer_sauvegarde", "restaurer_sauvegarde",
     [](Monde& m) {
       ouvrir_roman(m);
       reussir(m, "sauvegarder_livre", Json::object());
     },
     [](const Monde& m) {
       return objet({{"sauvegarde", (m.sauvegardes / "Roman 2025-03-14 09-05-30.korvex").string()},
                     {"original", m.roman.string()}});
     },
     regard::livres | regard::sauvegardes},
    // The settings commands, each over settings already written once.
    {"choisir_dossier_sauvegardes", "choisir_dossier_sauvegardes",
     [](Monde& m) {
       ouvrir_roman(m);
       reussir(m, "verifier_mises_a_jour", objet({{"actif", false}}));
     },
     [](const Monde& m) { return objet({{"dossier", (m.essai.dossier / "Copies").string()}}); }, regard::reglages},
    {"conseil_disque_vu", "conseil_disque_vu",
     [](Monde& m) {
       ouvrir_roman(m);
       reussir(m, "verifier_mises_a_jour", objet({{"actif", false}}));
     },
     [](const Monde&) { return Json::object(); }, regard::reglages},
    {"verifier_mises_a_jour", "verifier_mises_a_jour",
     [](Monde& m) {
       ouvrir_roman(m);
       reussir(m, "verifier_mises_a_jour", objet({{"actif", false}}));
     },
     [](const Monde&) { return objet({{"actif", true}}); }, regard::reglages},
    {"journaliser", "journaliser",
     [](Monde& m) {
       ouvrir_roman(m);
       reussir(m, "journaliser", objet({{"message", "Première ligne"}}));
     },
     [](const Monde&) { return objet({{"message", "Une ligne de plus"}}); }, regard::journal, Promesse::au_mieux},
    {"fermer_livre", "fermer_livre", ouvrir_roman, [](const Monde&) { return Json::object(); }},
    {"ouvrir_livre", "ouvrir_livre", [](Monde& m) { poser_roman(m); },
     [](const Monde& m) { return objet({{"chemin", m.roman.string()}, {"mode", "normal"}}); }},
    // Another computer's book taken over in place of the open one (backed up and released).
    {"ouvrir_livre_a_la_place", "ouvrir_livre",
     [](Monde& m) {
       ouvrir_roman(m);
       essais::poser_livre("nouvelle-v2-tenue.korvex", m.livres / "Nouvelles.korvex");
     },
     [](const Monde& m) { return objet({{"chemin", (m.livres / "Nouvelles.korvex").string()}, {"mode", "forcer"}}); }},
    {"ouvrir_livre_ancien", "ouvrir_livre", [](Monde& m) { poser_roman(m, "roman-v1.korvex"); },
     [](const Monde& m) { return objet({{"chemin", m.roman.string()}, {"mode", "normal"}}); }, regard::livres,
     Promesse::ouverture, copie_de_securite_entiere},
};

// ---------------------------------------------------------------------------------------------
// Notes and attachments

// The book with a note (1) holding one attachment (1), a PDF attached from the test's folder,
// and the system's runtime folder for the copies of opened attachments.
const std::string contenu_plan = "%PDF-1.4 plan du port";

fs::path fichier_plan(const Monde& m) { return m.essai.dossier / "fichiers" / "Plan.pdf"; }

void ouvrir_roman_avec_note(Monde& m) {
  ouvrir_roman(m);
  essais::ecrire_fichier(fichier_plan(m), contenu_plan);
  fs::create_directories(m.essai.dossier / "exec");
  reussir(m, "ajouter_note", m.sur_roman({{"titre", "Carnet"}}));
  reussir(m, "ajouter_piece", m.sur_roman({{"noteId", 1}, {"fichier", fichier_plan(m).string()}}));
}

// A copy of an opened attachment, when there is one, is whole.
void copies_entieres(const Monde& m) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(m.essai.plateforme.pieces, ec))
    EXPECT_EQ(essais::lire_fichier(e.path()), contenu_plan) << e.path();
}

const CasEcriture cas_notes[] = {
    {"ajouter_note", "ajouter_note", ouvrir_roman_avec_note,
     [](const Monde& m) { return m.sur_roman({{"titre", " Lieux "}}); }},
    {"modifier_note", "modifier_note", ouvrir_roman_avec_note,
     [](const Monde& m) {
       return m.sur_roman({{"note", objet({{"id", 1},
                                           {"titre", "Carnet de bord"},
                                           {"texte", "Marées"},
                                           {"etiquettes", Json::array({" port ", ""})},
                                           {"liens", Json::array({objet({{"titre", "Carte"}, {"url", "https://a.example"}})})}})}});
     }},
    // Its attachment goes with it, in the same statement.
    {"supprimer_note", "supprimer_note", ouvrir_roman_avec_note, [](const Monde& m) { return m.sur_roman({{"id", 1}}); }},
    {"ajouter_piece", "ajouter_piece", ouvrir_roman_avec_note,
     [](const Monde& m) { return m.sur_roman({{"noteId", 1}, {"fichier", fichier_plan(m).string()}}); }},
    {"supprimer_piece", "supprimer_piece", ouvrir_roman_avec_note, [](const Monde& m) { return m.sur_roman({{"id", 1}}); }},
    // Writes no book, only the copy: whole or absent, and no hidden file left beside it.
    {"ouvrir_piece", "ouvrir_piece", ouvrir_roman_avec_note, [](const Monde&) { return objet({{"id", 1}}); },
     regard::livres, Promesse::tout_ou_rien, copies_entieres},
};

// Each one statement: the book takes the goals whole or keeps the ones it had.
const CasEcriture cas_objectifs[] = {
    {"modifier_objectifs", "modifier_objectifs", ouvrir_roman,
     [](const Monde& m) {
       return m.sur_roman({{"objectifs", objet({{"total", 80000}, {"date_limite", "2026-06-30"}, {"jour", 1000},
                                                {"seance", 400}})}});
     }},
    {"modifier_objectif_noeud", "modifier_objectif_noeud", ouvrir_roman,
     [](const Monde& m) { return m.sur_roman({{"id", 2}, {"objectif", 3000}, {"echeance", "2026-03-01"}}); }},
};

// ---------------------------------------------------------------------------------------------
// Import and files

const Json chapitres_importes = Json::array(
    {objet({{"titre", " Un "},
            {"scenes", Json::array({objet({{"titre", "A"}, {"texte_md", "Il était une fois."}}),
                                    objet({{"titre", "B"}, {"texte_md", "La suite"}})})}}),
     objet({{"titre", "Deux"}, {"scenes", Json::array({objet({{"titre", "C"}, {"texte_md", "Fin"}})})}})});

// A new book whose blank branch the import replaces and puts in the trash.
void ouvrir_livre_neuf(Monde& m) {
  fs::create_directories(m.livres);
  auto r = m.essai.nouveau_livre(m.roman, essais::description_livre("Roman", "roman", {"Partie 1", "Chapitre 1", "Scène 1"}));
  ASSERT_TRUE(r) << r.error();
}

// A document written over an older one, outside the books folder.
const std::string export_ancien = "# Ancien\n";
const std::string export_nouveau = "# La Traversée\n\nIl était une fois.\n";
fs::path fichier_export(const Monde& m) { return m.essai.dossier / "exports" / "Roman.md"; }

void poser_export(Monde& m) {
  ouvrir_roman(m);
  essais::ecrire_fichier(fichier_export(m), export_ancien);
}

// The document is the old one or the new one, whole, never a mix or a cut.
void export_entier(const Monde& m) {
  const std::string lu = essais::lire_fichier(fichier_export(m));
  EXPECT_TRUE(lu == export_ancien || lu == export_nouveau) << lu;
}

fs::path dossier_exports(const Monde& m) { return m.essai.dossier / "exports"; }

void ouvrir_roman_et_exports(Monde& m) {
  ouvrir_roman(m);
  fs::create_directories(dossier_exports(m));
}

// The readable folder is there whole, read-me (written last) included, or not at all; nor is
// the hidden folder it was written in left behind.
void dossier_entier_ou_absent(const Monde& m) {
  const std::set<std::string> noms = essais::noms_dans(dossier_exports(m));
  ASSERT_LE(noms.size(), 1u);
  if (noms.empty()) return;
  const std::string nom = *noms.begin();
  EXPECT_NE(nom.front(), '.') << "a hidden folder left: " << nom;
  EXPECT_TRUE(fs::is_regular_file(dossier_exports(m) / nom / "LISEZ-MOI.txt")) << "a half folder: " << nom;
  EXPECT_TRUE(fs::is_regular_file(dossier_exports(m) / nom / "Livre.md")) << "a half folder: " << nom;
}

const CasEcriture cas_transfert[] = {
    {"importer", "importer", ouvrir_roman, [](const Monde& m) { return m.sur_roman({{"chapitres", chapitres_importes}}); }},
    {"importer_livre_neuf", "importer", ouvrir_livre_neuf,
     [](const Monde& m) { return m.sur_roman({{"chapitres", chapitres_importes}}); }},
    {"ecrire_fichier", "ecrire_fichier", poser_export,
     [](const Monde& m) {
       return objet({{"chemin", fichier_export(m).string()}, {"contenu", en_base64(export_nouveau)}});
     },
     regard::livres, Promesse::tout_ou_rien, export_entier},
    // Reads the book and writes only its folder, outside the books folder.
    {"exporter_dossier", "exporter_dossier", ouvrir_roman_et_exports,
     [](const Monde& m) { return objet({{"dossier", dossier_exports(m).string()}}); }, regard::livres,
     Promesse::tout_ou_rien, dossier_entier_ou_absent},
};

// ---------------------------------------------------------------------------------------------
// The loop

struct Injection {
  const char* nom;
  bool sqlite;  // else the file helpers
  Duree duree;
};

constexpr Injection injections[] = {
    {"SQLite write failing once", true, Duree::une_fois},
    {"SQLite writes failing from then on", true, Duree::jusqu_au_bout},
    {"file helper step failing once", false, Duree::une_fois},
};

// More than any command here performs: reaching it means the runs never stop failing.
constexpr int rang_maximal = 2000;

// The failures recorded so far by the running test.
int echecs() { return ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count(); }

class PannesEcriture : public ::testing::TestWithParam<CasEcriture> {
 protected:
  // Installed before any connection opens, so that every book connection goes through it.
  VfsPannes vfs;
  PannesFichiers fichiers;
};

TEST_P(PannesEcriture, UneEcritureEchoueeNeLaisseNiSuccesNiLivreAMoitieChange) {
  const CasEcriture& cas = GetParam();

  std::string avant, apres;
  {
    Monde m;
    cas.preparer(m);
    ASSERT_FALSE(HasFatalFailure());
    avant = observer(m, cas.regards);
    auto r = m.appeler(cas.commande, cas.arguments(m));
    ASSERT_TRUE(r) << r.error();
    vider_emplacement(m);
    apres = observer(m, cas.regards);
    verifier_fichiers(m);
    if (cas.verifier) cas.verifier(m);
  }

  for (const Injection& injection : injections) {
    essais::Compteur& compteur = injection.sqlite ? static_cast<essais::Compteur&>(vfs) : fichiers;
    const int echecs_avant = echecs();
    for (int n = 1;; ++n) {
      ASSERT_LT(n, rang_maximal) << injection.nom;
      SCOPED_TRACE(std::string(cas.commande) + ", " + injection.nom + ", N = " + std::to_string(n));
      Monde m;
      cas.preparer(m);
      ASSERT_FALSE(HasFatalFailure());
      // Once is enough to know that the set-up gives the same world every time.
      if (n == 1) {
        ASSERT_EQ(observer(m, cas.regards), avant) << "the set-up must give the same world every time";
      }

      const Json arguments = cas.arguments(m);
      compteur.armer(n, injection.duree);
      const Reponse r = m.appeler(cas.commande, arguments);
      const bool echouee = compteur.declenchee();
      compteur.desarmer();
      if (!echouee) {
        // The command no longer reaches its Nth write: it ran whole.
        EXPECT_TRUE(r) << r.error();
        break;
      }

      const auto vue = vider_emplacement(m);
      verifier_fichiers(m);
      if (vue) {
        EXPECT_EQ(vue->second, contenu_fichier(vue->first)) << "the open book showed what its file does not hold";
      }
      const std::string etat = observer(m, cas.regards);
      if (r) {
        const bool tenu = etat == apres || (cas.promesse == Promesse::au_mieux && etat == avant);
        EXPECT_TRUE(tenu) << "a success that did not happen whole:" << premiere_difference(etat, apres);
      } else {
        EXPECT_NE(cas.promesse, Promesse::au_mieux) << "a failure reported: " << r.error();
        EXPECT_FALSE(r.error().empty());
        const bool tenu = etat == avant || (cas.promesse == Promesse::ouverture && etat == apres);
        EXPECT_TRUE(tenu) << "half changed after « " << r.error() << " »:" << premiere_difference(etat, avant);
      }
      if (cas.verifier) cas.verifier(m);

      // (4), by the opening's own checks; its backup would only add a wait on the disk.
      auto rouvert = ouvrir_fichier_livre(m.roman, ModeOuverture::normal, m.sauvegardes,
                                          m.essai.plateforme.machine, m.essai.plateforme,
                                          m.essai.app.etat->interruption);
      EXPECT_TRUE(rouvert) << "the book no longer opens: " << rouvert.error();
      if (echecs() > echecs_avant) break;  // the first faulty run of each way of failing says it all
    }
  }
}

INSTANTIATE_TEST_SUITE_P(ChaqueCommande, PannesEcriture, ::testing::ValuesIn(cas_ecriture),
                         [](const ::testing::TestParamInfo<CasEcriture>& cas) { return std::string(cas.param.nom); });

INSTANTIATE_TEST_SUITE_P(Objectifs, PannesEcriture, ::testing::ValuesIn(cas_objectifs),
                         [](const ::testing::TestParamInfo<CasEcriture>& cas) { return std::string(cas.param.nom); });

INSTANTIATE_TEST_SUITE_P(NotesEtPieces, PannesEcriture, ::testing::ValuesIn(cas_notes),
                         [](const ::testing::TestParamInfo<CasEcriture>& cas) { return std::string(cas.param.nom); });

INSTANTIATE_TEST_SUITE_P(ImportEtFichiers, PannesEcriture, ::testing::ValuesIn(cas_transfert),
                         [](const ::testing::TestParamInfo<CasEcriture>& cas) { return std::string(cas.param.nom); });

}  // namespace
}  // namespace korvex
