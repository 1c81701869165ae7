/*
 * Tests the life of a book through the application's commands: creating it, reading its
 * information and setting its author, plus the helpers for owner, time and kinds. The `Livre`
 * fixture gives each test an application and a folder, and the slot of the open book is the state
 * the tests share with the commands. Results are checked twice where it matters, in the command's
 * answer and in the file read through another connection. Many tests also check what a refusal
 * must not change: the open book, its hold and the file at the path.
 */
#include "livre/livre.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "livre/base.hpp"
#include "essais.hpp"
#include "application/etat.hpp"
#include "application/json.hpp"
#include "application/langue.hpp"
#include "livre/livre_ouvert.hpp"
#include "livre/schema.hpp"

namespace korvex {
namespace {

using base::Connexion;
using base::Ouverture;
using essais::ApplicationEssai;
using essais::ecrire_fichier;
using essais::lire_fichier;
using essais::lire_livre;
using essais::objet;

const std::string autre_livre_fr =
    "Ce texte appartient à un autre livre que celui ouvert : il n'a pas été enregistré ici.";
// Given both when the path is that of the open book and when something there, such as a directory,
// cannot be replaced.
const std::string remplacement_fr = "Impossible de remplacer ce fichier : est-il ouvert ailleurs ?";
const std::string remplacement_en = "This file cannot be replaced: is it open somewhere else?";

// Turns the defaults of a kind into the argument the command receives. An empty goal is sent as
// null, not left out.
Json json_nouveau(const NouveauLivre& n) {
  return objet({{"titre", n.titre},
                {"genre", n.genre},
                {"objectif_total", n.objectif_total ? Json(*n.objectif_total) : Json(nullptr)},
                {"objectif_niveau0", n.objectif_niveau0 ? Json(*n.objectif_niveau0) : Json(nullptr)},
                {"chaine", n.chaine}});
}

// A small book of two levels unless the test gives another chain. The chain's length is the depth,
// so `{}` describes a book with no level at all.
Json simple(const std::string& titre, std::vector<std::string> chaine = {"Chapitre 1", "Scène 1"}) {
  return essais::description_livre(titre, "jeunesse", std::move(chaine));
}

// Reads the hold from the file itself, so it shows what was really written and not what the
// application believes. No value means that nobody holds the book.
std::optional<std::string> ouvert_par(const fs::path& chemin) {
  Connexion c = lire_livre(chemin);
  return c.valeur<std::optional<std::string>>("SELECT ouvert_par FROM livre WHERE id = 1").value();
}

std::string auteur_de(const fs::path& chemin) {
  Connexion c = lire_livre(chemin);
  return c.valeur<std::string>("SELECT auteur FROM livre WHERE id = 1").value();
}

// Sorted because a directory is listed in no fixed order. The sort is by bytes, so "Ouvert" comes
// before "lien".
std::vector<std::string> noms_dans(const fs::path& dossier) {
  std::vector<std::string> noms;
  for (const auto& e : fs::directory_iterator(dossier)) noms.push_back(e.path().filename().string());
  std::sort(noms.begin(), noms.end());
  return noms;
}

class Livre : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(dossier); }
  // The language outlives a test, so it is put back for the next one, even when a test stops at an
  // ASSERT.
  void TearDown() override { definir_langue("fr"); }

  // Creates a book that the test needs in place (and open).
  fs::path livre(const std::string& nom) {
    fs::path chemin = dossier / (nom + ".korvex");
    // The new book takes the slot. Calling this for A and then B leaves B open and A released.
    auto r = essai.nouveau_livre(chemin, simple(nom));
    EXPECT_TRUE(r) << r.error();
    return chemin;
  }
  // The title of the open book, or the answer's error.
  std::string titre_ouvert() {
    // Returning the error as the value lets a test compare with "Aucun livre ouvert." exactly as
    // it would with a title.
    auto r = essai.appeler("infos_livre");
    if (!r) return r.error();
    return lire_json(*r).value()["titre"].get<std::string>();
  }
  // Empties the slot directly, without going through a command. The lock is a temporary and is
  // released at the end of the statement.
  void vider_emplacement() { essai.app.etat->livre_ouvert.verrouiller()->reset(); }

  ApplicationEssai essai;
  // Initialised from `essai`, so it must stay declared after it.
  fs::path dossier = essai.dossier / "livres";
};

// ---------------------------------------------------------------------------------------------
// Creating

struct LigneLivre {
  // The optional fields are the columns that may be NULL; a NULL in one of the others makes the
  // read fail.
  std::string titre, identifiant, auteur, genre;
  std::int64_t niveaux = 0;
  std::string options;
  std::optional<std::int64_t> objectif_total;
  std::string unite_objectif;
  std::optional<std::string> date_limite;
  std::optional<std::int64_t> objectif_jour, objectif_seance;
  std::string reglages, cree_le, modifie_le;
  std::optional<std::string> ouvert_par;
};

