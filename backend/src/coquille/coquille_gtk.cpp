/*
 * Runs the program's one GTK window around a WebKit view and carries messages between the page and
 * the application. The constructor builds the web context, the view, then the window; `relier`
 * must give the application before a page message can be served. A page call enters by `recevoir`,
 * goes through the table in `servir` to one member, and is settled through an `Attente`. In the
 * other direction `appeler_page` calls a function of the page, for events and for the close
 * request. Idle and timeout work that needs the shell carries `vivant_` and checks it before
 * touching the object.
 */
#include "coquille/coquille_gtk.hpp"

#include <sys/random.h>

#include <atomic>
#include <cstdio>
#include <vector>

#include <gdk/gdkx.h>
#include <glib-unix.h>

#include "application/demarrage.hpp"
#include "coquille/dialogues.hpp"
#include "livre/livre_ouvert.hpp"
#include "coquille/ouvreur.hpp"
#include "coquille/regles.hpp"
#include "coquille/schema.hpp"
#include "coquille/script_pont.hpp"

namespace korvex::coquille {

// How long the end of the session waits for the page to write what it holds and close: a save
// takes a fraction of this, and a log-out grants more before it kills the program.
constexpr guint attente_fin_session_ms = 5000;

// ---------------------------------------------------------------------------------------------
// One page call waiting for its answer.
//
// It may be held, answered and dropped on any thread. The first `repondre` wins; dropping it
// unanswered answers an error, so a call is always settled once. The WebKit objects are
// touched only on the main thread: the answer travels there in a heap payload given to
// g_idle_add_full, whose destroy-notify releases them.
class Attente {
 public:
  // Takes its own references: the answer may come long after the signal handler that received the
  // call has returned.
  Attente(WebKitScriptMessageReply* reponse, JSCContext* contexte)
      : reponse_(webkit_script_message_reply_ref(reponse)),
        contexte_(JSC_CONTEXT(g_object_ref(contexte))) {}
  // Runs when the last holder lets go, for instance when a callback is dropped without being
  // called. If the exchange gives true, the answer has already left and took the references with
  // it, so nothing remains to release.
  ~Attente() {
    if (!repondu_.exchange(true)) poster("{\"erreur\":\"the shell gave no answer\"}");
  }
  // A copy would hand the same two references over twice; holders share one object through a
  // shared_ptr instead.
  Attente(const Attente&) = delete;
  Attente& operator=(const Attente&) = delete;

  // `texte`: {"ok": …} or {"erreur": …} (see regles.hpp).
  void repondre(std::string texte) {
    // The exchange is atomic, so a single caller sees false even when two threads answer at once.
    // Later answers are dropped silently.
    if (!repondu_.exchange(true)) poster(std::move(texte));
  }

 private:
  // Owns one reference on each of the two objects from the moment `poster` fills it until the
  // destroy-notify gives them back.
  struct EnRoute {
    WebKitScriptMessageReply* reponse;
    JSCContext* contexte;
    std::string texte;
  };

  // Hands the references to the payload: this object does not use them any more.
  void poster(std::string texte) {
    // Must run once per object, since it neither adds references nor clears the members. Both
    // callers pass through the exchange on `repondu_` first, which ensures it.
    auto* en_route = new EnRoute{reponse_, contexte_, std::move(texte)};
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        +[](gpointer p) -> gboolean {
          auto* r = static_cast<EnRoute*>(p);
          // The whole answer travels as one string of JSON text, created in the context the call
          // came from.
          JSCValue* valeur = jsc_value_new_string(r->contexte, r->texte.c_str());
          webkit_script_message_reply_return_value(r->reponse, valeur);
          g_object_unref(valeur);
          return G_SOURCE_REMOVE;
        },
        en_route,
        +[](gpointer p) {
          // GLib calls this when the source goes away, whether or not the function above ran, so
          // the references are released on both paths.
          auto* r = static_cast<EnRoute*>(p);
          webkit_script_message_reply_unref(r->reponse);
          g_object_unref(r->contexte);
          delete r;
        });
  }

  std::atomic<bool> repondu_{false};
  WebKitScriptMessageReply* reponse_;
  JSCContext* contexte_;
};

