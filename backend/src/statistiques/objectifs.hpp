#pragma once
// Goals: the four goals of the book and the goal and deadline of each node.
//
// 1. The book's goals are the columns `objectif_total`, `date_limite`, `objectif_jour` and
//    `objectif_seance` of `livre` (row 1); a node's are `objectif` and `echeance` of `noeud`.
//    Each is NULL when there is none.
// 2. The backend computes nothing with them: the commands store what they are given, with no
//    bound, no date format and no relation between the goals checked; the statistics report
//    hands them back and the page derives the pace and the percentages.
// 3. Every value crosses the boundary by type only: an integer goal is a JSON integer within the
//    signed 64-bit range (the strict reader of application/commandes.hpp: 1.5, 1e3, 2^63 and
//    texts are refused, never cut to a whole number), a deadline any text.
// 4. Each change is one statement under the write guards (the book's path, then read-only); it
//    opens no transaction, records no writing activity and moves no `modifie_le`. Both columns
//    of a change are written every time: a goal left out is cleared.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>

#include "application/commandes.hpp"
#include "application/enregistrement.hpp"
#include "livre/base.hpp"

namespace korvex {

// The book's goals as they cross the boundary.
struct Objectifs {
  std::optional<std::int64_t> total;        // words for the whole book
  std::optional<std::string> date_limite;   // the deadline of that goal, as the page sent it
  std::optional<std::int64_t> jour;         // words per day
  std::optional<std::int64_t> seance;       // words per writing session

  bool operator==(const Objectifs&) const = default;
};

inline constexpr std::string_view nom_json(std::type_identity<Objectifs>) { return "Objectifs"; }
inline auto champs_json(std::type_identity<Objectifs>) {
  return std::tuple{champ("total", &Objectifs::total), champ("date_limite", &Objectifs::date_limite),
                    champ("jour", &Objectifs::jour), champ("seance", &Objectifs::seance)};
}

// Reads `Objectifs` from an object (the four keys in any order, absent or null for none, other
// keys ignored) or from an array of exactly four values in the order of the record.
[[nodiscard]] Lecture<Objectifs> en_objectifs(const Json& v);

// The book's goals (1 above). A missing `livre` row or a value of another type is the file error.
[[nodiscard]] std::expected<Objectifs, std::string> lire_objectifs(base::Connexion& connexion);

// `modifier_objectifs`, `modifier_objectif_noeud`.
void enregistrer_commandes_objectifs(TableCommandes& table);

}  // namespace korvex