// Reads the single row of the book. `colonnes` fills its arguments by position, so the list in the
// SELECT and the list of fields must be changed together.
LigneLivre ligne_livre(Connexion& c) {
  LigneLivre l;
  auto i = c.preparer(
      "SELECT titre, identifiant, auteur, genre, niveaux, options, objectif_total, unite_objectif, date_limite, "
      "objectif_jour, objectif_seance, reglages, cree_le, modifie_le, ouvert_par FROM livre WHERE id = 1");
  auto ok = i->une_ligne([&](base::Instruction& r) {
    return r.colonnes(l.titre, l.identifiant, l.auteur, l.genre, l.niveaux, l.options, l.objectif_total,
                      l.unite_objectif, l.date_limite, l.objectif_jour, l.objectif_seance, l.reglages, l.cree_le,
                      l.modifie_le, l.ouvert_par);
  });
  EXPECT_TRUE(ok) << ok.error();
  return l;
}

struct Noeud {
  std::int64_t id = 0;
  std::optional<std::int64_t> parent_id;
  double ordre = 0;
  std::int64_t niveau = 0;
  std::string titre;
  std::optional<std::int64_t> objectif;
  std::string modifie_le, texte_md;
  std::int64_t mots = 0;
};

// Rows come by id, which in a new book is also the order from the top level down. A read error is
// reported as a failure and gives an empty list, so the size check of the caller stops the test.
std::vector<Noeud> noeuds(Connexion& c) {
  auto i = c.preparer("SELECT id, parent_id, ordre, niveau, titre, objectif, modifie_le, texte_md, mots FROM noeud ORDER BY id");
  auto liste = i->lignes([](base::Instruction& r) -> base::Res<Noeud> {
    Noeud n;
    if (auto ok = r.colonnes(n.id, n.parent_id, n.ordre, n.niveau, n.titre, n.objectif, n.modifie_le, n.texte_md, n.mots);
        !ok)
      return std::unexpected(ok.error());
    return n;
  });
  EXPECT_TRUE(liste) << liste.error();
  return liste.value_or(std::vector<Noeud>{});
}

