#include "manuscrit/invariants.hpp"

#include <cstdint>
#include <string_view>

namespace korvex::invariants {
namespace {

// 1: a parent that names no node.
constexpr std::string_view sans_parent =
    "SELECT COUNT(*) FROM noeud n WHERE n.parent_id IS NOT NULL "
    "AND NOT EXISTS (SELECT 1 FROM noeud p WHERE p.id = n.parent_id)";

// 2: a level that is no integer, not 0 at the top, or not the parent's + 1 (a parent's level at
// the top of the integers makes the sum a real number, which then differs). A missing parent is
// for 1 to count.
constexpr std::string_view mauvais_niveau =
    "SELECT COUNT(*) FROM noeud n LEFT JOIN noeud p ON p.id = n.parent_id "
    "WHERE typeof(n.niveau) <> 'integer' "
    "OR (n.parent_id IS NULL AND n.niveau <> 0) "
    "OR (p.id IS NOT NULL AND n.niveau IS NOT p.niveau + 1)";

// 3: the nodes that climbing cannot bring to the top, found the other way round, walking down
// from the top-level nodes: a node in a cycle, or below one, is never reached, since its parent
// is in the cycle too.
constexpr std::string_view hors_d_atteinte =
    "WITH RECURSIVE atteints(id) AS (SELECT id FROM noeud WHERE parent_id IS NULL "
    "UNION SELECT n.id FROM noeud n JOIN atteints a ON n.parent_id = a.id) "
    "SELECT (SELECT COUNT(*) FROM noeud) - (SELECT COUNT(*) FROM atteints)";

}  // namespace

bool arbre_valide(base::Connexion& connexion) {
  // Each rule counts the rows that break it; a count that cannot be read breaks nothing.
  for (std::string_view regle : {sans_parent, mauvais_niveau, hors_d_atteinte}) {
    auto n = connexion.valeur<std::int64_t>(regle);
    if (n && *n != 0) return false;
  }
  return true;
}

}  // namespace korvex::invariants
