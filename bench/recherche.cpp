// Search and replace on a novel of about 500,000 words, through the real dispatcher:
//
// - `rechercher` of a name (about 390 hits), whole word and case-blind; the same name typed
//   without its accents, accents ignored; a word the book does not hold;
// - the first search after a scene is saved (each iteration saves, untimed, then searches), and
//   the first after a note is written;
// - the first search of an opened book, before anything it keeps between two searches exists
//   (each iteration forgets it, untimed: a cold search);
// - `remplacer` of about 400 occurrences of a name in one transaction (the search that gives the
//   choices is not timed; the replace goes from one name to another and back);
// - beside them, the corpus alone, the floor every search stands on.
//
// The book is the giant novel of livre_geant.hpp in which the word "personne" is replaced, scene
// by scene, by one of 33 names in turn, so that each name stands about 400 times in about 60
// scenes. Each iteration is timed on its own; the median and the 99th percentile are reported as
// counters (milliseconds).
//
//   ./bench-recherche [--benchmark_filter=…]

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "application/json.hpp"
#include "livre/base.hpp"
#include "livre/livre_ouvert.hpp"
#include "livre_geant.hpp"
#include "recherche/corpus.hpp"

namespace korvex {
namespace {

using namespace std::chrono;
using geant::ApplicationBanc;
using geant::creer_livre_geant;
using geant::exiger;

constexpr int iterations = 40;

const std::vector<std::string> prenoms = {
    "Hélène", "Jonas",  "Élise",   "Bruno",  "Chloé",  "Denis",   "Estelle", "Fabien", "Gaëlle", "Hugo",  "Inès",
    "Jules",  "Karine", "Louis",   "Maëlle", "Nathan", "Odile",   "Pierre",  "Quentin", "Rose",  "Samuel", "Thérèse",
    "Ulysse", "Valérie", "William", "Xavier", "Yvonne", "Zoé",    "Adèle",   "Basile", "Cécile", "Damien", "Hortense"};

Json options(bool mot_entier, bool sans_accents) {
  return Json{{"casse", false}, {"mot_entier", mot_entier}, {"sans_accents", sans_accents}};
}

struct Banc : ApplicationBanc {
  std::int64_t mots_total = 0;
  std::vector<std::int64_t> scenes;
  std::string chemin_livre;

  Banc() : ApplicationBanc("recherche") {
    auto roman = creer_livre_geant(chemin, plateforme);
    mots_total = roman.mots;
    scenes = roman.scenes;
    LivreOuvert& livre = roman.livre;
    auto fait = base::en_transaction(livre.connexion, [&]() -> base::Res<void> {
      for (std::size_t k = 0; k < roman.scenes.size(); ++k) {
        auto ok = livre.connexion.modifier(
            "UPDATE noeud SET texte_md = replace(texte_md, 'personne', ?1) WHERE id = ?2", prenoms[k % prenoms.size()],
            roman.scenes[k]);
        if (!ok) return std::unexpected(ok.error());
      }
      return {};
    });
    exiger(fait.has_value(), fait ? "" : fait.error().message);
    chemin_livre = livre.chemin.string();
    app.etat->livre_ouvert.verrouiller()->emplace(std::move(livre));
  }

