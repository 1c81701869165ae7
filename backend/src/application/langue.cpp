#include "application/langue.hpp"

#include <atomic>

#include "application/commandes.hpp"

namespace korvex {
namespace {

// Written on the main thread, read on workers; no other data is ordered by it.
std::atomic<bool> anglais{false};

}  // namespace

bool langue_anglaise() { return anglais.load(std::memory_order_relaxed); }

void definir_langue(std::string_view langue) {
  anglais.store(langue == "en", std::memory_order_relaxed);
}

std::string bilingue(std::string_view francais, std::string_view anglais_) {
  return std::string(langue_anglaise() ? anglais_ : francais);
}

void enregistrer_commandes_langue(TableCommandes& table) {
  table.declarer_immediate(
      "definir_langue",
      [](Appel&, const std::string& langue) -> Resultat {
        definir_langue(langue);
        return Json(nullptr);
      },
      arg::texte("langue"));
}

}  // namespace korvex
