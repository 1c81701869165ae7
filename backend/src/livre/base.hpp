#pragma once
// A thin RAII layer over SQLite: every failure is a value carrying SQLite's own message, every
// read is typed.
//
// 0. A failure of this layer is an `Echec`: SQLite's message, or one of this layer's own (2 and 3
//    below), in English. It is not a text for the author: the commands make theirs from it in
//    one place (`echec_fichier`, application/commandes.hpp). The code above this layer gives the
//    same type to the other failures of a book file that the author reads as file errors (the
//    file system's message while a book is created, a branch of the tree that cannot be stored).
//
// 1. A connection, a statement and a transaction each own their SQLite object and release it
//    when dropped; a transaction that was not committed is rolled back.
// 2. A read never guesses: NULL where a value is required, or a value of another storage class,
//    is a failure ("Invalid column type …"), never a silent 0 or "". Only an integer read as a
//    real number is accepted (SQLite may store a REAL column's whole values as integers).
// 3. A query that must return one row and returns none fails with "Query returned no rows".
// 4. Connections to a book use extended result codes, wait up to 5000 ms on a busy file and
//    enforce foreign keys. A book is outside input, so they also run in SQLite's defensive mode,
//    with an untrusted schema (only innocuous functions in it) and with triggers and views
//    turned off: a statement of ours never runs SQL that the file brought. A connection that
//    cannot take these settings fails to open.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <iosfwd>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <sqlite3.h>

namespace korvex::base {

namespace fs = std::filesystem;

struct Echec {
  std::string message;

  // Whether it is the failure with this message (`aucune_ligne`).
  bool operator==(std::string_view autre) const { return message == autre; }
};

// The message, for logs, benchmarks and test reports.
std::ostream& operator<<(std::ostream& flux, const Echec& echec);

template <class T>
using Res = std::expected<T, Echec>;

inline constexpr std::string_view aucune_ligne = "Query returned no rows";

// a + b held at the 64-bit bounds instead of overflowing: the integers of a damaged book may be
// anything, and a sum of them must still be a number.
[[nodiscard]] inline std::int64_t plus_sature(std::int64_t a, std::int64_t b) {
  std::int64_t somme = 0;
  if (__builtin_add_overflow(a, b, &somme))
    return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
  return somme;
}

// Bytes of a BLOB value.
struct Octets {
  std::string valeur;
};

enum class Ouverture {
  lecture_ecriture,           // an existing file, for writing
  lecture_ecriture_creation,  // created when missing
  lecture_seule,              // an existing file, read-only
};

class Instruction;

class Connexion {
 public:
  // Opens a file with the book settings of 4 above.
  [[nodiscard]] static Res<Connexion> ouvrir(const fs::path& chemin, Ouverture mode);
  // A private in-memory database with the same settings.
  [[nodiscard]] static Res<Connexion> en_memoire();

  Connexion(Connexion&& autre) noexcept : db_(std::exchange(autre.db_, nullptr)) {}
  Connexion& operator=(Connexion&& autre) noexcept;
  Connexion(const Connexion&) = delete;
  Connexion& operator=(const Connexion&) = delete;
  ~Connexion();

  // Runs one or several statements without parameters.
  [[nodiscard]] Res<void> executer(std::string_view sql);
  // Prepares one statement.
  [[nodiscard]] Res<Instruction> preparer(std::string_view sql);
  // The first column of the only row of a query (3 above), read as T.
  template <class T, class... P>
  [[nodiscard]] Res<T> valeur(std::string_view sql, const P&... parametres);
  // Runs one statement with its parameters to its end; answers the number of rows changed.
  template <class... P>
  [[nodiscard]] Res<std::int64_t> modifier(std::string_view sql, const P&... parametres);

  [[nodiscard]] std::int64_t dernier_id() const;
  // Whether SQLite opened the main database read-only (a file or folder that cannot be written).
  [[nodiscard]] bool en_lecture_seule() const;
  // Copies the whole database into `destination` with the online backup interface.
  [[nodiscard]] Res<void> copier_vers(Connexion& destination);
  // The same copy in steps of `pages` pages, each following the previous one without pause until
  // the copy is done. A step that fails ends the copy at once with its failure, a busy or locked
  // source included (no wait, no retry).
  [[nodiscard]] Res<void> copier_par_etapes(Connexion& destination, int pages);

