// The help menu, the guide, the error report, the about box, the sample book and the welcome
// screens.
//
// Not built yet: these are the hooks the entry module calls, with the interface they keep once it
// is. Until then the menu does not open and the welcome screens count as seen.

/** Shows the help menu near `_element`. */
export function menuAide(_element, _ouvrir) {}

export function ouvrirGuide() {}

export async function ouvrirRapport() {}

export function ouvrirAPropos() {}

/** Creates the sample book and opens it with `_ouvrir`. */
export async function ouvrirExemple(_ouvrir) {}

/** Whether the welcome screens were seen (or local storage cannot be read). */
export function bienvenueDejaVue() {
  return true;
}

/** Shows the welcome screens ({ creer, exemple }). */
export function ouvrirBienvenue(_actions) {}
