/*
 * Answers WebKit's requests for the korvex scheme from the pages carried in the program. A request
 * passes through the method check, the address, the page lookup and the decompression, and a step
 * that fails ends it with its own status. Every path goes out through repondre, so error answers
 * carry the same headers as the pages.
 */
#include "coquille/schema.hpp"

#include <string>

#include "pages/pages.hpp"
#include "coquille/regles.hpp"

namespace korvex::coquille {
namespace {

void repondre(WebKitURISchemeRequest* requete, guint statut, std::string_view type, std::string corps) {
  // The size is taken before the move, which leaves corps without its text.
  gsize taille = corps.size();
  auto* octets = new std::string(std::move(corps));
  // The bytes are not copied: GBytes points into the heap string and deletes it when the last
  // reference goes, which may be after this function returns.
  GBytes* bytes = g_bytes_new_with_free_func(octets->data(), octets->size(),
                                             +[](gpointer p) { delete static_cast<std::string*>(p); }, octets);
  GInputStream* flux = g_memory_input_stream_new_from_bytes(bytes);
  // The stream keeps its own reference to the bytes, as the response below does to the stream.
  g_bytes_unref(bytes);

  WebKitURISchemeResponse* reponse = webkit_uri_scheme_response_new(flux, static_cast<gint64>(taille));
  g_object_unref(flux);
  webkit_uri_scheme_response_set_status(reponse, statut, nullptr);
  // The bare MIME type here; the charset travels in the Content-Type header.
  std::string mime(type.substr(0, type.find(';')));
  webkit_uri_scheme_response_set_content_type(reponse, mime.c_str());
  SoupMessageHeaders* entetes = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(entetes, "Content-Type", std::string(type).c_str());
  soup_message_headers_append(entetes, "Content-Security-Policy",
                              std::string(pages::politique_securite_contenu).c_str());
  soup_message_headers_append(entetes, "Cache-Control", "no-store");
  soup_message_headers_append(entetes, "X-Content-Type-Options", "nosniff");
  webkit_uri_scheme_response_set_http_headers(reponse, entetes);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(requete, reponse);
  g_object_unref(reponse);
}

void servir(WebKitURISchemeRequest* requete, gpointer) {
  const char* methode = webkit_uri_scheme_request_get_http_method(requete);
  // A request that reports no method is treated as GET.
  std::string_view m = methode ? methode : "GET";
  if (m != "GET" && m != "HEAD") {
    repondre(requete, 405, "text/plain; charset=utf-8", "Method not allowed");
    return;
  }
  auto chemin = chemin_page(webkit_uri_scheme_request_get_uri(requete));
  // A refused address and an unknown page both end as null, hence one 404 for either.
  const pages::Page* page = chemin ? pages::trouver_page(*chemin) : nullptr;
  if (page == nullptr) {
    repondre(requete, 404, "text/plain; charset=utf-8", "Not found");
    return;
  }
  auto octets = pages::decompresser(*page);
  if (!octets) {
    repondre(requete, 500, "text/plain; charset=utf-8", octets.error());
    return;
  }
  // HEAD is handed the same answer as GET, body included.
  repondre(requete, 200, page->type, std::move(*octets));
}

}  // namespace

void enregistrer_schema(WebKitWebContext* contexte) {
  webkit_web_context_register_uri_scheme(contexte, "korvex", servir, nullptr, nullptr);
  WebKitSecurityManager* securite = webkit_web_context_get_security_manager(contexte);
  webkit_security_manager_register_uri_scheme_as_secure(securite, "korvex");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(securite, "korvex");
}

}  // namespace korvex::coquille