TEST_F(Livre, CreationSelonLeGenre) {
  // The key must be that of an existing kind, as the pointer returned by `trouver_genre` is
  // dereferenced at once.
  auto par_defaut = [](const char* genre, const std::string& titre) {
    return json_nouveau(nouveau_livre_par_defaut(*trouver_genre(genre), titre));
  };
  // The first six cases take the defaults of the three kinds in both languages. The others send
  // free arguments: an unknown field and a negative goal, goals left out, and the fields given as
  // an array by position.
  struct Cas {
    const char* nom;
    bool anglais;
    std::function<Json()> nouveau;  // built in the case's language
    std::string genre;
    std::vector<std::string> titres;
    std::optional<std::int64_t> objectif_total;
    std::optional<std::int64_t> objectif_premier;  // the first node's goal
    std::string reglages;
  } cas[] = {
      {"roman", false, [&] { return par_defaut("roman", "Le Port"); }, "roman",
       {"Partie 1", "Chapitre 1", "Scène 1"}, 80000, std::nullopt, R"({"objectif_niveau0":null})"},
      {"nouvelle", false, [&] { return par_defaut("nouvelle", "Le Port"); }, "nouvelle",
       {"Nouvelle 1", "Scène 1"}, std::nullopt, 7000, R"({"objectif_niveau0":7000})"},
      {"jeunesse", false, [&] { return par_defaut("jeunesse", "Le Port"); }, "jeunesse",
       {"Chapitre 1", "Scène 1"}, 30000, std::nullopt, R"({"objectif_niveau0":null})"},
      {"novel", true, [&] { return par_defaut("roman", "Le Port"); }, "roman",
       {"Part 1", "Chapter 1", "Scene 1"}, 80000, std::nullopt, R"({"objectif_niveau0":null})"},
      {"short stories", true, [&] { return par_defaut("nouvelle", "Le Port"); }, "nouvelle",
       {"Story 1", "Scene 1"}, std::nullopt, 7000, R"({"objectif_niveau0":7000})"},
      {"children's", true, [&] { return par_defaut("jeunesse", "Le Port"); }, "jeunesse",
       {"Chapter 1", "Scene 1"}, 30000, std::nullopt, R"({"objectif_niveau0":null})"},
      // The depth is the length of the chain whatever the kind; titles are stored as sent.
      {"chaine libre", false,
       [] {
         return objet({{"inconnu", true}, {"titre", "  Le Port  "}, {"genre", "nouvelle"}, {"objectif_total", 1000},
                       {"objectif_niveau0", -5}, {"chaine", {"  Un ", "", "Trois"}}});
       },
       "nouvelle", {"  Un ", "", "Trois"}, 1000, -5, R"({"objectif_niveau0":-5})"},
      {"sans objectifs, un seul niveau", false,
       [] { return objet({{"titre", "Le Port"}, {"genre", "poeme"}, {"chaine", {"Tout"}}}); }, "poeme", {"Tout"},
       std::nullopt, std::nullopt, R"({"objectif_niveau0":null})"},
      {"en tableau", false, [] { return Json::array({"Le Port", "jeunesse", nullptr, 12, {"A", "B"}}); }, "jeunesse",
       {"A", "B"}, std::nullopt, 12, R"({"objectif_niveau0":12})"},
  };
  // A set keeps one copy of each identifier, so nine books must leave nine entries.
  std::set<std::string> identifiants;
  int numero = 0;
  for (const Cas& k : cas) {
    SCOPED_TRACE(k.nom);
    // Must come before `k.nouveau()` is called, since the default titles are worded in the
    // language of the moment.
    definir_langue(k.anglais ? "en" : "fr");
    fs::path chemin = dossier / ("livre " + std::to_string(++numero) + ".korvex");
    auto r = essai.nouveau_livre(chemin, k.nouveau());
    ASSERT_TRUE(r) << r.error();
    // The expected answer. It is compared as written text, so an extra field or another way of
    // writing a number would fail as well.
    Json infos = objet({{"chemin", chemin.string()},
                        {"titre", k.nom == std::string("chaine libre") ? "  Le Port  " : "Le Port"},
                        {"auteur", ""},
                        {"genre", k.genre},
                        {"niveaux", k.titres.size()},
                        {"objectif_total", k.objectif_total ? Json(*k.objectif_total) : Json(nullptr)},
                        {"mots_total", 0},
                        {"lecture_seule", false}});
    EXPECT_EQ(*r, ecrire_json(infos));
    EXPECT_EQ(essai.appeler("infos_livre").value_or("?"), ecrire_json(infos)) << "the new book is the open one";

    // A second connection to the same file while the application has it open, so it sees what the
    // creation has committed.
    Connexion c = lire_livre(chemin);
    EXPECT_EQ(c.valeur<std::int64_t>("PRAGMA application_id").value(), 0x4B4F5256);
    EXPECT_EQ(c.valeur<std::int64_t>("PRAGMA user_version").value(), 2);
    EXPECT_TRUE(verifier_colonnes(c));
    LigneLivre l = ligne_livre(c);
    EXPECT_EQ(l.genre, k.genre);
    EXPECT_EQ(l.niveaux, std::int64_t(k.titres.size()));
    EXPECT_EQ(l.objectif_total, k.objectif_total);
    EXPECT_EQ(l.reglages, k.reglages);
    EXPECT_EQ(l.auteur, "");
    EXPECT_EQ(l.options, "{}");
    EXPECT_EQ(l.unite_objectif, "mots");
    EXPECT_EQ(l.date_limite, std::nullopt);
    EXPECT_EQ(l.objectif_jour, std::nullopt);
    EXPECT_EQ(l.objectif_seance, std::nullopt);
    EXPECT_EQ(l.cree_le, "2025-03-14T09:05:30");
    EXPECT_EQ(l.modifie_le, "2025-03-14T09:05:30");
    EXPECT_EQ(l.ouvert_par, "poste-essai") << "held from its first moment";
    // The identifier must be 32 lowercase hexadecimal digits.
    EXPECT_EQ(l.identifiant.size(), 32u);
    EXPECT_EQ(l.identifiant.find_first_not_of("0123456789abcdef"), std::string::npos) << l.identifiant;
    identifiants.insert(l.identifiant);

    auto liste = noeuds(c);
    ASSERT_EQ(liste.size(), k.titres.size());
    // The chain becomes a single branch: each node is the child of the one before. Three titles
    // give the levels 0, 1 and 2, the first without a parent, each with order 1. The starting goal
    // belongs to the first node alone.
    for (std::size_t i = 0; i < liste.size(); ++i) {
      const Noeud& n = liste[i];
      EXPECT_EQ(n.titre, k.titres[i]);
      EXPECT_EQ(n.niveau, std::int64_t(i));
      EXPECT_EQ(n.parent_id, i == 0 ? std::nullopt : std::optional<std::int64_t>(liste[i - 1].id));
      EXPECT_EQ(n.ordre, 1.0);
      EXPECT_EQ(n.objectif, i == 0 ? k.objectif_premier : std::nullopt);
      EXPECT_EQ(n.modifie_le, "2025-03-14T09:05:30");
      EXPECT_EQ(n.texte_md, "");
      EXPECT_EQ(n.mots, 0);
    }
  }
  EXPECT_EQ(identifiants.size(), std::size(cas));
  // Only the book still open is held; each one before was released when the next took the slot.
  for (int i = 1; i < numero; ++i)
    EXPECT_EQ(ouvert_par(dossier / ("livre " + std::to_string(i) + ".korvex")), std::nullopt) << i;
}

