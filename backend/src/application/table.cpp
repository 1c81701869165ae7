// The one table of commands: each module adds its own.

#include "application/commandes.hpp"
#include "bible/apparitions.hpp"
#include "bible/arcs.hpp"
#include "bible/elements.hpp"
#include "bible/fils.hpp"
#include "bible/personnages.hpp"
#include "bible/relations.hpp"
#include "bible/survol.hpp"
#include "exemple/exemple.hpp"
#include "manuscrit/commentaires.hpp"
#include "application/config.hpp"
#include "manuscrit/corbeille.hpp"
#include "manuscrit/decoupage.hpp"
#include "application/demarrage.hpp"
#include "manuscrit/fiche.hpp"
#include "application/journal.hpp"
#include "application/langue.hpp"
#include "livre/livre.hpp"
#include "livre/livre_ouvert.hpp"
#include "manuscrit/noeuds.hpp"
#include "livre/ouverture.hpp"
#include "livre/restauration.hpp"
#include "livre/sauvegardes.hpp"
#include "manuscrit/scene.hpp"
#include "manuscrit/versions.hpp"
#include "notes/notes.hpp"
#include "notes/pieces.hpp"
#include "recherche/recherche.hpp"
#include "statistiques/objectifs.hpp"
#include "statistiques/rapport.hpp"
#include "transfert/export_dossier.hpp"
#include "transfert/fichiers.hpp"
#include "transfert/importation.hpp"

namespace korvex {

// Builds a fresh command table on each call by handing one local table, by reference, to the
// registration function of each module in turn, then returns it by value. A module's header only
// forward-declares the table type, so this is where the modules and the full type meet. A new
// module needs both its include and its call here: without the call the program still compiles,
// but this function adds none of that module's commands.
TableCommandes table_complete() {
  TableCommandes table;
  // Adds `definir_langue` with its handler; the language flag itself is untouched until that
  // handler runs.
  enregistrer_commandes_langue(table);
  enregistrer_commandes_demarrage(table);
  enregistrer_commandes_config(table);
  // Adds only the log's commands; the failure hook is installed separately, through
  // `installer_crochet_panique`.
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
  enregistrer_commandes_personnages(table);
  enregistrer_commandes_elements(table);
  enregistrer_commandes_fils(table);
  enregistrer_commandes_survol(table);
  enregistrer_commandes_relations(table);
  enregistrer_commandes_arcs(table);
  enregistrer_commandes_apparitions(table);
  enregistrer_commandes_notes(table);
  enregistrer_commandes_pieces(table);
  enregistrer_commandes_recherche(table);
  enregistrer_commandes_rapport(table);
  enregistrer_commandes_objectifs(table);
  enregistrer_commandes_fichiers(table);
  enregistrer_commandes_importation(table);
  enregistrer_commandes_export_dossier(table);
  enregistrer_commandes_exemple(table);
  // The local may be moved into the caller's object, so a registration function must not keep a
  // reference to the table after it returns.
  return table;
}

}  // namespace korvex
