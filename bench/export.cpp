// The readable folder of a novel of about 500,000 words (livre_geant.hpp: one part, 40 chapters of
// 50 scenes of 250 words, 2,000 scene files), through the real dispatcher as the export dialog
// calls it, beside the floor it cannot beat: every scene text read in one query and written into
// one file.
//
// Each iteration writes a new folder in the temporary folder (TMPDIR), removed after it, untimed.
// The median and the 99th percentile are reported as counters (milliseconds), with the process's
// peak resident memory (getrusage's ru_maxrss) before the first export and after the last: an
// export that gathered the book in memory would raise it by several times the book's text.
//
//   ./bench-export [--benchmark_filter=…]

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "livre/base.hpp"
#include "livre_geant.hpp"
#include "manuscrit/noeuds.hpp"

namespace korvex {
namespace {

using namespace std::chrono;
using geant::ApplicationBanc;
using geant::creer_livre_geant;

constexpr int iterations = 10;

// Peak resident memory of the process so far, in megabytes.
double pic_memoire_mo() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_maxrss) / 1024.0;
}

struct Banc : ApplicationBanc {
  std::int64_t mots_total = 0;
  double pic_avant_mo = 0;
  fs::path exports = dossier.chemin / "exports";

  Banc() : ApplicationBanc("export", geant::debut_du_banc() + hours{9}) {
    auto roman = creer_livre_geant(chemin, plateforme);
    mots_total = roman.mots;
    app.etat->livre_ouvert.verrouiller()->emplace(std::move(roman.livre));
    fs::create_directories(exports);
    pic_avant_mo = pic_memoire_mo();
  }
};

Banc& banc() {
  static std::unique_ptr<Banc> b = std::make_unique<Banc>();
  return *b;
}

void vider(const fs::path& dossier) {
  for (const auto& entree : fs::directory_iterator(dossier)) fs::remove_all(entree.path());
}

void BM_exporter_dossier(benchmark::State& etat) {
  Banc& b = banc();
  std::vector<double> durees;
  std::int64_t fichiers = 0;
  for (auto _ : etat) {
    const auto debut = steady_clock::now();
    auto r = b.appeler("exporter_dossier", {{"dossier", b.exports.string()}});
    const double ms = duration<double, std::milli>(steady_clock::now() - debut).count();
    if (!r) {
      etat.SkipWithError(r.error().c_str());
      return;
    }
    etat.SetIterationTime(ms / 1000.0);
    durees.push_back(ms);
    fichiers = 0;
    for (const auto& entree : fs::recursive_directory_iterator(b.exports))
      if (entree.is_regular_file()) ++fichiers;
    vider(b.exports);
  }
  geant::rapporter_durees(etat, durees, b.mots_total);
  etat.counters["fichiers"] = double(fichiers);
  etat.counters["pic_memoire_avant_mo"] = b.pic_avant_mo;
  etat.counters["pic_memoire_apres_mo"] = pic_memoire_mo();
}
BENCHMARK(BM_exporter_dossier)->Iterations(iterations)->UseManualTime()->Unit(benchmark::kMillisecond);

// Every scene text in one query, written into one file: the reads and the bytes of the export
// without its 2,000 files and folders.
void BM_plancher_textes_en_un_fichier(benchmark::State& etat) {
  Banc& b = banc();
  std::vector<double> durees;
  for (auto _ : etat) {
    const auto debut = steady_clock::now();
    std::string erreur;
    {
      auto livre = b.app.etat->livre_ouvert.verrouiller();
      auto textes = textes_feuilles_ordonnes((*livre)->connexion);
      if (!textes) {
        erreur = textes.error();
      } else {
        std::ofstream sortie(b.exports / "Livre.md", std::ios::binary);
        for (const NoeudTexte& t : *textes) sortie << t.texte_md << "\n\n";
      }
    }
    const double ms = duration<double, std::milli>(steady_clock::now() - debut).count();
    if (!erreur.empty()) {
      etat.SkipWithError(erreur.c_str());
      return;
    }
    etat.SetIterationTime(ms / 1000.0);
    durees.push_back(ms);
    vider(b.exports);
  }
  geant::rapporter_durees(etat, durees, b.mots_total);
}
BENCHMARK(BM_plancher_textes_en_un_fichier)->Iterations(iterations)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace korvex

BENCHMARK_MAIN();
