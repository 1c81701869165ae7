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
// The book is a real novel file (one part, 40 chapters of 50 scenes of 250 words), made in the
// temporary folder (TMPDIR) and deleted at the end. The clock moves on one minute per opening, all
// within one day, so the backups folder stays at its steady size and each backup pays for its
// retention.
//
//   ./bench-ouverture [--benchmark_filter=…]

#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <future>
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
#include "temps.hpp"

namespace korvex {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

constexpr int chapitres = 40;
constexpr int scenes_par_chapitre = 50;
constexpr int mots_par_scene = 250;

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

  TempsLocal horloge = local_days{2025y / March / 14} + hours{0};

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

// A temporary folder deleted with its content at the end.
struct Dossier {
  fs::path chemin;
  Dossier() {
    std::string modele = (fs::temp_directory_path() / "korvex-banc-ouverture-XXXXXX").string();
    exiger(mkdtemp(modele.data()) != nullptr, "mkdtemp");
    chemin = modele;
  }
  ~Dossier() {
    std::error_code ec;
    fs::remove_all(chemin, ec);
  }
};

// Scene texts of ordinary French words, the same at every run.
std::string texte_scene(std::mt19937& hasard) {
  static const std::vector<std::string> mots = {
      "la",     "nuit",   "tombait", "sur",    "le",      "port",    "et",      "Marthe",  "regardait",
      "les",    "bateaux", "rentrer", "un",    "à",       "un",      "quand",   "soudain", "une",
      "lumière", "brilla", "derrière", "la",    "jetée",   "elle",    "pensa",   "à",       "son",
      "frère",  "parti",  "depuis",  "trois",  "ans",     "sans",    "jamais",  "écrire", "personne"};
  std::uniform_int_distribution<std::size_t> choix(0, mots.size() - 1);
  std::string texte;
  for (int i = 0; i < mots_par_scene; ++i) {
    if (i > 0) texte += (i % 17 == 0) ? ".\n\n" : " ";
    texte += mots[choix(hasard)];
  }
  return texte + ".";
}

// The novel at `chemin`, closed, not held, with a few trash entries (the purge has rows to look at).
void creer_roman(const fs::path& chemin, const Plateforme& plateforme) {
  auto livre = creer_fichier_livre(chemin, nouveau_livre_par_defaut(*trouver_genre("roman"), "Le Port"),
                                   proprietaire_ouverture(plateforme), plateforme, std::nullopt);
  exiger(livre.has_value(), livre ? "" : livre.error());
  base::Connexion& c = livre->connexion;
  std::mt19937 hasard(20250314);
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
        auto scene = c.modifier(
            "INSERT INTO noeud (parent_id, ordre, niveau, titre, texte_md, mots, modifie_le) "
            "VALUES (?1, ?2, 2, ?3, ?4, ?5, ?6)",
            id_chapitre, double(s + 1), "Scène " + std::to_string(s + 1), texte_scene(hasard),
            std::int64_t{mots_par_scene}, quand);
        if (!scene) return std::unexpected(scene.error());
      }
    }
    for (int i = 0; i < 20; ++i) {
      auto entree = c.modifier(
          "INSERT INTO corbeille (titre, niveau, parent_id, mots, contenu, supprime_le) "
          "VALUES (?1, 2, NULL, 0, '{}', ?2)",
          "Scène supprimée " + std::to_string(i), "2025-03-0" + std::to_string(1 + i % 9) + "T10:00:00");
      if (!entree) return std::unexpected(entree.error());
    }
    return c.executer("UPDATE livre SET ouvert_par = NULL WHERE id = 1");
  });
  exiger(fait.has_value(), fait ? "" : fait.error());
}

// An application over the bench's platform, with the novel in a folder of its own.
struct Banc {
  Dossier dossier;
  PlateformeBanc plateforme{dossier.chemin};
  CoquilleBanc coquille;
  Application app{plateforme, coquille};
  fs::path chemin = dossier.chemin / "livres" / "Le Port.korvex";

  Banc() {
    preparer_application(app);
    fs::create_directories(chemin.parent_path());
    creer_roman(chemin, plateforme);
  }

  Reponse ouvrir(const char* mode) {
    Json arguments = Json::object();
    arguments["chemin"] = chemin.string();
    arguments["mode"] = mode;
    std::promise<Reponse> promesse;
    auto reponse = promesse.get_future();
    exiger(gestionnaire_commandes(app, Requete{"ouvrir_livre", std::move(arguments), false,
                                               [&](Reponse r) { promesse.set_value(std::move(r)); }}),
           "ouvrir_livre");
    return reponse.get();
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
      etat.SkipWithError(c.error().c_str());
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
      etat.SkipWithError(destination.error().c_str());
      break;
    }
    if (auto ok = source->copier_par_etapes(*destination, 100); !ok) etat.SkipWithError(ok.error().c_str());
  }
  banc.compter(etat);
}
BENCHMARK(BM_copie_en_ligne)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

}  // namespace
}  // namespace korvex

BENCHMARK_MAIN();
