#include "serveur.hpp"

#include <array>
#include <cerrno>
#include <csignal>
#include <expected>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <glib-unix.h>
#include <libsoup/soup.h>
#include <sys/random.h>
#include <unistd.h>

#include "application/demarrage.hpp"
#include "livre/livre_ouvert.hpp"
#include "pages/pages.hpp"

namespace korvex::banc {
namespace {

constexpr std::string_view entete_jeton = "X-Korvex-Jeton";
constexpr std::string_view prefixe_invoke = "/invoke/";

// 32 random bytes from the kernel, as 64 lower-case hexadecimal digits.
std::string jeton_aleatoire() {
  std::array<unsigned char, 32> octets{};
  std::size_t lus = 0;
  while (lus < octets.size()) {
    ssize_t n = getrandom(octets.data() + lus, octets.size() - lus, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category(), "getrandom");
    }
    lus += static_cast<std::size_t>(n);
  }
  static constexpr char chiffres[] = "0123456789abcdef";
  std::string jeton;
  for (unsigned char o : octets) {
    jeton += chiffres[o >> 4];
    jeton += chiffres[o & 0xF];
  }
  return jeton;
}

// Equality whose duration does not depend on where the texts differ.
bool egaux_temps_constant(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char difference = 0;
  for (std::size_t i = 0; i < a.size(); ++i)
    difference = static_cast<unsigned char>(difference | (a[i] ^ b[i]));
  return difference == 0;
}

// A percent-decoded path segment; none when it escapes a "/" or a NUL.
std::optional<std::string> decoder(std::string_view encode) {
  std::unique_ptr<char, decltype(&g_free)> texte(
      g_uri_unescape_segment(encode.data(), encode.data() + encode.size(), "/"), &g_free);
  if (!texte) return std::nullopt;
  return std::string(texte.get());
}

void repondre(SoupServerMessage* msg, guint statut, const char* type, std::string_view corps) {
  soup_server_message_set_status(msg, statut, nullptr);
  soup_server_message_set_response(msg, type, SOUP_MEMORY_COPY, corps.data(), corps.size());
}

void repondre_json(SoupServerMessage* msg, std::string_view corps) {
  repondre(msg, SOUP_STATUS_OK, "application/json", corps);
}

void refuser(SoupServerMessage* msg, guint statut) {
  repondre(msg, statut, "text/plain; charset=utf-8", soup_status_get_phrase(statut));
}

std::string_view corps_requete(SoupServerMessage* msg) {
  SoupMessageBody* corps = soup_server_message_get_request_body(msg);
  return {corps->data != nullptr ? corps->data : "", static_cast<std::size_t>(corps->length)};
}

// ---------------------------------------------------------------------------------------------
// Events.

// The shell as the HTTP mode plays it: every event goes to every open stream of /evenements;
// with no stream open, it is lost, as an event that the page does not listen to. There is no
// window to bring forward.
class CoquilleHttp final : public Coquille {
 public:
  CoquilleHttp() = default;
  CoquilleHttp(const CoquilleHttp&) = delete;
  CoquilleHttp& operator=(const CoquilleHttp&) = delete;
  ~CoquilleHttp() override { fermer(); }

  // Any thread. Off the main loop's thread the event is handed to the main loop, so the shell
  // must outlive the main loop's last iteration.
  void emettre(std::string_view nom, const Json& charge) override {
    std::string bloc = "event: " + std::string(nom) + "\ndata: " + ecrire_json(charge) + "\n\n";
    if (g_main_context_is_owner(g_main_context_default())) return diffuser(bloc);
    struct Envoi {
      CoquilleHttp* coquille;
      std::string bloc;
    };
    g_idle_add(
        [](gpointer p) -> gboolean {
          std::unique_ptr<Envoi> envoi(static_cast<Envoi*>(p));
          envoi->coquille->diffuser(envoi->bloc);
          return G_SOURCE_REMOVE;
        },
        new Envoi{this, std::move(bloc)});
  }
  void presenter_fenetre() override {}