TEST_F(Livre, ArgumentsRefuses) {
  const std::string chemin = (dossier / "L.korvex").string();
  const std::string tete = "invalid args `nouveau` for command `nouveau_livre`: ";
  // Changes one field of a valid description. A discarded value asks for the key to be removed,
  // which differs from sending null: one gives "missing field", the other a wrong type.
  auto avec = [](std::string cle, Json valeur) {
    Json n = simple("L");
    if (valeur.is_discarded())
      n.erase(cle);
    else
      n[cle] = std::move(valeur);
    return n;
  };
  const Json retirer(Json::value_t::discarded);
  // Some cases sit at an edge. With no argument at all, the error is about `chemin`, the first one
  // read. 7000.0 is refused although it is a whole number, because it is written as a floating
  // point. 9223372036854775808 is one more than a signed 64-bit integer can hold. An array must
  // have exactly five elements.
  struct Cas {
    Json arguments;
    std::string erreur;
  } cas[] = {
      {Json::object(), "invalid args `chemin` for command `nouveau_livre`: command nouveau_livre missing required key chemin"},
      {objet({{"chemin", 3}, {"nouveau", simple("L")}}),
       "invalid args `chemin` for command `nouveau_livre`: invalid type: integer, expected a string"},
      {objet({{"chemin", chemin}}), tete + "command nouveau_livre missing required key nouveau"},
      {objet({{"chemin", chemin}, {"nouveau", "L"}}), tete + "invalid type: string, expected struct NouveauLivre"},
      {objet({{"chemin", chemin}, {"nouveau", avec("titre", retirer)}}), tete + "missing field `titre`"},
      {objet({{"chemin", chemin}, {"nouveau", avec("chaine", retirer)}}), tete + "missing field `chaine`"},
      {objet({{"chemin", chemin}, {"nouveau", avec("genre", nullptr)}}), tete + "invalid type: null, expected a string"},
      {objet({{"chemin", chemin}, {"nouveau", avec("objectif_total", 7000.0)}}),
       tete + "invalid type: floating point, expected i64"},
      {objet({{"chemin", chemin}, {"nouveau", avec("objectif_niveau0", "7000")}}),
       tete + "invalid type: string, expected i64"},
      {objet({{"chemin", chemin}, {"nouveau", avec("objectif_total", 9223372036854775808u)}}),
       tete + "invalid value: integer, expected i64"},
      {objet({{"chemin", chemin}, {"nouveau", avec("chaine", "Scène 1")}}),
       tete + "invalid type: string, expected a sequence"},
      {objet({{"chemin", chemin}, {"nouveau", avec("chaine", Json::array({"a", 2}))}}),
       tete + "invalid type: integer, expected a string"},
      {objet({{"chemin", chemin}, {"nouveau", Json::array({"L", "roman", nullptr, nullptr})}}),
       tete + "invalid length 4, expected struct NouveauLivre with 5 elements"},
      {objet({{"chemin", chemin}, {"nouveau", Json::array({"L", "roman", 1.5, nullptr, {"a"}})}}),
       tete + "invalid type: floating point, expected i64"},
  };
  for (const Cas& k : cas) {
    auto r = essai.appeler("nouveau_livre", k.arguments);
    ASSERT_FALSE(r) << k.arguments.dump();
    EXPECT_EQ(r.error(), k.erreur);
  }
  // No refused argument may leave a file or fill the slot.
  EXPECT_TRUE(noms_dans(dossier).empty());
  EXPECT_EQ(titre_ouvert(), "Aucun livre ouvert.");
}

TEST_F(Livre, UneStructureVideNeToucheAAucunFichier) {
  fs::path ouvert = livre("Ouvert");
  // Not a book, just a file with known contents, so any attempt to write at this path would show.
  fs::path existant = dossier / "existant.korvex";
  ecrire_fichier(existant, "à garder");
  for (bool anglais : {false, true}) {
    definir_langue(anglais ? "en" : "fr");
    auto r = essai.nouveau_livre(existant, simple("Vide", {}));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), anglais ? "Empty book structure." : "Structure du livre vide.");
  }
  EXPECT_EQ(lire_fichier(existant), "à garder");
  // The refusal comes without giving up the open book, which keeps its slot and its hold.
  EXPECT_EQ(titre_ouvert(), "Ouvert");
  EXPECT_EQ(ouvert_par(ouvert), "poste-essai");
}

TEST_F(Livre, JamaisParDessusLeLivreOuvert) {
  fs::path ouvert = livre("Ouvert");
  fs::create_symlink(ouvert, dossier / "lien.korvex");
  fs::create_directories(dossier / "sous");
  // The bytes of the whole file, compared at the end: a refused creation must not write even one.
  const std::string texte = lire_fichier(ouvert);
  // Different spellings of one file. The first ones differ by text alone; the path through
  // "sous/.." and the symbolic link have to be resolved on disk to be recognised.
  struct Cas {
    std::string chemin;
    bool anglais;
  } cas[] = {
      {ouvert.string(), false},
      {ouvert.string(), true},
      {dossier.string() + "/./Ouvert.korvex", false},
      {dossier.string() + "//Ouvert.korvex", false},
      {(dossier / "sous" / ".." / "Ouvert.korvex").string(), false},  // the same file, found on disk
      {(dossier / "lien.korvex").string(), false},
  };
  for (const Cas& k : cas) {
    SCOPED_TRACE(k.chemin);
    definir_langue(k.anglais ? "en" : "fr");
    auto r = essai.nouveau_livre(k.chemin, simple("Remplaçant"));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), k.anglais ? remplacement_en : remplacement_fr);
    definir_langue("fr");
    EXPECT_EQ(titre_ouvert(), "Ouvert");
  }
  EXPECT_EQ(lire_fichier(ouvert), texte);
  EXPECT_EQ(ouvert_par(ouvert), "poste-essai");
  // The link is still a link, not a file put in its place.
  EXPECT_TRUE(fs::is_symlink(dossier / "lien.korvex"));
  // Nothing was added, so no temporary book remains from the six refusals.
  EXPECT_EQ(noms_dans(dossier), (std::vector<std::string>{"Ouvert.korvex", "lien.korvex", "sous"}));
  // The open book takes every change as before.
  EXPECT_TRUE(essai.appeler("modifier_auteur", objet({{"chemin", ouvert.string()}, {"auteur", "Anne"}})));
  EXPECT_EQ(auteur_de(ouvert), "Anne");
}

