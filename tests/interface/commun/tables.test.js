// The two key tables: the same keys, the same placeholders, the house rules of each language.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';

const lire = (nom) => JSON.parse(readFileSync(new URL(`../../../src/i18n/${nom}.json`, import.meta.url), 'utf8'));
const fr = lire('fr');
const en = lire('en');

const placeholders = (texte) => [...new Set([...texte.matchAll(/\{([A-Za-z0-9_]+)\}/g)].map((m) => m[1]))].sort();

test('both tables hold the same keys, every one a dotted name with a text', () => {
  assert.deepEqual(Object.keys(en).sort(), Object.keys(fr).sort());
  for (const [cle, texte] of [...Object.entries(fr), ...Object.entries(en)]) {
    assert.match(cle, /^[a-z][a-z0-9_]*(\.[a-z0-9_]+)*$/, cle);
    assert.equal(typeof texte, 'string', cle);
    assert.notEqual(texte, '', cle);
  }
});

test('French and English use the same placeholder names in every key', () => {
  for (const cle of Object.keys(fr)) {
    assert.deepEqual(placeholders(en[cle]), placeholders(fr[cle]), cle);
  }
});

test('the keys the shared modules rely on are there', () => {
  for (const cle of ['app.nom', 'annuler', 'erreur.titre', 'palette.rien', 'fichier.livre']) {
    assert.ok(Object.hasOwn(fr, cle), cle);
  }
  assert.equal(fr['erreur.titre'], 'Korvex');
  for (const genre of ['roman', 'nouvelle', 'jeunesse']) {
    const niveaux = genre === 'roman' ? 3 : 2;
    for (let n = 0; n < niveaux; n++) assert.ok(Object.hasOwn(fr, `genres.${genre}.niveaux.${n}`), `${genre} ${n}`);
    assert.ok(!Object.hasOwn(fr, `genres.${genre}.niveaux.${niveaux}`), genre);
  }
});

test('French puts an ordinary space before : ? ! and ;', () => {
  for (const [cle, texte] of Object.entries(fr)) {
    for (const m of texte.matchAll(/[:?!;]/g)) {
      assert.equal(texte[m.index - 1], ' ', `${cle}: ${texte}`);
    }
  }
});

test('English uses curly quotes and no space before punctuation', () => {
  for (const [cle, texte] of Object.entries(en)) {
    assert.doesNotMatch(texte, /[«»"']/, cle);
    assert.doesNotMatch(texte, / [:?!;]/, cle);
  }
});
