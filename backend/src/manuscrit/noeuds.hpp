#pragma once
// The manuscript tree: reading it, placing nodes among their siblings, adding, renaming and
// moving nodes.
//
// 1. The tree lives in the table `noeud`: `parent_id` (null at the top), a REAL `ordre` among
//    siblings, `niveau` from 0 (top) to `livre`.`niveaux` − 1; the deepest level holds the
//    scenes, the only nodes with text. A node's level never changes.
// 2. Reading order is depth first from the top-level nodes by `ordre`; a container left without
//    children is not a scene, and a node whose parent does not exist is never reached.
// 3. Every operation here reads the database anew, caches nothing, and works on the connection
//    it is given, inside whatever transaction the caller holds. Only `inserer_branche` opens its
//    own (a savepoint when the caller already holds one).
// 4. Failures are author-facing texts: database failures come back as `echec_fichier`
//    ("Erreur du fichier : …" / "File error: …"); a missing node looked up by `exiger_niveau` is
//    "Élément introuvable dans le livre." / "Item not found in the book.".
// 5. Changing commands check, in this order and before any write: the open book, the book's
//    path, the read-only state, the node's existence and level, then their own rule. A refused
//    command writes nothing.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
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

// One node as the binder and the statistics list it.
struct LigneArbre {
  std::int64_t id = 0;
  std::optional<std::int64_t> parent_id;  // none for a top-level node
  std::int64_t niveau = 0;
  double ordre = 0.0;
  std::string titre;
  std::int64_t mots = 0;
  std::optional<std::int64_t> objectif;
  std::string resume;
  std::string statut;
  std::string couleur;
};

inline auto champs_json(std::type_identity<LigneArbre>) {
  using L = LigneArbre;
  return std::tuple{champ("id", &L::id),
                    champ("parent_id", &L::parent_id),
                    champ("niveau", &L::niveau),
                    champ("ordre", &L::ordre),
                    champ("titre", &L::titre),
                    champ("mots", &L::mots),
                    champ("objectif", &L::objectif),
                    champ("resume", &L::resume),
                    champ("statut", &L::statut),
                    champ("couleur", &L::couleur)};
}

// {id, parent_id, niveau, ordre, titre, mots, objectif, resume, statut, couleur}, in this order;
// absent values are null.
[[nodiscard]] inline Json json_ligne_arbre(const LigneArbre& ligne) { return json_enregistrement(ligne); }

// One node with its text (empty for a container).
struct NoeudTexte {
  std::int64_t id = 0;
  std::optional<std::int64_t> parent_id;
  std::int64_t niveau = 0;
  std::string titre;
  std::string texte_md;
  std::int64_t mots = 0;
};

inline auto champs_json(std::type_identity<NoeudTexte>) {
  using N = NoeudTexte;
  return std::tuple{champ("id", &N::id),
                    champ("parent_id", &N::parent_id),
                    champ("niveau", &N::niveau),
                    champ("titre", &N::titre),
                    champ("texte_md", &N::texte_md),
                    champ("mots", &N::mots)};
}

// {id, parent_id, niveau, titre, texte_md, mots}, in this order.
[[nodiscard]] inline Json json_noeud_texte(const NoeudTexte& noeud) { return json_enregistrement(noeud); }

// ---------------------------------------------------------------------------------------------
// Reading the tree.

// Every node, by `niveau` then `ordre` (siblings of equal `ordre` in whatever order the database
// gives them). One query.
[[nodiscard]] std::expected<std::vector<LigneArbre>, std::string> lister_noeuds(base::Connexion& connexion);

// One node of any level. A missing node is the file error "… Query returned no rows".
[[nodiscard]] std::expected<NoeudTexte, std::string> charger_noeud(base::Connexion& connexion, std::int64_t id);

// The scenes in reading order with their texts; the first is the book's first scene. Stops at
// the first failing read.
[[nodiscard]] std::expected<std::vector<NoeudTexte>, std::string> textes_feuilles_ordonnes(
    base::Connexion& connexion);

