#include "application/texte.hpp"

#include <cstdint>

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

namespace korvex {
namespace {

// A value that UTF-8 can carry: not a surrogate, not beyond U+10FFFF.
bool est_scalaire(char32_t c) { return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF); }

// Every value as a scalar: what cannot be encoded reads as U+FFFD, like bad UTF-8 does.
UChar32 scalaire(char32_t c) { return est_scalaire(c) ? UChar32(c) : 0xFFFD; }

// The root locale (here for the C API, Locale::getRoot() for UnicodeString): case mappings
// must not depend on the machine's language (no Turkish dotless i).
constexpr const char* racine = "";

icu::UnicodeString en_unicode_string(std::u32string_view texte) {
  icu::UnicodeString resultat;
  for (char32_t c : texte) resultat.append(scalaire(c));
  return resultat;
}

std::u32string en_u32string(const icu::UnicodeString& texte) {
  std::u32string resultat;
  resultat.reserve(size_t(texte.length()));
  for (int32_t i = 0; i < texte.length(); i = texte.moveIndex32(i, 1))
    resultat.push_back(char32_t(texte.char32At(i)));
  return resultat;
}

}  // namespace

std::u32string en_caracteres(std::string_view utf8) {
  std::u32string caracteres;
  caracteres.reserve(utf8.size());
  const auto* octets = reinterpret_cast<const uint8_t*>(utf8.data());
  // ICU's reader replaces each maximal ill-formed subsequence by one U+FFFD, as the Unicode
  // standard recommends. The macro works on any index type: size_t keeps long texts whole.
  size_t i = 0;
  while (i < utf8.size()) {
    UChar32 c;
    U8_NEXT_OR_FFFD(octets, i, utf8.size(), c);
    caracteres.push_back(char32_t(c));
  }
  return caracteres;
}

std::string en_utf8(std::u32string_view caracteres) {
  std::string utf8;
  utf8.reserve(caracteres.size());
  for (char32_t c : caracteres) {
    uint8_t tampon[U8_MAX_LENGTH];
    int32_t n = 0;
    U8_APPEND_UNSAFE(tampon, n, scalaire(c));
    utf8.append(reinterpret_cast<const char*>(tampon), size_t(n));
  }
  return utf8;
}

std::string utf8_repare(std::string_view octets) { return en_utf8(en_caracteres(octets)); }

bool est_utf8(std::string_view octets) {
  const auto* p = reinterpret_cast<const uint8_t*>(octets.data());
  size_t i = 0;
  while (i < octets.size()) {
    UChar32 c;
    U8_NEXT(p, i, octets.size(), c);
    if (c < 0) return false;
  }
  return true;
}

bool est_espace(char32_t c) { return u_hasBinaryProperty(scalaire(c), UCHAR_WHITE_SPACE); }

bool est_alphanumerique(char32_t c) {
  UChar32 s = scalaire(c);
  if (u_hasBinaryProperty(s, UCHAR_ALPHABETIC)) return true;
  switch (u_charType(s)) {
    case U_DECIMAL_DIGIT_NUMBER:
    case U_LETTER_NUMBER:
    case U_OTHER_NUMBER:
      return true;
    default:
      return false;
  }
}

char32_t minuscule(char32_t c) {
  if (!est_scalaire(c)) return c;
  // The full mapping, not u_tolower's simple one, on a stack buffer: no allocation per character.
  // No full lower-case mapping is longer than three UTF-16 units.
  UChar source[U16_MAX_LENGTH];
  int32_t n = 0;
  U16_APPEND_UNSAFE(source, n, UChar32(c));
  UChar cible[8];
  UErrorCode erreur = U_ZERO_ERROR;
  int32_t longueur = u_strToLower(cible, 8, source, n, racine, &erreur);
  if (U_FAILURE(erreur) || longueur <= 0) return c;
  UChar32 premier;
  int32_t i = 0;
  U16_NEXT(cible, i, longueur, premier);
  return char32_t(premier);
}

std::u32string majuscules(std::u32string_view texte) {
  icu::UnicodeString u = en_unicode_string(texte);
  u.toUpper(icu::Locale::getRoot());
  return en_u32string(u);
}

std::string minuscules_utf8(std::string_view texte) {
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(
      icu::StringPiece(texte.data(), int32_t(texte.size())));
  u.toLower(icu::Locale::getRoot());
  std::string resultat;
  u.toUTF8String(resultat);
  return resultat;
}

std::string rogner(std::string_view utf8) {
  std::u32string caracteres = en_caracteres(utf8);
  std::size_t debut = 0, fin = caracteres.size();
  while (debut < fin && est_espace(caracteres[debut])) ++debut;
  while (fin > debut && est_espace(caracteres[fin - 1])) --fin;
  return en_utf8(std::u32string_view(caracteres).substr(debut, fin - debut));
}

}  // namespace korvex
