#pragma once
// The scene card: the planning data kept beside a node's text.
//
// 1. A card lives in six columns of the node's row (`resume`, `statut`, `point_de_vue_id`,
//    `lieu_id`, `date_histoire`, `couleur`) and in three link tables (`noeud_personnage`,
//    `noeud_element`, `noeud_fil`). Nothing is kept in memory: every read goes to the database
//    and every write replaces the whole card.
// 2. A node that was never given a card reads as the column defaults: empty texts, status
//    "brouillon", no point of view, no place, empty lists.
// 3. Writing keeps the links sound without a word to the author: a point of view that names no
//    character, or a place that names no element of kind 'lieu', is stored as null; listed ids
//    that name no character, no thread or no element of kind 'objet' are dropped; an id listed
//    twice is stored once. Only the status is checked: one of the four, byte for byte.
// 4. Lists come back in ascending order of id, whatever order they were written in; `objets` is
//    every `noeud_element` row of the node, whatever the element's kind.
// 5. Any node takes a card, containers included: nothing ties it to the scene level.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "livre/base.hpp"
#include "application/commandes.hpp"
#include "application/enregistrement.hpp"
#include "application/json.hpp"
#include "livre/livre_ouvert.hpp"

namespace korvex {

// The statuses of a scene, in the order every list of them shows; the second is the default.
inline constexpr std::array<std::string_view, 4> statuts_scene = {"idee", "brouillon", "a_relire", "termine"};
inline constexpr std::string_view statut_par_defaut = "brouillon";

// The colour names the card offers, the empty text (no colour) first. The backend stores any
// text as the colour; this list is what the page offers.
inline constexpr std::array<std::string_view, 9> couleurs_scene = {"",     "rouge",  "orange", "jaune", "vert",
                                                                   "bleu", "violet", "rose",   "gris"};

// Whether `statut` is one of `statuts_scene`, byte for byte (no trimming, no case folding).
[[nodiscard]] bool statut_connu(std::string_view statut);

struct Fiche {
  std::string resume;
  std::string statut{statut_par_defaut};
  std::optional<std::int64_t> point_de_vue_id;  // a character
  std::vector<std::int64_t> personnages;        // characters present
  std::optional<std::int64_t> lieu_id;          // an element of kind 'lieu'
  std::vector<std::int64_t> objets;             // elements of kind 'objet'
  std::vector<std::int64_t> fils;               // plot threads
  std::string date_histoire;                    // free text, never parsed
  std::string couleur;                          // free text

  bool operator==(const Fiche&) const = default;
};

inline constexpr std::string_view nom_json(std::type_identity<Fiche>) { return "Fiche"; }
inline auto champs_json(std::type_identity<Fiche>) {
  using F = Fiche;
  return std::tuple{champ("resume", &F::resume),
                    champ("statut", &F::statut),
                    champ("point_de_vue_id", &F::point_de_vue_id),
                    champ("personnages", &F::personnages),
                    champ("lieu_id", &F::lieu_id),
                    champ("objets", &F::objets),
                    champ("fils", &F::fils),
                    champ("date_histoire", &F::date_histoire),
                    champ("couleur", &F::couleur)};
}

// {resume, statut, point_de_vue_id, personnages, lieu_id, objets, fils, date_histoire,
// couleur}, in this order; absent ids are null.
[[nodiscard]] inline Json json_fiche(const Fiche& fiche) { return json_enregistrement(fiche); }

// Reads the record `Fiche`: every field is required but `point_de_vue_id` and `lieu_id`, which
// may be absent or null; fields it does not know are ignored. Refusals: "invalid type: …,
// expected struct Fiche", "missing field `…`", or a field's own reason (fields in the order of
// the record).
[[nodiscard]] inline Lecture<Fiche> en_fiche(const Json& v) { return en_enregistrement<Fiche>(v); }

// Column 0 of every row of a one-parameter query (`id` bound as ?1), in the order of the rows.
// Failure: the file error text.
[[nodiscard]] std::expected<std::vector<std::int64_t>, std::string> ids_lies(base::Connexion& connexion,
                                                                            std::string_view requete,
                                                                            std::int64_t id);

// The card of node `id`. A missing node is "Élément introuvable dans le livre." / "Item not
// found in the book."; any database failure the file error text.
[[nodiscard]] std::expected<Fiche, std::string> charger_fiche(base::Connexion& connexion, std::int64_t id);

// Writes the card of node `id` and sets the node's `modifie_le` to `maintenant_texte`. Opens no
// transaction: the caller holds one and commits it (or drops it on failure, which then undoes
// every statement of this card). Errors: "Statut inconnu." / "Unknown status." before any
// statement; "Cette scène n'existe plus : sa fiche n'a pas été enregistrée." / "This scene no
// longer exists: its card was not saved." when no node has this id; else the file error text.
[[nodiscard]] std::expected<void, std::string> ecrire_fiche(base::Connexion& connexion, std::int64_t id,
                                                            const Fiche& fiche, std::string_view maintenant_texte);

// The whole save of a card on the open book: refuses a read-only book with "LECTURE_SEULE",
// then writes the card and the book's `modifie_le` (`maintenant_texte`) in one transaction of
// its own, so the card is written entirely or not at all and the book's date moves only with it.
[[nodiscard]] std::expected<void, std::string> enregistrer_fiche(LivreOuvert& livre, std::int64_t id,
                                                                 const Fiche& fiche,
                                                                 std::string_view maintenant_texte);

// `lire_fiche`, `modifier_fiche`.
void enregistrer_commandes_fiche(TableCommandes& table);

}  // namespace korvex
