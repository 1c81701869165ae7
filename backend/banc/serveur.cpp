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
#include <unordered_map>
#include <vector>

#include <gio/gnetworking.h>
#include <glib-unix.h>
#include <libsoup/soup.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include "application/demarrage.hpp"
#include "livre/livre_ouvert.hpp"
#include "pages/pages.hpp"

namespace korvex::banc {
namespace {

constexpr std::string_view entete_jeton = "X-Korvex-Jeton";
constexpr std::string_view prefixe_invoke = "/invoke/";

// The largest request body read: 256 MiB. Today's largest call is a scene's text (a whole
// 500,000-word book in one scene is about 3 MB of JSON); the import will send files of up to
// 100 MiB in Base64, 134 MiB. A body announced larger is refused with 413 before a byte of it is
// read, and one sent in chunks as soon as it grows past the limit.
constexpr goffset corps_maximal = goffset{256} * 1024 * 1024;

// A connection with no request in progress (just opened, or its last answer written) is closed
// after 30 s, so that a client that leaves connections open cannot hold the bench's descriptors
// for good. A request is in progress from the moment it is read whole to the end of its answer:
// a command still running and an event stream stay open; a request still arriving after 30 s
// (the largest body allowed crosses the loopback in well under a second) does not.
constexpr guint inactivite_maximale_s = 30;

// Once the process has no descriptor left, accepting pauses this long before the next try.
constexpr guint pause_acceptation_ms = 100;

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

// An answer written by hand on a connection taken from libsoup; the connection is closed once it
// is written (or cannot be).
struct EnvoiDirect {
  GIOStream* flux;
  std::string texte;
};

void fermer_apres_envoi(GObject* sortie, GAsyncResult* resultat, gpointer p) {
  std::unique_ptr<EnvoiDirect> envoi(static_cast<EnvoiDirect*>(p));
  g_output_stream_write_all_finish(G_OUTPUT_STREAM(sortie), resultat, nullptr, nullptr);
  g_io_stream_close(envoi->flux, nullptr, nullptr);
  g_object_unref(envoi->flux);
}

// Answers `statut` at once and closes the connection without reading the rest of the request:
// the connection is taken from libsoup, which would otherwise read the whole body first, and the
// answer (with the headers already set on `msg`) is written on it by hand. `msg` may be gone
// when this returns.
void repondre_et_fermer(SoupServerMessage* msg, guint statut) {
  std::string_view phrase = soup_status_get_phrase(statut);
  std::string texte = "HTTP/1.1 " + std::to_string(statut) + " " + std::string(phrase) + "\r\n";
  SoupMessageHeadersIter entetes;
  soup_message_headers_iter_init(&entetes, soup_server_message_get_response_headers(msg));
  const char* nom = nullptr;
  const char* valeur = nullptr;
  while (soup_message_headers_iter_next(&entetes, &nom, &valeur))
    texte += std::string(nom) + ": " + valeur + "\r\n";
  texte += "Content-Type: text/plain; charset=utf-8\r\n";
  texte += "Content-Length: " + std::to_string(phrase.size()) + "\r\n";
  texte += "Connection: close\r\n\r\n" + std::string(phrase);

  GIOStream* flux = soup_server_message_steal_connection(msg);
  if (flux == nullptr) return;
  auto* envoi = new EnvoiDirect{flux, std::move(texte)};
  g_output_stream_write_all_async(g_io_stream_get_output_stream(flux), envoi->texte.data(),
                                  envoi->texte.size(), G_PRIORITY_DEFAULT, nullptr, fermer_apres_envoi,
                                  envoi);
}

// A body sent in chunks (its size unknown at the headers) is refused once it grows too large.
void sur_morceau(SoupServerMessage* msg, GBytes*, gpointer) {
  if (soup_server_message_get_request_body(msg)->length > corps_maximal)
    repondre_et_fermer(msg, SOUP_STATUS_REQUEST_ENTITY_TOO_LARGE);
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
    soup_server_add_early_handler(serveur_, nullptr, &ServeurBanc::rappel_entetes, this, nullptr);
    soup_server_add_handler(serveur_, nullptr, &ServeurBanc::rappel, this, nullptr);
    g_signal_connect(serveur_, "request-read", G_CALLBACK(&ServeurBanc::sur_requete_lue), this);
    g_signal_connect(serveur_, "request-finished", G_CALLBACK(&ServeurBanc::sur_requete_finie), this);
    g_signal_connect(serveur_, "request-aborted", G_CALLBACK(&ServeurBanc::sur_requete_finie), this);
  }
  ServeurBanc(const ServeurBanc&) = delete;
  ServeurBanc& operator=(const ServeurBanc&) = delete;

