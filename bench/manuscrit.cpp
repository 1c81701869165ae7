// The manuscript's hot paths on a novel of about 500,000 words, each beside the floor it cannot
// beat, measured in the same run on the same file:
//
// - `enregistrer_texte` of a 3,000-word scene through the real dispatcher, against a bare SQLite
//   transaction that updates one small row of the book (the disk's cost of a commit), and against
//   one that writes the same scene text alone (the commit with the bytes of the scene);
// - `arbre_livre` through the dispatcher, against the bare listing query;
// - `textes_feuilles` through the dispatcher, against a bare read of every text.
//
// Each iteration is timed on its own; the median and the 99th percentile are reported as counters
// (milliseconds), and the ratios to the floors are printed at the end.
//
// The book is the giant novel of livre_geant.hpp (one part, 40 chapters of 50 scenes of 250
// words), one scene of 3,000 words in its middle, made in the temporary folder (TMPDIR) and
// deleted at the end. Saves alternate between two texts a word apart, one second apart on the
// clock: each save changes the count, so each one writes the day's activity and extends the
// session, as typing does.
//
//   ./bench-manuscrit [--benchmark_filter=…]

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "livre/base.hpp"
#include "application/etat.hpp"
#include "livre_geant.hpp"
#include "livre/livre_ouvert.hpp"
#include "manuscrit/scene.hpp"

namespace korvex {
namespace {

using namespace std::chrono;
using geant::ApplicationBanc;
using geant::SceneImposee;
using geant::chapitres;
using geant::creer_livre_geant;
using geant::prose;
using geant::scenes_par_chapitre;

constexpr int mots_grande_scene = 3000;

constexpr int iterations_ecriture = 400;
constexpr int iterations_lecture = 60;

// One application with the novel open, shared by every benchmark of the run.
struct Banc : ApplicationBanc {
  std::string texte_a, texte_b;  // 3,000 and 3,001 words
  std::int64_t grande_scene = 0;
  std::int64_t scene_plancher = 0;  // the scene after it, written by the floor with text
  std::int64_t mots_total = 0;

  Banc() : ApplicationBanc("manuscrit", geant::debut_du_banc() + hours{9}) {
    std::mt19937 hasard(7);
    texte_a = prose(hasard, mots_grande_scene);
    texte_b = texte_a + " encore";
    // The 3,000-word scene stands in the middle of the book.
    const int rang = (chapitres / 2) * scenes_par_chapitre + scenes_par_chapitre / 2;
    auto roman = creer_livre_geant(chemin, plateforme, SceneImposee{rang, texte_a});
    grande_scene = roman.scenes[rang];
    scene_plancher = grande_scene + 1;
    mots_total = roman.mots;
    app.etat->livre_ouvert.verrouiller()->emplace(std::move(roman.livre));
  }
};

std::unique_ptr<Banc>& emplacement_banc() {
  static std::unique_ptr<Banc> b;
  return b;
}

// Made at the first benchmark that runs (none when the filter selects none).
Banc& banc() {
  auto& b = emplacement_banc();
  if (!b) b = std::make_unique<Banc>();
  return *b;
}

// Medians of the run, by measure, for the ratios printed at the end.
std::map<std::string, double>& medianes() {
  static std::map<std::string, double> m;
  return m;
}

// Durations of one measure, in milliseconds.
struct Serie {
  std::string nom;
  std::vector<double> durees;

