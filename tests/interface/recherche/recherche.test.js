// The page's matcher: the fixture shared with the backend's matcher, and the page's own classes.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';

import { normaliser, trouver } from '../../../src/recherche/recherche.js';

const correspondances = JSON.parse(
  readFileSync(new URL('../../fixtures/correspondances.json', import.meta.url), 'utf8'),
);

test('the shared matching cases give the same positions as the backend', () => {
  assert.ok(correspondances.length > 0);
  for (const c of correspondances) {
    const o = { casse: c.casse, mot_entier: c.mot_entier, sans_accents: c.sans_accents };
    assert.deepEqual(trouver([...c.texte], [...c.requete], o), c.positions, c.nom);
  }
});

test('normaliser folds one character to one character', () => {
  const sans = { casse: false, sans_accents: false };
  const accents = { casse: false, sans_accents: true };
  const casseAccents = { casse: true, sans_accents: true };
  const casse = { casse: true, sans_accents: false };
  const cas = [
    ['A', sans, 'a'],
    ['É', sans, 'é'],
    ['É', accents, 'e'],
    ['É', casseAccents, 'E'],
    ['é', casseAccents, 'e'],
    ['É', casse, 'É'],
    ['Œ', accents, 'œ'],
    ['Œ', casseAccents, 'Œ'],
    ['Ñ', accents, 'ñ'],
    ['Á', casseAccents, 'Á'],
    ['Ÿ', accents, 'y'],
    ['Ÿ', casseAccents, 'Y'],
    ['İ', sans, 'i'],
    ['Σ', sans, 'σ'],
    ['ẞ', sans, 'ß'],
    ['ǅ', sans, 'ǆ'],
    ['𐐀', sans, '𐐨'],
    ['😀', sans, '😀'],
    ['7', accents, '7'],
  ];
  for (const [c, o, attendu] of cas) assert.equal(normaliser(c, o), attendu, `${c} ${JSON.stringify(o)}`);
});

test('the page counts U+FEFF as blank and U+0085 as not blank', () => {
  const o = { casse: false, mot_entier: false, sans_accents: false };
  assert.deepEqual(trouver([...'a\uFEFFb'], ['\uFEFF'], o), []);
  assert.deepEqual(trouver([...'a\u0085b'], ['\u0085'], o), [1]);
});

test('whole words: letters and numbers by category, symbols and marks do not join a word', () => {
  const o = { casse: false, mot_entier: true, sans_accents: false };
  const cas = [
    ['Ⓐchat', 'chat', [1]], // a circled letter is a symbol here
    ['chat\u0345', 'chat', [0]], // a combining mark is not a letter here
    ['chat½', 'chat', []], // a vulgar fraction is a number
    ['ⅫI', 'ⅻ', []],
    ['«chat»', 'chat', [1]],
  ];
  for (const [texte, motif, attendu] of cas) assert.deepEqual(trouver([...texte], [...motif], o), attendu, texte);
});
