#pragma once
// The native dialogs the page asks for: open files or a folder, save a file, ask a question,
// show a message. Each is modal to `parent`, runs on the GTK main thread without blocking it,
// and calls `rappel` exactly once, on the main thread, when it is closed.
//
// Answers: open → a path, a list of paths with `multiple`, or null when cancelled; save → a path
// or null (an existing file is confirmed by the dialog itself); ask → true or false; message →
// null.

#include <functional>

#include <gtk/gtk.h>

#include "application/json.hpp"
#include "coquille/regles.hpp"

namespace korvex::coquille {

using RappelDialogue = std::function<void(Json)>;

void dialogue_ouvrir(GtkWindow* parent, const OptionsOuverture& options, RappelDialogue rappel);
void dialogue_enregistrer(GtkWindow* parent, const OptionsEnregistrement& options, RappelDialogue rappel);
void dialogue_question(GtkWindow* parent, const OptionsQuestion& options, RappelDialogue rappel);
void dialogue_message(GtkWindow* parent, const OptionsMessage& options, RappelDialogue rappel);

}  // namespace korvex::coquille