  // Main thread: answers the request with a stream that stays open until the client leaves.
  void ouvrir_flux(SoupServerMessage* msg) {
    soup_server_message_set_status(msg, SOUP_STATUS_OK, nullptr);
    SoupMessageHeaders* entetes = soup_server_message_get_response_headers(msg);
    soup_message_headers_set_content_type(entetes, "text/event-stream", nullptr);
    soup_message_headers_set_encoding(entetes, SOUP_ENCODING_CHUNKED);
    SoupMessageBody* corps = soup_server_message_get_response_body(msg);
    soup_message_body_set_accumulate(corps, FALSE);
    static constexpr std::string_view ouverture = ": ouvert\n\n";  // a comment: clients ignore it
    soup_message_body_append(corps, SOUP_MEMORY_STATIC, ouverture.data(), ouverture.size());
    g_object_ref(msg);
    gulong fini = g_signal_connect(msg, "finished", G_CALLBACK(sur_fin), this);
    gulong coupe = g_signal_connect(msg, "disconnected", G_CALLBACK(sur_fin), this);
    flux_.push_back({msg, fini, coupe});
  }

  // Main thread: lets every stream go.
  void fermer() {
    for (const Flux& f : flux_) liberer(f);
    flux_.clear();
  }

 private:
  struct Flux {
    SoupServerMessage* msg;
    gulong fini;
    gulong coupe;
  };

  static void liberer(const Flux& f) {
    g_signal_handler_disconnect(f.msg, f.fini);
    g_signal_handler_disconnect(f.msg, f.coupe);
    g_object_unref(f.msg);
  }

  static void sur_fin(SoupServerMessage* msg, gpointer moi) {
    auto& flux = static_cast<CoquilleHttp*>(moi)->flux_;
    std::erase_if(flux, [msg](const Flux& f) {
      if (f.msg != msg) return false;
      liberer(f);
      return true;
    });
  }

  void diffuser(const std::string& bloc) {
    for (const Flux& f : flux_) {
      soup_message_body_append(soup_server_message_get_response_body(f.msg), SOUP_MEMORY_COPY,
                               bloc.data(), bloc.size());
      soup_server_message_unpause(f.msg);
    }
  }

  std::vector<Flux> flux_;
};

// ---------------------------------------------------------------------------------------------
// Commands in flight.

// A command's request, held paused until its answer comes back to the main loop's thread.
struct Attente {
  Attente(SoupServerMessage* m, std::shared_ptr<const bool> ouvert)
      : msg(SOUP_SERVER_MESSAGE(g_object_ref(m))), serveur_ouvert(std::move(ouvert)) {
    coupure = g_signal_connect(msg, "disconnected", G_CALLBACK(sur_coupure), this);
    soup_server_message_pause(msg);
  }
  Attente(const Attente&) = delete;
  Attente& operator=(const Attente&) = delete;
  ~Attente() {
    g_signal_handler_disconnect(msg, coupure);
    g_object_unref(msg);
  }

  // Any thread: hands the answer to the main loop, which writes it and frees this.
  void livrer(std::string texte) {
    corps = std::move(texte);
    g_idle_add(&Attente::ecrire, this);
  }

  static gboolean ecrire(gpointer p) {
    std::unique_ptr<Attente> attente(static_cast<Attente*>(p));
    if (*attente->serveur_ouvert && !attente->coupee) {
      repondre_json(attente->msg, attente->corps);
      soup_server_message_unpause(attente->msg);
    }
    return G_SOURCE_REMOVE;
  }

  static void sur_coupure(SoupServerMessage*, gpointer p) { static_cast<Attente*>(p)->coupee = true; }

  SoupServerMessage* msg;
  std::shared_ptr<const bool> serveur_ouvert;
  gulong coupure = 0;
  bool coupee = false;
  std::string corps;
};

// ---------------------------------------------------------------------------------------------
// The server.

class ServeurBanc {
 public:
  ServeurBanc(Application& app, PlateformeBanc& plateforme, CoquilleHttp& coquille)
      : app_(app), plateforme_(plateforme), coquille_(coquille), jeton_(jeton_aleatoire()),
        serveur_(soup_server_new(nullptr, nullptr)) {
    soup_server_add_handler(serveur_, nullptr, &ServeurBanc::rappel, this, nullptr);
  }
  ServeurBanc(const ServeurBanc&) = delete;
  ServeurBanc& operator=(const ServeurBanc&) = delete;

  // Nothing is answered after this: answers still to come are dropped.
  ~ServeurBanc() {
    *ouvert_ = false;
    coquille_.fermer();
    soup_server_disconnect(serveur_);
    g_object_unref(serveur_);
  }