  // Nothing is answered after this: answers still to come are dropped.
  ~ServeurBanc() {
    *ouvert_ = false;
    arreter_acceptation();
    if (reprise_ != 0) g_source_remove(reprise_);
    for (auto& [port, connexion] : connexions_) connexion->oublier();
    connexions_.clear();
    g_clear_object(&ecoute_);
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
    GSList* ecoutes = soup_server_get_listeners(serveur_);
    if (ecoutes == nullptr) return std::unexpected(std::string("no listening socket"));
    ecoute_ = G_SOCKET(g_object_ref(ecoutes->data));
    g_slist_free(ecoutes);
    reprendre_acceptation();
    hote_ = "127.0.0.1:" + std::to_string(reel);
    origine_ = "http://" + hote_;
    return static_cast<std::uint16_t>(reel);
  }

  const std::string& jeton() const { return jeton_; }
  std::string adresse() const { return origine_ + "/"; }

 private:
  // -------------------------------------------------------------------------------------------
  // Accepting. libsoup's own watch on the listening socket stops for good the first time an
  // accept fails, as it does when the process has no descriptor left. So the bench accepts
  // itself, from a watch of a higher priority on the same socket (libsoup's never runs while
  // this one is ready), and hands each connection to libsoup. When accepting fails, its watch
  // pauses and tries again later; meanwhile waiting clients stay in the socket's queue. (If
  // libsoup's watch runs during that pause, it fails the same way and is gone, or it takes one
  // connection and serves it as usual.)

  void reprendre_acceptation() {
    source_acceptation_ = g_socket_create_source(ecoute_, G_IO_IN, nullptr);
    g_source_set_priority(source_acceptation_, G_PRIORITY_DEFAULT - 1);
    g_source_set_callback(source_acceptation_, G_SOURCE_FUNC(&ServeurBanc::sur_connexion), this, nullptr);
    g_source_attach(source_acceptation_, nullptr);
  }

  void arreter_acceptation() {
    if (source_acceptation_ == nullptr) return;
    g_source_destroy(source_acceptation_);
    g_source_unref(source_acceptation_);
    source_acceptation_ = nullptr;
  }

  static gboolean sur_connexion(GSocket* ecoute, GIOCondition, gpointer moi) {
    auto* serveur = static_cast<ServeurBanc*>(moi);
    GError* erreur = nullptr;
    GSocket* client = g_socket_accept(ecoute, nullptr, &erreur);
    if (client == nullptr) {
      bool rien = g_error_matches(erreur, G_IO_ERROR, G_IO_ERROR_WOULD_BLOCK);
      g_error_free(erreur);
      if (rien) return G_SOURCE_CONTINUE;
      // Out of descriptors (or another failure that trying again at once would only repeat).
      serveur->arreter_acceptation();
      serveur->reprise_ = g_timeout_add(pause_acceptation_ms, &ServeurBanc::fin_pause, serveur);
      return G_SOURCE_REMOVE;
    }
    serveur->confier(client);
    g_object_unref(client);
    return G_SOURCE_CONTINUE;
  }

  static gboolean fin_pause(gpointer moi) {
    auto* serveur = static_cast<ServeurBanc*>(moi);
    serveur->reprise_ = 0;
    serveur->reprendre_acceptation();
    return G_SOURCE_REMOVE;
  }

  // Hands an accepted connection to libsoup, set as libsoup sets its own (no delay on small
  // writes), and keeps an eye on it.
  void confier(GSocket* client) {
    g_socket_set_option(client, IPPROTO_TCP, TCP_NODELAY, TRUE, nullptr);
    GSocketConnection* flux = g_socket_connection_factory_create_connection(client);
    GSocketAddress* locale = g_socket_get_local_address(client, nullptr);
    GSocketAddress* distante = g_socket_get_remote_address(client, nullptr);
    if (distante != nullptr && G_IS_INET_SOCKET_ADDRESS(distante)) {
      guint16 port = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(distante));
      if (auto ancienne = connexions_.find(port); ancienne != connexions_.end())
        ancienne->second->oublier();
      auto& connexion = connexions_[port];
      connexion = std::make_unique<Connexion>(*this, client, port);
      connexion->attendre();
    }
    soup_server_accept_iostream(serveur_, G_IO_STREAM(flux), locale, distante, nullptr);
    if (locale != nullptr) g_object_unref(locale);
    if (distante != nullptr) g_object_unref(distante);
    g_object_unref(flux);
  }

