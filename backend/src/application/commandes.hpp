#pragma once
// The command dispatcher: the backend end of the page's named commands.
//
// 1. A name is a command only when it equals one of the table byte for byte (length first, then
//    bytes); any other name is not handled and the caller answers "Command {} not found".
// 2. Every command but the immediate ones (`definir_langue`) runs as one detached task of the
//    worker pool and answers exactly once: a compact JSON value or an error text.
// 3. A command reads its named arguments first, in their declared order; the first that cannot
//    be read answers "invalid args `{}` for command `{}`: {}" and the command does nothing else.
//    Reasons describe a found value by its kind, never by its content (book text must not reach
//    the log through the page's error handling).
// 4. A failure that a command body does not handle (an exception) is not caught here: it reaches
//    the failure hook, which logs it, and the process ends (see journal.hpp).
//
// Each module registers its own commands in the one table (`enregistrer_commandes_*`).

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "application/json.hpp"

namespace korvex {

struct Application;
struct Etat;
namespace base {
struct Echec;
}

// ---------------------------------------------------------------------------------------------
// Reading values. A `Lecture` carries the reason of a refusal, in the JSON reader's words
// ("invalid type: string, expected i64").

using Raison = std::string;
template <class T>
using Lecture = std::expected<T, Raison>;

[[nodiscard]] Lecture<std::string> en_texte(const Json& v);
[[nodiscard]] Lecture<std::int64_t> en_entier(const Json& v);
// A non-negative integer (positions, indexes).
[[nodiscard]] Lecture<std::int64_t> en_index(const Json& v);
[[nodiscard]] Lecture<bool> en_booleen(const Json& v);
// Any JSON value, as it is.
[[nodiscard]] Lecture<Json> en_json(const Json& v);

// "invalid type: {kind of v}, expected {attendu}".
[[nodiscard]] Raison type_invalide(const Json& v, std::string_view attendu);

// The value type read by a converter `F` (a callable from `const Json&` to `Lecture<T>`).
template <class F>
using LuPar = typename std::invoke_result_t<F, const Json&>::value_type;

// A list whose elements are read by `element`; the first bad element's reason is the answer.
template <class F>
auto en_liste(F element) {
  return [element](const Json& v) -> Lecture<std::vector<LuPar<F>>> {
    if (!v.is_array()) return std::unexpected(type_invalide(v, "a sequence"));
    std::vector<LuPar<F>> liste;
    liste.reserve(v.size());
    for (const Json& e : v) {
      auto lu = element(e);
      if (!lu) return std::unexpected(lu.error());
      liste.push_back(std::move(*lu));
    }
    return liste;
  };
}

// The fields of a record argument, read by name in any order; keys that are not fields are
// ignored. A required field that is absent gives "missing field `name`"; an optional one may be
// absent or null.
class Champs {
 public:
  explicit Champs(const Json& objet) : objet_(objet) {}

  template <class F>
  Lecture<LuPar<F>> requis(std::string_view champ, F lire) const {
    auto it = objet_.find(champ);
    if (it == objet_.end()) return std::unexpected("missing field `" + std::string(champ) + "`");
    return lire(*it);
  }
  template <class F>
  Lecture<std::optional<LuPar<F>>> optionnel(std::string_view champ, F lire) const {
    auto it = objet_.find(champ);
    if (it == objet_.end() || it->is_null()) return std::optional<LuPar<F>>{};
    auto lu = lire(*it);
    if (!lu) return std::unexpected(lu.error());
    return std::optional<LuPar<F>>{std::move(*lu)};
  }
  Lecture<std::string> texte(std::string_view c) const { return requis(c, en_texte); }
  Lecture<std::int64_t> entier(std::string_view c) const { return requis(c, en_entier); }
  Lecture<bool> booleen(std::string_view c) const { return requis(c, en_booleen); }

 private:
  const Json& objet_;
};

// A converter for the record `Nom`: refuses anything but an object with
// "invalid type: …, expected struct Nom", then hands the fields to `lire` (Champs → Lecture<T>).
template <class F>
auto en_record(std::string nom_struct, F lire) {
  return [nom = "struct " + std::move(nom_struct), lire](const Json& v)
             -> std::invoke_result_t<F, const Champs&> {
    if (!v.is_object()) return std::unexpected(type_invalide(v, nom));
    return lire(Champs(v));
  };
}

// ---------------------------------------------------------------------------------------------
// The named arguments of one call. Errors are whole answer texts:
// "invalid args `{key}` for command `{command}`: {reason}".

class Arguments {
 public:
  Arguments(std::string commande, Json charge, bool charge_octets = false)
      : commande_(std::move(commande)), charge_(std::move(charge)), octets_(charge_octets) {}

