#include "application/nom_fichier.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "application/langue.hpp"
#include "application/texte.hpp"

namespace korvex {
namespace {

// Titles are cut to what a reader can take in at a glance in a file list.
constexpr size_t longueur_max = 80;
// Linux refuses names over 255 bytes and callers still add an extension (".korvex", "-2.docx"…):
// 240 bytes leave them room. Only a title of many-byte characters (emoji, CJK) reaches it.
constexpr size_t octets_max = 240;

// Characters that Windows refuses in a name, and the control characters no system shows well.
bool est_interdit(char32_t c) {
  if (c <= 0x1F || (c >= 0x7F && c <= 0x9F)) return true;
  return std::u32string_view(U"\"*/:<>?\\|").find(c) != std::u32string_view::npos;
}

void rogner_debut(std::u32string& nom) {
  auto premier = std::find_if_not(nom.begin(), nom.end(), est_espace);
  nom.erase(nom.begin(), premier);
}

void rogner_fin(std::u32string& nom) {
  while (!nom.empty() && est_espace(nom.back())) nom.pop_back();
}

// Windows drops a final full stop or space silently, so two titles could meet in one name.
void retirer_points_finals(std::u32string& nom) {
  while (!nom.empty() && (nom.back() == U'.' || nom.back() == U' ')) nom.pop_back();
}

size_t octets_utf8(char32_t c) {
  if (c < 0x80) return 1;
  if (c < 0x800) return 2;
  if (c < 0x10000) return 3;
  return 4;
}

// The longest prefix within both limits; true when something was cut.
bool couper(std::u32string& nom) {
  size_t garde = std::min(nom.size(), longueur_max);
  size_t octets = 0;
  for (size_t i = 0; i < garde; ++i) {
    octets += octets_utf8(nom[i]);
    if (octets > octets_max) {
      garde = i;
      break;
    }
  }
  if (garde == nom.size()) return false;
  nom.resize(garde);
  return true;
}

// Device names that Windows reserves whatever the extension: "con.txt" names the console.
bool est_reserve(std::u32string_view nom) {
  static constexpr std::array<std::u32string_view, 22> reserves{
      U"CON",  U"PRN",  U"AUX",  U"NUL",  U"COM1", U"COM2", U"COM3", U"COM4",
      U"COM5", U"COM6", U"COM7", U"COM8", U"COM9", U"LPT1", U"LPT2", U"LPT3",
      U"LPT4", U"LPT5", U"LPT6", U"LPT7", U"LPT8", U"LPT9"};
  std::u32string base = majuscules(nom.substr(0, nom.find(U'.')));
  return std::find(reserves.begin(), reserves.end(), base) != reserves.end();
}

}  // namespace

std::string nom_fichier_sur(std::string_view titre) {
  std::u32string nom = en_caracteres(titre);
  std::erase_if(nom, est_interdit);
  rogner_debut(nom);
  rogner_fin(nom);
  retirer_points_finals(nom);
  // After a cut the end is trimmed of white space only: a full stop the cut exposes stays, as
  // the name no longer ends where the title did.
  if (couper(nom)) rogner_fin(nom);
  if (nom.empty()) nom = langue_anglaise() ? U"Untitled" : U"Sans titre";
  if (est_reserve(nom)) nom.insert(nom.begin(), U'_');
  return en_utf8(nom);
}

}  // namespace korvex
