// The texts module: choosing the language, loading the tables, filling placeholders.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';

import {
  LANGUES,
  chargerLangue,
  chargerTextes,
  langue,
  locale,
  resoudreLangue,
  t,
  vocabulaire,
} from '../../../src/commun/i18n.js';

const lireTable = async (nom) =>
  JSON.parse(await readFile(new URL(`../../../src/i18n/${nom}.json`, import.meta.url), 'utf8'));

test('LANGUES are French and English', () => {
  assert.deepEqual([...LANGUES], ['fr', 'en']);
});

test('t fills placeholders by name and nothing else', () => {
  chargerTextes({
    simple: 'Bonjour',
    deux: '{a} et {b}, encore {a}',
    nombre: '{n} mots',
    pasUnNom: '{a b} {} {é} {n}',
    html: '<b>{titre}</b>',
    herite: '[{constructor}][{toString}]',
    accolades: '{{n}}',
  });
  const cas = [
    ['simple', {}, 'Bonjour'],
    ['simple', undefined, 'Bonjour'],
    ['deux', { a: 'x', b: 'y' }, 'x et y, encore x'],
    ['deux', { a: 'x' }, 'x et , encore x'],
    ['deux', { a: null, b: undefined }, ' et , encore '],
    ['nombre', { n: 0 }, '0 mots'],
    ['nombre', { n: 12.5 }, '12.5 mots'],
    ['nombre', { n: false }, 'false mots'],
    ['nombre', { n: '{n}' }, '{n} mots'],
    ['pasUnNom', { n: 3 }, '{a b} {} {é} 3'],
    ['html', { titre: '<i>&</i>' }, '<b><i>&</i></b>'],
    ['herite', {}, '[][]'],
    ['accolades', { n: 1 }, '{1}'],
    ['cle.inconnue', { n: 1 }, 'cle.inconnue'],
    ['constructor', {}, 'constructor'],
  ];
  for (const [cle, vars, attendu] of cas) assert.equal(t(cle, vars), attendu, `${cle} ${JSON.stringify(vars)}`);
});

test('the real tables: missing values, zero, unknown keys', async () => {
  await chargerLangue('fr', lireTable);
  assert.equal(t('stats.reste', { n: 300 }), '300 mots en  jour(s)');
  assert.equal(t('accueil.progression', { mots: 0, objectif: 80000 }), '0 / 80000 mots');
  assert.equal(t('pas.une.cle'), 'pas.une.cle');
});

test('resoudreLangue: a chosen language wins, "auto" follows the system', () => {
  const cas = [
    ['auto', 'en-GB', 'en'],
    ['auto', 'en', 'en'],
    ['auto', 'EN-us', 'en'],
    ['auto', 'en.UTF-8', 'en'],
    ['auto', 'fr-FR', 'fr'],
    ['auto', '', 'fr'],
    ['auto', undefined, 'fr'],
    ['auto', null, 'fr'],
    ['auto', 'eng', 'fr'],
    ['auto', 'en_US', 'fr'],
    ['auto', 'ené', 'fr'],
    ['auto', 'de-DE', 'fr'],
    ['en', 'fr-FR', 'en'],
    ['fr', 'en-GB', 'fr'],
    ['EN', 'fr-FR', 'fr'],
    [42, 'en-GB', 'en'],
  ];
  for (const [reglage, systeme, attendu] of cas) {
    assert.equal(resoudreLangue(reglage, systeme), attendu, `${reglage} / ${systeme}`);
  }
});

test('English is laid over French: a key missing in English shows its French text', async () => {
  const tables = {
    fr: { 'a.commun': 'Bonjour', 'a.seulement_fr': 'Seulement en français' },
    en: { 'a.commun': 'Hello' },
  };
  await chargerLangue('en', async (nom) => tables[nom]);
  assert.equal(langue(), 'en');
  assert.equal(locale(), 'en-GB');
  assert.equal(t('a.commun'), 'Hello');
  assert.equal(t('a.seulement_fr'), 'Seulement en français');
  assert.deepEqual(tables.fr, { 'a.commun': 'Bonjour', 'a.seulement_fr': 'Seulement en français' });

  const lues = [];
  await chargerLangue('fr', async (nom) => (lues.push(nom), tables[nom]));
  assert.deepEqual(lues, ['fr']);
  assert.equal(langue(), 'fr');
  assert.equal(locale(), 'fr-BE');
  assert.equal(t('a.commun'), 'Bonjour');
});

test('a table that cannot be read rejects the loading', async () => {
  await assert.rejects(chargerLangue('en', async (nom) => {
    if (nom === 'en') throw new Error('illisible');
    return {};
  }), /illisible/);
});

test('chargerTextes: an unknown language counts as French', () => {
  chargerTextes({}, 'de');
  assert.equal(langue(), 'fr');
  chargerTextes({});
  assert.equal(langue(), 'fr');
});

test('vocabulaire names the levels of each kind of book', async () => {
  const cas = [
    ['fr', 'nouvelle', 0, 'Nouvelle'],
    ['en', 'nouvelle', 0, 'Story'],
    ['fr', 'roman', 2, 'Scène'],
    ['en', 'roman', 2, 'Scene'],
    ['fr', 'roman', 0, 'Partie'],
    ['fr', 'jeunesse', 0, 'Chapitre'],
    ['en', 'jeunesse', 1, 'Scene'],
    ['fr', 'roman', 3, 'genres.roman.niveaux.3'],
  ];
  for (const [lang, genre, niveau, attendu] of cas) {
    await chargerLangue(lang, lireTable);
    assert.equal(vocabulaire(genre, niveau), attendu, `${lang} ${genre} ${niveau}`);
  }
});
