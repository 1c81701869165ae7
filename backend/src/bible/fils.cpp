/*
 * Lists, adds, changes and deletes plot threads, and lists their links to scenes. Listing and
 * insertion are functions that other code can call, wrapped here by handlers; the remaining
 * handlers run their SQL themselves. Insertion alone needs a transaction, since it writes both the
 * new row and the record of its id. Names are trimmed in the handlers, so `inserer_fil` stores
 * exactly what it receives.
 */
#include "bible/fils.hpp"

#include <utility>

#include "application/texte.hpp"
#include "bible/identifiants.hpp"
#include "manuscrit/corbeille.hpp"

namespace korvex {

std::expected<std::vector<Fil>, std::string> lister_fils(base::Connexion& connexion) {
  // `id` settles equal `ordre` values, so the order stays the same from one call to the next.
  auto requete = connexion.preparer("SELECT id, nom, couleur, ordre FROM fil ORDER BY ordre, id");
  if (!requete) return echec_fichier(requete);
  auto liste = requete->lignes([](base::Instruction& ligne) -> base::Res<Fil> {
    Fil f;
    if (auto ok = ligne.colonnes(f.id, f.nom, f.couleur, f.ordre); !ok) return std::unexpected(ok.error());
    return f;
  });
  if (!liste) return echec_fichier(liste);
  return std::move(*liste);
}

std::expected<std::int64_t, std::string> inserer_fil(LivreOuvert& livre, std::string_view nom,
                                                     std::string_view couleur) {
  // Outside the transaction, so this refusal keeps its own text and does not pass through
  // `echec_fichier`.
  if (auto ok = verifier_modifiable(livre); !ok) return std::unexpected(ok.error());
  auto nouveau = base::en_transaction(livre.connexion, [&]() -> base::Res<std::int64_t> {
    // Comes before the insert because the row needs the id. If the insert then fails, the error
    // returned from the lambda undoes the recorded id too.
    auto id = donner_id(livre.connexion, TableBible::fil);
    if (!id) return id;
    // `ordre` is a real number: after a greatest value of 2.5 the new thread gets 3.5, and the
    // first thread of a book gets 1.
    auto ok = livre.connexion.modifier(
        "INSERT INTO fil (id, nom, couleur, ordre) VALUES (?1, ?2, ?3, (SELECT COALESCE(MAX(ordre), 0) + 1 FROM fil))",
        *id, nom, couleur);
    if (!ok) return std::unexpected(ok.error());
    return id;
  });
  if (!nouveau) return echec_fichier(nouveau);
  return *nouveau;
}

namespace {

Resultat commande_fils_intrigue(Appel&, LivreOuvert& livre) {
  auto liste = lister_fils(livre.connexion);
  if (!liste) return std::unexpected(liste.error());
  Json reponse = Json::array();
  for (const Fil& f : *liste) reponse.push_back(json_enregistrement(f));
  return reponse;
}

// Every link as [noeud_id, fil_id], in no defined order; one unreadable row fails the list.
Resultat commande_liens_fils(Appel&, LivreOuvert& livre) {
  auto requete = livre.connexion.preparer("SELECT noeud_id, fil_id FROM noeud_fil");
  if (!requete) return echec_fichier(requete);
  auto paires = extraire_paire_ids(*requete);
  // This error is forwarded unchanged, unlike the failed preparation above, which still has to go
  // through `echec_fichier`.
  if (!paires) return std::unexpected(paires.error());
  Json reponse = Json::array();
  for (const PaireIds& p : *paires) reponse.push_back(Json::array({p.first, p.second}));
  return reponse;
}

Resultat commande_ajouter_fil(Appel&, LivreOuvert& livre, const std::string& nom, const std::string& couleur) {
  auto id = inserer_fil(livre, rogner(nom), couleur);
  if (!id) return std::unexpected(id.error());
  return Json(*id);
}

// An id that names no thread changes nothing and is no error.
Resultat commande_modifier_fil(Appel&, LivreOuvert& livre, std::int64_t id, const std::string& nom,
                               const std::string& couleur) {
  // `ordre` is left out of the statement, so a renamed thread keeps its place in the list.
  if (auto ok = livre.connexion.modifier("UPDATE fil SET nom = ?1, couleur = ?2 WHERE id = ?3", rogner(nom), couleur,
                                         id);
      !ok)
    return echec_fichier(ok);
  return Json(nullptr);
}

Resultat commande_supprimer_fil(Appel&, LivreOuvert& livre, std::int64_t id) {
  // The rows of `noeud_fil` are not named here: their removal rests on the schema's cascade.
  if (auto ok = livre.connexion.modifier("DELETE FROM fil WHERE id = ?1", id); !ok) return echec_fichier(ok);
  return Json(nullptr);
}

}  // namespace

void enregistrer_commandes_fils(TableCommandes& table) {
  // The reads work on a read-only book as well.
  table.declarer<Garde::lecture>("fils_intrigue", commande_fils_intrigue);
  table.declarer<Garde::lecture>("liens_fils", commande_liens_fils);
  // Both arguments are texts, so swapping their declarations would still fit the handler's types
  // and would store the colour as the name.
  table.declarer<Garde::modification>("ajouter_fil", commande_ajouter_fil, arg::texte("nom"), arg::texte("couleur"));
  table.declarer<Garde::modification>("modifier_fil", commande_modifier_fil, arg::entier("id"), arg::texte("nom"),
                                      arg::texte("couleur"));
  table.declarer<Garde::modification>("supprimer_fil", commande_supprimer_fil, arg::entier("id"));
}

}  // namespace korvex
