#pragma once
// Standard Base64 (RFC 4648 alphabet, "=" padding), the form in which files cross between the
// page and the backend.

#include <string>
#include <string_view>

namespace korvex {

// The Base64 text of `octets`, padded to a multiple of four characters.
[[nodiscard]] std::string en_base64(std::string_view octets);

}  // namespace korvex