namespace {

// The run's secret for the bridge: 128 random bits as hexadecimal.
std::string nouveau_jeton() {
  unsigned char octets[16] = {};
  std::size_t lus = 0;
  while (lus < sizeof octets) {
    // getrandom may give fewer bytes than asked, or -1 when a signal interrupts it. Only a
    // positive count moves `lus`, so the next turn asks for what is still lacking.
    ssize_t n = getrandom(octets + lus, sizeof octets - lus, 0);
    if (n > 0) lus += static_cast<std::size_t>(n);
  }
  std::string jeton;
  for (unsigned char o : octets) {
    // Two digits and the final zero. The padding keeps every byte at two characters: 10 gives
    // "0a", not "a", so 16 bytes always give 32 characters.
    char h[3];
    std::snprintf(h, sizeof h, "%02x", o);
    jeton += h;
  }
  return jeton;
}

// Null when `objet` is not an object or lacks the key; a key holding JSON null gives a pointer to
// that null. The pointer leads into `objet` and must not outlive it.
const Json* champ(const Json& objet, std::string_view cle) {
  if (!objet.is_object()) return nullptr;
  auto it = objet.find(cle);
  return it == objet.end() ? nullptr : &*it;
}

// Converts nothing: a number under the key gives null, just as a missing key does. The result
// points into `objet`.
const std::string* champ_texte(const Json& objet, std::string_view cle) {
  const Json* v = champ(objet, cle);
  return v && v->is_string() ? v->get_ptr<const std::string*>() : nullptr;
}

// Keeps "absent or of another type" apart from false, so that callers can answer an error. The
// number 1 and the text "true" both count as no boolean.
std::optional<bool> champ_booleen(const Json& objet, std::string_view cle) {
  const Json* v = champ(objet, cle);
  return v && v->is_boolean() ? std::optional<bool>(v->get<bool>()) : std::nullopt;
}

// Callbacks that answer the call when a dialog closes or the opener is done; they hold the
// call until then.
RappelDialogue repondre_valeur(std::shared_ptr<Attente> attente) {
  // The callback owns a share of the call. If it is destroyed without being called, that share
  // goes and `~Attente` settles the call with an error.
  return [attente = std::move(attente)](Json valeur) { attente->repondre(reponse_ok(valeur)); };
}

RappelOuvreur repondre_ouvreur(std::shared_ptr<Attente> attente) {
  return [attente = std::move(attente)](std::expected<void, std::string> r) {
    // Success has no value of its own, so the page receives null as the result.
    attente->repondre(r ? reponse_ok(nullptr) : reponse_erreur(r.error()));
  };
}

// Context-menu entries that would navigate, open a window, download or inspect.
bool entree_refusee(WebKitContextMenuAction action) {
  switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_GO_BACK:
    case WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD:
    case WEBKIT_CONTEXT_MENU_ACTION_STOP:
    case WEBKIT_CONTEXT_MENU_ACTION_RELOAD:
    case WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_VIDEO_TO_DISK:
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_AUDIO_TO_DISK:
      return true;
    // Whatever is not listed stays, the text editing entries such as copy and paste among them.
    default:
      return false;
  }
}

// Used for links opened from `decider`: no page call waits for the outcome there, so there is
// nobody to tell.
void ignorer_resultat(std::expected<void, std::string>) {}

// The name and version the driver reports for the "browser".
void presenter_au_pilote(WebKitAutomationSession* session) {
  // A part that sscanf does not find keeps its zero: "1.4" would be presented as 1.4.0.
  unsigned majeure = 0, mineure = 0, correctif = 0;
  std::sscanf(KORVEX_VERSION, "%u.%u.%u", &majeure, &mineure, &correctif);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "Korvex");
  webkit_application_info_set_version(info, majeure, mineure, correctif);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
}

}  // namespace

// ---------------------------------------------------------------------------------------------

CoquilleGtk::CoquilleGtk(const Options& options) : options_(options), jeton_(nouveau_jeton()) {
  // The order is fixed: the view is created from `contexte_`, and the window takes in the view.
  construire_contexte();
  construire_vue();
  construire_fenetre();
}

// `vivant_` is turned off first, for the work still queued in the main loop. The signal handlers
// are cut before the window is destroyed, so `sur_destruction` does not run from here and the
// application is not called during the teardown.
CoquilleGtk::~CoquilleGtk() {
  *vivant_ = false;
  // No callback of ours may run during the teardown.
  for (gpointer objet : {gpointer(contexte_), gpointer(contenu_), gpointer(vue_), gpointer(fenetre_)})
    if (objet) g_signal_handlers_disconnect_by_data(objet, this);
  if (fenetre_) {
    // When `detruite_` is set, GTK has already destroyed the window and only our reference is left
    // to give back.
    if (!detruite_) gtk_widget_destroy(fenetre_);
    g_object_unref(fenetre_);
  }
  if (vue_) g_object_unref(vue_);
  if (contenu_) g_object_unref(contenu_);
  if (contexte_) g_object_unref(contexte_);
}

