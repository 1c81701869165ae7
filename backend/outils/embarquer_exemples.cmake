# Writes the C++ file that carries the sample book's two texts, byte for byte, as arrays of
# bytes (no escaping to get wrong, whatever the prose holds).
# cmake -DSORTIE=<file.cpp> -DFRANCAIS=<exemple_fr.json> -DANGLAIS=<exemple_en.json> -P embarquer_exemples.cmake

function(tableau_octets fichier variable)
  file(READ ${fichier} hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," octets "${hex}")
  set(${variable} "${octets}" PARENT_SCOPE)
endfunction()

tableau_octets(${FRANCAIS} fr)
tableau_octets(${ANGLAIS} en)
file(WRITE ${SORTIE}.tmp "// Generated from backend/src/exemple/*.json at build time: do not edit.
#include \"exemple/exemple.hpp\"

namespace korvex {
namespace {
constexpr char francais[] = {${fr}};
constexpr char anglais[] = {${en}};
}  // namespace

std::string_view texte_exemple_fr() { return {francais, sizeof francais}; }
std::string_view texte_exemple_en() { return {anglais, sizeof anglais}; }

}  // namespace korvex
")
file(COPY_FILE ${SORTIE}.tmp ${SORTIE} ONLY_IF_DIFFERENT)
file(REMOVE ${SORTIE}.tmp)
