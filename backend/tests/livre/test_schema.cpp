/*
 * Checks the two SQL scripts that define a book file, the upgrade of a version 1 file to version
 * 2, and the functions that look for columns. Databases come either from frozen version 1 SQL,
 * sometimes altered, or from the program's current scripts. An upgraded file is written through
 * one connection, upgraded through a second and read back through a third opened read-only, so the
 * checks see what reached the disk. Structure is compared as lists of text taken from SQLite's
 * catalogue, the same lists for a new book and an upgraded one. The interface language is shared
 * state: one test changes it, then sets French again, which other expected messages rely on.
 */
#include "livre/schema.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "livre/base.hpp"
#include "essais.hpp"
#include "application/langue.hpp"

namespace korvex {
namespace {

using base::Connexion;
using base::Instruction;
using base::Ouverture;
using essais::DossierTemporaire;
using essais::controle_rapide;

// A book of the older format (version 1) as earlier versions of the program wrote it. Kept here,
// frozen, apart from the program's own scripts: files of this format exist on authors' disks and
// must keep upgrading whatever becomes of the current scripts.
const std::string structure_version_1 = R"sql(
CREATE TABLE livre (id INTEGER PRIMARY KEY CHECK (id = 1), titre TEXT NOT NULL,
  identifiant TEXT NOT NULL DEFAULT '', auteur TEXT NOT NULL DEFAULT '', genre TEXT NOT NULL,
  niveaux INTEGER NOT NULL, options TEXT NOT NULL DEFAULT '{}', objectif_total INTEGER,
  unite_objectif TEXT NOT NULL DEFAULT 'mots', date_limite TEXT, objectif_jour INTEGER,
  objectif_seance INTEGER, reglages TEXT NOT NULL DEFAULT '{}', cree_le TEXT NOT NULL,
  modifie_le TEXT NOT NULL, ouvert_par TEXT);
CREATE TABLE personnage (id INTEGER PRIMARY KEY, nom TEXT NOT NULL, surnoms TEXT NOT NULL DEFAULT '[]',
  role TEXT NOT NULL DEFAULT '', image BLOB, description TEXT NOT NULL DEFAULT '',
  passe TEXT NOT NULL DEFAULT '', motivation TEXT NOT NULL DEFAULT '', peur TEXT NOT NULL DEFAULT '',
  objectif TEXT NOT NULL DEFAULT '', arc_debut TEXT NOT NULL DEFAULT '', arc_fin TEXT NOT NULL DEFAULT '',
  champs_libres TEXT NOT NULL DEFAULT '[]', ordre REAL NOT NULL DEFAULT 0);
CREATE TABLE noeud (id INTEGER PRIMARY KEY, parent_id INTEGER REFERENCES noeud(id) ON DELETE CASCADE,
  ordre REAL NOT NULL, niveau INTEGER NOT NULL, titre TEXT NOT NULL, texte_md TEXT NOT NULL DEFAULT '',
  resume TEXT NOT NULL DEFAULT '', statut TEXT NOT NULL DEFAULT 'brouillon',
  point_de_vue_id INTEGER REFERENCES personnage(id) ON DELETE SET NULL, lieu TEXT NOT NULL DEFAULT '',
  date_histoire TEXT NOT NULL DEFAULT '', couleur TEXT NOT NULL DEFAULT '', mots INTEGER NOT NULL DEFAULT 0,
  objectif INTEGER, echeance TEXT, modifie_le TEXT NOT NULL);
CREATE INDEX noeud_parent ON noeud(parent_id, ordre);
CREATE TABLE noeud_personnage (noeud_id INTEGER NOT NULL REFERENCES noeud(id) ON DELETE CASCADE,
  personnage_id INTEGER NOT NULL REFERENCES personnage(id) ON DELETE CASCADE, PRIMARY KEY (noeud_id, personnage_id));
CREATE TABLE relation (id INTEGER PRIMARY KEY, a_id INTEGER NOT NULL REFERENCES personnage(id) ON DELETE CASCADE,
  b_id INTEGER NOT NULL REFERENCES personnage(id) ON DELETE CASCADE, type TEXT NOT NULL DEFAULT '',
  description TEXT NOT NULL DEFAULT '');
CREATE TABLE arc_etape (id INTEGER PRIMARY KEY, personnage_id INTEGER NOT NULL REFERENCES personnage(id) ON DELETE CASCADE,
  noeud_id INTEGER NOT NULL REFERENCES noeud(id) ON DELETE CASCADE, note TEXT NOT NULL DEFAULT '');
CREATE TABLE fil (id INTEGER PRIMARY KEY, nom TEXT NOT NULL, couleur TEXT NOT NULL DEFAULT '', ordre REAL NOT NULL DEFAULT 0);
CREATE TABLE noeud_fil (noeud_id INTEGER NOT NULL REFERENCES noeud(id) ON DELETE CASCADE,
  fil_id INTEGER NOT NULL REFERENCES fil(id) ON DELETE CASCADE, PRIMARY KEY (noeud_id, fil_id));
CREATE TABLE activite_jour (date TEXT NOT NULL PRIMARY KEY, ajoutes INTEGER NOT NULL DEFAULT 0,
  retires INTEGER NOT NULL DEFAULT 0);
CREATE TABLE seance (id INTEGER PRIMARY KEY, debut TEXT NOT NULL, fin TEXT NOT NULL, mots_debut INTEGER NOT NULL,
  mots_fin INTEGER NOT NULL, mots_ajoutes INTEGER NOT NULL DEFAULT 0, mots_retires INTEGER NOT NULL DEFAULT 0);
PRAGMA application_id = 1263489622;
PRAGMA user_version = 1;
)sql";

// The book's row and one chapter (id 100) for scenes to go under.
const std::string contenu_version_1 = R"sql(
INSERT INTO livre (id, titre, identifiant, genre, niveaux, cree_le, modifie_le)
  VALUES (1, 'Ancien', '0123456789abcdef0123456789abcdef', 'roman', 2, '2023-01-01T10:00:00', '2023-01-01T10:00:00');
INSERT INTO noeud (id, parent_id, ordre, niveau, titre, modifie_le) VALUES (100, NULL, 1, 0, 'Chapitre', '2023-01-01T10:00:00');
)sql";