void CoquilleGtk::construire_contexte() {
  // WebKit's data (local storage, where the page keeps its display settings) and caches under
  // the program's own folders, never a shared default.
  const fs::path dossier_donnees = options_.dossier_donnees / "webkit", dossier_cache = options_.dossier_cache / "webkit";
  // Creates the missing parents too; 0700 keeps the new folders to the user alone.
  for (const fs::path& d : {dossier_donnees, dossier_cache}) g_mkdir_with_parents(d.c_str(), 0700);
  WebKitWebsiteDataManager* donnees = webkit_website_data_manager_new(
      "base-data-directory", dossier_donnees.c_str(), "base-cache-directory", dossier_cache.c_str(), nullptr);
  contexte_ = webkit_web_context_new_with_website_data_manager(donnees);
  // The context holds its own reference to the manager.
  g_object_unref(donnees);
  // One page that is never left: no back-forward cache, the smallest memory cache.
  webkit_web_context_set_cache_model(contexte_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  webkit_web_context_set_spell_checking_enabled(contexte_, FALSE);
  // Done before any view exists, so that the first load already finds the program's scheme.
  enregistrer_schema(contexte_);

  // Stands behind `decider` and the filtered context menu: a download that starts by some other
  // way is cancelled at once.
  g_signal_connect(contexte_, "download-started",
                   G_CALLBACK(+[](WebKitWebContext*, WebKitDownload* telechargement, gpointer) {
                     webkit_download_cancel(telechargement);
                   }),
                   this);

  // Without this option no driver can open a session, and the view is not marked as controlled
  // either (see `construire_vue`).
  if (options_.automatisation) {
    webkit_web_context_set_automation_allowed(contexte_, TRUE);
    g_signal_connect(
        contexte_, "automation-started",
        G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
          presenter_au_pilote(session);
          // The driver gets the main view, blank, and navigates it itself.
          g_signal_connect(session, "create-web-view",
                           G_CALLBACK(+[](WebKitAutomationSession*, gpointer s) -> WebKitWebView* {
                             // Answers the existing view and creates none. WebKit wants a view
                             // built with "is-controlled-by-automation" here, which
                             // `construire_vue` sets from the same option.
                             return static_cast<CoquilleGtk*>(s)->vue_;
                           }),
                           self);
        }),
        this);
  }
}

void CoquilleGtk::construire_vue() {
  contenu_ = webkit_user_content_manager_new();
  // The injected script carries the run's secret in its source. This list and the top-frame
  // setting limit it to the program's own pages: it is not injected into an embedded frame or a
  // page of another origin. The list ends with a null pointer.
  const char* liste_autorisee[] = {"korvex://app/*", nullptr};
  std::string source = source_script_pont(jeton_);
  WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                                                    liste_autorisee, nullptr);
  webkit_user_content_manager_add_script(contenu_, script);
  // The manager keeps its own reference to the script.
  webkit_user_script_unref(script);
  webkit_user_content_manager_register_script_message_handler_with_reply(contenu_, nom_gestionnaire_pont, nullptr);
  // The part after "::" is the signal's detail: only messages sent to the handler registered just
  // above arrive here.
  g_signal_connect(contenu_, (std::string("script-message-with-reply-received::") + nom_gestionnaire_pont).c_str(),
                   G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* valeur, WebKitScriptMessageReply* reponse,
                                  gpointer self) -> gboolean {
                     static_cast<CoquilleGtk*>(self)->recevoir(valeur, reponse);
                     // TRUE tells WebKit that the reply is taken in charge. It may be sent after
                     // this returns, because `Attente` holds a reference to it.
                     return TRUE;
                   }),
                   this);

  WebKitSettings* reglages = webkit_settings_new_with_settings(
      "enable-developer-extras", FALSE,
      "javascript-can-open-windows-automatically", FALSE,
      "javascript-can-access-clipboard", FALSE,
      "allow-file-access-from-file-urls", FALSE,
      "allow-universal-access-from-file-urls", FALSE,
      "allow-modal-dialogs", FALSE,
      "enable-page-cache", FALSE,
      "enable-back-forward-navigation-gestures", FALSE,
      "enable-webgl", FALSE,
      "enable-webaudio", FALSE,
      "enable-media-stream", FALSE,
      "enable-encrypted-media", FALSE,
      "enable-webrtc", FALSE,
      nullptr);
  // Two questions in one option: whether it was given at all, then its value. When it was not
  // given, WebKit keeps its own default policy; given as false, it means never.
  if (options_.acceleration_materielle)
    webkit_settings_set_hardware_acceleration_policy(reglages, *options_.acceleration_materielle
                                                                   ? WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS
                                                                   : WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  // Built through g_object_new because the context, the content manager and the automation flag
  // can be set only at construction.
  vue_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", contexte_, "user-content-manager", contenu_,
                                      "settings", reglages, "is-controlled-by-automation",
                                      gboolean(options_.automatisation), nullptr));
  // A new widget comes with a floating reference. Sinking it makes it ours, apart from the one the
  // window takes later, so `vue_` stays valid after the window is destroyed.
  g_object_ref_sink(vue_);
  g_object_unref(reglages);

  g_signal_connect(vue_, "decide-policy", G_CALLBACK(&CoquilleGtk::decider), this);
  g_signal_connect(vue_, "permission-request",
                   G_CALLBACK(+[](WebKitWebView*, WebKitPermissionRequest* demande, gpointer) -> gboolean {
                     // Refused and reported as handled, so that WebKit does not go on to a default
                     // of its own.
                     webkit_permission_request_deny(demande);
                     return TRUE;
                   }),
                   this);
  g_signal_connect(vue_, "query-permission-state",
                   G_CALLBACK(+[](WebKitWebView*, WebKitPermissionStateQuery* question, gpointer) -> gboolean {
                     // The page may also ask about a permission without requesting it; it gets the
                     // same answer as from a request.
                     webkit_permission_state_query_finish(question, WEBKIT_PERMISSION_STATE_DENIED);
                     return TRUE;
                   }),
                   this);
  // Files reach the backend through the native dialogs only.
  g_signal_connect(vue_, "run-file-chooser",
                   G_CALLBACK(+[](WebKitWebView*, WebKitFileChooserRequest* demande, gpointer) -> gboolean {
                     webkit_file_chooser_request_cancel(demande);
                     return TRUE;
                   }),
                   this);
  g_signal_connect(vue_, "context-menu",
                   G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*,
                                  gpointer) -> gboolean {
                     // The entries are gathered first and removed afterwards: removing one during
                     // the walk would change the list under `e`.
                     std::vector<WebKitContextMenuItem*> refusees;
                     for (GList* e = webkit_context_menu_get_items(menu); e != nullptr; e = e->next) {
                       auto* entree = static_cast<WebKitContextMenuItem*>(e->data);
                       if (entree_refusee(webkit_context_menu_item_get_stock_action(entree))) refusees.push_back(entree);
                     }
                     for (WebKitContextMenuItem* entree : refusees) webkit_context_menu_remove(menu, entree);
                     // FALSE lets WebKit show what is left of the menu.
                     return FALSE;
                   }),
                   this);
  g_signal_connect(vue_, "load-changed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent evenement, gpointer self) {
                     auto* c = static_cast<CoquilleGtk*>(self);
                     // A new document: the old one's close handlers are gone with it.
                     if (evenement == WEBKIT_LOAD_COMMITTED) c->ecoute_fermeture_ = false;
                     if (evenement == WEBKIT_LOAD_FINISHED && c->options_.chrono) std::fputs("korvex-chrono page-chargee\n", stderr);
                   }),
                   this);
  g_signal_connect(vue_, "web-process-terminated",
                   G_CALLBACK(+[](WebKitWebView* vue, WebKitWebProcessTerminationReason, gpointer self) {
                     // The counter is compared before it is incremented: at 0, 1 and 2 the start
                     // page is loaded again, at 3 it is not. Under automation, or once the window
                     // is destroyed, the test stops earlier and nothing is counted.
                     auto* c = static_cast<CoquilleGtk*>(self);
                     // The listener died with the page's process. With the flag cleared, closing
                     // the window now goes straight through instead of asking a page that is gone.
                     c->ecoute_fermeture_ = false;
                     // A crashed page comes back, a few times at most.
                     if (!c->options_.automatisation && !c->detruite_ && c->rechargements_++ < 3)
                       webkit_web_view_load_uri(vue, adresse_accueil.data());
                   }),
                   this);
  if (options_.automatisation) {
    // The driver closes its browsing context when the session ends.
    g_signal_connect(vue_, "close", G_CALLBACK(+[](WebKitWebView*, gpointer self) {
                       // Deferred because the view is emitting this very signal: destroying the
                       // window at once would tear the view down inside its own handler.
                       static_cast<CoquilleGtk*>(self)->detruire_plus_tard();
                     }),
                     this);
  }
}

