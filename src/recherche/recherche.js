// The page's text matcher: when a piece of text counts as an occurrence of a query. The editor's
// highlighting and selection, the palette and the hover cards use it; the backend's search and
// replace apply the same rules, so that what the page shows and what the backend finds agree.
//
// Texts and queries are arrays of characters, one element per Unicode code point, as spreading a
// string gives them; positions are indexes into those arrays. Folding maps one character to one
// character, so positions in the folded text are positions in the text.
//
// Options: { casse, mot_entier, sans_accents }: case matters, whole words only, accents ignored.
//
// Two character classes differ from the backend's on purpose, because they are the page's own:
// "blank" is the regular-expression class \s (it counts U+FEFF and not U+0085), and "letter or
// digit" is the Unicode categories L and N (the backend uses the Alphabetic property and the
// numeric categories, so a few combining marks and symbols, such as U+0345 or the circled
// letters, count for the backend and not here).

/** The longest context the backend's search gives on each side of a hit, in characters. */
export const CONTEXTE_RECHERCHE = 40;

// The French accents folded when accents are ignored; every other character, accented or not
// (Á, Ñ, Œ…), stays as it is.
const ACCENTS = new Map(
  [
    ['ÀÂÄ', 'A'], ['Ç', 'C'], ['ÈÉÊË', 'E'], ['ÎÏ', 'I'], ['ÔÖ', 'O'], ['ÙÛÜ', 'U'], ['Ÿ', 'Y'],
    ['àâä', 'a'], ['ç', 'c'], ['èéêë', 'e'], ['îï', 'i'], ['ôö', 'o'], ['ùûü', 'u'], ['ÿ', 'y'],
  ].flatMap(([accentues, lettre]) => [...accentues].map((c) => [c, lettre])),
);

const BLANC = /^\s*$/;
const LETTRE_OU_CHIFFRE = /^[\p{L}\p{N}]$/u;

/**
 * Folds one character: unless `casse`, the first character of its lower-case form ("İ" gives
 * "i"); then, with `sans_accents`, through the French accent table. Lower-casing comes first, so
 * with both options on "É" gives "e".
 *
 * @param {string} c one character
 * @param {{ casse?: boolean, sans_accents?: boolean }} o
 * @returns {string} one character
 */
export function normaliser(c, o = {}) {
  let r = c;
  if (!o.casse) {
    const minuscule = r.toLowerCase();
    r = minuscule === '' ? minuscule : String.fromCodePoint(minuscule.codePointAt(0));
  }
  if (o.sans_accents) r = ACCENTS.get(r) ?? r;
  return r;
}

/**
 * The start positions of the non-overlapping occurrences of `motif` in `texte`, leftmost first.
 * An empty or blank query finds nothing; a query with blanks around other characters is used as
 * it is. With `mot_entier`, an occurrence must not have a letter or digit just before or just
 * after it.
 *
 * @param {string[]} texte
 * @param {string[]} motif
 * @param {{ casse?: boolean, mot_entier?: boolean, sans_accents?: boolean }} o
 * @returns {number[]}
 */
export function trouver(texte, motif, o = {}) {
  if (motif.length === 0 || BLANC.test(motif.join(''))) return [];
  const t = texte.map((c) => normaliser(c, o));
  const m = motif.map((c) => normaliser(c, o));
  const n = m.length;
  if (t.length < n) return [];
  const colle = (j) => j >= 0 && j < t.length && LETTRE_OU_CHIFFRE.test(t[j]);
  const positions = [];
  let i = 0;
  while (i + n <= t.length) {
    if (o.mot_entier && (colle(i - 1) || colle(i + n))) {
      i += 1;
      continue;
    }
    let egal = true;
    for (let k = 0; k < n && egal; k++) egal = t[i + k] === m[k];
    if (egal) {
      positions.push(i);
      i += n;
    } else {
      i += 1;
    }
  }
  return positions;
}
