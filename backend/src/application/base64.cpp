#include "application/base64.hpp"

#include <cstdint>

namespace korvex {

std::string en_base64(std::string_view octets) {
  static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string texte;
  texte.reserve((octets.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= octets.size(); i += 3) {
    const std::uint32_t n = std::uint32_t(std::uint8_t(octets[i])) << 16 | std::uint32_t(std::uint8_t(octets[i + 1])) << 8 |
                            std::uint8_t(octets[i + 2]);
    texte += alphabet[n >> 18 & 63];
    texte += alphabet[n >> 12 & 63];
    texte += alphabet[n >> 6 & 63];
    texte += alphabet[n & 63];
  }
  const std::size_t reste = octets.size() - i;
  if (reste > 0) {
    std::uint32_t n = std::uint32_t(std::uint8_t(octets[i])) << 16;
    if (reste == 2) n |= std::uint32_t(std::uint8_t(octets[i + 1])) << 8;
    texte += alphabet[n >> 18 & 63];
    texte += alphabet[n >> 12 & 63];
    texte += reste == 2 ? alphabet[n >> 6 & 63] : '=';
    texte += '=';
  }
  return texte;
}

}  // namespace korvex