  Reponse chercher(const std::string& requete, const Json& o) {
    return appeler("rechercher", Json{{"requete", requete}, {"options", o}});
  }
};

Banc& banc() {
  static std::unique_ptr<Banc> b;
  if (!b) b = std::make_unique<Banc>();
  return *b;
}

// Times each iteration of `une_fois` (→ an error text, empty when it went well) apart from what
// `avant` prepares, and reports the median, the 99th percentile and the maximum in milliseconds.
template <class A, class F>
void mesurer(benchmark::State& etat, A avant, F une_fois) {
  geant::mesurer_tours(etat, banc(), avant, une_fois);
}

const auto rien = [](Banc&, int) { return std::string(); };

// A search, with the number of hits it answered as a counter.
void chercher(benchmark::State& etat, const std::string& requete, const Json& o) {
  std::string reponse;
  mesurer(etat, rien, [&](Banc& b, int) -> std::string {
    auto r = b.chercher(requete, o);
    if (!r) return r.error();
    reponse = std::move(*r);  // read after the timing: the page's reading is not the search's
    return "";
  });
  if (auto lu = lire_json(reponse)) etat.counters["coups"] = double(lu->size());
}

void BM_rechercher_nom(benchmark::State& etat) { chercher(etat, "Hélène", options(true, false)); }
BENCHMARK(BM_rechercher_nom)->Iterations(iterations)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_rechercher_sans_accents(benchmark::State& etat) { chercher(etat, "helene", options(true, true)); }
BENCHMARK(BM_rechercher_sans_accents)->Iterations(iterations)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_rechercher_absent(benchmark::State& etat) { chercher(etat, "zeppelin", options(true, false)); }
BENCHMARK(BM_rechercher_absent)->Iterations(iterations)->UseManualTime()->Unit(benchmark::kMillisecond);

// The first search after a save: the save, untimed, changes one scene of the middle.
void BM_rechercher_apres_enregistrement(benchmark::State& etat) {
  mesurer(
      etat,
      [](Banc& b, int tour) -> std::string {
        const std::int64_t id = b.scenes[1000];
        auto r = b.appeler("enregistrer_texte", Json{{"chemin", b.chemin_livre},
                                                     {"id", id},
                                                     {"titre", "Scène"},
                                                     {"texteMd", "Hélène revient, tour " + std::to_string(tour) + "."}});
        return r ? "" : r.error();
      },
      [](Banc& b, int) -> std::string {
        auto r = b.chercher("Hélène", options(true, false));
        return r ? "" : r.error();
      });
}
BENCHMARK(BM_rechercher_apres_enregistrement)->Iterations(iterations)->UseManualTime()->Unit(benchmark::kMillisecond);

// The first search after a note is written: the write, untimed, changes one note.
void BM_rechercher_apres_note(benchmark::State& etat) {
  std::int64_t note = 0;
  mesurer(
      etat,
      [&](Banc& b, int tour) -> std::string {
        if (note == 0) {
          auto r = b.appeler("ajouter_note", Json{{"chemin", b.chemin_livre}, {"titre", "Carnet"}});
          if (!r) return r.error();
          note = lire_json(*r)->get<std::int64_t>();
        }
        auto lue = b.appeler("lire_note", Json{{"id", note}});
        if (!lue) return lue.error();
        Json n = *lire_json(*lue);
        n["texte"] = "Hélène passe, tour " + std::to_string(tour) + ".";
        auto r = b.appeler("modifier_note", Json{{"chemin", b.chemin_livre}, {"note", n}});
        return r ? "" : r.error();
      },
      [](Banc& b, int) -> std::string {
        auto r = b.chercher("Hélène", options(true, false));
        return r ? "" : r.error();
      });
}
BENCHMARK(BM_rechercher_apres_note)->Iterations(iterations)->UseManualTime()->Unit(benchmark::kMillisecond);

// A cold search: what the open book keeps between two searches is forgotten first, untimed.
void BM_rechercher_a_froid(benchmark::State& etat) {
  mesurer(
      etat,
      [](Banc& b, int) -> std::string {
        b.app.etat->livre_ouvert.verrouiller()->value().memoire_recherche.reset();
        return "";
      },
      [](Banc& b, int) -> std::string {
        auto r = b.chercher("Hélène", options(true, false));
        return r ? "" : r.error();
      });
}
BENCHMARK(BM_rechercher_a_froid)->Iterations(iterations)->UseManualTime()->Unit(benchmark::kMillisecond);

// About 400 occurrences replaced in one transaction, from Hortense to Hortensia and back (a name
// no other holds, so that each way finds the same occurrences).
void BM_remplacer(benchmark::State& etat) {
  Json choix;
  std::size_t remplaces = 0;
  auto de = [](int tour) { return tour % 2 == 0 ? std::string("Hortense") : std::string("Hortensia"); };
  mesurer(
      etat,
      [&](Banc& b, int tour) -> std::string {
        auto r = b.chercher(de(tour), options(true, false));
        if (!r) return r.error();
        choix = Json::array();
        const Json coups = *lire_json(*r);
        for (const Json& t : coups)
          choix.push_back(Json{{"noeud_id", t["noeud_id"]}, {"champ", t["champ"]}, {"occurrence", t["occurrence"]},
                               {"trouve", t["trouve"]}, {"avant", t["avant"]}});
        return "";
      },
      [&](Banc& b, int tour) -> std::string {
        auto r = b.appeler("remplacer", Json{{"chemin", b.chemin_livre},
                                             {"requete", de(tour)},
                                             {"remplacement", de(tour + 1)},
                                             {"options", options(true, false)},
                                             {"choix", choix}});
        if (!r) return r.error();
        remplaces = (*lire_json(*r))["remplaces"].get<std::size_t>();
        return "";
      });
  etat.counters["remplaces"] = double(remplaces);
}
BENCHMARK(BM_remplacer)->Iterations(iterations)->UseManualTime()->Unit(benchmark::kMillisecond);

// The floor: the corpus built, nothing scanned.
void BM_plancher_corpus(benchmark::State& etat) {
  mesurer(etat, rien, [](Banc& b, int) -> std::string {
    return b.avec_connexion([](base::Connexion& c) -> std::string {
      auto corpus = corpus_recherche(c);
      return corpus ? "" : corpus.error();
    });
  });
}
BENCHMARK(BM_plancher_corpus)->Iterations(iterations)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace korvex

BENCHMARK_MAIN();
