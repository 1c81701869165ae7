/*
 * Reads and writes the remarks attached to a scene's passages, one SQL statement per operation on
 * the `commentaire` table. The registration function at the end binds command names to handlers,
 * which receive the open book and their decoded arguments. Listing goes through
 * `lister_commentaires`, whose records are then turned into a JSON array, while the writing
 * handlers talk to the connection directly. Adding is the only operation that checks its input
 * first: the passage must hold a visible character and the node must exist.
 */
#include "manuscrit/commentaires.hpp"

#include <algorithm>
#include <utility>

#include "application/application.hpp"
#include "application/langue.hpp"
#include "livre/livre.hpp"
#include "livre/livre_ouvert.hpp"
#include "manuscrit/noeuds.hpp"
#include "application/texte.hpp"

namespace korvex {

namespace {

// Whether the passage holds nothing but white space (Unicode White_Space), or nothing at all.
bool passage_vide(std::string_view extrait) {
  // Decoding comes first so that a white space character of several bytes is tested as one
  // character. `all_of` is true on an empty range, which makes an empty passage count as blank
  // too.
  std::u32string caracteres = en_caracteres(extrait);
  return std::all_of(caracteres.begin(), caracteres.end(), est_espace);
}

}  // namespace

std::expected<std::vector<Commentaire>, std::string> lister_commentaires(base::Connexion& connexion,
                                                                         std::int64_t noeud_id) {
  // The column order here must match the argument order of `colonnes` below, since values are read
  // by position.
  auto instruction = connexion.preparer(
      "SELECT id, noeud_id, extrait, rang, texte, resolu, cree_le FROM commentaire WHERE noeud_id = ?1 ORDER BY id");
  if (!instruction) return echec_fichier(instruction);
  if (auto ok = instruction->lier(1, noeud_id); !ok) return echec_fichier(ok);
  auto liste = instruction->lignes([](base::Instruction& ligne) -> base::Res<Commentaire> {
    Commentaire c;
    std::int64_t resolu = 0;
    if (auto ok = ligne.colonnes(c.id, c.noeud_id, c.extrait, c.rang, c.texte, resolu, c.cree_le); !ok)
      return std::unexpected(ok.error());
    // Any stored value but 0 counts as resolved.
    c.resolu = resolu != 0;
    return c;
  });
  if (!liste) return echec_fichier(liste);
  return std::move(*liste);
}

namespace {

Resultat commande_commentaires(Appel&, LivreOuvert& livre, std::int64_t noeud_id) {
  auto liste = lister_commentaires(livre.connexion, noeud_id);
  if (!liste) return std::unexpected(liste.error());
  Json reponse = Json::array();
  for (const Commentaire& c : *liste) reponse.push_back(json_commentaire(c));
  return reponse;
}

Resultat commande_ajouter_commentaire(Appel& appel, LivreOuvert& livre, std::int64_t noeud_id,
                                      const std::string& extrait, std::int64_t rang, const std::string& texte) {
  // Only this test trims: the passage is stored as it came.
  if (passage_vide(extrait))
    return std::unexpected(
        bilingue("Sélectionnez d'abord le passage à commenter.", "First select the passage to comment on."));
  // The node's level plays no part, only its existence.
  if (auto noeud = charger_noeud(livre.connexion, noeud_id); !noeud) return std::unexpected(noeud.error());
  // `resolu` is not listed, so a new comment takes the column's default.
  auto instruction = livre.connexion.preparer(
      "INSERT INTO commentaire (noeud_id, extrait, rang, texte, cree_le) VALUES (?1, ?2, ?3, ?4, ?5)");
  if (!instruction) return echec_fichier(instruction);
  if (auto ok = instruction->lier_tout(noeud_id, extrait, rang, texte, maintenant(appel.app.plateforme)); !ok)
    return echec_fichier(ok);
  if (auto ok = instruction->executer(); !ok) return echec_fichier(ok);
  // The page gets the new comment's id, read right after the insertion because another insertion
  // on this connection would replace it.
  return Json(livre.connexion.dernier_id());
}

// Text and state are both overwritten at each call, so a caller that only ticks a comment as
// resolved must send its current text again.
Resultat commande_modifier_commentaire(Appel&, LivreOuvert& livre, std::int64_t id, const std::string& texte,
                                       bool resolu) {
  // An id that names no comment changes nothing and is no error.
  if (auto ok = livre.connexion.modifier("UPDATE commentaire SET texte = ?1, resolu = ?2 WHERE id = ?3", texte,
                                         resolu, id);
      !ok)
    return echec_fichier(ok);
  return Json(nullptr);
}

// As with a modification, an unknown id deletes no row and still answers null.
Resultat commande_supprimer_commentaire(Appel&, LivreOuvert& livre, std::int64_t id) {
  if (auto ok = livre.connexion.modifier("DELETE FROM commentaire WHERE id = ?1", id); !ok)
    return echec_fichier(ok);
  return Json(nullptr);
}

}  // namespace

// The argument descriptions follow the order of the handler's parameters after the call and the
// book. Swapping two of the same type, such as `extrait` and `texte`, would compile and mix up
// their values.
void enregistrer_commandes_commentaires(TableCommandes& table) {
  table.declarer<Garde::lecture>("commentaires", commande_commentaires, arg::entier("noeudId"));
  table.declarer<Garde::modification>("ajouter_commentaire", commande_ajouter_commentaire, arg::entier("noeudId"),
                                      arg::texte("extrait"), arg::entier("rang"), arg::texte("texte"));
  table.declarer<Garde::modification>("modifier_commentaire", commande_modifier_commentaire, arg::entier("id"),
                                      arg::texte("texte"), arg::booleen("resolu"));
  table.declarer<Garde::modification>("supprimer_commentaire", commande_supprimer_commentaire, arg::entier("id"));
}

}  // namespace korvex
