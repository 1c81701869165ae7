#include "statistiques/rapport.hpp"

#include <algorithm>
#include <chrono>
#include <limits>
#include <map>
#include <unordered_map>
#include <utility>

#include "application/application.hpp"
#include "livre/livre_ouvert.hpp"

namespace korvex {
namespace {

using base::plus_sature;

// ---------------------------------------------------------------------------------------------
// Sessions

// The time of a session as the book stores it: exactly "%Y-%m-%dT%H:%M:%S" (no fraction, no
// zone, nothing after the seconds), a real date and time.
std::optional<TempsLocal> lire_heure_seance(std::string_view texte) {
  if (texte.size() != 19) return std::nullopt;
  return lire_heure_locale(texte);
}

// What the sessions add up to: minutes by day (keyed by the day's text) and words by hour.
struct Cumuls {
  std::unordered_map<std::string, std::int64_t> minutes_par_jour;
  std::vector<std::int64_t> heures = std::vector<std::int64_t>(heures_par_jour, 0);
};

// 4 above: a session whose times do not both read adds nothing.
void cumuler(Cumuls& cumuls, const SeanceEcriture& seance) {
  auto debut = lire_heure_seance(seance.debut);
  auto fin = lire_heure_seance(seance.fin);
  if (!debut || !fin) return;
  // On the calendar fields, without a zone; both steps drop the remainder toward zero, and
  // every minute goes to the day the session began, even past midnight.
  const std::int64_t secondes = std::chrono::duration_cast<std::chrono::seconds>(*fin - *debut).count();
  std::int64_t& minutes = cumuls.minutes_par_jour[seance.debut.substr(0, 10)];
  minutes = plus_sature(minutes, secondes / 60);
  // The stored text read, so its two digits are an hour from 00 to 23.
  const std::size_t heure = std::size_t(seance.debut[11] - '0') * 10 + std::size_t(seance.debut[12] - '0');
  cumuls.heures[heure] = plus_sature(cumuls.heures[heure], seance.ajoutes);
}

std::expected<std::vector<SeanceEcriture>, std::string> lire_seances(base::Connexion& connexion) {
  auto requete = connexion.preparer("SELECT debut, fin, mots_ajoutes, mots_retires FROM seance ORDER BY id DESC");
  if (!requete) return echec_fichier(requete);
  auto seances = requete->lignes([](base::Instruction& ligne) -> base::Res<SeanceEcriture> {
    SeanceEcriture s;
    if (auto ok = ligne.colonnes(s.debut, s.fin, s.ajoutes, s.retires); !ok) return std::unexpected(ok.error());
    return s;
  });
  if (!seances) return echec_fichier(seances);
  return std::move(*seances);
}

// Text order is the days' order for dates written "%Y-%m-%d".
std::expected<std::vector<JourActivite>, std::string> lire_jours(base::Connexion& connexion, const Cumuls& cumuls) {
  auto requete = connexion.preparer("SELECT date, ajoutes, retires FROM activite_jour ORDER BY date");
  if (!requete) return echec_fichier(requete);
  auto jours = requete->lignes([&](base::Instruction& ligne) -> base::Res<JourActivite> {
    JourActivite j;
    if (auto ok = ligne.colonnes(j.date, j.ajoutes, j.retires); !ok) return std::unexpected(ok.error());
    // Only the exact text of a session's day: minutes of a day without a row appear nowhere.
    if (auto it = cumuls.minutes_par_jour.find(j.date); it != cumuls.minutes_par_jour.end()) j.minutes = it->second;
    return j;
  });
  if (!jours) return echec_fichier(jours);
  return std::move(*jours);
}

// ---------------------------------------------------------------------------------------------
// The nodes

// What the report reads of a node. The counts, goals, statuses and points of view all sit after
// the scene text in a row of `noeud`, so every pass over the table reads the whole manuscript
// from the file: one pass serves the tree, the deadlines, the statuses and the points of view.
struct NoeudRapport {
  std::int64_t id = 0;
  std::optional<std::int64_t> parent_id;
  std::int64_t niveau = 0;
  std::string titre;
  std::int64_t mots = 0;
  std::optional<std::int64_t> objectif;
  std::optional<std::string> echeance;
  std::string statut;
  std::optional<std::int64_t> point_de_vue_id;
};

// Every node in the order of the tree's listing (`lister_noeuds`): by `niveau`, then `ordre`,
// so that siblings stand in `ordre` order.
std::expected<std::vector<NoeudRapport>, std::string> lire_noeuds(base::Connexion& connexion) {
  auto requete = connexion.preparer(
      "SELECT id, parent_id, niveau, titre, mots, objectif, echeance, statut, point_de_vue_id "
      "FROM noeud ORDER BY niveau, ordre");
  if (!requete) return echec_fichier(requete);
  auto noeuds = requete->lignes([](base::Instruction& ligne) -> base::Res<NoeudRapport> {
    NoeudRapport n;
    auto ok = ligne.colonnes(n.id, n.parent_id, n.niveau, n.titre, n.mots, n.objectif, n.echeance, n.statut,
                             n.point_de_vue_id);
    if (!ok) return std::unexpected(ok.error());
    return n;
  });
  if (!noeuds) return echec_fichier(noeuds);
  return std::move(*noeuds);
}

// The node rows with, for each, its children in the listing's order.
struct Arbre {
  std::vector<NoeudRapport> noeuds;
  std::vector<std::size_t> sommets;
  std::unordered_map<std::int64_t, std::vector<std::size_t>> enfants;

