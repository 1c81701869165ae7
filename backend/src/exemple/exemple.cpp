#include "exemple/exemple.hpp"

#include <map>
#include <optional>
#include <system_error>
#include <utility>

#include "application/application.hpp"
#include "application/config.hpp"
#include "application/fichier_neuf.hpp"
#include "application/json.hpp"
#include "application/langue.hpp"
#include "application/texte.hpp"
#include "bible/arcs.hpp"
#include "bible/elements.hpp"
#include "bible/fils.hpp"
#include "bible/personnages.hpp"
#include "livre/livre.hpp"
#include "livre/livre_ouvert.hpp"
#include "manuscrit/fiche.hpp"
#include "manuscrit/noeuds.hpp"
#include "manuscrit/scene.hpp"

namespace korvex {

namespace {

// Any failure of a step: the failing operation's text.
using Etape = std::expected<void, std::string>;
// Name → id; a later record of the same name takes the name's place.
using Noms = std::map<std::string, std::int64_t, std::less<>>;

// The heroine, whose arc step ends the book; both samples keep her name.
constexpr std::string_view heroine = "Élise";

// The note of the heroine's step, part of the sample's prose (the sample texts have no key for it).
std::string note_heroine() {
  return bilingue("Élise cesse de fuir : elle choisit de rester sur l'île et d'en garder la lumière.",
                  "Élise stops running: she chooses to stay on the island and keep its light.");
}

std::string illisible(std::string_view raison) {
  return bilingue("Livre d'exemple illisible : ", "Unreadable sample book: ") + std::string(raison);
}

std::string creation_impossible(std::string_view raison) {
  return bilingue("Impossible de créer le livre d'exemple : ", "Cannot create the sample book: ") +
         std::string(raison);
}

std::optional<std::int64_t> id_de(const Noms& noms, std::string_view nom) {
  auto trouve = noms.find(nom);
  if (trouve == noms.end()) return std::nullopt;
  return trouve->second;
}

// The ids of the names found, in the order of the names.
std::vector<std::int64_t> ids_de(const Noms& noms, const std::vector<std::string>& liste) {
  std::vector<std::int64_t> ids;
  for (const std::string& nom : liste)
    if (auto id = id_de(noms, nom)) ids.push_back(*id);
  return ids;
}

Etape ajouter_personnages(LivreOuvert& livre, const std::vector<PersonnageEx>& personnages, Noms& noms) {
  for (const PersonnageEx& ex : personnages) {
    auto id = inserer_personnage(livre, ex.nom);
    if (!id) return std::unexpected(id.error());
    auto p = charger_personnage(livre.connexion, *id);
    if (!p) return std::unexpected(p.error());
    p->surnoms = ex.surnoms;
    p->role = ex.role;
    p->description = ex.description;
    p->motivation = ex.motivation;
    p->peur = ex.peur;
    p->objectif = ex.objectif;
    p->arc_debut = ex.arc_debut;
    p->arc_fin = ex.arc_fin;
    if (auto ok = ecrire_personnage(livre, *p); !ok) return ok;
    noms.insert_or_assign(ex.nom, *id);
  }
  return {};
}

Etape ajouter_elements(LivreOuvert& livre, std::string_view sorte, const std::vector<ElementEx>& elements,
                       Noms& noms) {
  for (const ElementEx& ex : elements) {
    auto id = inserer_element(livre, sorte, ex.nom);
    if (!id) return std::unexpected(id.error());
    auto e = charger_element(livre.connexion, *id);
    if (!e) return std::unexpected(e.error());
    e->surnoms = ex.surnoms;
    e->description = ex.description;
    if (auto ok = ecrire_element(livre, *e); !ok) return ok;
    noms.insert_or_assign(ex.nom, *id);
  }
  return {};
}

Etape ajouter_fils(LivreOuvert& livre, const std::vector<FilEx>& fils, Noms& noms) {
  for (const FilEx& ex : fils) {
    auto id = inserer_fil(livre, ex.nom, ex.couleur);
    if (!id) return std::unexpected(id.error());
    noms.insert_or_assign(ex.nom, *id);
  }
  return {};
}

struct Tables {
  Noms personnages;
  Noms elements;  // places and objects share one table
  Noms fils;
};

Fiche fiche_de(const SceneEx& scene, const Tables& tables) {
  Fiche f;
  f.resume = scene.resume;
  f.statut = scene.statut;
  f.point_de_vue_id = id_de(tables.personnages, scene.point_de_vue);
  f.personnages = ids_de(tables.personnages, scene.personnages);
  f.lieu_id = id_de(tables.elements, scene.lieu);
  f.objets = ids_de(tables.elements, scene.objets);
  f.fils = ids_de(tables.fils, scene.fils);
  f.date_histoire = scene.date;
  f.couleur = scene.couleur;
  return f;
}

// Where the walk of the manuscript stands: the last scene written, its chapter and its part.
struct Position {
  std::int64_t scene = 0;
  std::int64_t chapitre = 0;
  std::int64_t partie = 0;
};

std::expected<std::int64_t, std::string> parent_de(LivreOuvert& livre, std::int64_t id) {
  auto noeud = charger_noeud(livre.connexion, id);
  if (!noeud) return std::unexpected(noeud.error());
  if (!noeud->parent_id) return std::unexpected(std::string("structure"));
  return *noeud->parent_id;
}

// Writes a scene's text and card into `noeud`, then learns its chapter and part. The author did
// not write these words: they make no day or session of activity, which would otherwise show
// thousands of words typed in no time and meet a daily goal at once.
Etape ecrire_scene(LivreOuvert& livre, const Plateforme& plateforme, std::int64_t noeud, const SceneEx& scene,
                   const Tables& tables, Position& position) {
  if (auto mots = ecrire_texte_scene(livre, plateforme, noeud, scene.titre, scene.texte, Activite::ignoree); !mots)
    return std::unexpected(mots.error());
  if (auto ok = enregistrer_fiche(livre, noeud, fiche_de(scene, tables), maintenant(plateforme)); !ok) return ok;
  auto chapitre = parent_de(livre, noeud);
  if (!chapitre) return std::unexpected(chapitre.error());
  auto partie = parent_de(livre, *chapitre);
  if (!partie) return std::unexpected(partie.error());
  position = {noeud, *chapitre, *partie};
  return {};
}

// The first scene goes into the one the creation made; every later one is inserted right after
// the previous scene, chapter or part, with whatever new chapter and part it opens.
Etape ecrire_manuscrit(LivreOuvert& livre, const Plateforme& plateforme, const std::vector<PartieEx>& parties,
                       const Tables& tables) {
  auto lignes = lister_noeuds(livre.connexion);
  if (!lignes) return std::unexpected(lignes.error());
  std::optional<std::int64_t> premiere;
  for (const LigneArbre& ligne : *lignes)
    if (ligne.niveau == 2) {
      premiere = ligne.id;
      break;
    }
  if (!premiere) return std::unexpected(std::string("structure"));

  Position position;
  bool debut = true;
  for (std::size_t p = 0; p < parties.size(); ++p) {
    for (std::size_t c = 0; c < parties[p].chapitres.size(); ++c) {
      const ChapitreEx& chapitre = parties[p].chapitres[c];
      for (std::size_t s = 0; s < chapitre.scenes.size(); ++s) {
        const SceneEx& scene = chapitre.scenes[s];
        std::expected<std::int64_t, std::string> noeud = premiere.value_or(0);
        if (debut) {
          debut = false;
        } else if (s > 0) {
          std::vector<std::string> titres{scene.titre};
          noeud = inserer_branche(livre, position.chapitre, position.scene, titres, maintenant(plateforme));
        } else if (c > 0) {
          std::vector<std::string> titres{chapitre.titre, scene.titre};
          noeud = inserer_branche(livre, position.partie, position.chapitre, titres, maintenant(plateforme));
        } else {
          std::vector<std::string> titres{parties[p].titre, chapitre.titre, scene.titre};
          noeud = inserer_branche(livre, std::nullopt, position.partie, titres, maintenant(plateforme));
        }
        if (!noeud) return std::unexpected(noeud.error());
        if (auto ok = ecrire_scene(livre, plateforme, *noeud, scene, tables, position); !ok) return ok;
      }
    }
  }
  return {};
}

Etape ajouter_etape_heroine(LivreOuvert& livre, const Tables& tables) {
  auto elise = id_de(tables.personnages, heroine);
  if (!elise) return {};
  auto scenes = textes_feuilles_ordonnes(livre.connexion);
  if (!scenes) return std::unexpected(scenes.error());
  if (scenes->empty()) return {};
  auto etape = inserer_etape_arc(livre, *elise, scenes->back().id, note_heroine());
  if (!etape) return std::unexpected(etape.error());
  return {};
}

// Steps 6 to 12 of the filling: the author, the bible, the threads, the manuscript, the arc step.
Etape remplir(LivreOuvert& livre, const Exemple& exemple, const Plateforme& plateforme) {
  if (auto ok = ecrire_auteur(livre, exemple.auteur); !ok) return ok;
  Tables tables;
  if (auto ok = ajouter_personnages(livre, exemple.personnages, tables.personnages); !ok) return ok;
  if (auto ok = ajouter_elements(livre, "lieu", exemple.lieux, tables.elements); !ok) return ok;
  if (auto ok = ajouter_elements(livre, "objet", exemple.objets, tables.elements); !ok) return ok;
  if (auto ok = ajouter_fils(livre, exemple.fils, tables.fils); !ok) return ok;
  if (auto ok = ecrire_manuscrit(livre, plateforme, exemple.parties, tables); !ok) return ok;
  return ajouter_etape_heroine(livre, tables);
}

NouveauLivre description(const Exemple& exemple) {
  const ChapitreEx& chapitre = exemple.parties.front().chapitres.front();
  NouveauLivre n;
  n.titre = exemple.titre;
  n.genre = "roman";
  n.objectif_total = 5000;
  n.chaine = {exemple.parties.front().titre, chapitre.titre, chapitre.scenes.front().titre};
  return n;
}

// Gives the finished book the first free name: the title as written, then with " 2", " 3"…
// Something of any kind at a name takes it. Error: the system's message (the file stays).
std::expected<fs::path, std::string> nommer(const fs::path& temporaire, const fs::path& dossier,
                                            const std::string& titre) {
  for (std::int64_t n = 1;; ++n) {
    fs::path chemin = dossier / (n == 1 ? titre + ".korvex" : titre + " " + std::to_string(n) + ".korvex");
    auto renomme = renommer_sans_remplacer(temporaire, chemin);
    if (!renomme) return std::unexpected(renomme.error());
    if (*renomme) return chemin;
  }
}

Resultat commande_creer_livre_exemple(Appel& appel) {
  const Plateforme& plateforme = appel.app.plateforme;
  auto dossier = dossier_livres_defaut(plateforme);
  if (!dossier) return std::unexpected(dossier.error());
  auto exemple = lire_exemple(langue_anglaise() ? texte_exemple_en() : texte_exemple_fr());
  if (!exemple) return std::unexpected(exemple.error());
  auto chemin = construire_livre_exemple(*exemple, *dossier, proprietaire_ouverture(plateforme), plateforme);
  if (!chemin) return std::unexpected(chemin.error());
  return Json(utf8_repare(chemin->string()));
}

}  // namespace

std::expected<Exemple, std::string> lire_exemple(std::string_view texte) {
  auto json = lire_json(texte);
  if (!json) return std::unexpected(illisible(json.error()));
  auto exemple = en_enregistrement<Exemple>(*json);
  if (!exemple) return std::unexpected(illisible(exemple.error()));
  if (exemple->parties.empty() || exemple->parties.front().chapitres.empty() ||
      exemple->parties.front().chapitres.front().scenes.empty())
    return std::unexpected(illisible(bilingue("la première partie n'a pas de première scène",
                                              "the first part has no first scene")));
  return exemple;
}

std::expected<fs::path, std::string> construire_livre_exemple(const Exemple& exemple, const fs::path& dossier,
                                                              const std::string& proprietaire,
                                                              const Plateforme& plateforme) {
  std::error_code ec;
  fs::create_directories(dossier, ec);
  if (ec) return std::unexpected(ec.message());

  // A hidden name of our own, taken exclusively, that the creation then fills with the book.
  auto temporaire = creer_fichier_cache(dossier, ".exemple.korvex.tmp-");
  if (!temporaire) return std::unexpected(creation_impossible(temporaire.error()));
  auto rate = [&](std::string texte) -> std::expected<fs::path, std::string> {
    effacer_fichier_cache(*temporaire);
    return std::unexpected(std::move(texte));
  };

  auto livre = creer_fichier_livre(*temporaire, description(exemple), proprietaire, plateforme, std::nullopt);
  if (!livre) return rate(livre.error());
  // Closed, on every path, before the file is removed or renamed: SQLite names its rollback
  // journal after the name it opened.
  auto rempli = [&]() -> Etape {
    LivreOuvert nouveau = std::move(*livre);
    if (auto ok = remplir(nouveau, exemple, plateforme); !ok) return ok;
    // Released as `liberer_livre` releases, but a failure counts here: a sample book still
    // held by this computer would not be the finished book the author is promised.
    if (auto libere = effacer_prise(nouveau.connexion); !libere)
      return echec_fichier(libere);
    return {};
  }();
  if (!rempli) return rate(rempli.error());

  auto chemin = nommer(*temporaire, dossier, exemple.titre);
  if (!chemin) return rate(creation_impossible(chemin.error()));
  synchroniser_noms(dossier);
  return *chemin;
}

void enregistrer_commandes_exemple(TableCommandes& table) {
  table.declarer<Garde::aucune>("creer_livre_exemple", commande_creer_livre_exemple);
}

}  // namespace korvex
