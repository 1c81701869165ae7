// The typing rules, as two tables of cases: the block's text up to the caret, the character typed,
// and what the editor must do (null: type it unchanged).

import { test } from 'node:test';
import assert from 'node:assert/strict';

import { typographier } from '../../../src/manuscrit/typographie.js';

const FINE = '\u202F';
const NBSP = '\u00A0';

/** [name, avant, saisi, expected] */
const francais = [
  // ? ! ;
  ['? right after a word', 'Vraiment', '?', { supprimer: 0, inserer: `${FINE}?` }],
  ['! right after a word', 'Oh', '!', { supprimer: 0, inserer: `${FINE}!` }],
  ['; right after a word', 'Il vint', ';', { supprimer: 0, inserer: `${FINE};` }],
  ['? replaces an ordinary space', 'Vraiment ', '?', { supprimer: 1, inserer: `${FINE}?` }],
  ['! replaces a no-break space', `Oh${NBSP}`, '!', { supprimer: 1, inserer: `${FINE}!` }],
  ['? at the start of the block', '', '?', null],
  ['! right after a ?', `Vraiment${FINE}?`, '!', null],
  ['? right after a !', `Oh${FINE}!`, '?', null],
  ['? right after a narrow space', `Oh${FINE}`, '?', null],
  ['? inside a word holding /', 'exemple.org/page', '?', null],
  ['? inside a word holding =', 'a=1', '?', null],
  ['; inside a word holding &', 'a=1&b', ';', null],
  ['? after a space that ends an address', 'voir http://a.b/c ', '?', { supprimer: 1, inserer: `${FINE}?` }],
  ['? when / is in an earlier word only', `et/ou${NBSP}vraiment`, '?', { supprimer: 0, inserer: `${FINE}?` }],
  // :
  [': right after a word', 'Il dit', ':', { supprimer: 0, inserer: `${NBSP}:` }],
  [': replaces an ordinary space', 'Il dit ', ':', { supprimer: 1, inserer: `${NBSP}:` }],
  [': replaces a narrow space', `Il dit${FINE}`, ':', { supprimer: 1, inserer: `${NBSP}:` }],
  [': at the start of the block', '', ':', null],
  [': after a digit', 'à 10', ':', null],
  [': after https', 'voir https', ':', null],
  [': after HTTP in capitals', 'HTTP', ':', null],
  [': after mailto', 'ftp mailto', ':', null],
  [': after ftp', 'ftp', ':', null],
  [': after file', 'ouvrir File', ':', null],
  [': after a word ending like a scheme', 'xhttp', ':', { supprimer: 0, inserer: `${NBSP}:` }],
  // "
  ['" opens a guillemet in a block without one', 'Il dit ', '"', { supprimer: 0, inserer: `«${NBSP}` }],
  ['" opens at the start of the block', '', '"', { supprimer: 0, inserer: `«${NBSP}` }],
  ['" closes after text inside a guillemet', `«${NBSP}Viens`, '"', { supprimer: 0, inserer: `${NBSP}»` }],
  ['" closing replaces a space typed before it', `«${NBSP}Viens `, '"', { supprimer: 1, inserer: `${NBSP}»` }],
  ['" opens again once the guillemets are balanced', `«${NBSP}a${NBSP}» et `, '"', { supprimer: 0, inserer: `«${NBSP}` }],
  ['" opening keeps a space before it', 'mot ', '"', { supprimer: 0, inserer: `«${NBSP}` }],
  // '
  ["' gives the curly apostrophe", 'l', "'", { supprimer: 0, inserer: '\u2019' }],
  ["' at the start of the block", '', "'", { supprimer: 0, inserer: '\u2019' }],
  // .
  ['a third full stop makes an ellipsis', 'Et puis..', '.', { supprimer: 2, inserer: '\u2026' }],
  ['a second full stop stays', 'Et puis.', '.', null],
  ['a full stop after an ellipsis stays', 'Et puis\u2026', '.', null],
  // space
  ['space after a lone hyphen opens a line of dialogue', '-', ' ', { supprimer: 1, inserer: `\u2014${NBSP}` }],
  ['space after two hyphens opens a line of dialogue', '--', ' ', { supprimer: 2, inserer: `\u2014${NBSP}` }],
  ['space after three hyphens stays', '---', ' ', null],
  ['space after a hyphen later in the block stays', 'mot -', ' ', null],
  ['space in ordinary text stays', 'mot', ' ', null],
  // anything else
  ['a letter stays', 'mot', 'a', null],
  ['a hyphen stays in French', 'mot-', '-', null],
];

