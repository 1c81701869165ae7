#include "coquille/script_pont.hpp"

#include "application/json.hpp"

namespace korvex::coquille {

// The bytes of pont_natif.js, written into the program when it is built (see
// backend/outils/embarquer_script.cmake).
std::string_view source_pont_natif();

std::string source_script_pont(std::string_view jeton) {
  // The file is one function; it is called with the secret written as a JSON string, so that
  // no text of the secret ever becomes script. (The line break ends a comment on the file's
  // last line, if it has one.)
  return "(" + std::string(source_pont_natif()) + "\n)(" + ecrire_json(Json(std::string(jeton))) + ");\n";
}

}  // namespace korvex::coquille
