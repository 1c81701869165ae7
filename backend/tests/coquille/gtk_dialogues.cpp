// The native dialogs, shown for real (under a virtual display) and answered as the user would:
// each test finds the dialog among GTK's windows, checks what it shows and gives a response.

#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <fstream>
#include <optional>

#include "coquille/dialogues.hpp"
#include "essais.hpp"

namespace fs = std::filesystem;

namespace korvex::coquille {
namespace {

using essais::DossierTemporaire;

// Each test follows the same path: call a dialogue_ function with rappel(), fetch the widget with
// dialogue<T>(), inspect it, respond to it, then let attendre_reponse() run the loop until
// reponse_ is filled. The function under test returns before the answer exists, so nothing may be
// read from reponse_ without that wait.
class Dialogues : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The file chooser keeps its settings: in memory here, with no session bus to reach dconf.
    g_setenv("GSETTINGS_BACKEND", "memory", TRUE);
    // gtk_init_check reports a missing display where gtk_init would end the process, so it becomes
    // an ordinary test failure. The variable above must be set first, as the settings backend is
    // chosen on first use.
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display";
  }

  void SetUp() override {
    parent_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_widget_show(parent_);
  }
  void TearDown() override {
    gtk_widget_destroy(parent_);
    tourner_jusqua([] { return true; });
  }

  // Runs the main loop until `condition` holds. The dialogs answer after file-system queries
  // of their own, so the loop waits for events; a tick wakes it to look again, and the deadline
  // only keeps a broken test from hanging.
  template <class F>
  bool tourner_jusqua(F condition) {
    // The unary plus turns the lambda into the plain function pointer GLib expects. The TRUE given
    // to the iteration below makes it block until some source is ready, hence the need for a tick
    // every 10 ms.
    guint tic = g_timeout_add(10, +[](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    // In microseconds on the monotonic clock, so 30 seconds from now whatever happens to the
    // system time.
    const gint64 echeance = g_get_monotonic_time() + 30 * G_USEC_PER_SEC;
    while (!condition() && g_get_monotonic_time() < echeance) g_main_context_iteration(nullptr, TRUE);
    // The tick asks to continue each time it fires, so it lives until it is removed by its id.
    g_source_remove(tic);
    // Asked once more to tell success from a passed deadline. A condition is therefore called
    // again after it has held, and must give the same result.
    return condition();
  }

  // The dialog of this type that the function showed.
  template <class T>
  T* dialogue(GType type) {
    // Stays null if no such window shows before the deadline, so callers check the result before
    // using it.
    GtkWindow* trouve = nullptr;
    tourner_jusqua([&] {
      GList* fenetres = gtk_window_list_toplevels();
      // There is no early exit: if several visible windows match, the last in the list is kept.
      // Tests therefore close one dialog before showing the next.
      for (GList* f = fenetres; f != nullptr; f = f->next)
        if (G_TYPE_CHECK_INSTANCE_TYPE(f->data, type) && gtk_widget_get_visible(GTK_WIDGET(f->data)))
          trouve = GTK_WINDOW(f->data);
      // The list belongs to the caller but the windows in it do not, so only the list is freed.
      g_list_free(fenetres);
      return trouve != nullptr;
    });
    // The type was checked at run time against `type`, not against T: the caller must pass the
    // GType that goes with the structure it asks for.
    return reinterpret_cast<T*>(trouve);
  }

  // The answer given to the page, once the dialog is closed.
  std::optional<Json> attendre_reponse() {
    // Past the deadline the result is still empty, which differs from a JSON null, a real answer.
    tourner_jusqua([&] { return reponse_.has_value(); });
    return reponse_;
  }

  // The callback holds a pointer to the fixture, so it must not run after the test has ended.
  RappelDialogue rappel() {
    return [this](Json r) { reponse_ = std::move(r); };
  }

  // Labels come in the order of the action area's children, so tests check the place of the
  // buttons as well as their text.
  std::vector<std::string> libelles_boutons(GtkDialog* d) {
    std::vector<std::string> libelles;
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS  // the plain way to read a dialog's buttons
    GList* enfants = gtk_container_get_children(GTK_CONTAINER(gtk_dialog_get_action_area(d)));
    G_GNUC_END_IGNORE_DEPRECATIONS
    for (GList* e = enfants; e != nullptr; e = e->next)
      if (GTK_IS_BUTTON(e->data)) libelles.emplace_back(gtk_button_get_label(GTK_BUTTON(e->data)));
    g_list_free(enfants);
    return libelles;
  }

  GtkWindow* parent() { return GTK_WINDOW(parent_); }

  // Created in SetUp and destroyed in TearDown; the dialogs are expected to be transient for it.
  GtkWidget* parent_ = nullptr;
  std::optional<Json> reponse_;
};

TEST_F(Dialogues, QuestionAvecSesLibellesEtSaReponse) {
  const struct {
    gint reponse;
    bool attendu;
  } cas[] = {{GTK_RESPONSE_OK, true}, {GTK_RESPONSE_CANCEL, false}, {GTK_RESPONSE_DELETE_EVENT, false}};
  // Closing the window by its frame gives DELETE_EVENT and must count as a no, just like the
  // cancel button.
  for (const auto& c : cas) {
    // Without this the answer of the previous turn would satisfy the wait at once, and the new one
    // would not be looked at.
    reponse_.reset();
    dialogue_question(parent(),
                      {"Quitter sans enregistrer ?", "Modifications", GenreMessage::avertissement, "_Quitter", "Rester"},
                      rappel());
    auto* d = dialogue<GtkMessageDialog>(GTK_TYPE_MESSAGE_DIALOG);
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(d)), "Modifications");
    EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(d)));
    EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(d)), parent());
    GtkMessageType type{};
    g_object_get(d, "message-type", &type, nullptr);
    EXPECT_EQ(type, GTK_MESSAGE_WARNING);
    // Shown as written: the underscore is no mnemonic.
    EXPECT_EQ(libelles_boutons(GTK_DIALOG(d)), (std::vector<std::string>{"Rester", "_Quitter"}));
    // Emits the same response signal as a click on the matching button.
    gtk_dialog_response(GTK_DIALOG(d), c.reponse);
    EXPECT_EQ(attendre_reponse(), Json(c.attendu));
  }
}

