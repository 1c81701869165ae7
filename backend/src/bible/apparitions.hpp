#pragma once
// Where a character, a place or an object appears: the scenes whose card links it, and the
// scenes whose text names it, with how many times. Computed afresh at each call, never stored.
//
// 1. The names counted are the entry's name, then its other names in stored order; each counts
//    on its own (a nickname equal to the name doubles every mention).
// 2. The bible's own mention counter, apart from the search's rules: always case-blind (full
//    Unicode lower-casing of the whole text, final sigma included), never accent-blind (nothing
//    is normalised: "Elise" is not "Élise"), whole words only (no letter or digit, by the
//    Alphabetic property and the numeric categories, glued to either side), occurrences of one
//    name never overlapping. A name is trimmed of white space first; a blank one counts nothing.
// 3. The scene text searched is the stored Markdown, marks included; titles and cards are not.
// 4. A scene is linked when its card ticks the character, when its place is the card (for a
//    place), or when its card ticks the object (for an object). A point of view is no link, and
//    a place is never looked for among the ticked objects.
// 5. Only scenes are listed, in reading order: a linked part or chapter never is.
// 6. The scan is linear in the manuscript: each scene text is lower-cased once and every name is
//    looked for by its first character; the word boundaries are tested only where a name starts.

#include <cstddef>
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

struct Apparition {
  std::int64_t noeud_id = 0;
  std::string titre;
  bool cochee = false;
  std::uint64_t mentions = 0;

  bool operator==(const Apparition&) const = default;
};

inline constexpr std::string_view nom_json(std::type_identity<Apparition>) { return "Apparition"; }
inline auto champs_json(std::type_identity<Apparition>) {
  using A = Apparition;
  return std::tuple{champ("noeud_id", &A::noeud_id), champ("titre", &A::titre), champ("cochee", &A::cochee),
                    champ("mentions", &A::mentions)};
}

// The names of 1 and 2 above made ready once for many texts: trimmed, lower-cased, blank ones
// dropped.
class TermesApparition {
 public:
  explicit TermesApparition(const std::vector<std::string>& termes);
  // The mentions of every name in `texte` (UTF-8), by 2 above.
  [[nodiscard]] std::uint64_t compter(std::string_view texte) const;

 private:
  std::vector<std::string> termes_;  // lower-cased UTF-8
};

// The total number of mentions of all `termes` in `texte` (2 above). Never fails.
[[nodiscard]] std::uint64_t compter_apparitions(std::string_view texte, const std::vector<std::string>& termes);

// The scenes of a character (`apparitions`), by 1 to 5 above. No such character: "Personnage
// introuvable." / "Character not found."; a database failure: the file error text.
[[nodiscard]] std::expected<std::vector<Apparition>, std::string> apparitions_personnage(base::Connexion& connexion,
                                                                                         std::int64_t personnage);
// The scenes of a place or object card (`apparitions_element`). No such card: "Fiche
// introuvable." / "Card not found.".
[[nodiscard]] std::expected<std::vector<Apparition>, std::string> apparitions_element(base::Connexion& connexion,
                                                                                      std::int64_t element);

// `apparitions`, `apparitions_element`: reads only, on a read-only book as well.
void enregistrer_commandes_apparitions(TableCommandes& table);

}  // namespace korvex
