// The page's only door to the desktop shell and the backend.
//
// The shell (or, in browser tests, the bench's shim) gives every page one global object,
// `window.korvex`; this module is the only one that touches it. Its shape:
//
//   invoke(nom, args) → Promise: the command's JSON answer; rejects with the error text (a string)
//   dialogue.open({ title, directory, multiple, defaultPath, filters: [{ name, extensions }] })
//                     → Promise of a path, a list of paths when `multiple`, or null when cancelled
//   dialogue.save({ title, defaultPath, filters }) → Promise of a path or null (overwrite is confirmed natively)
//   dialogue.ask(texte, { title, kind, okLabel, cancelLabel }) → Promise of true or false
//   dialogue.message(texte, { title, kind }) → Promise, resolved when the dialog is closed
//                     (kind: "info", "warning" or "error")
//   evenements.listen(nom, rappel) → Promise of an unlisten function; rappel({ event, payload })
//   fenetre.setTitle(titre), fenetre.setFullscreen(oui), fenetre.isFullscreen() → Promise
//   fenetre.onCloseRequested(rappel) → Promise of an unlisten function: the window's close button
//                     calls rappel() and does nothing else; the page closes by fenetre.destroy()
//   fenetre.destroy() → Promise: destroys the window, which closes the open book and ends the program
//   opener.openUrl(url) → Promise: http, https, mailto and tel addresses only
//   opener.revealItemInDir(chemin) → Promise: shows a file in its folder
//   app.getVersion() → Promise of the program's version

const shell = () => window.korvex;

// Runs a backend command; resolves with its answer, rejects with its error text.
export function invoke(nom, args = {}) {
  return shell().invoke(nom, args);
}

// Subscribes to a backend event; resolves with the function that unsubscribes.
export function listen(nom, rappel) {
  return shell().evenements.listen(nom, rappel);
}

// The page element with this id.
export const $ = (id) => document.getElementById(id);
