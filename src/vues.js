// The workshop's row of views: writing, corkboard, plot grid, bible, notes, statistics and
// continuous reading.
//
// Not built yet: the interface the workshop calls, keeping the writing view.

let courante = 'ecrire';

/** Keeps the host's context ({ etat, ouvrirScene, deplacer, recharger }). */
export function preparerVues(_contexte) {}

/** Back to the writing view, nothing of the previous book left on screen. */
export function reinitialiserVues() {
  courante = 'ecrire';
}

/** Switches to a view. */
export async function afficherVue(nom) {
  courante = nom;
}

/** Redraws the current view from the book. */
export async function rafraichirVue() {}

/** Shows the writing view, then the scene `id`. */
export async function ouvrir(_id) {}

/** The current view's id. */
export function vueCourante() {
  return courante;
}