TEST_F(Dialogues, MessageSelonSonGenre) {
  dialogue_message(parent(), {"Le livre est abîmé.", std::nullopt, GenreMessage::erreur}, rappel());
  auto* d = dialogue<GtkMessageDialog>(GTK_TYPE_MESSAGE_DIALOG);
  ASSERT_NE(d, nullptr);
  // No title was given, so the window falls back to the program's name.
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(d)), "Korvex");
  GtkMessageType type{};
  gchar* texte = nullptr;
  // The text property comes back as a new string that the caller must free; the type is a plain
  // enum value.
  g_object_get(d, "message-type", &type, "text", &texte, nullptr);
  EXPECT_EQ(type, GTK_MESSAGE_ERROR);
  EXPECT_STREQ(texte, "Le livre est abîmé.");
  g_free(texte);
  EXPECT_EQ(libelles_boutons(GTK_DIALOG(d)), std::vector<std::string>{"OK"});
  gtk_dialog_response(GTK_DIALOG(d), GTK_RESPONSE_OK);
  // A message has no choice to report: its answer is null, which still proves that the callback
  // ran.
  EXPECT_EQ(attendre_reponse(), Json(nullptr));
}

TEST_F(Dialogues, OuvrirAvecDesFiltresSansCasse) {
  DossierTemporaire dossier;
  essais::ecrire_fichier(dossier / "ROMAN.KORVEX", "x");
  essais::ecrire_fichier(dossier / "notes.txt", "x");
  OptionsOuverture o;
  o.titre = "Ouvrir un livre";
  o.multiple = true;
  o.chemin_defaut = dossier.chemin().native();
  // motif_extension gives an optional; "korvex" is a plain extension, so it holds a value here.
  o.filtres = {{"Livres Korvex", {*motif_extension("korvex")}}};
  dialogue_ouvrir(parent(), o, rappel());

  auto* d = dialogue<GtkFileChooserDialog>(GTK_TYPE_FILE_CHOOSER_DIALOG);
  ASSERT_NE(d, nullptr);
  auto* chooser = GTK_FILE_CHOOSER(d);
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(d)), "Ouvrir un livre");
  EXPECT_EQ(gtk_file_chooser_get_action(chooser), GTK_FILE_CHOOSER_ACTION_OPEN);
  EXPECT_TRUE(gtk_file_chooser_get_select_multiple(chooser));
  GSList* filtres = gtk_file_chooser_list_filters(chooser);
  ASSERT_EQ(g_slist_length(filtres), 1u);
  auto* filtre = GTK_FILE_FILTER(filtres->data);
  // The filter belongs to the chooser and outlives this list, so it can still be used below.
  g_slist_free(filtres);
  EXPECT_STREQ(gtk_file_filter_get_name(filtre), "Livres Korvex");
  for (auto [nom, passe] : {std::pair{"ROMAN.KORVEX", true}, {"Roman.korvex", true}, {"notes.txt", false}}) {
    GtkFileFilterInfo info{};
    // The filter is asked directly about names that need not exist on disk. `contains` declares
    // which fields are filled in; a rule needing an undeclared one would not match.
    info.contains = GtkFileFilterFlags(GTK_FILE_FILTER_DISPLAY_NAME | GTK_FILE_FILTER_FILENAME);
    info.display_name = nom;
    info.filename = nom;
    EXPECT_EQ(gtk_file_filter_filter(filtre, &info), passe) << nom;
  }

  const std::string livre = (dossier / "ROMAN.KORVEX").native();
  ASSERT_TRUE(gtk_file_chooser_select_filename(chooser, livre.c_str()));
  // The chooser loads its folder asynchronously, so the selection may take effect only after some
  // turns of the loop. Responding before that could hand back an empty list.
  tourner_jusqua([&] {
    GSList* choisis = gtk_file_chooser_get_filenames(chooser);
    bool pret = choisis != nullptr;
    g_slist_free_full(choisis, g_free);
    return pret;
  });
  gtk_dialog_response(GTK_DIALOG(d), GTK_RESPONSE_ACCEPT);
  // With several files allowed the answer is an array, even for a single choice.
  EXPECT_EQ(attendre_reponse(), Json::array({livre}));
}

