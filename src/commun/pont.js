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

import { t } from './i18n.js';

const shell = () => window.korvex;

/** The book files' extension, without the dot. */
export const EXTENSION = 'korvex';

// The longest message the page logs, in UTF-16 code units.
const LONGUEUR_JOURNAL = 500;

/**
 * A text with every lone surrogate (a UTF-16 half of a pair, without its other half) replaced by
 * U+FFFD. Such a text cannot be written as UTF-8, and the backend refuses it; it comes from a
 * paste, a cut in the middle of a pair or a broken file name. Written by hand because
 * String.prototype.toWellFormed is too recent for some web views.
 *
 * @param {string} s
 * @returns {string}
 */
export function bienForme(s) {
  if (!/[\uD800-\uDFFF]/.test(s)) return s;
  let r = '';
  let debut = 0;
  for (let i = 0; i < s.length; i++) {
    const c = s.charCodeAt(i);
    if (c < 0xd800 || c > 0xdfff) continue;
    if (c <= 0xdbff) {
      const suivant = s.charCodeAt(i + 1);
      if (suivant >= 0xdc00 && suivant <= 0xdfff) {
        i++;
        continue;
      }
    }
    r += s.slice(debut, i) + '\uFFFD';
    debut = i + 1;
  }
  return r + s.slice(debut);
}

/**
 * A copy of a command's arguments in which every text, keys of objects included and at any
 * depth, is well formed (`bienForme`). Numbers, booleans and null pass unchanged; arrays and
 * plain objects are copied.
 *
 * @param {unknown} valeur
 * @returns {unknown}
 */
export function nettoyerArguments(valeur) {
  if (typeof valeur === 'string') return bienForme(valeur);
  if (Array.isArray(valeur)) return valeur.map(nettoyerArguments);
  if (valeur !== null && typeof valeur === 'object') {
    const proto = Object.getPrototypeOf(valeur);
    if (proto !== Object.prototype && proto !== null) return valeur;
    const copie = {};
    for (const [cle, v] of Object.entries(valeur)) copie[bienForme(cle)] = nettoyerArguments(v);
    return copie;
  }
  return valeur;
}

// Runs a backend command; resolves with its answer, rejects with its error text. Every text of
// the arguments is made well formed first (see `bienForme`).
export function invoke(nom, args = {}) {
  return shell().invoke(nom, nettoyerArguments(args));
}

// Subscribes to a backend event; resolves with the function that unsubscribes.
export function listen(nom, rappel) {
  return shell().evenements.listen(nom, rappel);
}

// The page element with this id.
// Whole files cross to the backend and back as Base64 text (`lire_fichier`, `ecrire_fichier`).

// Bytes turned into characters at a time: one call with a long file's bytes as its arguments
// would overflow.
const TRANCHE_BASE64 = 0x8000;

/**
 * The Base64 text (standard alphabet, "=" completion) of bytes.
 *
 * @param {Uint8Array} octets
 * @returns {string}
 */
export function enBase64(octets) {
  const morceaux = [];
  for (let i = 0; i < octets.length; i += TRANCHE_BASE64) {
    morceaux.push(String.fromCharCode.apply(null, octets.subarray(i, i + TRANCHE_BASE64)));
  }
  return btoa(morceaux.join(''));
}

/**
 * The bytes of a Base64 text.
 *
 * @param {string} texte
 * @returns {Uint8Array}
 */
export function deBase64(texte) {
  const brut = atob(texte);
  const octets = new Uint8Array(brut.length);
  for (let i = 0; i < brut.length; i++) octets[i] = brut.charCodeAt(i);
  return octets;
}

export const $ = (id) => document.getElementById(id);

/**
 * The shell's native dialogs, as described at the top of this file: `open`, `save`, `ask`
 * (resolves true or false) and `message` (resolves when closed).
 */
export const dialogue = Object.freeze({
  open: (options) => shell().dialogue.open(options),
  save: (options) => shell().dialogue.save(options),
  ask: (texte, options) => shell().dialogue.ask(texte, options),
  message: (texte, options) => shell().dialogue.message(texte, options),
});

/** The current window: title, full screen, close request and destruction. */
export const fenetre = Object.freeze({
  setTitle: (titre) => shell().fenetre.setTitle(titre),
  setFullscreen: (oui) => shell().fenetre.setFullscreen(oui),
  isFullscreen: () => shell().fenetre.isFullscreen(),
  onCloseRequested: (rappel) => shell().fenetre.onCloseRequested(rappel),
  destroy: () => shell().fenetre.destroy(),
});

/** The system's opener: `openUrl` opens a web address in the browser. */
export const opener = Object.freeze({
  openUrl: (url) => shell().opener.openUrl(url),
});

/** The program itself: `getVersion` answers its version, for the about box. */
export const application = Object.freeze({
  getVersion: () => shell().app.getVersion(),
});

/**
 * Writes a message to the program's log: the message as text, cut to its first 500 UTF-16 code
 * units. Does not wait and ignores every failure. Callers pass messages only, never text of the
 * book.
 *
 * @param {unknown} message
 */
export function journaliser(message) {
  try {
    const texte = String(message).slice(0, LONGUEUR_JOURNAL);
    // A cut inside a surrogate pair leaves a lone half; `invoke` turns it into U+FFFD.
    Promise.resolve(invoke('journaliser', { message: texte })).catch(() => {});
  } catch {
    // No log: nothing else to do.
  }
}

/** The text of a failure: the backend's error texts unchanged, an exception's message. */
export function texteDe(e) {
  try {
    if (typeof e === 'string') return e;
    if (e instanceof Error && e.message) return e.message;
    return String(e);
  } catch {
    return '?';
  }
}

/**
 * The common failure report: logs the failure's text, then shows it whole in a native error
 * dialog titled `erreur.titre`. Resolves when the author has closed the dialog; never rejects.
 *
 * @param {unknown} e
 * @returns {Promise<void>}
 */
export async function erreur(e) {
  const texte = texteDe(e);
  journaliser(texte);
  try {
    await dialogue.message(texte, { title: t('erreur.titre'), kind: 'error' });
  } catch {
    // The dialog could not be shown: the failure is in the log.
  }
}