TEST_F(Livre, RemplacerUnAutreLivre) {
  fs::path ancien = livre("Ancien");
  // Run inside a lambda so that the connection is closed before the file is replaced.
  std::string identifiant_ancien = [&] {
    Connexion c = lire_livre(ancien);
    return ligne_livre(c).identifiant;
  }();
  // Opening a second book releases the first, which can then be replaced. The check below confirms
  // it.
  fs::path ouvert = livre("Ouvert");
  ASSERT_EQ(ouvert_par(ancien), std::nullopt);

  auto r = essai.nouveau_livre(ancien, simple("Nouveau"));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(titre_ouvert(), "Nouveau");
  Connexion c = lire_livre(ancien);
  LigneLivre l = ligne_livre(c);
  EXPECT_EQ(l.titre, "Nouveau");
  // A new identifier shows that the file is a new book and not the old one with another title.
  EXPECT_NE(l.identifiant, identifiant_ancien);
  EXPECT_EQ(l.ouvert_par, "poste-essai");
  EXPECT_EQ(noms_dans(dossier), (std::vector<std::string>{"Ancien.korvex", "Ouvert.korvex"}))
      << "no temporary file stays";

  // Each book that a creation took the slot from: released and backed up.
  EXPECT_EQ(ouvert_par(ouvert), std::nullopt);
  // Two books lost the slot here: "Ancien" when "Ouvert" was created, and "Ouvert" when "Nouveau"
  // was. Each was copied at that moment.
  fs::path sauvegardes = essai.plateforme.documents.value() / "Korvex" / "Sauvegardes";
  EXPECT_EQ(noms_dans(sauvegardes), (std::vector<std::string>{"Ancien 2025-03-14 09-05-30.korvex",
                                                              "Ouvert 2025-03-14 09-05-30.korvex"}));
  Connexion copie = lire_livre(sauvegardes / "Ouvert 2025-03-14 09-05-30.korvex");
  EXPECT_EQ(ligne_livre(copie).titre, "Ouvert");
  Connexion copie_ancien = lire_livre(sauvegardes / "Ancien 2025-03-14 09-05-30.korvex");
  // The copy was made before the replacement, so it still holds the book that no longer exists at
  // the original path.
  EXPECT_EQ(ligne_livre(copie_ancien).identifiant, identifiant_ancien);
}

TEST_F(Livre, SansDossierDeSauvegardesRienNEstCree) {
  fs::path premier = livre("Premier");
  // Without this folder there is nowhere to back up the open book. The creation must then fail as
  // a whole: the new file must not exist, and the first book must stay open and held.
  essai.plateforme.documents.reset();
  auto r = essai.nouveau_livre(dossier / "Second.korvex", simple("Second"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Dossier Documents introuvable.");
  EXPECT_FALSE(fs::exists(dossier / "Second.korvex"));
  EXPECT_EQ(titre_ouvert(), "Premier");
  EXPECT_EQ(ouvert_par(premier), "poste-essai");
}

// ---------------------------------------------------------------------------------------------
// Failures keep what was at the path

TEST_F(Livre, UnCheminQuiNeSePeutRemplacerResteIntact) {
  fs::path ouvert = livre("Ouvert");
  fs::path repertoire = dossier / "Dossier.korvex";
  // A file inside gives the directory contents that must still be there after the refusal.
  ecrire_fichier(repertoire / "notes.txt", "mes notes");
  // Four paths that fail for different reasons: a directory is already there, the parent folder
  // does not exist, the path ends in a slash and so has no file name, and the path is empty.
  struct Cas {
    fs::path chemin;
    std::string erreur;
  } cas[] = {
      {repertoire, remplacement_fr},
      {dossier / "absent" / "L.korvex", "Erreur du fichier : No such file or directory"},
      {dossier / "", "Erreur du fichier : unable to open database file"},
      {fs::path(), "Erreur du fichier : unable to open database file"},
  };
  for (const Cas& k : cas) {
    SCOPED_TRACE(k.chemin);
    auto r = essai.nouveau_livre(k.chemin, simple("Nouveau"));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), k.erreur);
  }
  EXPECT_EQ(lire_fichier(repertoire / "notes.txt"), "mes notes");
  // The list also shows that no temporary file was left beside the target.
  EXPECT_EQ(noms_dans(dossier), (std::vector<std::string>{"Dossier.korvex", "Ouvert.korvex"}));
  EXPECT_EQ(titre_ouvert(), "Ouvert");
  EXPECT_EQ(ouvert_par(ouvert), "poste-essai");
}