// Built from the two strings above, which must stay above it: constants of one file are
// initialised from top to bottom. Test cases append statements to this text to make a book that
// already holds something unexpected.
const std::string schema_version_1 = structure_version_1 + contenu_version_1;

// Changes the first occurrence only. A text that is not found counts as a test failure, because
// the case would otherwise run on an unaltered schema and prove nothing; the input then comes back
// unchanged.
std::string remplacer(std::string texte, const std::string& avant, const std::string& apres) {
  auto position = texte.find(avant);
  EXPECT_NE(position, std::string::npos) << avant;
  if (position != std::string::npos) texte.replace(position, avant.size(), apres);
  return texte;
}

// Uses EXPECT because the fatal ASSERT macros of GoogleTest can only stand in functions returning
// void. The connection is moved out of the result, so the caller owns it and decides by its scope
// how long the file stays open.
Connexion ouvrir(const fs::path& chemin, Ouverture mode = Ouverture::lecture_ecriture) {
  auto c = Connexion::ouvrir(chemin, mode);
  EXPECT_TRUE(c) << c.error();
  return std::move(*c);
}

// A book file made of `sql`, then scenes under the chapter of the fixture with these places.
fs::path fichier(const DossierTemporaire& d, const std::string& nom, const std::string& sql,
                 const std::vector<std::string>& lieux = {}) {
  // The connection is local, so callers get only a path and open the file again themselves, in the
  // mode their test needs.
  fs::path chemin = d / nom;
  Connexion c = ouvrir(chemin, Ouverture::lecture_ecriture_creation);
  EXPECT_TRUE(c.executer(sql));
  // Each scene has parent 100, so a list of places is only valid with SQL that creates that
  // chapter. No id is given: SQLite takes the highest one plus one, so the first scene after
  // chapter 100 is 101, the next 102.
  for (const std::string& lieu : lieux)
    EXPECT_TRUE(c.modifier("INSERT INTO noeud (parent_id, ordre, niveau, titre, lieu, modifie_le) "
                           "VALUES (100, 1, 1, 'Scène', ?1, '2023-01-01T10:00:00')",
                           lieu));
  return chemin;
}

// Runs the scripts directly, without mettre_a_niveau, as the reference for a new book. The order
// matters: the second script alters what the first creates, for instance by adding lieu_id to
// noeud.
Connexion nouveau_livre_en_memoire() {
  auto c = Connexion::en_memoire();
  EXPECT_TRUE(c);
  EXPECT_TRUE(c->executer(script_schema_1));
  EXPECT_TRUE(c->executer(script_schema_2));
  return std::move(*c);
}

// For queries giving one whole number. On failure it returns -999, which no test here expects, so
// the comparison that follows fails too; -1 would not do as well, since one case really uses it as
// a version.
std::int64_t entier(Connexion& c, const std::string& sql) {
  auto v = c.valeur<std::int64_t>(sql);
  EXPECT_TRUE(v) << sql << ": " << v.error();
  return v.value_or(-999);
}

// ---------------------------------------------------------------------------------------------
// Structure, read back from SQLite's own catalogue.

std::vector<std::string> tables(Connexion& c) {
  // The rowid order of the catalogue is the order of creation, so the comparison also fixes the
  // order in which the scripts create tables. Nothing is filtered out: a column declared
  // AUTOINCREMENT would bring SQLite's own sqlite_sequence into the list.
  auto i = c.preparer("SELECT name FROM sqlite_schema WHERE type = 'table' ORDER BY rowid");
  return i->lignes([](Instruction& l) { return l.texte(0); }).value();
}

// One text per column: "name TYPE notnull default pk".
std::vector<std::string> colonnes(Connexion& c, const std::string& table) {
  auto i = c.preparer("SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info(?1) ORDER BY cid");
  EXPECT_TRUE(i->lier(1, table));
  return i
      ->lignes([](Instruction& l) -> base::Res<std::string> {
        std::string nom, type;
        std::int64_t non_nul = 0, cle = 0;
        std::optional<std::string> defaut;
        if (auto ok = l.colonnes(nom, type, non_nul, defaut, cle); !ok) return std::unexpected(ok.error());
        // The default is the SQL text as declared, quotes included, or "-" when there is none; the
        // last number is the column's place in the primary key, 0 when outside it. So "mots
        // INTEGER NOT NULL DEFAULT 0" reads "mots INTEGER 1 0 0", and the second column of a
        // two-column key ends in 2.
        return nom + " " + type + " " + std::to_string(non_nul) + " " + defaut.value_or("-") + " " +
               std::to_string(cle);
      })
      .value();
}