  // -------------------------------------------------------------------------------------------
  // Idle connections. Between two requests libsoup keeps a connection open until the client
  // sends more, and when the client closes it there, libsoup forgets it without closing its
  // socket. So the bench watches the connections it accepted: while no request is in progress
  // on one, a timer runs and the socket is watched for its end. When the timer ends, or the
  // client has closed its side, the bench closes the socket. A request's connection is found
  // by the client's port (every client is on 127.0.0.1).

  class Connexion {
   public:
    Connexion(ServeurBanc& serveur, GSocket* socket, guint16 port)
        : serveur_(serveur), socket_(socket), port_(port) {
      g_object_weak_ref(G_OBJECT(socket_), &Connexion::sur_disparition, this);
    }
    Connexion(const Connexion&) = delete;
    Connexion& operator=(const Connexion&) = delete;
    ~Connexion() { oublier(); }

    // No request in progress: the countdown starts again, and the end of the stream is watched.
    void attendre() {
      arreter();
      minuteur_ = g_timeout_add_seconds(inactivite_maximale_s, &Connexion::expirer, this);
      guet_ = g_socket_create_source(socket_, G_IO_IN, nullptr);
      g_source_set_callback(guet_, G_SOURCE_FUNC(&Connexion::sur_lisible), this, nullptr);
      g_source_attach(guet_, nullptr);
    }
    // A request is in progress.
    void arreter() {
      if (minuteur_ != 0) g_source_remove(minuteur_);
      minuteur_ = 0;
      arreter_guet();
    }
    // The bench stops watching the socket (it ends, or the socket is gone).
    void oublier() {
      arreter();
      if (socket_ != nullptr) g_object_weak_unref(G_OBJECT(socket_), &Connexion::sur_disparition, this);
      socket_ = nullptr;
    }

   private:
    void arreter_guet() {
      if (guet_ == nullptr) return;
      g_source_destroy(guet_);
      g_source_unref(guet_);
      guet_ = nullptr;
    }

    // Closes the socket (libsoup's reads of it then fail, and it lets it go) and forgets it.
    void fermer() {
      g_socket_close(socket_, nullptr);
      serveur_.connexions_.erase(port_);  // destroys this
    }

    static gboolean expirer(gpointer moi) {
      auto* connexion = static_cast<Connexion*>(moi);
      connexion->minuteur_ = 0;
      connexion->fermer();
      return G_SOURCE_REMOVE;
    }

    // Something to read while no request is in progress: either the next request, which
    // libsoup reads (the timer still runs until it is read whole), or the end of the stream.
    static gboolean sur_lisible(GSocket* socket, GIOCondition, gpointer moi) {
      auto* connexion = static_cast<Connexion*>(moi);
      if (g_socket_is_closed(socket)) {  // libsoup closed it (an answer that ended the connection)
        connexion->serveur_.connexions_.erase(connexion->port_);
        return G_SOURCE_REMOVE;
      }
      char octet = 0;
      ssize_t lus = recv(g_socket_get_fd(socket), &octet, 1, MSG_PEEK | MSG_DONTWAIT);
      if (lus < 0 && (errno == EAGAIN || errno == EINTR)) return G_SOURCE_CONTINUE;
      g_source_unref(connexion->guet_);
      connexion->guet_ = nullptr;
      if (lus <= 0) connexion->fermer();
      return G_SOURCE_REMOVE;
    }

    // libsoup let the connection go.
    static void sur_disparition(gpointer moi, GObject*) {
      auto* connexion = static_cast<Connexion*>(moi);
      connexion->socket_ = nullptr;
      connexion->serveur_.connexions_.erase(connexion->port_);  // destroys `connexion`
    }

    ServeurBanc& serveur_;
    GSocket* socket_;  // not held: libsoup owns the connection
    guint16 port_;
    guint minuteur_ = 0;
    GSource* guet_ = nullptr;
  };

