// The tree computations, on a small three-level book given in a shuffled order.
//
//   Partie 1 (1)                 Partie 2 (2)
//     Chapitre 1 (10)              Chapitre 3 (20)
//       Scène a (100) 100 mots       Scène e (200) 7 mots
//       Scène b (101)  50 mots     Chapitre 4 (21), empty
//     Chapitre 2 (11), goal 500
//       Scène c (111)  20 mots
//       Scène d (110)  10 mots
//
// Scène c has a smaller `ordre` than Scène d although it comes later in the list.

import { test } from 'node:test';
import assert from 'node:assert/strict';

import {
  cibleClavier,
  cibleDeDepot,
  construireArbre,
  enfantsDe,
  feuilles,
  nomDeFichier,
  numeroSuivant,
  totalMots,
} from '../../../src/manuscrit/arbre.js';

const n = (id, parent_id, niveau, ordre, titre, mots = 0, objectif = null) => ({ id, parent_id, niveau, ordre, titre, mots, objectif });
const LISTE = Object.freeze([
  n(110, 11, 2, 2, 'Scène d', 10),
  n(2, null, 0, 2, 'Partie 2'),
  n(21, 2, 1, 2.5, 'Chapitre 4'),
  n(101, 10, 2, 2, 'Scène b', 50),
  n(11, 1, 1, 2, 'Chapitre 2', 0, 500),
  n(1, null, 0, 1, 'Partie 1'),
  n(200, 20, 2, 1, 'Scène e', 7),
  n(10, 1, 1, 1, 'Chapitre 1'),
  n(100, 10, 2, 1, 'Scène a', 100),
  n(111, 11, 2, 1.5, 'Scène c', 20),
  n(20, 2, 1, 1, 'Chapitre 3'),
].map(Object.freeze));

const ids = (noeuds) => noeuds.map((x) => x.id);
const forme = (branches) => branches.map((b) => (b.enfants.length ? [b.id, forme(b.enfants)] : b.id));

test('enfantsDe sorts by ordre, keeps list order on ties, and knows no missing parent', () => {
  assert.deepEqual(ids(enfantsDe(LISTE, null)), [1, 2]);
  assert.deepEqual(ids(enfantsDe(LISTE, 11)), [111, 110]);
  assert.deepEqual(ids(enfantsDe(LISTE, 21)), []);
  assert.deepEqual(ids(enfantsDe(LISTE, 999)), []);
  const egaux = [n(5, null, 0, 1, 'x'), n(3, null, 0, 0, 'y'), n(4, null, 0, 1, 'z')];
  assert.deepEqual(ids(enfantsDe(egaux, null)), [3, 5, 4]);
});

test('construireArbre nests copies of the rows in ordre order', () => {
  const arbre = construireArbre(LISTE);
  assert.deepEqual(forme(arbre), [[1, [[10, [100, 101]], [11, [111, 110]]]], [2, [[20, [200]], 21]]]);
  assert.equal(arbre[0].titre, 'Partie 1');
  assert.notEqual(arbre[0], LISTE.find((x) => x.id === 1));
  assert.deepEqual(construireArbre([]), []);
});

test('construireArbre never loops on an inconsistent list', () => {
  const bouclee = [n(1, null, 0, 1, 'racine'), n(1, 1, 1, 1, 'même id'), n(2, 2, 1, 1, 'son propre parent')];
  assert.deepEqual(forme(construireArbre(bouclee)), [1]);
  const orphelins = [n(1, null, 0, 1, 'racine'), n(5, 42, 1, 1, 'orphelin')];
  assert.deepEqual(forme(construireArbre(orphelins)), [1]);
});

test('feuilles lists one level in reading order and skips empty containers', () => {
  const arbre = construireArbre(LISTE);
  assert.deepEqual(ids(feuilles(arbre, 2)), [100, 101, 111, 110, 200]);
  assert.deepEqual(ids(feuilles(arbre, 1)), [10, 11, 20, 21]);
  assert.deepEqual(ids(feuilles(arbre, 0)), [1, 2]);
  assert.deepEqual(ids(feuilles(arbre[1].enfants, 2)), [200]);
  assert.deepEqual(feuilles([], 2), []);
});

test('totalMots sums the scenes below a branch', () => {
  const [partie1, partie2] = construireArbre(LISTE);
  const cas = [
    [partie1, 180],
    [partie2, 7],
    [partie1.enfants[1], 30],
    [partie2.enfants[1], 0],
    [partie1.enfants[0].enfants[0], 100],
    [{ mots: 12 }, 12],
    [{}, 0],
  ];
  for (const [branche, attendu] of cas) assert.equal(totalMots(branche), attendu, branche.titre);
});

