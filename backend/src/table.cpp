// The one table of commands: each module adds its own.

#include "commandes.hpp"
#include "commentaires.hpp"
#include "config.hpp"
#include "corbeille.hpp"
#include "decoupage.hpp"
#include "demarrage.hpp"
#include "fiche.hpp"
#include "journal.hpp"
#include "langue.hpp"
#include "livre.hpp"
#include "livre_ouvert.hpp"
#include "noeuds.hpp"
#include "ouverture.hpp"
#include "restauration.hpp"
#include "sauvegardes.hpp"
#include "scene.hpp"
#include "versions.hpp"

namespace korvex {

// Builds the command table from empty by handing the same local object to one registration
// function after another, so what the caller gets is the sum of what those calls declared. A
// module takes part through its header included above and its call here; including the header
// alone adds nothing.
TableCommandes table_complete() {
  TableCommandes table;
  enregistrer_commandes_langue(table);
  enregistrer_commandes_demarrage(table);
  enregistrer_commandes_config(table);
  enregistrer_commandes_journal(table);
  enregistrer_commandes_livre(table);
  enregistrer_commandes_livre_ouvert(table);
  enregistrer_commandes_sauvegardes(table);
  enregistrer_commandes_ouverture(table);
  enregistrer_commandes_restauration(table);
  enregistrer_commandes_noeuds(table);
  enregistrer_commandes_scene(table);
  enregistrer_commandes_versions(table);
  enregistrer_commandes_fiche(table);
  enregistrer_commandes_commentaires(table);
  enregistrer_commandes_decoupage(table);
  enregistrer_commandes_corbeille(table);
  // Returned by value: the caller owns the result, and a second call runs every registration again
  // on a new table.
  return table;
}

}  // namespace korvex
