// The page's texts in two languages.
//
// Every sentence the page shows comes from one of two flat key tables, `i18n/fr.json` and
// `i18n/en.json`: dotted keys ("atelier.mots", "genres.roman.niveaux.0") to texts, where a name in
// braces ("{n}", "{titre}") is a placeholder that `t` fills. French is the reference table: the
// English one is laid over a copy of it, so a key missing in English shows its French text, and a
// key missing from both shows its own name on screen.
//
// The installed table and the current language are module state, set once at start by
// `chargerLangue` (or by `chargerTextes` when the caller already holds the tables, as the tests do).

/** The interface languages. */
export const LANGUES = Object.freeze(['fr', 'en']);

const LOCALES = Object.freeze({ fr: 'fr-BE', en: 'en-GB' });

let textes = {};
let courante = 'fr';

function langueDuSysteme() {
  return globalThis.navigator?.language ?? '';
}

/**
 * The interface language for the display setting `langue` ("auto", "fr" or "en"). A setting that
 * is one of `LANGUES` wins; anything else follows the system language: "en" when it is "en" at the
 * start, in any case, followed by the end of the text or by a character that is not a letter, a
 * digit or "_" (en, en-GB, EN-us); "fr" otherwise (eng, en_US, de-DE, the empty text).
 *
 * @param {unknown} reglage
 * @param {string} [systeme] the web view's language by default
 * @returns {"fr"|"en"}
 */
export function resoudreLangue(reglage, systeme = langueDuSysteme()) {
  if (LANGUES.includes(reglage)) return reglage;
  return /^en(?![\p{L}\p{Nd}_])/iu.test(String(systeme ?? '')) ? 'en' : 'fr';
}

/**
 * The French table with the English one laid over it: what the page uses in English.
 * Neither argument is changed.
 *
 * @param {Record<string, string>} fr
 * @param {Record<string, string>} en
 * @returns {Record<string, string>}
 */
export function superposer(fr, en) {
  return { ...fr, ...en };
}

/**
 * Installs the key table to use and the current language ("fr" when omitted or unknown).
 *
 * @param {Record<string, string>} table the texts of the language, already overlaid on French
 * @param {string} [lang]
 */
export function chargerTextes(table, lang = 'fr') {
  textes = table && typeof table === 'object' ? table : {};
  courante = lang === 'en' ? 'en' : 'fr';
}

/**
 * Reads one table from the page's own files.
 *
 * @param {"fr"|"en"} nom
 * @returns {Promise<Record<string, string>>}
 */
async function lireTable(nom) {
  const reponse = await fetch(new URL(`../i18n/${nom}.json`, import.meta.url));
  if (!reponse.ok) throw new Error(`i18n/${nom}.json : ${reponse.status}`);
  return reponse.json();
}

/**
 * Loads and installs the texts of a language: the French table always, and for English the
 * English table laid over it. `lire` reads one table by name; the page's files by default
 * (tests pass their own reader). Rejects when a table cannot be read.
 *
 * @param {string} lang "fr" or "en"
 * @param {(nom: "fr"|"en") => Promise<Record<string, string>>} [lire]
 * @returns {Promise<void>}
 */
export async function chargerLangue(lang, lire = lireTable) {
  const fr = await lire('fr');
  if (lang === 'en') chargerTextes(superposer(fr, await lire('en')), 'en');
  else chargerTextes({ ...fr }, 'fr');
}

/** The current interface language, "fr" or "en". */
export function langue() {
  return courante;
}

/** The locale of every number and date the page writes: "en-GB" in English, else "fr-BE". */
export function locale() {
  return LOCALES[courante];
}

const PLACEHOLDER = /\{([A-Za-z0-9_]+)\}/g;

/**
 * The text of a key with its placeholders filled from `vars`. A key that the table lacks gives
 * its own name. A placeholder whose variable is absent, null or undefined becomes the empty text;
 * any other value is turned into text (0 gives "0"). Braces around anything but a plain name stay
 * as they are. Nothing else is done: no escaping (the result goes into the page as text), no
 * plural rules.
 *
 * @param {string} cle
 * @param {Record<string, unknown>} [vars]
 * @returns {string}
 */
export function t(cle, vars = {}) {
  const texte = Object.hasOwn(textes, cle) && typeof textes[cle] === 'string' ? textes[cle] : cle;
  return texte.replace(PLACEHOLDER, (_, nom) => {
    const valeur = vars != null && Object.hasOwn(vars, nom) ? vars[nom] : undefined;
    return valeur == null ? '' : String(valeur);
  });
}

/**
 * The name of a level of the tree for a kind of book: "Partie", "Chapitre", "Scène", "Nouvelle"…
 *
 * @param {string} genre "roman", "nouvelle" or "jeunesse"
 * @param {number} niveau 0 at the top
 * @returns {string}
 */
export function vocabulaire(genre, niveau) {
  return t(`genres.${genre}.niveaux.${niveau}`);
}
