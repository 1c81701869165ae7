// The bible's reads on a novel of about 500,000 words, through the real dispatcher:
//
// - `apparitions` of one character (a name and two other names, each counted over every scene
//   text), beside the floor it cannot beat, `textes_feuilles_ordonnes` alone (every text read in
//   reading order), and beside `compter_apparitions` alone over those texts already in memory;
// - `apparitions_element` of a place;
// - `fiches_survol` with 60 characters, a tenth of them with a picture.
//
// The book is the giant novel of livre_geant.hpp (one part, 40 chapters of 50 scenes of 250
// words), in which the word "personne" is replaced, scene by scene, by the name of one of 60
// characters, so that every name really occurs (about 30 scenes each); "Marthe", a word of the
// prose itself, is the first character, with two other names that occur in the prose as well.
// Each iteration is timed on its own; the median and the 99th percentile are reported as counters
// (milliseconds).
//
//   ./bench-bible [--benchmark_filter=…]

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "application/etat.hpp"
#include "bible/apparitions.hpp"
#include "bible/elements.hpp"
#include "bible/personnages.hpp"
#include "livre/base.hpp"
#include "livre/livre_ouvert.hpp"
#include "livre_geant.hpp"
#include "manuscrit/noeuds.hpp"

namespace korvex {
namespace {

using namespace std::chrono;
using geant::ApplicationBanc;
using geant::creer_livre_geant;
using geant::exiger;

constexpr int iterations = 40;

const std::vector<std::string> prenoms = {
    "Marthe", "Jonas",  "Élise",   "Bruno",  "Chloé",  "Denis",   "Estelle", "Fabien", "Gaëlle", "Hugo",
    "Inès",   "Jules",  "Karine",  "Louis",  "Maëlle", "Nathan",  "Odile",   "Pierre", "Quentin", "Rose",
    "Samuel", "Thérèse", "Ulysse", "Valérie", "William", "Xavier", "Yvonne",  "Zoé",    "Adèle",  "Basile",
    "Cécile", "Damien", "Édouard", "Flore",  "Gilles", "Hélène",  "Igor",    "Jeanne", "Kévin",  "Léonie",
    "Mathis", "Noémie", "Octave",  "Pauline", "Raphaël", "Sidonie", "Théo",   "Ursule", "Victor", "Wanda",
    "Yann",   "Zacharie", "Alice", "Bastien", "Capucine", "Dorian", "Émilie", "Félix",  "Gustave", "Honorine"};

struct Banc : ApplicationBanc {
  std::int64_t marthe = 0;
  std::int64_t port = 0;
  std::int64_t mots_total = 0;

  Banc() : ApplicationBanc("bible") {
    auto roman = creer_livre_geant(chemin, plateforme);
    mots_total = roman.mots;
    LivreOuvert& livre = roman.livre;
    auto fait = base::en_transaction(livre.connexion, [&]() -> base::Res<void> {
      for (std::size_t k = 0; k < roman.scenes.size(); ++k) {
        auto ok = livre.connexion.modifier("UPDATE noeud SET texte_md = replace(texte_md, 'personne', ?1) WHERE id = ?2",
                                           prenoms[1 + k % (prenoms.size() - 1)], roman.scenes[k]);
        if (!ok) return std::unexpected(ok.error());
      }
      return {};
    });
    exiger(fait.has_value(), fait ? "" : fait.error().message);
    for (std::size_t i = 0; i < prenoms.size(); ++i) {
      auto id = inserer_personnage(livre, prenoms[i]);
      exiger(id.has_value(), id ? "" : id.error());
      auto p = charger_personnage(livre.connexion, *id);
      exiger(p.has_value(), p ? "" : p.error());
      p->role = "Rôle " + std::to_string(i);
      p->description = "Une description de quelques mots pour la carte.";
      if (i % 3 == 0) p->surnoms = {"l'homme", "son frère"};
      if (i % 10 == 0) p->image = "data:image/jpeg;base64," + std::string(40000, 'A');
      auto ecrit = ecrire_personnage(livre, *p);
      exiger(ecrit.has_value(), ecrit ? "" : ecrit.error());
      if (i == 0) marthe = *id;
    }
    auto lieu = inserer_element(livre, "lieu", "port");
    exiger(lieu.has_value(), lieu ? "" : lieu.error());
    port = *lieu;
    app.etat->livre_ouvert.verrouiller()->emplace(std::move(livre));
  }
};

Banc& banc() {
  static std::unique_ptr<Banc> b;
  if (!b) b = std::make_unique<Banc>();
  return *b;
}

// Times each iteration of `une_fois` (→ an error text, empty when it went well) and reports the
// median, the 99th percentile and the maximum in milliseconds.
template <class F>
void mesurer(benchmark::State& etat, F une_fois) {
  geant::mesurer_tours(etat, banc(), [](Banc&, int) { return std::string(); }, [&](Banc& b, int) { return une_fois(b); });
}

void BM_apparitions(benchmark::State& etat) {
  mesurer(etat, [](Banc& b) -> std::string {
    auto r = b.appeler("apparitions", {{"personnageId", b.marthe}});
    if (!r) return r.error();
    benchmark::DoNotOptimize(r->size());
    return "";
  });
}
BENCHMARK(BM_apparitions)->Iterations(iterations)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_apparitions_element(benchmark::State& etat) {
  mesurer(etat, [](Banc& b) -> std::string {
    auto r = b.appeler("apparitions_element", {{"id", b.port}});
    return r ? "" : r.error();
  });
}
BENCHMARK(BM_apparitions_element)->Iterations(iterations)->UseManualTime()->Unit(benchmark::kMillisecond);

// The floor: every scene text read in reading order, nothing counted.
void BM_plancher_textes_ordonnes(benchmark::State& etat) {
  mesurer(etat, [](Banc& b) -> std::string {
    return b.avec_connexion([](base::Connexion& c) -> std::string {
      auto textes = textes_feuilles_ordonnes(c);
      return textes ? "" : textes.error();
    });
  });
}
BENCHMARK(BM_plancher_textes_ordonnes)->Iterations(iterations)->UseManualTime()->Unit(benchmark::kMillisecond);

// The counting alone, over the texts already read.
void BM_compter_apparitions_seul(benchmark::State& etat) {
  Banc& b = banc();
  auto textes = b.avec_connexion([](base::Connexion& c) { return textes_feuilles_ordonnes(c); });
  exiger(textes.has_value(), textes ? "" : textes.error());
  const TermesApparition termes({"Marthe", "l'homme", "son frère"});
  mesurer(etat, [&](Banc&) -> std::string {
    std::uint64_t total = 0;
    for (const NoeudTexte& t : *textes) total += termes.compter(t.texte_md);
    benchmark::DoNotOptimize(total);
    return "";
  });
}
BENCHMARK(BM_compter_apparitions_seul)->Iterations(iterations)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_fiches_survol(benchmark::State& etat) {
  mesurer(etat, [](Banc& b) -> std::string {
    auto r = b.appeler("fiches_survol");
    if (!r) return r.error();
    benchmark::DoNotOptimize(r->size());
    return "";
  });
}
BENCHMARK(BM_fiches_survol)->Iterations(iterations)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace korvex

BENCHMARK_MAIN();
