#pragma once
// The opener: web and mail addresses to the system's default programs, and a file shown in its
// folder. Both run on the GTK main thread without blocking it and call `rappel` exactly once,
// on the main thread: with nothing on success, with an error text otherwise.

#include <expected>
#include <functional>
#include <string>

namespace korvex::coquille {

using RappelOuvreur = std::function<void(std::expected<void, std::string>)>;

// Opens an http, https, mailto or tel address (checked here, whatever the caller checked) with
// the system's default handler; any other address is refused.
void ouvrir_adresse(const std::string& url, RappelOuvreur rappel);

// Shows the file (or folder) at the absolute path `chemin` selected in the file manager
// (org.freedesktop.FileManager1), else opens its folder. A path that does not exist is refused.
void montrer_dans_dossier(const std::string& chemin, RappelOuvreur rappel);

}  // namespace korvex::coquille
