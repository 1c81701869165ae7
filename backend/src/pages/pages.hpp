#pragma once
// The page's files, carried inside the program.
//
// Every file under src/ is compressed with Brotli when the program is built and served from
// memory: by the desktop shell under korvex://app/ and by the test bench over HTTP, with the same
// content security policy, so that the page cannot tell the two apart.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace korvex::pages {

struct Page {
  std::string_view chemin;             // relative to src/, with "/": "index.html", "i18n/fr.json"
  std::string_view type;               // the MIME type sent with it
  std::span<const std::uint8_t> brotli;  // the compressed bytes
  std::size_t taille;                  // the size once decompressed
};

// The file at `chemin` (relative to src/, no leading "/"; "" names "index.html"), or null.
// Only exact names are found: no "..", no query, no folder listing.
[[nodiscard]] const Page* trouver_page(std::string_view chemin);

// Every file carried, in name order.
[[nodiscard]] std::span<const Page> toutes_les_pages();

// The file's bytes.
[[nodiscard]] std::expected<std::string, std::string> decompresser(const Page& page);

// The page's content security policy, sent as a response header with every file: scripts and
// everything else from the page's own origin only; pictures also from data: and blob: URLs;
// inline styles; fonts also from data: URLs.
inline constexpr std::string_view politique_securite_contenu =
    "default-src 'self'; img-src 'self' data: blob:; style-src 'self' 'unsafe-inline'; "
    "font-src 'self' data:; connect-src 'self'";

// The MIME type of a file name, by its extension ("application/octet-stream" when unknown).
[[nodiscard]] constexpr std::string_view type_mime(std::string_view nom) {
  constexpr std::pair<std::string_view, std::string_view> types[] = {
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".webp", "image/webp"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".ttf", "font/ttf"},
      {".txt", "text/plain; charset=utf-8"},
      {".md", "text/markdown; charset=utf-8"},
  };
  for (auto [extension, type] : types)
    if (nom.ends_with(extension)) return type;
  return "application/octet-stream";
}

}  // namespace korvex::pages
