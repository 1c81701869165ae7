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
#include <type_traits>
#include <utility>
#include <vector>

#include "application/json.hpp"

namespace korvex {

struct Application;
struct Etat;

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
// The table and the dispatcher.

// What a command body answers: a JSON value, or an error text for the page.
using Resultat = std::expected<Json, std::string>;

// One call being run: the application and the call's arguments.
struct Appel {
  Application& app;
  Arguments arguments;
  // The application state; exists once the set-up has run, before any command is delivered.
  Etat& etat() const;
};

using CorpsCommande = std::function<Resultat(Appel&)>;

class TableCommandes {
 public:
  struct Commande {
    std::string nom;
    CorpsCommande corps;
    bool immediate;  // run by the dispatcher itself, on its thread
  };

  // Registers a command run as a task of the worker pool. A name registered twice is a
  // programming error (asserted).
  void ajouter(std::string nom, CorpsCommande corps);
  // Registers a command that the dispatcher runs at once on its own thread.
  void ajouter_immediate(std::string nom, CorpsCommande corps);

  // The command of exactly this name (byte for byte), or null.
  [[nodiscard]] const Commande* trouver(std::string_view nom) const;
  [[nodiscard]] std::vector<std::string> noms() const;

 private:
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

// The author-facing text of a database or JSON failure: "Erreur du fichier : " / "File error: "
// followed by the failure's own text.
[[nodiscard]] std::string erreur_fichier(std::string_view message);

// The failure of `r` as an author-facing answer: its `erreur_fichier`.
template <class T>
[[nodiscard]] std::unexpected<std::string> echec_fichier(const std::expected<T, std::string>& r) {
  return std::unexpected(erreur_fichier(r.error()));
}

}  // namespace korvex
