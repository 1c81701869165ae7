#pragma once
// The one application state, created by the set-up and never replaced.
//
// Three fields, each behind its own lock; no code holds two of these locks at once.

#include <optional>
#include <string>

#include "application/config.hpp"
#include "livre/livre_ouvert.hpp"
#include "application/verrou.hpp"

namespace korvex {

struct Etat {
  explicit Etat(Config c) : config(std::move(c)) {}

  // The book path handed over by the latest second launch, until `fichier_demarrage` takes it.
  Verrouille<std::optional<std::string>> fichier_en_attente;
  // The open book, or none.
  Verrouille<std::optional<LivreOuvert>> livre_ouvert;
  // The settings of config.json.
  Verrouille<Config> config;
};

}  // namespace korvex
