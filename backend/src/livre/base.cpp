/*
 * Turns SQLite's C calls into the `Res` values of the header: a result code is checked where it
 * arises and its message is copied out before the SQLite object goes away. Control runs from an
 * opening function through `regler`, which configures the new handle, to `preparer`, whose
 * statement is bound, stepped, then read column by column. Statements and transactions keep plain
 * pointers to their connection's handle or object, so the connection has to outlive them. A
 * `Connexion` must also stay where it is in memory while a `Transaction` is open on it.
 */
#include "livre/base.hpp"

#include <ostream>

namespace korvex::base {
namespace {

constexpr int attente_occupe_ms = 5000;

// A book is outside input (4 in the header): nothing written in its schema runs as code of its
// own, and no statement can damage the file on purpose. The book format has no trigger and no
// view; foreign-key actions are not triggers of the schema and still run.
struct Reglage {
  int option;
  int valeur;
};
// `regler` applies each row through one variadic call, so a new row must be an option that takes
// an int and reports its state through an int pointer.
constexpr Reglage reglages_livre[] = {
    {SQLITE_DBCONFIG_DEFENSIVE, 1},
    {SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0},  // only innocuous functions in CHECK, DEFAULT, generated columns, indexes
    {SQLITE_DBCONFIG_ENABLE_TRIGGER, 0},
    {SQLITE_DBCONFIG_ENABLE_VIEW, 0},
};

const char* nom_type(int type) {
  switch (type) {
    case SQLITE_INTEGER: return "Integer";
    case SQLITE_FLOAT: return "Real";
    case SQLITE_TEXT: return "Text";
    case SQLITE_BLOB: return "Blob";
    default: return "Null";
  }
}

}  // namespace

std::ostream& operator<<(std::ostream& flux, const Echec& echec) { return flux << echec.message; }

// ---------------------------------------------------------------------------------------------
// Connexion

Res<Connexion> Connexion::regler(sqlite3* db, int code) {
  Connexion connexion(db);  // owns the handle even when opening failed
  if (code != SQLITE_OK) {
    // SQLite leaves the handle null when it could not allocate one; only the code can then supply
    // a message.
    std::string message = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(code);
    return std::unexpected(Echec{message});
  }
  // An SQLite that cannot take one of these settings leaves the connection unprotected: refused.
  for (const Reglage& r : reglages_livre) {
    // -1 matches neither 0 nor 1, so a setting that SQLite never reports back cannot pass for
    // applied.
    int applique = -1;
    if (sqlite3_db_config(db, r.option, r.valeur, &applique) != SQLITE_OK || applique != r.valeur)
      return std::unexpected(Echec{"connection setting " + std::to_string(r.option) + " unavailable"});
  }
  sqlite3_extended_result_codes(db, 1);
  sqlite3_busy_timeout(db, attente_occupe_ms);
  if (auto ok = connexion.executer("PRAGMA foreign_keys = 1"); !ok) return std::unexpected(ok.error());
  return connexion;
}

Res<Connexion> Connexion::ouvrir(const fs::path& chemin, Ouverture mode) {
  // Without SQLite's own mutex, two threads must not use one connection at the same time.
  int drapeaux = SQLITE_OPEN_NOMUTEX;
  switch (mode) {
    case Ouverture::lecture_ecriture: drapeaux |= SQLITE_OPEN_READWRITE; break;
    case Ouverture::lecture_ecriture_creation: drapeaux |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE; break;
    case Ouverture::lecture_seule: drapeaux |= SQLITE_OPEN_READONLY; break;
  }
  sqlite3* db = nullptr;
  int code = sqlite3_open_v2(chemin.c_str(), &db, drapeaux, nullptr);
  return regler(db, code);
}

Res<Connexion> Connexion::en_memoire() {
  sqlite3* db = nullptr;
  int code = sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  return regler(db, code);
}

Connexion& Connexion::operator=(Connexion&& autre) noexcept {
  // Moving a connection onto itself would otherwise close the handle and then keep it.
  if (this != &autre) {
    sqlite3_close_v2(db_);
    db_ = std::exchange(autre.db_, nullptr);
  }
  return *this;
}

Connexion::~Connexion() { sqlite3_close_v2(db_); }

std::string Connexion::message() const { return db_ != nullptr ? sqlite3_errmsg(db_) : "no database"; }

Res<void> Connexion::executer(std::string_view sql) {
  // `sqlite3_exec` needs a terminated string, which a view does not promise.
  std::string texte(sql);
  char* erreur = nullptr;
  // Execution stops at the first failing statement; the effects of earlier ones stay unless a
  // transaction surrounds them.
  if (sqlite3_exec(db_, texte.c_str(), nullptr, nullptr, &erreur) == SQLITE_OK) return {};
  std::string message = erreur != nullptr ? erreur : this->message();
  sqlite3_free(erreur);
  return std::unexpected(Echec{message});
}

Res<Instruction> Connexion::preparer(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db_, sql.data(), int(sql.size()), &stmt, nullptr) != SQLITE_OK)
    return std::unexpected(Echec{message()});
  return Instruction(stmt, db_);
}

