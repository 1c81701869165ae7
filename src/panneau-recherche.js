// The search panel: search and replace across the whole book.
//
// Not built yet: these are the hooks the workshop and the entry module call, with the interface
// they keep once it is. Until then the panel does not open.

/** Shows the panel and searches the selected text. */
export function ouvrirRecherche() {}

/** Keeps the workshop's context ({ etat, toutEnregistrer, aller, apresRemplacement, figer }). */
export function preparerRecherche(_contexte) {}

/** Empties and closes the panel (a book opened or closed). */
export function reinitialiserRecherche() {}
