#pragma once
// Plot threads: table `fil`, and their links to scenes in `noeud_fil`.
//
// 1. Threads are listed by `ordre`, then by id. A new thread takes the greatest `ordre` plus 1
//    (1 for the first) and nothing changes it afterwards, so threads keep their order of
//    creation; a rename or a new colour keeps the id, the order and the links.
// 2. The colour is free text, stored and given back exactly as received; only names are trimmed.
// 3. The links are written by the scene card alone (manuscrit/fiche.hpp); here they are only
//    read. Deleting a thread deletes its links by the schema's cascade; the scenes stay.
// 4. A new thread takes an id the book never gave before (identifiants.hpp): the insert and the
//    record of that id are one transaction. Every other change is one statement, without one.
//    The book's `modifie_le` does not move.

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
#include "livre/livre_ouvert.hpp"

namespace korvex {

struct Fil {
  std::int64_t id = 0;
  std::string nom;
  std::string couleur;
  double ordre = 0;  // as stored

  bool operator==(const Fil&) const = default;
};

inline constexpr std::string_view nom_json(std::type_identity<Fil>) { return "Fil"; }
inline auto champs_json(std::type_identity<Fil>) {
  return std::tuple{champ("id", &Fil::id), champ("nom", &Fil::nom), champ("couleur", &Fil::couleur),
                    champ("ordre", &Fil::ordre)};
}

// Every thread in the order of 1 above. Failure: the file error text.
[[nodiscard]] std::expected<std::vector<Fil>, std::string> lister_fils(base::Connexion& connexion);

// Refuses a read-only book ("LECTURE_SEULE"), then inserts a thread with `nom` and `couleur` as
// given (trimming is the caller's), last (1 above), linked to no scene, with a new id (4 above);
// answers that id.
[[nodiscard]] std::expected<std::int64_t, std::string> inserer_fil(LivreOuvert& livre, std::string_view nom,
                                                                   std::string_view couleur);

// `fils_intrigue`, `liens_fils`, `ajouter_fil`, `modifier_fil`, `supprimer_fil`.
void enregistrer_commandes_fils(TableCommandes& table);

}  // namespace korvex