  // Listens on 127.0.0.1; answers the port.
  std::expected<std::uint16_t, std::string> ecouter(std::uint16_t port) {
    GError* erreur = nullptr;
    if (!soup_server_listen_local(serveur_, port, SOUP_SERVER_LISTEN_IPV4_ONLY, &erreur)) {
      std::string texte = erreur->message;
      g_error_free(erreur);
      return std::unexpected(texte);
    }
    GSList* uris = soup_server_get_uris(serveur_);
    int reel = uris != nullptr ? g_uri_get_port(static_cast<GUri*>(uris->data)) : -1;
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
    if (reel <= 0) return std::unexpected(std::string("no listening port"));
    hote_ = "127.0.0.1:" + std::to_string(reel);
    origine_ = "http://" + hote_;
    return static_cast<std::uint16_t>(reel);
  }

  const std::string& jeton() const { return jeton_; }
  std::string adresse() const { return origine_ + "/"; }

 private:
  static void rappel(SoupServer*, SoupServerMessage* msg, const char* chemin, GHashTable* requete,
                     gpointer moi) {
    static_cast<ServeurBanc*>(moi)->traiter(msg, chemin != nullptr ? chemin : "", requete);
  }

  // The request comes to this bench, from its own page or from no page at all.
  bool de_chez_nous(SoupMessageHeaders* entetes) const {
    const char* hote = soup_message_headers_get_one(entetes, "Host");
    const char* origine = soup_message_headers_get_one(entetes, "Origin");
    return hote != nullptr && hote == hote_ && (origine == nullptr || origine == origine_);
  }

  bool jeton_valide(const char* presente) const {
    return presente != nullptr && egaux_temps_constant(presente, jeton_);
  }

  void traiter(SoupServerMessage* msg, std::string_view chemin, GHashTable* requete) {
    SoupMessageHeaders* reponse = soup_server_message_get_response_headers(msg);
    soup_message_headers_replace(reponse, "Content-Security-Policy",
                                 std::string(pages::politique_securite_contenu).c_str());
    soup_message_headers_replace(reponse, "X-Content-Type-Options", "nosniff");
    soup_message_headers_replace(reponse, "Cache-Control", "no-store");

    SoupMessageHeaders* entetes = soup_server_message_get_request_headers(msg);
    if (!de_chez_nous(entetes)) return refuser(msg, SOUP_STATUS_FORBIDDEN);
    std::string_view methode = soup_server_message_get_method(msg);

    if (chemin.starts_with(prefixe_invoke) || chemin == "/banc") {
      if (!jeton_valide(soup_message_headers_get_one(entetes, entete_jeton.data())))
        return refuser(msg, SOUP_STATUS_FORBIDDEN);
      if (methode != SOUP_METHOD_POST) return refuser(msg, SOUP_STATUS_METHOD_NOT_ALLOWED);
      if (chemin == "/banc") return controle(msg);
      return invoquer(msg, chemin.substr(prefixe_invoke.size()), entetes);
    }
    if (chemin == "/evenements") {
      const char* jeton = requete != nullptr
                              ? static_cast<const char*>(g_hash_table_lookup(requete, "jeton"))
                              : nullptr;
      if (!jeton_valide(jeton)) return refuser(msg, SOUP_STATUS_FORBIDDEN);
      if (methode != SOUP_METHOD_GET) return refuser(msg, SOUP_STATUS_METHOD_NOT_ALLOWED);
      return coquille_.ouvrir_flux(msg);
    }
    if (methode != SOUP_METHOD_GET && methode != SOUP_METHOD_HEAD)
      return refuser(msg, SOUP_STATUS_METHOD_NOT_ALLOWED);
    servir_page(msg, chemin);
  }

  void servir_page(SoupServerMessage* msg, std::string_view chemin) {
    auto nom = chemin.starts_with('/') ? decoder(chemin.substr(1)) : std::nullopt;
    const pages::Page* page = nom ? pages::trouver_page(*nom) : nullptr;
    if (page == nullptr) return refuser(msg, SOUP_STATUS_NOT_FOUND);
    auto octets = pages::decompresser(*page);
    if (!octets) return refuser(msg, SOUP_STATUS_INTERNAL_SERVER_ERROR);
    repondre(msg, SOUP_STATUS_OK, std::string(page->type).c_str(), *octets);
  }

