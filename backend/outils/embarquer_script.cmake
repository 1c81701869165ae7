# Build-time step: writes the shell's bridge script into a C++ source as an array of bytes.
#
#   cmake -DENTREE=FICHIER.js -DSORTIE=SORTIE.cpp -DFONCTION=NOM -P embarquer_script.cmake
#
# The source defines `std::string_view korvex::coquille::NOM()`, answering the file's bytes.
# Bytes rather than a raw string literal: no text of the file can end the literal early.

file(READ "${ENTREE}" hexa HEX)
string(REGEX REPLACE "(..)" "0x\\1," octets "${hexa}")
string(REPEAT "0x..," 24 ligne)
string(REGEX REPLACE "(${ligne})" "\\1\n    " octets "${octets}")
cmake_path(GET ENTREE FILENAME nom)

file(WRITE "${SORTIE}" "// Generated from ${nom} by backend/outils/embarquer_script.cmake: do not edit.
#include <string_view>

namespace korvex::coquille {
namespace {
// The file's bytes, then a NUL that is not part of it (so that an empty file still makes an array).
constexpr unsigned char octets[] = {
    ${octets}0};
}  // namespace

std::string_view ${FONCTION}() { return {reinterpret_cast<const char*>(octets), sizeof octets - 1}; }

}  // namespace korvex::coquille
")
