#pragma once
// The one application state, created by the set-up and never replaced.
//
// Three fields, each behind its own lock; no code holds two of these locks at once. The
// interruption's own lock is apart: taken briefly, under the slot's lock too, and nothing is
// ever taken under it.

#include <optional>
#include <string>

#include "application/config.hpp"
#include "livre/interruption.hpp"
#include "livre/livre_ouvert.hpp"
#include "application/verrou.hpp"

namespace korvex {

struct Etat {
  explicit Etat(Config c) : config(std::move(c)) {}

  // The end of the program as the book's queries see it; declared before the slot, which it
  // outlives.
  Interruption interruption;
  // The book path handed over by the latest second launch, until `fichier_demarrage` takes it.
  Verrouille<std::optional<std::string>> fichier_en_attente;
  // The open book, or none.
  Verrouille<std::optional<LivreOuvert>> livre_ouvert;
  // The settings of config.json.
  Verrouille<Config> config;
};

}  // namespace korvex
