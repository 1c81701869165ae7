// The home screen's pure rules: the recent list in local storage, the progress line, and what the
// wizard sends for a title, a kind and a goal.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';

import { chargerTextes, superposer } from '../../../src/commun/i18n.js';
import {
  CLE_RECENTS,
  cheminPropose,
  lireObjectif,
  lireRecents,
  noterRecent,
  nouveauLivre,
  texteProgression,
} from '../../../src/livre/accueil.js';
import { GENRES, chaineInitiale } from '../../../src/livre/genres.js';

const lireTable = async (nom) =>
  JSON.parse(await readFile(new URL(`../../../src/i18n/${nom}.json`, import.meta.url), 'utf8'));
const fr = await lireTable('fr');
const en = superposer(fr, await lireTable('en'));

function stockage({ lecture, ecriture, contenu } = {}) {
  const cles = new Map(contenu === undefined ? [] : [[CLE_RECENTS, contenu]]);
  return {
    cles,
    getItem(cle) {
      if (lecture) throw lecture;
      return cles.has(cle) ? cles.get(cle) : null;
    },
    setItem(cle, valeur) {
      if (ecriture) throw ecriture;
      cles.set(cle, String(valeur));
    },
  };
}

const livre = (n, mots = n * 100, objectif = null) => ({ chemin: `/livres/L${n}.korvex`, titre: `Livre ${n}`, mots, objectif });
const chemins = (s) => lireRecents(s).map((e) => e.chemin);

test('the newest book comes first; the same book shown again keeps one entry, moved to the top', () => {
  const s = stockage();
  for (const n of [1, 2, 3]) noterRecent(livre(n), s);
  assert.deepEqual(chemins(s), ['/livres/L3.korvex', '/livres/L2.korvex', '/livres/L1.korvex']);
  noterRecent({ ...livre(1), titre: 'Nouveau titre', mots: 950, objectif: 80000 }, s);
  assert.deepEqual(lireRecents(s), [
    { chemin: '/livres/L1.korvex', titre: 'Nouveau titre', mots: 950, objectif: 80000 },
    livre(3),
    livre(2),
  ]);
  // Paths are compared as texts: another spelling is another entry.
  noterRecent({ ...livre(2), chemin: '/livres/./L2.korvex' }, s);
  assert.equal(lireRecents(s).length, 4);
});

test('a ninth book pushes the oldest out', () => {
  const s = stockage();
  for (let n = 1; n <= 9; n++) noterRecent(livre(n), s);
  assert.deepEqual(chemins(s), [9, 8, 7, 6, 5, 4, 3, 2].map((n) => `/livres/L${n}.korvex`));
  assert.equal(JSON.parse(s.cles.get(CLE_RECENTS)).length, 8);
});

test('an unreadable or missing list reads as empty, and a new book starts a fresh one', () => {
  for (const contenu of [undefined, '', '{', 'null', '42', '{"chemin":"/a"}', '"x"']) {
    const s = stockage({ contenu });
    assert.deepEqual(lireRecents(s), [], String(contenu));
    noterRecent(livre(1), s);
    assert.deepEqual(lireRecents(s), [livre(1)], String(contenu));
  }
  // Items that name no book are left out; the others stay.
  assert.deepEqual(lireRecents(stockage({ contenu: JSON.stringify([null, 3, { titre: 'x' }, livre(2)]) })), [livre(2)]);
  assert.deepEqual(lireRecents(stockage({ lecture: new Error('SecurityError') })), []);
  assert.deepEqual(lireRecents(null), []);
});

test('a storage that refuses to write leaves the list as it was', () => {
  const s = stockage({ contenu: JSON.stringify([livre(1)]), ecriture: new Error('QuotaExceededError') });
  assert.doesNotThrow(() => noterRecent(livre(2), s));
  assert.deepEqual(lireRecents(s), [livre(1)]);
  assert.doesNotThrow(() => noterRecent(livre(2), null));
});

test('the progress line: words against the goal, words alone without one, nothing without a count', () => {
  const cas = [
    ['fr', { mots: 0, objectif: null }, '0 mots'],
    ['fr', { mots: 0, objectif: 0 }, '0 mots'],
    ['fr', { mots: 12500, objectif: 80000 }, '12\u202f500 / 80\u202f000 mots'],
    ['fr', { mots: 90000, objectif: 80000 }, '90\u202f000 / 80\u202f000 mots'],
    ['en', { mots: 12500, objectif: 80000 }, '12,500 / 80,000 words'],
    ['en', { mots: 1234567, objectif: null }, '1,234,567 words'],
    ['fr', { mots: null, objectif: 80000 }, null],
    ['fr', { objectif: 80000 }, null],
  ];
  for (const [langue, entree, attendu] of cas) {
    chargerTextes(langue === 'en' ? en : fr, langue);
    assert.equal(texteProgression(entree), attendu, `${langue} ${JSON.stringify(entree)}`);
  }
});

test('the goal field: rounded, negative raised to 0, and 0 or not a number sent as null', () => {
  const cas = [
    [80000, 80000],
    [7000.4, 7000],
    [7000.5, 7001],
    [-300, null],
    [0, null],
    [0.4, null],
    [NaN, null],
    [Infinity, null],
  ];
  for (const [valeur, attendu] of cas) assert.equal(lireObjectif(valeur), attendu, String(valeur));
});

test('the proposed file joins the books folder and the file-safe title with a slash', () => {
  const cas = [
    ['/home/ana/Documents/Korvex', 'Le Phare', '/home/ana/Documents/Korvex/Le Phare.korvex'],
    ['/home/ana/Documents/Korvex/', 'Le Phare', '/home/ana/Documents/Korvex/Le Phare.korvex'],
    ['/livres', 'A/B: C?', '/livres/AB C.korvex'],
    ['/livres', '   ', '/livres/Sans titre.korvex'],
    ['', 'Le Phare', 'Le Phare.korvex'],
  ];
  for (const [dossier, titre, attendu] of cas) assert.equal(cheminPropose(dossier, titre), attendu, `${dossier} ${titre}`);
});

test('each kind sends its goal to the book or to each story, with its first branch of titles', () => {
  assert.deepEqual(
    GENRES.map((g) => [g.id, g.niveaux, g.objectif]),
    [['roman', 3, 80000], ['nouvelle', 2, 7000], ['jeunesse', 2, 30000]],
  );
  chargerTextes(fr, 'fr');
  assert.deepEqual(nouveauLivre('Le Phare', 'roman', 80000), {
    titre: 'Le Phare',
    genre: 'roman',
    objectif_total: 80000,
    objectif_niveau0: null,
    chaine: ['Partie 1', 'Chapitre 1', 'Scène 1'],
  });
  assert.deepEqual(nouveauLivre('Récits', 'nouvelle', 7000), {
    titre: 'Récits',
    genre: 'nouvelle',
    objectif_total: null,
    objectif_niveau0: 7000,
    chaine: ['Nouvelle 1', 'Scène 1'],
  });
  assert.deepEqual(nouveauLivre('Lou', 'jeunesse', null), {
    titre: 'Lou',
    genre: 'jeunesse',
    objectif_total: null,
    objectif_niveau0: null,
    chaine: ['Chapitre 1', 'Scène 1'],
  });
  chargerTextes(en, 'en');
  assert.deepEqual(chaineInitiale('roman'), ['Part 1', 'Chapter 1', 'Scene 1']);
  assert.deepEqual(chaineInitiale('nouvelle'), ['Story 1', 'Scene 1']);
  assert.deepEqual(chaineInitiale('inconnu'), []);
});