void CoquilleGtk::construire_fenetre() {
  fenetre_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  // GTK owns the first reference of a top-level window and drops it on destruction. This one keeps
  // `fenetre_` a valid pointer until our destructor.
  g_object_ref(fenetre_);
  GtkWindow* w = GTK_WINDOW(fenetre_);
  gtk_widget_set_name(fenetre_, "main");
  gtk_window_set_role(w, "main");
  gtk_window_set_title(w, "Korvex");
  gtk_window_set_default_size(w, 1200, 800);
  // Only the two minimum fields count, since GDK_HINT_MIN_SIZE is the only flag passed.
  GdkGeometry minimum{};
  minimum.min_width = 820;
  minimum.min_height = 520;
  gtk_window_set_geometry_hints(w, nullptr, &minimum, GDK_HINT_MIN_SIZE);

  GList* icones = nullptr;
  for (const char* nom : {"32x32.png", "128x128.png", "128x128@2x.png"}) {
    std::string chemin = std::string("/app/korvex/icons/") + nom;
    // An icon that cannot be loaded is left out; the window opens all the same with the others.
    if (GdkPixbuf* icone = gdk_pixbuf_new_from_resource(chemin.c_str(), nullptr)) icones = g_list_append(icones, icone);
  }
  gtk_window_set_icon_list(w, icones);
  // The window took its own references to the icons, so the list and ours are released here.
  g_list_free_full(icones, g_object_unref);

  gtk_container_add(GTK_CONTAINER(fenetre_), GTK_WIDGET(vue_));

  g_signal_connect(fenetre_, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                     // TRUE stops GTK from destroying the window while the page is being asked;
                     // FALSE lets the close go on at once.
                     return static_cast<CoquilleGtk*>(self)->demande_fermeture();
                   }),
                   this);
  g_signal_connect(fenetre_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                     static_cast<CoquilleGtk*>(self)->sur_destruction();
                   }),
                   this);
  g_signal_connect(fenetre_, "window-state-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEventWindowState* e, gpointer self) -> gboolean {
                     // Follows what the window system reports, not what the page asked for, so a
                     // change made by the window manager is seen as well.
                     static_cast<CoquilleGtk*>(self)->plein_ecran_ = (e->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
                     return FALSE;
                   }),
                   this);
}

