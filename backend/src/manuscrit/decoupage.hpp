#pragma once
// Splitting a scene in two and merging a scene with the next one.
//
// 1. Both commands rearrange text, card, comments (and, for a merge, arc steps and versions) in
//    one transaction, committed last: a refusal or a failure leaves the book as it was. Neither
//    records writing activity, keeps a version, or changes the book's `modifie_le`.
// 2. A comment names its passage by its text and by which occurrence of that text it means
//    (`rang`, see commentaires.hpp). Both commands keep each comment on the same passage: the
//    split gives the new scene the comments whose occurrence went with the second half, counted
//    again from that half's start; the merge counts the occurrences the kept scene's text puts
//    before the absorbed scene's, and brings a kept comment's rank that went past its scene's
//    last occurrence back to that occurrence.
// 3. Occurrences are looked for in the characters the editor shows (`lire_comme_l_editeur`,
//    lecture.hpp), exactly, as the editor finds a comment's passage: case and accents count, no
//    whole-word rule, no overlap. A rank past the last occurrence names the last one.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "livre/base.hpp"
#include "application/commandes.hpp"
#include "livre/livre_ouvert.hpp"

namespace korvex {

class Plateforme;

// Moves to scene `nouvelle` the comments of scene `scene` whose passage went into the second
// half of a split (2 above), inside the caller's transaction. `md_entier` is the scene's text
// before the split: a passage is the occurrence `rang` of it, and it goes with the half that
// holds it whole, ranked again in that half; one that the cut goes through, or that the text
// does not hold, stays. Halves that are not the text's beginning and end (as the editor shows
// them, white space at the cut aside) are placed by counting: a comment moves when the second
// half holds its text and `rang` is not among the first half's occurrences. Failure: the file
// error text.
[[nodiscard]] std::expected<void, std::string> deplacer_commentaires_decoupe(base::Connexion& connexion,
                                                                            std::int64_t scene,
                                                                            std::int64_t nouvelle,
                                                                            std::string_view md_entier,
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
// part), the two texts meeting at one empty line (the blank lines at their meeting ends dropped,
// every other character kept), combines the two cards, moves the next scene's arc steps,
// comments and versions (their names followed by " (" + its title + ")") to it, and deletes the
// next scene. Answers `id`.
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
