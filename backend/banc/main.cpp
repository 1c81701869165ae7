// korvex-banc: the test bench. Links the same core and dispatcher as the program.
//
//   korvex-banc --stdio [--machine NAME] [-- ARG…]

#include <cstring>
#include <iostream>

#include "banc.hpp"
#include "demarrage.hpp"

namespace {

constexpr const char* usage = "usage: korvex-banc --stdio [--machine NOM] [-- ARG…]\n";

}  // namespace

int main(int argc, char** argv) {
  bool stdio = false;
  korvex::PlateformeSysteme systeme;
  std::string machine = systeme.nom_machine();
  std::vector<std::string> arguments{"korvex"};
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    if (a == "--stdio") {
      stdio = true;
    } else if (a == "--machine" && i + 1 < argc) {
      machine = argv[++i];
    } else if (a == "--") {
      arguments.insert(arguments.end(), argv + i + 1, argv + argc);
      break;
    } else {
      std::cerr << usage;
      return 2;
    }
  }
  if (!stdio) {
    std::cerr << usage;
    return 2;
  }

  std::ios::sync_with_stdio(false);
  korvex::banc::PlateformeBanc plateforme(machine, arguments);
  korvex::banc::Sortie sortie(std::cout);
  korvex::banc::CoquilleBanc coquille(sortie);
  korvex::Application app(plateforme, coquille);
  korvex::preparer_application(app);
  korvex::banc::boucle_stdio(app, plateforme, std::cin, sortie);
  return 0;
}
