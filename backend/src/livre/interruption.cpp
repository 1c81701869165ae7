#include "livre/interruption.hpp"

#include <algorithm>

namespace korvex {
namespace {

// SQLite looks at the request at every row and every jump of its machine: a statement of a
// single row (a node read by its id, one sibling renumbered) that a book's schema makes costly
// stops too, and a look is one atomic load (no measurable cost on the manuscript's benchmark).
constexpr int pas_progression = 1;

// SQLite's progress handler: non-zero interrupts the running statement.
int arreter_si_demandee(void* demandee) {
  return static_cast<const std::atomic<bool>*>(demandee)->load(std::memory_order_relaxed) ? 1 : 0;
}

}  // namespace

Interruption::Suivi::Suivi(Interruption& interruption, sqlite3* db) : interruption_(interruption), db_(db) {
  std::lock_guard verrou(interruption_.mutex_);
  interruption_.suivies_.push_back(db_);
  sqlite3_progress_handler(db_, pas_progression, arreter_si_demandee, &interruption_.demandee_);
}

Interruption::Suivi::~Suivi() {
  std::lock_guard verrou(interruption_.mutex_);
  auto& suivies = interruption_.suivies_;
  suivies.erase(std::find(suivies.begin(), suivies.end(), db_));
  if (std::find(suivies.begin(), suivies.end(), db_) == suivies.end())
    sqlite3_progress_handler(db_, 0, nullptr, nullptr);
}

Interruption::Suivi Interruption::suivre(base::Connexion& connexion) { return Suivi(*this, connexion.brut()); }

void Interruption::demander() {
  // Set first: a query that starts while the running ones are interrupted sees it at its first step.
  demandee_.store(true);
  std::lock_guard verrou(mutex_);
  for (sqlite3* db : suivies_) sqlite3_interrupt(db);
}

}  // namespace korvex
