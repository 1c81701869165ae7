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
#include <vector>

#include "livre/base.hpp"
#include "application/commandes.hpp"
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

// {id, noeud_id, extrait, rang, texte, resolu, cree_le}, in this order; `resolu` a boolean.
[[nodiscard]] Json json_commentaire(const Commentaire& commentaire);

// The comments of node `noeud_id`, ascending by id, resolved ones included; empty for a node
// without comments or an id that names no node. Failure: the file error text.
[[nodiscard]] std::expected<std::vector<Commentaire>, std::string> lister_commentaires(base::Connexion& connexion,
                                                                                      std::int64_t noeud_id);

// `commentaires`, `ajouter_commentaire`, `modifier_commentaire`, `supprimer_commentaire`.
void enregistrer_commandes_commentaires(TableCommandes& table);

}  // namespace korvex
