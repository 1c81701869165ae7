// The author's place in a screen that draws itself again: the focused control (with its text
// selection) and the scroll position, taken back once the new content is drawn. Controls carry a
// `data-cle` that names them across drawings; a screen names what it shows (a card, a note) so
// that the scroll position comes back only on the same one.

/** Sets the focus on `cible` and, for a text, its selection back. */
export function focaliser(cible, debut, fin) {
  cible.focus({ preventScroll: true });
  if (debut !== null && debut !== undefined && 'setSelectionRange' in cible) {
    try {
      cible.setSelectionRange(debut, fin);
    } catch {
      // A control without a text selection.
    }
  }
}

/**
 * The place kept for the screen whose root `vue()` answers.
 *
 * @param {() => HTMLElement} vue
 */
export function creerReprise(vue) {
  let memoire = null;
  return {
    /** Notes the focused control and the scroll position, just before the content goes. */
    retenir(objet) {
      const actif = document.activeElement;
      if (actif && actif !== document.body && vue().contains(actif) && actif.dataset.cle) {
        memoire = {
          objet,
          cle: actif.dataset.cle,
          debut: actif.selectionStart ?? null,
          fin: actif.selectionEnd ?? null,
          haut: vue().scrollTop,
        };
      } else if (!memoire || vue().contains(actif)) {
        memoire = { objet, cle: null, haut: vue().scrollTop };
      }
    },

    /**
     * Takes back the focus (when nothing else took it meanwhile) and, on the same object, the
     * scroll position. `fin` says that the object is drawn: what is left is then forgotten.
     */
    retrouver(objet, fin) {
      if (!memoire) return;
      const actif = document.activeElement;
      const libre = !actif || actif === document.body || vue().contains(actif);
      const cible = memoire.cle ? vue().querySelector(`[data-cle="${CSS.escape(memoire.cle)}"]`) : null;
      if (cible && libre && !cible.disabled) {
        focaliser(cible, memoire.debut, memoire.fin);
        memoire.cle = null;
      }
      if (fin) {
        vue().scrollTop = memoire.objet === objet ? memoire.haut : 0;
        memoire = null;
      }
    },

    /** Forgets the place kept. */
    oublier() {
      memoire = null;
    },
  };
}