  // The arguments are the body's JSON value (an empty body is null, as a request without
  // "args" on standard input); a body sent as application/octet-stream is a call that carried
  // raw bytes.
  void invoquer(SoupServerMessage* msg, std::string_view nom_encode, SoupMessageHeaders* entetes) {
    auto nom = decoder(nom_encode);
    if (!nom) return refuser(msg, SOUP_STATUS_NOT_FOUND);
    const char* type = soup_message_headers_get_content_type(entetes, nullptr);
    bool octets = type != nullptr && g_ascii_strcasecmp(type, "application/octet-stream") == 0;
    Json arguments = nullptr;
    std::string_view corps = corps_requete(msg);
    if (!octets && !corps.empty()) {
      auto lu = lire_json(corps);
      if (!lu) return repondre_json(msg, texte_erreur(lu.error()));
      arguments = std::move(*lu);
    }
    auto* attente = new Attente(msg, ouvert_);
    bool connue = gestionnaire_commandes(
        app_, Requete{*nom, std::move(arguments), octets,
                      [attente](Reponse r) { attente->livrer(texte_reponse(r)); }});
    if (!connue) attente->livrer(texte_erreur(commande_inconnue(*nom)));
  }

  void controle(SoupServerMessage* msg) {
    auto lu = lire_json(corps_requete(msg));
    if (!lu) return repondre_json(msg, texte_erreur(lu.error()));
    repondre_json(msg, traiter_controle(app_, plateforme_, *lu));
  }

  Application& app_;
  PlateformeBanc& plateforme_;
  CoquilleHttp& coquille_;
  const std::string jeton_;
  std::string hote_;
  std::string origine_;
  std::shared_ptr<bool> ouvert_ = std::make_shared<bool>(true);
  SoupServer* serveur_;
};

// Standard input is read and dropped; its end stops the bench.
gboolean sur_entree(gint fd, GIOCondition, gpointer boucle) {
  char tampon[4096];
  ssize_t n = read(fd, tampon, sizeof tampon);
  if (n > 0 || (n < 0 && (errno == EINTR || errno == EAGAIN))) return G_SOURCE_CONTINUE;
  g_main_loop_quit(static_cast<GMainLoop*>(boucle));
  return G_SOURCE_REMOVE;
}

gboolean sur_signal(gpointer boucle) {
  g_main_loop_quit(static_cast<GMainLoop*>(boucle));
  return G_SOURCE_CONTINUE;
}

}  // namespace

int servir_http(PlateformeBanc& plateforme, std::uint16_t port, std::ostream& sortie) {
  CoquilleHttp coquille;  // first made, last gone: events sent during the shutdown still find it
  auto app = std::make_unique<Application>(plateforme, coquille);
  preparer_application(*app);
  GMainLoop* boucle = g_main_loop_new(nullptr, FALSE);
  int code = 0;
  {
    ServeurBanc serveur(*app, plateforme, coquille);
    auto ecoute = serveur.ecouter(port);
    if (!ecoute) {
      std::cerr << "korvex-banc: cannot listen on 127.0.0.1:" << port << ": " << ecoute.error()
                << '\n';
      code = 1;
    } else {
      std::array sources{
          g_unix_signal_add(SIGTERM, sur_signal, boucle),
          g_unix_signal_add(SIGINT, sur_signal, boucle),
          g_unix_fd_add(STDIN_FILENO, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
                        sur_entree, boucle),
      };
      Json pret = Json::object();
      pret["adresse"] = serveur.adresse();
      pret["jeton"] = serveur.jeton();
      pret["version"] = KORVEX_VERSION;
      sortie << ecrire_json(pret) << std::endl;
      g_main_loop_run(boucle);
      for (guint source : sources) {
        if (GSource* s = g_main_context_find_source_by_id(nullptr, source)) g_source_destroy(s);
      }
    }
  }
  // The worker pool runs what is still queued and stops; the answers it hands to the main loop
  // find the server closed and are dropped. The end asked first: a runaway query on a book would
  // keep its worker, and the bench, for ever.
  demander_fin(*app);
  app.reset();
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  g_main_loop_unref(boucle);
  return code;
}

}  // namespace korvex::banc
