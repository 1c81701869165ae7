#pragma once
// Kept versions of scenes: full copies of a scene's Markdown with a name, a word count and a
// creation time, kept by the author or by the program.
//
// 1. A version row is inserted and deleted; only its `nom` ever changes. Names given by the
//    author are trimmed of Unicode White_Space at both ends; an empty name is an unnamed version.
// 2. Going back to a version whose text differs from the scene's first keeps the scene's text as
//    an automatic version ("Avant le retour à « … »" / "Before going back to “…”"), so that the
//    return can itself be undone; the copy, the activity, the scene and the book's `modifie_le`
//    are committed together or not at all.
// 3. Keeping a version inserts it and prunes the automatic ones in one transaction: a version
//    reported stored is stored.
// 4. Reads (`versions_scene`, `texte_version`) pass no write guard and work on a read-only book.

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
#include "livre/livre_ouvert.hpp"

namespace korvex {

class Plateforme;

// One version as `versions_scene` lists it (without its text).
struct LigneVersion {
  std::int64_t id = 0;
  std::int64_t noeud_id = 0;
  std::string nom;
  std::int64_t mots = 0;
  std::string cree_le;
  bool automatique = false;
};

inline auto champs_json(std::type_identity<LigneVersion>) {
  using L = LigneVersion;
  return std::tuple{champ("id", &L::id),
                    champ("noeud_id", &L::noeud_id),
                    champ("nom", &L::nom),
                    champ("mots", &L::mots),
                    champ("cree_le", &L::cree_le),
                    champ("automatique", &L::automatique)};
}

// {id, noeud_id, nom, mots, cree_le, automatique}, in this order.
[[nodiscard]] inline Json json_ligne_version(const LigneVersion& ligne) { return json_enregistrement(ligne); }

// The versions of a scene, newest first (by `cree_le` as text, then the higher id). A node that
// does not exist has none.
[[nodiscard]] std::expected<std::vector<LigneVersion>, std::string> lister_versions(base::Connexion& connexion,
                                                                                  std::int64_t noeud);

// The name of the automatic version kept before going back to the version labelled `libelle`, in
// the current language.
[[nodiscard]] std::string nom_avant_retour(std::string_view libelle);

// Puts the text of version `id` back into its scene (2 above) and answers the scene's id. The
// caller has passed the write guards. Errors: "Cette version n'existe plus." / "This version no
// longer exists."; the failure of reading the scene; the file error, everything rolled back.
[[nodiscard]] std::expected<std::int64_t, std::string> revenir_a_version(LivreOuvert& livre,
                                                                         const Plateforme& plateforme,
                                                                         std::int64_t id);

// `versions_scene`, `texte_version`, `garder_version`, `renommer_version`, `supprimer_version`,
// `revenir_a_version`.
void enregistrer_commandes_versions(TableCommandes& table);

}  // namespace korvex
