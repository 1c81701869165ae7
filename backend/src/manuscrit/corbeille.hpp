#pragma once
// The trash: deleting a branch of the manuscript into one entry of the book, listing entries,
// deleting them for good, purging old ones, and putting a branch back.
//
// 1. An entry is one row of `corbeille`: the root's title, level and former parent, a word
//    count, the deletion time, and `contenu`, the compact JSON of `Contenu` — every node of the
//    branch with its card, links, arc steps, versions and comments. Rows are inserted and
//    deleted, never changed.
// 2. `contenu` is written with a fixed key order and read back strictly: one object and nothing
//    after it, every required key present once and of its type. A text that breaks a rule is an
//    unreadable entry as a whole; nothing of it is used.
// 3. Restoring inserts new rows (new ids) and keeps only references to characters, threads and
//    elements that still exist, a place only while it is a place and an object link only while
//    it names an object, as the scene card does. Such a row is the one the entry knew: a book
//    never gives a deleted row's id to a new one (bible/identifiants.hpp). It writes everything in one transaction or
//    nothing, and the entry leaves the trash only with a restore that brings back a scene.
// 4. Errors are whole texts for the page; database failures are the file error of
//    `echec_fichier`.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "livre/base.hpp"
#include "application/commandes.hpp"
#include "application/enregistrement.hpp"
#include "application/json.hpp"
#include "application/temps.hpp"

namespace korvex {

// Trash entries are kept this long after their deletion; the purge at opening removes older ones.
inline constexpr std::int64_t duree_corbeille_secondes = 30 * 24 * 60 * 60;

// One node of a deleted branch, every column of `noeud` but the old text column `lieu`.
struct NoeudGarde {
  std::int64_t id = 0;
  std::optional<std::int64_t> parent_id;
  double ordre = 0.0;
  std::int64_t niveau = 0;
  std::string titre;
  std::string texte_md;
  std::string resume;
  std::string statut;
  std::optional<std::int64_t> point_de_vue_id;
  std::optional<std::int64_t> lieu_id;
  std::string date_histoire;
  std::string couleur;
  std::int64_t mots = 0;
  std::optional<std::int64_t> objectif;
  std::optional<std::string> echeance;
  std::string modifie_le;

  bool operator==(const NoeudGarde&) const = default;
};

inline constexpr std::string_view nom_json(std::type_identity<NoeudGarde>) { return "NoeudGarde"; }
inline auto champs_json(std::type_identity<NoeudGarde>) {
  using N = NoeudGarde;
  return std::tuple{champ("id", &N::id),
                    champ("parent_id", &N::parent_id),
                    champ("ordre", &N::ordre),  // a floating-point number: 1.0, 2.5
                    champ("niveau", &N::niveau),
                    champ("titre", &N::titre),
                    champ("texte_md", &N::texte_md),
                    champ("resume", &N::resume),
                    champ("statut", &N::statut),
                    champ("point_de_vue_id", &N::point_de_vue_id),
                    champ("lieu_id", &N::lieu_id),
                    champ("date_histoire", &N::date_histoire),
                    champ("couleur", &N::couleur),
                    champ("mots", &N::mots),
                    champ("objectif", &N::objectif),
                    champ("echeance", &N::echeance),
                    champ("modifie_le", &N::modifie_le)};
}

// One kept version of a node of the branch (its own id is not kept).
struct VersionGardee {
  std::int64_t noeud_id = 0;
  std::string nom;
  std::string texte_md;
  std::int64_t mots = 0;
  std::string cree_le;
  bool automatique = false;

  bool operator==(const VersionGardee&) const = default;
};

inline constexpr std::string_view nom_json(std::type_identity<VersionGardee>) { return "VersionGardee"; }
inline auto champs_json(std::type_identity<VersionGardee>) {
  using V = VersionGardee;
  return std::tuple{champ("noeud_id", &V::noeud_id), champ("nom", &V::nom),
                    champ("texte_md", &V::texte_md), champ("mots", &V::mots),
                    champ("cree_le", &V::cree_le),   champ("automatique", &V::automatique)};
}

// One comment on a node of the branch (its own id is not kept).
struct CommentaireGarde {
  std::int64_t noeud_id = 0;
  std::string extrait;
  std::int64_t rang = 0;
  std::string texte;
  bool resolu = false;
  std::string cree_le;

