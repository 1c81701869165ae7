// The backups dialog's texts: sizes in kilobytes rounded up, dates read as local time.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';

import { chargerTextes, superposer } from '../../../src/commun/i18n.js';
import { dateLisible, texteTaille } from '../../../src/livre/sauvegardes.js';

const lireTable = async (nom) =>
  JSON.parse(await readFile(new URL(`../../../src/i18n/${nom}.json`, import.meta.url), 'utf8'));
const fr = await lireTable('fr');
const en = superposer(fr, await lireTable('en'));

const avec = (langue) => chargerTextes(langue === 'en' ? en : fr, langue);

test('a size is counted in kilobytes rounded up, with the locale’s grouping', () => {
  const cas = [
    ['fr', 0, '0 Ko'],
    ['fr', 1, '1 Ko'],
    ['fr', 1024, '1 Ko'],
    ['fr', 1025, '2 Ko'],
    ['fr', 1048576, '1\u202f024 Ko'],
    ['en', 1, '1 KB'],
    ['en', 1048576, '1,024 KB'],
    ['en', 5 * 1024 * 1024 * 1024 + 1, '5,242,881 KB'],
  ];
  for (const [langue, octets, attendu] of cas) {
    avec(langue);
    assert.equal(texteTaille(octets), attendu, `${langue} ${octets}`);
  }
});

test('a backup’s date is its local wall-clock time, whatever the zone', () => {
  const zone = process.env.TZ;
  try {
    for (const tz of ['UTC', 'Europe/Brussels', 'Pacific/Kiritimati']) {
      process.env.TZ = tz;
      avec('en');
      assert.equal(dateLisible('2024-05-01T14:03:07'), '1 May 2024 at 14:03', tz);
      // Past the night the clocks go forward in Brussels, the time stays as written.
      assert.equal(dateLisible('2025-03-30T23:59:59'), '30 March 2025 at 23:59', tz);
      avec('fr');
      assert.equal(dateLisible('2024-05-01T14:03:07'), '1 mai 2024 à 14:03', tz);
    }
  } finally {
    if (zone === undefined) delete process.env.TZ;
    else process.env.TZ = zone;
  }
});

test('a date that is not one is shown as it came', () => {
  avec('fr');
  for (const texte of ['', '2024-05-01', '2024-05-01 14-03-07', 'demain']) assert.equal(dateLisible(texte), texte);
});
