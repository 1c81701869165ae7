#pragma once
// The hover cards: one short card per character, place and object, which the page shows when
// the pointer rests on a name in the scene text.
//
// 1. Characters come first, in their list order, then places and objects together in theirs
//    (personnages.hpp, elements.hpp); each entry is read whole, one at a time.
// 2. `termes` is the name, then the other names in their stored order, all as stored: the page
//    trims, skips and matches them itself.
// 3. A character's summary is its role and its description, each trimmed of white space, the
//    empty ones left out, joined by " — "; a card's is its description exactly as stored. The
//    backend cuts nothing: the page shortens a long summary for display.
// 4. The list is answered whole or not at all: one entry that cannot be read fails it.

#include <cstdint>
#include <expected>
#include <optional>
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

inline constexpr std::string_view sorte_personnage = "personnage";

struct FicheSurvol {
  std::string sorte;  // "personnage", or the card's own kind: "lieu", "objet"
  std::int64_t id = 0;  // characters and cards are numbered apart: `sorte` and `id` name an entry
  std::string nom;
  std::vector<std::string> termes;
  std::optional<std::string> image;
  std::string resume;

  bool operator==(const FicheSurvol&) const = default;
};

inline constexpr std::string_view nom_json(std::type_identity<FicheSurvol>) { return "FicheSurvol"; }
inline auto champs_json(std::type_identity<FicheSurvol>) {
  using F = FicheSurvol;
  return std::tuple{champ("sorte", &F::sorte), champ("id", &F::id),         champ("nom", &F::nom),
                    champ("termes", &F::termes), champ("image", &F::image), champ("resume", &F::resume)};
}

// The summary of a character (3 above).
[[nodiscard]] std::string resume_personnage(std::string_view role, std::string_view description);

// Every hover card of the book (1 above). Failure: the entry readers' texts or the file error
// text.
[[nodiscard]] std::expected<std::vector<FicheSurvol>, std::string> lister_fiches_survol(base::Connexion& connexion);

// `fiches_survol`.
void enregistrer_commandes_survol(TableCommandes& table);

}  // namespace korvex