  template <class F>
  std::expected<LuPar<F>, std::string> requis(std::string_view cle, F lire) const {
    const Json* v = trouver(cle);
    if (octets_) return std::unexpected(erreur(cle, raison_octets(cle)));
    if (v == nullptr)
      return std::unexpected(
          erreur(cle, "command " + commande_ + " missing required key " + std::string(cle)));
    auto lu = lire(*v);
    if (!lu) return std::unexpected(erreur(cle, lu.error()));
    return std::move(*lu);
  }
  template <class F>
  std::expected<std::optional<LuPar<F>>, std::string> optionnel(std::string_view cle, F lire) const {
    if (octets_) return std::unexpected(erreur(cle, raison_octets(cle)));
    const Json* v = trouver(cle);
    if (v == nullptr || v->is_null()) return std::optional<LuPar<F>>{};
    auto lu = lire(*v);
    if (!lu) return std::unexpected(erreur(cle, lu.error()));
    return std::optional<LuPar<F>>{std::move(*lu)};
  }

  std::expected<std::string, std::string> texte(std::string_view c) const { return requis(c, en_texte); }
  std::expected<std::int64_t, std::string> entier(std::string_view c) const { return requis(c, en_entier); }
  std::expected<bool, std::string> booleen(std::string_view c) const { return requis(c, en_booleen); }

  const std::string& commande() const { return commande_; }

 private:
  const Json* trouver(std::string_view cle) const;
  std::string erreur(std::string_view cle, const Raison& raison) const;
  Raison raison_octets(std::string_view cle) const;

  std::string commande_;
  Json charge_;
  bool octets_;
};

// ---------------------------------------------------------------------------------------------
// Declared commands. A command declares, where it is registered, its guard and its arguments in
// their order, and its body receives them read:
//
//   table.declarer<Garde::modification>("renommer_noeud", commande_renommer_noeud,
//                                       arg::entier("id"), arg::texte("titre"));
//
// with `Resultat commande_renommer_noeud(Appel&, LivreOuvert&, std::int64_t id, const std::string& titre)`.
// The compiler checks the body against the guard (the open book or not) and the arguments' types.
//
// 5. Every argument is read in its declared order first (3 above); then the guard runs; then
//    the body. A changing command's first argument is the book's `chemin`, declared for it.
// 6. A path (the `chemin` kind) holding U+0000 is refused with a file error when it is read:
//    the C library would cut it there and name another file.

// What a command body answers: a JSON value, or an error text for the page.
using Resultat = std::expected<Json, std::string>;

// One call being run: the application and the call's arguments.
struct Appel {
  Application& app;
  Arguments arguments;
  // The application state; exists once the set-up has run, before any command is delivered.
  Etat& etat() const;
};

struct LivreOuvert;

// How a command stands to the open book.
enum class Garde {
  aucune,        // needs no book (or settles with the slot itself)
  lecture,       // reads the open book: "Aucun livre ouvert." / "No book open." when there is none
  modification,  // changes it: no book, then a `chemin` naming another book (`verifier_chemin_livre`),
                 // then a read-only book (`verifier_modifiable`)
};

// The kinds of argument, as the table shows them.
enum class Genre {
  texte,
  chemin,  // a file or folder path (6 above)
  entier,
  index,  // a non-negative integer
  booleen,
  liste_de_textes,
  propre,     // a type of the command's module (a record, an enumeration), named in `Parametre::type`
  prealable,  // no key: a value drawn from the application before the guard runs
};

struct Parametre {
  std::string cle;          // empty for `prealable`
  Genre genre;
  bool optionnel = false;   // may be absent or null
  std::string type = {};    // `propre`: "Fiche", "NouveauLivre", "ModeOuverture"
};

// One declared argument: what the table shows, and how a call's value is read. A failure is the
// whole answer text.
template <class T>
struct Argument {
  Parametre parametre;
  std::function<std::expected<T, std::string>(const Appel&)> lire;
};

// The declared kinds: `arg::entier("id")`, `arg::chemin("dossier")`…
namespace arg {

template <class F>
Argument<LuPar<F>> requis(std::string cle, Genre genre, F convertir, std::string type = {}) {
  Parametre parametre{cle, genre, false, std::move(type)};
  return {std::move(parametre),
          [cle = std::move(cle), convertir](const Appel& appel) { return appel.arguments.requis(cle, convertir); }};
}

template <class F>
Argument<std::optional<LuPar<F>>> optionnel(std::string cle, Genre genre, F convertir) {
  Parametre parametre{cle, genre, true};
  return {std::move(parametre),
          [cle = std::move(cle), convertir](const Appel& appel) { return appel.arguments.optionnel(cle, convertir); }};
}

inline Argument<std::string> texte(std::string cle) { return requis(std::move(cle), Genre::texte, en_texte); }
inline Argument<std::int64_t> entier(std::string cle) { return requis(std::move(cle), Genre::entier, en_entier); }
inline Argument<std::int64_t> index(std::string cle) { return requis(std::move(cle), Genre::index, en_index); }
inline Argument<bool> booleen(std::string cle) { return requis(std::move(cle), Genre::booleen, en_booleen); }
inline Argument<std::optional<std::int64_t>> entier_optionnel(std::string cle) {
  return optionnel(std::move(cle), Genre::entier, en_entier);
}
inline Argument<std::optional<bool>> booleen_optionnel(std::string cle) {
  return optionnel(std::move(cle), Genre::booleen, en_booleen);
}
inline Argument<std::vector<std::string>> liste_de_textes(std::string cle) {
  return requis(std::move(cle), Genre::liste_de_textes, en_liste(en_texte));
}

// A file or folder path, refused as in 6 above.
[[nodiscard]] Argument<std::string> chemin(std::string cle);

// A value of the module's own type `type`, read by `convertir` (Json → Lecture<T>).
template <class F>
Argument<LuPar<F>> propre(std::string cle, std::string type, F convertir) {
  return requis(std::move(cle), Genre::propre, convertir, std::move(type));
}

// A value the command needs before its guard, worked out by `calculer` (const Appel& →
// std::expected<T, std::string>) in its place among the arguments; its failure is the answer.
template <class F>
auto prealable(F calculer) -> Argument<typename std::invoke_result_t<F, const Appel&>::value_type> {
  return {Parametre{"", Genre::prealable}, std::move(calculer)};
}

}  // namespace arg

// The guards, as the declared commands run them; the slot stays locked for the whole body.
// A command on the open book: "Aucun livre ouvert." / "No book open." when the slot is empty,
// else `corps`.
[[nodiscard]] Resultat avec_livre(Etat& etat, const std::function<Resultat(LivreOuvert&)>& corps);
// A command that changes the book: the two guards of livre_ouvert.hpp run before `corps`.
[[nodiscard]] Resultat avec_livre_modifiable(Etat& etat, std::string_view chemin,
                                             const std::function<Resultat(LivreOuvert&)>& corps);

using CorpsCommande = std::function<Resultat(Appel&)>;

class TableCommandes {
 public:
  struct Commande {
    std::string nom;
    Garde garde;
    std::vector<Parametre> parametres;  // in their reading order
    CorpsCommande corps;                // reads the arguments, runs the guard, then the body
    bool immediate;                     // run by the dispatcher itself, on its thread
  };

