#pragma once
// A scene's text: its word count, the record of writing activity, the automatic version kept at a
// scene's first change of the day, and the saving of the text itself.
//
// 1. Every word count stored in a book comes from `compter_mots`, counted on the Markdown as
//    stored: a word is a maximal run of characters outside Unicode White_Space that holds at
//    least one Alphabetic character or one number (Nd, Nl, No). Marks, dashes and ellipses alone
//    are no words.
// 2. Writing activity: each change of word count adds its words to the day's row of
//    `activite_jour` and to the current writing session (the `seance` row of greatest id), which
//    goes on while changes arrive at most 600 seconds after its end (600 exactly included) and
//    never when its end lies after "now". Spans are taken on local wall-clock values, to the
//    microsecond of "now" against the whole second of the stored end.
// 3. At most 30 automatic versions stay per scene; the author's own versions are never pruned,
//    and neither is the version just inserted.
// 4. `ecrire_texte_scene` opens its own transaction; `noter_activite`, `version_automatique` and
//    `inserer_version` never do: they run inside their caller's. Their errors are whole texts for
//    the page (the file error of `echec_fichier` for a database failure).

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "livre/base.hpp"
#include "application/commandes.hpp"
#include "livre/livre_ouvert.hpp"
#include "application/temps.hpp"

namespace korvex {

class Plateforme;

// A writing session goes on while changes come at most this long after its end.
inline constexpr std::chrono::seconds ecart_seance{600};
// Automatic versions kept per scene.
inline constexpr std::int64_t versions_automatiques_max = 30;

// The number of words of a text (1 above). Never fails.
[[nodiscard]] std::int64_t compter_mots(std::string_view texte);

// Whether a text holds nothing but Unicode White_Space.
[[nodiscard]] bool est_blanc(std::string_view texte);

// Records a change of word count from `avant` to `apres` at `maintenant` (2 above): nothing when
// they are equal. Runs inside the caller's transaction.
[[nodiscard]] std::expected<void, std::string> noter_activite(base::Connexion& connexion, TempsLocal maintenant,
                                                              std::int64_t avant, std::int64_t apres);

// Inserts a version of scene `noeud` with its own word count of `texte_md`, then prunes that
// scene's automatic versions to the 30 newest (by `cree_le`, then id) — the new one always kept,
// whatever its date. Answers the new id. Runs inside the caller's transaction.
[[nodiscard]] std::expected<std::int64_t, std::string> inserer_version(base::Connexion& connexion,
                                                                       std::int64_t noeud, std::string_view nom,
                                                                       std::string_view texte_md, bool automatique,
                                                                       std::string_view cree_le);

// Keeps `ancien` as the scene's automatic version of the day ("Début de la séance du 16/12/2026" /
// "Start of the session on 16/12/2026") when it is not blank, `nouveau` differs from it byte for
// byte and the scene has no automatic version dated that day yet. Runs inside the caller's
// transaction.
[[nodiscard]] std::expected<void, std::string> version_automatique(base::Connexion& connexion, std::int64_t noeud,
                                                                   std::string_view ancien, std::string_view nouveau,
                                                                   TempsLocal maintenant);

// Whether a save counts as the author's writing (2 above): words the author did not type, such as
// the sample book's, are stored without any day or session of activity.
enum class Activite { notee, ignoree };

// Stores a scene's title and text with its word count, in one transaction of its own with the
// day's activity (unless `activite` says otherwise), the automatic version and the book's
// `modifie_le`; answers the new count.
// Refusals, before anything is written: "LECTURE_SEULE"; "Élément introuvable dans le livre." /
// "Item not found in the book."; "Seules les scènes contiennent du texte." / "Only scenes contain
// text.". A database failure is the file error and leaves nothing of the save.
[[nodiscard]] std::expected<std::int64_t, std::string> ecrire_texte_scene(LivreOuvert& livre,
                                                                          const Plateforme& plateforme,
                                                                          std::int64_t noeud, std::string_view titre,
                                                                          std::string_view texte_md,
                                                                          Activite activite = Activite::notee);

// `enregistrer_texte`.
void enregistrer_commandes_scene(TableCommandes& table);

}  // namespace korvex