// "table.from>parent.to ON DELETE action, ON UPDATE action", sorted.
std::vector<std::string> cles_etrangeres(Connexion& c) {
  // Joins each table of the catalogue to the list of its own foreign keys, the function taking its
  // argument from the row on its left. The names from, table and to are keywords and need the
  // quotes. A reference declared without its parent column has NULL there, and || would then make
  // the whole text NULL, so the scripts must name the column.
  auto i = c.preparer(
      "SELECT m.name || '.' || f.\"from\" || '>' || f.\"table\" || '.' || f.\"to\" || ' ' || f.on_delete || ' / ' "
      "|| f.on_update FROM sqlite_schema m, pragma_foreign_key_list(m.name) f WHERE m.type = 'table'");
  auto liste = i->lignes([](Instruction& l) { return l.texte(0); }).value();
  // Sorted so that the result does not depend on the order in which SQLite lists the keys of a
  // table; cles_attendues is sorted in the same way.
  std::sort(liste.begin(), liste.end());
  return liste;
}

// "index on table(columns)", in creation order; SQLite's own indexes of primary keys left out.
std::vector<std::string> index_(Connexion& c) {
  // The inner SELECT puts the columns in index order before group_concat joins them, because that
  // order is part of what an index means: (parent_id,ordre) serves other queries than
  // (ordre,parent_id).
  auto i = c.preparer(
      "SELECT m.name || ' on ' || m.tbl_name || '(' || (SELECT group_concat(name, ',') FROM "
      "(SELECT name FROM pragma_index_info(m.name) ORDER BY seqno)) || ')' "
      "FROM sqlite_schema m WHERE m.type = 'index' AND m.name NOT LIKE 'sqlite_%' ORDER BY m.rowid");
  return i->lignes([](Instruction& l) { return l.texte(0); }).value();
}

// In order of creation, as tables() returns them. The first ten exist in version 1, in this same
// order; the seven from element on are added by the second script. A new table therefore goes
// where its script creates it, not where it reads best.
const std::vector<std::string> tables_attendues = {
    "livre", "personnage", "noeud", "noeud_personnage", "relation", "arc_etape", "fil", "noeud_fil",
    "activite_jour", "seance", "element", "noeud_element", "version", "corbeille", "note", "piece", "commentaire"};

// Each text has the form that colonnes() builds, in declared order. In noeud, lieu_id comes last,
// after modifie_le, because the upgrade adds it to an existing table; a new book must have it in
// the same place for both to match.
const std::map<std::string, std::vector<std::string>> colonnes_attendues = {
    {"livre",
     {"id INTEGER 0 - 1", "titre TEXT 1 - 0", "identifiant TEXT 1 '' 0", "auteur TEXT 1 '' 0", "genre TEXT 1 - 0",
      "niveaux INTEGER 1 - 0", "options TEXT 1 '{}' 0", "objectif_total INTEGER 0 - 0",
      "unite_objectif TEXT 1 'mots' 0", "date_limite TEXT 0 - 0", "objectif_jour INTEGER 0 - 0",
      "objectif_seance INTEGER 0 - 0", "reglages TEXT 1 '{}' 0", "cree_le TEXT 1 - 0", "modifie_le TEXT 1 - 0",
      "ouvert_par TEXT 0 - 0"}},
    {"personnage",
     {"id INTEGER 0 - 1", "nom TEXT 1 - 0", "surnoms TEXT 1 '[]' 0", "role TEXT 1 '' 0", "image BLOB 0 - 0",
      "description TEXT 1 '' 0", "passe TEXT 1 '' 0", "motivation TEXT 1 '' 0", "peur TEXT 1 '' 0",
      "objectif TEXT 1 '' 0", "arc_debut TEXT 1 '' 0", "arc_fin TEXT 1 '' 0", "champs_libres TEXT 1 '[]' 0",
      "ordre REAL 1 0 0"}},
    {"noeud",
     {"id INTEGER 0 - 1", "parent_id INTEGER 0 - 0", "ordre REAL 1 - 0", "niveau INTEGER 1 - 0", "titre TEXT 1 - 0",
      "texte_md TEXT 1 '' 0", "resume TEXT 1 '' 0", "statut TEXT 1 'brouillon' 0", "point_de_vue_id INTEGER 0 - 0",
      "lieu TEXT 1 '' 0", "date_histoire TEXT 1 '' 0", "couleur TEXT 1 '' 0", "mots INTEGER 1 0 0",
      "objectif INTEGER 0 - 0", "echeance TEXT 0 - 0", "modifie_le TEXT 1 - 0", "lieu_id INTEGER 0 - 0"}},
    {"noeud_personnage", {"noeud_id INTEGER 1 - 1", "personnage_id INTEGER 1 - 2"}},
    {"relation",
     {"id INTEGER 0 - 1", "a_id INTEGER 1 - 0", "b_id INTEGER 1 - 0", "type TEXT 1 '' 0", "description TEXT 1 '' 0"}},
    {"arc_etape", {"id INTEGER 0 - 1", "personnage_id INTEGER 1 - 0", "noeud_id INTEGER 1 - 0", "note TEXT 1 '' 0"}},
    {"fil", {"id INTEGER 0 - 1", "nom TEXT 1 - 0", "couleur TEXT 1 '' 0", "ordre REAL 1 0 0"}},
    {"noeud_fil", {"noeud_id INTEGER 1 - 1", "fil_id INTEGER 1 - 2"}},
    {"activite_jour", {"date TEXT 1 - 1", "ajoutes INTEGER 1 0 0", "retires INTEGER 1 0 0"}},
    {"seance",
     {"id INTEGER 0 - 1", "debut TEXT 1 - 0", "fin TEXT 1 - 0", "mots_debut INTEGER 1 - 0", "mots_fin INTEGER 1 - 0",
      "mots_ajoutes INTEGER 1 0 0", "mots_retires INTEGER 1 0 0"}},
    {"element",
     {"id INTEGER 0 - 1", "sorte TEXT 1 - 0", "nom TEXT 1 - 0", "surnoms TEXT 1 '[]' 0", "image TEXT 0 - 0",
      "description TEXT 1 '' 0", "champs_libres TEXT 1 '[]' 0", "ordre REAL 1 0 0"}},
    {"noeud_element", {"noeud_id INTEGER 1 - 1", "element_id INTEGER 1 - 2"}},
    {"version",
     {"id INTEGER 0 - 1", "noeud_id INTEGER 1 - 0", "nom TEXT 1 '' 0", "texte_md TEXT 1 - 0", "mots INTEGER 1 - 0",
      "cree_le TEXT 1 - 0", "automatique INTEGER 1 0 0"}},
    {"corbeille",
     {"id INTEGER 0 - 1", "titre TEXT 1 - 0", "niveau INTEGER 1 - 0", "parent_id INTEGER 0 - 0", "mots INTEGER 1 - 0",
      "contenu TEXT 1 - 0", "supprime_le TEXT 1 - 0"}},
    {"note",
     {"id INTEGER 0 - 1", "titre TEXT 1 '' 0", "texte TEXT 1 '' 0", "etiquettes TEXT 1 '[]' 0", "liens TEXT 1 '[]' 0",
      "ordre REAL 1 0 0", "modifie_le TEXT 1 - 0"}},
    {"piece",
     {"id INTEGER 0 - 1", "note_id INTEGER 1 - 0", "nom TEXT 1 - 0", "type_mime TEXT 1 - 0", "taille INTEGER 1 - 0",
      "contenu BLOB 1 - 0"}},
    {"commentaire",
     {"id INTEGER 0 - 1", "noeud_id INTEGER 1 - 0", "extrait TEXT 1 - 0", "rang INTEGER 1 0 0", "texte TEXT 1 '' 0",
      "resolu INTEGER 1 0 0", "cree_le TEXT 1 - 0"}},
};

