/*
 * Turns the option structures into GTK dialogs and their closing into one JSON answer. Each public
 * function builds its dialog completely, then hands it to one of two show helpers, which return at
 * once; the answer comes later from the main loop through the "response" signal. State needed
 * until then lives on the heap, owned by the signal connection and freed with it. The handlers
 * keep one order: compute the result while the dialog still exists, move the callback out of the
 * state, release the dialog, and only then call back.
 */
#include "coquille/dialogues.hpp"

#include <filesystem>
#include <memory>

#include "application/langue.hpp"

namespace korvex::coquille {
namespace {

namespace fs = std::filesystem;

// The patterns of one filter are alternatives: a file matching one of them is listed. An empty
// list adds no filter, so the chooser then hides nothing.
void ajouter_filtres(GtkFileChooser* chooser, const std::vector<Filtre>& filtres) {
  for (const Filtre& f : filtres) {
    GtkFileFilter* filtre = gtk_file_filter_new();
    gtk_file_filter_set_name(filtre, f.nom.c_str());
    for (const std::string& motif : f.motifs) gtk_file_filter_add_pattern(filtre, motif.c_str());
    gtk_file_chooser_add_filter(chooser, filtre);  // takes the floating reference
  }
}

// What the chooser answers once accepted.
Json choix(GtkFileChooser* chooser, bool liste) {
  // GTK hands over both the list and its strings, so both are freed once the paths are in the
  // array.
  GSList* noms = gtk_file_chooser_get_filenames(chooser);
  Json chemins = Json::array();
  for (GSList* n = noms; n != nullptr; n = n->next) chemins.push_back(static_cast<const char*>(n->data));
  g_slist_free_full(noms, g_free);
  // The shape follows the request, not the number of picks: with `liste`, one chosen file still
  // gives an array of one path; without it, the answer is a bare path, or null if GTK returned no
  // name.
  if (liste) return chemins;
  return chemins.empty() ? Json(nullptr) : chemins[0];
}

// Shows a native file chooser; `rappel` receives `choix` or null.
void montrer_selecteur(GtkFileChooserNative* natif, bool liste, RappelDialogue rappel) {
  struct Etat {
    bool liste;
    RappelDialogue rappel;
  };
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(natif), TRUE);
  g_signal_connect_data(
      natif, "response",
      G_CALLBACK(+[](GtkNativeDialog* dialogue, gint reponse, gpointer donnees) {
        auto* etat = static_cast<Etat*>(donnees);
        // Cancelling or closing the chooser arrives here as another response code and gives null.
        // The file names must be read before the unref below.
        Json resultat = reponse == GTK_RESPONSE_ACCEPT ? choix(GTK_FILE_CHOOSER(dialogue), etat->liste) : Json(nullptr);
        RappelDialogue suite = std::move(etat->rappel);
        g_object_unref(dialogue);  // the reference taken when it was made; frees `etat` too
        suite(std::move(resultat));
      }),
      new Etat{liste, std::move(rappel)}, +[](gpointer p, GClosure*) { delete static_cast<Etat*>(p); },
      GConnectFlags{});
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(natif));
}

// `info` leaves the switch and shares the final return.
GtkMessageType type_message(GenreMessage g) {
  switch (g) {
    case GenreMessage::avertissement:
      return GTK_MESSAGE_WARNING;
    case GenreMessage::erreur:
      return GTK_MESSAGE_ERROR;
    case GenreMessage::info:
      break;
  }
  return GTK_MESSAGE_INFO;
}

// A button whose label is shown as written (an underscore is not a mnemonic).
void ajouter_bouton(GtkDialog* dialogue, const std::string& libelle, gint reponse) {
  GtkWidget* bouton = gtk_button_new_with_label(libelle.c_str());
  // Without this the button could not become the default one that the callers ask for.
  gtk_widget_set_can_default(bouton, TRUE);
  // Showing the dialog does not show the children added to it, so each button is shown here.
  gtk_widget_show(bouton);
  gtk_dialog_add_action_widget(dialogue, bouton, reponse);
}

// Shows a message dialog; `rappel` receives what `lire` makes of the response.
void montrer_message(GtkWidget* dialogue, std::function<Json(gint)> lire, RappelDialogue rappel) {
  struct Etat {
    std::function<Json(gint)> lire;
    RappelDialogue rappel;
  };
  g_signal_connect_data(
      dialogue, "response",
      G_CALLBACK(+[](GtkDialog* d, gint reponse, gpointer donnees) {
        auto* etat = static_cast<Etat*>(donnees);
        // Closing the window without a button also comes through here, as
        // GTK_RESPONSE_DELETE_EVENT, so `lire` must accept codes that belong to no button.
        Json resultat = etat->lire(reponse);
        RappelDialogue suite = std::move(etat->rappel);
        gtk_widget_destroy(GTK_WIDGET(d));  // frees `etat` too
        suite(std::move(resultat));
      }),
      new Etat{std::move(lire), std::move(rappel)}, +[](gpointer p, GClosure*) { delete static_cast<Etat*>(p); },
      GConnectFlags{});
  gtk_widget_show(dialogue);
}