  [[nodiscard]] sqlite3* brut() const { return db_; }
  [[nodiscard]] std::string message() const;

 private:
  explicit Connexion(sqlite3* db) : db_(db) {}
  static Res<Connexion> regler(sqlite3* db, int code);
  sqlite3* db_ = nullptr;
};

// One prepared statement. Parameters are numbered from 1; columns from 0.
class Instruction {
 public:
  Instruction(Instruction&& autre) noexcept
      : stmt_(std::exchange(autre.stmt_, nullptr)), db_(autre.db_) {}
  Instruction& operator=(Instruction&&) = delete;
  Instruction(const Instruction&) = delete;
  ~Instruction();

  [[nodiscard]] Res<void> lier(int i, std::nullptr_t);
  [[nodiscard]] Res<void> lier(int i, std::int64_t v);
  [[nodiscard]] Res<void> lier(int i, int v) { return lier(i, std::int64_t{v}); }
  [[nodiscard]] Res<void> lier(int i, bool v) { return lier(i, std::int64_t{v ? 1 : 0}); }
  [[nodiscard]] Res<void> lier(int i, double v);
  [[nodiscard]] Res<void> lier(int i, std::string_view v);
  [[nodiscard]] Res<void> lier(int i, const std::string& v) { return lier(i, std::string_view(v)); }
  [[nodiscard]] Res<void> lier(int i, const char* v) { return lier(i, std::string_view(v)); }
  [[nodiscard]] Res<void> lier(int i, const Octets& v);
  template <class T>
  [[nodiscard]] Res<void> lier(int i, const std::optional<T>& v) {
    return v ? lier(i, *v) : lier(i, nullptr);
  }
  // Binds every parameter in order, from ?1.
  template <class... P>
  [[nodiscard]] Res<void> lier_tout(const P&... parametres);

  // One step: true when a row is there to read, false when the statement is done.
  [[nodiscard]] Res<bool> avancer();
  // Steps to the end (a statement that returns no row).
  [[nodiscard]] Res<void> executer();
  // Back to before the first step, parameters kept.
  void reinitialiser();

  // Typed reads of the current row (2 above).
  [[nodiscard]] Res<std::int64_t> entier(int colonne) const;
  [[nodiscard]] Res<double> reel(int colonne) const;
  [[nodiscard]] Res<std::string> texte(int colonne) const;
  [[nodiscard]] Res<Octets> octets(int colonne) const;
  [[nodiscard]] Res<bool> booleen(int colonne) const;  // the integers 0 and 1
  [[nodiscard]] bool est_nul(int colonne) const;

  // Reads the current row's columns 0, 1, 2… into the given places, by their types:
  // std::int64_t, double, bool, std::string, Octets, or std::optional of one of them (NULL allowed).
  template <class... T>
  [[nodiscard]] Res<void> colonnes(T&... places) const;

  // Runs the query and reads every row with `lire` (Instruction& → Res<T>).
  template <class F>
  [[nodiscard]] auto lignes(F lire) -> Res<std::vector<typename std::invoke_result_t<F, Instruction&>::value_type>>;
  // Runs the query and reads its first row with `lire`; no row is "Query returned no rows".
  template <class F>
  [[nodiscard]] auto une_ligne(F lire) -> std::invoke_result_t<F, Instruction&>;

 private:
  friend class Connexion;
  Instruction(sqlite3_stmt* stmt, sqlite3* db) : stmt_(stmt), db_(db) {}
  [[nodiscard]] Res<void> verifier(int code) const;
  [[nodiscard]] Echec type_invalide(int colonne, const char* attendu) const;
  [[nodiscard]] Res<void> lire_dans(int colonne, std::int64_t& v) const { return affecter(entier(colonne), v); }
  [[nodiscard]] Res<void> lire_dans(int colonne, double& v) const { return affecter(reel(colonne), v); }
  [[nodiscard]] Res<void> lire_dans(int colonne, bool& v) const { return affecter(booleen(colonne), v); }
  [[nodiscard]] Res<void> lire_dans(int colonne, std::string& v) const { return affecter(texte(colonne), v); }
  [[nodiscard]] Res<void> lire_dans(int colonne, Octets& v) const { return affecter(octets(colonne), v); }
  template <class T>
  [[nodiscard]] Res<void> lire_dans(int colonne, std::optional<T>& v) const {
    if (est_nul(colonne)) {
      v.reset();
      return {};
    }
    T valeur{};
    auto lu = lire_dans(colonne, valeur);
    if (lu) v = std::move(valeur);
    return lu;
  }
  template <class T>
  static Res<void> affecter(Res<T> lu, T& place) {
    if (!lu) return std::unexpected(std::move(lu.error()));
    place = std::move(*lu);
    return {};
  }