// Written table by table for reading, then sorted once at start-up to match cles_etrangeres(). The
// parent_id of corbeille is absent on purpose: it is a plain number with no foreign key, so a row
// there can outlive the parent it names.
const std::vector<std::string> cles_attendues = [] {
  std::vector<std::string> v = {
      "noeud.parent_id>noeud.id CASCADE / NO ACTION",
      "noeud.point_de_vue_id>personnage.id SET NULL / NO ACTION",
      "noeud.lieu_id>element.id SET NULL / NO ACTION",
      "noeud_personnage.noeud_id>noeud.id CASCADE / NO ACTION",
      "noeud_personnage.personnage_id>personnage.id CASCADE / NO ACTION",
      "relation.a_id>personnage.id CASCADE / NO ACTION",
      "relation.b_id>personnage.id CASCADE / NO ACTION",
      "arc_etape.personnage_id>personnage.id CASCADE / NO ACTION",
      "arc_etape.noeud_id>noeud.id CASCADE / NO ACTION",
      "noeud_fil.noeud_id>noeud.id CASCADE / NO ACTION",
      "noeud_fil.fil_id>fil.id CASCADE / NO ACTION",
      "noeud_element.noeud_id>noeud.id CASCADE / NO ACTION",
      "noeud_element.element_id>element.id CASCADE / NO ACTION",
      "version.noeud_id>noeud.id CASCADE / NO ACTION",
      "piece.note_id>note.id CASCADE / NO ACTION",
      "commentaire.noeud_id>noeud.id CASCADE / NO ACTION",
  };
  std::sort(v.begin(), v.end());
  return v;
}();

// In order of creation, with the version 1 index first. No spaces follow the commas, since
// group_concat joins the names with a bare comma.
const std::vector<std::string> index_attendus = {"noeud_parent on noeud(parent_id,ordre)",
                                                 "version_noeud on version(noeud_id,cree_le)",
                                                 "commentaire_noeud on commentaire(noeud_id)"};

// The one definition of the current format, applied to new and upgraded books alike. The loop only
// visits expected tables, so it is the first comparison that catches an extra one. Any change to
// the scripts that touches a table, column, key or index has to be repeated in these lists.
void verifier_structure(Connexion& c) {
  EXPECT_EQ(tables(c), tables_attendues);
  for (const auto& [table, attendues] : colonnes_attendues) EXPECT_EQ(colonnes(c, table), attendues) << table;
  EXPECT_EQ(cles_etrangeres(c), cles_attendues);
  EXPECT_EQ(index_(c), index_attendus);
}

TEST(Schema, LesDeuxScriptsDonnentLeFormatActuel) {
  Connexion c = nouveau_livre_en_memoire();
  verifier_structure(c);
}

TEST(Schema, UnLivreMisANiveauALaMemeStructureQuUnNeuf) {
  DossierTemporaire d;
  fs::path chemin = fichier(d, "ancien.korvex", schema_version_1, {"Port"});
  {
    // The block closes the writing connection before the file is checked and reopened, so the
    // checks read the finished file and not the state of the connection that upgraded it.
    Connexion c = ouvrir(chemin);
    ASSERT_TRUE(mettre_a_niveau(c, 1));
  }
  EXPECT_EQ(controle_rapide(chemin), "ok");
  Connexion c = ouvrir(chemin, Ouverture::lecture_seule);
  verifier_structure(c);
  EXPECT_EQ(entier(c, "PRAGMA user_version"), 2);
  EXPECT_EQ(entier(c, "PRAGMA application_id"), identifiant_application);
  // The tables new in version 2 must start empty. The table element is left out of the sum because
  // the scene at "Port" gives it one card; noeud_element is included, since a scene points to its
  // place through lieu_id and not through that table.
  EXPECT_EQ(entier(c, "SELECT (SELECT COUNT(*) FROM version) + (SELECT COUNT(*) FROM corbeille) + "
                      "(SELECT COUNT(*) FROM note) + (SELECT COUNT(*) FROM piece) + "
                      "(SELECT COUNT(*) FROM commentaire) + (SELECT COUNT(*) FROM noeud_element)"),
            0);
  EXPECT_EQ(c.valeur<std::string>("SELECT titre FROM livre").value(), "Ancien");
}

