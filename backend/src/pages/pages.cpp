/*
 * Looks a file up by name in the embedded table with a binary search and decompresses it into a
 * new string on each call, so no decompressed copy is kept.
 */
#include "pages/pages.hpp"

#include <algorithm>

#include <brotli/decode.h>

namespace korvex::pages {

// Filled by the generated file (see backend/outils/empaqueter_pages.cpp).
std::span<const Page> pages_embarquees();

std::span<const Page> toutes_les_pages() { return pages_embarquees(); }

const Page* trouver_page(std::string_view chemin) {
  if (chemin.empty()) chemin = "index.html";
  auto pages = pages_embarquees();
  // The table must be sorted by `chemin` in byte order. A missing name lands on its successor or
  // the end, hence the equality test.
  auto it = std::lower_bound(pages.begin(), pages.end(), chemin,
                             [](const Page& p, std::string_view c) { return p.chemin < c; });
  return it != pages.end() && it->chemin == chemin ? &*it : nullptr;
}

std::expected<std::string, std::string> decompresser(const Page& page) {
  std::string octets(page.taille, '\0');
  std::size_t taille = octets.size();
  // `taille` goes in as the room available and comes out as the bytes written.
  auto resultat = BrotliDecoderDecompress(page.brotli.size(), page.brotli.data(), &taille,
                                          reinterpret_cast<std::uint8_t*>(octets.data()));
  if (resultat != BROTLI_DECODER_RESULT_SUCCESS || taille != page.taille)
    return std::unexpected("damaged page file " + std::string(page.chemin));
  return octets;
}

}  // namespace korvex::pages