  // Registers a command run as a task of the worker pool. Its body takes
  // (Appel&, LivreOuvert&, arguments…) under a book guard, (Appel&, arguments…) without one. A
  // name registered twice is a programming error (asserted).
  template <Garde G, class Corps, class... T>
  void declarer(std::string nom, Corps corps, Argument<T>... arguments);
  // Registers a command without a guard that the dispatcher runs at once on its own thread.
  template <class Corps, class... T>
  void declarer_immediate(std::string nom, Corps corps, Argument<T>... arguments);

  // The command of exactly this name (byte for byte), or null.
  [[nodiscard]] const Commande* trouver(std::string_view nom) const;
  // Every command, in the order of registration.
  [[nodiscard]] const std::vector<Commande>& commandes() const { return commandes_; }

 private:
  // The command that reads `arguments`, then runs the guard G, then `corps`.
  template <Garde G, class Corps, class... T>
  static Commande assembler(std::string nom, Corps corps, Argument<T>... arguments);
  void inscrire(Commande c);
  std::vector<Commande> commandes_;
};

// The table with every command of every module.
[[nodiscard]] TableCommandes table_complete();

// The answer given to the caller: the compact JSON text of the value, or the error text.
using Reponse = std::expected<std::string, std::string>;

// A command as the shell (or the test bench) hands it over.
struct Requete {
  std::string nom;
  Json arguments;              // the argument object (any JSON value is passed on as it is)
  bool charge_octets = false;  // the call carried raw bytes instead of JSON
  std::function<void(Reponse)> repondre;  // called exactly once, on a worker or on this thread
};

// Starts the command named in `requete` and answers true, or answers false when no command has
// that name (the caller then answers "Command {} not found"). Never blocks on the book or disk.
[[nodiscard]] bool gestionnaire_commandes(Application& app, Requete requete);

// "Command {} not found" for this name.
[[nodiscard]] std::string commande_inconnue(std::string_view nom);

// The author-facing text of a file failure: "Erreur du fichier : " / "File error: " followed by
// the failure's own text.
[[nodiscard]] std::string erreur_fichier(std::string_view message);

// A failure of a book file (base.hpp, 0) as an author-facing answer: its `erreur_fichier`. The
// one way such a failure becomes a text for the page. A failure of the JSON reader that is to
// reach the author as a file error takes the same path, as a `base::Echec` of its message.
[[nodiscard]] std::unexpected<std::string> echec_fichier(const base::Echec& echec);
template <class T>
[[nodiscard]] std::unexpected<std::string> echec_fichier(const std::expected<T, base::Echec>& r) {
  return echec_fichier(r.error());
}

// ---------------------------------------------------------------------------------------------
// How a declared command runs.

namespace detail {

template <class T>
bool lire_dans(const Appel& appel, const Argument<T>& argument, T& place, std::string& refus) {
  auto lu = argument.lire(appel);
  if (!lu) {
    refus = std::move(lu.error());
    return false;
  }
  place = std::move(*lu);
  return true;
}

// Every argument in its declared order; the first that cannot be read answers.
template <class... T>
std::expected<std::tuple<T...>, std::string> lire_arguments(const Appel& appel,
                                                            const std::tuple<Argument<T>...>& arguments) {
  std::tuple<T...> lus;
  std::string refus;
  const bool tous = std::apply(
      [&](const Argument<T>&... a) {
        return std::apply([&](T&... places) { return (lire_dans(appel, a, places, refus) && ...); }, lus);
      },
      arguments);
  if (!tous) return std::unexpected(std::move(refus));
  return lus;
}

template <class Corps, class... T>
Resultat sous_garde_modification(Appel& appel, const Corps& corps, const std::string& chemin, T&... valeurs) {
  return avec_livre_modifiable(appel.etat(), chemin,
                               [&](LivreOuvert& livre) -> Resultat { return corps(appel, livre, valeurs...); });
}

template <Garde G, class Corps, class... T>
Resultat sous_garde(Appel& appel, const Corps& corps, T&... valeurs) {
  if constexpr (G == Garde::aucune)
    return corps(appel, valeurs...);
  else if constexpr (G == Garde::lecture)
    return avec_livre(appel.etat(), [&](LivreOuvert& livre) -> Resultat { return corps(appel, livre, valeurs...); });
  else
    return sous_garde_modification(appel, corps, valeurs...);
}

// The body a guard calls for: (Appel&, arguments…) without a book, (Appel&, LivreOuvert&, arguments…)
// on the open book.
template <Garde G, class Corps, class... T>
inline constexpr bool corps_valable = G == Garde::aucune
                                          ? std::is_invocable_r_v<Resultat, const Corps&, Appel&, T&...>
                                          : std::is_invocable_r_v<Resultat, const Corps&, Appel&, LivreOuvert&, T&...>;

}  // namespace detail

template <Garde G, class Corps, class... T>
void TableCommandes::declarer(std::string nom, Corps corps, Argument<T>... arguments) {
  static_assert(detail::corps_valable<G, Corps, T...>,
                "the body takes (Appel&, LivreOuvert&, the arguments in their order) under a book guard, "
                "(Appel&, the arguments in their order) without one");
  if constexpr (G == Garde::modification)
    // The book's path comes first: the guard needs it, and the body does not see it.
    inscrire(assembler<G>(std::move(nom), std::move(corps), arg::chemin("chemin"), std::move(arguments)...));
  else
    inscrire(assembler<G>(std::move(nom), std::move(corps), std::move(arguments)...));
}

template <class Corps, class... T>
void TableCommandes::declarer_immediate(std::string nom, Corps corps, Argument<T>... arguments) {
  static_assert(detail::corps_valable<Garde::aucune, Corps, T...>,
                "an immediate command has no guard: its body takes (Appel&, the arguments in their order)");
  Commande commande = assembler<Garde::aucune>(std::move(nom), std::move(corps), std::move(arguments)...);
  commande.immediate = true;
  inscrire(std::move(commande));
}

template <Garde G, class Corps, class... T>
TableCommandes::Commande TableCommandes::assembler(std::string nom, Corps corps, Argument<T>... arguments) {
  std::vector<Parametre> parametres{arguments.parametre...};
  auto tous = std::tuple(std::move(arguments)...);
  CorpsCommande lancer = [corps = std::move(corps), tous = std::move(tous)](Appel& appel) -> Resultat {
    auto lus = detail::lire_arguments(appel, tous);
    if (!lus) return std::unexpected(std::move(lus.error()));
    return std::apply([&](auto&... valeurs) { return detail::sous_garde<G>(appel, corps, valeurs...); }, *lus);
  };
  return {std::move(nom), G, std::move(parametres), std::move(lancer), false};
}

}  // namespace korvex
