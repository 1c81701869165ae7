/*
 * Moves a branch of the book's tree into a bin and brings it back. Deleting copies the branch's
 * nodes and everything linked to them into one JSON text, stores it as a row of `corbeille`, then
 * deletes the root and lets the cascades do the rest. Restoring parses that text, checks it
 * against the book as it is now, and inserts the nodes again under new ids, translating each link
 * through a map from old to new ids. Both directions depend on `arbre_valide`, which demands
 * parents before children, and both write inside one transaction after their refusals that need
 * only reading. Entries also leave the bin by explicit deletion or by age.
 */
#include "manuscrit/corbeille.hpp"

#include <chrono>
#include <cmath>
#include <limits>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "application/application.hpp"
#include "application/etat.hpp"
#include "application/langue.hpp"
#include "livre/livre_ouvert.hpp"
#include "manuscrit/noeuds.hpp"
#include "manuscrit/scene.hpp"

namespace korvex {
namespace {

// A query on a branch: `requete` reads the node ids of the branch rooted at ?1 from `sous`.
// UNION rather than UNION ALL, so that a damaged tree whose parents form a cycle ends the
// recursion instead of looping for ever.
std::string sur_branche(std::string_view requete) {
  // The branch root holds ?1, so a query needing more parameters numbers them from ?2. `sous`
  // contains the root id itself even when no node has it, in which case the caller's filter on
  // `noeud` finds nothing.
  return "WITH RECURSIVE sous(id) AS (SELECT ?1 UNION SELECT n.id FROM noeud n JOIN sous ON n.parent_id = sous.id) " +
         std::string(requete);
}

std::string introuvable() { return bilingue("Élément introuvable dans le livre.", "Item not found in the book."); }
std::string derniere_scene() {
  return bilingue("Impossible de supprimer la dernière scène du livre.",
                  "The last scene of the book cannot be deleted.");
}
std::string plus_dans_la_corbeille() {
  return bilingue("Cet élément n'est plus dans la corbeille.", "This item is no longer in the bin.");
}
// Covers a row with values of the wrong kind, a snapshot that does not parse and a list of nodes
// that does not form a tree.
std::string illisible() { return bilingue("Élément de la corbeille illisible.", "Unreadable item in the bin."); }
std::string hors_structure() {
  return bilingue("Cet élément ne correspond plus à la structure du livre.",
                  "This item no longer fits the structure of the book.");
}
std::string incomplete() { return bilingue("Restauration incomplète.", "Incomplete restore."); }

// ---------------------------------------------------------------------------------------------
// The shape of a kept branch

// The root of a kept branch: the first node of level `niveau` whose parent is not among the
// kept nodes.
const NoeudGarde* racine_gardee(const std::vector<NoeudGarde>& noeuds, std::int64_t niveau,
                                const std::unordered_set<std::int64_t>& ids) {
  // For an entry of level 1 holding node 7 (level 1, parent 3) and node 9 (level 2, parent 7), 7
  // is the root because 3 is not among the kept ids. The pointer refers into `noeuds` and lives no
  // longer than that vector.
  for (const NoeudGarde& n : noeuds)
    if (n.niveau == niveau && (!n.parent_id || !ids.contains(*n.parent_id))) return &n;
  return nullptr;
}

// Whether the nodes form one tree under their first node, listed parents first: levels from 0,
// ids given once, the first node's parent outside the list, and every other node's parent listed
// before it, one level up. A restore relies on it (each parent's new id is known before its
// children are inserted), and a deletion refuses to write an entry that a restore would refuse.
bool arbre_valide(const std::vector<NoeudGarde>& noeuds) {
  // Nodes 7 (level 0), 9 (level 1, parent 7) and 12 (level 2, parent 9) pass in that order. With
  // 12 listed before 9, the lookup of parent 9 fails and the list is refused.
  if (noeuds.empty()) return false;
  std::unordered_map<std::int64_t, std::int64_t> niveaux_vus;  // id → level
  bool premier = true;
  for (const NoeudGarde& n : noeuds) {
    if (n.niveau < 0) return false;
    if (!premier) {
      if (!n.parent_id) return false;
      auto parent = niveaux_vus.find(*n.parent_id);
      // The test against the maximum comes before the addition, which would otherwise overflow on
      // a corrupt level.
      if (parent == niveaux_vus.end() || parent->second == std::numeric_limits<std::int64_t>::max() ||
          parent->second + 1 != n.niveau)
        return false;
    }
    // `emplace` reports an id already seen. Adding the node only after its parent has been looked
    // up also refuses a later node that names itself as parent.
    if (!niveaux_vus.emplace(n.id, n.niveau).second) return false;
    premier = false;
  }
  // The first node hangs from outside the branch: a parent among its own descendants is a cycle.
  const auto& racine = noeuds.front();
  return !racine.parent_id || !niveaux_vus.contains(*racine.parent_id);
}

// ---------------------------------------------------------------------------------------------
// Reading a branch

// Prepares a branch query and binds its root.
std::expected<base::Instruction, std::string> requete_branche(base::Connexion& connexion, std::string_view sql,
                                                              std::int64_t racine) {
  // The statement is handed back prepared with ?1 bound but not yet run, so the caller owns it and
  // decides how to read its rows.
  auto requete = connexion.preparer(sql);
  if (!requete) return echec_fichier(requete);
  if (auto ok = requete->lier(1, racine); !ok) return echec_fichier(ok);
  return std::move(*requete);
}

// `lire` fills a fresh value for every row, so nothing carries over from the row before. Its
// database error stops the conversion of that row and ends up as the file error text.
template <class T, class F>
std::expected<std::vector<T>, std::string> lire_branche(base::Connexion& connexion, std::string_view sql,
                                                        std::int64_t racine, F lire) {
  auto requete = requete_branche(connexion, sql, racine);
  if (!requete) return std::unexpected(requete.error());
  auto lignes = requete->lignes([&](base::Instruction& i) -> base::Res<T> {
    T valeur{};
    if (auto ok = lire(i, valeur); !ok) return std::unexpected(ok.error());
    return valeur;
  });
  if (!lignes) return echec_fichier(lignes);
  return std::move(*lignes);
}

// Serves the three link tables, whose queries all select the node id first and the linked id
// second.
std::expected<std::vector<PaireIds>, std::string> paires_branche(base::Connexion& connexion, std::string_view sql,
                                                                 std::int64_t racine) {
  auto requete = requete_branche(connexion, sql, racine);
  if (!requete) return std::unexpected(requete.error());
  return extraire_paire_ids(*requete);
}

// Collects the whole snapshot with one query per kind of data, and gives up at the first that
// fails. `supprimer_branche` reaches it inside its transaction, before its DELETE, while the
// linked rows still exist.
std::expected<Contenu, std::string> lire_contenu_branche(base::Connexion& connexion, std::int64_t racine) {
  Contenu c;
  // Sorting by level first puts a parent before its children, since a child sits one level lower
  // in the tree and has a higher number. That is the order `arbre_valide` checks and the restore
  // inserts in. The lambda below reads by position and must follow the SELECT list.
  auto noeuds = lire_branche<NoeudGarde>(
      connexion,
      sur_branche("SELECT id, parent_id, ordre, niveau, titre, texte_md, resume, statut, point_de_vue_id, lieu_id, "
                  "date_histoire, couleur, mots, objectif, echeance, modifie_le FROM noeud WHERE id IN sous "
                  "ORDER BY niveau, ordre, id"),
      racine, [](base::Instruction& i, NoeudGarde& n) {
        return i.colonnes(n.id, n.parent_id, n.ordre, n.niveau, n.titre, n.texte_md, n.resume, n.statut,
                          n.point_de_vue_id, n.lieu_id, n.date_histoire, n.couleur, n.mots, n.objectif, n.echeance,
                          n.modifie_le);
      });
  if (!noeuds) return std::unexpected(noeuds.error());
  c.noeuds = std::move(*noeuds);

  auto personnages = paires_branche(
      connexion, sur_branche("SELECT noeud_id, personnage_id FROM noeud_personnage WHERE noeud_id IN sous"), racine);
  if (!personnages) return std::unexpected(personnages.error());
  c.personnages = std::move(*personnages);

  auto fils =
      paires_branche(connexion, sur_branche("SELECT noeud_id, fil_id FROM noeud_fil WHERE noeud_id IN sous"), racine);
  if (!fils) return std::unexpected(fils.error());
  c.fils = std::move(*fils);

  auto elements = paires_branche(
      connexion, sur_branche("SELECT noeud_id, element_id FROM noeud_element WHERE noeud_id IN sous"), racine);
  if (!elements) return std::unexpected(elements.error());
  c.elements = std::move(*elements);

  auto arcs = lire_branche<EtapeGardee>(
      connexion, sur_branche("SELECT personnage_id, noeud_id, note FROM arc_etape WHERE noeud_id IN sous"), racine,
      [](base::Instruction& i, EtapeGardee& e) { return i.colonnes(std::get<0>(e), std::get<1>(e), std::get<2>(e)); });
  if (!arcs) return std::unexpected(arcs.error());
  c.arcs = std::move(*arcs);

  // Ordered by id because the restore inserts in list order, so the versions get their new ids in
  // the same sequence as the old ones. Comments are read the same way.
  auto versions = lire_branche<VersionGardee>(
      connexion,
      sur_branche(
          "SELECT noeud_id, nom, texte_md, mots, cree_le, automatique FROM version WHERE noeud_id IN sous ORDER BY id"),
      racine, [](base::Instruction& i, VersionGardee& v) {
        return i.colonnes(v.noeud_id, v.nom, v.texte_md, v.mots, v.cree_le, v.automatique);
      });
  if (!versions) return std::unexpected(versions.error());
  c.versions = std::move(*versions);

  auto commentaires = lire_branche<CommentaireGarde>(
      connexion,
      sur_branche(
          "SELECT noeud_id, extrait, rang, texte, resolu, cree_le FROM commentaire WHERE noeud_id IN sous ORDER BY id"),
      racine, [](base::Instruction& i, CommentaireGarde& g) {
        return i.colonnes(g.noeud_id, g.extrait, g.rang, g.texte, g.resolu, g.cree_le);
      });
  if (!commentaires) return std::unexpected(commentaires.error());
  c.commentaires = std::move(*commentaires);
  return c;
}

// ---------------------------------------------------------------------------------------------
// Deleting

// Refusals first (they read only), then one transaction: the removed words, the entry, the
// deletion (the schema's cascades take the descendants and everything hanging from them) and the
// book's date.
Resultat supprimer_branche(base::Connexion& c, std::int64_t id, TempsLocal instant) {
  // Only the failure matters here: the level itself is not used, but an id without a node must
  // stop the deletion.
  if (auto niveau = exiger_niveau(c, id); !niveau) return std::unexpected(niveau.error());
  auto niveaux = lire_niveaux(c);
  if (!niveaux) return std::unexpected(niveaux.error());
  // Subtracting one from the smallest integer would overflow, so that value is refused before the
  // scene level is computed.
  if (*niveaux == std::numeric_limits<std::int64_t>::min()) return std::unexpected(derniere_scene());
  // Levels count from 0: a book with 3 levels has its scenes at level 2.
  const std::int64_t niveau_scene = *niveaux - 1;

  // Counts the scenes that would be left. If a chapter holds all 5 scenes of the book the count is
  // 0 and the deletion is refused; with a sixth scene elsewhere it is 1 and the deletion goes on.
  auto restantes = c.valeur<std::int64_t>(
      sur_branche("SELECT COUNT(*) FROM noeud WHERE niveau = ?2 AND id NOT IN sous"), id, niveau_scene);
  if (!restantes) return echec_fichier(restantes);
  if (*restantes == 0) return std::unexpected(derniere_scene());

  // Summed here rather than by SQL, whose SUM fails on an overflow that only a damaged book holds.
  auto requete = c.preparer(sur_branche("SELECT mots FROM noeud WHERE id IN sous AND niveau = ?2"));
  if (!requete) return echec_fichier(requete);
  if (auto ok = requete->lier_tout(id, niveau_scene); !ok) return echec_fichier(ok);
  auto mots = requete->lignes([](base::Instruction& i) { return i.entier(0); });
  if (!mots) return echec_fichier(mots);
  // The sum stops at the limit of the type instead of wrapping round.
  std::int64_t s = 0;
  for (std::int64_t m : *mots) s = base::plus_sature(s, m);

  // One instant serves the activity record, the bin entry and the book's date, so the three agree
  // even if the clock moves on meanwhile.
  const std::string horodatage = formater_horodatage(instant);
  // The order inside the transaction matters: the bin entry reads the branch, so it must be
  // written before the DELETE and its cascades empty it. A return before `valider` gives up all of
  // the writes together.
  auto transaction = base::Transaction::commencer(c);
  if (!transaction) return echec_fichier(transaction);
  if (auto ok = noter_activite(c, instant, s, 0); !ok) return std::unexpected(ok.error());
  if (auto ok = mettre_a_la_corbeille(c, id, s, horodatage); !ok) return std::unexpected(ok.error());
  if (auto ok = c.modifier("DELETE FROM noeud WHERE id = ?1", id); !ok) return echec_fichier(ok);
  if (auto ok = marquer_livre_modifie(c, horodatage); !ok) return std::unexpected(ok.error());
  if (auto ok = transaction->valider(); !ok) return echec_fichier(ok);
  return Json(nullptr);
}

// ---------------------------------------------------------------------------------------------
// Restoring

// The last node of level `niveau` met on the walk of the tree in reading order, or none.
std::expected<std::optional<std::int64_t>, std::string> dernier_noeud_du_niveau(base::Connexion& connexion,
                                                                                std::int64_t niveau) {
  // The maps below keep pointers into these rows, so `lignes` must stay alive and unchanged for
  // the whole walk.
  auto lignes = lister_noeuds(connexion);
  if (!lignes) return std::unexpected(lignes.error());
  std::vector<std::int64_t> sommets;
  std::unordered_map<std::int64_t, std::vector<const LigneArbre*>> enfants;
  std::unordered_map<std::int64_t, const LigneArbre*> par_id;
  for (const LigneArbre& l : *lignes) {
    par_id.emplace(l.id, &l);
    if (l.parent_id)
      enfants[*l.parent_id].push_back(&l);
    else
      sommets.push_back(l.id);
  }
  // Depth first, each node before its children; a node has one parent, so a cycle of parents is
  // never entered from the top.
  std::optional<std::int64_t> dernier;
  // The stack is filled in reverse so that the first node is popped first. With top nodes A and B
  // it holds B, A; A's children are then pushed above B, and A's branch is finished before B is
  // reached.
  std::vector<std::int64_t> pile(sommets.rbegin(), sommets.rend());
  while (!pile.empty()) {
    std::int64_t id = pile.back();
    pile.pop_back();
    // Each match replaces the one before, so the last one met wins. If part A has chapters 1 and 2
    // and part B has none, asking for the chapter level gives chapter 2. A row whose parent is
    // missing is not reached and cannot be chosen.
    if (par_id.at(id)->niveau == niveau) dernier = id;
    auto it = enfants.find(id);
    if (it == enfants.end()) continue;
    for (auto e = it->second.rbegin(); e != it->second.rend(); ++e) pile.push_back((*e)->id);
  }
  return dernier;
}

// One row of the bin: the root's level and old parent, kept outside the JSON, and the snapshot
// text. No `parent_id` means the root stood at the top level.
struct Entree {
  std::int64_t niveau = 0;
  std::optional<std::int64_t> parent_id;
  std::string contenu;
};

// Runs one prepared insertion per element of a list, with the parameters `lier` binds.
template <class L, class F>
std::expected<void, std::string> inserer_liste(base::Connexion& connexion, std::string_view sql, const L& liste,
                                               F lier) {
  // An empty list succeeds without preparing a statement.
  if (liste.empty()) return {};
  auto requete = connexion.preparer(sql);
  if (!requete) return echec_fichier(requete);
  for (const auto& element : liste) {
    // SQLite refuses new bindings on a statement that has been run and not reset, so each turn
    // starts with a reset.
    requete->reinitialiser();
    if (auto ok = lier(*requete, element); !ok) return echec_fichier(ok);
    if (auto ok = requete->executer(); !ok) return echec_fichier(ok);
  }
  return {};
}

Resultat restaurer_element_corbeille(base::Connexion& c, std::int64_t entree_id, TempsLocal instant) {
  // Reading and checking: nothing is written before the transaction.
  Entree entree;
  {
    // The inner block ends the statement once the row is copied, so that no unfinished read on
    // `corbeille` is left open when its row is deleted later.
    auto requete = c.preparer("SELECT niveau, parent_id, contenu FROM corbeille WHERE id = ?1");
    if (!requete) return echec_fichier(requete);
    if (auto ok = requete->lier(1, entree_id); !ok) return echec_fichier(ok);
    auto ligne = requete->avancer();
    if (!ligne) return echec_fichier(ligne);
    // No row means the entry was already restored, deleted or purged, for instance after a second
    // click.
    if (!*ligne) return std::unexpected(plus_dans_la_corbeille());
    // Values of the wrong kind in the row are a damaged entry, like a damaged snapshot.
    if (auto ok = requete->colonnes(entree.niveau, entree.parent_id, entree.contenu); !ok)
      return std::unexpected(illisible());
  }
  auto lu = lire_contenu(entree.contenu);
  if (!lu) return std::unexpected(illisible());
  const Contenu& contenu = *lu;

  // The number of levels may have changed since the deletion. A book that now has 2 levels accepts
  // nodes of levels 0 and 1, and refuses an entry containing a node of level 2.
  auto niveaux = lire_niveaux(c);
  if (!niveaux) return std::unexpected(niveaux.error());
  for (const NoeudGarde& n : contenu.noeuds)
    if (n.niveau >= *niveaux) return std::unexpected(hors_structure());

  std::unordered_set<std::int64_t> anciens_ids;
  for (const NoeudGarde& n : contenu.noeuds) anciens_ids.insert(n.id);
  const std::int64_t l = entree.niveau;
  // The root found by level and parent must also be the first node listed. The null test comes
  // first, so `front` is not called on an empty list. The pointer is kept to recognise the root
  // during the insertion, which is why `contenu` must not be copied or changed.
  const NoeudGarde* racine = racine_gardee(contenu.noeuds, l, anciens_ids);
  if (racine == nullptr || racine != &contenu.noeuds.front() || !arbre_valide(contenu.noeuds))
    return std::unexpected(illisible());

  // Where the root goes: its old parent when that is still a node one level up (or the top level
  // for a part), else last under the last node of the level above in reading order.
  std::optional<std::int64_t> parent;
  bool ancienne_place = false;
  if (entree.parent_id) {
    // An entry of level 2 with parent 40 returns under 40 only if 40 is still at level 1. A
    // missing row is no failure and leads to the fallback below, whereas any other database error
    // ends the restore.
    auto niveau_parent = c.valeur<std::int64_t>("SELECT niveau FROM noeud WHERE id = ?1", *entree.parent_id);
    if (niveau_parent) {
      if (*niveau_parent != std::numeric_limits<std::int64_t>::max() && *niveau_parent + 1 == l) {
        parent = entree.parent_id;
        ancienne_place = true;
      }
    } else if (niveau_parent.error() != base::aucune_ligne) {
      return echec_fichier(niveau_parent);
    }
  } else if (l == 0) {
    ancienne_place = true;
  }
  // A level 0 root whose stored parent was not accepted skips this block: `parent` stays empty and
  // the root goes last at the top level.
  if (!ancienne_place && l > 0) {
    auto dernier = dernier_noeud_du_niveau(c, l - 1);
    if (!dernier) return std::unexpected(dernier.error());
    // No node to hang it from: a damaged tree (a book always keeps a scene, so a node of every level).
    if (!*dernier) return std::unexpected(hors_structure());
    parent = *dernier;
  }

  const std::string horodatage = formater_horodatage(instant);
  auto transaction = base::Transaction::commencer(c);
  if (!transaction) return echec_fichier(transaction);

  // The old rank only means something among the old siblings. `prise` therefore starts true, and a
  // root placed elsewhere is given a new rank without a check.
  double ordre_racine = racine->ordre;
  bool prise = true;
  if (ancienne_place) {
    // `IS` rather than `=` because the parent may be NULL for the top level, and `=` would match
    // no row there.
    auto occupee = c.valeur<std::int64_t>("SELECT EXISTS (SELECT 1 FROM noeud WHERE parent_id IS ?1 AND ordre = ?2)",
                                          parent, racine->ordre);
    if (!occupee) return echec_fichier(occupee);
    prise = *occupee != 0;
  }
  if (prise) {
    // The largest position asks for a place after all the present siblings.
    auto ordre = ordre_a_la_position(c, parent, std::numeric_limits<std::uint64_t>::max(), std::nullopt);
    if (!ordre) return std::unexpected(ordre.error());
    ordre_racine = *ordre;
  }

  // Nodes, parents first; references outside the branch kept only when their row still exists,
  // a place only when it is still a place.
  std::unordered_map<std::int64_t, std::int64_t> nouveaux;  // old id → new id
  std::int64_t s = 0;
  {
    // A subquery that finds no row gives NULL, so a vanished character or place empties the field
    // instead of failing the insertion. Titles, texts and modification dates come back as they
    // were kept.
    auto requete = c.preparer(
        "INSERT INTO noeud (parent_id, ordre, niveau, titre, texte_md, resume, statut, point_de_vue_id, lieu_id, "
        "date_histoire, couleur, mots, objectif, echeance, modifie_le) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, "
        "(SELECT id FROM personnage WHERE id = ?8), (SELECT id FROM element WHERE id = ?9 AND sorte = 'lieu'), "
        "?10, ?11, ?12, ?13, ?14, ?15)");
    if (!requete) return echec_fichier(requete);
    for (const NoeudGarde& n : contenu.noeuds) {
      const bool est_racine = &n == racine;
      // The root is recognised by its address and takes the parent chosen above. For the others,
      // `arbre_valide` has ensured that a parent exists and comes earlier in the list, so both the
      // dereference and `at` find a value.
      std::optional<std::int64_t> parent_n = est_racine ? parent : std::optional(nouveaux.at(*n.parent_id));
      requete->reinitialiser();
      // Only the root's rank may change; its descendants keep theirs, since they return together
      // with their siblings.
      auto lie = requete->lier_tout(parent_n, est_racine ? ordre_racine : n.ordre, n.niveau, n.titre, n.texte_md,
                                    n.resume, n.statut, n.point_de_vue_id, n.lieu_id, n.date_histoire, n.couleur,
                                    n.mots, n.objectif, n.echeance, n.modifie_le);
      if (!lie) return echec_fichier(lie);
      if (auto ok = requete->executer(); !ok) return echec_fichier(ok);
      // Read before the next insertion replaces it; the children and all the links below depend on
      // this entry.
      nouveaux[n.id] = c.dernier_id();
      // Only scenes count towards the restored words. The subtraction cannot overflow here,
      // because each node's level was found to be at least 0 and below `*niveaux`.
      if (n.niveau == *niveaux - 1) s = base::plus_sature(s, n.mots);
    }
  }
  // Translates a kept node id into the one just given. An id that is not part of the branch gives
  // no value, which is bound as NULL.
  auto nouveau = [&](std::int64_t ancien) -> std::optional<std::int64_t> {
    auto it = nouveaux.find(ancien);
    if (it == nouveaux.end()) return std::nullopt;
    return it->second;
  };

  // Only the node side is translated: characters, threads and elements were not in the bin and
  // keep their ids.
  auto lier_paire = [&](base::Instruction& i, const PaireIds& p) { return i.lier_tout(nouveau(p.first), p.second); };
  // With node 12 restored as 31, the pair (12, 5) is inserted as (31, 5) if character 5 still
  // exists, and adds no row otherwise. `OR IGNORE` lets a pair listed twice pass without failing
  // the restore.
  if (auto ok = inserer_liste(c,
                              "INSERT OR IGNORE INTO noeud_personnage SELECT ?1, ?2 "
                              "WHERE EXISTS (SELECT 1 FROM personnage WHERE id = ?2)",
                              contenu.personnages, lier_paire);
      !ok)
    return std::unexpected(ok.error());
  if (auto ok = inserer_liste(c,
                              "INSERT OR IGNORE INTO noeud_fil SELECT ?1, ?2 "
                              "WHERE EXISTS (SELECT 1 FROM fil WHERE id = ?2)",
                              contenu.fils, lier_paire);
      !ok)
    return std::unexpected(ok.error());
  // The card links objects only; a row that became a place meanwhile is not linked back.
  if (auto ok = inserer_liste(c,
                              "INSERT OR IGNORE INTO noeud_element SELECT ?1, ?2 "
                              "WHERE EXISTS (SELECT 1 FROM element WHERE id = ?2 AND sorte = 'objet')",
                              contenu.elements, lier_paire);
      !ok)
    return std::unexpected(ok.error());
  // The character comes first in this triple, so the existence test is on ?1 and the node to
  // translate is the second item. Without `OR IGNORE`, a constraint failure here cancels the
  // restore.
  if (auto ok = inserer_liste(c,
                              "INSERT INTO arc_etape (personnage_id, noeud_id, note) SELECT ?1, ?2, ?3 "
                              "WHERE EXISTS (SELECT 1 FROM personnage WHERE id = ?1)",
                              contenu.arcs,
                              [&](base::Instruction& i, const EtapeGardee& e) {
                                return i.lier_tout(std::get<0>(e), nouveau(std::get<1>(e)), std::get<2>(e));
                              });
      !ok)
    return std::unexpected(ok.error());
  // Versions refer to nothing but their node, so no existence test is needed. They keep their
  // creation date and automatic flag, but receive new ids.
  if (auto ok = inserer_liste(c,
                              "INSERT INTO version (noeud_id, nom, texte_md, mots, cree_le, automatique) "
                              "VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
                              contenu.versions,
                              [&](base::Instruction& i, const VersionGardee& v) {
                                return i.lier_tout(nouveau(v.noeud_id), v.nom, v.texte_md, v.mots, v.cree_le,
                                                   v.automatique);
                              });
      !ok)
    return std::unexpected(ok.error());
  // Comments keep their passage, rank, state and creation date; only their own id and their node's
  // change.
  if (auto ok = inserer_liste(c,
                              "INSERT INTO commentaire (noeud_id, extrait, rang, texte, resolu, cree_le) "
                              "VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
                              contenu.commentaires,
                              [&](base::Instruction& i, const CommentaireGarde& g) {
                                return i.lier_tout(nouveau(g.noeud_id), g.extrait, g.rang, g.texte, g.resolu,
                                                   g.cree_le);
                              });
      !ok)
    return std::unexpected(ok.error());

  // The mirror of the deletion: there the words went in as removed, here the same kind of sum goes
  // in as added.
  if (auto ok = noter_activite(c, instant, 0, s); !ok) return std::unexpected(ok.error());
  // Removing the entry in the same transaction as the insertions keeps the branch from being both
  // in the book and in the bin, or in neither.
  if (auto ok = c.modifier("DELETE FROM corbeille WHERE id = ?1", entree_id); !ok) return echec_fichier(ok);
  if (auto ok = marquer_livre_modifie(c, horodatage); !ok) return std::unexpected(ok.error());

  // The scene to open, found before committing: a restore that brings back no scene is undone
  // and its entry stays in the trash.
  auto scenes = textes_feuilles_ordonnes(c);
  if (!scenes) return std::unexpected(scenes.error());
  std::optional<std::int64_t> a_ouvrir;
  // The map is searched by old id, so the new ids are gathered in a set of their own. If the
  // restored nodes are 31, 32 and 33 and the scenes are listed as 4, 32, 33, the first match is 32
  // and that one is opened.
  std::unordered_set<std::int64_t> ids_restaures;
  for (const auto& [ancien, nouvel] : nouveaux) ids_restaures.insert(nouvel);
  for (const NoeudTexte& scene : *scenes) {
    if (ids_restaures.contains(scene.id)) {
      a_ouvrir = scene.id;
      break;
    }
  }
  if (!a_ouvrir) return std::unexpected(incomplete());

  if (auto ok = transaction->valider(); !ok) return echec_fichier(ok);
  return Json(*a_ouvrir);
}

// {id, titre, niveau, mots, supprime_le}, in this order.
Resultat lister_corbeille(base::Connexion& c) {
  // Latest deletions first, and by descending id when two share the same date. `contenu` is left
  // out, so listing does not load the kept texts.
  auto requete =
      c.preparer("SELECT id, titre, niveau, mots, supprime_le FROM corbeille ORDER BY supprime_le DESC, id DESC");
  if (!requete) return echec_fichier(requete);
  auto lignes = requete->lignes([](base::Instruction& i) -> base::Res<Json> {
    std::int64_t id = 0, niveau = 0, mots = 0;
    std::string titre, supprime_le;
    if (auto ok = i.colonnes(id, titre, niveau, mots, supprime_le); !ok) return std::unexpected(ok.error());
    Json j = Json::object();
    j["id"] = id;
    j["titre"] = std::move(titre);
    j["niveau"] = niveau;
    j["mots"] = mots;
    j["supprime_le"] = std::move(supprime_le);
    return j;
  });
  if (!lignes) return echec_fichier(lignes);
  Json liste = Json::array();
  for (Json& ligne : *lignes) liste.push_back(std::move(ligne));
  return liste;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The snapshot as JSON: its records list their fields in corbeille.hpp.

Lecture<PaireIds> en_paire(const Json& v) {
  // A pair is written as a JSON array of exactly two integers, node id first. The messages here
  // are not shown by the restore, which replaces any reading error with its own text.
  if (!v.is_array()) return std::unexpected(type_invalide(v, "a pair of integers"));
  if (v.size() != 2)
    return std::unexpected("invalid length " + std::to_string(v.size()) + ", expected a pair of integers");
  auto a = en_entier(v[0]);
  if (!a) return std::unexpected(a.error());
  auto b = en_entier(v[1]);
  if (!b) return std::unexpected(b.error());
  return PaireIds{*a, *b};
}

// The order is character, node, note, so the node id is second here although it comes first in the
// pairs.
Lecture<EtapeGardee> en_etape(const Json& v) {
  if (!v.is_array()) return std::unexpected(type_invalide(v, "a triple"));
  if (v.size() != 3) return std::unexpected("invalid length " + std::to_string(v.size()) + ", expected a triple");
  auto personnage = en_entier(v[0]);
  if (!personnage) return std::unexpected(personnage.error());
  auto noeud = en_entier(v[1]);
  if (!noeud) return std::unexpected(noeud.error());
  auto note = en_texte(v[2]);
  if (!note) return std::unexpected(note.error());
  return EtapeGardee{*personnage, *noeud, std::move(*note)};
}

// Checks the JSON and the types of its fields only. Whether the nodes form a tree and fit the book
// is left to the caller, as the restore does.
std::expected<Contenu, std::string> lire_contenu(std::string_view texte) {
  auto json = lire_json(texte);
  if (!json) return std::unexpected(json.error());
  auto contenu = en_enregistrement<Contenu>(*json);
  if (!contenu) return std::unexpected(contenu.error());
  return std::move(*contenu);
}

// Expects a statement that is already bound and selects exactly the two ids in the order wanted
// for `first` and `second`.
std::expected<std::vector<PaireIds>, std::string> extraire_paire_ids(base::Instruction& requete) {
  auto paires = requete.lignes([](base::Instruction& i) -> base::Res<PaireIds> {
    PaireIds p;
    if (auto ok = i.colonnes(p.first, p.second); !ok) return std::unexpected(ok.error());
    return p;
  });
  if (!paires) return echec_fichier(paires);
  return std::move(*paires);
}

// Writes the entry but deletes nothing and opens no transaction: the caller must delete the branch
// afterwards within one of its own. `mots` is stored as given, without being compared with the
// nodes.
std::expected<void, std::string> mettre_a_la_corbeille(base::Connexion& connexion, std::int64_t racine,
                                                       std::int64_t mots, std::string_view maintenant_texte) {
  auto contenu = lire_contenu_branche(connexion, racine);
  if (!contenu) return std::unexpected(contenu.error());
  // Found by id rather than taken from the front, because a corrupt level can put another node
  // first. An empty branch leaves it null, and that return also protects the later call to
  // `front`.
  const NoeudGarde* noeud_racine = nullptr;
  for (const NoeudGarde& n : contenu->noeuds)
    if (n.id == racine) noeud_racine = &n;
  if (noeud_racine == nullptr) return std::unexpected(introuvable());

  // Never write an entry that could not come back: a damaged tree (levels that do not follow the
  // parents, a cycle through the root) or an `ordre` that JSON cannot hold refuse the deletion.
  for (const NoeudGarde& n : contenu->noeuds)
    if (!std::isfinite(n.ordre))
      return echec_fichier(base::Echec{"node " + std::to_string(n.id) + " has no finite ordre"});
  // If the root is at level 1 and a child is wrongly at level 0, the sort puts the child first and
  // this test refuses the deletion before anything is stored.
  if (contenu->noeuds.front().id != racine || !arbre_valide(contenu->noeuds))
    return echec_fichier(base::Echec{"the levels of the branch do not follow its parents"});

  const std::string texte = ecrire_json(json_contenu(*contenu));
  // Level and parent are repeated beside the JSON because the restore reads them from the row to
  // find the root and its old place.
  auto ok = connexion.modifier(
      "INSERT INTO corbeille (titre, niveau, parent_id, mots, contenu, supprime_le) VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
      noeud_racine->titre, noeud_racine->niveau, noeud_racine->parent_id, mots, texte, maintenant_texte);
  if (!ok) return echec_fichier(ok);
  return {};
}

// The limit goes through the same `formater_horodatage` as the dates that deletions store, since
// SQL compares the two as text. The comparison is strict: an entry dated exactly at the limit
// stays.
std::expected<void, std::string> purger_corbeille(base::Connexion& connexion, TempsLocal maintenant) {
  const TempsLocal limite = maintenant - std::chrono::seconds(duree_corbeille_secondes);
  auto ok = connexion.modifier("DELETE FROM corbeille WHERE supprime_le < ?1", formater_horodatage(limite));
  if (!ok) return echec_fichier(ok);
  return {};
}

namespace {

// The clock is read once here and passed down, so the whole deletion carries a single instant.
Resultat commande_supprimer_noeud(Appel& appel, LivreOuvert& livre, std::int64_t id) {
  return supprimer_branche(livre.connexion, id, appel.app.plateforme.maintenant());
}

Resultat commande_corbeille(Appel&, LivreOuvert& livre) { return lister_corbeille(livre.connexion); }

// Final: the snapshot goes with the row, and the book's tree is not touched. An id that is no
// longer in the bin is no error.
Resultat commande_supprimer_de_corbeille(Appel&, LivreOuvert& livre, std::int64_t id) {
  if (auto ok = livre.connexion.modifier("DELETE FROM corbeille WHERE id = ?1", id); !ok) return echec_fichier(ok);
  return Json(nullptr);
}

// Answers with the new id of the scene to open, not with the id of the restored root.
Resultat commande_restaurer_corbeille(Appel& appel, LivreOuvert& livre, std::int64_t id) {
  return restaurer_element_corbeille(livre.connexion, id, appel.app.plateforme.maintenant());
}

}  // namespace

// The three commands that write to the book or the bin are declared under the modification guard,
// and listing under the reading one. `id` means a node for `supprimer_noeud` but a bin entry for
// the other two.
void enregistrer_commandes_corbeille(TableCommandes& table) {
  table.declarer<Garde::modification>("supprimer_noeud", commande_supprimer_noeud, arg::entier("id"));
  table.declarer<Garde::lecture>("corbeille", commande_corbeille);
  table.declarer<Garde::modification>("supprimer_de_corbeille", commande_supprimer_de_corbeille, arg::entier("id"));
  table.declarer<Garde::modification>("restaurer_corbeille", commande_restaurer_corbeille, arg::entier("id"));
}

}  // namespace korvex
