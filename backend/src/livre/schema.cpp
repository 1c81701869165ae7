/*
 * Holds the SQL that builds a book's tables and the code that takes a book from version 1 to
 * version 2 and checks its columns. The second script only works on top of the first, since it
 * alters `noeud` and reads the places stored there. Neither script opens a transaction or writes
 * the version number: `mettre_a_niveau` does both around the second one. The column checks are
 * separate and only read, so they can run on a connection opened read-only. Nothing is kept
 * between calls; all state is in the connection passed in.
 */
#include "livre/schema.hpp"

#include "application/langue.hpp"

namespace korvex {

// Editing this text changes nothing in books that already exist, while the second script counts on
// the columns named here, `noeud.lieu` among them. The check on `livre.id` limits that table to
// one row, which is why the identifiant can be read with `WHERE id = 1`. Deleting a node deletes
// its whole subtree through `parent_id`, but deleting a character only empties `point_de_vue_id`
// in the nodes that used it. SQLite applies these rules only on connections where foreign keys are
// turned on.
const std::string_view script_schema_1 = R"sql(
CREATE TABLE livre (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  titre TEXT NOT NULL,
  identifiant TEXT NOT NULL DEFAULT '',
  auteur TEXT NOT NULL DEFAULT '',
  genre TEXT NOT NULL,
  niveaux INTEGER NOT NULL,
  options TEXT NOT NULL DEFAULT '{}',
  objectif_total INTEGER,
  unite_objectif TEXT NOT NULL DEFAULT 'mots',
  date_limite TEXT,
  objectif_jour INTEGER,
  objectif_seance INTEGER,
  reglages TEXT NOT NULL DEFAULT '{}',
  cree_le TEXT NOT NULL,
  modifie_le TEXT NOT NULL,
  ouvert_par TEXT
);

CREATE TABLE personnage (
  id INTEGER PRIMARY KEY,
  nom TEXT NOT NULL,
  surnoms TEXT NOT NULL DEFAULT '[]',
  role TEXT NOT NULL DEFAULT '',
  image BLOB,
  description TEXT NOT NULL DEFAULT '',
  passe TEXT NOT NULL DEFAULT '',
  motivation TEXT NOT NULL DEFAULT '',
  peur TEXT NOT NULL DEFAULT '',
  objectif TEXT NOT NULL DEFAULT '',
  arc_debut TEXT NOT NULL DEFAULT '',
  arc_fin TEXT NOT NULL DEFAULT '',
  champs_libres TEXT NOT NULL DEFAULT '[]',
  ordre REAL NOT NULL DEFAULT 0
);

CREATE TABLE noeud (
  id INTEGER PRIMARY KEY,
  parent_id INTEGER REFERENCES noeud(id) ON DELETE CASCADE,
  ordre REAL NOT NULL,
  niveau INTEGER NOT NULL,
  titre TEXT NOT NULL,
  texte_md TEXT NOT NULL DEFAULT '',
  resume TEXT NOT NULL DEFAULT '',
  statut TEXT NOT NULL DEFAULT 'brouillon',
  point_de_vue_id INTEGER REFERENCES personnage(id) ON DELETE SET NULL,
  lieu TEXT NOT NULL DEFAULT '',
  date_histoire TEXT NOT NULL DEFAULT '',
  couleur TEXT NOT NULL DEFAULT '',
  mots INTEGER NOT NULL DEFAULT 0,
  objectif INTEGER,
  echeance TEXT,
  modifie_le TEXT NOT NULL
);

CREATE INDEX noeud_parent ON noeud (parent_id, ordre);

CREATE TABLE noeud_personnage (
  noeud_id INTEGER NOT NULL REFERENCES noeud(id) ON DELETE CASCADE,
  personnage_id INTEGER NOT NULL REFERENCES personnage(id) ON DELETE CASCADE,
  PRIMARY KEY (noeud_id, personnage_id)
);

CREATE TABLE relation (
  id INTEGER PRIMARY KEY,
  a_id INTEGER NOT NULL REFERENCES personnage(id) ON DELETE CASCADE,
  b_id INTEGER NOT NULL REFERENCES personnage(id) ON DELETE CASCADE,
  type TEXT NOT NULL DEFAULT '',
  description TEXT NOT NULL DEFAULT ''
);

CREATE TABLE arc_etape (
  id INTEGER PRIMARY KEY,
  personnage_id INTEGER NOT NULL REFERENCES personnage(id) ON DELETE CASCADE,
  noeud_id INTEGER NOT NULL REFERENCES noeud(id) ON DELETE CASCADE,
  note TEXT NOT NULL DEFAULT ''
);

CREATE TABLE fil (
  id INTEGER PRIMARY KEY,
  nom TEXT NOT NULL,
  couleur TEXT NOT NULL DEFAULT '',
  ordre REAL NOT NULL DEFAULT 0
);

CREATE TABLE noeud_fil (
  noeud_id INTEGER NOT NULL REFERENCES noeud(id) ON DELETE CASCADE,
  fil_id INTEGER NOT NULL REFERENCES fil(id) ON DELETE CASCADE,
  PRIMARY KEY (noeud_id, fil_id)
);

CREATE TABLE activite_jour (
  date TEXT NOT NULL PRIMARY KEY,
  ajoutes INTEGER NOT NULL DEFAULT 0,
  retires INTEGER NOT NULL DEFAULT 0
);

CREATE TABLE seance (
  id INTEGER PRIMARY KEY,
  debut TEXT NOT NULL,
  fin TEXT NOT NULL,
  mots_debut INTEGER NOT NULL,
  mots_fin INTEGER NOT NULL,
  mots_ajoutes INTEGER NOT NULL DEFAULT 0,
  mots_retires INTEGER NOT NULL DEFAULT 0
);
)sql";