std::int64_t Connexion::dernier_id() const { return sqlite3_last_insert_rowid(db_); }

bool Connexion::en_lecture_seule() const { return sqlite3_db_readonly(db_, "main") == 1; }

Res<void> Connexion::copier_vers(Connexion& destination) {
  sqlite3_backup* copie = sqlite3_backup_init(destination.db_, "main", db_, "main");
  // SQLite records a failed start of a backup on the destination connection, not on the source.
  if (copie == nullptr) return std::unexpected(Echec{destination.message()});
  int code = sqlite3_backup_step(copie, -1);
  sqlite3_backup_finish(copie);
  if (code != SQLITE_DONE) return std::unexpected(Echec{sqlite3_errstr(code)});
  return {};
}

// `sqlite3_backup_step` answers SQLITE_OK while pages remain: 250 pages in steps of 100 give OK,
// OK, then DONE after the last 50. `pages` must not be 0, since a step would then copy nothing and
// the loop would not end; a negative value copies everything in one step.
Res<void> Connexion::copier_par_etapes(Connexion& destination, int pages) {
  sqlite3_backup* copie = sqlite3_backup_init(destination.db_, "main", db_, "main");
  if (copie == nullptr) return std::unexpected(Echec{destination.message()});
  int code = SQLITE_OK;
  while (code == SQLITE_OK) code = sqlite3_backup_step(copie, pages);
  sqlite3_backup_finish(copie);
  if (code != SQLITE_DONE) return std::unexpected(Echec{sqlite3_errstr(code)});
  return {};
}

// ---------------------------------------------------------------------------------------------
// Instruction

Instruction::~Instruction() { sqlite3_finalize(stmt_); }

Res<void> Instruction::verifier(int code) const {
  if (code == SQLITE_OK) return {};
  return std::unexpected(Echec{sqlite3_errmsg(db_)});
}