TEST(Schema, ContraintesDeVerification) {
  Connexion c = nouveau_livre_en_memoire();
  // Row 1 must exist first and be accepted, so that the refusal of id 2 below can only come from
  // the CHECK on id and not from another column of the statement.
  ASSERT_TRUE(c.executer("INSERT INTO livre (id, titre, genre, niveaux, cree_le, modifie_le) "
                         "VALUES (1, 't', 'roman', 3, 'x', 'x')"));
  struct Cas {
    const char* sql;
    const char* erreur;  // empty: accepted
  } cas[] = {
      {"INSERT INTO livre (id, titre, genre, niveaux, cree_le, modifie_le) VALUES (2, 't', 'roman', 3, 'x', 'x')",
       "CHECK constraint failed: id = 1"},
      {"INSERT INTO element (sorte, nom) VALUES ('personne', 'x')",
       "CHECK constraint failed: sorte IN ('lieu', 'objet')"},
      {"INSERT INTO element (sorte, nom) VALUES ('Lieu', 'x')", "CHECK constraint failed: sorte IN ('lieu', 'objet')"},
      {"INSERT INTO element (sorte, nom) VALUES ('lieu', 'x')", ""},
      {"INSERT INTO element (sorte, nom) VALUES ('objet', 'x')", ""},
      {"INSERT INTO noeud (parent_id, ordre, niveau, titre, modifie_le) VALUES (42, 1, 1, 't', 'x')",
       "FOREIGN KEY constraint failed"},
  };
  // The cases run in turn on the same database, and a refused statement leaves no row behind.
  // Messages are compared whole; SQLite quotes the text of the CHECK expression in them, so
  // rewording a constraint in the script changes the expected message. 'Lieu' is refused because
  // IN compares text with its case.
  for (const Cas& k : cas) {
    auto r = c.executer(k.sql);
    if (*k.erreur == '\0') {
      EXPECT_TRUE(r) << k.sql << ": " << r.error();
    } else {
      ASSERT_FALSE(r) << k.sql;
      EXPECT_EQ(r.error(), k.erreur) << k.sql;
    }
  }
}

