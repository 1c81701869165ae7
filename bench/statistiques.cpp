// The statistics report on a novel of about 500,000 words with two years of writing behind it,
// through the real dispatcher:
//
// - `statistiques`, the whole report as the page receives it (statement, walk and JSON text);
// - beside it, `calculer_statistiques` alone on the open book (every table read and summed, no
//   JSON), and the floor it cannot beat: `lister_noeuds`, the tree read once (a pass over the
//   node table reads every scene text from the file, the counts being stored after it).
//
// The book is the giant novel of livre_geant.hpp (one part, 40 chapters of 50 scenes of 250
// words), with a row of daily activity for each of 730 days, 3,000 writing sessions spread over
// them, every scene given one of the four statuses and one of five points of view (or none), a
// goal and a deadline on each chapter and the four goals of the book. Each iteration is timed on
// its own; the median and the 99th percentile are reported as counters (milliseconds).
//
//   ./bench-statistiques [--benchmark_filter=…]

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "application/etat.hpp"
#include "application/temps.hpp"
#include "bible/personnages.hpp"
#include "livre/base.hpp"
#include "livre/livre_ouvert.hpp"
#include "livre_geant.hpp"
#include "manuscrit/noeuds.hpp"
#include "statistiques/rapport.hpp"

namespace korvex {
namespace {

using namespace std::chrono;
using geant::ApplicationBanc;
using geant::creer_livre_geant;
using geant::exiger;

constexpr int iterations = 100;
constexpr int jours = 730;
constexpr int seances = 3000;

const char* const statuts[] = {"idee", "brouillon", "a_relire", "termine"};

// "%Y-%m-%dT%H:%M:%S" of a time on the book's calendar.
std::string horodatage(local_seconds t) { return formater_horodatage(time_point_cast<microseconds>(t)); }

struct Banc : ApplicationBanc {
  std::int64_t mots_total = 0;

  Banc() : ApplicationBanc("statistiques") {
    auto roman = creer_livre_geant(chemin, plateforme);
    mots_total = roman.mots;
    LivreOuvert& livre = roman.livre;
    std::vector<std::int64_t> points_de_vue;
    for (const char* nom : {"Marthe", "Jonas", "Élise", "Bruno", "Chloé"}) {
      auto id = inserer_personnage(livre, nom);
      exiger(id.has_value(), id ? "" : id.error());
      points_de_vue.push_back(*id);
    }
    const local_days premier = local_days{year{2023} / March / 14};
    auto fait = base::en_transaction(livre.connexion, [&]() -> base::Res<void> {
      for (int d = 0; d < jours; ++d) {
        auto ok = livre.connexion.modifier("INSERT INTO activite_jour (date, ajoutes, retires) VALUES (?1, ?2, ?3)",
                                           horodatage(premier + days{d}).substr(0, 10), 400 + d % 900, d % 60);
        if (!ok) return std::unexpected(ok.error());
      }
      // Four sessions or so a day, of up to two hours, some across midnight.
      for (int i = 0; i < seances; ++i) {
        const local_seconds debut = premier + days{i * jours / seances} + hours{6 + i % 18} + minutes{i % 60};
        const local_seconds fin = debut + seconds{60 + i * 37 % 7200};
        auto ok = livre.connexion.modifier(
            "INSERT INTO seance (debut, fin, mots_debut, mots_fin, mots_ajoutes, mots_retires) "
            "VALUES (?1, ?2, 0, 0, ?3, ?4)",
            horodatage(debut), horodatage(fin), 100 + i % 700, i % 40);
        if (!ok) return std::unexpected(ok.error());
      }
      for (std::size_t k = 0; k < roman.scenes.size(); ++k) {
        const std::optional<std::int64_t> point_de_vue =
            k % 6 == 5 ? std::nullopt : std::optional(points_de_vue[k % 6]);
        auto ok = livre.connexion.modifier("UPDATE noeud SET statut = ?1, point_de_vue_id = ?2 WHERE id = ?3",
                                           statuts[k % 4], point_de_vue, roman.scenes[k]);
        if (!ok) return std::unexpected(ok.error());
      }
      auto chapitres = livre.connexion.modifier(
          "UPDATE noeud SET objectif = 12000, echeance = '2026-06-30' WHERE niveau = 1");
      if (!chapitres) return std::unexpected(chapitres.error());
      auto objectifs = livre.connexion.modifier(
          "UPDATE livre SET objectif_total = 600000, date_limite = '2026-12-31', objectif_jour = 800, "
          "objectif_seance = 300 WHERE id = 1");
      if (!objectifs) return std::unexpected(objectifs.error());
      return {};
    });
    exiger(fait.has_value(), fait ? "" : fait.error().message);
    plateforme.horloge = time_point_cast<microseconds>(premier + days{jours} + hours{9});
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

void BM_statistiques(benchmark::State& etat) {
  mesurer(etat, [](Banc& b) -> std::string {
    auto r = b.appeler("statistiques");
    if (!r) return r.error();
    benchmark::DoNotOptimize(r->size());
    return "";
  });
}
BENCHMARK(BM_statistiques)->Iterations(iterations)->UseManualTime()->Unit(benchmark::kMillisecond);

// The report without its JSON text.
void BM_calculer_statistiques_seul(benchmark::State& etat) {
  mesurer(etat, [](Banc& b) -> std::string {
    return b.avec_connexion([&](base::Connexion& c) -> std::string {
      auto rapport = calculer_statistiques(c, b.plateforme.horloge);
      if (!rapport) return rapport.error();
      benchmark::DoNotOptimize(rapport->seances.size());
      return "";
    });
  });
}
BENCHMARK(BM_calculer_statistiques_seul)->Iterations(iterations)->UseManualTime()->Unit(benchmark::kMillisecond);

// The floor: the tree read once.
void BM_plancher_lister_noeuds(benchmark::State& etat) {
  mesurer(etat, [](Banc& b) -> std::string {
    return b.avec_connexion([](base::Connexion& c) -> std::string {
      auto noeuds = lister_noeuds(c);
      return noeuds ? "" : noeuds.error();
    });
  });
}
BENCHMARK(BM_plancher_lister_noeuds)->Iterations(iterations)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace korvex

BENCHMARK_MAIN();
