// The palette's filter: every word a substring, case and French accents ignored, 50 rows at most.

import { test } from 'node:test';
import assert from 'node:assert/strict';

import { LIGNES_MAX, filtrerElements, replier } from '../../../src/atelier/palette.js';

const elements = [
  { libelle: 'Chapitre épilogue' },
  { libelle: 'Scène 1', detail: 'Chapitre 1' },
  { libelle: 'Scène 2', detail: 'Chapitre 1' },
  { libelle: 'Rechercher / remplacer', raccourci: 'Ctrl+Maj+F' },
  { libelle: 'Œuvre', detail: 'Été' },
];
const libelles = (liste) => liste.map((e) => e.libelle);

test('replier lowers case and removes French accents, one character for one', () => {
  assert.equal(replier('Épilogue À Noël ÇA'), 'epilogue a noel ca');
  assert.equal(replier('Œuvre Ñ'), 'œuvre ñ');
  assert.equal(replier(undefined), '');
});

test('every word must be found in the label, a space and the detail', () => {
  const cas = [
    ['cha ep', ['Chapitre épilogue']],
    ['Épi', ['Chapitre épilogue']],
    ['EPILOGUE', ['Chapitre épilogue']],
    ['chapitre', ['Chapitre épilogue', 'Scène 1', 'Scène 2']],
    ['scene chapitre 1', ['Scène 1', 'Scène 2']],
    ['1 scene', ['Scène 1', 'Scène 2']],
    ['2 1', ['Scène 2']],
    ['  \t ', libelles(elements)],
    ['', libelles(elements)],
    ['ete', ['Œuvre']],
    ['oeuvre', []],
    ['ctrl', []],
    ['/', ['Rechercher / remplacer']],
    ['zzz', []],
  ];
  for (const [saisie, attendu] of cas) assert.deepEqual(libelles(filtrerElements(elements, saisie)), attendu, saisie);
});

test('a label and its detail are searched as one text joined by a space', () => {
  assert.deepEqual(libelles(filtrerElements(elements, '2 chapitre')), ['Scène 2']);
  assert.deepEqual(libelles(filtrerElements([{ libelle: 'ab', detail: 'cd' }], 'b c')), ['ab']);
  assert.deepEqual(libelles(filtrerElements([{ libelle: 'ab', detail: 'cd' }], 'bc')), []);
});

test('at most the first 50 matches are shown, in the given order', () => {
  const beaucoup = Array.from({ length: 120 }, (_, i) => ({ libelle: `Scène ${i + 1}` }));
  const montres = filtrerElements(beaucoup, 'scene');
  assert.equal(LIGNES_MAX, 50);
  assert.equal(montres.length, 50);
  assert.deepEqual(montres, beaucoup.slice(0, 50));
  assert.deepEqual(libelles(filtrerElements(beaucoup, '11')), ['Scène 11', 'Scène 110', 'Scène 111', 'Scène 112', 'Scène 113', 'Scène 114', 'Scène 115', 'Scène 116', 'Scène 117', 'Scène 118', 'Scène 119']);
});
