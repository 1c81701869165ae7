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
// The book is a real novel file (one part, 40 chapters of 50 scenes of 250 words, one scene of
// 3,000 words), made in the temporary folder (TMPDIR) and deleted at the end. Saves alternate
// between two texts a word apart, one second apart on the clock: each save changes the count, so
// each one writes the day's activity and extends the session, as typing does.
//
//   ./bench-manuscrit [--benchmark_filter=…]

#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "application.hpp"
#include "base.hpp"
#include "commandes.hpp"
#include "demarrage.hpp"
#include "etat.hpp"
#include "livre.hpp"
#include "livre_ouvert.hpp"
#include "plateforme.hpp"
#include "scene.hpp"
#include "temps.hpp"

namespace korvex {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

constexpr int chapitres = 40;
constexpr int scenes_par_chapitre = 50;
constexpr int mots_par_scene = 250;
constexpr int mots_grande_scene = 3000;

constexpr int iterations_ecriture = 400;
constexpr int iterations_lecture = 60;

class PlateformeBanc : public Plateforme {
 public:
  explicit PlateformeBanc(const fs::path& racine) : racine_(racine) {}
  fs::path dossier_configuration() const override { return racine_ / "config"; }
  fs::path dossier_donnees() const override { return racine_ / "donnees"; }
  std::optional<fs::path> dossier_documents() const override { return racine_ / "Documents"; }
  fs::path dossier_pieces() const override { return racine_ / "pieces"; }
  std::string nom_machine() const override { return "poste-banc"; }
  TempsLocal maintenant() const override { return horloge; }
  std::vector<std::string> arguments_programme() const override { return {"korvex"}; }
  Systeme systeme() const override { return {"linux", "Linux", "x86_64"}; }

  TempsLocal horloge = local_days{2025y / March / 14} + hours{9};

 private:
  fs::path racine_;
};

class CoquilleBanc : public Coquille {
 public:
  void emettre(std::string_view, const Json&) override {}
  void presenter_fenetre() override {}
};

void exiger(bool condition, const std::string& message) {
  if (!condition) throw std::runtime_error(message);
}

struct Dossier {
  fs::path chemin;
  Dossier() {
    std::string modele = (fs::temp_directory_path() / "korvex-banc-manuscrit-XXXXXX").string();
    exiger(mkdtemp(modele.data()) != nullptr, "mkdtemp");
    chemin = modele;
  }
  ~Dossier() {
    std::error_code ec;
    fs::remove_all(chemin, ec);
  }
};

// Prose of ordinary French words with some Markdown, the same at every run.
std::string prose(std::mt19937& hasard, int mots) {
  static const std::vector<std::string> lexique = {
      "la",      "nuit",     "tombait", "sur",    "le",     "port",    "et",     "Marthe",  "regardait",
      "les",     "bateaux",  "rentrer", "un",     "à",      "quand",   "soudain", "une",    "lumière",
      "brilla",  "derrière", "jetée",   "elle",   "pensa",  "son",     "frère",  "parti",   "depuis",
      "trois",   "ans",      "sans",    "jamais", "écrire", "personne", "*vraiment*", "l'homme", "**rien**"};
  std::uniform_int_distribution<std::size_t> choix(0, lexique.size() - 1);
  std::string texte;
  for (int i = 0; i < mots; ++i) {
    if (i > 0) texte += (i % 97 == 0) ? ".\n\n— " : (i % 17 == 0) ? ", " : " ";
    texte += lexique[choix(hasard)];
  }
  return texte + ".";
}

// The novel at `chemin`, open for writing; answers the id of its 3,000-word scene.
std::int64_t creer_roman(base::Connexion& c, const Plateforme& plateforme, const std::string& grande_scene) {
  std::mt19937 hasard(20250314);
  std::int64_t grande = 0;
  auto fait = base::en_transaction(c, [&]() -> base::Res<void> {
    auto partie = c.valeur<std::int64_t>("SELECT id FROM noeud WHERE niveau = 0");
    if (!partie) return std::unexpected(partie.error());
    if (auto ok = c.executer("DELETE FROM noeud WHERE niveau > 0"); !ok) return ok;
    const std::string quand = maintenant(plateforme);
    for (int ch = 0; ch < chapitres; ++ch) {
      auto chapitre = c.modifier(
          "INSERT INTO noeud (parent_id, ordre, niveau, titre, modifie_le) VALUES (?1, ?2, 1, ?3, ?4)", *partie,
          double(ch + 1), "Chapitre " + std::to_string(ch + 1), quand);
      if (!chapitre) return std::unexpected(chapitre.error());
      const std::int64_t id_chapitre = c.dernier_id();
      for (int s = 0; s < scenes_par_chapitre; ++s) {
        const bool est_grande = ch == chapitres / 2 && s == scenes_par_chapitre / 2;
        std::string texte = est_grande ? grande_scene : prose(hasard, mots_par_scene);
        auto scene = c.modifier(
            "INSERT INTO noeud (parent_id, ordre, niveau, titre, texte_md, mots, modifie_le) "
            "VALUES (?1, ?2, 2, ?3, ?4, ?5, ?6)",
            id_chapitre, double(s + 1), "Scène " + std::to_string(s + 1), texte, compter_mots(texte), quand);
        if (!scene) return std::unexpected(scene.error());
        if (est_grande) grande = c.dernier_id();
      }
    }
    return {};
  });
  exiger(fait.has_value(), fait ? "" : fait.error());
  return grande;
}

// One application with the novel open, shared by every benchmark of the run.
struct Banc {
  Dossier dossier;
  PlateformeBanc plateforme{dossier.chemin};
  CoquilleBanc coquille;
  Application app{plateforme, coquille};
  fs::path chemin = dossier.chemin / "livres" / "Le Port.korvex";
  std::string texte_a, texte_b;  // 3,000 and 3,001 words
  std::int64_t grande_scene = 0;
  std::int64_t scene_plancher = 0;  // the scene after it, written by the floor with text
  std::int64_t mots_total = 0;

