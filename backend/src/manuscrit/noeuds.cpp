/*
 * Reads and edits a book's tree of nodes in SQLite, from the top level at 0 down to the scenes at
 * the book's level count minus one, and exposes this as commands. Siblings are sorted by a
 * floating-point `ordre`, so a node usually goes between two others by taking a midpoint, without
 * touching their rows. An insertion or a move first checks levels by reading only, then opens a
 * transaction or savepoint, asks for the position, writes the rows and stamps the book as
 * modified. An error after that point returns early, and dropping the scope undoes the writes.
 * Failures travel up as text ready to show.
 */
#include "manuscrit/noeuds.hpp"

#include <cstdint>
#include <limits>
#include <unordered_map>
#include <utility>

#include <sqlite3.h>

#include "application/application.hpp"
#include "application/etat.hpp"
#include "application/langue.hpp"
#include "livre/livre.hpp"
#include "application/texte.hpp"

namespace korvex {
namespace {

std::string introuvable() {
  return bilingue("Élément introuvable dans le livre.", "Item not found in the book.");
}

// Given when the number of titles doesn't reach exactly the scene level, and when the parent's
// level is already the largest integer.
std::string structure_incomplete() {
  return bilingue("Structure incomplète : il faut descendre jusqu'à une scène.",
                  "Incomplete structure: it must go down to a scene.");
}

// Given when the node to insert after doesn't hang from the requested parent.
std::string emplacement_invalide() { return bilingue("Emplacement invalide.", "Invalid location."); }

std::string deplacement_impossible() {
  return bilingue("Déplacement impossible à cet endroit.", "Cannot move it here.");
}

// Where the rows of one branch are written: a transaction of its own, or a savepoint inside the
// caller's transaction. Dropped without `valider`, everything written through it goes.
class PorteeEcriture {
 public:
  // SQLite refuses a BEGIN inside an open transaction, so the connection is asked first:
  // autocommit is on (non-zero) only when none is open. Otherwise a savepoint lets a failed branch
  // be undone while the caller's earlier writes stay, and the caller still decides on the final
  // commit.
  static base::Res<PorteeEcriture> ouvrir(base::Connexion& connexion) {
    if (sqlite3_get_autocommit(connexion.brut()) != 0) {
      auto transaction = base::Transaction::commencer(connexion);
      if (!transaction) return std::unexpected(transaction.error());
      return PorteeEcriture(connexion, std::move(*transaction));
    }
    if (auto ok = connexion.executer("SAVEPOINT noeuds_branche"); !ok) return std::unexpected(ok.error());
    return PorteeEcriture(connexion, std::nullopt);
  }

  // The source's pointer is cleared so that its destructor does nothing. Without that, the
  // temporary left behind by `ouvrir` would roll back the savepoint before its first write.
  PorteeEcriture(PorteeEcriture&& autre) noexcept
      : connexion_(std::exchange(autre.connexion_, nullptr)), transaction_(std::move(autre.transaction_)) {}
  PorteeEcriture& operator=(PorteeEcriture&&) = delete;
  PorteeEcriture(const PorteeEcriture&) = delete;

  // In savepoint mode, ROLLBACK TO undoes the writes but leaves the savepoint on SQLite's stack,
  // so the RELEASE that follows is needed to remove it. The result is dropped because a destructor
  // has no way to report it.
  ~PorteeEcriture() {
    if (connexion_ == nullptr || transaction_) return;  // a transaction rolls itself back
    (void)connexion_->executer("ROLLBACK TO noeuds_branche; RELEASE noeuds_branche");
  }

  // Keeps the writes. After a failed RELEASE the pointer stays set, so the destructor still rolls
  // the savepoint back; in transaction mode it is cleared either way, since undoing is then left
  // to the transaction object.
  base::Res<void> valider() {
    if (transaction_) {
      auto ok = transaction_->valider();
      connexion_ = nullptr;
      return ok;
    }
    auto ok = connexion_->executer("RELEASE noeuds_branche");
    if (ok) connexion_ = nullptr;
    return ok;
  }