  sqlite3_stmt* stmt_ = nullptr;
  sqlite3* db_ = nullptr;
};

// BEGIN IMMEDIATE … COMMIT; dropped without `valider`, it rolls back.
class Transaction {
 public:
  [[nodiscard]] static Res<Transaction> commencer(Connexion& connexion);
  Transaction(Transaction&& autre) noexcept : connexion_(std::exchange(autre.connexion_, nullptr)) {}
  Transaction& operator=(Transaction&&) = delete;
  Transaction(const Transaction&) = delete;
  ~Transaction();

  [[nodiscard]] Res<void> valider();

 private:
  explicit Transaction(Connexion& c) : connexion_(&c) {}
  Connexion* connexion_;
};

// Runs `corps` (→ Res<T>) inside one transaction: committed when it succeeds, rolled back when it
// fails (its failure is the answer).
template <class F>
[[nodiscard]] auto en_transaction(Connexion& connexion, F corps) -> std::invoke_result_t<F> {
  auto transaction = Transaction::commencer(connexion);
  if (!transaction) return std::unexpected(transaction.error());
  auto resultat = corps();
  if (!resultat) return resultat;
  if (auto ok = transaction->valider(); !ok) return std::unexpected(ok.error());
  return resultat;
}

// ---------------------------------------------------------------------------------------------

template <class... P>
Res<void> Instruction::lier_tout(const P&... parametres) {
  Res<void> resultat;
  int i = 0;
  ((resultat = resultat ? lier(++i, parametres) : resultat), ...);
  return resultat;
}

template <class... T>
Res<void> Instruction::colonnes(T&... places) const {
  Res<void> resultat;
  int i = 0;
  ((resultat = resultat ? lire_dans(i++, places) : resultat), ...);
  return resultat;
}

template <class F>
auto Instruction::lignes(F lire)
    -> Res<std::vector<typename std::invoke_result_t<F, Instruction&>::value_type>> {
  std::vector<typename std::invoke_result_t<F, Instruction&>::value_type> liste;
  for (;;) {
    auto ligne = avancer();
    if (!ligne) return std::unexpected(ligne.error());
    if (!*ligne) return liste;
    auto lu = lire(*this);
    if (!lu) return std::unexpected(lu.error());
    liste.push_back(std::move(*lu));
  }
}

template <class F>
auto Instruction::une_ligne(F lire) -> std::invoke_result_t<F, Instruction&> {
  auto ligne = avancer();
  if (!ligne) return std::unexpected(ligne.error());
  if (!*ligne) return std::unexpected(Echec{std::string(aucune_ligne)});
  return lire(*this);
}

template <class T, class... P>
Res<T> Connexion::valeur(std::string_view sql, const P&... parametres) {
  auto instruction = preparer(sql);
  if (!instruction) return std::unexpected(instruction.error());
  if (auto ok = instruction->lier_tout(parametres...); !ok) return std::unexpected(ok.error());
  return instruction->une_ligne([](Instruction& i) -> Res<T> {
    T v{};
    if (auto ok = i.colonnes(v); !ok) return std::unexpected(ok.error());
    return v;
  });
}

template <class... P>
Res<std::int64_t> Connexion::modifier(std::string_view sql, const P&... parametres) {
  auto instruction = preparer(sql);
  if (!instruction) return std::unexpected(instruction.error());
  if (auto ok = instruction->lier_tout(parametres...); !ok) return std::unexpected(ok.error());
  if (auto ok = instruction->executer(); !ok) return std::unexpected(ok.error());
  return std::int64_t{sqlite3_changes64(db_)};
}

}  // namespace korvex::base
