/*
 * Turns bytes into padded Base64 text and back, holding each group of three bytes in the low 24
 * bits of an integer that is cut into four six-bit values. Encoding indexes an alphabet while
 * decoding computes the values from character ranges, so the two must keep the same order.
 * Decoding stops at the first fault and drops what it had built.
 */
#include "application/base64.hpp"

#include <cstdint>

namespace korvex {

std::string en_base64(std::string_view octets) {
  static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string texte;
  // Counts a partial group as a whole one: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
  texte.reserve((octets.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= octets.size(); i += 3) {
    // Through uint8_t first: where char is signed, a byte above 0x7F would otherwise spread its
    // sign over the other bits.
    const std::uint32_t n = std::uint32_t(std::uint8_t(octets[i])) << 16 |
                            std::uint32_t(std::uint8_t(octets[i + 1])) << 8 | std::uint8_t(octets[i + 2]);
    texte += alphabet[n >> 18 & 63];
    texte += alphabet[n >> 12 & 63];
    texte += alphabet[n >> 6 & 63];
    texte += alphabet[n & 63];
  }
  const std::size_t reste = octets.size() - i;
  if (reste > 0) {
    // Missing bytes count as zero: "M" is 0x4D, cut into 19 and 16, hence "TQ==".
    std::uint32_t n = std::uint32_t(std::uint8_t(octets[i])) << 16;
    if (reste == 2) n |= std::uint32_t(std::uint8_t(octets[i + 1])) << 8;
    texte += alphabet[n >> 18 & 63];
    texte += alphabet[n >> 12 & 63];
    texte += reste == 2 ? alphabet[n >> 6 & 63] : '=';
    texte += '=';
  }
  return texte;
}

namespace {

// The value of one character of the alphabet, or -1.
int valeur_base64(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

std::optional<std::string> de_base64(std::string_view texte) {
  if (texte.size() % 4 != 0) return std::nullopt;
  std::string octets;
  octets.reserve(texte.size() / 4 * 3);
  for (std::size_t i = 0; i < texte.size(); i += 4) {
    const bool dernier = i + 4 == texte.size();
    // "=" only in the last group, only at its end, and never more than two.
    std::size_t egaux = 0;
    if (dernier) {
      // A "=" not counted here, as in "TQ=A", reaches valeur_base64 and is refused.
      if (texte[i + 3] == '=') egaux = texte[i + 2] == '=' ? 2 : 1;
    }
    std::uint32_t n = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      if (k >= 4 - egaux) {
        n <<= 6;
        continue;
      }
      const int v = valeur_base64(texte[i + k]);
      if (v < 0) return std::nullopt;
      n = n << 6 | std::uint32_t(v);
    }
    // The bits below the last byte kept must be zero: another text would name the same bytes.
    if (egaux == 1 && (n & 0xFF) != 0) return std::nullopt;
    // "TR==" gives n = 0x4D1000, whose low 16 bits are not zero, so it is refused where "TQ=="
    // passes.
    if (egaux == 2 && (n & 0xFFFF) != 0) return std::nullopt;
    octets += char(n >> 16 & 0xFF);
    if (egaux < 2) octets += char(n >> 8 & 0xFF);
    if (egaux < 1) octets += char(n & 0xFF);
  }
  return octets;
}

}  // namespace korvex