  // Times `une_fois` (→ an error text, empty when it went well).
  template <class F>
  std::string chronometrer(F une_fois, double* secondes = nullptr) {
    auto debut = steady_clock::now();
    std::string erreur = une_fois();
    double s = duration<double>(steady_clock::now() - debut).count();
    durees.push_back(s * 1000.0);
    if (secondes) *secondes = s;
    return erreur;
  }
  double rang(double q) {
    std::sort(durees.begin(), durees.end());
    return durees[std::min(durees.size() - 1, std::size_t(q * double(durees.size() - 1) + 0.5))];
  }
  // Median, 99th percentile and maximum as counters, prefixed by `prefixe`.
  void rapporter(benchmark::State& etat, const std::string& prefixe) {
    if (durees.empty()) return;
    etat.counters[prefixe + "mediane_ms"] = rang(0.5);
    etat.counters[prefixe + "p99_ms"] = rang(0.99);
    etat.counters[prefixe + "max_ms"] = durees.back();
    medianes()[nom] = rang(0.5);
  }
};

// Times each iteration of `une_fois` and reports its median and 99th percentile.
template <class F>
void mesurer(benchmark::State& etat, const std::string& nom, F une_fois) {
  Serie serie{nom, {}};
  for (auto _ : etat) {
    double secondes = 0;
    std::string erreur = serie.chronometrer(une_fois, &secondes);
    if (!erreur.empty()) {
      etat.SkipWithError(erreur.c_str());
      return;
    }
    etat.SetIterationTime(secondes);
  }
  serie.rapporter(etat, "");
  etat.counters["mots_livre"] = double(banc().mots_total);
}

// ---------------------------------------------------------------------------------------------
// Saving a scene. Each iteration times, one after the other on the same file, the floors and the
// save, so that both see the same disk and the same load; the save is the benchmark's time.

// The disk's cost of a commit: one small row of the same book in a transaction of its own.
std::string commit_nu(Banc& b, int n) {
  return b.avec_connexion([&](base::Connexion& c) -> std::string {
    auto fait = base::en_transaction(c, [&]() -> base::Res<std::int64_t> {
      return c.modifier("UPDATE livre SET modifie_le = ?1 WHERE id = 1", std::to_string(n));
    });
    return fait ? "" : fait.error().message;
  });
}

// The same commit carrying a 3,000-word text: the bytes a save cannot avoid writing. It writes
// into a scene of its own (SQLite skips a write that leaves a row's bytes as they were), which
// thus holds 3,000 words after the first iteration.
std::string commit_texte(Banc& b, const std::string& texte) {
  return b.avec_connexion([&](base::Connexion& c) -> std::string {
    auto fait = base::en_transaction(c, [&]() -> base::Res<std::int64_t> {
      return c.modifier("UPDATE noeud SET texte_md = ?1 WHERE id = ?2", texte, b.scene_plancher);
    });
    return fait ? "" : fait.error().message;
  });
}

template <class F>
void mesurer_enregistrement(benchmark::State& etat, const std::string& nom, F enregistrer) {
  Banc& b = banc();
  Serie plancher{nom + ":plancher_commit", {}}, plancher_texte{nom + ":plancher_commit_texte", {}},
      sauvegarde{nom, {}};
  int n = 0;
  for (auto _ : etat) {
    ++n;
    const std::string& texte = (n % 2) ? b.texte_b : b.texte_a;
    etat.PauseTiming();
    std::string erreur = plancher.chronometrer([&] { return commit_nu(b, n); });
    if (erreur.empty()) erreur = plancher_texte.chronometrer([&] { return commit_texte(b, texte); });
    etat.ResumeTiming();
    double secondes = 0;
    if (erreur.empty()) {
      b.plateforme.horloge += seconds{1};
      erreur = sauvegarde.chronometrer([&] { return enregistrer(b, texte); }, &secondes);
    }
    if (!erreur.empty()) {
      etat.SkipWithError(erreur.c_str());
      return;
    }
    etat.SetIterationTime(secondes);
  }
  sauvegarde.rapporter(etat, "");
  plancher.rapporter(etat, "plancher_");
  plancher_texte.rapporter(etat, "plancher_texte_");
  etat.counters["rapport_medianes"] = sauvegarde.rang(0.5) / plancher.rang(0.5);
  etat.counters["mots_livre"] = double(b.mots_total);
}

// Through the real dispatcher, as the page sends it.
void BM_enregistrer_texte(benchmark::State& etat) {
  mesurer_enregistrement(etat, "enregistrer_texte", [](Banc& b, const std::string& texte) -> std::string {
    auto r = b.appeler("enregistrer_texte",
                       {{"chemin", b.chemin.string()}, {"id", b.grande_scene}, {"titre", "Scène 26"}, {"texteMd", texte}});
    return r ? "" : r.error();
  });
}
BENCHMARK(BM_enregistrer_texte)->Iterations(iterations_ecriture)->UseManualTime()->Unit(benchmark::kMillisecond);

// The command's body alone, on this thread.
void BM_ecrire_texte_scene(benchmark::State& etat) {
  mesurer_enregistrement(etat, "ecrire_texte_scene", [](Banc& b, const std::string& texte) -> std::string {
    auto livre = b.app.etat->livre_ouvert.verrouiller();
    auto mots = ecrire_texte_scene(**livre, b.plateforme, b.grande_scene, "Scène 26", texte);
    return mots ? "" : mots.error();
  });
}
BENCHMARK(BM_ecrire_texte_scene)->Iterations(iterations_ecriture)->UseManualTime()->Unit(benchmark::kMillisecond);

// The word count alone, for the record.
void BM_compter_mots_3000(benchmark::State& etat) {
  Banc& b = banc();
  mesurer(etat, "compter_mots", [&]() -> std::string {
    benchmark::DoNotOptimize(compter_mots(b.texte_a));
    return "";
  });
}
BENCHMARK(BM_compter_mots_3000)->Iterations(iterations_ecriture)->UseManualTime()->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------------------------------
// Reading the tree and the texts

void BM_plancher_lecture_arbre(benchmark::State& etat) {
  Banc& b = banc();
  mesurer(etat, "plancher_lecture_arbre", [&]() -> std::string {
    return b.avec_connexion([&](base::Connexion& c) -> std::string {
      auto i = c.preparer(
          "SELECT id, parent_id, niveau, ordre, titre, mots, objectif, resume, statut, couleur FROM noeud "
          "ORDER BY niveau, ordre");
      if (!i) return i.error().message;
      std::int64_t lignes = 0;
      for (;;) {
        auto ligne = i->avancer();
        if (!ligne) return ligne.error().message;
        if (!*ligne) break;
        ++lignes;
      }
      benchmark::DoNotOptimize(lignes);
      return "";
    });
  });
}
BENCHMARK(BM_plancher_lecture_arbre)->Iterations(iterations_lecture)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_arbre_livre(benchmark::State& etat) {
  Banc& b = banc();
  mesurer(etat, "arbre_livre", [&]() -> std::string {
    auto r = b.appeler("arbre_livre");
    if (!r) return r.error();
    benchmark::DoNotOptimize(r->size());
    return "";
  });
}
BENCHMARK(BM_arbre_livre)->Iterations(iterations_lecture)->UseManualTime()->Unit(benchmark::kMillisecond);

// Every text read once, in no particular order, without JSON.
void BM_plancher_lecture_textes(benchmark::State& etat) {
  Banc& b = banc();
  mesurer(etat, "plancher_lecture_textes", [&]() -> std::string {
    return b.avec_connexion([&](base::Connexion& c) -> std::string {
      auto i = c.preparer("SELECT id, texte_md FROM noeud");
      if (!i) return i.error().message;
      std::size_t octets = 0;
      for (;;) {
        auto ligne = i->avancer();
        if (!ligne) return ligne.error().message;
        if (!*ligne) break;
        auto texte = i->texte(1);
        if (!texte) return texte.error().message;
        octets += texte->size();
      }
      benchmark::DoNotOptimize(octets);
      return "";
    });
  });
}
BENCHMARK(BM_plancher_lecture_textes)->Iterations(iterations_lecture)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_textes_feuilles(benchmark::State& etat) {
  Banc& b = banc();
  mesurer(etat, "textes_feuilles", [&]() -> std::string {
    auto r = b.appeler("textes_feuilles");
    if (!r) return r.error();
    benchmark::DoNotOptimize(r->size());
    return "";
  });
}
BENCHMARK(BM_textes_feuilles)->Iterations(iterations_lecture)->UseManualTime()->Unit(benchmark::kMillisecond);

void imprimer_rapports() {
  const auto& m = medianes();
  auto rapport = [&](const char* mesure, const char* plancher) {
    auto a = m.find(mesure), b = m.find(plancher);
    if (a == m.end() || b == m.end() || b->second <= 0) return;
    std::printf("%-18s / %-40s = %.2f  (%.3f ms / %.3f ms, medians)\n", mesure, plancher, a->second / b->second,
                a->second, b->second);
  };
  rapport("enregistrer_texte", "enregistrer_texte:plancher_commit");
  rapport("enregistrer_texte", "enregistrer_texte:plancher_commit_texte");
  rapport("ecrire_texte_scene", "ecrire_texte_scene:plancher_commit");
  rapport("ecrire_texte_scene", "ecrire_texte_scene:plancher_commit_texte");
  rapport("arbre_livre", "plancher_lecture_arbre");
  rapport("textes_feuilles", "plancher_lecture_textes");
}

}  // namespace
}  // namespace korvex

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  korvex::imprimer_rapports();
  korvex::emplacement_banc().reset();  // the book closed and its folder deleted before exit
  benchmark::Shutdown();
  return 0;
}
