#pragma once
// Relations between characters: table `relation`, a free type and a free description between
// two characters.
//
// 1. A relation is stored directed (`a_id`, `b_id`) but belongs to both: each character sees it
//    in its list. One with itself is kept and listed once; two between the same pair are both
//    kept.
// 2. The texts are stored as received, untrimmed, empty ones included.
// 3. The only check on the ids is the schema's: a character that does not exist is the
//    database's refusal, a file error. Deleting a character deletes every relation naming it.
// 4. Every change is one statement; a change or delete of an id that names nothing changes
//    nothing and is no error. The book's `modifie_le` does not move.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "application/commandes.hpp"
#include "application/enregistrement.hpp"
#include "application/json.hpp"
#include "livre/base.hpp"

namespace korvex {

struct Relation {
  std::int64_t id = 0;
  std::int64_t a_id = 0;
  std::int64_t b_id = 0;
  std::string type_relation;  // the column `type`
  std::string description;

  bool operator==(const Relation&) const = default;
};

inline constexpr std::string_view nom_json(std::type_identity<Relation>) { return "Relation"; }
inline auto champs_json(std::type_identity<Relation>) {
  using R = Relation;
  return std::tuple{champ("id", &R::id), champ("a_id", &R::a_id), champ("b_id", &R::b_id),
                    champ("type_relation", &R::type_relation), champ("description", &R::description)};
}

// The relations in which the character `personnage` is either side, by ascending id; none for
// an id that names no character. Failure: the file error text, never a part of the list.
[[nodiscard]] std::expected<std::vector<Relation>, std::string> lister_relations(base::Connexion& connexion,
                                                                                 std::int64_t personnage);

// `relations_personnage`, `ajouter_relation`, `modifier_relation`, `supprimer_relation`.
void enregistrer_commandes_relations(TableCommandes& table);

}  // namespace korvex