test('cibleDeDepot', () => {
  const cas = [
    // [dragged, target, position, answer]
    [100, 100, 'apres', null],
    [100, 100, 'avant', null],
    [11, 11, 'dans', null],
    [10, 100, 'dans', null], // a chapter onto a scene: no position at all
    [10, 100, 'avant', null],
    [10, 100, 'apres', null],
    [100, 1, 'dans', null],
    [100, 1, 'avant', null],
    [100, 101, 'dans', null],
    [100, 999, 'apres', null],
    [999, 100, 'apres', null],
    [100, 101, 'apres', { parentId: 10, index: 1 }],
    [100, 101, 'avant', { parentId: 10, index: 0 }],
    [101, 100, 'avant', { parentId: 10, index: 0 }],
    [101, 100, 'apres', { parentId: 10, index: 1 }],
    [100, 110, 'apres', { parentId: 11, index: 2 }],
    [100, 110, 'avant', { parentId: 11, index: 1 }],
    [100, 111, 'ailleurs', { parentId: 11, index: 1 }],
    [100, 11, 'dans', { parentId: 11, index: 2 }],
    [100, 10, 'dans', { parentId: 10, index: 1 }],
    [200, 21, 'dans', { parentId: 21, index: 0 }],
    [10, 2, 'dans', { parentId: 2, index: 2 }],
    [10, 11, 'apres', { parentId: 1, index: 1 }],
    [21, 10, 'avant', { parentId: 1, index: 0 }],
    [2, 1, 'avant', { parentId: null, index: 0 }],
    [1, 2, 'apres', { parentId: null, index: 1 }],
  ];
  for (const [glisse, cible, position, attendu] of cas) {
    assert.deepEqual(cibleDeDepot(LISTE, glisse, cible, position), attendu, `${glisse} ${position} ${cible}`);
  }
});

test('cibleClavier', () => {
  const HAUT = -1;
  const BAS = 1;
  const cas = [
    // [node, direction, answer]
    [101, HAUT, { parentId: 10, index: 0 }],
    [100, BAS, { parentId: 10, index: 1 }],
    [111, HAUT, { parentId: 10, index: 2 }], // first scene of the second chapter: end of the first
    [100, HAUT, null], // first scene of the book
    [101, BAS, { parentId: 11, index: 0 }],
    [110, BAS, { parentId: 20, index: 0 }], // across parts, in reading order
    [200, HAUT, { parentId: 11, index: 2 }],
    [200, BAS, { parentId: 21, index: 0 }], // into the empty chapter
    [20, HAUT, { parentId: 1, index: 2 }],
    [11, BAS, { parentId: 2, index: 0 }],
    [21, BAS, null], // last chapter of the book
    [10, HAUT, null],
    [2, BAS, null], // last top-level node
    [1, HAUT, null],
    [1, BAS, { parentId: null, index: 1 }],
    [2, HAUT, { parentId: null, index: 0 }],
    [999, HAUT, null],
    [100, 0, null],
  ];
  for (const [id, sens, attendu] of cas) {
    assert.deepEqual(cibleClavier(LISTE, id, sens), attendu, `${id} ${sens}`);
  }
});

test('cibleClavier at the edge of a parent that is missing from the list', () => {
  const liste = [n(5, 42, 1, 1, 'orphelin')];
  assert.equal(cibleClavier(liste, 5, -1), null);
  assert.equal(cibleClavier(liste, 5, 1), null);
});

test('numeroSuivant counts the level in the whole book, plus one', () => {
  assert.equal(numeroSuivant(LISTE, 0), 3);
  assert.equal(numeroSuivant(LISTE, 1), 5);
  assert.equal(numeroSuivant(LISTE, 2), 6);
  assert.equal(numeroSuivant(LISTE, 3), 1);
  assert.equal(numeroSuivant([], 0), 1);
});

const octets = (s) => Buffer.byteLength(s, 'utf8');

test('nomDeFichier removes the characters file systems refuse and trims', () => {
  const cas = [
    ['A/B: C?', 'AB C'],
    ['   ', 'Sans titre'],
    ['', 'Sans titre'],
    ['/:*?"<>|', 'Sans titre'],
    [' « Le chat » ', '« Le chat »'],
    ['C:\\x', 'C\\x'],
    ['Chapitre 1.', 'Chapitre 1.'],
    ['\tTitre\n', 'Titre'],
    [null, 'Sans titre'],
  ];
  for (const [titre, attendu] of cas) assert.equal(nomDeFichier(titre), attendu, JSON.stringify(titre));
});

test('nomDeFichier keeps a name within 240 bytes of UTF-8, cut between characters', () => {
  const cas = [
    ['a'.repeat(240), 'a'.repeat(240)],
    ['a'.repeat(300), 'a'.repeat(240)],
    ['é'.repeat(120), 'é'.repeat(120)],
    ['é'.repeat(121), 'é'.repeat(120)],
    ['a' + 'é'.repeat(120), 'a' + 'é'.repeat(119)],
    ['€'.repeat(81), '€'.repeat(80)],
    ['😀'.repeat(61), '😀'.repeat(60)],
    ['ab' + '😀'.repeat(60), 'ab' + '😀'.repeat(59)],
    ['a'.repeat(236) + '   😀b', 'a'.repeat(236)],
    ['\uD800'.repeat(81), '\uD800'.repeat(80)],
  ];
  for (const [titre, attendu] of cas) {
    const nom = nomDeFichier(titre);
    assert.equal(nom, attendu, `${titre.length} unités`);
    assert.ok(octets(nom) <= 240, `${octets(nom)} octets`);
  }
});
