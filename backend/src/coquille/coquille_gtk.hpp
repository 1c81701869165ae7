#pragma once
// The desktop shell: the main window, its web view on korvex://app/, the bridge between the
// page and the core, events to the page, the close request and the second launches.
//
// 1. Everything here runs on the GTK main thread, except `emettre`, which any thread may call:
//    it hops to the main loop. A worker's answer reaches the page through `g_idle_add_full`
//    with a heap payload that the destroy-notify frees; WebKit is never touched off the main
//    thread.
// 2. Every bridge message gets exactly one answer: a refused message an error, a command its
//    dispatcher answer (or "Command NAME not found"), a dialog its choice when it closes.
// 3. The bridge answers only the page of korvex://app/ in the main frame: the view must show
//    that origin, and the message must carry the run's secret, known only to the bridge
//    script, which runs in the main frame alone (see script_pont.hpp).
// 4. The view never leaves korvex://app/. Other navigations are refused (web and mail links
//    that the user followed go to the opener), new windows are refused, every permission
//    request is denied, downloads and the page's own file inputs are cancelled.
// 5. The close button closes the window, unless the page registered a close handler: then
//    the page is told and closes through `fenetre.destroy`. The end of the session (`fermer`)
//    tells the page the same way, so that it writes what it still holds, but waits for it a few
//    seconds at most. The window's destruction asks the core to end (`demander_fin`: the book's
//    queries are interrupted), runs the core's window hook (the open book is closed) and ends
//    the main loop.
//
// Signal handlers hold `this`: the object is neither copied nor moved, and it disconnects
// them all before it goes.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "application/application.hpp"
#include "application/instance_unique.hpp"

namespace korvex::coquille {

namespace fs = std::filesystem;

class Attente;

class CoquilleGtk final : public Coquille {
 public:
  struct Options {
    bool automatisation = false;        // let WebKitWebDriver drive the program (--automation)
    // GPU compositing: off, forced on, or none for WebKit's own choice.
    std::optional<bool> acceleration_materielle;
    fs::path dossier_donnees;           // WebKit's data (local storage) goes under it
    fs::path dossier_cache;             // WebKit's caches go under it
    bool chrono = false;  // a line on stderr when the page has loaded and as each command answers
  };

  // Builds the window and its (empty) view; nothing is shown or loaded yet.
  explicit CoquilleGtk(const Options& options);
  ~CoquilleGtk() override;
  CoquilleGtk(const CoquilleGtk&) = delete;
  CoquilleGtk& operator=(const CoquilleGtk&) = delete;

  // Connects the bridge to the core. Must come before any page is loaded; the set-up must
  // have run before the page sends its first command.
  void relier(Application& app);
  // Hands every second launch knocking on `garde` to `rappel_instance_unique`; `garde` must
  // outlive the main loop.
  void accueillir_seconds_lancements(GardeInstance& garde);
  void charger(const char* uri);
  void montrer();
  // The session ends: the page is asked, as by the close button, to write what it holds and
  // close the window; a page that cannot be asked, a page that has not closed it 5 seconds later
  // or a second call closes it without the page (5 above).
  void fermer();

  void emettre(std::string_view nom, const Json& charge) override;
  void presenter_fenetre() override;

 private:
  void construire_contexte();
  void construire_vue();
  void construire_fenetre();

  void recevoir(JSCValue* valeur, WebKitScriptMessageReply* reponse);
  void servir(const std::string& service, const Json& corps, const std::shared_ptr<Attente>& attente);

  // The services of the bridge, one per name (the table is in servir).
  using Service = void (CoquilleGtk::*)(const Json& corps, const std::shared_ptr<Attente>& attente);
  void invoquer(const Json& corps, const std::shared_ptr<Attente>& attente);
  void choisir_a_ouvrir(const Json& corps, const std::shared_ptr<Attente>& attente);
  void choisir_ou_enregistrer(const Json& corps, const std::shared_ptr<Attente>& attente);
  void poser_question(const Json& corps, const std::shared_ptr<Attente>& attente);
  void montrer_message(const Json& corps, const std::shared_ptr<Attente>& attente);
  void changer_titre(const Json& corps, const std::shared_ptr<Attente>& attente);
  void changer_plein_ecran(const Json& corps, const std::shared_ptr<Attente>& attente);
  void dire_plein_ecran(const Json& corps, const std::shared_ptr<Attente>& attente);
  void ecouter_fermeture(const Json& corps, const std::shared_ptr<Attente>& attente);
  void detruire_fenetre(const Json& corps, const std::shared_ptr<Attente>& attente);
  void ouvrir_url(const Json& corps, const std::shared_ptr<Attente>& attente);
  void reveler_dans_dossier(const Json& corps, const std::shared_ptr<Attente>& attente);
  void dire_version(const Json& corps, const std::shared_ptr<Attente>& attente);
  void lire_lancement(std::unique_ptr<Reception> reception);

  // Calls the page's receiver with (nature, nom, charge); `suite` learns whether the page
  // accepted the call (false: no page, another page, or a failure).
  void appeler_page(const char* nature, const std::string& nom, const std::string& charge,
                    std::function<void(bool)> suite);
  bool demande_fermeture();
  void detruire_plus_tard();
  void sur_destruction();

  static gboolean decider(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer);

  Options options_;
  Application* app_ = nullptr;
  GardeInstance* garde_ = nullptr;
  std::string jeton_;
  // Read by callbacks that may outlive this object in the main loop's queue.
  std::shared_ptr<bool> vivant_ = std::make_shared<bool>(true);

  WebKitWebContext* contexte_ = nullptr;
  WebKitUserContentManager* contenu_ = nullptr;
  WebKitWebView* vue_ = nullptr;  // ref-sunk: ours until the destructor
  GtkWidget* fenetre_ = nullptr;  // one reference of ours beside the toplevel list's

  bool ecoute_fermeture_ = false;  // the page registered a close handler
  bool fin_demandee_ = false;      // `fermer` asked the page already
  bool plein_ecran_ = false;
  bool detruite_ = false;
  int rechargements_ = 0;  // after a crash of the web process
};

}  // namespace korvex::coquille