// A full disk, as the process's file-size limit makes one: writes past the limit fail.
class DisqueLimite {
 public:
  explicit DisqueLimite(rlim_t octets) {
    // Must come before the limit is lowered. By default this signal ends the process at the first
    // write past the limit; once it is ignored, the write returns an error instead.
    ancien_signal_ = std::signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &ancienne_);
    rlimit limite = ancienne_;
    // Only the soft limit changes. The hard limit stays as it was, so an ordinary process can
    // raise the soft one again in the destructor.
    limite.rlim_cur = octets;
    setrlimit(RLIMIT_FSIZE, &limite);
  }
  ~DisqueLimite() {
    // Undone in the opposite order, so the signal is ignored for as long as the limit applies.
    setrlimit(RLIMIT_FSIZE, &ancienne_);
    std::signal(SIGXFSZ, ancien_signal_);
  }

 private:
  // The previous limit and handler, kept to be restored. The limit applies to the whole process,
  // so leaving it lowered would affect every later test.
  rlimit ancienne_{};
  void (*ancien_signal_)(int) = nullptr;
};

TEST_F(Livre, UnEchecEnCoursDeCreationNeCouteRien) {
  fs::path existant = livre("Existant");
  // Gives the book at the path a mark of its own, which is looked for after the failure.
  ASSERT_TRUE(essai.appeler("modifier_auteur", objet({{"chemin", existant.string()}, {"auteur", "Anne"}})));
  fs::path ouvert = livre("Ouvert");
  const std::string avant = lire_fichier(existant);
  // A precondition of the test: a book is larger than the limit set below, so creating one cannot
  // finish. If it fitted, the failure would not occur.
  ASSERT_GT(avant.size(), 16384u);

  // Declared outside the block so that it can be checked once the limit has been lifted.
  Reponse r;
  {
    DisqueLimite disque(16384);
    r = essai.nouveau_livre(existant, simple("Nouveau"));
  }
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("Erreur du fichier : ")) << r.error();
  EXPECT_EQ(lire_fichier(existant), avant) << "the book at the path is the one that was there";
  EXPECT_EQ(auteur_de(existant), "Anne");
  EXPECT_EQ(noms_dans(dossier), (std::vector<std::string>{"Existant.korvex", "Ouvert.korvex"}))
      << "the temporary book and its journal are gone";
  EXPECT_EQ(titre_ouvert(), "Ouvert");
  EXPECT_EQ(ouvert_par(ouvert), "poste-essai");
}

// ---------------------------------------------------------------------------------------------
// Book information

TEST_F(Livre, InfosSansLivre) {
  for (bool anglais : {false, true}) {
    definir_langue(anglais ? "en" : "fr");
    auto r = essai.appeler("infos_livre");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), anglais ? "No book open." : "Aucun livre ouvert.");
  }
}

TEST_F(Livre, InfosLivre) {
  fs::path chemin = dossier / "Roman.korvex";
  ASSERT_TRUE(essai.nouveau_livre(chemin, json_nouveau(nouveau_livre_par_defaut(*trouver_genre("roman"), "Roman"))));
  // The row and the nodes are edited through a separate connection, so the application first gives
  // up its own.
  vider_emplacement();
  {
    // Words only count at the deepest level (a container never holds any, but the sum must not care).
    auto c = Connexion::ouvrir(chemin, Ouverture::lecture_ecriture);
    // The default novel has one node per level, so node 2 is its chapter and the new scene goes
    // under it. The scenes then hold 7 + 5 = 12 words. The 100 put on the part must not be
    // counted.
    ASSERT_TRUE(c->executer("UPDATE noeud SET mots = 7 WHERE niveau = 2; UPDATE noeud SET mots = 100 WHERE niveau = 0;"
                            "INSERT INTO noeud (parent_id, ordre, niveau, titre, mots, modifie_le) "
                            "VALUES (2, 2, 2, 'Scène 2', 5, 'x');"));
  }
  // The byte 0xff is never valid in UTF-8, which JSON text requires. The answer therefore shows
  // the replacement character in its place, while the real path is still used to reach the file.
  fs::path non_utf8 = dossier / "Roman-\xff.korvex";
  fs::copy_file(chemin, non_utf8);

  struct Cas {
    fs::path chemin;
    bool lecture_seule;
    std::string chemin_affiche;
  } cas[] = {
      {chemin, false, chemin.string()},
      {chemin, true, chemin.string()},
      {non_utf8, true, (dossier / "Roman-\xEF\xBF\xBD.korvex").string()},
  };
  for (const Cas& k : cas) {
    SCOPED_TRACE(k.chemin_affiche);
    // Puts the book in the slot directly, which lets the same file be tried both as writable and
    // as read-only.
    essai.placer_livre(k.chemin, k.lecture_seule);
    auto r = essai.appeler("infos_livre");
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, ecrire_json(objet({{"chemin", k.chemin_affiche},
                                     {"titre", "Roman"},
                                     {"auteur", ""},
                                     {"genre", "roman"},
                                     {"niveaux", 3},
                                     {"objectif_total", 80000},
                                     {"mots_total", 12},
                                     {"lecture_seule", k.lecture_seule}})));
  }
  vider_emplacement();
  lire_livre(chemin);
  lire_livre(non_utf8);
}

