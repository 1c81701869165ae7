#pragma once
// Searching the whole book and replacing in its manuscript.
//
// 1. `rechercher` scans the corpus (corpus.hpp) in its order with the shared matching rules
//    (correspondances.hpp) and answers each occurrence with its owner, its field, its rank among
//    the occurrences of that field (from 0), up to 40 characters of context on each side and
//    whether it can be replaced. It stops at the 1000th hit. A query that is blank once trimmed
//    finds nothing; otherwise it is matched as sent, spaces included.
// 2. `remplacer` runs the same search again inside one transaction and replaces an occurrence
//    the author chose only when its field, rank, matched text and the 40 characters before it
//    are still what the author saw, and when it maps back to the stored text. Only node titles,
//    summaries and scene texts are ever replaced.
// 3. In a scene text the replacement is escaped so that the scene reads back exactly as before
//    with the chosen occurrences replaced by what the author typed, in the same blocks (white
//    space at a line's edge written as references); an occurrence that cannot be written so
//    (emptying a block would make it a break, a line feed where no hard break can stand) is
//    left as it is and counted as ignored. The scene's previous text is kept as an automatic
//    version named after the query, and the change of words is recorded as writing activity,
//    all in the same transaction.
// 4. Between two searches of the open book, `rechercher` may keep what it scanned (the sources
//    with the characters the editor shows, and those characters folded for the last options):
//    a `MemoireRecherche` that goes with the open book and serves only while the book is
//    exactly as it was when it was made: the connection's count of changed rows has not moved
//    (every write of this program to the book moves it, even one rolled back) and SQLite's data
//    version has not moved (a write from any other connection moves it). Any other case reads
//    the book afresh, so an answer is always what a fresh read would give.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "application/commandes.hpp"
#include "application/enregistrement.hpp"
#include "application/temps.hpp"
#include "livre/base.hpp"
#include "recherche/corpus.hpp"
#include "application/correspondances.hpp"

namespace korvex {

inline constexpr std::string_view nom_json(std::type_identity<OptionsRecherche>) { return "Options"; }
inline auto champs_json(std::type_identity<OptionsRecherche>) {
  using O = OptionsRecherche;
  return std::tuple{champ("casse", &O::casse), champ("mot_entier", &O::mot_entier),
                    champ("sans_accents", &O::sans_accents)};
}

// The options as the page sends them: an object of three booleans, or an array of them in the
// order casse, mot_entier, sans_accents.
[[nodiscard]] Lecture<OptionsRecherche> en_options(const Json& v);

// One hit.
struct Trouvaille {
  std::optional<std::int64_t> noeud_id;
  std::optional<std::int64_t> personnage_id;
  std::optional<std::int64_t> element_id;
  std::optional<std::int64_t> note_id;
  std::string titre;
  std::string champ;
  std::int64_t occurrence = 0;
  std::string avant;
  std::string trouve;
  std::string apres;
  bool remplacable = false;

  bool operator==(const Trouvaille&) const = default;
};

inline constexpr std::string_view nom_json(std::type_identity<Trouvaille>) { return "Resultat"; }
inline auto champs_json(std::type_identity<Trouvaille>) {
  using T = Trouvaille;
  return std::tuple{champ("noeud_id", &T::noeud_id),   champ("personnage_id", &T::personnage_id),
                    champ("element_id", &T::element_id), champ("note_id", &T::note_id),
                    champ("titre", &T::titre),         champ("champ", &T::champ),
                    champ("occurrence", &T::occurrence), champ("avant", &T::avant),
                    champ("trouve", &T::trouve),       champ("apres", &T::apres),
                    champ("remplacable", &T::remplacable)};
}

// One occurrence the author chose to replace, with what they saw of it.
struct Choix {
  std::int64_t noeud_id = 0;
  std::string champ;
  std::int64_t occurrence = 0;
  std::string trouve;
  std::string avant;

  bool operator==(const Choix&) const = default;
};

inline constexpr std::string_view nom_json(std::type_identity<Choix>) { return "Choix"; }
inline auto champs_json(std::type_identity<Choix>) {
  return std::tuple{champ("noeud_id", &Choix::noeud_id), champ("champ", &Choix::champ),
                    champ("occurrence", &Choix::occurrence, en_index), champ("trouve", &Choix::trouve),
                    champ("avant", &Choix::avant)};
}

// A choice as an object or as an array of its five values in order.
[[nodiscard]] Lecture<Choix> en_choix(const Json& v);

// The most hits one search answers.
inline constexpr std::size_t trouvailles_max = 1000;

// 4 above: what one book's searches keep.
struct MemoireRecherche {
  struct Source {
    Proprietaire proprietaire;
    std::string titre;
    std::string champ;
    std::string texte;         // as stored
    std::u32string caracteres;  // what is scanned: for a scene, what the editor shows
    bool scene = false;
  };
  bool faite = false;
  std::int64_t changements = 0;      // the connection's count of changed rows when made
  std::int64_t version_donnees = 0;  // SQLite's data version when made
  std::vector<Source> sources;
  // The sources' characters folded for `casse` and `sans_accents` as they were at the last search.
  bool replie_faite = false;
  bool casse = false;
  bool sans_accents = false;
  std::vector<std::u32string> replies;
};

// 1 above. Failure: the corpus's (the file error text). With `memoire`, 4 above.
[[nodiscard]] std::expected<std::vector<Trouvaille>, std::string> rechercher(base::Connexion& connexion,
                                                                             std::string_view requete,
                                                                             OptionsRecherche options,
                                                                             MemoireRecherche* memoire = nullptr);

struct BilanRemplacement {
  std::int64_t remplaces = 0;
  std::int64_t ignores = 0;
};

// 2 and 3 above, on a book whose write guards the caller has passed; `maintenant` is read once
// for every date the replace writes. Failure: the file error text, and nothing of the replace
// remains.
[[nodiscard]] std::expected<BilanRemplacement, std::string> remplacer(base::Connexion& connexion,
                                                                      std::string_view requete,
                                                                      std::string_view remplacement,
                                                                      OptionsRecherche options,
                                                                      const std::vector<Choix>& choix,
                                                                      TempsLocal maintenant);

// `remplacement` escaped for Markdown: a backslash before each "*", "[", "\", "]", "_" and "`";
// at a line start (`debut_de_ligne` for its beginning, and after each line feed it holds), a
// backslash before a leading "- ", "+ ", ">" or "#", and between leading digits and the "." or
// ")" right after them.
[[nodiscard]] std::string echapper_markdown(std::string_view remplacement, bool debut_de_ligne);

// `rechercher`, `remplacer`.
void enregistrer_commandes_recherche(TableCommandes& table);

}  // namespace korvex