// Only the address is kept, so the application must outlive its use here. Until this is called,
// `recevoir` refuses every message and the end of the window is reported to nobody.
void CoquilleGtk::relier(Application& app) { app_ = &app; }

void CoquilleGtk::charger(const char* uri) { webkit_web_view_load_uri(vue_, uri); }

void CoquilleGtk::montrer() { gtk_widget_show_all(fenetre_); }

// The end is asked when the window goes (`sur_destruction`), before the book is closed.
void CoquilleGtk::fermer() {
  // A second signal, or no page to ask: the window goes now.
  if (fin_demandee_ || !demande_fermeture()) {
    // On a second call the first test is enough, and the page is not asked again.
    detruire_plus_tard();
    return;
  }
  // Set only once the page has really been asked; from then on another call closes without
  // waiting.
  fin_demandee_ = true;
  using Cible = std::pair<std::shared_ptr<bool>, CoquilleGtk*>;
  // Runs whatever the page answered, so a page that accepts the request and then hangs cannot hold
  // the session. If the window has gone in the meantime, `detruire_plus_tard` finds `detruite_`
  // set and does nothing; if the shell itself has gone, the shared flag stops it here.
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, attente_fin_session_ms,
      +[](gpointer p) -> gboolean {
        auto* cible = static_cast<Cible*>(p);
        if (*cible->first) cible->second->detruire_plus_tard();
        return G_SOURCE_REMOVE;
      },
      new Cible(vivant_, this), +[](gpointer p) { delete static_cast<Cible*>(p); });
}

// ---------------------------------------------------------------------------------------------
// Navigation.

gboolean CoquilleGtk::decider(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  // Handled apart and first: a response decision is another class of object, and the cast used
  // further down fits only the two navigation types.
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    auto* r = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    const char* uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(r));
    // What cannot be shown would be downloaded.
    if (uri && adresse_application(uri) && webkit_response_policy_decision_is_mime_type_supported(r))
      webkit_policy_decision_use(decision);
    else
      webkit_policy_decision_ignore(decision);
    // TRUE means the decision was made here; WebKit applies no default.
    return TRUE;
  }
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // A null address becomes an empty text, since a std::string cannot be built from a null pointer.
  std::string adresse = uri ? uri : "";
  // The type is tested too: a request to open one of the program's own pages in a new window does
  // not pass here and ends in the refusal below.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && adresse_application(adresse)) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  // Leaving the program's pages (another origin, a dropped file, a new window): refused. A web
  // or mail link the user followed opens in the system's program, as in any desktop program.
  if (webkit_navigation_action_is_user_gesture(action) && adresse_ouvrable(adresse))
    ouvrir_adresse(adresse, ignorer_resultat);
  // The view itself stays where it is, even when the link was just handed to another program.
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// ---------------------------------------------------------------------------------------------
// The bridge.

void CoquilleGtk::recevoir(JSCValue* valeur, WebKitScriptMessageReply* reponse) {
  // Created before the checks, so that every way out of this method, refusals included, settles
  // the page's promise.
  auto attente = std::make_shared<Attente>(reponse, jsc_value_get_context(valeur));
  const char* uri = webkit_web_view_get_uri(vue_);
  // The address tested is the one the view shows now, and the message must be a string: nothing is
  // converted. `app_` is null until `relier` has run.
  if (app_ == nullptr || uri == nullptr || !adresse_application(uri) || !jsc_value_is_string(valeur)) {
    attente->repondre(reponse_erreur("bridge message refused"));
    return;
  }
  // This text is a new allocation, freed as soon as it has been parsed.
  gchar* texte = jsc_value_to_string(valeur);
  auto message = lire_message(texte, jeton_);
  g_free(texte);
  if (!message) {
    attente->repondre(reponse_erreur(message.error()));
    return;
  }
  servir(message->service, message->corps, attente);
}

// Hands a page call to the application's command table. The command answers through the callback,
// at once or later, and its result or error text becomes the answer.
void CoquilleGtk::invoquer(const Json& corps, const std::shared_ptr<Attente>& attente) {
  const Json* nom = champ(corps, "nom");
  if (nom == nullptr || !nom->is_string()) {
    attente->repondre(reponse_erreur("invoke: the command name must be a string"));
    return;
  }
  // Missing arguments become an empty object; an explicit null is passed on as it is.
  const Json* args = champ(corps, "args");
  std::string commande = nom->get<std::string>();
  bool chrono = options_.chrono;
  // The callback captures copies and never `this`: it may run on another thread, or after the
  // shell has gone. Its share of `attente` keeps the call open until the command answers.
  bool connue = gestionnaire_commandes(
      *app_, Requete{commande, args ? *args : Json::object(), false, [attente, chrono, commande](Reponse r) {
                       if (chrono) std::fprintf(stderr, "korvex-chrono invoke %s\n", commande.c_str());
                       attente->repondre(r ? reponse_ok_json(*r) : reponse_erreur(r.error()));
                     }});
  // False means that no command bears this name. Our own share of the call is still held here, so
  // this text is sent rather than the general error of `~Attente`.
  if (!connue) attente->repondre(reponse_erreur(commande_inconnue(commande)));
}

