#pragma once
// The application handle: what the shell (or the test bench) assembles and hands to the core.

#include <memory>
#include <string_view>

#include "application/commandes.hpp"
#include "application/etat.hpp"
#include "application/json.hpp"
#include "application/plateforme.hpp"
#include "application/taches.hpp"

namespace korvex {

// The services of the shell that the core calls: the program's window and the events to the
// page. The desktop shell and the test bench each give their own.
class Coquille {
 public:
  virtual ~Coquille() = default;
  // Sends the event `nom` with `charge` to every listener of the page; failures are ignored.
  virtual void emettre(std::string_view nom, const Json& charge) = 0;
  // Brings the main window forward (un-minimise, focus) when it exists; failures are ignored.
  virtual void presenter_fenetre() = 0;
};

struct Application {
  Application(Plateforme& p, Coquille& c) : plateforme(p), coquille(c), table(table_complete()) {}

  Plateforme& plateforme;
  Coquille& coquille;
  TableCommandes table;
  std::unique_ptr<Etat> etat;  // created by `preparer_application`
  PoolTaches pool;             // last: its workers finish before the rest goes
};

}  // namespace korvex