/** [name, avant, saisi, expected] */
const anglais = [
  // "
  ['" opens at the start of the block', '', '"', { supprimer: 0, inserer: '\u201C' }],
  ['" opens after a space', 'He said ', '"', { supprimer: 0, inserer: '\u201C' }],
  ['" opens after a no-break space', `a${NBSP}`, '"', { supprimer: 0, inserer: '\u201C' }],
  ['" opens after (', 'a (', '"', { supprimer: 0, inserer: '\u201C' }],
  ['" opens after [', '[', '"', { supprimer: 0, inserer: '\u201C' }],
  ['" opens after {', '{', '"', { supprimer: 0, inserer: '\u201C' }],
  ['" opens after an em dash', 'a\u2014', '"', { supprimer: 0, inserer: '\u201C' }],
  ['" opens after an en dash', 'a\u2013', '"', { supprimer: 0, inserer: '\u201C' }],
  ['" opens after an opening double quote', '\u201C', '"', { supprimer: 0, inserer: '\u201C' }],
  ["\" opens after an opening single quote", '\u2018', '"', { supprimer: 0, inserer: '\u201C' }],
  ['" opens after a hyphen', 'a-', '"', { supprimer: 0, inserer: '\u201C' }],
  ['" closes after a letter', 'Come', '"', { supprimer: 0, inserer: '\u201D' }],
  ['" closes after a full stop', 'Come.', '"', { supprimer: 0, inserer: '\u201D' }],
  // '
  ["' opens at the start of the block", '', "'", { supprimer: 0, inserer: '\u2018' }],
  ["' opens after a space", 'said ', "'", { supprimer: 0, inserer: '\u2018' }],
  ["' opens after an opening bracket", '(', "'", { supprimer: 0, inserer: '\u2018' }],
  ["' closes after a letter", 'don', "'", { supprimer: 0, inserer: '\u2019' }],
  // .
  ['a third full stop makes an ellipsis', 'And then..', '.', { supprimer: 2, inserer: '\u2026' }],
  ['a second full stop stays', 'And then.', '.', null],
  // -
  ['a word and two hyphens give an em dash', 'word-', '-', { supprimer: 1, inserer: '\u2014' }],
  ['a block opened by two hyphens keeps them', '-', '-', null],
  ['a third hyphen at the start of the block stays', '--', '-', null],
  ['a third hyphen after a word stays', 'word--', '-', null],
  ['a first hyphen stays', 'word', '-', null],
  ['a hyphen after an em dash stays', 'word\u2014', '-', null],
  // anything else
  ['? stays in English', 'Really', '?', null],
  [': stays in English', 'Note', ':', null],
  ['space after a hyphen stays in English', '-', ' ', null],
];

test('French typing rules', () => {
  for (const [nom, avant, saisi, attendu] of francais) {
    assert.deepEqual(typographier(avant, saisi, 'fr'), attendu, nom);
  }
});

test('English typing rules', () => {
  for (const [nom, avant, saisi, attendu] of anglais) {
    assert.deepEqual(typographier(avant, saisi, 'en'), attendu, nom);
  }
});

test('only "en" selects the English rules; French is the default', () => {
  assert.deepEqual(typographier('Oui', '?'), { supprimer: 0, inserer: `${FINE}?` });
  assert.deepEqual(typographier('Oui', '?', 'de'), { supprimer: 0, inserer: `${FINE}?` });
  assert.deepEqual(typographier('Oui', '?', 'EN'), { supprimer: 0, inserer: `${FINE}?` });
  assert.equal(typographier('Yes', '?', 'en'), null);
});

test('applying an answer gives the text a typesetter would write', () => {
  // Types a whole line character by character, as the editor does with each answer.
  const taper = (texte, langue) => {
    let avant = '';
    for (const c of texte) {
      const r = typographier(avant, c, langue);
      avant = r ? avant.slice(0, avant.length - r.supprimer) + r.inserer : avant + c;
    }
    return avant;
  };
  assert.equal(taper('- "Viens ici !" dit-il... Pourquoi ?', 'fr'),
    `\u2014${NBSP}«${NBSP}Viens ici${FINE}!${NBSP}» dit-il\u2026 Pourquoi${FINE}?`);
  assert.equal(taper("Voir https://exemple.org/a?b=1 à 10:30 ; l'heure.", 'fr'),
    `Voir https://exemple.org/a?b=1 à 10:30${FINE}; l\u2019heure.`);
  assert.equal(taper(`"It's mine--all of it," she said ('really').`, 'en'),
    '\u201CIt\u2019s mine\u2014all of it,\u201D she said (\u2018really\u2019).');
});
