// korvex-banc: the test bench. Links the same core and dispatcher as the program.
//
//   korvex-banc --stdio [--machine NAME] [-- ARG…]
//   korvex-banc --http [--port N] [--machine NAME] [-- ARG…]

#include <charconv>
#include <cstdint>
#include <iostream>

#include "banc.hpp"
#include "application/demarrage.hpp"
#include "livre/livre_ouvert.hpp"
#include "serveur.hpp"

namespace {

constexpr const char* usage =
    "usage: korvex-banc --stdio [--machine NOM] [-- ARG…]\n"
    "       korvex-banc --http [--port N] [--machine NOM] [-- ARG…]\n";

// The whole text must be a number from 0 to 65535: "80a" stops before the end, "65536" overflows,
// and "" or "-1" has no digits to read, so all give none. "0" is accepted and lets the system
// choose the port.
std::optional<std::uint16_t> lire_port(std::string_view texte) {
  std::uint16_t port = 0;
  auto [fin, erreur] = std::from_chars(texte.data(), texte.data() + texte.size(), port);
  if (erreur != std::errc() || fin != texte.data() + texte.size()) return std::nullopt;
  return port;
}

}  // namespace

int main(int argc, char** argv) {
  enum class Mode { aucun, stdio, http } mode = Mode::aucun;
  // Starts at 0, not none: none is kept for a `--port` value that could not be read.
  std::optional<std::uint16_t> port = 0;
  bool port_donne = false;
  korvex::PlateformeSysteme systeme;
  std::string machine = systeme.nom_machine();
  std::vector<std::string> arguments{"korvex"};
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    if (a == "--stdio" && mode == Mode::aucun) {
      mode = Mode::stdio;
    } else if (a == "--http" && mode == Mode::aucun) {
      mode = Mode::http;
    } else if (a == "--port" && i + 1 < argc) {
      port = lire_port(argv[++i]);
      port_donne = true;
      if (!port) break;
    } else if (a == "--machine" && i + 1 < argc) {
      machine = argv[++i];
    } else if (a == "--") {
      // Everything after `--` is taken as it stands, even "--http", and follows the program name
      // already in the list.
      arguments.insert(arguments.end(), argv + i + 1, argv + argc);
      break;
    } else {
      // Also reached by a second mode option or by an option missing its value; clearing the mode
      // leads to the usage text.
      mode = Mode::aucun;
      break;
    }
  }
  // `port_donne` is needed because an explicit `--port 0` looks like the default.
  if (mode == Mode::aucun || !port || (port_donne && mode != Mode::http)) {
    std::cerr << usage;
    return 2;
  }

  // Has to come before the first use of the standard streams on this path.
  std::ios::sync_with_stdio(false);
  korvex::banc::PlateformeBanc plateforme(machine, arguments);
  if (mode == Mode::http) return korvex::banc::servir_http(plateforme, *port, std::cout);

  // Each object keeps a reference to earlier ones, so this order makes `app` the first destroyed.
  korvex::banc::Sortie sortie(std::cout);
  korvex::banc::CoquilleBanc coquille(sortie);
  korvex::Application app(plateforme, coquille);
  korvex::preparer_application(app);
  korvex::banc::boucle_stdio(app, plateforme, std::cin, sortie);
  // Asked before `app` is destroyed, so that a query still running does not hold up the exit.
  korvex::demander_fin(app);
  return 0;
}
