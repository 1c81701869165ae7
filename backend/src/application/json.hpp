#pragma once
// JSON as the backend speaks it.
//
// 1. Every answer is an `ordered_json`: the key order of a record is part of its contract.
// 2. Reading is strict: a key given twice, an integer outside the 64-bit range or anything after
//    the value is refused; 1 stays an integer and 1.0 a floating-point number.
// 3. A string escape naming a lone UTF-16 surrogate reads as U+FFFD, so a text holding one can
//    still be saved.
// 4. Writing never fails: bytes that are not UTF-8 come out as U+FFFD.
// 5. A value holds at most `profondeur_json_maximale` levels of arrays and objects; a deeper
//    text is refused at the first level past it, before that level is built. Copying, comparing
//    and writing a value recurse once per level, so every value read stays safe for the stack;
//    the core's own records are a few levels deep.
// 6. Reading takes time in proportion to the text, however many keys an object holds.

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace korvex {

using Json = nlohmann::ordered_json;

// Far more levels than any record, request or setting holds, and few enough for every walk of a
// value that recurses.
inline constexpr std::size_t profondeur_json_maximale = 512;

// Reads one JSON text by the rules above; the error is the reader's own message.
[[nodiscard]] std::expected<Json, std::string> lire_json(std::string_view texte);

// Compact text of a value (no spaces), invalid UTF-8 replaced.
[[nodiscard]] std::string ecrire_json(const Json& valeur);

// The text of a JSON value's kind as argument errors describe it: "string", "integer",
// "floating point", "boolean", "null", "map", "sequence". Never the value itself.
[[nodiscard]] std::string_view genre_json(const Json& valeur);

// The value, or null when there is none.
template <class T>
[[nodiscard]] Json nul_ou(const std::optional<T>& valeur) {
  return valeur ? Json(*valeur) : Json(nullptr);
}

}  // namespace korvex
