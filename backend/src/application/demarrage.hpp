#pragma once
// Start-up, the start-up file and the second launch.
//
// 1. `preparer_application` runs once, on the main thread, before any command is delivered.
// 2. `fichier_en_attente` is written only by `rappel_instance_unique` and emptied only by
//    `fichier_demarrage`; a hand-over that comes before the page listens for `ouvrir-fichier` is
//    found through the command, one that comes later through the event.

#include <string>
#include <string_view>
#include <vector>

namespace korvex {

struct Application;
class TableCommandes;

// Makes the data folder ready and closed to others (`preparer_dossier_donnees`), deletes the
// temporary attachment folder, reads the settings, installs the failure hook and creates the
// application state. Never fails.
void preparer_application(Application& app);

// Whether the text names a book file: full lower-casing ends with ".korvex". Nothing is looked up.
[[nodiscard]] bool est_fichier_livre(std::string_view chemin);

// A second launch with `arguments` (program path first) from the folder `dossier`: brings the
// window forward, keeps the first book argument joined to `dossier` and sends `ouvrir-fichier`.
// A path holding U+0000 names no file: such an argument is passed over, and a relative one in
// such a folder hands nothing over.
void rappel_instance_unique(Application& app, const std::vector<std::string>& arguments,
                            std::string_view dossier);

// `fichier_demarrage`.
void enregistrer_commandes_demarrage(TableCommandes& table);

}  // namespace korvex
