// The statistics screen, the goals and the daily-goal bar.
//
// Not built yet: these are the hooks the workshop, its views and the entry module call, with the
// interface they keep once it is. Until then the view stays as the page has it and the bar hidden.

/** Refreshes the daily-goal bar ({ celebrer }); always resolves. */
export async function majProgression(_options) {}

/** Keeps the workshop's context ({ etat, recharger }). */
export function preparerStatistiques(_contexte) {}

/** Draws the statistics screen into `vue-stats`. */
export async function dessinerStatistiques() {}
