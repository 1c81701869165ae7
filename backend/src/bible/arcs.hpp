#pragma once
// Arc steps: table `arc_etape`, a note on a character's development attached to one node of the
// manuscript, normally a scene.
//
// 1. A character's steps come in the reading order of their scenes; steps on one scene keep
//    ascending id, and steps on nodes that are not scenes (a part, a chapter) come last, in
//    ascending id among themselves.
// 2. A step may be attached to any node, several to one node; the note is stored as received.
// 3. The only checks on the ids are the schema's: a character or node that does not exist is the
//    database's refusal, a file error. Deleting the character or the node deletes the step; the
//    manuscript carries steps along with their scenes (a merge, the trash and its restore).
// 4. Every change is one statement; a change or delete of an id that names nothing changes
//    nothing and is no error. A step never changes character. The book's `modifie_le` does not
//    move.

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

struct EtapeArc {
  std::int64_t id = 0;
  std::int64_t personnage_id = 0;
  std::int64_t noeud_id = 0;
  std::string note;

  bool operator==(const EtapeArc&) const = default;
};

inline constexpr std::string_view nom_json(std::type_identity<EtapeArc>) { return "EtapeArc"; }
inline auto champs_json(std::type_identity<EtapeArc>) {
  using E = EtapeArc;
  return std::tuple{champ("id", &E::id), champ("personnage_id", &E::personnage_id), champ("noeud_id", &E::noeud_id),
                    champ("note", &E::note)};
}

// The steps of the character `personnage` in the order of 1 above; none for an id that names no
// character. Failure: the file error text, never a part of the list.
[[nodiscard]] std::expected<std::vector<EtapeArc>, std::string> lister_etapes_arc(base::Connexion& connexion,
                                                                                  std::int64_t personnage);

// Refuses a read-only book ("LECTURE_SEULE"), then inserts a step of `personnage` on `noeud`
// with `note` as given; answers its id. A character or node that does not exist: the file error
// text.
[[nodiscard]] std::expected<std::int64_t, std::string> inserer_etape_arc(LivreOuvert& livre, std::int64_t personnage,
                                                                         std::int64_t noeud, std::string_view note);

// `etapes_arc`, `ajouter_etape_arc`, `modifier_etape_arc`, `supprimer_etape_arc`.
void enregistrer_commandes_arcs(TableCommandes& table);

}  // namespace korvex
