#pragma once
// What search and replace scan: every searchable text of the open book, each with its owner and
// the label of its field, in one fixed order (the manuscript in reading order, then the
// characters, the place and object cards, the notes). The order of the list is the order of the
// hits.
//
// 1. The sources are made afresh on every call, from one read of each table: nothing is kept
//    between two calls, so an answer always reflects the book as it is. A search walks them one
//    at a time in buffers used again from one source to the next (`parcourir_corpus`): a whole
//    book's characters and offsets, made anew at every search, would cost more than the scan.
// 2. A scene text is scanned by the characters the editor shows of it (`lire_comme_l_editeur`,
//    lecture.hpp), each mapped back to its bytes in the Markdown; every other field by all its
//    characters.
// 3. A node makes a `titre` source (even empty), a `texte` source when it stands on the deepest
//    level present among the nodes (so chapters bear text in a book with no scene yet), and a
//    `resume` source when its summary is not empty. A character makes `nom`, `surnoms` (joined
//    with ", "), `role`, `description`, `passe`, `motivation`, `peur`, `objectif`, `arc_debut`,
//    `arc_fin` when not empty, then one `champ_libre` ("label : value") per free field; a card
//    `nom`, `surnoms`, `description`, then its free fields; a note `note_titre`, `note_texte`
//    when not empty. "Not empty" means at least one byte.
// 4. The build is all or nothing: the first database failure is the file error text.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "livre/base.hpp"
#include "manuscrit/lecture.hpp"

namespace korvex {

// Who owns a searchable field: exactly one of the four.
struct Proprietaire {
  std::optional<std::int64_t> noeud_id;
  std::optional<std::int64_t> personnage_id;
  std::optional<std::int64_t> element_id;
  std::optional<std::int64_t> note_id;

  static Proprietaire noeud(std::int64_t id) { return {id, std::nullopt, std::nullopt, std::nullopt}; }
  static Proprietaire personnage(std::int64_t id) { return {std::nullopt, id, std::nullopt, std::nullopt}; }
  static Proprietaire element(std::int64_t id) { return {std::nullopt, std::nullopt, id, std::nullopt}; }
  static Proprietaire note(std::int64_t id) { return {std::nullopt, std::nullopt, std::nullopt, id}; }
};

// One searchable field.
struct SourceRecherche {
  Proprietaire proprietaire;
  std::string titre;        // the owner's title or name, as stored
  std::string champ;        // the field's label (3 above)
  std::u32string caracteres;  // what is scanned
  std::string texte;        // the field as stored (for composed fields, the composed text)
  // None for a plain source; for a scene text, the byte offset in `texte` of each visible
  // character, then the byte length of `texte`.
  std::optional<std::vector<std::size_t>> positions;
  // For a scene text, the bytes of syntax that a replace never writes into (lecture.hpp, 4).
  PlagesFigees figees;
  // A walk may hand over a scene text before its visible characters and offsets are made
  // (`completer_scene`): a scan first folds the Markdown itself and has them made only for the
  // few scenes where it found something.
  bool visible_en_attente = false;
};

// A plain source: all the characters of `texte`.
[[nodiscard]] SourceRecherche source_texte(Proprietaire proprietaire, std::string titre, std::string champ,
                                           std::string texte);

// Calls `visiter` with each source of the book in corpus order (1 to 4 above) until it answers
// false. The source it receives is valid only during the call: its storage serves the next one.
// With `scenes_a_completer`, scene texts come with `visible_en_attente` set.
[[nodiscard]] std::expected<void, std::string> parcourir_corpus(
    base::Connexion& connexion, const std::function<bool(SourceRecherche&)>& visiter,
    bool scenes_a_completer = false);

// Makes the visible characters and offsets of a scene handed over without them.
void completer_scene(SourceRecherche& source);

// Every source of the book in corpus order (1 to 4 above).
[[nodiscard]] std::expected<std::vector<SourceRecherche>, std::string> corpus_recherche(base::Connexion& connexion);

// The bytes of `source.texte` (start included, end excluded) that a hit of `longueur` characters
// from character `debut` stands for. A plain source always has them. A scene-text hit has them
// only when its visible characters are written in one piece in the Markdown (no mark or escape
// inside it) and none of them lies in the address of a link or picture or in the syntax that
// the source's `figees` hold; the escape of its first
// character goes with it, so that an escaped first character loses its escape along with itself.
[[nodiscard]] std::optional<std::pair<std::size_t, std::size_t>> plage_originale(const SourceRecherche& source,
                                                                                 std::size_t debut,
                                                                                 std::size_t longueur);

}  // namespace korvex