 private:
  PorteeEcriture(base::Connexion& c, std::optional<base::Transaction> t)
      : connexion_(&c), transaction_(std::move(t)) {}

  // Null once there is nothing left for the destructor to do: moved from, or validated.
  base::Connexion* connexion_;
  // Empty means that the scope is a savepoint inside the caller's transaction.
  std::optional<base::Transaction> transaction_;
};

// `corps` (→ Resultat, failures already author-facing) in one transaction; a failure to begin or
// to commit is the file error.
template <class F>
Resultat en_transaction_fichier(base::Connexion& connexion, F corps) {
  auto transaction = base::Transaction::commencer(connexion);
  if (!transaction) return echec_fichier(transaction);
  Resultat resultat = corps();
  // Leaving before `valider` drops the transaction, which undoes what `corps` wrote, and passes
  // its message on unchanged.
  if (!resultat) return resultat;
  if (auto ok = transaction->valider(); !ok) return echec_fichier(ok);
  return resultat;
}

// Whether `noeud` is `ancetre` or lies below it. UNION stops on a cycle of parents.
std::expected<bool, std::string> sous_le_noeud(base::Connexion& connexion, std::int64_t noeud, std::int64_t ancetre) {
  // Climbs from `noeud` through its parents, starting with `noeud` itself, and counts whether
  // `ancetre` is met. The cost follows the depth of the tree, not the size of the branch below
  // `ancetre`.
  auto trouve = connexion.valeur<std::int64_t>(
      "WITH RECURSIVE chaine(id) AS (SELECT ?1 UNION SELECT n.parent_id FROM noeud n JOIN chaine ON n.id = chaine.id "
      "WHERE n.parent_id IS NOT NULL) SELECT COUNT(*) FROM chaine WHERE id = ?2",
      noeud, ancetre);
  if (!trouve) return echec_fichier(trouve);
  return *trouve > 0;
}

// The book's settings as JSON, or none when they do not parse.
std::expected<std::optional<Json>, std::string> lire_reglages(base::Connexion& connexion) {
  auto texte = connexion.valeur<std::string>("SELECT reglages FROM livre WHERE id = 1");
  if (!texte) return echec_fichier(texte);
  auto json = lire_json(*texte);
  // Unreadable settings are a success holding nothing, unlike a failed query: an insertion then
  // goes on without a default objective instead of being refused.
  if (!json) return std::optional<Json>{};
  return std::optional<Json>{std::move(*json)};
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Reading the tree

std::expected<std::vector<LigneArbre>, std::string> lister_noeuds(base::Connexion& connexion) {
  // Sorted by level first, so in a sound tree a parent comes before its children. Children of
  // different parents are mixed within a level; only those sharing a parent can be read off in
  // their book order.
  auto requete = connexion.preparer(
      "SELECT id, parent_id, niveau, ordre, titre, mots, objectif, resume, statut, couleur "
      "FROM noeud ORDER BY niveau, ordre");
  if (!requete) return echec_fichier(requete);
  auto lignes = requete->lignes([](base::Instruction& i) -> base::Res<LigneArbre> {
    LigneArbre l;
    auto ok = i.colonnes(l.id, l.parent_id, l.niveau, l.ordre, l.titre, l.mots, l.objectif, l.resume, l.statut,
                         l.couleur);
    if (!ok) return std::unexpected(ok.error());
    return l;
  });
  if (!lignes) return echec_fichier(lignes);
  return std::move(*lignes);
}

namespace {

constexpr std::string_view requete_noeud_texte =
    "SELECT id, parent_id, niveau, titre, texte_md, mots FROM noeud WHERE id = ?1";

// One node through a statement prepared once: the reading order reads every scene this way.
std::expected<NoeudTexte, std::string> lire_noeud_texte(base::Instruction& requete, std::int64_t id) {
  // SQLite rejects a binding on a statement that has been stepped and not reset, so the reset must
  // come before `lier_tout` for the statement to serve more than once.
  requete.reinitialiser();
  if (auto ok = requete.lier_tout(id); !ok) return echec_fichier(ok);
  auto noeud = requete.une_ligne([](base::Instruction& i) -> base::Res<NoeudTexte> {
    NoeudTexte n;
    auto ok = i.colonnes(n.id, n.parent_id, n.niveau, n.titre, n.texte_md, n.mots);
    if (!ok) return std::unexpected(ok.error());
    return n;
  });
  if (!noeud) return echec_fichier(noeud);
  return std::move(*noeud);
}

}  // namespace

std::expected<NoeudTexte, std::string> charger_noeud(base::Connexion& connexion, std::int64_t id) {
  auto requete = connexion.preparer(requete_noeud_texte);
  if (!requete) return echec_fichier(requete);
  return lire_noeud_texte(*requete, id);
}

std::expected<std::vector<NoeudTexte>, std::string> textes_feuilles_ordonnes(base::Connexion& connexion) {
  // Every node with its text in one read, in the listing's order: one statement stepped through
  // the table costs a fraction of one look-up per scene.
  auto requete = connexion.preparer(
      "SELECT id, parent_id, niveau, titre, texte_md, mots FROM noeud ORDER BY niveau, ordre");
  if (!requete) return echec_fichier(requete);
  auto noeuds = requete->lignes([](base::Instruction& i) -> base::Res<NoeudTexte> {
    NoeudTexte n;
    auto ok = i.colonnes(n.id, n.parent_id, n.niveau, n.titre, n.texte_md, n.mots);
    if (!ok) return std::unexpected(ok.error());
    return n;
  });
  if (!noeuds) return echec_fichier(noeuds);

  // Children of each parent in the listing's order; the top level under "none".
  std::vector<std::size_t> sommets;
  // Holds indices into `noeuds`, not copies, so the texts aren't duplicated. Rows are added in
  // query order, which keeps each list sorted by `ordre`.
  std::unordered_map<std::int64_t, std::vector<std::size_t>> enfants;
  for (std::size_t k = 0; k < noeuds->size(); ++k) {
    const NoeudTexte& n = (*noeuds)[k];
    // A node whose parent id matches no row is filed here under that id and is never reached by
    // the walk.
    if (n.parent_id) enfants[*n.parent_id].push_back(k);
    else sommets.push_back(k);
  }

  auto niveaux = lire_niveaux(connexion);
  if (!niveaux) return std::unexpected(niveaux.error());

  // Depth first: the stack holds the nodes still to visit, the next one on top. Each node has one
  // parent, so each is pushed at most once and a cycle of parents is never entered (none of its
  // nodes hangs from the top).
  std::vector<NoeudTexte> scenes;
  // Filled in reverse so that the first node is on top. With tops A and B, where A holds a1 and
  // a2, the stack goes from B, A to B, a2, a1, and the visit order is A, a1, a2, B.
  std::vector<std::size_t> pile(sommets.rbegin(), sommets.rend());
  while (!pile.empty()) {
    // The reference stays valid because `noeuds` is never resized during the walk. Each node is
    // visited once, so its text can be moved out into `scenes` below.
    NoeudTexte& n = (*noeuds)[pile.back()];
    pile.pop_back();
    auto it = enfants.find(n.id);
    // A node with children is never returned as a scene, whatever its level. For one without, the
    // level decides: with three levels, only level 2 counts. The test against the smallest integer
    // below keeps the subtraction of one from overflowing.
    if (it != enfants.end() && !it->second.empty()) {
      pile.insert(pile.end(), it->second.rbegin(), it->second.rend());
      continue;
    }
    // A container left without children is a leaf of the walk, not a scene.
    if (*niveaux != std::numeric_limits<std::int64_t>::min() && n.niveau == *niveaux - 1)
      scenes.push_back(std::move(n));
  }
  return scenes;
}

// The number of levels in the book, so scenes stand at this value minus one.
std::expected<std::int64_t, std::string> lire_niveaux(base::Connexion& connexion) {
  auto niveaux = connexion.valeur<std::int64_t>("SELECT niveaux FROM livre WHERE id = 1");
  if (!niveaux) return echec_fichier(niveaux);
  return *niveaux;
}

// Doubles as the existence check for the commands that write. It steps the statement itself so
// that a missing row gives the "not found" message while a read failure gives the file error.
std::expected<std::int64_t, std::string> exiger_niveau(base::Connexion& connexion, std::int64_t id) {
  auto requete = connexion.preparer("SELECT niveau FROM noeud WHERE id = ?1");
  if (!requete) return echec_fichier(requete);
  if (auto ok = requete->lier_tout(id); !ok) return echec_fichier(ok);
  auto ligne = requete->avancer();
  if (!ligne) return echec_fichier(ligne);
  if (!*ligne) return std::unexpected(introuvable());
  auto niveau = requete->entier(0);
  if (!niveau) return echec_fichier(niveau);
  return *niveau;
}

// Opens no transaction: callers here run it inside the one that holds their change, so the date
// and the change are kept or undone together.
std::expected<void, std::string> marquer_livre_modifie(base::Connexion& connexion, std::string_view maintenant_texte) {
  if (auto ok = connexion.modifier("UPDATE livre SET modifie_le = ?1 WHERE id = 1", maintenant_texte); !ok)
    return echec_fichier(ok);
  return {};
}

// ---------------------------------------------------------------------------------------------
// Placing nodes

std::expected<double, std::string> ordre_a_la_position(base::Connexion& connexion,
                                                       std::optional<std::int64_t> parent_id,
                                                       std::uint64_t index, std::optional<std::int64_t> exclu) {
  struct Frere {
    std::int64_t id;
    double ordre;
  };
  // `IS` instead of `=` makes a null parent match the top-level rows. With no excluded node, `id
  // IS NOT NULL` keeps every sibling. When a node moves among its own siblings, leaving it out
  // makes `index` count only the others.
  auto requete =
      connexion.preparer("SELECT id, ordre FROM noeud WHERE parent_id IS ?1 AND id IS NOT ?2 ORDER BY ordre");
  if (!requete) return echec_fichier(requete);
  if (auto ok = requete->lier_tout(parent_id, exclu); !ok) return echec_fichier(ok);
  auto freres = requete->lignes([](base::Instruction& i) -> base::Res<Frere> {
    Frere f{};
    if (auto ok = i.colonnes(f.id, f.ordre); !ok) return std::unexpected(ok.error());
    return f;
  });
  if (!freres) return echec_fichier(freres);

  const std::uint64_t n = freres->size();
  // From here on, `index` is the number of siblings that must come before the new place. An empty
  // parent starts at 1, and both ends step by a whole unit: before 1, 2, 3 gives 0, after them
  // gives 4.
  if (n == 0) return 1.0;
  if (index == 0) return freres->front().ordre - 1.0;
  if (index >= n) return freres->back().ordre + 1.0;
  double avant = (*freres)[index - 1].ordre;
  double apres = (*freres)[index].ordre;
  // With siblings at 1, 2 and 3, index 1 gives 1.5. Repeated insertions at one spot halve the gap
  // each time, and a double would in the end have no value left between the two, hence the
  // minimum.
  if (apres - avant >= ecart_minimal_ordre) return (avant + apres) * 0.5;

  // Too close for a midpoint: 1, 2, 3, … in the current order, then the gap after `index`.
  for (std::uint64_t k = 0; k < n; ++k) {
    auto ok = connexion.modifier("UPDATE noeud SET ordre = ?1 WHERE id = ?2", double(k + 1), (*freres)[k].id);
    if (!ok) return echec_fichier(ok);
  }
  // After renumbering, the sibling before the place holds `index` and the next one `index` + 1:
  // index 2 falls between 2 and 3, at 2.5. Since this path writes rows, the caller must already be
  // in a transaction. The excluded node keeps its old order until the caller writes the new one.
  return double(index) + 0.5;
}

std::optional<std::int64_t> objectif_niveau_defaut(const std::optional<Json>& reglages) {
  if (!reglages || !reglages->is_object()) return std::nullopt;
  auto it = reglages->find("objectif_niveau0");
  if (it == reglages->end()) return std::nullopt;
  // Tested first because an unsigned number also passes `is_number_integer`, and reading one above
  // the signed maximum as signed would wrap to a negative. Such a value gives no objective, as do
  // a fraction such as 80.5 and a text; a negative integer is returned as it is.
  if (it->is_number_unsigned()) {
    auto v = it->get<std::uint64_t>();
    if (v > std::uint64_t(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return std::int64_t(v);
  }
  if (it->is_number_integer()) return it->get<std::int64_t>();
  return std::nullopt;
}

std::expected<std::int64_t, std::string> inserer_branche(base::Connexion& connexion,
                                                         std::optional<std::int64_t> parent_id,
                                                         std::optional<std::int64_t> apres_id,
                                                         std::span<const std::string> titres,
                                                         std::string_view maintenant_texte) {
  // Every check reads only: a refusal writes nothing.
  std::int64_t premier_niveau = 0;
  if (parent_id) {
    auto niveau = exiger_niveau(connexion, *parent_id);
    if (!niveau) return std::unexpected(niveau.error());
    // Keeps the addition below from overflowing.
    if (*niveau == std::numeric_limits<std::int64_t>::max()) return std::unexpected(structure_incomplete());
    premier_niveau = *niveau + 1;
  }
  // Needs its own test: under a scene at level 2 of a three-level book, the first new level would
  // be 3, the distance to the level count 0, and an empty list would pass the count below. It also
  // guarantees that the loop sets `dernier`.
  if (titres.empty()) return std::unexpected(structure_incomplete());
  // In a three-level book, a new top-level branch needs three titles, one under a level 0 node
  // needs two, and one under a level 1 node needs just the scene's.
  auto niveaux = lire_niveaux(connexion);
  if (!niveaux) return std::unexpected(niveaux.error());
  // premier_niveau + titres.size() == niveaux, written so that nothing overflows: the distance
  // between two stored levels may exceed the signed 64-bit range, never the unsigned one.
  if (premier_niveau > *niveaux ||
      std::uint64_t(*niveaux) - std::uint64_t(premier_niveau) != titres.size())
    return std::unexpected(structure_incomplete());

  // Without `apres_id` the branch goes last, since any index at or beyond the sibling count means
  // the end.
  std::uint64_t index = std::numeric_limits<std::uint64_t>::max();  // past the end
  if (apres_id) {
    std::optional<std::int64_t> parent_apres;
    double ordre_apres = 0.0;
    auto requete = connexion.preparer("SELECT parent_id, ordre FROM noeud WHERE id = ?1");
    if (!requete) return echec_fichier(requete);
    if (auto ok = requete->lier_tout(*apres_id); !ok) return echec_fichier(ok);
    auto lu = requete->une_ligne([&](base::Instruction& i) { return i.colonnes(parent_apres, ordre_apres); });
    if (!lu) return echec_fichier(lu);
    // Two empty optionals compare equal, so a top-level node is accepted as the reference for a
    // top-level insertion.
    if (parent_apres != parent_id) return std::unexpected(emplacement_invalide());
    // Counts the siblings up to and including the reference, which is the index just after it:
    // after the second of 1, 2, 3 the count is 2 and the new order 2.5.
    auto rang = connexion.valeur<std::int64_t>("SELECT COUNT(*) FROM noeud WHERE parent_id IS ?1 AND ordre <= ?2",
                                               parent_id, ordre_apres);
    if (!rang) return echec_fichier(rang);
    index = std::uint64_t(*rang);
  }

  auto reglages = lire_reglages(connexion);
  if (!reglages) return std::unexpected(reglages.error());
  const std::optional<std::int64_t> objectif_sommet = objectif_niveau_defaut(*reglages);

  // Opened before the position is asked for, because `ordre_a_la_position` may renumber the
  // siblings; that must vanish too if an insertion fails.
  auto portee = PorteeEcriture::ouvrir(connexion);
  if (!portee) return echec_fichier(portee);

  auto ordre = ordre_a_la_position(connexion, parent_id, index, std::nullopt);
  if (!ordre) return std::unexpected(ordre.error());

  std::optional<std::int64_t> parent = parent_id;
  std::int64_t niveau = premier_niveau;
  double rang = *ordre;
  std::int64_t dernier = 0;
  for (const std::string& titre : titres) {
    // Only a node at level 0 takes the default objective from the settings, so a branch added
    // under an existing parent gets none.
    std::optional<std::int64_t> objectif = niveau == 0 ? objectif_sommet : std::nullopt;
    auto ok = connexion.modifier(
        "INSERT INTO noeud (parent_id, ordre, niveau, titre, objectif, modifie_le) VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
        parent, rang, niveau, titre, objectif, maintenant_texte);
    if (!ok) return echec_fichier(ok);
    // Read straight after its INSERT, since the next one replaces it. Each new row becomes the
    // parent of the following title, so the value left at the end is the scene's id.
    dernier = connexion.dernier_id();
    parent = dernier;
    // From the second row on, the parent has just been created and has no other child, so the
    // order is the one given to a first child.
    rang = 1.0;
    ++niveau;
  }

  if (auto ok = marquer_livre_modifie(connexion, maintenant_texte); !ok) return std::unexpected(ok.error());
  if (auto ok = portee->valider(); !ok) return echec_fichier(ok);
  return dernier;
}

std::expected<std::int64_t, std::string> inserer_branche(LivreOuvert& livre, std::optional<std::int64_t> parent_id,
                                                         std::optional<std::int64_t> apres_id,
                                                         std::span<const std::string> titres,
                                                         std::string_view maintenant_texte) {
  // Refuses before anything is read or written; the overload taking a connection leaves this check
  // to its caller.
  if (auto ok = verifier_modifiable(livre); !ok) return std::unexpected(ok.error());
  return inserer_branche(livre.connexion, parent_id, apres_id, titres, maintenant_texte);
}

// ---------------------------------------------------------------------------------------------
// Commands

namespace {

Resultat commande_arbre_livre(Appel&, LivreOuvert& livre) {
  auto lignes = lister_noeuds(livre.connexion);
  if (!lignes) return std::unexpected(lignes.error());
  Json liste = Json::array();
  for (const LigneArbre& l : *lignes) liste.push_back(json_ligne_arbre(l));
  return liste;
}

Resultat commande_lire_noeud(Appel&, LivreOuvert& livre, std::int64_t id) {
  auto noeud = charger_noeud(livre.connexion, id);
  if (!noeud) return std::unexpected(noeud.error());
  return json_noeud_texte(*noeud);
}

Resultat commande_textes_feuilles(Appel&, LivreOuvert& livre) {
  auto scenes = textes_feuilles_ordonnes(livre.connexion);
  if (!scenes) return std::unexpected(scenes.error());
  Json liste = Json::array();
  for (const NoeudTexte& n : *scenes) liste.push_back(json_noeud_texte(n));
  return liste;
}

Resultat commande_ajouter_noeud(Appel& appel, LivreOuvert& livre, std::optional<std::int64_t> parent_id,
                                std::optional<std::int64_t> apres_id, const std::vector<std::string>& titres) {
  auto id = inserer_branche(livre, parent_id, apres_id, titres, maintenant(appel.app.plateforme));
  if (!id) return std::unexpected(id.error());
  return Json(*id);
}

Resultat commande_renommer_noeud(Appel& appel, LivreOuvert& livre, std::int64_t id, const std::string& titre) {
  const std::string rogne = rogner(titre);
  base::Connexion& c = livre.connexion;
  // An UPDATE that matches no row still succeeds in SQL, so an unknown id has to be caught here.
  if (auto niveau = exiger_niveau(c, id); !niveau) return std::unexpected(niveau.error());
  return en_transaction_fichier(c, [&]() -> Resultat {
    // Taken once so that the node and the book carry the same time.
    const std::string horodatage = maintenant(appel.app.plateforme);
    if (auto ok = c.modifier("UPDATE noeud SET titre = ?1, modifie_le = ?2 WHERE id = ?3", rogne, horodatage, id); !ok)
      return echec_fichier(ok);
    if (auto ok = marquer_livre_modifie(c, horodatage); !ok) return std::unexpected(ok.error());
    return Json(nullptr);
  });
}

// A node may change parent but not level. The new parent must stand one level above it, and
// without a parent the node must be at level 0, so the levels stored in its branch stay right.
Resultat commande_deplacer_noeud(Appel& appel, LivreOuvert& livre, std::int64_t id,
                                 std::optional<std::int64_t> parent_id, std::int64_t index) {
  base::Connexion& c = livre.connexion;
  auto niveau = exiger_niveau(c, id);
  if (!niveau) return std::unexpected(niveau.error());
  std::int64_t niveau_attendu = 0;
  if (parent_id) {
    auto niveau_parent = exiger_niveau(c, *parent_id);
    if (!niveau_parent) return std::unexpected(niveau_parent.error());
    if (*niveau_parent == std::numeric_limits<std::int64_t>::max()) return std::unexpected(deplacement_impossible());
    niveau_attendu = *niveau_parent + 1;
  }
  // Also refuses the node itself and its descendants as the new parent: their levels are
  // never one less than the node's.
  if (*niveau != niveau_attendu) return std::unexpected(deplacement_impossible());
  // Unless the levels were damaged: a branch hung under itself would leave the tree for good.
  if (parent_id) {
    // The walk starts from the new parent and climbs, so finding the node on the way means that
    // the move would close a loop.
    auto sous_lui = sous_le_noeud(c, *parent_id, id);
    if (!sous_lui) return std::unexpected(sous_lui.error());
    if (*sous_lui) return std::unexpected(deplacement_impossible());
  }
  return en_transaction_fichier(c, [&]() -> Resultat {
    // The index counts the siblings without the moved node. Moving the first of 1, 2, 3 to index 1
    // looks at 2 and 3 only and gives 2.5, between them.
    auto ordre = ordre_a_la_position(c, parent_id, std::uint64_t(index), id);
    if (!ordre) return std::unexpected(ordre.error());
    // Descendants follow through their own parent ids, so one row is enough. The node's own
    // modification date is left alone; only the book's changes.
    if (auto ok = c.modifier("UPDATE noeud SET parent_id = ?1, ordre = ?2 WHERE id = ?3", parent_id, *ordre, id); !ok)
      return echec_fichier(ok);
    if (auto ok = marquer_livre_modifie(c, maintenant(appel.app.plateforme)); !ok) return std::unexpected(ok.error());
    return Json(nullptr);
  });
}

}  // namespace

// Argument descriptors are listed in the order of the handler's parameters after the call and the
// book, so the two must change together. Handlers that write are declared under
// `Garde::modification`, those that only read under `Garde::lecture`.
void enregistrer_commandes_noeuds(TableCommandes& table) {
  table.declarer<Garde::lecture>("arbre_livre", commande_arbre_livre);
  table.declarer<Garde::lecture>("lire_noeud", commande_lire_noeud, arg::entier("id"));
  table.declarer<Garde::lecture>("textes_feuilles", commande_textes_feuilles);
  table.declarer<Garde::modification>("ajouter_noeud", commande_ajouter_noeud, arg::entier_optionnel("parentId"),
                                      arg::entier_optionnel("apresId"), arg::liste_de_textes("titres"));
  table.declarer<Garde::modification>("renommer_noeud", commande_renommer_noeud, arg::entier("id"),
                                      arg::texte("titre"));
  table.declarer<Garde::modification>("deplacer_noeud", commande_deplacer_noeud, arg::entier("id"),
                                      arg::entier_optionnel("parentId"), arg::index("index"));
}

}  // namespace korvex
