#pragma once
// What the suites share: a temporary folder per test and a platform whose folders, clock,
// machine name, command line and system are chosen by the test.

#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "application.hpp"
#include "commandes.hpp"
#include "plateforme.hpp"
#include "temps.hpp"

namespace korvex::essais {

namespace fs = std::filesystem;

// A fresh folder under the system's temporary folder, deleted with everything in it at the end.
class DossierTemporaire {
 public:
  DossierTemporaire();
  ~DossierTemporaire();
  DossierTemporaire(const DossierTemporaire&) = delete;
  DossierTemporaire& operator=(const DossierTemporaire&) = delete;

  const fs::path& chemin() const { return chemin_; }
  fs::path operator/(const fs::path& p) const { return chemin_ / p; }

 private:
  fs::path chemin_;
};

// The time "YYYY-MM-DDTHH:MM:SS[.f]" (aborts the test program on a bad text).
TempsLocal heure(const std::string& texte);

// Writes a whole file (creating its folder).
void ecrire_fichier(const fs::path& chemin, const std::string& contenu);
// Reads a whole file; empty when it cannot be read.
std::string lire_fichier(const fs::path& chemin);

// A platform whose every answer is a field of the test's choosing. Folders default to
// sub-folders of `racine`.
class PlateformeEssai : public Plateforme {
 public:
  explicit PlateformeEssai(const fs::path& racine);

  fs::path configuration, donnees, pieces;
  std::optional<fs::path> documents;
  std::string machine = "poste-essai";
  TempsLocal horloge;
  std::vector<std::string> arguments{"korvex"};
  Systeme systeme_ = {"linux", "Linux 6.1.0-essai", "x86_64"};

  fs::path dossier_configuration() const override { return configuration; }
  fs::path dossier_donnees() const override { return donnees; }
  std::optional<fs::path> dossier_documents() const override { return documents; }
  fs::path dossier_pieces() const override { return pieces; }
  std::string nom_machine() const override { return machine; }
  TempsLocal maintenant() const override { return horloge; }
  std::vector<std::string> arguments_programme() const override { return arguments; }
  Systeme systeme() const override { return systeme_; }
};

// The shell's services as a test sees them: events and window raises are recorded.
class CoquilleEssai : public Coquille {
 public:
  struct Evenement {
    std::string nom;
    Json charge;
  };
  void emettre(std::string_view nom, const Json& charge) override {
    evenements.push_back({std::string(nom), charge});
  }
  void presenter_fenetre() override { ++presentations; }

  std::vector<Evenement> evenements;
  int presentations = 0;
};

// An application over a test platform in a temporary folder, set up as at start.
struct ApplicationEssai {
  ApplicationEssai();
  // Puts back the failure handler the set-up replaced: the hook points at this test's folders.
  ~ApplicationEssai();
  ApplicationEssai(const ApplicationEssai&) = delete;
  ApplicationEssai& operator=(const ApplicationEssai&) = delete;

  std::terminate_handler ancien_gestionnaire = std::get_terminate();
  DossierTemporaire dossier;
  PlateformeEssai plateforme{dossier.chemin()};
  CoquilleEssai coquille;
  Application app{plateforme, coquille};

  // Runs a command through the dispatcher as the page would, and waits for its answer; a name
  // that is no command answers the not-found text.
  Reponse appeler(const std::string& nom, Json arguments = Json::object());
};

}  // namespace korvex::essais
