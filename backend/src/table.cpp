// The one table of commands: each module adds its own.

#include "commandes.hpp"
#include "config.hpp"
#include "demarrage.hpp"
#include "journal.hpp"
#include "langue.hpp"
#include "livre.hpp"
#include "livre_ouvert.hpp"
#include "sauvegardes.hpp"

namespace korvex {

TableCommandes table_complete() {
  TableCommandes table;
  enregistrer_commandes_langue(table);
  enregistrer_commandes_demarrage(table);
  enregistrer_commandes_config(table);
  enregistrer_commandes_journal(table);
  enregistrer_commandes_livre(table);
  enregistrer_commandes_livre_ouvert(table);
  enregistrer_commandes_sauvegardes(table);
  return table;
}

}  // namespace korvex
