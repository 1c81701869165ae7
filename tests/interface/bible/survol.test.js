// The hover cards' two pure parts: which card's name covers the pointed character, and the cut of
// a long summary.

import { test } from 'node:test';
import assert from 'node:assert/strict';

import { couperResume, ficheSous } from '../../../src/bible/survol.js';

// The cards of a small bible, in the order the backend lists them.
const fiche = (nom, ...autres) => ({ nom, termes: [nom, ...autres] });
const FICHES = [
  fiche('Élise', 'Lili', '', 'X'),
  fiche('Ana'),
  fiche('Max'),
  fiche('Lebrun'),
  fiche('Max', 'Maximilien'),
  fiche('Le port'),
  fiche('Le port de pêche'),
  fiche('La lanterne'),
  fiche('Les Halles'),
  fiche('Le Bô'),
  fiche('L’Île'),
  fiche('  Vieux Moulin  '),
];
const nommee = (nom, rang = 0) => FICHES.filter((f) => f.nom.trim() === nom)[rang];

// "⟦" marks the pointed character; it is taken out of the text, its place is the offset.
function pointer(marque) {
  const decalage = marque.indexOf('⟦');
  return [marque.replace('⟦', ''), decalage];
}

test('the card whose name covers the pointed character', () => {
  const cas = [
    ['Elle vit ⟦ELISE.', 'Élise'],
    ['elis⟦e', 'Élise'],
    ['⟦Lili arrive', 'Élise'],
    ['A⟦na vient', 'Ana'],
    ['A⟦naïs vient', null], // inside a longer word
    ['Á⟦na vient', null], // only the French accents fold
    ['A⟦na2', null],
    ['Élise⟦ parle', null], // the space after the name
    ['Élise⟦', null], // the end of the block
    ['😀 😀 puis Éli⟦se', 'Élise'], // emoji before count as one character each
    ['Élise\nA⟦na', 'Ana'], // a forced line break
    ['un ⟦X', null], // a one-letter other name never matches
    ['le ⟦port de pêche', 'Le port de pêche'], // the longer occurrence wins
    ['le port de pê⟦che', 'Le port de pêche'],
    ['au ⟦port', 'Le port'],
    ['sa lan⟦terne', 'La lanterne'],
    ['aux ⟦Halles', 'Les Halles'],
    ['M. Leb⟦run', 'Lebrun'],
    ['un ⟦brun', null], // Lebrun has no article
    ['vers le ⟦Bô', 'Le Bô'],
    ['au ⟦Bô', null], // the rest after the article is too short
    ['une ⟦île', 'L’Île'],
    ['le v⟦ieux moulin', 'Vieux Moulin'], // the term is trimmed
    ['M⟦ax', nommee('Max')], // at equal length the earlier card
    ['Maxi⟦milien', nommee('Max', 1)],
  ];
  for (const [marque, attendu] of cas) {
    const [texte, decalage] = pointer(marque);
    const trouvee = ficheSous(texte, decalage, FICHES);
    const voulue = typeof attendu === 'string' ? nommee(attendu) : attendu;
    assert.strictEqual(trouvee, voulue, `${marque}: ${trouvee?.nom}`);
  }
});

test('a card list or a card that is not what it should be gives no card and does not throw', () => {
  const cas = [null, undefined, {}, [null, 3, {}, { termes: 'Ana' }, { termes: [null, 7, {}] }]];
  for (const fiches of cas) assert.equal(ficheSous('Ana', 1, fiches), null, JSON.stringify(fiches));
  assert.equal(ficheSous('Ana', 99, FICHES), null);
  assert.equal(ficheSous('Ana', -4, FICHES), nommee('Ana'));
});

test('a summary longer than 280 UTF-16 units is cut on a character boundary, then "…"', () => {
  const a = (n) => 'a'.repeat(n);
  const cas = [
    [a(280), a(280)],
    [a(281), `${a(280)}…`],
    [`${a(278)}😀`, `${a(278)}😀`], // 280 units: whole
    [`${a(279)}😀`, `${a(279)}…`], // the emoji would straddle the cut
    [`${a(278)}😀b`, `${a(278)}😀…`],
    ['', ''],
  ];
  for (const [resume, attendu] of cas) assert.equal(couperResume(resume), attendu, `${resume.length} units`);
});
