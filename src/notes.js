// The notes screen and the note beside the text.
//
// Not built yet: these are the hooks the workshop, its views and the entry module call, with the
// interface they keep once it is. Until then the view stays empty and nothing is pending.

/** Keeps the workshop's context ({ etat, ecrire }). */
export function preparerNotes(_contexte) {}

/** Sends the pending note, then draws the screen into `vue-notes`. */
export async function dessinerNotes() {}

/** Sends the pending note; true when everything is written. Never rejects. */
export async function enregistrerNote() {
  return true;
}

/** Makes a note the chosen one for the next drawing. */
export async function montrerNote(_id) {}

/** Forgets pending sends, the chosen note and the tag filter; closes the note beside the text. */
export function reinitialiserNotes() {}

/** Redraws the note beside the text when one is open. */
export async function dessinerACote() {}

/** Opens or closes the note beside the text. */
export async function basculerACote() {}
