#pragma once
// A title turned into a file name that every system accepts.

#include <string>
#include <string_view>

namespace korvex {

// Drops control characters and " * / : < > ? \ |, trims, cuts to 80 characters and to 240 bytes of
// UTF-8 (on a character boundary), names an empty result "Sans titre" / "Untitled", and puts "_"
// before a reserved device name (CON, NUL, COM1…). Never fails.
[[nodiscard]] std::string nom_fichier_sur(std::string_view titre);

}  // namespace korvex