// No IF NOT EXISTS: a version 1 file that already has one of these tables is not what it claims
// to be, and its upgrade fails (rolled back) rather than mixing two formats.
const std::string_view script_schema_2 = R"sql(
CREATE TABLE element (
  id INTEGER PRIMARY KEY,
  sorte TEXT NOT NULL CHECK (sorte IN ('lieu', 'objet')),
  nom TEXT NOT NULL,
  surnoms TEXT NOT NULL DEFAULT '[]',
  image TEXT,
  description TEXT NOT NULL DEFAULT '',
  champs_libres TEXT NOT NULL DEFAULT '[]',
  ordre REAL NOT NULL DEFAULT 0
);

CREATE TABLE noeud_element (
  noeud_id INTEGER NOT NULL REFERENCES noeud(id) ON DELETE CASCADE,
  element_id INTEGER NOT NULL REFERENCES element(id) ON DELETE CASCADE,
  PRIMARY KEY (noeud_id, element_id)
);

ALTER TABLE noeud ADD COLUMN lieu_id INTEGER REFERENCES element(id) ON DELETE SET NULL;

-- The free-text places of version 1 become place cards: one per distinct text once its spaces
-- (and only spaces) are trimmed, compared case-sensitively, ordered by its first node.
INSERT INTO element (sorte, nom, ordre)
  SELECT 'lieu', trim(lieu), MIN(id) FROM noeud WHERE trim(lieu) <> '' GROUP BY trim(lieu);

UPDATE noeud
  SET lieu_id = (SELECT element.id FROM element
                 WHERE element.sorte = 'lieu' AND element.nom = trim(noeud.lieu))
  WHERE trim(lieu) <> '';

CREATE TABLE version (
  id INTEGER PRIMARY KEY,
  noeud_id INTEGER NOT NULL REFERENCES noeud(id) ON DELETE CASCADE,
  nom TEXT NOT NULL DEFAULT '',
  texte_md TEXT NOT NULL,
  mots INTEGER NOT NULL,
  cree_le TEXT NOT NULL,
  automatique INTEGER NOT NULL DEFAULT 0
);

CREATE INDEX version_noeud ON version (noeud_id, cree_le);

CREATE TABLE corbeille (
  id INTEGER PRIMARY KEY,
  titre TEXT NOT NULL,
  niveau INTEGER NOT NULL,
  parent_id INTEGER,
  mots INTEGER NOT NULL,
  contenu TEXT NOT NULL,
  supprime_le TEXT NOT NULL
);

