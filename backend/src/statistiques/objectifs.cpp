/*
 * Carries goals from the page into the database and the book's goals back out to the statistics
 * report. One `Objectifs` record serves both ways: `en_objectifs` decodes it,
 * `commande_modifier_objectifs` stores it, and `lire_objectifs` reads it again for
 * `calculer_statistiques`. Node goals are only written here, since the report reads them with the
 * rest of each node's row.
 */
#include "statistiques/objectifs.hpp"

#include <utility>

#include "livre/livre_ouvert.hpp"

namespace korvex {

Lecture<Objectifs> en_objectifs(const Json& v) {
  return en_enregistrement_ou_valeurs<Objectifs>(v, /*longueur_dans_le_refus=*/true);
}

std::expected<Objectifs, std::string> lire_objectifs(base::Connexion& connexion) {
  auto requete =
      connexion.preparer("SELECT objectif_total, date_limite, objectif_jour, objectif_seance FROM livre WHERE id = 1");
  if (!requete) return echec_fichier(requete);
  auto objectifs = requete->une_ligne([](base::Instruction& ligne) -> base::Res<Objectifs> {
    Objectifs o;
    // Columns are filled by position, so this order must follow the SELECT list; three of the four
    // are integers, and a swap among them would still compile and read.
    if (auto ok = ligne.colonnes(o.total, o.date_limite, o.jour, o.seance); !ok) return std::unexpected(ok.error());
    return o;
  });
  if (!objectifs) return echec_fichier(objectifs);
  return std::move(*objectifs);
}

namespace {

Resultat commande_modifier_objectifs(Appel&, LivreOuvert& livre, const Objectifs& o) {
  // An empty optional is stored as NULL: `{"jour": 500}` alone sets `objectif_jour` to 500 and
  // clears the other three.
  auto ok = livre.connexion.modifier(
      "UPDATE livre SET objectif_total = ?1, date_limite = ?2, objectif_jour = ?3, objectif_seance = ?4 WHERE id = 1",
      o.total, o.date_limite, o.jour, o.seance);
  if (!ok) return echec_fichier(ok);
  return Json(nullptr);
}

// A node of any level takes a goal; an id that names no node changes nothing and is no error.
Resultat commande_modifier_objectif_noeud(Appel&, LivreOuvert& livre, std::int64_t id,
                                          const std::optional<std::int64_t>& objectif,
                                          const std::optional<std::string>& echeance) {
  auto ok = livre.connexion.modifier("UPDATE noeud SET objectif = ?1, echeance = ?2 WHERE id = ?3", objectif,
                                     echeance, id);
  if (!ok) return echec_fichier(ok);
  return Json(nullptr);
}

}  // namespace

void enregistrer_commandes_objectifs(TableCommandes& table) {
  table.declarer<Garde::modification>("modifier_objectifs", commande_modifier_objectifs,
                                      arg::propre("objectifs", "Objectifs", en_objectifs));
  // The arguments are declared in the order of the handler's parameters after `livre`: id, goal,
  // deadline.
  table.declarer<Garde::modification>("modifier_objectif_noeud", commande_modifier_objectif_noeud,
                                      arg::entier("id"), arg::entier_optionnel("objectif"),
                                      arg::optionnel("echeance", Genre::texte, en_texte));
}

}  // namespace korvex