  Banc() {
    preparer_application(app);
    fs::create_directories(chemin.parent_path());
    std::mt19937 hasard(7);
    texte_a = prose(hasard, mots_grande_scene);
    texte_b = texte_a + " encore";
    auto livre = creer_fichier_livre(chemin, nouveau_livre_par_defaut(*trouver_genre("roman"), "Le Port"),
                                     proprietaire_ouverture(plateforme), plateforme, std::nullopt);
    exiger(livre.has_value(), livre ? "" : livre.error());
    grande_scene = creer_roman(livre->connexion, plateforme, texte_a);
    scene_plancher = grande_scene + 1;
    mots_total = livre->connexion.valeur<std::int64_t>("SELECT SUM(mots) FROM noeud").value();
    app.etat->livre_ouvert.verrouiller()->emplace(std::move(*livre));
  }

  Reponse appeler(const std::string& nom, Json arguments = Json::object()) {
    std::promise<Reponse> promesse;
    auto reponse = promesse.get_future();
    exiger(gestionnaire_commandes(app, Requete{nom, std::move(arguments), false,
                                               [&](Reponse r) { promesse.set_value(std::move(r)); }}),
           nom);
    return reponse.get();
  }

  template <class F>
  auto avec_connexion(F f) {
    auto emplacement = app.etat->livre_ouvert.verrouiller();
    return f((*emplacement)->connexion);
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
    return fait ? "" : fait.error();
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
    return fait ? "" : fait.error();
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
      if (!i) return i.error();
      std::int64_t lignes = 0;
      for (;;) {
        auto ligne = i->avancer();
        if (!ligne) return ligne.error();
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
      if (!i) return i.error();
      std::size_t octets = 0;
      for (;;) {
        auto ligne = i->avancer();
        if (!ligne) return ligne.error();
        if (!*ligne) break;
        auto texte = i->texte(1);
        if (!texte) return texte.error();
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