GtkWidget* nouveau_message(GtkWindow* parent, GtkMessageType type, const std::string& texte,
                           const std::optional<std::string>& titre) {
  // The text goes through "%s" because the argument is a printf format: a message such as "100 %
  // done" must be shown as written. No stock buttons are made, so the callers have to add theirs.
  GtkWidget* d = gtk_message_dialog_new(parent, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                        type, GTK_BUTTONS_NONE, "%s", texte.c_str());
  gtk_window_set_title(GTK_WINDOW(d), titre.value_or("Korvex").c_str());
  return d;
}

}  // namespace

void dialogue_ouvrir(GtkWindow* parent, const OptionsOuverture& o, RappelDialogue rappel) {
  auto action = o.dossier ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
  std::string titre = o.titre.value_or(o.dossier ? bilingue("Choisir un dossier", "Choose a folder")
                                                 : bilingue("Ouvrir", "Open"));
  GtkFileChooserNative* natif = gtk_file_chooser_native_new(titre.c_str(), parent, action, nullptr, nullptr);
  auto* chooser = GTK_FILE_CHOOSER(natif);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  gtk_file_chooser_set_select_multiple(chooser, o.multiple);
  // Filters are left out for a folder, where file name patterns have no use.
  if (!o.dossier) ajouter_filtres(chooser, o.filtres);
  if (o.chemin_defaut && !o.chemin_defaut->empty()) {
    // The starting place falls back step by step: a folder is opened, an existing file is
    // preselected, and otherwise the parent folder is opened if it exists. For a missing
    // /a/b/c.txt with /a/b present, the chooser starts in /a/b. The `ec` overloads turn a file
    // system error into a plain "no" instead of an exception.
    std::error_code ec;
    fs::path p(*o.chemin_defaut);
    if (fs::is_directory(p, ec)) gtk_file_chooser_set_current_folder(chooser, p.c_str());
    else if (fs::exists(p, ec)) gtk_file_chooser_set_filename(chooser, p.c_str());
    else if (p.has_parent_path() && fs::is_directory(p.parent_path(), ec))
      gtk_file_chooser_set_current_folder(chooser, p.parent_path().c_str());
  }
  // The same flag sets selection and answer shape, so `multiple` always yields a list unless
  // cancelled.
  montrer_selecteur(natif, o.multiple, std::move(rappel));
}

void dialogue_enregistrer(GtkWindow* parent, const OptionsEnregistrement& o, RappelDialogue rappel) {
  std::string titre = o.titre.value_or(bilingue("Enregistrer", "Save"));
  GtkFileChooserNative* natif =
      gtk_file_chooser_native_new(titre.c_str(), parent, GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
  auto* chooser = GTK_FILE_CHOOSER(natif);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  ajouter_filtres(chooser, o.filtres);
  if (o.chemin_defaut && !o.chemin_defaut->empty()) {
    fs::path p(*o.chemin_defaut);
    std::error_code ec;
    // Folder and name are set apart because the file to save may not exist yet: /a/b/c.txt opens
    // /a/b with "c.txt" typed in, while a bare "c.txt" only fills in the name.
    if (p.has_parent_path() && fs::is_directory(p.parent_path(), ec))
      gtk_file_chooser_set_current_folder(chooser, p.parent_path().c_str());
    if (p.has_filename()) gtk_file_chooser_set_current_name(chooser, p.filename().c_str());
  }
  montrer_selecteur(natif, false, std::move(rappel));
}

void dialogue_question(GtkWindow* parent, const OptionsQuestion& o, RappelDialogue rappel) {
  GtkWidget* d = nouveau_message(parent, o.genre ? type_message(*o.genre) : GTK_MESSAGE_QUESTION, o.texte, o.titre);
  ajouter_bouton(GTK_DIALOG(d), o.libelle_annuler.value_or(bilingue("Annuler", "Cancel")), GTK_RESPONSE_CANCEL);
  ajouter_bouton(GTK_DIALOG(d), o.libelle_ok.value_or("OK"), GTK_RESPONSE_OK);
  // The default is looked up among the buttons already added, so this must follow them. Enter then
  // answers OK.
  gtk_dialog_set_default_response(GTK_DIALOG(d), GTK_RESPONSE_OK);
  // Only the OK button gives true; Cancel, Escape and closing the window all give false.
  montrer_message(d, [](gint r) { return Json(r == GTK_RESPONSE_OK); }, std::move(rappel));
}

void dialogue_message(GtkWindow* parent, const OptionsMessage& o, RappelDialogue rappel) {
  GtkWidget* d = nouveau_message(parent, type_message(o.genre), o.texte, o.titre);
  ajouter_bouton(GTK_DIALOG(d), "OK", GTK_RESPONSE_OK);
  gtk_dialog_set_default_response(GTK_DIALOG(d), GTK_RESPONSE_OK);
  // The response is ignored: however the message is closed, the answer is null.
  montrer_message(d, [](gint) { return Json(nullptr); }, std::move(rappel));
}

}  // namespace korvex::coquille