// The book's number of levels (`livre`.`niveaux`).
[[nodiscard]] std::expected<std::int64_t, std::string> lire_niveaux(base::Connexion& connexion);

// The level of an existing node; a missing node is "Élément introuvable dans le livre." /
// "Item not found in the book.".
[[nodiscard]] std::expected<std::int64_t, std::string> exiger_niveau(base::Connexion& connexion, std::int64_t id);

// Sets the book's `modifie_le` to `maintenant_texte` (the caller's "%Y-%m-%dT%H:%M:%S").
[[nodiscard]] std::expected<void, std::string> marquer_livre_modifie(base::Connexion& connexion,
                                                                     std::string_view maintenant_texte);

// ---------------------------------------------------------------------------------------------
// Placing nodes.

// Gap below which two neighbours are too close to take a midpoint: the siblings are renumbered.
inline constexpr double ecart_minimal_ordre = 0.000001;

// The `ordre` of a node placed at `index` among the children of `parent_id` (none: the top
// level), the node `exclu` not counted: 1.0 without siblings, one less than the first at 0, one
// more than the last at or past the end, else the midpoint of the two neighbours. When the
// neighbours are closer than `ecart_minimal_ordre`, the siblings are first renumbered 1, 2, 3, …
// (written at once: call it inside the transaction that places the node) and index + 0.5 is the
// answer.
[[nodiscard]] std::expected<double, std::string> ordre_a_la_position(base::Connexion& connexion,
                                                                     std::optional<std::int64_t> parent_id,
                                                                     std::uint64_t index,
                                                                     std::optional<std::int64_t> exclu);

// The goal of a new top-level node from the book's settings (`livre`.`reglages` parsed, or none
// when they did not parse): `objectif_niveau0` when it is an integer within the signed 64-bit
// range; none for anything else (missing, text, 7000.0, beyond the range, settings not an object).
[[nodiscard]] std::optional<std::int64_t> objectif_niveau_defaut(const std::optional<Json>& reglages);

// Inserts a chain of nodes, one per title (stored unchanged), from under `parent_id` (none: the
// top) down to a new scene, right after `apres_id` (and any sibling sharing its `ordre`) or, with
// none, after every sibling. A new top-level node takes the default goal of the settings. New
// nodes and the book's `modifie_le` take `maintenant_texte`. Answers the new scene's id.
// Errors, in this order, before anything is written: a missing parent ("Élément introuvable…");
// no titles, or a chain that does not end exactly on the scene level ("Structure incomplète : il
// faut descendre jusqu'à une scène." / "Incomplete structure: it must go down to a scene.");
// a missing `apres_id` (the file error "… Query returned no rows"); an `apres_id` under another
// parent ("Emplacement invalide." / "Invalid location."). All rows are written in one
// transaction of its own, or in a savepoint when the caller already holds a transaction; a
// failure leaves nothing of the branch.
[[nodiscard]] std::expected<std::int64_t, std::string> inserer_branche(base::Connexion& connexion,
                                                                      std::optional<std::int64_t> parent_id,
                                                                      std::optional<std::int64_t> apres_id,
                                                                      std::span<const std::string> titres,
                                                                      std::string_view maintenant_texte);

// The same on the open book, first refusing a read-only book with "LECTURE_SEULE".
[[nodiscard]] std::expected<std::int64_t, std::string> inserer_branche(LivreOuvert& livre,
                                                                      std::optional<std::int64_t> parent_id,
                                                                      std::optional<std::int64_t> apres_id,
                                                                      std::span<const std::string> titres,
                                                                      std::string_view maintenant_texte);

// `arbre_livre`, `lire_noeud`, `textes_feuilles`, `ajouter_noeud`, `renommer_noeud`,
// `deplacer_noeud`.
void enregistrer_commandes_noeuds(TableCommandes& table);

}  // namespace korvex