void CoquilleGtk::servir(const std::string& service, const Json& corps, const std::shared_ptr<Attente>& attente) {
  struct Entree {
    std::string_view nom;
    Service service;
  };
  // The complete list of what the page can ask of the shell. A new service needs a member with the
  // same signature and a line here; names are compared exactly, capitals included.
  static constexpr Entree services[] = {
      {"invoke", &CoquilleGtk::invoquer},
      {"dialogue.open", &CoquilleGtk::choisir_a_ouvrir},
      {"dialogue.save", &CoquilleGtk::choisir_ou_enregistrer},
      {"dialogue.ask", &CoquilleGtk::poser_question},
      {"dialogue.message", &CoquilleGtk::montrer_message},
      {"fenetre.setTitle", &CoquilleGtk::changer_titre},
      {"fenetre.setFullscreen", &CoquilleGtk::changer_plein_ecran},
      {"fenetre.isFullscreen", &CoquilleGtk::dire_plein_ecran},
      {"fenetre.fermeture", &CoquilleGtk::ecouter_fermeture},
      {"fenetre.destroy", &CoquilleGtk::detruire_fenetre},
      {"opener.openUrl", &CoquilleGtk::ouvrir_url},
      {"opener.revealItemInDir", &CoquilleGtk::reveler_dans_dossier},
      {"app.getVersion", &CoquilleGtk::dire_version},
  };
  for (const Entree& e : services)
    if (e.nom == service) return (this->*e.service)(corps, attente);
  attente->repondre(reponse_erreur("unknown shell service " + service));
}

// The four dialog services share this form: malformed options are answered at once with their
// error, otherwise the callback holds the call until the dialog closes. The main loop keeps
// running in between, so other calls can be served.
void CoquilleGtk::choisir_a_ouvrir(const Json& corps, const std::shared_ptr<Attente>& attente) {
  auto o = lire_options_ouverture(corps);
  if (!o) return attente->repondre(reponse_erreur(o.error()));
  dialogue_ouvrir(GTK_WINDOW(fenetre_), *o, repondre_valeur(attente));
}

void CoquilleGtk::choisir_ou_enregistrer(const Json& corps, const std::shared_ptr<Attente>& attente) {
  auto o = lire_options_enregistrement(corps);
  if (!o) return attente->repondre(reponse_erreur(o.error()));
  dialogue_enregistrer(GTK_WINDOW(fenetre_), *o, repondre_valeur(attente));
}

void CoquilleGtk::poser_question(const Json& corps, const std::shared_ptr<Attente>& attente) {
  auto o = lire_options_question(corps);
  if (!o) return attente->repondre(reponse_erreur(o.error()));
  dialogue_question(GTK_WINDOW(fenetre_), *o, repondre_valeur(attente));
}

void CoquilleGtk::montrer_message(const Json& corps, const std::shared_ptr<Attente>& attente) {
  auto o = lire_options_message(corps);
  if (!o) return attente->repondre(reponse_erreur(o.error()));
  dialogue_message(GTK_WINDOW(fenetre_), *o, repondre_valeur(attente));
}

void CoquilleGtk::changer_titre(const Json& corps, const std::shared_ptr<Attente>& attente) {
  const std::string* titre = champ_texte(corps, "titre");
  // A missing title and one that is not text get the same refusal, and the window keeps its
  // present title.
  if (!titre) return attente->repondre(reponse_erreur("setTitle: the title must be a string"));
  gtk_window_set_title(GTK_WINDOW(fenetre_), titre->c_str());
  attente->repondre(reponse_ok(nullptr));
}

void CoquilleGtk::changer_plein_ecran(const Json& corps, const std::shared_ptr<Attente>& attente) {
  // This only sends the request: the answer leaves before the window system has acted, so an
  // immediate `dire_plein_ecran` may still give the former state. `plein_ecran_` changes when the
  // "window-state-event" arrives.
  auto oui = champ_booleen(corps, "oui");
  if (!oui) return attente->repondre(reponse_erreur("setFullscreen: expected a boolean"));
  if (*oui) gtk_window_fullscreen(GTK_WINDOW(fenetre_));
  else gtk_window_unfullscreen(GTK_WINDOW(fenetre_));
  attente->repondre(reponse_ok(nullptr));
}

void CoquilleGtk::dire_plein_ecran(const Json&, const std::shared_ptr<Attente>& attente) {
  attente->repondre(reponse_ok(plein_ecran_));
}

