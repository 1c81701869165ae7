#pragma once
// Splitting a scene in two and merging a scene with the next one; the visible text of a scene's
// Markdown with its map back to bytes.
//
// 1. Both commands rearrange text, card, comments (and, for a merge, arc steps and versions) in
//    one transaction, committed last: a refusal or a failure leaves the book as it was. Neither
//    records writing activity, keeps a version, or changes the book's `modifie_le`.
// 2. A comment names its passage by its text and by which occurrence of that text it means
//    (`rang`, see commentaires.hpp). Both commands keep each comment on the same passage: the
//    split gives the new scene the comments whose occurrence went with the second half, counted
//    again from that half's start; the merge counts the occurrences the kept scene's text puts
//    before the absorbed scene's.
// 3. Occurrences are looked for in the visible text (`texte_visible`), exactly: case and accents
//    count, no whole-word rule, no overlap.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "livre/base.hpp"
#include "application/commandes.hpp"
#include "livre/livre_ouvert.hpp"

namespace korvex {

class Plateforme;

// The characters a reader sees of a Markdown text, and where each starts in the Markdown.
struct TexteVisible {
  std::u32string caracteres;
  // One entry per character: the byte offset where it starts in the Markdown (for an escaped
  // character, the character itself, after the backslash); then one last entry, the Markdown's
  // length. Strictly increasing.
  std::vector<std::size_t> octets;
};

// The visible text of `markdown`. Only a little of Markdown is read, at line starts: thematic
// breaks (a line of at least three "*", "-" or "_", spaces allowed), headings ("#" to "######"
// and a space) and quote markers (">" and one space, any number of them). Everywhere, "*" and
// "_" are dropped and a backslash shows the character after it. Everything else stays, line
// feeds included. Bytes that are not UTF-8 read as U+FFFD, one per maximal ill-formed sequence.
// Never fails.
[[nodiscard]] TexteVisible texte_visible(std::string_view markdown);

// Moves to scene `nouvelle` the comments of scene `scene` whose passage went into the second
// half of a split (2 above), inside the caller's transaction. A comment stays when its passage
// is the occurrence `rang` of the first half (or, stale, past the last), or when the second half
// does not hold its text. Failure: the file error text.
[[nodiscard]] std::expected<void, std::string> deplacer_commentaires_decoupe(base::Connexion& connexion,
                                                                            std::int64_t scene,
                                                                            std::int64_t nouvelle,
                                                                            std::string_view md_avant,
                                                                            std::string_view md_apres);

// Keeps `md_avant` in scene `id` and puts `md_apres` in a new scene right after it, titled
// "{title} (suite)" / "{title} (continued)", with a copy of the card but for an empty summary.
// Answers the new scene's id. The caller has passed the write guards. Refusals, before anything
// is written: the failure of reading the node (a missing one: the file error "… Query returned
// no rows"); "Seules les scènes contiennent du texte." / "Only scenes contain text."; the card's
// read failure. "Statut inconnu." / "Unknown status." when the stored status is not one of the
// four; any database failure the file error, everything rolled back.
[[nodiscard]] std::expected<std::int64_t, std::string> decouper_scene(base::Connexion& connexion,
                                                                      const Plateforme& plateforme,
                                                                      std::int64_t id, std::string_view md_avant,
                                                                      std::string_view md_apres);

// Appends to scene `id` the next scene in reading order (which may lie in another chapter or
// part), combines the two cards, moves the next scene's arc steps, comments and versions (their
// names followed by " (" + its title + ")") to it, and deletes the next scene. Answers `id`.
// The caller has passed the write guards. Refusals, before anything is written: "Seules les
// scènes peuvent être fusionnées." / "Only scenes can be merged." (not a scene in reading order,
// a missing node included); "Il n'y a pas de scène après celle-ci." / "There is no scene after
// this one."; a read failure. Then "Statut inconnu." / "Unknown status." or the file error,
// everything rolled back.
[[nodiscard]] std::expected<std::int64_t, std::string> fusionner_scene(base::Connexion& connexion,
                                                                       const Plateforme& plateforme,
                                                                       std::int64_t id);

// `decouper_scene`, `fusionner_scene`.
void enregistrer_commandes_decoupage(TableCommandes& table);

}  // namespace korvex