TEST(Schema, LesSuppressionsSuiventLesClesEtrangeres) {
  DossierTemporaire d;
  fs::path chemin = d / "livre.korvex";
  {
    Connexion c = ouvrir(chemin, Ouverture::lecture_ecriture_creation);
    ASSERT_TRUE(c.executer(script_schema_1));
    ASSERT_TRUE(c.executer(script_schema_2));
    // Nodes 1, 2 and 3 form a chain of parent and child, while 4 stands alone at the top. Nodes 3
    // and 4 carry the same kinds of links, except that only 3 has a version and a comment.
    // Deleting node 1 must therefore clear everything about 3 without touching 4, and the later
    // deletions still have links of 4 to act on.
    ASSERT_TRUE(c.executer(R"sql(
      INSERT INTO personnage (id, nom) VALUES (1, 'Anne'), (2, 'Bruno');
      INSERT INTO element (id, sorte, nom) VALUES (1, 'lieu', 'Port'), (2, 'objet', 'Clé');
      INSERT INTO fil (id, nom) VALUES (1, 'Enquête');
      INSERT INTO note (id, modifie_le) VALUES (1, 'x');
      INSERT INTO piece (note_id, nom, type_mime, taille, contenu) VALUES (1, 'a.png', 'image/png', 1, x'00');
      INSERT INTO noeud (id, parent_id, ordre, niveau, titre, modifie_le) VALUES (1, NULL, 1, 0, 'P', 'x');
      INSERT INTO noeud (id, parent_id, ordre, niveau, titre, modifie_le) VALUES (2, 1, 1, 1, 'C', 'x');
      INSERT INTO noeud (id, parent_id, ordre, niveau, titre, point_de_vue_id, lieu_id, modifie_le)
        VALUES (3, 2, 1, 2, 'S', 1, 1, 'x');
      INSERT INTO noeud (id, parent_id, ordre, niveau, titre, point_de_vue_id, lieu_id, modifie_le)
        VALUES (4, NULL, 2, 0, 'Autre', 1, 1, 'x');
      INSERT INTO noeud_personnage VALUES (3, 2), (4, 2);
      INSERT INTO relation (a_id, b_id) VALUES (1, 2);
      INSERT INTO arc_etape (personnage_id, noeud_id) VALUES (2, 3), (2, 4);
      INSERT INTO noeud_fil VALUES (3, 1), (4, 1);
      INSERT INTO noeud_element VALUES (3, 2), (4, 2);
      INSERT INTO version (noeud_id, texte_md, mots, cree_le) VALUES (3, 'a', 1, 'x');
      INSERT INTO commentaire (noeud_id, extrait, cree_le) VALUES (3, 'a', 'x');
      INSERT INTO corbeille (titre, niveau, parent_id, mots, contenu, supprime_le) VALUES ('t', 0, 99, 0, '{}', 'x');
    )sql"));
  }
  // A fresh connection: foreign keys are on for every connection to a book.
  Connexion c = ouvrir(chemin);
  // The deletion has to pass through two levels: 1 takes 2 with it, and 2 takes 3. Only node 4 is
  // left, so group_concat gives the single text "4".
  ASSERT_TRUE(c.executer("DELETE FROM noeud WHERE id = 1"));
  EXPECT_EQ(c.valeur<std::string>("SELECT group_concat(id) FROM noeud").value(), "4");
  for (const char* table : {"noeud_personnage", "arc_etape", "noeud_fil", "noeud_element"})
    EXPECT_EQ(entier(c, std::string("SELECT COUNT(*) FROM ") + table + " WHERE noeud_id = 3"), 0) << table;
  // Both tables held one row, on node 3, so the full count must be zero.
  EXPECT_EQ(entier(c, "SELECT COUNT(*) FROM version") + entier(c, "SELECT COUNT(*) FROM commentaire"), 0);
  EXPECT_EQ(entier(c, "SELECT COUNT(*) FROM corbeille"), 1);  // its parent_id names no row and needs none

  // The same deletion has two effects. Node 4 stays but loses its point of view and its place (SET
  // NULL), whereas the relation between characters 1 and 2 goes with character 1 (CASCADE).
  ASSERT_TRUE(c.executer("DELETE FROM personnage WHERE id = 1; DELETE FROM element WHERE id = 1;"));
  EXPECT_EQ(entier(c, "SELECT COUNT(*) FROM noeud WHERE id = 4 AND point_de_vue_id IS NULL AND lieu_id IS NULL"), 1);
  EXPECT_EQ(entier(c, "SELECT COUNT(*) FROM relation"), 0);
  // Now the links are removed from their other end: those of node 4 go because character 2, thread
  // 1 and object 2 disappear, and the attachment goes with its note. The node itself must remain,
  // as deleting cards never deletes text.
  ASSERT_TRUE(c.executer("DELETE FROM personnage; DELETE FROM fil; DELETE FROM element; DELETE FROM note;"));
  for (const char* table : {"noeud_personnage", "arc_etape", "noeud_fil", "noeud_element", "piece"})
    EXPECT_EQ(entier(c, std::string("SELECT COUNT(*) FROM ") + table), 0) << table;
  EXPECT_EQ(entier(c, "SELECT COUNT(*) FROM noeud"), 1);
  EXPECT_EQ(controle_rapide(chemin), "ok");
}

// ---------------------------------------------------------------------------------------------
// Upgrade

TEST(MiseANiveau, LesLieuxDevenusFichesDeLieu) {
  // Places become cards of the sort 'lieu': ordinary spaces are trimmed at both ends, names are
  // then compared exactly, and a card takes the number of its first scene as ordre. In the first
  // case " Port " (101) and "Port" (102) share the card {"Port", 101}, "port" (103) gets its own,
  // and the empty or blank places of 104 and 105 get none. Tabs, line ends and the no-break space
  // (C2 A0 in UTF-8) are kept.
  struct Cas {
    const char* nom;
    std::vector<std::string> lieux;                       // of the scenes 101, 102, … in order
    std::vector<std::pair<std::string, double>> fiches;  // name and ordre, by name
    std::vector<std::optional<std::string>> lieu_de;      // the card each scene points to
  } cas[] = {
      {"espaces et casse",
       {" Port ", "Port", "port", "", "   "},
       {{"Port", 101}, {"port", 103}},
       {"Port", "Port", "port", std::nullopt, std::nullopt}},
      {"seules les espaces sont retirees",
       {"\tPort", "Port\n", "Port", " \xC2\xA0Port"},
       {{"\tPort", 101}, {"Port", 103}, {"Port\n", 102}, {"\xC2\xA0Port", 104}},
       {"\tPort", "Port\n", "Port", "\xC2\xA0Port"}},
      {"l'ordre est le plus petit id", {"Gare", "Port", "Gare "}, {{"Gare", 101}, {"Port", 102}}, {"Gare", "Port", "Gare"}},
      {"aucun lieu", {"", "  "}, {}, {std::nullopt, std::nullopt}},
  };
  for (const Cas& k : cas) {
    SCOPED_TRACE(k.nom);
    DossierTemporaire d;
    // No places are passed here, because the loop below inserts the scenes with explicit ids, on
    // which the expected ordre values depend.
    fs::path chemin = fichier(d, "ancien.korvex", schema_version_1);
    {
      Connexion c = ouvrir(chemin);
      // Scene ids from 101, in the order of the case.
      for (std::size_t i = 0; i < k.lieux.size(); ++i)
        ASSERT_TRUE(c.modifier("INSERT INTO noeud (id, parent_id, ordre, niveau, titre, lieu, modifie_le) "
                               "VALUES (?1, 100, ?1, 1, 'Scène', ?2, 'x')",
                               std::int64_t(101 + i), k.lieux[i]));
      auto ok = mettre_a_niveau(c, 1);
      ASSERT_TRUE(ok) << ok.error();
    }
    EXPECT_EQ(controle_rapide(chemin), "ok");
    Connexion c = ouvrir(chemin, Ouverture::lecture_seule);
    // Sorted by name in byte order, which the expected lists must follow: "\tPort" comes before
    // "Port", then "Port\n", and the name starting with C2 A0 is last. Upper case comes before
    // lower case for the same reason.
    auto fiches = c.preparer("SELECT nom, ordre, sorte, surnoms, description, champs_libres, image IS NULL "
                             "FROM element ORDER BY nom")
                      ->lignes([](Instruction& l) -> base::Res<std::pair<std::string, double>> {
                        std::string nom, sorte, surnoms, description, champs;
                        double ordre = 0;
                        bool sans_image = false;
                        if (auto ok = l.colonnes(nom, ordre, sorte, surnoms, description, champs, sans_image); !ok)
                          return std::unexpected(ok.error());
                        // Joins four columns to check them at once: 'lieu', then '[]' for surnoms,
                        // an empty description and '[]' for champs_libres give "lieu[][]". A card
                        // made by the upgrade holds nothing but its name and its order.
                        EXPECT_EQ(sorte + surnoms + description + champs, "lieu[][]");
                        EXPECT_TRUE(sans_image);
                        return std::pair{nom, ordre};
                      });
    ASSERT_TRUE(fiches) << fiches.error();
    EXPECT_EQ(*fiches, k.fiches);
    // The LEFT JOIN keeps scenes without a card, whose name then reads as an empty optional.
    // Chapter 100 is excluded and the rows are sorted by id, so row i is scene 101 + i, the one
    // made from the i-th place.
    auto lieux = c.preparer("SELECT n.lieu, e.nom FROM noeud n LEFT JOIN element e ON e.id = n.lieu_id "
                            "WHERE n.id > 100 ORDER BY n.id")
                     ->lignes([](Instruction& l) -> base::Res<std::pair<std::string, std::optional<std::string>>> {
                       std::string lieu;
                       std::optional<std::string> fiche;
                       if (auto ok = l.colonnes(lieu, fiche); !ok) return std::unexpected(ok.error());
                       return std::pair{lieu, fiche};
                     });
    ASSERT_TRUE(lieux) << lieux.error();
    // Fatal, because the loop below uses one index for both lists.
    ASSERT_EQ(lieux->size(), k.lieux.size());
    for (std::size_t i = 0; i < k.lieux.size(); ++i) {
      EXPECT_EQ((*lieux)[i].first, k.lieux[i]) << "the old place stays as it was";
      EXPECT_EQ((*lieux)[i].second, k.lieu_de[i]) << i;
    }
    // The chapter has the default empty place, so it must not be given a card either.
    EXPECT_EQ(entier(c, "SELECT COUNT(*) FROM noeud WHERE id = 100 AND lieu_id IS NULL"), 1);
  }
}

std::string texte_bilingue(bool anglais, const char* fr, const char* en) { return anglais ? en : fr; }

// What a refused or failed upgrade must leave: the file of version 1, as it was.
void verifier_intact(const fs::path& chemin, std::int64_t version) {
  // Expects a book made by fichier() with the single place " Port ". The chapter's empty place
  // comes first, then the separator, then the scene's, which gives "| Port "; the spaces show that
  // trimming was not written back. The names looked up are things the second script creates, so
  // finding one would mean that part of it stayed.
  EXPECT_EQ(controle_rapide(chemin), "ok");
  Connexion c = ouvrir(chemin, Ouverture::lecture_seule);
  EXPECT_EQ(entier(c, "PRAGMA user_version"), version);
  EXPECT_EQ(entier(c, "SELECT COUNT(*) FROM sqlite_schema WHERE name IN ('element', 'noeud_element', 'corbeille')"), 0);
  EXPECT_FALSE(colonne_existe(c, "noeud", "lieu_id"));
  EXPECT_EQ(c.valeur<std::string>("SELECT group_concat(lieu, '|') FROM noeud").value(), "| Port ");
}

// Only version 1 can be upgraded. Version 2 is refused as well, being the current format with
// nothing to do, and so are numbers below 1 or above 2.
TEST(MiseANiveau, VersionsInconnuesRefusees) {
  struct Cas {
    std::int64_t version;
    bool anglais;
  } cas[] = {{0, false}, {-1, false}, {2, false}, {3, false}, {0, true}, {3, true}};
  for (const Cas& k : cas) {
    SCOPED_TRACE(k.version);
    // The message follows the language set when the upgrade is refused, so it has to be chosen
    // before the call.
    definir_langue(k.anglais ? "en" : "fr");
    DossierTemporaire d;
    // The number in the file is made equal to the one passed to mettre_a_niveau, so that
    // verifier_intact can also tell that user_version was not changed.
    std::string sql = remplacer(schema_version_1, "PRAGMA user_version = 1", "PRAGMA user_version = " + std::to_string(k.version));
    fs::path chemin = fichier(d, "livre.korvex", sql, {" Port "});
    {
      Connexion c = ouvrir(chemin);
      auto r = mettre_a_niveau(c, k.version);
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), texte_bilingue(k.anglais, "Mise à niveau du livre impossible : version inconnue.",
                                          "The book cannot be upgraded: unknown version."));
    }
    verifier_intact(chemin, k.version);
  }
  // The language outlives the test, and later tests compare French messages.
  definir_langue("fr");
}

