#pragma once
// The test bench: the core and its dispatcher, driven from outside.
//
// `--stdio`: one JSON request a line in, one JSON answer a line out, in order; events are written
// as lines of their own before the answer of the request that caused them.
// `--http`: the same commands and controls over HTTP, for the browser tests (serveur.hpp).

#include <iosfwd>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "application/application.hpp"
#include "application/plateforme.hpp"

namespace korvex::banc {

// The real system, but for the machine name, the clock and the command line, which the bench
// sets, and for the opening of files: the bench launches nothing, it records each file the core
// asks to open (the bench control "ouvertures" lists them) and answers success, or the failure
// text set by the control "echec-ouverture".
class PlateformeBanc : public PlateformeSysteme {
 public:
  PlateformeBanc(std::string machine, std::vector<std::string> arguments)
      : machine_(std::move(machine)), arguments_(std::move(arguments)) {}

  std::string nom_machine() const override;
  TempsLocal maintenant() const override;
  std::vector<std::string> arguments_programme() const override { return arguments_; }
  std::expected<void, std::string> ouvrir_fichier(const fs::path& fichier) const override;

  void definir_machine(std::string nom);
  // Freezes the clock at `t`; none returns to the real clock.
  void figer_horloge(std::optional<TempsLocal> t);
  // Every file asked to open so far, in order.
  [[nodiscard]] std::vector<fs::path> ouvertures() const;
  // From now on, each opening fails with `texte` (the system's description); none: succeeds.
  void faire_echouer_ouvertures(std::optional<std::string> texte);

 private:
  mutable std::mutex mutex_;
  std::string machine_;
  std::optional<TempsLocal> horloge_;
  mutable std::vector<fs::path> ouvertures_;
  std::optional<std::string> echec_ouverture_;
  const std::vector<std::string> arguments_;
};

// Lines to the bench's output, whole, one writer at a time.
class Sortie {
 public:
  explicit Sortie(std::ostream& flux) : flux_(flux) {}
  void ecrire(const std::string& ligne);

 private:
  std::mutex mutex_;
  std::ostream& flux_;
};

// The shell as the bench plays it: events become lines; there is no window to bring forward.
class CoquilleBanc : public Coquille {
 public:
  explicit CoquilleBanc(Sortie& sortie) : sortie_(sortie) {}
  void emettre(std::string_view nom, const Json& charge) override;
  void presenter_fenetre() override {}

 private:
  Sortie& sortie_;
};

// The answer texts both modes send: {"ok":VALUE} or {"erreur":TEXT}.
[[nodiscard]] std::string texte_erreur(std::string_view texte);
[[nodiscard]] std::string texte_reponse(const Reponse& reponse);

// Runs one bench control ({"banc": NAME, …}) and answers its text. Controls run on the caller's
// thread; events they send go through the application's shell before the answer is made.
[[nodiscard]] std::string traiter_controle(Application& app, PlateformeBanc& plateforme, const Json& controle);

// Answers one input line (a request or a bench control) as the one line to write.
[[nodiscard]] std::string traiter_ligne(Application& app, PlateformeBanc& plateforme, std::string_view ligne);

// Reads requests from `entree` until its end.
void boucle_stdio(Application& app, PlateformeBanc& plateforme, std::istream& entree, Sortie& sortie);

}  // namespace korvex::banc
