// Opening a book of 500,000 words: the command `ouvrir_livre` through the real dispatcher, beside
// what it cannot do without, measured on the same file in the same run:
//
// - `ouvrir_livre` in mode "normal" on a closed book: every check, the quick_check, the purge of
//   the trash, the hold, the backup with its retention, the book's information;
// - the same in mode "lecture_seule" (no purge, no hold);
// - `ouvrir_livre` on the book already open (the checks and the backup, then the new connection
//   is dropped);
// - a bare quick_check: open the file read-only, run the pragma, close;
// - a bare online copy of the book into a new file, 100 pages a step (the backup's floor).
//
// The book is the giant novel of livre_geant.hpp (one part, 40 chapters of 50 scenes of 250
// words) with a few trash entries, made in the temporary folder (TMPDIR) and deleted at the end.
// The clock moves on one minute per opening, all within one day, so the backups folder stays at
// its steady size and each backup pays for its retention.
//
//   ./bench-ouverture [--benchmark_filter=…]

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

#include "livre/base.hpp"
#include "application/etat.hpp"
#include "livre_geant.hpp"
#include "livre/livre_ouvert.hpp"

namespace korvex {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using geant::ApplicationBanc;
using geant::creer_livre_geant;
using geant::exiger;

// An application over the bench's platform, with the novel in a folder of its own.
struct Banc : ApplicationBanc {
  // The novel closed, not held, with a few trash entries (the purge has rows to look at).
  Banc() : ApplicationBanc("ouverture") {
    auto geant = creer_livre_geant(chemin, plateforme);
    base::Connexion& c = geant.livre.connexion;
    auto fait = base::en_transaction(c, [&]() -> base::Res<void> {
      for (int i = 0; i < 20; ++i) {
        auto entree = c.modifier(
            "INSERT INTO corbeille (titre, niveau, parent_id, mots, contenu, supprime_le) "
            "VALUES (?1, 2, NULL, 0, '{}', ?2)",
            "Scène supprimée " + std::to_string(i), "2025-03-0" + std::to_string(1 + i % 9) + "T10:00:00");
        if (!entree) return std::unexpected(entree.error());
      }
      return {};
    });
    exiger(fait.has_value(), fait ? "" : fait.error().message);
    liberer_livre(std::move(geant.livre));
  }

  Reponse ouvrir(const char* mode) {
    Json arguments = Json::object();
    arguments["chemin"] = chemin.string();
    arguments["mode"] = mode;
    return appeler("ouvrir_livre", std::move(arguments));
  }

  // Empties the slot without a backup: the next opening finds the book closed (and still held
  // by this computer, as a program that ended would leave it: it opens without a question).
  void vider() { app.etat->livre_ouvert.verrouiller()->reset(); }

  void minute_suivante() { plateforme.horloge += minutes{1}; }

  void compter(benchmark::State& etat) {
    etat.counters["octets_livre"] = double(fs::file_size(chemin));
  }
};

void ouvrir_ferme(benchmark::State& etat, const char* mode) {
  Banc banc;
  for (auto _ : etat) {
    etat.PauseTiming();
    banc.vider();
    banc.minute_suivante();
    etat.ResumeTiming();
    auto r = banc.ouvrir(mode);
    if (!r) etat.SkipWithError(r.error().c_str());
  }
  banc.compter(etat);
}

void BM_ouvrir_livre(benchmark::State& etat) { ouvrir_ferme(etat, "normal"); }
BENCHMARK(BM_ouvrir_livre)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

void BM_ouvrir_livre_lecture_seule(benchmark::State& etat) { ouvrir_ferme(etat, "lecture_seule"); }
BENCHMARK(BM_ouvrir_livre_lecture_seule)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

void BM_rouvrir_livre_ouvert(benchmark::State& etat) {
  Banc banc;
  exiger(banc.ouvrir("normal").has_value(), "first opening");
  for (auto _ : etat) {
    etat.PauseTiming();
    banc.minute_suivante();
    etat.ResumeTiming();
    auto r = banc.ouvrir("normal");
    if (!r) etat.SkipWithError(r.error().c_str());
  }
  banc.compter(etat);
}
BENCHMARK(BM_rouvrir_livre_ouvert)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

void BM_quick_check(benchmark::State& etat) {
  Banc banc;
  for (auto _ : etat) {
    auto c = base::Connexion::ouvrir(banc.chemin, base::Ouverture::lecture_seule);
    if (!c) {
      etat.SkipWithError(c.error().message.c_str());
      break;
    }
    auto r = c->valeur<std::string>("PRAGMA quick_check");
    if (!r || *r != "ok") etat.SkipWithError("quick_check");
  }
  banc.compter(etat);
}
BENCHMARK(BM_quick_check)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

void BM_copie_en_ligne(benchmark::State& etat) {
  Banc banc;
  auto source = base::Connexion::ouvrir(banc.chemin, base::Ouverture::lecture_seule);
  exiger(source.has_value(), "source");
  const fs::path copie = banc.dossier.chemin / "copie.korvex";
  for (auto _ : etat) {
    etat.PauseTiming();
    std::error_code ec;
    fs::remove(copie, ec);
    etat.ResumeTiming();
    auto destination = base::Connexion::ouvrir(copie, base::Ouverture::lecture_ecriture_creation);
    if (!destination) {
      etat.SkipWithError(destination.error().message.c_str());
      break;
    }
    if (auto ok = source->copier_par_etapes(*destination, 100); !ok) etat.SkipWithError(ok.error().message.c_str());
  }
  banc.compter(etat);
}
BENCHMARK(BM_copie_en_ligne)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

}  // namespace
}  // namespace korvex

BENCHMARK_MAIN();
