#pragma once
// Records that travel as JSON objects both ways: one list of fields, read by the writer and by
// the strict reader alike, so that a field cannot be written under one key and read under another.
//
// 1. A record `R` describes itself once, next to its definition, with a function found by
//    argument-dependent lookup:
//        inline auto champs_json(std::type_identity<R>) {
//          return std::tuple{champ("id", &R::id), champ("titre", &R::titre), …};
//        }
//    and its name for argument errors: `inline constexpr std::string_view nom_json(std::type_identity<R>)`.
// 2. Writing gives an object with the fields in the order of the list; an absent optional value
//    is null; a `double` stays a floating-point number (1.0); pairs and tuples are arrays.
// 3. Reading refuses anything but an object with "invalid type: …, expected struct {nom}", then
//    reads the fields in the order of the list: an optional field may be absent or null, every
//    other one is required ("missing field `…`"); the first refusal is the answer. Keys that are
//    not fields are ignored.
// 4. Each field is read by the converter of its type (`en_entier`, `en_texte`, `en_booleen`,
//    `en_nombre`, lists, nested records), unless the field names its own converter.

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "application/commandes.hpp"
#include "application/json.hpp"

namespace korvex {

// Any JSON number as a double; beyond a double's range it is refused: only finite numbers are
// kept in a book.
[[nodiscard]] inline Lecture<double> en_nombre(const Json& v) {
  if (!v.is_number()) return std::unexpected(type_invalide(v, "f64"));
  double d = v.get<double>();
  if (!std::isfinite(d)) return std::unexpected(Raison("invalid value: number, expected a finite f64"));
  return d;
}

// No converter named: the field's type chooses it.
struct LectureParDefaut {};

template <class R, class T, class F = LectureParDefaut>
struct Champ {
  std::string_view cle;
  T R::*membre;
  F lire{};
};

template <class R, class T>
constexpr Champ<R, T> champ(std::string_view cle, T R::*membre) {
  return {cle, membre};
}
template <class R, class T, class F>
constexpr Champ<R, T, F> champ(std::string_view cle, T R::*membre, F lire) {
  return {cle, membre, std::move(lire)};
}

// Whether `R` describes its fields (1 above).
template <class R>
concept Enregistrement = requires { champs_json(std::type_identity<R>{}); };

template <Enregistrement R>
[[nodiscard]] Json json_enregistrement(const R& r);
template <Enregistrement R>
[[nodiscard]] Lecture<R> en_enregistrement(const Json& v);

namespace detail_enregistrement {

template <class T>
struct est_optionnel : std::false_type {};
template <class T>
struct est_optionnel<std::optional<T>> : std::true_type {};

template <class T>
struct est_liste : std::false_type {};
template <class T>
struct est_liste<std::vector<T>> : std::true_type {};

template <class T>
Json en_json(const T& valeur) {
  if constexpr (Enregistrement<T>) {
    return json_enregistrement(valeur);
  } else if constexpr (est_optionnel<T>::value) {
    return valeur ? en_json(*valeur) : Json(nullptr);
  } else if constexpr (est_liste<T>::value) {
    Json liste = Json::array();
    for (const auto& e : valeur) liste.push_back(en_json(e));
    return liste;
  } else {
    return Json(valeur);  // numbers, texts, booleans; pairs and tuples as arrays
  }
}

// The converter that reads a `T` (for an optional field: its value).
template <class T>
auto lecteur_de() {
  if constexpr (Enregistrement<T>) {
    return [](const Json& v) { return en_enregistrement<T>(v); };
  } else if constexpr (est_liste<T>::value) {
    return en_liste(lecteur_de<typename T::value_type>());
  } else if constexpr (std::is_same_v<T, std::int64_t>) {
    return en_entier;
  } else if constexpr (std::is_same_v<T, double>) {
    return en_nombre;
  } else if constexpr (std::is_same_v<T, bool>) {
    return en_booleen;
  } else {
    static_assert(std::is_same_v<T, std::string>, "a field of this type names its converter");
    return en_texte;
  }
}

// Reads one field into its place; returns the reason of a refusal.
template <class R, class T, class F>
std::optional<Raison> lire_champ(const Champs& champs, R& r, const Champ<R, T, F>& c) {
  if constexpr (est_optionnel<T>::value) {
    auto lu = [&] {
      if constexpr (std::is_same_v<F, LectureParDefaut>)
        return champs.optionnel(c.cle, lecteur_de<typename T::value_type>());
      else
        return champs.optionnel(c.cle, c.lire);
    }();
    if (!lu) return std::move(lu.error());
    r.*c.membre = std::move(*lu);
  } else {
    auto lu = [&] {
      if constexpr (std::is_same_v<F, LectureParDefaut>)
        return champs.requis(c.cle, lecteur_de<T>());
      else
        return champs.requis(c.cle, c.lire);
    }();
    if (!lu) return std::move(lu.error());
    r.*c.membre = std::move(*lu);
  }
  return std::nullopt;
}

}  // namespace detail_enregistrement

template <Enregistrement R>
Json json_enregistrement(const R& r) {
  Json j = Json::object();
  std::apply([&](const auto&... c) { ((j[std::string(c.cle)] = detail_enregistrement::en_json(r.*c.membre)), ...); },
             champs_json(std::type_identity<R>{}));
  return j;
}

template <Enregistrement R>
Lecture<R> en_enregistrement(const Json& v) {
  return en_record(std::string(nom_json(std::type_identity<R>{})), [](const Champs& champs) -> Lecture<R> {
    R r{};
    std::optional<Raison> raison;
    std::apply(
        [&](const auto&... c) {
          // Left to right, stopping at the first refusal.
          ((raison ? void() : void(raison = detail_enregistrement::lire_champ(champs, r, c))), ...);
        },
        champs_json(std::type_identity<R>{}));
    if (raison) return std::unexpected(std::move(*raison));
    return r;
  })(v);
}

// A record may also come as the array of its fields' values, in the order of its fields: it is
// read as the object of those values. An array of another length is refused with "invalid length
// N, expected struct {nom}", followed by " with M elements" when `longueur_dans_le_refus`.
template <Enregistrement R>
Lecture<R> en_enregistrement_ou_valeurs(const Json& v, bool longueur_dans_le_refus = false) {
  if (!v.is_array()) return en_enregistrement<R>(v);
  constexpr std::size_t longueur = std::tuple_size_v<decltype(champs_json(std::type_identity<R>{}))>;
  if (v.size() != longueur) {
    std::string refus = "invalid length " + std::to_string(v.size()) + ", expected struct " +
                        std::string(nom_json(std::type_identity<R>{}));
    if (longueur_dans_le_refus) refus += " with " + std::to_string(longueur) + " elements";
    return std::unexpected(std::move(refus));
  }
  Json objet = Json::object();
  std::size_t k = 0;
  std::apply([&](const auto&... c) { ((objet[std::string(c.cle)] = v[k++]), ...); },
             champs_json(std::type_identity<R>{}));
  return en_enregistrement<R>(objet);
}

}  // namespace korvex
