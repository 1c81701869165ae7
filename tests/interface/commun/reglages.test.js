// Display settings: normalisation, storage and what applying them does to the page.

import { test } from 'node:test';
import assert from 'node:assert/strict';

import {
  CLE_STOCKAGE,
  POLICES,
  REGLAGES_DEFAUT,
  appliquerReglages,
  ecrireReglages,
  lireReglages,
  normaliserReglages,
} from '../../../src/commun/reglages.js';

const D = REGLAGES_DEFAUT;

test('the defaults are frozen', () => {
  assert.ok(Object.isFrozen(REGLAGES_DEFAUT));
  assert.ok(Object.isFrozen(POLICES));
  assert.equal(D.taille, 19);
  assert.equal(D.langue, 'auto');
});

test('anything that is not a settings object gives the defaults', () => {
  for (const brut of ['{', '42', '"clair"', 'null', '[]', '', null, undefined, 42, true, [], ['clair'], () => {}]) {
    assert.deepEqual(normaliserReglages(brut), { ...D }, JSON.stringify(brut) ?? String(brut));
  }
});

test('each value is kept when valid, clamped when a number out of bounds, dropped otherwise', () => {
  const cas = [
    [{ taille: 40 }, { taille: 28 }],
    [{ taille: 10 }, { taille: 14 }],
    [{ taille: 19.5 }, { taille: 19.5 }],
    [{ taille: '20' }, {}],
    [{ taille: NaN }, {}],
    [{ taille: Infinity }, {}],
    [{ interligne: 3 }, { interligne: 2.2 }],
    [{ interligne: 1 }, { interligne: 1.2 }],
    [{ interligne: 1.55 }, { interligne: 1.55 }],
    [{ largeur: 100 }, { largeur: 480 }],
    [{ largeur: 2000 }, { largeur: 960 }],
    [{ largeur: 700 }, { largeur: 700 }],
    [{ police: 'Literata' }, {}],
    [{ police: 'garamond' }, { police: 'garamond' }],
    [{ police: 'source-serif' }, { police: 'source-serif' }],
    [{ police: 'constructor' }, {}],
    [{ theme: 'dark' }, {}],
    [{ theme: 'sepia' }, { theme: 'sepia' }],
    [{ theme: 'sombre' }, { theme: 'sombre' }],
    [{ langue: 'en' }, { langue: 'en' }],
    [{ langue: 'de' }, {}],
    [{ compteur: false }, { compteur: false }],
    [{ compteur: 0 }, {}],
    [{ machineAEcrire: true, paragraphe: 'true' }, { machineAEcrire: true }],
    [{ typographie: false, celebrations: false }, { typographie: false, celebrations: false }],
    [{ inconnu: 1, theme: 'clair' }, { theme: 'clair' }],
  ];
  for (const [brut, changes] of cas) {
    assert.deepEqual(normaliserReglages(brut), { ...D, ...changes }, JSON.stringify(brut));
    assert.deepEqual(normaliserReglages(JSON.stringify(brut)), { ...D, ...changes }, `texte ${JSON.stringify(brut)}`);
  }
});

test('the result is a fresh object, never the defaults themselves', () => {
  const r = normaliserReglages(null);
  r.taille = 20;
  assert.equal(REGLAGES_DEFAUT.taille, 19);
  assert.equal(Object.isFrozen(r), false);
});

function stockage({ lecture, ecriture } = {}) {
  const contenu = new Map();
  return {
    contenu,
    getItem(cle) {
      if (lecture) throw lecture;
      return contenu.has(cle) ? contenu.get(cle) : null;
    },
    setItem(cle, valeur) {
      if (ecriture) throw ecriture;
      contenu.set(cle, String(valeur));
    },
  };
}

test('settings are stored under korvex.reglages and read back normalised', () => {
  const s = stockage();
  assert.deepEqual(lireReglages(s), { ...D });
  ecrireReglages({ ...D, theme: 'sepia', taille: 22 }, s);
  assert.deepEqual(JSON.parse(s.contenu.get(CLE_STOCKAGE)), { ...D, theme: 'sepia', taille: 22 });
  assert.deepEqual(lireReglages(s), { ...D, theme: 'sepia', taille: 22 });
  s.contenu.set(CLE_STOCKAGE, '{"taille": 99, "theme": "nuit"}');
  assert.deepEqual(lireReglages(s), { ...D, taille: 28 });
});

test('storage that fails gives the defaults on reading and is ignored on writing', () => {
  const refus = new Error('SecurityError');
  assert.deepEqual(lireReglages(stockage({ lecture: refus })), { ...D });
  assert.doesNotThrow(() => ecrireReglages({ ...D }, stockage({ ecriture: refus })));
  assert.deepEqual(lireReglages(null), { ...D });
  assert.doesNotThrow(() => ecrireReglages({ ...D }, null));
});

function element() {
  const attributs = new Map();
  const proprietes = new Map();
  const classes = new Set();
  return {
    attributs,
    proprietes,
    classes,
    setAttribute: (n, v) => attributs.set(n, String(v)),
    removeAttribute: (n) => attributs.delete(n),
    style: { setProperty: (n, v) => proprietes.set(n, v) },
    classList: { toggle: (c, oui) => (oui ? classes.add(c) : classes.delete(c), oui) },
  };
}

test('applying: theme attribute, text variables and the counter class', () => {
  const racine = element();
  const corps = element();
  appliquerReglages({ ...D, theme: 'sepia', police: 'atkinson', taille: 21, interligne: 1.5, largeur: 720, compteur: false }, { racine, corps });
  assert.equal(racine.attributs.get('data-theme'), 'sepia');
  assert.deepEqual(Object.fromEntries(racine.proprietes), {
    '--police-texte': '"Atkinson Hyperlegible", "Segoe UI", sans-serif',
    '--taille-texte': '21px',
    '--interligne': '1.5',
    '--largeur-texte': '720px',
  });
  assert.ok(corps.classes.has('sans-compteur'));

  appliquerReglages({ ...D }, { racine, corps });
  assert.equal(racine.attributs.has('data-theme'), false);
  assert.equal(racine.proprietes.get('--police-texte'), '"Literata", Georgia, serif');
  assert.equal(racine.proprietes.get('--interligne'), '1.7');
  assert.equal(corps.classes.has('sans-compteur'), false);
});
