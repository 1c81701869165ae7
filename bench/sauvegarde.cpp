// Backing up and closing a book of 500,000 words: the commands `sauvegarder_livre` and
// `fermer_livre` through the real dispatcher, and `creer_sauvegarde` on its own.
//
// The book is the giant novel of livre_geant.hpp (one part, 40 chapters of 50 scenes of 250
// words), made in the temporary folder (TMPDIR) and deleted at the end. The clock moves
// on one minute per backup, all within one day, so the backups folder stays at its steady size
// (the ten newest and the day's newest) and each backup pays for its retention.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <utility>

#include "livre/base.hpp"
#include "application/etat.hpp"
#include "livre_geant.hpp"
#include "livre/livre_ouvert.hpp"
#include "livre/sauvegardes.hpp"

namespace korvex {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using geant::ApplicationBanc;
using geant::creer_livre_geant;
using geant::exiger;

// An application over the bench's platform, with the novel in a folder of its own.
struct Banc : ApplicationBanc {
  fs::path sauvegardes = dossier.chemin / "Documents" / "Korvex" / "Sauvegardes";

  // The novel closed, not held.
  Banc() : ApplicationBanc("sauvegarde") { liberer_livre(std::move(creer_livre_geant(chemin, plateforme).livre)); }

  // Opens the novel for writing, held by this computer, as opening leaves it.
  void ouvrir() {
    auto c = base::Connexion::ouvrir(chemin, base::Ouverture::lecture_ecriture);
    exiger(c.has_value(), c ? "" : c.error().message);
    exiger(c->modifier("UPDATE livre SET ouvert_par = ?1 WHERE id = 1", plateforme.nom_machine()).has_value(), "hold");
    app.etat->livre_ouvert.verrouiller()->emplace(LivreOuvert{chemin, std::move(*c), false});
  }

  void minute_suivante() { plateforme.horloge += minutes{1}; }

  void compter(benchmark::State& etat) {
    etat.counters["octets_livre"] = double(fs::file_size(chemin));
    std::size_t copies = 0;
    for (const auto& e : fs::directory_iterator(sauvegardes)) copies += e.is_regular_file() ? 1 : 0;
    etat.counters["copies_gardees"] = double(copies);
  }
};

void BM_sauvegarder_livre(benchmark::State& etat) {
  Banc banc;
  banc.ouvrir();
  for (auto _ : etat) {
    banc.minute_suivante();
    auto r = banc.appeler("sauvegarder_livre");
    if (!r) etat.SkipWithError(r.error().c_str());
  }
  banc.compter(etat);
}
BENCHMARK(BM_sauvegarder_livre)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_creer_sauvegarde(benchmark::State& etat) {
  Banc banc;
  banc.ouvrir();
  for (auto _ : etat) {
    banc.minute_suivante();
    auto livre = banc.app.etat->livre_ouvert.verrouiller();
    auto copie = creer_sauvegarde(banc.sauvegardes, **livre, banc.plateforme);
    if (!copie) etat.SkipWithError(copie.error().c_str());
  }
  banc.compter(etat);
}
BENCHMARK(BM_creer_sauvegarde)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_fermer_livre(benchmark::State& etat) {
  Banc banc;
  for (auto _ : etat) {
    etat.PauseTiming();
    banc.ouvrir();
    banc.minute_suivante();
    etat.ResumeTiming();
    auto r = banc.appeler("fermer_livre");
    if (!r) etat.SkipWithError(r.error().c_str());
  }
  banc.compter(etat);
}
BENCHMARK(BM_fermer_livre)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace korvex

BENCHMARK_MAIN();