// The flag set here decides in `demande_fermeture` whether the page is asked before the window
// closes. A malformed registration leaves it as it was.
void CoquilleGtk::ecouter_fermeture(const Json& corps, const std::shared_ptr<Attente>& attente) {
  auto ecoute = champ_booleen(corps, "ecoute");
  if (!ecoute) return attente->repondre(reponse_erreur("onCloseRequested: malformed registration"));
  ecoute_fermeture_ = *ecoute;
  attente->repondre(reponse_ok(nullptr));
}

void CoquilleGtk::detruire_fenetre(const Json&, const std::shared_ptr<Attente>& attente) {
  // Answered first: the page learns that its call went through before the window goes.
  attente->repondre(reponse_ok(nullptr));
  // The answer and the destruction are both idle sources of the same priority, so the one queued
  // first runs first.
  detruire_plus_tard();
}

void CoquilleGtk::ouvrir_url(const Json& corps, const std::shared_ptr<Attente>& attente) {
  const std::string* url = champ_texte(corps, "url");
  if (!url) return attente->repondre(reponse_erreur("openUrl: the address must be a string"));
  // The page's call stays open until the opener reports success or its error text.
  ouvrir_adresse(*url, repondre_ouvreur(attente));
}

void CoquilleGtk::reveler_dans_dossier(const Json& corps, const std::shared_ptr<Attente>& attente) {
  const std::string* chemin = champ_texte(corps, "chemin");
  if (!chemin) return attente->repondre(reponse_erreur("revealItemInDir: the path must be a string"));
  montrer_dans_dossier(*chemin, repondre_ouvreur(attente));
}

void CoquilleGtk::dire_version(const Json&, const std::shared_ptr<Attente>& attente) {
  attente->repondre(reponse_ok(KORVEX_VERSION));
}

// ---------------------------------------------------------------------------------------------
// Events and the close request.

void CoquilleGtk::appeler_page(const char* nature, const std::string& nom, const std::string& charge,
                               std::function<void(bool)> suite) {
  // `detruite_` is tested first, so that a view whose window is gone is not asked for its address.
  const char* uri = detruite_ ? nullptr : webkit_web_view_get_uri(vue_);
  if (uri == nullptr || !adresse_application(uri)) {
    // Called before this method returns, unlike the normal path where the result comes later from
    // the main loop. A caller must be ready for both.
    if (suite) suite(false);
    return;
  }
  // The values travel as the function's arguments: no text of theirs becomes script.
  GVariantDict arguments;
  g_variant_dict_init(&arguments, nullptr);
  g_variant_dict_insert(&arguments, "cle", "s", jeton_.c_str());
  g_variant_dict_insert(&arguments, "nature", "s", nature);
  g_variant_dict_insert(&arguments, "nom", "s", nom.c_str());
  g_variant_dict_insert(&arguments, "charge", "s", charge.c_str());
  // The typeof test makes a page that has not yet installed its receiver answer false instead of
  // raising an error.
  static constexpr const char corps[] =
      "return typeof window.__korvexRecevoir === 'function' && window.__korvexRecevoir(cle, nature, nom, charge);";
  // The -1 says that the script text ends at its zero. The null world name runs it in the page's
  // own world, where the receiver is defined.
  webkit_web_view_call_async_javascript_function(
      vue_, corps, -1, g_variant_dict_end(&arguments), nullptr, nullptr, nullptr,
      +[](GObject* source, GAsyncResult* resultat, gpointer donnees) {
        // Takes back the heap copy made below, so it is freed whether the call succeeded or
        // failed.
        std::unique_ptr<std::function<void(bool)>> rappel(static_cast<std::function<void(bool)>*>(donnees));
        GError* erreur = nullptr;
        JSCValue* valeur = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), resultat, &erreur);
        // Only a boolean true counts as accepted. A script error gives a null value, and a value
        // of another type is not converted: both count as false.
        bool accepte = valeur != nullptr && jsc_value_is_boolean(valeur) && jsc_value_to_boolean(valeur);
        if (valeur) g_object_unref(valeur);
        g_clear_error(&erreur);
        // Events pass no continuation, so the stored function can be empty.
        if (*rappel) (*rappel)(accepte);
      },
      new std::function<void(bool)>(std::move(suite)));
}

void CoquilleGtk::emettre(std::string_view nom, const Json& charge) {
  // Copies of everything: the name is only a view, and the caller's data may be gone when the main
  // loop gets here. The JSON is written on the calling side, before queuing, and the page is
  // touched only from the main loop.
  struct EnRoute {
    std::shared_ptr<bool> vivant;
    CoquilleGtk* coquille;
    std::string nom, charge;
  };
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      +[](gpointer p) -> gboolean {
        auto* e = static_cast<EnRoute*>(p);
        // No continuation: an event that the page does not take is lost without an error.
        if (*e->vivant) e->coquille->appeler_page("evenement", e->nom, e->charge, nullptr);
        return G_SOURCE_REMOVE;
      },
      new EnRoute{vivant_, this, std::string(nom), ecrire_json(charge)},
      +[](gpointer p) { delete static_cast<EnRoute*>(p); });
}

