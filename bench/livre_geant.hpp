#pragma once
// The giant book of the benchmarks and what they need around it, header-only.
//
// The book is a real novel file, made by the core's own file creation as `nouveau_livre` makes
// it: one part, 40 chapters of 50 scenes of 250 words of French prose, about 500,000 words in
// 2,000 scenes. Its texts are the same at every run. The benchmarks run it in an application as
// at start over a platform of their own, in a temporary folder (TMPDIR) deleted at the end.
//
// Failures of the set-up throw `std::runtime_error`: a benchmark cannot run without its book.

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <future>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

#include "application/application.hpp"
#include "livre/base.hpp"
#include "application/commandes.hpp"
#include "application/demarrage.hpp"
#include "livre/livre.hpp"
#include "livre/livre_ouvert.hpp"
#include "application/plateforme.hpp"
#include "manuscrit/scene.hpp"
#include "application/temps.hpp"

namespace korvex::geant {

namespace fs = std::filesystem;

// The shape of the giant book.
inline constexpr int chapitres = 40;
inline constexpr int scenes_par_chapitre = 50;
inline constexpr int mots_par_scene = 250;

// Throws `message` unless `condition` holds.
inline void exiger(bool condition, const std::string& message) {
  if (!condition) throw std::runtime_error(message);
}

// Reports the timed iterations (`durees`, in milliseconds, at least one) as counters: the median,
// the 99th percentile, the maximum, and the book's word count beside them.
inline void rapporter_durees(benchmark::State& etat, std::vector<double> durees, std::int64_t mots_livre) {
  std::sort(durees.begin(), durees.end());
  auto rang = [&](double q) {
    return durees[std::min(durees.size() - 1, std::size_t(q * double(durees.size() - 1) + 0.5))];
  };
  etat.counters["mediane_ms"] = rang(0.5);
  etat.counters["p99_ms"] = rang(0.99);
  etat.counters["max_ms"] = durees.back();
  etat.counters["mots_livre"] = double(mots_livre);
}

// Times each iteration of `une_fois` (→ an error text, empty when it went well) apart from what
// `avant` prepares, both called with the bench `b` and the iteration's rank, and reports the
// times through `rapporter_durees` beside the bench's `mots_total`.
template <class Banc, class A, class F>
void mesurer_tours(benchmark::State& etat, Banc& b, A avant, F une_fois) {
  std::vector<double> durees;
  int tour = 0;
  for (auto _ : etat) {
    if (std::string erreur = avant(b, tour); !erreur.empty()) {
      etat.SkipWithError(erreur.c_str());
      return;
    }
    const auto debut = std::chrono::steady_clock::now();
    const std::string erreur = une_fois(b, tour);
    const double secondes = std::chrono::duration<double>(std::chrono::steady_clock::now() - debut).count();
    if (!erreur.empty()) {
      etat.SkipWithError(erreur.c_str());
      return;
    }
    durees.push_back(secondes * 1000.0);
    etat.SetIterationTime(secondes);
    ++tour;
  }
  rapporter_durees(etat, std::move(durees), b.mots_total);
}

// A new folder under the temporary folder, "korvex-banc-<nom>-XXXXXX", deleted with its content
// at the end.
struct DossierBanc {
  fs::path chemin;

  explicit DossierBanc(const std::string& nom) {
    std::string modele = (fs::temp_directory_path() / ("korvex-banc-" + nom + "-XXXXXX")).string();
    exiger(mkdtemp(modele.data()) != nullptr, "mkdtemp");
    chemin = modele;
  }
  ~DossierBanc() {
    std::error_code ec;
    fs::remove_all(chemin, ec);
  }
  DossierBanc(const DossierBanc&) = delete;
  DossierBanc& operator=(const DossierBanc&) = delete;
};

// Midnight, 14 March 2025: the day the benchmarks' clocks start on.
inline TempsLocal debut_du_banc() {
  return std::chrono::local_days{std::chrono::year{2025} / std::chrono::March / 14};
}

// A platform whose folders are under `racine`, on the machine "poste-banc", with a clock that the
// benchmark moves itself.
class PlateformeBanc : public Plateforme {
 public:
  explicit PlateformeBanc(const fs::path& racine, TempsLocal depart = debut_du_banc())
      : horloge(depart), racine_(racine) {}
  fs::path dossier_configuration() const override { return racine_ / "config"; }
  fs::path dossier_donnees() const override { return racine_ / "donnees"; }
  std::optional<fs::path> dossier_documents() const override { return racine_ / "Documents"; }
  fs::path dossier_pieces() const override { return racine_ / "pieces"; }
  std::string nom_machine() const override { return "poste-banc"; }
  TempsLocal maintenant() const override { return horloge; }
  std::vector<std::string> arguments_programme() const override { return {"korvex"}; }
  Systeme systeme() const override { return {"linux", "Linux", "x86_64"}; }
  std::expected<void, std::string> ouvrir_fichier(const fs::path&) const override {
    return std::unexpected(std::string("nothing is opened in a benchmark"));
  }