TEST_F(Livre, InfosLivreEnErreur) {
  fs::path chemin = livre("Abime");
  vider_emplacement();
  lire_livre(chemin);
  // The first case removes the row, and the next two put text where a number is expected. In the
  // last, the scene holds the largest 64-bit integer and a second scene adds 1, so SQLite's own
  // sum overflows and reports it.
  struct Cas {
    const char* sql;
    std::string erreur;
  } cas[] = {
      {"DELETE FROM livre", "Erreur du fichier : Query returned no rows"},
      {"UPDATE livre SET niveaux = 'trois'",
       "Erreur du fichier : Invalid column type Text at index: 2, name: niveaux, expected Integer"},
      {"UPDATE livre SET objectif_total = 'beaucoup'",
       "Erreur du fichier : Invalid column type Text at index: 3, name: objectif_total, expected Integer"},
      {"UPDATE noeud SET mots = 9223372036854775807; "
       "INSERT INTO noeud (parent_id, ordre, niveau, titre, mots, modifie_le) VALUES (1, 2, 1, 's', 1, 'x')",
       "Erreur du fichier : integer overflow"},
  };
  for (const Cas& k : cas) {
    SCOPED_TRACE(k.sql);
    fs::path copie = dossier / "copie.korvex";
    // Each case starts from the intact book, because the damage of the previous one is
    // overwritten.
    fs::copy_file(chemin, copie, fs::copy_options::overwrite_existing);
    {
      auto c = Connexion::ouvrir(copie, Ouverture::lecture_ecriture);
      ASSERT_TRUE(c->executer(k.sql));
    }
    essai.placer_livre(copie, false);
    auto r = essai.appeler("infos_livre");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), k.erreur);
    // Gives up the connection before the copy is overwritten for the next case.
    vider_emplacement();
    lire_livre(copie);
  }
}

// ---------------------------------------------------------------------------------------------
// Author

TEST_F(Livre, ModifierAuteur) {
  fs::path chemin = livre("Livre");
  // The clock is moved on, so an author change that touched the date of modification could not go
  // unnoticed at the end.
  essai.plateforme.horloge = essais::heure("2025-06-01T12:00:00");
  // White space is removed at both ends, including the Unicode kinds that take several bytes. What
  // lies between words is kept, and a name made of white space alone becomes empty, which is
  // accepted.
  struct Cas {
    std::string saisi, enregistre;
  } cas[] = {
      {"Anne Martin", "Anne Martin"},
      {"  Anne  Martin\t\n", "Anne  Martin"},  // inner spaces stay
      {"\xC2\xA0\xE2\x80\x83Zoé\xE2\x80\xA8\xC2\x85", "Zoé"},  // no-break, em space, line separator, next line
      {"\xE2\x80\x8B" "Zoé", "\xE2\x80\x8B" "Zoé"},             // a zero-width space is not white space
      {" \t\r\n\v\f ", ""},
      {"", ""},
  };
  for (const Cas& k : cas) {
    auto r = essai.appeler("modifier_auteur", objet({{"chemin", chemin.string()}, {"auteur", k.saisi}}));
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, "null");
    // Read once through the open book and once from the file, so the value is known to be both
    // visible and saved.
    EXPECT_EQ(lire_json(essai.appeler("infos_livre").value()).value()["auteur"], k.enregistre);
    EXPECT_EQ(auteur_de(chemin), k.enregistre);
  }
  Connexion c = lire_livre(chemin);
  EXPECT_EQ(ligne_livre(c).modifie_le, "2025-03-14T09:05:30") << "setting the author is not a change of the book";
}

