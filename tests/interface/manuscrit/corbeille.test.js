// The days a trash entry has left: whole spans of 24 hours since its deletion, read as local time,
// here and under Europe/Brussels across both daylight-saving changes.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';

import { joursRestants } from '../../../src/manuscrit/corbeille.js';

const HEURE = 3_600_000;
const JOUR = 24 * HEURE;

/** A local moment, as the backend writes it and as a Date. */
const local = (an, mois, jour, h = 0, mn = 0, s = 0) => new Date(an, mois - 1, jour, h, mn, s);
const texte = (d) => {
  const p = (n, l = 2) => String(n).padStart(l, '0');
  return `${p(d.getFullYear(), 4)}-${p(d.getMonth() + 1)}-${p(d.getDate())}T${p(d.getHours())}:${p(d.getMinutes())}:${p(d.getSeconds())}`;
};

test('30 days less the whole days gone, never below 1', () => {
  const supprime = local(2025, 6, 10, 9, 30, 0);
  const cas = [
    ['at the moment of deletion', 0, 30],
    ['a second short of a day', JOUR - 1000, 30],
    ['one day exactly', JOUR, 29],
    ['a day and a half', 1.5 * JOUR, 29],
    ['29 days', 29 * JOUR, 1],
    ['a second short of 30 days', 30 * JOUR - 1000, 1],
    ['30 days: due for the next purge, still 1', 30 * JOUR, 1],
    ['45 days', 45 * JOUR, 1],
  ];
  for (const [nom, ecart, attendu] of cas) {
    assert.equal(joursRestants(texte(supprime), new Date(supprime.getTime() + ecart)), attendu, nom);
  }
});

test('the deletion time is local time, and now may be a Date or a number', () => {
  const supprime = '2025-06-10T09:30:00';
  assert.equal(joursRestants(supprime, local(2025, 6, 12, 9, 30)), 28);
  assert.equal(joursRestants(supprime, local(2025, 6, 12, 9, 29, 59).getTime()), 29);
});

test('now is the current time by default', () => {
  assert.equal(joursRestants(texte(new Date())), 30);
  assert.equal(joursRestants(texte(new Date(Date.now() - 3 * JOUR - HEURE))), 27);
});

test('under Europe/Brussels a day is 24 hours, across the daylight-saving changes too', () => {
  // Run in a child with the zone set: the zone of this process is fixed once it started.
  const cas = [
    // Spring forward, night of 29 to 30 March 2025: noon to noon is 23 hours.
    ['2025-03-29T12:00:00', '2025-03-30T12:00:00', 30],
    ['2025-03-29T12:00:00', '2025-03-30T13:00:00', 29],
    // Deleted at a time the clocks skipped (read as the hour after it).
    ['2025-03-30T02:30:00', '2025-03-31T03:30:00', 29],
    // Fall back, night of 25 to 26 October 2025: noon to noon is 25 hours.
    ['2025-10-25T12:00:00', '2025-10-26T11:00:00', 29],
    ['2025-10-25T12:00:00', '2025-10-26T10:59:59', 30],
    // 29 calendar days across the change are an hour short of 29 spans of 24 hours.
    ['2025-03-10T08:00:00', '2025-04-08T08:00:00', 2],
    ['2025-03-10T08:00:00', '2025-04-08T09:00:00', 1],
  ];
  const script = `
    const { joursRestants } = await import(${JSON.stringify(new URL('../../../src/manuscrit/corbeille.js', import.meta.url).href)});
    const lire = (t) => { const [d, h] = t.split('T'); const [a, m, j] = d.split('-').map(Number);
      const [hh, mm, ss] = h.split(':').map(Number); return new Date(a, m - 1, j, hh, mm, ss); };
    const cas = JSON.parse(process.argv[1]);
    console.log(JSON.stringify({
      decalages: [lire('2025-03-29T12:00:00'), lire('2025-03-30T12:00:00')].map((d) => d.getTimezoneOffset()),
      resultats: cas.map(([supprime, maintenant]) => joursRestants(supprime, lire(maintenant))),
    }));`;
  const r = spawnSync(process.execPath, ['--input-type=module', '-e', script, JSON.stringify(cas)], {
    env: { ...process.env, TZ: 'Europe/Brussels' },
    encoding: 'utf8',
  });
  assert.equal(r.status, 0, r.stderr);
  const { decalages, resultats } = JSON.parse(r.stdout);
  assert.deepEqual(decalages, [-60, -120], 'the child runs in Brussels time');
  assert.deepEqual(resultats, cas.map((c) => c[2]));
});
