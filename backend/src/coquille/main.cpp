// korvex: the desktop program.
//
//   korvex [BOOK.korvex] [--automation]
//
// Environment, for diagnosis: KORVEX_ACCELERATION=0 or 1 turns GPU compositing off or on
// whatever the machine has; KORVEX_CHRONO=1 writes a line on stderr when the page has loaded and
// as each command answers (bench/demarrage_programme.mjs reads them).
//
// Start-up, in this order:
//  1. the single-instance guard: a second launch hands its command line and working folder to
//     the running program and ends with 0;
//  2. GTK; without a display the program ends with a message, never a crash;
//  3. the window "main" with its view, the bridge connected to the core;
//  4. the set-up of the core (`preparer_application`), then the second launches are listened to;
//  5. the page korvex://app/index.html (with --automation the view stays blank: the driver
//     navigates it);
//  6. the main loop, until the window is destroyed.

#include <glob.h>
#include <unistd.h>

#include <clocale>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string_view>

#include <glib-unix.h>
#include <gtk/gtk.h>

#include "coquille/coquille_gtk.hpp"
#include "coquille/regles.hpp"
#include "application/demarrage.hpp"
#include "application/instance_unique.hpp"
#include "application/plateforme.hpp"

namespace {

using namespace std::chrono_literals;

int echec(std::string_view raison) {
  std::cerr << "Korvex n'a pas pu démarrer : " << raison << '\n';
  return 1;
}

std::string dossier_courant() {
  std::error_code ec;
  auto d = std::filesystem::current_path(ec);
  return ec ? std::string() : d.native();
}

// GPU compositing costs memory for nothing when there is no GPU to do it (a virtual display, a
// remote session): WebKit would render GL in software (about 90 MiB more). Without a GPU render
// node it is turned off; with one, WebKit chooses. KORVEX_ACCELERATION=0 or 1 decides instead
// (a faulty driver, a measurement).
std::optional<bool> acceleration_materielle() {
  if (const char* choix = std::getenv("KORVEX_ACCELERATION"); choix && *choix) return std::string_view(choix) != "0";
  glob_t trouves{};
  bool gpu = glob("/dev/dri/renderD*", 0, nullptr, &trouves) == 0 && trouves.gl_pathc > 0;
  globfree(&trouves);
  return gpu ? std::nullopt : std::optional<bool>(false);
}

}  // namespace

int main(int argc, char** argv) {
  korvex::PlateformeSysteme plateforme;

  // 1. One Korvex per data folder.
  korvex::Lancement lancement{{argv, argv + argc}, dossier_courant()};
  auto issue = korvex::prendre_ou_transmettre(plateforme.dossier_donnees(), lancement, 10s);
  if (!issue) return echec(issue.error());
  if (std::holds_alternative<korvex::Transmis>(*issue)) return 0;
  std::unique_ptr<korvex::GardeInstance> garde = std::move(std::get<0>(*issue));

  bool automatisation = false;
  for (int i = 1; i < argc; ++i) automatisation |= std::string_view(argv[i]) == "--automation";

  // 2. GTK.
  if (!gtk_init_check(&argc, &argv)) {
    const char* ecran = std::getenv("DISPLAY");
    return echec(std::string("aucun affichage graphique n'est disponible (DISPLAY=") + (ecran ? ecran : "") + ")");
  }
  // Numbers are written and read the same whatever the user's language.
  std::setlocale(LC_NUMERIC, "C");

  // 3. The window and its view.
  const char* cache = g_get_user_cache_dir();
  korvex::coquille::CoquilleGtk coquille({
      .automatisation = automatisation,
      .acceleration_materielle = acceleration_materielle(),
      .dossier_donnees = plateforme.dossier_donnees(),
      .dossier_cache = std::filesystem::path(cache ? cache : "/tmp") / "app.korvex",
      .chrono = std::getenv("KORVEX_CHRONO") != nullptr,
  });
  korvex::Application app(plateforme, coquille);
  coquille.relier(app);

  // 4. The core's set-up, before any command can arrive.
  korvex::preparer_application(app);
  coquille.accueillir_seconds_lancements(*garde);

  // 5. The page.
  if (!automatisation) coquille.charger(korvex::coquille::adresse_accueil.data());
  coquille.montrer();

  // The end of the session (or a kill) asks the page, as the close button does, to write what it
  // still holds, then the window closes and its hook closes the open book; the wait is bounded,
  // and a second signal cuts it short.
  for (int signal : {SIGTERM, SIGINT, SIGHUP})
    g_unix_signal_add(signal, +[](gpointer c) -> gboolean {
      static_cast<korvex::coquille::CoquilleGtk*>(c)->fermer();
      return G_SOURCE_CONTINUE;
    }, &coquille);

  // 6. Until the window is destroyed.
  gtk_main();
  return 0;
}