TEST_F(Livre, GardesDeModifierAuteur) {
  fs::path chemin = livre("Livre");
  fs::path autre = livre("Autre");
  vider_emplacement();
  enum Emplacement { vide, ecriture, lecture };
  // The cases fix the order of the checks. A missing argument is reported even with no book open
  // or with a read-only one. The wrong book is reported before read-only. The last case spells the
  // path with a double slash and is still taken for the open book.
  struct Cas {
    Emplacement emplacement;
    Json arguments;
    std::string erreur;
  } cas[] = {
      {vide, objet({{"chemin", chemin.string()}}),
       "invalid args `auteur` for command `modifier_auteur`: command modifier_auteur missing required key auteur"},
      {lecture, objet({{"auteur", "X"}}),
       "invalid args `chemin` for command `modifier_auteur`: command modifier_auteur missing required key chemin"},
      {vide, objet({{"chemin", chemin.string()}, {"auteur", "X"}}), "Aucun livre ouvert."},
      {ecriture, objet({{"chemin", autre.string()}, {"auteur", "X"}}), autre_livre_fr},
      {lecture, objet({{"chemin", autre.string()}, {"auteur", "X"}}), autre_livre_fr},
      {lecture, objet({{"chemin", chemin.string()}, {"auteur", "X"}}), "LECTURE_SEULE"},
      {lecture, objet({{"chemin", dossier.string() + "//Livre.korvex"}, {"auteur", "X"}}), "LECTURE_SEULE"},
  };
  for (const Cas& k : cas) {
    SCOPED_TRACE(k.arguments.dump());
    // Emptied on both sides of the command, so each case sets its own state and the files are read
    // without the application holding them.
    vider_emplacement();
    if (k.emplacement != vide) essai.placer_livre(chemin, k.emplacement == lecture);
    auto r = essai.appeler("modifier_auteur", k.arguments);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), k.erreur);
    vider_emplacement();
    // Neither the open book nor the one named in the arguments may change.
    EXPECT_EQ(auteur_de(chemin), "");
    EXPECT_EQ(auteur_de(autre), "");
  }
  // Called directly (the sample book does), the operation refuses a read-only book itself.
  essai.placer_livre(chemin, true);
  // The lock is kept for the whole call, as the operation works on the record itself. The two
  // stars go through the lock to the optional, and then to the book.
  auto emplacement = essai.app.etat->livre_ouvert.verrouiller();
  auto r = ecrire_auteur(**emplacement, "X");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "LECTURE_SEULE");
}

// ---------------------------------------------------------------------------------------------
// This computer, the time, the kinds of book

TEST_F(Livre, ProprietaireOuverture) {
  // A name that is not valid UTF-8 is replaced by a fixed phrase, which stays in French when the
  // interface is in English. An empty name is valid and is kept.
  struct Cas {
    std::string machine, proprietaire;
  } cas[] = {
      {"poste-essai", "poste-essai"},
      {"", ""},  // an empty name is a name
      {"poste-\xff", "cet ordinateur"},
  };
  for (bool anglais : {false, true}) {
    definir_langue(anglais ? "en" : "fr");
    for (const Cas& k : cas) {
      essai.plateforme.machine = k.machine;
      EXPECT_EQ(proprietaire_ouverture(essai.plateforme), k.proprietaire) << k.machine;
    }
  }
  // The hold of a created book.
  essai.plateforme.machine = "poste-\xff";
  fs::path chemin = livre("Livre");
  EXPECT_EQ(ouvert_par(chemin), "cet ordinateur");
}

TEST_F(Livre, Maintenant) {
  // The fraction is cut off, not rounded: 23:59:59.999999 stays in the same second and therefore
  // on the same day.
  struct Cas {
    std::string horloge, texte;
  } cas[] = {
      {"2025-03-14T09:05:30", "2025-03-14T09:05:30"},
      {"2024-02-29T23:59:59.999999", "2024-02-29T23:59:59"},  // no fraction, never rounded up
      {"2026-01-01T00:00:00.5", "2026-01-01T00:00:00"},
  };
  for (const Cas& k : cas) {
    essai.plateforme.horloge = essais::heure(k.horloge);
    EXPECT_EQ(maintenant(essai.plateforme), k.texte);
  }
}

TEST(Genres, LesGenresDuLivre) {
  struct Cas {
    const char* cle;
    std::vector<std::string> fr, en;
    std::optional<std::int64_t> total, niveau0;
  } cas[] = {
      {"roman", {"Partie 1", "Chapitre 1", "Scène 1"}, {"Part 1", "Chapter 1", "Scene 1"}, 80000, std::nullopt},
      {"nouvelle", {"Nouvelle 1", "Scène 1"}, {"Story 1", "Scene 1"}, std::nullopt, 7000},
      {"jeunesse", {"Chapitre 1", "Scène 1"}, {"Chapter 1", "Scene 1"}, 30000, std::nullopt},
  };
  // The order of the list is part of what is tested, so the cases are matched by index and their
  // number is asserted first.
  auto genres = genres_livre();
  ASSERT_EQ(genres.size(), std::size(cas));
  for (std::size_t i = 0; i < genres.size(); ++i) {
    const Cas& k = cas[i];
    EXPECT_EQ(genres[i].cle, k.cle) << "offered in this order";
    for (bool anglais : {false, true}) {
      // The language is read when the defaults are built, so the same kind gives either wording
      // depending on this call. Goals do not depend on it.
      definir_langue(anglais ? "en" : "fr");
      NouveauLivre n = nouveau_livre_par_defaut(genres[i], "T");
      EXPECT_EQ(n.chaine, anglais ? k.en : k.fr);
      EXPECT_EQ(n.genre, k.cle);
      EXPECT_EQ(n.objectif_total, k.total);
      EXPECT_EQ(n.objectif_niveau0, k.niveau0);
    }
  }
  // This test does not use the fixture, so it restores the language itself.
  definir_langue("fr");
  // The search is exact, capitals included, and an unknown key gives a null pointer.
  EXPECT_EQ(trouver_genre("Roman"), nullptr);
}

}  // namespace
}  // namespace korvex
