// The kinds of book a new book can be, in the order the wizard offers them (the first is chosen
// by default), and the first branch of titles each one gives a new book.
//
// A kind fixes the depth of the tree for good (`niveaux`) and proposes a word goal. For a
// collection the goal is one story's, so it is stored per top-level node (`objectifParNiveau0`)
// rather than for the whole book. Names and help lines are the texts "genres.<kind>.nom" and
// "genres.<kind>.aide"; the levels' names "genres.<kind>.niveaux.<n>" (see `vocabulaire`).

import { vocabulaire } from '../commun/i18n.js';

const genre = (id, niveaux, objectif, objectifParNiveau0) =>
  Object.freeze({ id, niveaux, objectif, objectifParNiveau0, unite: 'mots' });

export const GENRES = Object.freeze([
  genre('roman', 3, 80000, false),
  genre('nouvelle', 2, 7000, true),
  genre('jeunesse', 2, 30000, false),
]);

/**
 * The kind with this id, or undefined.
 *
 * @param {string} id
 */
export function genreDe(id) {
  return GENRES.find((g) => g.id === id);
}

/**
 * The titles of a new book's first branch, one per level from the top down: each level's name in
 * the interface language followed by " 1" ("Partie 1", "Chapitre 1", "Scène 1" for a novel in
 * French). An unknown kind gives no title.
 *
 * @param {string} id
 * @returns {string[]}
 */
export function chaineInitiale(id) {
  const g = genreDe(id);
  if (!g) return [];
  return Array.from({ length: g.niveaux }, (_, n) => `${vocabulaire(g.id, n)} 1`);
}
