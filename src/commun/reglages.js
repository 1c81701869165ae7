// The author's display settings: colour scheme, text face and layout, editor modes, counter,
// celebrations and interface language. They belong to this computer's web view, never to a book,
// and live in local storage under "korvex.reglages" as one JSON object.
//
// Whatever is stored (broken JSON, another type, values out of range), reading gives a complete,
// valid settings object: unusable values fall back to their defaults, numbers are clamped.

export const CLE_STOCKAGE = 'korvex.reglages';

export const THEMES = Object.freeze(['systeme', 'clair', 'sombre', 'sepia']);
export const LANGUES_REGLAGE = Object.freeze(['auto', 'fr', 'en']);

/** The text faces offered, as CSS font stacks. */
export const POLICES = Object.freeze({
  literata: '"Literata", Georgia, serif',
  garamond: '"EB Garamond", Georgia, serif',
  'source-serif': '"Source Serif 4", Georgia, serif',
  atkinson: '"Atkinson Hyperlegible", "Segoe UI", sans-serif',
  georgia: 'Georgia, "Times New Roman", serif',
});

export const REGLAGES_DEFAUT = Object.freeze({
  theme: 'systeme',
  police: 'literata',
  taille: 19,
  interligne: 1.7,
  largeur: 680,
  machineAEcrire: false,
  paragraphe: false,
  typographie: true,
  compteur: true,
  celebrations: true,
  langue: 'auto',
});

const BORNES = Object.freeze({
  taille: [14, 28],
  interligne: [1.2, 2.2],
  largeur: [480, 960],
});

const DRAPEAUX = ['machineAEcrire', 'paragraphe', 'typographie', 'compteur', 'celebrations'];

/**
 * A complete, valid settings object from anything: a JSON text is parsed first; what is not an
 * object counts as an empty one. `theme` and `langue` are kept only when allowed, `police` only
 * when it names a face of `POLICES`, the three sizes only when they are finite numbers (clamped
 * into their bounds, never rounded), the flags only when they are booleans. Every other key is
 * dropped. Pure.
 *
 * @param {unknown} brut
 * @returns {typeof REGLAGES_DEFAUT}
 */
export function normaliserReglages(brut) {
  let source = brut;
  if (typeof source === 'string') {
    try {
      source = JSON.parse(source);
    } catch {
      source = null;
    }
  }
  if (source === null || typeof source !== 'object' || Array.isArray(source)) source = {};

  const r = { ...REGLAGES_DEFAUT };
  if (THEMES.includes(source.theme)) r.theme = source.theme;
  if (LANGUES_REGLAGE.includes(source.langue)) r.langue = source.langue;
  if (typeof source.police === 'string' && Object.hasOwn(POLICES, source.police)) r.police = source.police;
  for (const [cle, [min, max]] of Object.entries(BORNES)) {
    const v = source[cle];
    if (typeof v === 'number' && Number.isFinite(v)) r[cle] = Math.min(max, Math.max(min, v));
  }
  for (const cle of DRAPEAUX) {
    if (typeof source[cle] === 'boolean') r[cle] = source[cle];
  }
  return r;
}

/** The page's local storage, or null when the web view refuses it. */
function stockageDeLaPage() {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

/**
 * The stored settings, normalised; the defaults when storage cannot be read.
 *
 * @param {Storage|null} [stockage]
 */
export function lireReglages(stockage = stockageDeLaPage()) {
  try {
    return normaliserReglages(stockage?.getItem(CLE_STOCKAGE) ?? null);
  } catch {
    return normaliserReglages(null);
  }
}

/**
 * Stores the settings. A storage that cannot be written is ignored: the settings then last until
 * the program closes.
 *
 * @param {object} r
 * @param {Storage|null} [stockage]
 */
export function ecrireReglages(r, stockage = stockageDeLaPage()) {
  try {
    stockage?.setItem(CLE_STOCKAGE, JSON.stringify(r));
  } catch {
    // Full or refused storage: the change stays in force for this run.
  }
}

/**
 * Applies the settings to the page: the colour scheme as `data-theme` on the root element (none
 * for "systeme", so that the system's preference rules), the text face and layout as the root's
 * variables --police-texte, --taille-texte, --interligne and --largeur-texte, and the class
 * `sans-compteur` on the body when the word counter is off. The editor's modes, `celebrations`
 * and `langue` are read by their own modules.
 *
 * @param {object} r
 * @param {{ racine?: HTMLElement, corps?: HTMLElement }} [page] the page's root and body by default
 */
export function appliquerReglages(r, { racine = document.documentElement, corps = document.body } = {}) {
  const n = normaliserReglages(r);
  if (n.theme === 'systeme') racine.removeAttribute('data-theme');
  else racine.setAttribute('data-theme', n.theme);
  racine.style.setProperty('--police-texte', POLICES[n.police]);
  racine.style.setProperty('--taille-texte', `${n.taille}px`);
  racine.style.setProperty('--interligne', String(n.interligne));
  racine.style.setProperty('--largeur-texte', `${n.largeur}px`);
  corps.classList.toggle('sans-compteur', !n.compteur);
}
