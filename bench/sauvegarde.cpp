// Backing up and closing a book of 500,000 words: the commands `sauvegarder_livre` and
// `fermer_livre` through the real dispatcher, and `creer_sauvegarde` on its own.
//
// The book is a real novel file (one part, 40 chapters of 50 scenes of 250 words). The clock moves
// on one minute per backup, all within one day, so the backups folder stays at its steady size
// (the ten newest and the day's newest) and each backup pays for its retention.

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
#include "sauvegardes.hpp"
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
    std::string modele = (fs::temp_directory_path() / "korvex-banc-sauvegarde-XXXXXX").string();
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

// The novel at `chemin`, closed, not held.
void creer_roman(const fs::path& chemin, const Plateforme& plateforme) {
  auto livre = creer_fichier_livre(chemin, nouveau_livre_par_defaut(*trouver_genre("roman"), "Le Port"),
                                   proprietaire_ouverture(plateforme), plateforme, std::nullopt);
  exiger(livre.has_value(), livre ? "" : livre.error());
  base::Connexion& c = livre->connexion;
  std::mt19937 hasard(20250314);
  auto fait = base::en_transaction(c, [&]() -> base::Res<void> {
    // The first branch: Partie 1 > Chapitre 1 > Scène 1; the part stays, the rest is replaced.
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
  fs::path sauvegardes = dossier.chemin / "Documents" / "Korvex" / "Sauvegardes";

  Banc() {
    preparer_application(app);
    fs::create_directories(chemin.parent_path());
    creer_roman(chemin, plateforme);
  }

  // Opens the novel for writing, held by this computer, as opening leaves it.
  void ouvrir() {
    auto c = base::Connexion::ouvrir(chemin, base::Ouverture::lecture_ecriture);
    exiger(c.has_value(), c ? "" : c.error());
    exiger(c->modifier("UPDATE livre SET ouvert_par = ?1 WHERE id = 1", plateforme.nom_machine()).has_value(), "hold");
    app.etat->livre_ouvert.verrouiller()->emplace(LivreOuvert{chemin, std::move(*c), false});
  }

  Reponse appeler(const std::string& nom) {
    std::promise<Reponse> promesse;
    auto reponse = promesse.get_future();
    exiger(gestionnaire_commandes(app, Requete{nom, Json::object(), false,
                                               [&](Reponse r) { promesse.set_value(std::move(r)); }}),
           nom);
    return reponse.get();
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