CREATE TABLE note (
  id INTEGER PRIMARY KEY,
  titre TEXT NOT NULL DEFAULT '',
  texte TEXT NOT NULL DEFAULT '',
  etiquettes TEXT NOT NULL DEFAULT '[]',
  liens TEXT NOT NULL DEFAULT '[]',
  ordre REAL NOT NULL DEFAULT 0,
  modifie_le TEXT NOT NULL
);

CREATE TABLE piece (
  id INTEGER PRIMARY KEY,
  note_id INTEGER NOT NULL REFERENCES note(id) ON DELETE CASCADE,
  nom TEXT NOT NULL,
  type_mime TEXT NOT NULL,
  taille INTEGER NOT NULL,
  contenu BLOB NOT NULL
);

CREATE TABLE commentaire (
  id INTEGER PRIMARY KEY,
  noeud_id INTEGER NOT NULL REFERENCES noeud(id) ON DELETE CASCADE,
  extrait TEXT NOT NULL,
  rang INTEGER NOT NULL DEFAULT 0,
  texte TEXT NOT NULL DEFAULT '',
  resolu INTEGER NOT NULL DEFAULT 0,
  cree_le TEXT NOT NULL
);

CREATE INDEX commentaire_noeud ON commentaire (noeud_id);
)sql";

// `version` is taken from the caller and not read from the file here. A book already at version 2
// is refused like any other unknown number, so call this only when an upgrade is needed.
std::expected<void, std::string> mettre_a_niveau(base::Connexion& connexion, std::int64_t version) {
  // Only version 1 is known. Refused before the transaction: a refusal never waits on a busy file.
  if (version != 1)
    return std::unexpected(bilingue("Mise à niveau du livre impossible : version inconnue.",
                                    "The book cannot be upgraded: unknown version."));
  // From here to `valider`, the new tables, the converted places and the version number form one
  // unit: any early return leaves the book at version 1.
  auto transaction = base::Transaction::commencer(connexion);
  // Unlike the file errors elsewhere, these answer with SQLite's message alone.
  if (!transaction) return std::unexpected(transaction.error().message);
  // Order matters inside the script: the place cards must exist before the nodes are pointed at
  // them. With node 3 holding " Paris" and node 7 "Paris", one card "Paris" is made with `ordre`
  // 3, and both nodes get its id in `lieu_id`. A node whose place is empty or only spaces keeps a
  // null `lieu_id`. The old `lieu` text is left as it was.
  if (auto ok = connexion.executer(script_schema_2); !ok)
    return std::unexpected(bilingue("Mise à niveau du livre impossible : ", "The book cannot be upgraded: ") +
                           ok.error().message);
  // SQLite keeps `user_version` in the database file itself, so it is committed or rolled back
  // with the tables. Were it written apart, a crash in between could leave version 2 tables under
  // the number 1, and the next upgrade would fail on `CREATE TABLE element`.
  if (auto ok = connexion.executer("PRAGMA user_version = 2"); !ok) return std::unexpected(ok.error().message);
  // The commit can still fail, for example on a full disk, so success is answered only after it.
  if (auto ok = transaction->valider(); !ok) return std::unexpected(ok.error().message);
  return {};
}

// Both names are bound as values, so they need no quoting. The column name is compared with its
// exact case.
bool colonne_existe(base::Connexion& connexion, std::string_view table, std::string_view colonne) {
  // A view or a virtual table in the place of a table reads as missing: a book keeps its rows in
  // its own tables, and views are off on its connections.
  auto nombre = connexion.valeur<std::int64_t>(
      "SELECT COUNT(*) FROM pragma_table_list(?1) AS t, pragma_table_info(?1) AS c "
      "WHERE t.schema = 'main' AND t.type = 'table' AND c.name = ?2",
      table, colonne);
  // A failed query also answers false: the caller cannot tell an unreadable file from a missing
  // column.
  return nombre && *nombre == 1;
}

// These four columns all come from the first script, so books of both versions pass. This does not
// tell the versions apart, nor does it look at column types or rows.
bool verifier_colonnes(base::Connexion& connexion) {
  return colonne_existe(connexion, "livre", "niveaux") && colonne_existe(connexion, "livre", "identifiant") &&
         colonne_existe(connexion, "livre", "objectif_seance") && colonne_existe(connexion, "noeud", "echeance");
}

}  // namespace korvex