  explicit Arbre(std::vector<NoeudRapport> lignes) : noeuds(std::move(lignes)) {
    for (std::size_t k = 0; k < noeuds.size(); ++k) {
      if (noeuds[k].parent_id)
        enfants[*noeuds[k].parent_id].push_back(k);
      else
        sommets.push_back(k);
    }
  }

  const std::vector<std::size_t>* enfants_de(std::int64_t id) const {
    auto it = enfants.find(id);
    return it == enfants.end() ? nullptr : &it->second;
  }
};

// Pushes `indices` so that the first is on top of the stack.
void empiler(std::vector<std::size_t>& pile, const std::vector<std::size_t>* indices) {
  if (indices != nullptr) pile.insert(pile.end(), indices->rbegin(), indices->rend());
}

// The words under a node: only the counts held by nodes of level S are added, each child of
// another level being opened in turn, in reading order (6 above).
std::int64_t total_mots_sous_arbre(const Arbre& arbre, std::int64_t id, std::int64_t niveau_scene) {
  std::int64_t total = 0;
  std::vector<std::size_t> pile;
  empiler(pile, arbre.enfants_de(id));
  while (!pile.empty()) {
    const NoeudRapport& n = arbre.noeuds[pile.back()];
    pile.pop_back();
    if (n.niveau == niveau_scene)
      total = plus_sature(total, n.mots);
    else
      empiler(pile, arbre.enfants_de(n.id));
  }
  return total;
}

// The nodes of level C in reading order: the walk goes down through the levels above C and
// stops at C; a node beyond C is passed over with its subtree.
std::vector<Conteneur> conteneurs(const Arbre& arbre, std::int64_t niveau_conteneur, std::int64_t niveau_scene) {
  std::vector<Conteneur> liste;
  std::vector<std::size_t> pile;
  empiler(pile, &arbre.sommets);
  while (!pile.empty()) {
    const NoeudRapport& n = arbre.noeuds[pile.back()];
    pile.pop_back();
    if (n.niveau < niveau_conteneur) {
      empiler(pile, arbre.enfants_de(n.id));
      continue;
    }
    if (n.niveau > niveau_conteneur) continue;
    liste.push_back(Conteneur{
        .id = n.id,
        .titre = n.titre,
        .niveau = n.niveau,
        .mots = niveau_conteneur == niveau_scene ? n.mots : total_mots_sous_arbre(arbre, n.id, niveau_scene),
        .objectif = n.objectif,
        .echeance = n.echeance,
    });
  }
  return liste;
}

// ---------------------------------------------------------------------------------------------
// Scenes by status and by point of view

// One entry per status that a scene holds, sorted as bytes (as SQLite sorts texts).
std::vector<MotsParStatut> par_statut(const Arbre& arbre, std::int64_t niveau_scene) {
  std::map<std::string, MotsParStatut> groupes;
  for (const NoeudRapport& n : arbre.noeuds) {
    if (n.niveau != niveau_scene) continue;
    MotsParStatut& g = groupes[n.statut];
    g.scenes += 1;
    g.mots = plus_sature(g.mots, n.mots);
  }
  std::vector<MotsParStatut> liste;
  liste.reserve(groupes.size());
  for (auto& [statut, g] : groupes) {
    g.statut = statut;
    liste.push_back(std::move(g));
  }
  return liste;
}

std::expected<std::unordered_map<std::int64_t, std::optional<std::string>>, std::string> lire_noms(
    base::Connexion& connexion) {
  auto requete = connexion.preparer("SELECT id, nom FROM personnage");
  if (!requete) return echec_fichier(requete);
  std::unordered_map<std::int64_t, std::optional<std::string>> noms;
  auto lues = requete->lignes([&](base::Instruction& ligne) -> base::Res<bool> {
    std::int64_t id = 0;
    std::optional<std::string> nom;
    if (auto ok = ligne.colonnes(id, nom); !ok) return std::unexpected(ok.error());
    noms.emplace(id, std::move(nom));
    return true;
  });
  if (!lues) return echec_fichier(lues);
  return noms;
}

// One group per `point_de_vue_id` (two characters of one name stay two groups). The scenes
// without a point of view, and those whose character no longer exists, have no name; the groups
// without a name come first, then by name as bytes, then by id.
std::vector<MotsParPointDeVue> par_point_de_vue(const Arbre& arbre, std::int64_t niveau_scene,
                                                const std::unordered_map<std::int64_t, std::optional<std::string>>& noms) {
  std::map<std::optional<std::int64_t>, std::int64_t> mots;  // no id first
  for (const NoeudRapport& n : arbre.noeuds)
    if (n.niveau == niveau_scene) mots[n.point_de_vue_id] = plus_sature(mots[n.point_de_vue_id], n.mots);
  struct Groupe {
    std::optional<std::string> nom;
    std::optional<std::int64_t> id;
    std::int64_t mots;
  };
  std::vector<Groupe> groupes;
  groupes.reserve(mots.size());
  for (const auto& [id, total] : mots) {
    std::optional<std::string> nom;
    if (id)
      if (auto it = noms.find(*id); it != noms.end()) nom = it->second;
    groupes.push_back({std::move(nom), id, total});
  }
  std::stable_sort(groupes.begin(), groupes.end(), [](const Groupe& a, const Groupe& b) {
    if (a.nom.has_value() != b.nom.has_value()) return !a.nom.has_value();
    return a.nom.has_value() && *a.nom < *b.nom;
  });
  std::vector<MotsParPointDeVue> liste;
  liste.reserve(groupes.size());
  for (Groupe& g : groupes) liste.push_back({std::move(g.nom), g.mots});
  return liste;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The report

std::expected<RapportStatistiques, std::string> calculer_statistiques(base::Connexion& connexion,
                                                                      TempsLocal maintenant) {
  RapportStatistiques rapport;
  rapport.aujourdhui = formater_heure(maintenant, "%Y-%m-%d");

  auto niveau_scene = connexion.valeur<std::int64_t>("SELECT niveaux - 1 FROM livre WHERE id = 1");
  if (!niveau_scene) return echec_fichier(niveau_scene);
  const std::int64_t s = *niveau_scene;
  const std::int64_t c = s >= 1 ? s - 1 : 0;

  auto seances = lire_seances(connexion);
  if (!seances) return std::unexpected(seances.error());
  Cumuls cumuls;
  for (const SeanceEcriture& seance : *seances) cumuler(cumuls, seance);
  rapport.seances = std::move(*seances);
  rapport.heures = std::move(cumuls.heures);

  auto jours = lire_jours(connexion, cumuls);
  if (!jours) return std::unexpected(jours.error());
  rapport.par_jour = std::move(*jours);

  auto noeuds = lire_noeuds(connexion);
  if (!noeuds) return std::unexpected(noeuds.error());
  const Arbre arbre(std::move(*noeuds));
  rapport.par_conteneur = conteneurs(arbre, c, s);
  rapport.par_statut = par_statut(arbre, s);
  auto noms = lire_noms(connexion);
  if (!noms) return std::unexpected(noms.error());
  rapport.par_point_de_vue = par_point_de_vue(arbre, s, *noms);

  auto objectifs = lire_objectifs(connexion);
  if (!objectifs) return std::unexpected(objectifs.error());
  rapport.objectifs = std::move(*objectifs);

  // Every scene counts, reachable from the top or not.
  for (const NoeudRapport& n : arbre.noeuds)
    if (n.niveau == s) rapport.mots_total = plus_sature(rapport.mots_total, n.mots);
  return rapport;
}

namespace {

// Takes no `chemin` and passes no write guard: it reads a read-only book as well.
Resultat commande_statistiques(Appel& appel, LivreOuvert& livre) {
  auto rapport = calculer_statistiques(livre.connexion, appel.app.plateforme.maintenant());
  if (!rapport) return std::unexpected(rapport.error());
  return json_enregistrement(*rapport);
}

}  // namespace

void enregistrer_commandes_rapport(TableCommandes& table) {
  table.declarer<Garde::lecture>("statistiques", commande_statistiques);
}

}  // namespace korvex
