// The plot grid's rows: presences, last appearance, abandoned threads.

import { test } from 'node:test';
import assert from 'node:assert/strict';

import { grilleFils } from '../../../src/bible/intrigues.js';

// Twelve scenes s1…s12 in reading order; threads A (scenes 1 and 2), B (scene 12), C (none).
const scenes = Array.from({ length: 12 }, (_, i) => ({ id: i + 1 }));
const fils = [{ id: 10, nom: 'A' }, { id: 20, nom: 'B' }, { id: 30, nom: 'C' }];

test('one row per thread in their order, a presence per scene, the last one and the abandoned', () => {
  const lignes = grilleFils(scenes, fils, [[2, 10], [1, 10], [12, 20], [99, 30], [1, 10]]);
  assert.deepEqual(lignes.map((l) => [l.fil.nom, l.derniere, l.abandonne]), [
    ['A', 1, true], // ten scenes follow scene 2
    ['B', 11, false],
    ['C', null, false], // a link to a scene not in the list is ignored
  ]);
  assert.deepEqual(lignes[0].presences, [true, true, ...Array(10).fill(false)]);
  assert.strictEqual(lignes[0].fil, fils[0]);
});

test('the threshold counts the scenes after the last appearance', () => {
  const cas = [
    [10, 2, true],
    [11, 2, false],
    [1, 11, true],
    [0, 12, true],
  ];
  for (const [seuil, scene, abandonne] of cas) {
    const [ligne] = grilleFils(scenes, [fils[0]], [[scene, 10]], seuil);
    assert.equal(ligne.abandonne, abandonne, `${seuil} after scene ${scene}`);
  }
  assert.deepEqual(grilleFils([], fils, [[1, 10]]).map((l) => [l.presences, l.derniere]), [[[], null], [[], null], [[], null]]);
});
