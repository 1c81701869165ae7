// The author's place in a screen that draws itself again: the focused control (with its text
// selection) and the scroll position, taken back once the new content is drawn. Controls carry a
// `data-cle` that names them across drawings; a screen names what it shows (a card, a note) so
// that the scroll position comes back only on the same one.
//
// A drawing reads the book while the author goes on typing in the form on the screen, so the old
// form stays until the new one is complete and the two are swapped in one step (`poser`). What
// was typed in the old form after the drawing began is not in what the drawing read: the new
// field of the same name takes it over and announces it as an input, so that the new form sends
// it. Only the text fields of the same object are carried over: another card starts afresh.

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
  /** The object the view shows, as its last `poser` named it. */
  let objetPose;
  /** The number of the latest input in the view, and each field's latest. */
  let frappes = 0;
  const derniereFrappe = new WeakMap();
  let ecoute = false;

  /** The text fields typed in since `depuis`: their names, kinds and values. */
  function tapesDepuis(depuis) {
    return [...vue().querySelectorAll('input[data-cle], textarea[data-cle]')]
      .filter((champ) => (derniereFrappe.get(champ) ?? -1) > depuis && (champ.tagName === 'TEXTAREA' || champ.type === 'text'))
      .map((champ) => ({ cle: champ.dataset.cle, balise: champ.tagName, valeur: champ.value }));
  }

  return {
    /**
     * The mark of a drawing that begins, taken before its first wait: what is typed after it is
     * carried over by `poser`.
     */
    debut() {
      if (!ecoute) {
        ecoute = true;
        vue().addEventListener('input', (ev) => derniereFrappe.set(ev.target, ++frappes), true);
      }
      return frappes;
    },

    /**
     * Puts the new drawing of `objet` in the view in one step: `remplacer()` swaps the content;
     * what was typed since the mark `depuis` in the same object's fields is carried over, then the
     * focus, the selection and the scroll position are taken back.
     */
    poser(objet, depuis, remplacer) {
      const tapes = objetPose === objet ? tapesDepuis(depuis) : [];
      this.retenir(objet);
      remplacer();
      objetPose = objet;
      for (const { cle, balise, valeur } of tapes) {
        const champ = vue().querySelector(`[data-cle="${CSS.escape(cle)}"]`);
        if (!champ || champ.tagName !== balise || champ.disabled || champ.value === valeur) continue;
        champ.value = valeur;
        champ.dispatchEvent(new Event('input', { bubbles: true }));
      }
      this.retrouver(objet, true);
    },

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

    /** Forgets the place kept and what the view shows. */
    oublier() {
      memoire = null;
      objetPose = undefined;
    },
  };
}