  Connexion* connexion_de(SoupServerMessage* msg) {
    GSocketAddress* distante = soup_server_message_get_remote_address(msg);
    if (distante == nullptr || !G_IS_INET_SOCKET_ADDRESS(distante)) return nullptr;
    auto it = connexions_.find(g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(distante)));
    return it != connexions_.end() ? it->second.get() : nullptr;
  }

  static void sur_requete_lue(SoupServer*, SoupServerMessage* msg, gpointer moi) {
    if (Connexion* connexion = static_cast<ServeurBanc*>(moi)->connexion_de(msg)) connexion->arreter();
  }
  static void sur_requete_finie(SoupServer*, SoupServerMessage* msg, gpointer moi) {
    if (Connexion* connexion = static_cast<ServeurBanc*>(moi)->connexion_de(msg)) connexion->attendre();
  }

  // -------------------------------------------------------------------------------------------
  // Requests.

  static void rappel_entetes(SoupServer*, SoupServerMessage* msg, const char* chemin, GHashTable* requete,
                             gpointer moi) {
    static_cast<ServeurBanc*>(moi)->entetes_lus(msg, chemin != nullptr ? chemin : "", requete);
  }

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

  // Whether the request may go on: the host, the origin and the token it needs, and the size
  // of its body.
  std::optional<guint> refus(SoupServerMessage* msg, std::string_view chemin, GHashTable* requete) const {
    SoupMessageHeaders* entetes = soup_server_message_get_request_headers(msg);
    if (!de_chez_nous(entetes)) return SOUP_STATUS_FORBIDDEN;
    if (chemin.starts_with(prefixe_invoke) || chemin == "/banc") {
      if (!jeton_valide(soup_message_headers_get_one(entetes, entete_jeton.data())))
        return SOUP_STATUS_FORBIDDEN;
    } else if (chemin == "/evenements") {
      const char* jeton = requete != nullptr
                              ? static_cast<const char*>(g_hash_table_lookup(requete, "jeton"))
                              : nullptr;
      if (!jeton_valide(jeton)) return SOUP_STATUS_FORBIDDEN;
    }
    if (soup_message_headers_get_encoding(entetes) == SOUP_ENCODING_CONTENT_LENGTH &&
        soup_message_headers_get_content_length(entetes) > corps_maximal)
      return SOUP_STATUS_REQUEST_ENTITY_TOO_LARGE;
    return std::nullopt;
  }

  // The headers are read, the body not yet: a request that is refused is answered now, and its
  // body never read. A body sent in chunks is watched as it comes.
  void entetes_lus(SoupServerMessage* msg, std::string_view chemin, GHashTable* requete) {
    SoupMessageHeaders* reponse = soup_server_message_get_response_headers(msg);
    soup_message_headers_replace(reponse, "Content-Security-Policy",
                                 std::string(pages::politique_securite_contenu).c_str());
    soup_message_headers_replace(reponse, "X-Content-Type-Options", "nosniff");
    soup_message_headers_replace(reponse, "Cache-Control", "no-store");

    if (auto statut = refus(msg, chemin, requete)) return repondre_et_fermer(msg, *statut);
    g_signal_connect(msg, "got-chunk", G_CALLBACK(sur_morceau), nullptr);
  }

  // The whole request is read and `entetes_lus` let it through.
  void traiter(SoupServerMessage* msg, std::string_view chemin, GHashTable*) {
    std::string_view methode = soup_server_message_get_method(msg);
    if (chemin.starts_with(prefixe_invoke) || chemin == "/banc") {
      if (methode != SOUP_METHOD_POST) return refuser(msg, SOUP_STATUS_METHOD_NOT_ALLOWED);
      if (chemin == "/banc") return controle(msg);
      return invoquer(msg, chemin.substr(prefixe_invoke.size()),
                      soup_server_message_get_request_headers(msg));
    }
    if (chemin == "/evenements") {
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
  GSocket* ecoute_ = nullptr;                // libsoup's listening socket, accepted from here
  GSource* source_acceptation_ = nullptr;    // the watch that accepts, none while it pauses
  guint reprise_ = 0;                        // the end of that pause
  std::unordered_map<guint16, std::unique_ptr<Connexion>> connexions_;  // by the client's port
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