TEST(MiseANiveau, UnEchecAnnuleToutLaMiseANiveau) {
  // Each book already contains one thing that the second script wants to create, so the script
  // fails at that statement and the upgrade returns a French prefix followed by SQLite's own text.
  struct Cas {
    const char* nom;
    std::string sql;
    std::string erreur;
  } cas[] = {
      // Script 2 stops at its first step, halfway (after the places) or at its last table.
      {"table element deja la", schema_version_1 + "CREATE TABLE element (x);",
       "Mise à niveau du livre impossible : table element already exists"},
      {"colonne lieu_id deja la", schema_version_1 + "ALTER TABLE noeud ADD COLUMN lieu_id INTEGER;",
       "Mise à niveau du livre impossible : duplicate column name: lieu_id"},
      {"table version deja la", schema_version_1 + "CREATE TABLE version (x);",
       "Mise à niveau du livre impossible : table version already exists"},
      {"table commentaire deja la", schema_version_1 + "CREATE TABLE commentaire (x);",
       "Mise à niveau du livre impossible : table commentaire already exists"},
  };
  for (const Cas& k : cas) {
    SCOPED_TRACE(k.nom);
    DossierTemporaire d;
    fs::path chemin = fichier(d, "livre.korvex", k.sql, {" Port "});
    {
      Connexion c = ouvrir(chemin);
      auto r = mettre_a_niveau(c, 1);
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), k.erreur);
    }
    Connexion c = ouvrir(chemin, Ouverture::lecture_seule);
    EXPECT_EQ(entier(c, "PRAGMA user_version"), 1);
    // The table element is not in this list because the first case creates one itself. The three
    // names here are created by none of the cases, so a count above zero could only come from a
    // script that was not undone.
    EXPECT_EQ(entier(c, "SELECT COUNT(*) FROM sqlite_schema WHERE name IN ('noeud_element', 'corbeille', 'note')"), 0);
    EXPECT_EQ(c.valeur<std::string>("SELECT group_concat(lieu, '|') FROM noeud").value(), "| Port ");
    EXPECT_EQ(controle_rapide(chemin), "ok");
  }
  // The whole upgrade, undone: lieu_id and the place cards are gone with the rest.
  DossierTemporaire d;
  // A commentaire table makes the script fail at its last table, when the column, the cards and
  // the other tables have already been made; this is the case with the most to undo.
  fs::path chemin = fichier(d, "livre.korvex", schema_version_1 + "CREATE TABLE commentaire (x);", {" Port "});
  {
    Connexion c = ouvrir(chemin);
    ASSERT_FALSE(mettre_a_niveau(c, 1));
  }
  Connexion c = ouvrir(chemin, Ouverture::lecture_seule);
  EXPECT_FALSE(colonne_existe(c, "noeud", "lieu_id"));
  // A missing table answers false like a missing column, so this shows that element itself is
  // gone.
  EXPECT_FALSE(colonne_existe(c, "element", "nom"));
  EXPECT_EQ(controle_rapide(chemin), "ok");

  // A transaction that cannot begin answers SQLite's own text, without prefix.
  Connexion occupee = ouvrir(fichier(d, "autre.korvex", schema_version_1));
  // mettre_a_niveau starts its own transaction and SQLite does not nest BEGIN, so a caller must
  // not have one open on the connection it passes.
  ASSERT_TRUE(occupee.executer("BEGIN"));
  auto r = mettre_a_niveau(occupee, 1);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "cannot start a transaction within a transaction");
}

