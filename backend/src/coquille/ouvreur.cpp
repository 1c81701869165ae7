/*
 * Hands addresses and files to the desktop through GIO. Both entry points check their input first
 * and answer a refusal straight through rappel. An address then goes to the default handler; a
 * file goes to the file manager over the session bus, or its folder goes to the default handler
 * when that fails. The callback travels through GIO's untyped user data as a heap object that the
 * completion function takes back.
 */
#include "coquille/ouvreur.hpp"

#include <gio/gio.h>

#include <filesystem>

#include "coquille/regles.hpp"

namespace korvex::coquille {
namespace {

namespace fs = std::filesystem;

// Launches the default handler of `uri`; `rappel` gets the launcher's own error text.
void lancer_uri(const std::string& uri, RappelOuvreur rappel) {
  g_app_info_launch_default_for_uri_async(
      uri.c_str(), nullptr, nullptr,
      +[](GObject*, GAsyncResult* resultat, gpointer donnees) {
        // Takes back the object allocated for this call, so it is freed on both the success and
        // the failure path.
        std::unique_ptr<RappelOuvreur> suite(static_cast<RappelOuvreur*>(donnees));
        GError* erreur = nullptr;
        if (g_app_info_launch_default_for_uri_finish(resultat, &erreur)) {
          (*suite)({});
          return;
        }
        std::string texte = erreur ? erreur->message : "the address could not be opened";
        g_clear_error(&erreur);
        (*suite)(std::unexpected(texte));
      },
      new RappelOuvreur(std::move(rappel)));
}

std::string uri_fichier(const fs::path& chemin) {
  gchar* uri = g_filename_to_uri(chemin.c_str(), nullptr, nullptr);
  std::string texte = uri ? uri : "";
  g_free(uri);
  return texte;
}

}  // namespace

void ouvrir_adresse(const std::string& url, RappelOuvreur rappel) {
  if (!adresse_ouvrable(url)) {
    rappel(std::unexpected(std::string("openUrl refused: only http, https, mailto and tel addresses are opened")));
    return;
  }
  lancer_uri(url, std::move(rappel));
}

void montrer_dans_dossier(const std::string& chemin, RappelOuvreur rappel) {
  fs::path p(chemin);
  std::error_code ec;
  // With ec passed, a failing lookup counts as a missing file instead of throwing.
  if (!p.is_absolute() || !fs::exists(p, ec)) {
    rappel(std::unexpected(std::string("revealItemInDir: no such file")));
    return;
  }
  struct Demande {
    std::string dossier;  // the fallback: the folder's address
    RappelOuvreur rappel;
  };
  auto* demande = new Demande{uri_fichier(p.parent_path()), std::move(rappel)};
  GVariantBuilder uris;
  g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
  g_variant_builder_add(&uris, "s", uri_fichier(p).c_str());
  // The file manager's own interface selects the file; without a session bus or a file
  // manager that offers it, the folder is opened instead.
  // (No address: no bus to ask, and no autolaunch either.)
  GDBusConnection* bus = g_getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr
                             ? nullptr
                             : g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus == nullptr) {
    // The builder is normally consumed by g_variant_new; on this path nothing consumes it, so it
    // must be cleared here.
    g_variant_builder_clear(&uris);
    std::unique_ptr<Demande> d(demande);
    lancer_uri(d->dossier, std::move(d->rappel));
    return;
  }
  g_dbus_connection_call(
      bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
      "ShowItems", g_variant_new("(ass)", &uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
      +[](GObject* source, GAsyncResult* resultat, gpointer donnees) {
        std::unique_ptr<Demande> d(static_cast<Demande*>(donnees));
        GVariant* v = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), resultat, nullptr);
        // Null stands for any failed call, the 5000 ms timeout included, and leads to the folder.
        if (v != nullptr) {
          g_variant_unref(v);
          d->rappel({});
          return;
        }
        lancer_uri(d->dossier, std::move(d->rappel));
      },
      demande);
  // The pending call keeps its own reference to the connection, so ours can go now.
  g_object_unref(bus);
}

}  // namespace korvex::coquille
