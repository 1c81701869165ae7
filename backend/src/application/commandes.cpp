/*
 * Takes a request from its command name to its answer: the table finds the command, its body runs
 * on the calling thread or on the pool, and the result becomes JSON text or an error message.
 * Converters and Arguments give the bodies typed values or the reason for a refusal. Bodies that
 * need the open book go through avec_livre, or avec_livre_modifiable when they change it, and run
 * with the book's slot locked. Queued work refers to the application and to its table entry, so
 * both must outlive it.
 */
#include "application/commandes.hpp"

#include <cassert>
#include <limits>

#include "application/application.hpp"
#include "application/langue.hpp"
#include "application/texte.hpp"
#include "livre/base.hpp"
#include "livre/livre_ouvert.hpp"
#include "manuscrit/invariants.hpp"

namespace korvex {

// ---------------------------------------------------------------------------------------------
// Converters

Raison type_invalide(const Json& v, std::string_view attendu) {
  return "invalid type: " + std::string(genre_json(v)) + ", expected " + std::string(attendu);
}

Lecture<std::string> en_texte(const Json& v) {
  if (!v.is_string()) return std::unexpected(type_invalide(v, "a string"));
  return v.get<std::string>();
}

Lecture<std::int64_t> en_entier(const Json& v) {
  // is_number_integer also holds for unsigned values, which need the range check below:
  // 9223372036854775807 passes, one more is refused.
  if (v.is_number_integer() && !v.is_number_unsigned()) return v.get<std::int64_t>();
  if (v.is_number_unsigned()) {
    auto n = v.get<std::uint64_t>();
    if (n > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
      return std::unexpected(Raison("invalid value: integer, expected i64"));
    return std::int64_t(n);
  }
  // A floating-point number ends here even when it is whole, such as 3.0.
  return std::unexpected(type_invalide(v, "i64"));
}

Lecture<std::int64_t> en_index(const Json& v) {
  auto n = en_entier(v);
  if (!n) {
    // The one integer en_entier refuses is above the i64 maximum. The reason is reworded for u64,
    // but that ceiling still applies, so an index fits in an i64.
    if (v.is_number_integer()) return std::unexpected(Raison("invalid value: integer, expected u64"));
    return std::unexpected(type_invalide(v, "u64"));
  }
  if (*n < 0) return std::unexpected(Raison("invalid value: integer, expected u64"));
  return n;
}

Lecture<bool> en_booleen(const Json& v) {
  if (!v.is_boolean()) return std::unexpected(type_invalide(v, "a boolean"));
  return v.get<bool>();
}

// Accepts any value, null included, and returns a copy.
Lecture<Json> en_json(const Json& v) { return v; }

// ---------------------------------------------------------------------------------------------
// Arguments

const Json* Arguments::trouver(std::string_view cle) const {
  // A payload that is not an object has no keys: every argument is then missing.
  if (!charge_.is_object()) return nullptr;
  auto it = charge_.find(cle);
  // A key present with the value null gives a pointer to that null, not nullptr. The pointer leads
  // into charge_ and is good only while it lives unchanged.
  return it == charge_.end() ? nullptr : &*it;
}

std::string Arguments::erreur(std::string_view cle, const Raison& raison) const {
  return "invalid args `" + std::string(cle) + "` for command `" + commande_ + "`: " + raison;
}

Raison Arguments::raison_octets(std::string_view cle) const {
  return "command " + commande_ + " expected a value for key " + std::string(cle) +
         " but the IPC call used a bytes payload";
}

// ---------------------------------------------------------------------------------------------
// Declared commands

Argument<std::string> arg::chemin(std::string cle) {
  return {Parametre{cle, Genre::chemin},
          [lire = arg::texte(cle).lire](const Appel& appel) -> std::expected<std::string, std::string> {
            auto lu = lire(appel);
            // System calls read a path as a C string and would stop at the null: "a\0b" would name
            // the file "a".
            if (lu && contient_nul(*lu))
              return std::unexpected(erreur_fichier(
                  bilingue("le chemin contient un caractère nul.", "the path contains a null character.")));
            return lu;
          }};
}

Resultat avec_livre(Etat& etat, const std::function<Resultat(LivreOuvert&)>& corps) {
  auto livre = etat.livre_ouvert.verrouiller();
  if (!livre->has_value()) return std::unexpected(bilingue("Aucun livre ouvert.", "No book open."));
  // Dropped before the slot's lock: the connection cannot close while it is followed.
  auto suivi = etat.interruption.suivre((*livre)->connexion);
  return corps(**livre);
}

Resultat avec_livre_modifiable(Etat& etat, std::string_view chemin,
                               const std::function<Resultat(LivreOuvert&)>& corps) {
  return avec_livre(etat, [&](LivreOuvert& livre) -> Resultat {
    // Both checks run under the lock that corps then keeps, so the book checked is the book
    // changed. The first failure is returned and corps does not run.
    if (auto ok = verifier_chemin_livre(livre, chemin); !ok) return std::unexpected(ok.error());
    if (auto ok = verifier_modifiable(livre); !ok) return std::unexpected(ok.error());
    // Debug builds check what a changing command must keep, whether it succeeds or fails: a sound
    // tree stays sound (a damaged book may hold a damaged one, which commands tolerate). The slot's
    // states are checked where a book enters it (`installer_livre`).
#ifndef NDEBUG
    const bool arbre_sain_avant = invariants::arbre_valide(livre.connexion);
#endif
    Resultat resultat = corps(livre);
    // With NDEBUG the assert expands to nothing, so it does not name the variable that is then
    // left undeclared.
    assert(!arbre_sain_avant || invariants::arbre_valide(livre.connexion));
    return resultat;
  });
}

// ---------------------------------------------------------------------------------------------
// Table

Etat& Appel::etat() const {
  assert(app.etat && "the set-up runs before any command");
  return *app.etat;
}

void TableCommandes::inscrire(Commande c) {
  // trouver answers the first match, so a second entry of the same name would never be reached.
  assert(trouver(c.nom) == nullptr && "a command name is registered once");
  commandes_.push_back(std::move(c));
}

// The result points to the entry inside commandes_, which must stay in place while a queued task
// holds it.
const TableCommandes::Commande* TableCommandes::trouver(std::string_view nom) const {
  for (const Commande& c : commandes_) {
    // Length first: most names differ there, and it keeps the byte comparison exact.
    if (c.nom.size() == nom.size() && c.nom == nom) return &c;
  }
  return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Dispatcher

namespace {

// Moves the arguments out of requete, so it can run only once per request; repondre stays in place
// for the caller to use.
Reponse executer(Application& app, const TableCommandes::Commande& commande, Requete& requete) {
  Appel appel{app, Arguments(commande.nom, std::move(requete.arguments), requete.charge_octets)};
  Resultat resultat = commande.corps(appel);
  if (!resultat) return std::unexpected(std::move(resultat.error()));
  return ecrire_json(*resultat);
}

}  // namespace

// False means that no such command exists and that repondre was not called, leaving the answer to
// the caller. True means only that the request was taken on: the command itself may still fail,
// and tells so through repondre.
bool gestionnaire_commandes(Application& app, Requete requete) {
  const TableCommandes::Commande* commande = app.table.trouver(requete.nom);
  if (commande == nullptr) return false;
  if (commande->immediate) {
    // Runs and answers on the calling thread, before this function returns.
    requete.repondre(executer(app, *commande, requete));
    return true;
  }
  // The task owns the request, since the caller's copy ends with this call, and is mutable because
  // executer moves from it. repondre is called on a worker thread.
  app.pool.lancer([&app, commande, requete = std::move(requete)]() mutable {
    requete.repondre(executer(app, *commande, requete));
  });
  return true;
}

std::string commande_inconnue(std::string_view nom) {
  return "Command " + std::string(nom) + " not found";
}

std::string erreur_fichier(std::string_view message) {
  return bilingue("Erreur du fichier : ", "File error: ") + std::string(message);
}

// Being a std::unexpected, the result can be returned as it is from a function whose std::expected
// has a text error, whatever its value type.
std::unexpected<std::string> echec_fichier(const base::Echec& echec) {
  return std::unexpected(erreur_fichier(echec.message));
}

}  // namespace korvex
