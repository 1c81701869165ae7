#pragma once
// Standard Base64 (RFC 4648 alphabet, "=" padding), the form in which files cross between the
// page and the backend.

#include <optional>
#include <string>
#include <string_view>

namespace korvex {

// The Base64 text of `octets`, padded to a multiple of four characters.
[[nodiscard]] std::string en_base64(std::string_view octets);

// The bytes of a Base64 text, read strictly: only the standard alphabet, a length that is a
// multiple of four, the last group completed with exactly the "=" it needs (one or two, never
// more, nowhere else), no white space, and no stray bits in the last character before the "=".
// Anything else is none: a lenient reader would write bytes the page never meant. "" is "".
[[nodiscard]] std::optional<std::string> de_base64(std::string_view texte);

}  // namespace korvex
