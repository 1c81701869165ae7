// The story bible's screen (characters, places and objects) in the workshop's row of views.
//
// The screen itself is not built yet: these are the hooks the workshop and its views call, with
// the interface they keep once it is. Until then the view stays empty and nothing is pending.

/** Keeps the workshop's context ({ etat, ouvrir }); draws nothing. */
export function preparerBible(_contexte) {}

/** Sends the pending card, then draws the screen into `vue-bible`. */
export async function dessinerBible() {}

/** Sends the pending character and card; true when everything is written. Never rejects. */
export async function enregistrerPersonnage() {
  return true;
}

/** Shows a character's card at the next drawing. */
export async function montrerPersonnage(_id) {}

/** Shows a place's or object's card at the next drawing. */
export async function montrerElement(_id, _sorte) {}

/** Forgets pending sends and the selection (a book opened or closed). */
export function reinitialiserBible() {}
