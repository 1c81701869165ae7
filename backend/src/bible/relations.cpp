/*
 * Stores and lists the relations between characters, and exposes this to the page as four
 * commands. Each command takes the open book and its already converted arguments, runs one
 * statement on the book's connection, and turns a database failure into the file error text.
 * Reading goes through `lister_relations`, which other code may call as well. The three writing
 * commands are declared under the modification guard, the reading one under the reading guard.
 */
#include "bible/relations.hpp"

#include <utility>

#include "livre/livre_ouvert.hpp"

namespace korvex {

std::expected<std::vector<Relation>, std::string> lister_relations(base::Connexion& connexion,
                                                                   std::int64_t personnage) {
  // The one bound value serves both sides. A relation of character 4 with itself matches both
  // conditions but is still one row, so it is listed once.
  auto requete = connexion.preparer(
      "SELECT id, a_id, b_id, type, description FROM relation WHERE a_id = ?1 OR b_id = ?1 ORDER BY id");
  if (!requete) return echec_fichier(requete);
  if (auto ok = requete->lier(1, personnage); !ok) return echec_fichier(ok);
  // A row that cannot be read ends the whole listing with its error.
  auto liste = requete->lignes([](base::Instruction& ligne) -> base::Res<Relation> {
    Relation r;
    // Filled by position: this order must stay that of the SELECT.
    if (auto ok = ligne.colonnes(r.id, r.a_id, r.b_id, r.type_relation, r.description); !ok)
      return std::unexpected(ok.error());
    return r;
  });
  if (!liste) return echec_fichier(liste);
  return std::move(*liste);
}

namespace {

Resultat commande_relations_personnage(Appel&, LivreOuvert& livre, std::int64_t personnage) {
  auto liste = lister_relations(livre.connexion, personnage);
  if (!liste) return std::unexpected(liste.error());
  // Made an array from the start, so that a character without relations gives [] and not null.
  Json reponse = Json::array();
  for (const Relation& r : *liste) reponse.push_back(json_enregistrement(r));
  return reponse;
}

Resultat commande_ajouter_relation(Appel&, LivreOuvert& livre, std::int64_t a, std::int64_t b,
                                   const std::string& type_relation, const std::string& description) {
  if (auto ok = livre.connexion.modifier("INSERT INTO relation (a_id, b_id, type, description) VALUES (?1, ?2, ?3, ?4)",
                                         a, b, type_relation, description);
      !ok)
    return echec_fichier(ok);
  // Read straight after the insert: another insert on this connection would replace the value.
  return Json(livre.connexion.dernier_id());
}

// Rewrites both sides as well: a relation may move to other characters.
Resultat commande_modifier_relation(Appel&, LivreOuvert& livre, const Relation& r) {
  // The id is bound last, as ?5, unlike its place in the record.
  if (auto ok = livre.connexion.modifier(
          "UPDATE relation SET a_id = ?1, b_id = ?2, type = ?3, description = ?4 WHERE id = ?5", r.a_id, r.b_id,
          r.type_relation, r.description, r.id);
      !ok)
    return echec_fichier(ok);
  return Json(nullptr);
}

Resultat commande_supprimer_relation(Appel&, LivreOuvert& livre, std::int64_t id) {
  if (auto ok = livre.connexion.modifier("DELETE FROM relation WHERE id = ?1", id); !ok) return echec_fichier(ok);
  return Json(nullptr);
}

}  // namespace

void enregistrer_commandes_relations(TableCommandes& table) {
  table.declarer<Garde::lecture>("relations_personnage", commande_relations_personnage,
                                 arg::entier("personnageId"));
  table.declarer<Garde::modification>("ajouter_relation", commande_ajouter_relation, arg::entier("a"),
                                      arg::entier("b"), arg::texte("typeRelation"), arg::texte("description"));
  table.declarer<Garde::modification>("modifier_relation", commande_modifier_relation,
                                      arg::propre("relation", "Relation", en_enregistrement<Relation>));
  table.declarer<Garde::modification>("supprimer_relation", commande_supprimer_relation, arg::entier("id"));
}

}  // namespace korvex