Res<void> Instruction::lier(int i, std::nullptr_t) { return verifier(sqlite3_bind_null(stmt_, i)); }
Res<void> Instruction::lier(int i, std::int64_t v) { return verifier(sqlite3_bind_int64(stmt_, i, v)); }
Res<void> Instruction::lier(int i, double v) { return verifier(sqlite3_bind_double(stmt_, i, v)); }
Res<void> Instruction::lier(int i, std::string_view v) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so the caller's text may disappear before the
  // statement runs. A view whose data pointer is null binds NULL, not an empty text.
  return verifier(sqlite3_bind_text64(stmt_, i, v.data(), v.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
}
Res<void> Instruction::lier(int i, const Octets& v) {
  return verifier(sqlite3_bind_blob64(stmt_, i, v.valeur.data(), v.valeur.size(), SQLITE_TRANSIENT));
}

Res<bool> Instruction::avancer() {
  int code = sqlite3_step(stmt_);
  if (code == SQLITE_ROW) return true;
  if (code == SQLITE_DONE) return false;
  return std::unexpected(Echec{sqlite3_errmsg(db_)});
}

Res<void> Instruction::executer() {
  for (;;) {
    auto ligne = avancer();
    if (!ligne) return std::unexpected(ligne.error());
    if (!*ligne) return {};
  }
}

// The code returned here repeats the last step's failure, which `avancer` has already reported.
void Instruction::reinitialiser() { sqlite3_reset(stmt_); }

Echec Instruction::type_invalide(int colonne, const char* attendu) const {
  const char* nom = sqlite3_column_name(stmt_, colonne);
  return Echec{std::string("Invalid column type ") + nom_type(sqlite3_column_type(stmt_, colonne)) +
         " at index: " + std::to_string(colonne) + ", name: " + (nom != nullptr ? nom : "?") +
         ", expected " + attendu};
}

bool Instruction::est_nul(int colonne) const { return sqlite3_column_type(stmt_, colonne) == SQLITE_NULL; }

Res<std::int64_t> Instruction::entier(int colonne) const {
  // The type is tested first because SQLite would convert silently: NULL would read as 0 and the
  // text "12abc" as 12.
  if (sqlite3_column_type(stmt_, colonne) != SQLITE_INTEGER)
    return std::unexpected(type_invalide(colonne, "Integer"));
  return sqlite3_column_int64(stmt_, colonne);
}

Res<double> Instruction::reel(int colonne) const {
  int type = sqlite3_column_type(stmt_, colonne);
  if (type != SQLITE_FLOAT && type != SQLITE_INTEGER) return std::unexpected(type_invalide(colonne, "Real"));
  return sqlite3_column_double(stmt_, colonne);
}

Res<std::string> Instruction::texte(int colonne) const {
  if (sqlite3_column_type(stmt_, colonne) != SQLITE_TEXT) return std::unexpected(type_invalide(colonne, "Text"));
  const auto* octets = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, colonne));
  // The length is asked for after the text pointer, so it counts the bytes of that UTF-8 form, and
  // zero bytes inside the text are kept.
  return std::string(octets, std::size_t(sqlite3_column_bytes(stmt_, colonne)));
}

Res<Octets> Instruction::octets(int colonne) const {
  int type = sqlite3_column_type(stmt_, colonne);
  if (type != SQLITE_BLOB && type != SQLITE_TEXT) return std::unexpected(type_invalide(colonne, "Blob"));
  const auto* debut = static_cast<const char*>(sqlite3_column_blob(stmt_, colonne));
  std::size_t taille = std::size_t(sqlite3_column_bytes(stmt_, colonne));
  // SQLite gives a null pointer for a zero-length blob.
  return Octets{debut != nullptr ? std::string(debut, taille) : std::string()};
}

Res<bool> Instruction::booleen(int colonne) const {
  auto v = entier(colonne);
  if (!v) return std::unexpected(v.error());
  // A stored 2 fails with "Invalid column type Integer … expected Boolean 0 or 1".
  if (*v != 0 && *v != 1) return std::unexpected(type_invalide(colonne, "Boolean 0 or 1"));
  return *v == 1;
}

// ---------------------------------------------------------------------------------------------
// Transaction

Res<Transaction> Transaction::commencer(Connexion& connexion) {
  // IMMEDIATE takes the write lock now, so a wait on a busy file happens here and not at the first
  // write. SQLite refuses a BEGIN inside an open transaction, so these do not nest.
  if (auto ok = connexion.executer("BEGIN IMMEDIATE"); !ok) return std::unexpected(ok.error());
  return Transaction(connexion);
}

Transaction::~Transaction() {
  // The pointer is null after a commit or a move. The result is dropped because a destructor
  // cannot report it, and SQLite may already have rolled back by itself.
  if (connexion_ != nullptr) (void)connexion_->executer("ROLLBACK");
}

// Must not be called again after it succeeds, as the connection pointer is then null.
Res<void> Transaction::valider() {
  auto ok = connexion_->executer("COMMIT");
  if (ok) connexion_ = nullptr;  // a failed commit still rolls back when dropped
  return ok;
}

}  // namespace korvex::base
