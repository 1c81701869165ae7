/*
 * Lists, adds, changes and deletes the steps of a character's arc, and registers the commands that
 * do so. Listing combines two reads: the manuscript's scenes give the reading order, the table
 * gives the steps, and the two are joined in memory by node id. Adding and listing go through
 * public functions that the commands wrap, while changing and deleting run their statement
 * straight from the command.
 */
#include "bible/arcs.hpp"

#include <algorithm>
#include <limits>
#include <unordered_map>
#include <utility>

#include "manuscrit/noeuds.hpp"

namespace korvex {

std::expected<std::vector<EtapeArc>, std::string> lister_etapes_arc(base::Connexion& connexion,
                                                                    std::int64_t personnage) {
  auto scenes = textes_feuilles_ordonnes(connexion);
  if (!scenes) return std::unexpected(scenes.error());
  std::unordered_map<std::int64_t, std::size_t> rang;  // scene id → place in reading order
  rang.reserve(scenes->size());
  // The index serves as the sort key: a scene's place in this list is its rank, whatever its id.
  for (std::size_t i = 0; i < scenes->size(); ++i) rang.emplace((*scenes)[i].id, i);

  auto requete =
      connexion.preparer("SELECT id, personnage_id, noeud_id, note FROM arc_etape WHERE personnage_id = ?1 ORDER BY id");
  if (!requete) return echec_fichier(requete);
  if (auto ok = requete->lier(1, personnage); !ok) return echec_fichier(ok);
  auto etapes = requete->lignes([](base::Instruction& ligne) -> base::Res<EtapeArc> {
    EtapeArc e;
    if (auto ok = ligne.colonnes(e.id, e.personnage_id, e.noeud_id, e.note); !ok) return std::unexpected(ok.error());
    return e;
  });
  if (!etapes) return echec_fichier(etapes);

  // A node that is no scene goes after every scene; the stable sort keeps ascending ids within a
  // key.
  auto cle = [&](const EtapeArc& e) {
    auto it = rang.find(e.noeud_id);
    return it == rang.end() ? std::numeric_limits<std::size_t>::max() : it->second;
  };
  // With scenes 7 then 3 in reading order, step 1 on scene 3, steps 2 and 4 on scene 7 and step 3
  // on a chapter come out as 2, 4, 1, 3. The query's ORDER BY id is what puts 2 before 4, so
  // dropping it would break ties at random.
  std::stable_sort(etapes->begin(), etapes->end(),
                   [&](const EtapeArc& a, const EtapeArc& b) { return cle(a) < cle(b); });
  return std::move(*etapes);
}

std::expected<std::int64_t, std::string> inserer_etape_arc(LivreOuvert& livre, std::int64_t personnage,
                                                           std::int64_t noeud, std::string_view note) {
  // Tested before the INSERT, so that a read-only book answers with its own error and not with the
  // file error text.
  if (auto ok = verifier_modifiable(livre); !ok) return std::unexpected(ok.error());
  if (auto ok = livre.connexion.modifier("INSERT INTO arc_etape (personnage_id, noeud_id, note) VALUES (?1, ?2, ?3)",
                                         personnage, noeud, note);
      !ok)
    return echec_fichier(ok);
  // Read straight after the INSERT on the same connection: another insertion in between would
  // change the answer.
  return livre.connexion.dernier_id();
}

namespace {

Resultat commande_etapes_arc(Appel&, LivreOuvert& livre, std::int64_t personnage) {
  auto liste = lister_etapes_arc(livre.connexion, personnage);
  if (!liste) return std::unexpected(liste.error());
  Json reponse = Json::array();
  for (const EtapeArc& e : *liste) reponse.push_back(json_enregistrement(e));
  return reponse;
}

Resultat commande_ajouter_etape_arc(Appel&, LivreOuvert& livre, std::int64_t personnage, std::int64_t noeud,
                                    const std::string& note) {
  auto id = inserer_etape_arc(livre, personnage, noeud, note);
  if (!id) return std::unexpected(id.error());
  return Json(*id);
}

Resultat commande_modifier_etape_arc(Appel&, LivreOuvert& livre, std::int64_t id, std::int64_t noeud,
                                     const std::string& note) {
  // The values are bound in the order of the placeholders, with `id` last, unlike the order of the
  // parameters above. The number of rows touched is not looked at, so an unknown id also answers
  // null.
  if (auto ok = livre.connexion.modifier("UPDATE arc_etape SET noeud_id = ?1, note = ?2 WHERE id = ?3", noeud, note, id);
      !ok)
    return echec_fichier(ok);
  return Json(nullptr);
}

Resultat commande_supprimer_etape_arc(Appel&, LivreOuvert& livre, std::int64_t id) {
  if (auto ok = livre.connexion.modifier("DELETE FROM arc_etape WHERE id = ?1", id); !ok) return echec_fichier(ok);
  return Json(nullptr);
}

}  // namespace

void enregistrer_commandes_arcs(TableCommandes& table) {
  table.declarer<Garde::lecture>("etapes_arc", commande_etapes_arc, arg::entier("personnageId"));
  // The arguments are declared in the order of the handler's parameters after the book.
  // `personnageId` and `noeudId` are both integers, so swapping them would go unnoticed by the
  // type check.
  table.declarer<Garde::modification>("ajouter_etape_arc", commande_ajouter_etape_arc, arg::entier("personnageId"),
                                      arg::entier("noeudId"), arg::texte("note"));
  table.declarer<Garde::modification>("modifier_etape_arc", commande_modifier_etape_arc, arg::entier("id"),
                                      arg::entier("noeudId"), arg::texte("note"));
  table.declarer<Garde::modification>("supprimer_etape_arc", commande_supprimer_etape_arc, arg::entier("id"));
}

}  // namespace korvex
