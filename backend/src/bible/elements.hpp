#pragma once
// The place and object cards of the bible: one table, `element`, whose `sorte` tells a place
// ("lieu") from an object ("objet").
//
// 1. A card keeps its kind for life: nothing writes `sorte` after the insert.
// 2. Cards are listed by `ordre`, then by name byte by byte. A new card takes the greatest
//    `ordre` over both kinds plus 1 (1 for the first): places and objects share one count, so
//    the list of all cards keeps the order of creation. (A book upgraded from the first format
//    starts with the places taken over from its scenes.)
// 3. The short list never carries the picture, which can be large.
// 4. A new card takes an id the book never gave before (identifiants.hpp): the insert and the
//    record of that id are one transaction. The book's `modifie_le` does not move.
// 5. The operations below run on the open book the caller holds locked; the writing ones refuse
//    a read-only book themselves, for the callers that are not commands.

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
#include "bible/listes.hpp"
#include "livre/base.hpp"
#include "livre/livre_ouvert.hpp"

namespace korvex {

inline constexpr std::string_view sorte_lieu = "lieu";
inline constexpr std::string_view sorte_objet = "objet";

// A whole card. `surnoms` and `champs_libres` are the parsed forms of their columns.
struct Element {
  std::int64_t id = 0;
  std::string sorte;
  std::string nom;
  std::vector<std::string> surnoms;
  std::optional<std::string> image;  // none: no picture
  std::string description;
  std::vector<ChampLibre> champs_libres;

  bool operator==(const Element&) const = default;
};

inline constexpr std::string_view nom_json(std::type_identity<Element>) { return "Element"; }
inline auto champs_json(std::type_identity<Element>) {
  using E = Element;
  return std::tuple{champ("id", &E::id),
                    champ("sorte", &E::sorte),
                    champ("nom", &E::nom),
                    champ("surnoms", &E::surnoms),
                    champ("image", &E::image),
                    champ("description", &E::description),
                    champ("champs_libres", &E::champs_libres, en_liste(en_champ_libre))};
}

// One entry of the short list.
struct ElementCourt {
  std::int64_t id = 0;
  std::string sorte;
  std::string nom;

  bool operator==(const ElementCourt&) const = default;
};

inline constexpr std::string_view nom_json(std::type_identity<ElementCourt>) { return "ElementCourt"; }
inline auto champs_json(std::type_identity<ElementCourt>) {
  using E = ElementCourt;
  return std::tuple{champ("id", &E::id), champ("sorte", &E::sorte), champ("nom", &E::nom)};
}

// "Fiche introuvable." / "Card not found."
[[nodiscard]] std::string fiche_introuvable();

// The cards of kind `sorte` (compared byte for byte: any other text gives none), or of both
// kinds when there is none, in the order of 2 above. Failure: the file error text.
[[nodiscard]] std::expected<std::vector<ElementCourt>, std::string> lister_elements(
    base::Connexion& connexion, const std::optional<std::string>& sorte);

// The card `id`, its two lists read by the column rule (listes.hpp). No such row:
// `fiche_introuvable`; any database failure (a column of another type included): the file error
// text.
[[nodiscard]] std::expected<Element, std::string> charger_element(base::Connexion& connexion, std::int64_t id);

// Refuses a read-only book ("LECTURE_SEULE"), then a kind other than "lieu" or "objet" byte for
// byte ("Sorte de fiche inconnue." / "Unknown kind of card."), then inserts the card named `nom`
// as given (trimming is the caller's), last (2 above), with the columns' defaults and a new id
// (4 above); answers that id.
[[nodiscard]] std::expected<std::int64_t, std::string> inserer_element(LivreOuvert& livre, std::string_view sorte,
                                                                       std::string_view nom);

// Refuses a read-only book ("LECTURE_SEULE"), then rewrites the name, other names, picture,
// description and free fields of the card `e.id` with the record as it is, the two lists as
// compact JSON (listes.hpp): a list column that could not be read is replaced here. The kind
// is never written (1 above). No such row: `fiche_introuvable`.
[[nodiscard]] std::expected<void, std::string> ecrire_element(LivreOuvert& livre, const Element& e);

// `elements_courts`, `ajouter_element`, `lire_element`, `modifier_element`, `supprimer_element`.
// Deleting a card is final (no trash): the schema removes its object links from the scenes and
// clears the place of the scenes it was the place of.
void enregistrer_commandes_elements(TableCommandes& table);

}  // namespace korvex
