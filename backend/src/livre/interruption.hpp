#pragma once
// Stopping the queries on books when the program is asked to end: whatever a book holds, the
// author can always quit.
//
// 1. The end is asked once and stays asked (`demander`). The query running on a followed
//    connection is interrupted at once, and every query run on a followed connection afterwards
//    stops at its first row or jump. Either fails with SQLite's own text, "interrupted", and its
//    transaction is rolled back.
// 2. A connection is followed while a `Suivi` of it lives, on the thread that works with it. The
//    `Suivi` is made after the connection and dropped before it: SQLite must never be asked to
//    interrupt a connection that is closing.
// 3. Asking never waits for the open book's slot, whose lock a runaway query holds: only the
//    small lock here, taken briefly, and under which nothing else is ever taken.
//
// With triggers and views off (base.hpp), what a book's schema can still run (generated columns,
// CHECK constraints, indexes on expressions) runs inside a statement of ours, row by row, and so
// stops there too; only a single call of a function is never cut in the middle.

#include <atomic>
#include <mutex>
#include <vector>

#include <sqlite3.h>

#include "livre/base.hpp"

namespace korvex {

class Interruption {
 public:
  // Follows one connection for its own lifetime (2 above).
  class Suivi {
   public:
    ~Suivi();
    Suivi(const Suivi&) = delete;
    Suivi& operator=(const Suivi&) = delete;

   private:
    friend class Interruption;
    Suivi(Interruption& interruption, sqlite3* db);
    Interruption& interruption_;
    sqlite3* db_;
  };

  Interruption() = default;
  Interruption(const Interruption&) = delete;
  Interruption& operator=(const Interruption&) = delete;

  [[nodiscard]] Suivi suivre(base::Connexion& connexion);
  // Asks the end (1 above); any thread may ask, any number of times.
  void demander();
  [[nodiscard]] bool demandee() const { return demandee_.load(); }

 private:
  std::mutex mutex_;
  std::vector<sqlite3*> suivies_;  // a connection followed twice is listed twice
  std::atomic<bool> demandee_{false};
};

}  // namespace korvex
