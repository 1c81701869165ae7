// What a careful typesetter adds while the author types: French spacing before high punctuation,
// guillemets, curly apostrophes and quotes, the ellipsis and the dialogue dash.
//
// `typographier` only decides; the editor applies its answer as one change, so that an undo takes
// back the inserted characters and restores the deleted ones together. It looks at nothing but
// the current block up to the caret.

const ESPACE_FINE = '\u202F';
const ESPACE_INSECABLE = '\u00A0';

// The blanks the French rules replace when they come just before the typed sign.
const ESPACES_REMPLACEES = new Set([' ', ESPACE_INSECABLE, ESPACE_FINE]);

// Words after which a colon starts an address, not a sentence ("https:").
const SCHEMAS = new Set(['http', 'https', 'ftp', 'mailto', 'file']);

// Characters after which an English quote opens (besides white space).
const AVANT_OUVRANT = new Set(['(', '[', '{', '\u2014', '\u2013', '\u201C', '\u2018', '-']);

/** The part of `avant` after its last white-space character (all of it when there is none). */
function dernierMot(avant) {
  return /\S*$/.exec(avant)[0];
}

/** 1 when `avant` ends with a blank that the French rules replace, else 0. */
function espaceAvant(avant) {
  return ESPACES_REMPLACEES.has(avant.slice(-1)) ? 1 : 0;
}

/** Three full stops make an ellipsis, in both languages. */
function points(avant) {
  return avant.endsWith('..') ? { supprimer: 2, inserer: '\u2026' } : null;
}

function compter(texte, signe) {
  let n = 0;
  for (const c of texte) if (c === signe) n++;
  return n;
}

function francais(avant, saisi) {
  switch (saisi) {
    case '?':
    case '!':
    case ';': {
      if (avant === '' || avant.endsWith('?') || avant.endsWith('!') || avant.endsWith(ESPACE_FINE)) return null;
      // An address or a query string ("a/b?c", "x=1&y=2"): no space inside it.
      if (/[/=&]/.test(dernierMot(avant))) return null;
      return { supprimer: espaceAvant(avant), inserer: ESPACE_FINE + saisi };
    }
    case ':': {
      // A time ("10:30") and an address ("https://") keep their plain colon.
      if (avant === '' || /[0-9]$/.test(avant)) return null;
      if (SCHEMAS.has(dernierMot(avant).toLowerCase())) return null;
      return { supprimer: espaceAvant(avant), inserer: ESPACE_INSECABLE + ':' };
    }
    case '"':
      if (compter(avant, '\u00AB') > compter(avant, '\u00BB')) {
        return { supprimer: espaceAvant(avant), inserer: ESPACE_INSECABLE + '\u00BB' };
      }
      return { supprimer: 0, inserer: '\u00AB' + ESPACE_INSECABLE };
    case "'":
      return { supprimer: 0, inserer: '\u2019' };
    case '.':
      return points(avant);
    case ' ':
      // A paragraph opened by one or two hyphens is a line of dialogue.
      if (avant === '-' || avant === '--') return { supprimer: avant.length, inserer: '\u2014' + ESPACE_INSECABLE };
      return null;
    default:
      return null;
  }
}

/** Whether a quote typed after `avant` opens (start of the block, after a blank or a bracket). */
function ouvre(avant) {
  if (avant === '') return true;
  const dernier = avant.slice(-1);
  return /\s/.test(dernier) || AVANT_OUVRANT.has(dernier);
}

function anglais(avant, saisi) {
  switch (saisi) {
    case '"':
      return { supprimer: 0, inserer: ouvre(avant) ? '\u201C' : '\u201D' };
    case "'":
      return { supprimer: 0, inserer: ouvre(avant) ? '\u2018' : '\u2019' };
    case '.':
      return points(avant);
    case '-':
      // "word--" gives an em dash; a block opened by "--" (or "---") keeps its hyphens.
      if (avant.endsWith('-') && !avant.endsWith('--') && avant !== '-') return { supprimer: 1, inserer: '\u2014' };
      return null;
    default:
      return null;
  }
}

/**
 * The typographic replacement for one typed character.
 *
 * @param {string} avant the text of the current block from its start up to the caret
 * @param {string} saisi the one character typed
 * @param {string} [langue] "en" for the English rules; anything else gives the French ones
 * @returns {{ supprimer: number, inserer: string } | null} null: type the character unchanged;
 *   otherwise delete `supprimer` characters before the caret, then insert `inserer` (which
 *   stands for the typed character)
 */
export function typographier(avant, saisi, langue = 'fr') {
  const texte = String(avant ?? '');
  return langue === 'en' ? anglais(texte, saisi) : francais(texte, saisi);
}
