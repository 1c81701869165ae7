#pragma once
// Comments: the author's remarks on passages of a scene, kept beside its text.
//
// 1. A comment names its passage by its text (`extrait`, stored as the page sent it) and by which
//    of the passage's exact, non-overlapping occurrences in the scene's plain text it means
//    (`rang`, from 0). The backend never searches the text: the page finds the passage again.
// 2. Each command runs a single statement, so none opens a transaction. No comment command
//    changes the book's `modifie_le`.
// 3. A comment goes with its node: deleting the node deletes its comments (the schema's cascade).

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "livre/base.hpp"
#include "application/commandes.hpp"
#include "application/enregistrement.hpp"
#include "application/json.hpp"

namespace korvex {

struct Commentaire {
  std::int64_t id = 0;
  std::int64_t noeud_id = 0;
  std::string extrait;
  std::int64_t rang = 0;
  std::string texte;
  bool resolu = false;
  std::string cree_le;  // "%Y-%m-%dT%H:%M:%S"
};

inline auto champs_json(std::type_identity<Commentaire>) {
  using C = Commentaire;
  return std::tuple{champ("id", &C::id),
                    champ("noeud_id", &C::noeud_id),
                    champ("extrait", &C::extrait),
                    champ("rang", &C::rang),
                    champ("texte", &C::texte),
                    champ("resolu", &C::resolu),
                    champ("cree_le", &C::cree_le)};
}

// {id, noeud_id, extrait, rang, texte, resolu, cree_le}, in this order; `resolu` a boolean.
[[nodiscard]] inline Json json_commentaire(const Commentaire& commentaire) { return json_enregistrement(commentaire); }

// The comments of node `noeud_id`, ascending by id, resolved ones included; empty for a node
// without comments or an id that names no node. Failure: the file error text.
[[nodiscard]] std::expected<std::vector<Commentaire>, std::string> lister_commentaires(base::Connexion& connexion,
                                                                                      std::int64_t noeud_id);

// `commentaires`, `ajouter_commentaire`, `modifier_commentaire`, `supprimer_commentaire`.
void enregistrer_commandes_commentaires(TableCommandes& table);

}  // namespace korvex
