#pragma once
// Unicode texts as sequences of characters (scalar values), with ICU's character properties.

#include <string>
#include <string_view>

namespace korvex {

// The characters of a UTF-8 text; each maximal ill-formed byte sequence gives one U+FFFD.
[[nodiscard]] std::u32string en_caracteres(std::string_view utf8);
// The UTF-8 text of characters; a value that is no character (a surrogate, beyond U+10FFFF)
// gives U+FFFD.
[[nodiscard]] std::string en_utf8(std::u32string_view caracteres);
// Bytes made a valid UTF-8 text the way `en_caracteres` reads them: each maximal ill-formed
// byte sequence becomes one U+FFFD, and a valid text comes back unchanged.
[[nodiscard]] std::string utf8_repare(std::string_view octets);
// Whether bytes are valid UTF-8 as `en_caracteres` reads it: no surrogate, no overlong form,
// nothing beyond U+10FFFF.
[[nodiscard]] bool est_utf8(std::string_view octets);
// Whether a path holds U+0000: the system reads a path only up to it, so such a path would name
// another file. It names none here.
[[nodiscard]] inline bool contient_nul(std::string_view chemin) {
  return chemin.find('\0') != std::string_view::npos;
}

// Unicode White_Space.
[[nodiscard]] bool est_espace(char32_t c);
// The Alphabetic property or a numeric category (Nd, Nl, No).
[[nodiscard]] bool est_alphanumerique(char32_t c);
// The first character of the full lower-case mapping ("İ" gives "i"); the character itself
// when it has none.
[[nodiscard]] char32_t minuscule(char32_t c);
// The full upper-case mapping of a text.
[[nodiscard]] std::u32string majuscules(std::u32string_view texte);
// The text without its white space (White_Space) at both ends.
[[nodiscard]] std::string rogner(std::string_view utf8);
// Full lower-casing of a UTF-8 text.
[[nodiscard]] std::string minuscules_utf8(std::string_view texte);

}  // namespace korvex