  TempsLocal horloge;

 private:
  fs::path racine_;
};

// The shell's services, doing nothing.
class CoquilleBanc : public Coquille {
 public:
  void emettre(std::string_view, const Json&) override {}
  void presenter_fenetre() override {}
};

// Prose of `mots` ordinary French words with some Markdown (emphasis, paragraphs, dialogue
// dashes), drawn from `hasard`: the same text for the same draws.
inline std::string prose(std::mt19937& hasard, int mots) {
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

// One scene whose text the benchmark chooses, at `rang` in reading order (0 to 1,999); the
// others are generated.
struct SceneImposee {
  int rang = 0;
  std::string texte;
};

// The giant book, open.
struct LivreGeant {
  LivreOuvert livre;                  // open for writing, held by the platform's machine
  std::vector<std::int64_t> scenes;   // the scenes' ids in reading order
  std::int64_t mots = 0;              // the book's word count, the sum of its scenes'
};

// Makes the giant book at `chemin` (its folder must exist), dated by the platform's clock. Each
// scene's count is `compter_mots` of its text, as a save stores it.
inline LivreGeant creer_livre_geant(const fs::path& chemin, const Plateforme& plateforme,
                                    const std::optional<SceneImposee>& imposee = std::nullopt) {
  auto livre = creer_fichier_livre(chemin, nouveau_livre_par_defaut(*trouver_genre("roman"), "Le Port"),
                                   proprietaire_ouverture(plateforme), plateforme, std::nullopt);
  exiger(livre.has_value(), livre ? "" : livre.error());
  LivreGeant geant{std::move(*livre), {}, 0};
  base::Connexion& c = geant.livre.connexion;
  std::mt19937 hasard(20250314);
  auto fait = base::en_transaction(c, [&]() -> base::Res<void> {
    // The new book's first branch is Partie 1 > Chapitre 1 > Scène 1: the part stays, the rest
    // is replaced.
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
        const int rang = ch * scenes_par_chapitre + s;
        std::string texte = imposee && imposee->rang == rang ? imposee->texte : prose(hasard, mots_par_scene);
        const std::int64_t mots = compter_mots(texte);
        auto scene = c.modifier(
            "INSERT INTO noeud (parent_id, ordre, niveau, titre, texte_md, mots, modifie_le) "
            "VALUES (?1, ?2, 2, ?3, ?4, ?5, ?6)",
            id_chapitre, double(s + 1), "Scène " + std::to_string(s + 1), texte, mots, quand);
        if (!scene) return std::unexpected(scene.error());
        geant.scenes.push_back(c.dernier_id());
        geant.mots += mots;
      }
    }
    return {};
  });
  exiger(fait.has_value(), fait ? "" : fait.error().message);
  return geant;
}

// An application as at start over a `PlateformeBanc` in a `DossierBanc` of its own, and the path
// where its book goes, "livres/Le Port.korvex" (the folder made, the book not).
struct ApplicationBanc {
  DossierBanc dossier;
  PlateformeBanc plateforme;
  CoquilleBanc coquille;
  Application app{plateforme, coquille};
  fs::path chemin = dossier.chemin / "livres" / "Le Port.korvex";

  explicit ApplicationBanc(const std::string& nom, TempsLocal depart = debut_du_banc())
      : dossier(nom), plateforme(dossier.chemin, depart) {
    preparer_application(app);
    fs::create_directories(chemin.parent_path());
  }

  // Runs a command through the real dispatcher and waits for its answer; a name that is no
  // command throws.
  Reponse appeler(const std::string& nom, Json arguments = Json::object()) {
    std::promise<Reponse> promesse;
    auto reponse = promesse.get_future();
    exiger(gestionnaire_commandes(app, Requete{nom, std::move(arguments), false,
                                               [&](Reponse r) { promesse.set_value(std::move(r)); }}),
           nom);
    return reponse.get();
  }

  // Runs `f` on the open book's connection, under the book's lock as a command would.
  template <class F>
  auto avec_connexion(F f) {
    auto emplacement = app.etat->livre_ouvert.verrouiller();
    return f((*emplacement)->connexion);
  }
};

}  // namespace korvex::geant
