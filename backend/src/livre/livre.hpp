#pragma once
// Creating a book; what the page learns of the open book; its author; the kinds of book.
//
// 1. A new book is built whole under a temporary name beside its path, closed, and only then
//    renamed into place: a failure never costs the file that was at the path, and never leaves a
//    half-written book under the book's name. The open book's own file is never replaced.
// 2. A created book is held by this computer (`ouvert_par`) from its first moment and goes into
//    the slot like an opened one, without a backup of itself.
// 3. Every dated column of a book takes `maintenant`: local time "%Y-%m-%dT%H:%M:%S", no zone.

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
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

namespace fs = std::filesystem;
class Plateforme;

// The argument `nouveau` of `nouveau_livre`.
struct NouveauLivre {
  std::string titre;                            // stored unchanged
  std::string genre;                            // any text; the page sends one of the kinds below
  std::optional<std::int64_t> objectif_total;   // the book's word goal
  std::optional<std::int64_t> objectif_niveau0; // the default goal of a top-level node
  std::vector<std::string> chaine;              // the first branch, one title per level, top first
};

// Reads a `NouveauLivre` from an object with its keys (others ignored) or from an array of its
// five values in order. Refusals: "invalid type: …, expected struct NouveauLivre", "missing field
// `…`", "invalid length N, expected struct NouveauLivre with 5 elements", or a field's own reason.
[[nodiscard]] Lecture<NouveauLivre> en_nouveau_livre(const Json& v);

// What the page knows of the open book: the answer of creating, opening and `infos_livre`.
struct InfosLivre {
  std::string chemin;  // the slot's path as text, bytes that are not UTF-8 replaced by U+FFFD
  std::string titre;
  std::string auteur;
  std::string genre;
  std::int64_t niveaux = 0;
  std::optional<std::int64_t> objectif_total;
  std::int64_t mots_total = 0;  // the words of the scenes (the deepest level)
  bool lecture_seule = false;
};

inline auto champs_json(std::type_identity<InfosLivre>) {
  using I = InfosLivre;
  return std::tuple{champ("chemin", &I::chemin),
                    champ("titre", &I::titre),
                    champ("auteur", &I::auteur),
                    champ("genre", &I::genre),
                    champ("niveaux", &I::niveaux),
                    champ("objectif_total", &I::objectif_total),
                    champ("mots_total", &I::mots_total),
                    champ("lecture_seule", &I::lecture_seule)};
}

// The JSON object, keys in the order of the record.
[[nodiscard]] inline Json json_infos_livre(const InfosLivre& infos) { return json_enregistrement(infos); }

// Reads the book information of an open book; reads only. Failure: the file error text.
[[nodiscard]] std::expected<InfosLivre, std::string> charger_infos_livre(LivreOuvert& livre);

// Sets the author, white space (Unicode White_Space) trimmed at both ends; `modifie_le` is left
// alone. Errors: "LECTURE_SEULE" for a read-only book, else the file error text.
[[nodiscard]] std::expected<void, std::string> ecrire_auteur(LivreOuvert& livre, std::string_view auteur);

// The name under which this computer holds a book: the platform's machine name, or
// "cet ordinateur" (whatever the language, so that a hold does not change with it) when that
// name is not valid UTF-8.
[[nodiscard]] std::string proprietaire_ouverture(const Plateforme& plateforme);

// Now, local time, as every dated column of a book stores it: "2025-03-14T09:05:30".
[[nodiscard]] std::string maintenant(const Plateforme& plateforme);

// Refuses a path that names the book in the slot (another spelling or a link included): its file
// must never be replaced while it is open. "Impossible de remplacer ce fichier : est-il ouvert
// ailleurs ?" / "This file cannot be replaced: is it open somewhere else?"
[[nodiscard]] std::expected<void, std::string> refuser_livre_ouvert(const std::optional<LivreOuvert>& ouvert,
                                                                    const fs::path& chemin);

// Creates the book file at `chemin` and answers it open for writing, held by `proprietaire`.
// `ouvert` is the slot's content (its lock held by the caller): the open book's file is never
// replaced. Errors, in this order: "Structure du livre vide." / "Empty book structure." for an
// empty `chaine` (nothing touched); the replace text when the path names the open book or the
// existing entry cannot be replaced; otherwise the file error text. On any failure the path keeps
// what it had and no temporary file stays behind.
[[nodiscard]] std::expected<LivreOuvert, std::string> creer_fichier_livre(const fs::path& chemin,
                                                                          const NouveauLivre& nouveau,
                                                                          const std::string& proprietaire,
                                                                          const Plateforme& plateforme,
                                                                          const std::optional<LivreOuvert>& ouvert);

// ---------------------------------------------------------------------------------------------
// Kinds of book, as the new-book wizard offers them (in this order; the first is the default).

struct GenreLivre {
  std::string_view cle;                     // stored in `livre`.`genre`
  std::int64_t objectif_defaut;             // words
  bool objectif_par_niveau0;                // the goal is per top-level node (one short story)
  std::span<const std::string_view> niveaux_fr;  // level names, top first
  std::span<const std::string_view> niveaux_en;
};

// roman (Partie, Chapitre, Scène; 80000 for the book), nouvelle (Nouvelle, Scène; 7000 per story),
// jeunesse (Chapitre, Scène; 30000 for the book).
[[nodiscard]] std::span<const GenreLivre> genres_livre();
[[nodiscard]] const GenreLivre* trouver_genre(std::string_view cle);

// The first branch of a new book of this kind in the current language: each level's name
// followed by " 1" ("Partie 1", "Chapitre 1", "Scène 1").
[[nodiscard]] std::vector<std::string> chaine_initiale(const GenreLivre& genre);

// The `NouveauLivre` the wizard sends for a kind with its default goal: a per-story goal goes to
// `objectif_niveau0`, any other to `objectif_total`.
[[nodiscard]] NouveauLivre nouveau_livre_par_defaut(const GenreLivre& genre, std::string titre);

// `nouveau_livre`, `infos_livre`, `modifier_auteur`.
void enregistrer_commandes_livre(TableCommandes& table);

}  // namespace korvex
