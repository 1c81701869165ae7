/*
 * Reads, adds, rewrites and deletes the place and object cards of the open book, and offers these
 * operations as commands. Each handler calls one of the database functions above it and turns the
 * answer into JSON, except deletion, which runs its statement directly. Database failures go
 * through `echec_fichier` before they leave those functions, so the handlers forward the error
 * text as it is. The two list columns cross as JSON text, parsed on load and rebuilt on write.
 */
#include "bible/elements.hpp"

#include <utility>

#include "application/langue.hpp"
#include "application/texte.hpp"
#include "bible/identifiants.hpp"

namespace korvex {

std::string fiche_introuvable() { return bilingue("Fiche introuvable.", "Card not found."); }

std::expected<std::vector<ElementCourt>, std::string> lister_elements(base::Connexion& connexion,
                                                                     const std::optional<std::string>& sorte) {
  // ?1 is bound once and used twice: with no kind it is null and the first test keeps every row,
  // while with "lieu" only the second test can pass. `nom` settles equal `ordre` values.
  auto requete =
      connexion.preparer("SELECT id, sorte, nom FROM element WHERE ?1 IS NULL OR sorte = ?1 ORDER BY ordre, nom");
  if (!requete) return echec_fichier(requete);
  if (auto ok = requete->lier(1, sorte); !ok) return echec_fichier(ok);
  auto liste = requete->lignes([](base::Instruction& ligne) -> base::Res<ElementCourt> {
    ElementCourt e;
    if (auto ok = ligne.colonnes(e.id, e.sorte, e.nom); !ok) return std::unexpected(ok.error());
    return e;
  });
  if (!liste) return echec_fichier(liste);
  // Moves the vector out of its wrapper; returning `*liste` alone would copy every entry.
  return std::move(*liste);
}

std::expected<Element, std::string> charger_element(base::Connexion& connexion, std::int64_t id) {
  auto requete = connexion.preparer(
      "SELECT id, sorte, nom, surnoms, image, description, champs_libres FROM element WHERE id = ?1");
  if (!requete) return echec_fichier(requete);
  if (auto ok = requete->lier(1, id); !ok) return echec_fichier(ok);
  auto ligne = requete->avancer();
  // Two outcomes are kept apart: an empty result is a database failure, while a false inside it
  // means that no row has this id.
  if (!ligne) return echec_fichier(ligne);
  if (!*ligne) return std::unexpected(fiche_introuvable());
  Element e;
  std::string surnoms, champs_libres;
  // The targets follow the order of the SELECT columns. The two lists land in plain strings first,
  // so a malformed list becomes an empty one below instead of failing the load.
  if (auto ok = requete->colonnes(e.id, e.sorte, e.nom, surnoms, e.image, e.description, champs_libres); !ok)
    return echec_fichier(ok);
  e.surnoms = lire_colonne_surnoms(surnoms);
  e.champs_libres = lire_colonne_champs_libres(champs_libres);
  return e;
}

std::expected<std::int64_t, std::string> inserer_element(LivreOuvert& livre, std::string_view sorte,
                                                         std::string_view nom) {
  // Read-only first: such a book answers the same whatever the kind.
  if (auto ok = verifier_modifiable(livre); !ok) return std::unexpected(ok.error());
  // Tested before the transaction starts, so a refused kind uses up no id.
  if (sorte != sorte_lieu && sorte != sorte_objet)
    return std::unexpected(bilingue("Sorte de fiche inconnue.", "Unknown kind of card."));
  auto nouveau = base::en_transaction(livre.connexion, [&]() -> base::Res<std::int64_t> {
    // Must stay in the same transaction as the insert, because it also records the id in the
    // book's settings. With a greatest id of 7 and a recorded mark of 9, the new card gets 10.
    auto id = donner_id(livre.connexion, TableBible::element);
    if (!id) return id;
    // The subquery has no filter on `sorte`: if the last place has `ordre` 4 and the last object
    // 6, the new card gets 7 whatever its kind. On an empty table MAX is null, COALESCE makes it 0
    // and the card gets 1.
    auto ok = livre.connexion.modifier(
        "INSERT INTO element (id, sorte, nom, ordre) "
        "VALUES (?1, ?2, ?3, (SELECT COALESCE(MAX(ordre), 0) + 1 FROM element))",
        *id, sorte, nom);
    if (!ok) return std::unexpected(ok.error());
    return id;
  });
  if (!nouveau) return echec_fichier(nouveau);
  return *nouveau;
}

std::expected<void, std::string> ecrire_element(LivreOuvert& livre, const Element& e) {
  if (auto ok = verifier_modifiable(livre); !ok) return std::unexpected(ok.error());
  // `e.sorte` is not used, so a record sent with another kind is stored without changing the
  // card's own.
  auto changes = livre.connexion.modifier(
      "UPDATE element SET nom = ?1, surnoms = ?2, image = ?3, description = ?4, champs_libres = ?5 WHERE id = ?6",
      e.nom, texte_surnoms(e.surnoms), e.image, e.description, texte_champs_libres(e.champs_libres), e.id);
  if (!changes) return echec_fichier(changes);
  // SQLite counts a matched row as changed even when the new values equal the old ones, so saving
  // an untouched card succeeds and 0 means that the id has no row.
  if (*changes == 0) return std::unexpected(fiche_introuvable());
  return {};
}

namespace {

Resultat commande_elements_courts(Appel&, LivreOuvert& livre, const std::optional<std::string>& sorte) {
  auto liste = lister_elements(livre.connexion, sorte);
  if (!liste) return std::unexpected(liste.error());
  // Created as an array at once, so that a book without cards answers [] and not null.
  Json reponse = Json::array();
  for (const ElementCourt& e : *liste) reponse.push_back(json_enregistrement(e));
  return reponse;
}

Resultat commande_ajouter_element(Appel&, LivreOuvert& livre, const std::string& sorte, const std::string& nom) {
  // The kind as received (" lieu" is no kind); only the name is trimmed.
  auto id = inserer_element(livre, sorte, rogner(nom));
  if (!id) return std::unexpected(id.error());
  return Json(*id);
}

Resultat commande_lire_element(Appel&, LivreOuvert& livre, std::int64_t id) {
  auto element = charger_element(livre.connexion, id);
  if (!element) return std::unexpected(element.error());
  return json_enregistrement(*element);
}

// Stored exactly as sent, but the kind, which stays the card's own.
Resultat commande_modifier_element(Appel&, LivreOuvert& livre, const Element& e) {
  if (auto ok = ecrire_element(livre, e); !ok) return std::unexpected(ok.error());
  return Json(nullptr);
}

// An id that names no card deletes nothing and is no error.
Resultat commande_supprimer_element(Appel&, LivreOuvert& livre, std::int64_t id) {
  if (auto ok = livre.connexion.modifier("DELETE FROM element WHERE id = ?1", id); !ok) return echec_fichier(ok);
  return Json(nullptr);
}

}  // namespace

// The guard has to match what the handler does: the two that only read take `Garde::lecture`, the
// three that write take `Garde::modification`. Arguments are declared in the order of the
// handler's parameters after `livre`.
void enregistrer_commandes_elements(TableCommandes& table) {
  // Without `sorte`, or with null, every card.
  table.declarer<Garde::lecture>("elements_courts", commande_elements_courts,
                                 arg::optionnel("sorte", Genre::texte, en_texte));
  table.declarer<Garde::modification>("ajouter_element", commande_ajouter_element, arg::texte("sorte"),
                                      arg::texte("nom"));
  table.declarer<Garde::lecture>("lire_element", commande_lire_element, arg::entier("id"));
  table.declarer<Garde::modification>("modifier_element", commande_modifier_element,
                                      arg::propre("element", "Element", en_enregistrement<Element>));
  table.declarer<Garde::modification>("supprimer_element", commande_supprimer_element, arg::entier("id"));
}

}  // namespace korvex