TEST_F(Dialogues, DossierAnnuleRepondNull) {
  OptionsOuverture o;
  o.dossier = true;
  dialogue_ouvrir(parent(), o, rappel());
  auto* d = dialogue<GtkFileChooserDialog>(GTK_TYPE_FILE_CHOOSER_DIALOG);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(gtk_file_chooser_get_action(GTK_FILE_CHOOSER(d)), GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER);
  gtk_dialog_response(GTK_DIALOG(d), GTK_RESPONSE_CANCEL);
  // Cancelling gives null, not an empty text or list.
  EXPECT_EQ(attendre_reponse(), Json(nullptr));
}

TEST_F(Dialogues, EnregistrerSousUnNomProposeAvecConfirmation) {
  DossierTemporaire dossier;
  const std::string existant = (dossier / "Rapport d'erreur.txt").native();
  essais::ecrire_fichier(existant, "ancien");
  // The first turn proposes a name that is not on disk, the second one that is; only the second
  // should bring up the confirmation.
  for (const std::string& chemin : {(dossier / "Nouveau.txt").native(), existant}) {
    reponse_.reset();
    OptionsEnregistrement o;
    o.chemin_defaut = chemin;
    dialogue_enregistrer(parent(), o, rappel());
    auto* d = dialogue<GtkFileChooserDialog>(GTK_TYPE_FILE_CHOOSER_DIALOG);
    ASSERT_NE(d, nullptr);
    auto* chooser = GTK_FILE_CHOOSER(d);
    EXPECT_EQ(gtk_file_chooser_get_action(chooser), GTK_FILE_CHOOSER_ACTION_SAVE);
    EXPECT_TRUE(gtk_file_chooser_get_do_overwrite_confirmation(chooser));
    gchar* nom = gtk_file_chooser_get_current_name(chooser);
    // The default is a full path: its last part must appear as the name, and its folder is checked
    // next.
    EXPECT_EQ(fs::path(chemin).filename(), nom);
    g_free(nom);
    // The proposed folder is read before the name can be accepted.
    ASSERT_TRUE(tourner_jusqua([&] {
      // Null for as long as the chooser has no current folder, otherwise a new string to free.
      gchar* courant = gtk_file_chooser_get_current_folder(chooser);
      bool pret = courant != nullptr && dossier.chemin() == courant;
      g_free(courant);
      return pret;
    }));

    // An existing file: the chooser asks (in a loop of its own) before replacing it.
    int confirmations = 0;
    // Run from a timer, because the confirmation's own loop holds up the gtk_dialog_response call
    // below until somebody answers it. The lambda captures nothing, so that it converts to a GLib
    // callback; the counter comes in through the pointer.
    auto repondre_confirmation = [](gpointer p) -> gboolean {
      GList* fenetres = gtk_window_list_toplevels();
      for (GList* f = fenetres; f != nullptr; f = f->next)
        if (GTK_IS_MESSAGE_DIALOG(f->data) && gtk_widget_get_visible(GTK_WIDGET(f->data))) {
          ++*static_cast<int*>(p);
          gtk_dialog_response(GTK_DIALOG(f->data), GTK_RESPONSE_ACCEPT);
        }
      g_list_free(fenetres);
      return G_SOURCE_CONTINUE;
    };
    guint veille = g_timeout_add(10, repondre_confirmation, &confirmations);
    gtk_dialog_response(GTK_DIALOG(d), GTK_RESPONSE_ACCEPT);
    EXPECT_EQ(attendre_reponse(), Json(chemin));
    // The timer points at `confirmations`, a local of this turn, so it must be gone before the
    // turn ends. A fatal assertion placed between its creation and this line would return with it
    // still running.
    g_source_remove(veille);
    EXPECT_EQ(confirmations, chemin == existant ? 1 : 0) << chemin;
  }
}

}  // namespace
}  // namespace korvex::coquille