void CoquilleGtk::presenter_fenetre() {
  // After destruction there is nothing left to bring forward.
  if (detruite_) return;
  GtkWindow* w = GTK_WINDOW(fenetre_);
  gtk_window_deiconify(w);
  // A window manager that prevents focus stealing wants a fresh time stamp from the server.
  GdkWindow* g = gtk_widget_get_window(fenetre_);
  if (g != nullptr && GDK_IS_X11_WINDOW(g)) gtk_window_present_with_time(w, gdk_x11_get_server_time(g));
  else gtk_window_present(w);
}

// Answers whether the window must stay open for now: true when the page has been asked, false when
// the caller may close at once. After an acceptance nothing more happens here, and the window goes
// when the page calls `fenetre.destroy`.
bool CoquilleGtk::demande_fermeture() {
  if (!ecoute_fermeture_) return false;  // nobody asked: the window closes
  // The lambda keeps its own share of the flag, because the page's answer may come after this
  // object has gone. The flag is read before `this` is used.
  auto vivant = vivant_;
  appeler_page("fermeture", "", "null", [this, vivant](bool accepte) {
    // A page that cannot be asked (gone, crashed, reloading) does not keep the window open.
    if (!accepte && *vivant) detruire_plus_tard();
  });
  return true;
}

// Destroys the window from the main loop, never inside the handler that asks for it. It may be
// called several times: the first source to run sets `detruite_` through `sur_destruction`, and
// the others then do nothing.
void CoquilleGtk::detruire_plus_tard() {
  using Cible = std::pair<std::shared_ptr<bool>, CoquilleGtk*>;
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      +[](gpointer p) -> gboolean {
        auto* cible = static_cast<Cible*>(p);
        if (*cible->first && !cible->second->detruite_) gtk_widget_destroy(cible->second->fenetre_);
        return G_SOURCE_REMOVE;
      },
      new Cible(vivant_, this), +[](gpointer p) { delete static_cast<Cible*>(p); });
}

void CoquilleGtk::sur_destruction() {
  // GTK may emit "destroy" more than once for a widget; the application must hear of the end once.
  if (detruite_) return;
  // Set before the application is called, so that an event sent to the page from there is already
  // turned away by `appeler_page`.
  detruite_ = true;
  if (app_) {
    // The program ends with the window: whatever query holds the book stops, so that closing the
    // book below does not wait on it.
    demander_fin(*app_);
    sur_evenement_fenetre(*app_, EvenementFenetre::detruite);
  }
  // Comes last: the main loop is left only after the application has handled the end of the
  // window.
  gtk_main_quit();
}

// ---------------------------------------------------------------------------------------------
// Second launches.

void CoquilleGtk::accueillir_seconds_lancements(GardeInstance& garde) {
  // Only the address is kept, so the guard must stay alive as long as the descriptor is watched.
  garde_ = &garde;
  g_unix_fd_add(garde.descripteur(), G_IO_IN, +[](gint, GIOCondition, gpointer self) -> gboolean {
    auto* c = static_cast<CoquilleGtk*>(self);
    while (auto reception = c->garde_->accepter()) c->lire_lancement(std::move(reception));
    // The watch stays in place for later launches. The loop above has taken every connection that
    // was waiting, since one wake-up can stand for several.
    return G_SOURCE_CONTINUE;
  }, this);
}

// Reads one launch without blocking the window: each time data arrives, one step of the reading is
// done. The payload owns the `Reception`, and removing the source frees it on every outcome.
void CoquilleGtk::lire_lancement(std::unique_ptr<Reception> reception) {
  struct EnCours {
    std::shared_ptr<bool> vivant;
    CoquilleGtk* coquille;
    std::unique_ptr<Reception> reception;
  };
  // Taken before the payload is built, because `reception` is moved into it in the same call.
  int fd = reception->descripteur();
  g_unix_fd_add_full(
      G_PRIORITY_DEFAULT, fd, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR),
      +[](gint, GIOCondition, gpointer p) -> gboolean {
        auto* e = static_cast<EnCours*>(p);
        switch (e->reception->lire()) {
          case Reception::Etape::en_cours:
            // The message is not whole yet: wait for the next data.
            return G_SOURCE_CONTINUE;
          case Reception::Etape::refuse:
            // Dropped without being acknowledged.
            return G_SOURCE_REMOVE;
          case Reception::Etape::recu:
            break;
        }
        if (*e->vivant && e->coquille->app_) {
          // The second launch's folder goes along with its arguments, so that the application has
          // both.
          const Lancement& l = e->reception->lancement();
          rappel_instance_unique(*e->coquille->app_, l.arguments, l.dossier);
        }
        // Acknowledged once handled: the second launch ends knowing its book was passed on.
        e->reception->acquitter();
        return G_SOURCE_REMOVE;
      },
      new EnCours{vivant_, this, std::move(reception)}, +[](gpointer p) { delete static_cast<EnCours*>(p); });
}

}  // namespace korvex::coquille