  bool operator==(const CommentaireGarde&) const = default;
};

inline constexpr std::string_view nom_json(std::type_identity<CommentaireGarde>) { return "CommentaireGarde"; }
inline auto champs_json(std::type_identity<CommentaireGarde>) {
  using C = CommentaireGarde;
  return std::tuple{champ("noeud_id", &C::noeud_id), champ("extrait", &C::extrait),
                    champ("rang", &C::rang),         champ("texte", &C::texte),
                    champ("resolu", &C::resolu),     champ("cree_le", &C::cree_le)};
}

using PaireIds = std::pair<std::int64_t, std::int64_t>;

// One arc step: character, node, note (its own id is not kept).
using EtapeGardee = std::tuple<std::int64_t, std::int64_t, std::string>;

// [a, b], two integers: "invalid length {n}, expected a pair of integers" otherwise.
[[nodiscard]] Lecture<PaireIds> en_paire(const Json& v);
// [character, node, note]: "invalid length {n}, expected a triple" otherwise.
[[nodiscard]] Lecture<EtapeGardee> en_etape(const Json& v);

// The snapshot of one entry.
struct Contenu {
  std::vector<NoeudGarde> noeuds;              // by level, then `ordre`: the root first
  std::vector<PaireIds> personnages;           // [node, character]
  std::vector<PaireIds> fils;                  // [node, thread]
  std::vector<PaireIds> elements;              // [node, element]
  std::vector<EtapeGardee> arcs;               // [character, node, note]
  std::vector<VersionGardee> versions;         // by ascending id of the version
  std::vector<CommentaireGarde> commentaires;  // by ascending id of the comment

  bool operator==(const Contenu&) const = default;
};

inline constexpr std::string_view nom_json(std::type_identity<Contenu>) { return "Contenu"; }
inline auto champs_json(std::type_identity<Contenu>) {
  using C = Contenu;
  return std::tuple{champ("noeuds", &C::noeuds),
                    champ("personnages", &C::personnages, en_liste(en_paire)),
                    champ("fils", &C::fils, en_liste(en_paire)),
                    champ("elements", &C::elements, en_liste(en_paire)),
                    champ("arcs", &C::arcs, en_liste(en_etape)),
                    champ("versions", &C::versions),
                    champ("commentaires", &C::commentaires)};
}

// The JSON of a snapshot: keys in the order of the field lists above; absent values are null;
// `ordre` as a floating-point number (1.0, 2.5), the two flags as true or false.
[[nodiscard]] inline Json json_contenu(const Contenu& contenu) { return json_enregistrement(contenu); }

// Reads a snapshot text strictly (see 2 above). The error is the reader's own reason, for the
// log; the page is told only that the entry is unreadable.
[[nodiscard]] std::expected<Contenu, std::string> lire_contenu(std::string_view texte);

// The pairs (column 0, column 1) of every row of a prepared, bound query, in row order. The first
// row that cannot be read (or a failing step) makes the whole answer the file error text.
[[nodiscard]] std::expected<std::vector<PaireIds>, std::string> extraire_paire_ids(base::Instruction& requete);

// Writes one entry for the branch rooted at `racine`, with `mots` as its word count, dated
// `maintenant_texte`. Opens no transaction and deletes nothing: the caller runs it inside its own
// transaction and deletes the branch afterwards. A missing root is "Élément introuvable dans le
// livre." / "Item not found in the book."; a branch that could not come back (levels that do not
// follow the parents, a cycle through the root, an `ordre` that is not finite) and any database
// failure are the file error text, and nothing is written.
[[nodiscard]] std::expected<void, std::string> mettre_a_la_corbeille(base::Connexion& connexion, std::int64_t racine,
                                                                     std::int64_t mots,
                                                                     std::string_view maintenant_texte);

// Deletes the entries deleted more than 30 days before `maintenant` (compared as the texts
// "%Y-%m-%dT%H:%M:%S"; an entry deleted exactly 30 days ago to the second stays). Failure: the
// file error text.
[[nodiscard]] std::expected<void, std::string> purger_corbeille(base::Connexion& connexion, TempsLocal maintenant);

// `supprimer_noeud`, `corbeille`, `supprimer_de_corbeille`, `restaurer_corbeille`.
void enregistrer_commandes_corbeille(TableCommandes& table);

}  // namespace korvex
