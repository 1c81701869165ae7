#pragma once
// The lists that a bible entry keeps in JSON text columns: the other names (`surnoms`, an array
// of texts) and the free fields (`champs_libres`, an array of `ChampLibre`).
//
// 1. They are written as compact JSON: `["Jo","le Rouge"]`, `[{"nom":"Âge","valeur":"40"}]`.
// 2. A free field is read from an object with the string keys `nom` and `valeur` (other keys
//    ignored) or from an array of exactly two strings, label then value. The same rule serves a
//    record sent by the page and a column read back.
// 3. A column is read leniently: its whole text must be one JSON array (white space around it
//    allowed) whose every element follows the rule. Anything else, a single bad element
//    included, reads as an empty list, without a word: the whole list is dropped, never only
//    the bad element. The stored text stays as it is until the next write of its record.

#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "application/commandes.hpp"
#include "application/enregistrement.hpp"
#include "application/json.hpp"

namespace korvex {

// One free field of a character or a card: a label of the author's choosing and its value.
// Labels may be empty and may repeat; a list of them keeps the order of display.
struct ChampLibre {
  std::string nom;
  std::string valeur;

  bool operator==(const ChampLibre&) const = default;
};

inline constexpr std::string_view nom_json(std::type_identity<ChampLibre>) { return "ChampLibre"; }
inline auto champs_json(std::type_identity<ChampLibre>) {
  return std::tuple{champ("nom", &ChampLibre::nom), champ("valeur", &ChampLibre::valeur)};
}

// Reads one free field by 2 above. Refusals: "invalid type: …, expected struct ChampLibre",
// "invalid length {n}, expected struct ChampLibre", "missing field `…`" or a field's reason.
[[nodiscard]] Lecture<ChampLibre> en_champ_libre(const Json& v);

// The column rule of 3 above for `surnoms`.
[[nodiscard]] std::vector<std::string> lire_colonne_surnoms(std::string_view colonne);
// The column rule of 3 above for `champs_libres`.
[[nodiscard]] std::vector<ChampLibre> lire_colonne_champs_libres(std::string_view colonne);

// The compact JSON texts of 1 above, as the columns receive them.
[[nodiscard]] std::string texte_surnoms(const std::vector<std::string>& surnoms);
[[nodiscard]] std::string texte_champs_libres(const std::vector<ChampLibre>& champs);

// The column rule of 3 above for any list column (the notes' tags and links use it too): the
// whole text as one list whose every element `element` reads, or an empty list.
template <class F>
[[nodiscard]] std::vector<LuPar<F>> lire_colonne(std::string_view colonne, F element) {
  auto json = lire_json(colonne);
  if (!json) return {};
  auto liste = en_liste(element)(*json);
  if (!liste) return {};
  return std::move(*liste);
}

}  // namespace korvex