// ---------------------------------------------------------------------------------------------
// Required columns

TEST(Colonnes, VerifierColonnes) {
  // The columns looked for exist in both versions, so the check passes before and after an
  // upgrade, and extra columns do no harm. Cases that remove a column start from
  // structure_version_1, without the rows, because the INSERT into livre names identifiant and
  // niveaux and would fail. In the case without noeud, livre has the columns it needs, so the
  // missing table alone decides the result.
  struct Cas {
    const char* nom;
    std::string sql;
    bool attendu;
  } cas[] = {
      {"version 1", schema_version_1, true},
      {"version 2", std::string(script_schema_1) + std::string(script_schema_2), true},
      {"colonne en plus", schema_version_1 + "ALTER TABLE livre ADD COLUMN plus TEXT;", true},
      {"sans noeud.echeance", remplacer(structure_version_1, "echeance TEXT,", ""), false},
      {"sans livre.identifiant", remplacer(structure_version_1, "identifiant TEXT NOT NULL DEFAULT '',", ""), false},
      {"sans livre.niveaux", remplacer(structure_version_1, "niveaux INTEGER NOT NULL,", ""), false},
      {"sans livre.objectif_seance", remplacer(structure_version_1, "objectif_seance INTEGER,", ""), false},
      {"sans table noeud", "CREATE TABLE livre (niveaux, identifiant, objectif_seance);", false},
      {"base vide", "", false},
      // The check itself fails (a view over a table that is gone): a missing column.
      {"requete en echec", schema_version_1 + "DROP TABLE noeud; CREATE TABLE absente (x); "
                           "CREATE VIEW noeud AS SELECT x AS echeance FROM absente; DROP TABLE absente;", false},
  };
  for (const Cas& k : cas) {
    SCOPED_TRACE(k.nom);
    DossierTemporaire d;
    fs::path chemin = fichier(d, "livre.korvex", k.sql);
    // Every file here is sound for SQLite, even the one whose view has lost its table, so a false
    // answer below comes from the structure and not from damage.
    EXPECT_EQ(controle_rapide(chemin), "ok");
    Connexion c = ouvrir(chemin, Ouverture::lecture_seule);
    EXPECT_EQ(verifier_colonnes(c), k.attendu);
  }
}

TEST(Colonnes, ColonneExiste) {
  Connexion c = nouveau_livre_en_memoire();
  // The column name is compared with its case, while the table name follows SQLite, which ignores
  // it. An unknown table and empty names answer false instead of failing. Names are handled as
  // plain values, so the one containing a DROP statement is just a table that does not exist.
  struct Cas {
    const char* table;
    const char* colonne;
    bool attendu;
  } cas[] = {
      {"livre", "titre", true},
      {"noeud", "lieu_id", true},
      {"livre", "TITRE", false},  // names compare exactly
      {"Livre", "titre", true},   // SQLite's own rule for table names
      {"livre", "absente", false},
      {"absente", "titre", false},
      {"livre'); DROP TABLE livre; --", "titre", false},
      {"", "", false},
  };
  for (const Cas& k : cas) EXPECT_EQ(colonne_existe(c, k.table, k.colonne), k.attendu) << k.table << "." << k.colonne;
  // Asked after all the cases, on the same connection: livre must still be there once the name
  // containing DROP TABLE has been looked up.
  EXPECT_TRUE(colonne_existe(c, "livre", "titre")) << "nothing was run from the names";
}

}  // namespace
}  // namespace korvex
