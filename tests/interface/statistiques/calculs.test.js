// The statistics' pure computations: dates, weeks, months, streaks, pace, speed, the November
// preset and today's words. Every table also runs again in a child process under two time zones
// with changes of clock hour (Brussels, New York): the dates must come out the same everywhere.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';

import { ajouterJours, ecartJours, lireDate, motsDuJour, nanowrimo, parMois, parSemaine, rythme, serie, vitesse } from '../../../src/statistiques/calculs.js';

const FUSEAU = process.env.KORVEX_FUSEAU_STATS;
const jour = (date, ajoutes, retires = 0, minutes) => ({ date, ajoutes, retires, ...(minutes === undefined ? {} : { minutes }) });
const seance = (debut, fin, ajoutes, retires = 0) => ({ debut, fin, ajoutes, retires });

// The texts that name no day, in a deadline, a today or a day row.
const PAS_DES_DATES = ['', '2025-02-30', '2025-13-01', '2025-00-10', '31/12/2025', '2025-12-31T10:00:00', '2025-12-31 ', ' 2025-12-31', '2025-1-5', '20251231', 'demain', null, undefined, 20251231];

if (!FUSEAU) {
  test('every table gives the same answers under Brussels and New York time', () => {
    for (const tz of ['Europe/Brussels', 'America/New_York']) {
      // Without the runner's context the child reports in plain text, as a file run alone.
      const { NODE_TEST_CONTEXT: _, ...env } = process.env;
      const r = spawnSync(process.execPath, [fileURLToPath(import.meta.url)], {
        env: { ...env, TZ: tz, KORVEX_FUSEAU_STATS: tz },
        encoding: 'utf8',
      });
      assert.equal(r.status, 0, `${tz}:\n${r.stdout}\n${r.stderr}`);
    }
  });
} else {
  test('the child runs in its own time zone', () => {
    // Both zones are behind or ahead of UTC in winter: local midnights are not UTC midnights.
    assert.notEqual(new Date(2025, 0, 1).getTimezoneOffset(), 0);
    assert.equal(Intl.DateTimeFormat().resolvedOptions().timeZone, FUSEAU);
  });
}

test('days added and counted across changes of clock hour, months and years', () => {
  const cas = [
    // [date, n, the date n days later]
    ['2025-03-29', 1, '2025-03-30'], // Brussels puts its clocks forward on 30 March
    ['2025-03-30', 1, '2025-03-31'],
    ['2025-03-08', 2, '2025-03-10'], // New York on 9 March
    ['2025-10-26', 1, '2025-10-27'], // Brussels back on 26 October
    ['2025-11-02', -1, '2025-11-01'], // New York back on 2 November
    ['2025-12-31', 1, '2026-01-01'],
    ['2026-01-01', -1, '2025-12-31'],
    ['2024-02-28', 1, '2024-02-29'],
    ['2025-02-28', 1, '2025-03-01'],
    ['2025-03-01', -29, '2025-01-31'],
    ['2025-06-15', 0, '2025-06-15'],
    ['2025-01-01', 365, '2026-01-01'],
  ];
  for (const [date, n, attendu] of cas) {
    assert.equal(ajouterJours(date, n), attendu, `${date} + ${n}`);
    assert.equal(ecartJours(date, attendu), n, `${date} → ${attendu}`);
    assert.equal(ecartJours(attendu, date), 0 - n, `${attendu} → ${date}`);
  }
});

test('a text that names no day gives no date, never NaN nor a throw', () => {
  for (const faux of PAS_DES_DATES) {
    const nom = JSON.stringify(faux);
    assert.equal(lireDate(faux), null, nom);
    assert.equal(ajouterJours(faux, 1), null, nom);
    assert.equal(ecartJours(faux, '2025-01-01'), null, nom);
    assert.equal(ecartJours('2025-01-01', faux), null, nom);
    assert.equal(serie([jour('2025-01-01', 10)], faux), 0, nom);
    assert.equal(nanowrimo(faux), null, nom);
    assert.deepEqual(motsDuJour([jour(faux, 10)], faux), { ajoutes: 0, retires: 0, net: 0 }, nom);
    // As a deadline: no pace at all, whatever the words and the goal.
    for (const mots of [0, 60000, 90000]) {
      assert.equal(rythme({ total: 80000, date_limite: faux }, mots, '2025-03-02'), null, `${nom}, ${mots} mots`);
    }
    // As today, against a real deadline: no pace either.
    assert.equal(rythme({ total: 80000, date_limite: '2025-12-31' }, 0, faux), null, nom);
  }
});

test('day rows holding texts that name no day are left out of weeks, months, streaks and today', () => {
  const lignes = [
    ...PAS_DES_DATES.map((d) => jour(d, 1000, 10, 5)),
    jour('2025-03-01', 100, 0, 10),
    jour('2025-03-02', 50, 20, 3),
  ];
  assert.deepEqual(parSemaine(lignes), [
    { debut: '2025-02-24', ajoutes: 150, retires: 20, minutes: 13 },
  ]);
  assert.deepEqual(parMois(lignes), [{ mois: '2025-03', ajoutes: 150, retires: 20, minutes: 13 }]);
  assert.equal(serie(lignes, '2025-03-02'), 2);
  assert.deepEqual(motsDuJour(lignes, '2025-03-02'), { ajoutes: 50, retires: 20, net: 30 });
});

test('weeks begin on Monday and months by year and month, oldest first', () => {
  const cas = [
    // [name, day rows, weeks, months]
    ['no row', [], [], []],
    [
      'a week across the end of the year, and a Sunday',
      [jour('2026-01-04', 5), jour('2025-12-29', 10, 1, 30), jour('2026-01-01', 20, 2), jour('2025-12-28', 7)],
      [
        { debut: '2025-12-22', ajoutes: 7, retires: 0, minutes: 0 },
        { debut: '2025-12-29', ajoutes: 35, retires: 3, minutes: 30 },
      ],
      [
        { mois: '2025-12', ajoutes: 17, retires: 1, minutes: 30 },
        { mois: '2026-01', ajoutes: 25, retires: 2, minutes: 0 },
      ],
    ],
    [
      'weeks around the changes of clock hour; a week without rows is absent',
      [jour('2025-03-30', 1), jour('2025-03-31', 2), jour('2025-03-09', 4), jour('2025-11-02', 8), jour('2025-10-27', 16)],
      [
        { debut: '2025-03-03', ajoutes: 4, retires: 0, minutes: 0 },
        { debut: '2025-03-24', ajoutes: 1, retires: 0, minutes: 0 },
        { debut: '2025-03-31', ajoutes: 2, retires: 0, minutes: 0 },
        { debut: '2025-10-27', ajoutes: 24, retires: 0, minutes: 0 },
      ],
      [
        { mois: '2025-03', ajoutes: 7, retires: 0, minutes: 0 },
        { mois: '2025-10', ajoutes: 16, retires: 0, minutes: 0 },
        { mois: '2025-11', ajoutes: 8, retires: 0, minutes: 0 },
      ],
    ],
    [
      'a leap day',
      [jour('2024-02-29', 3, 0, 7), jour('2024-03-01', 1, 0, 1)],
      [{ debut: '2024-02-26', ajoutes: 4, retires: 0, minutes: 8 }],
      [
        { mois: '2024-02', ajoutes: 3, retires: 0, minutes: 7 },
        { mois: '2024-03', ajoutes: 1, retires: 0, minutes: 1 },
      ],
    ],
  ];
  for (const [nom, lignes, semaines, mois] of cas) {
    assert.deepEqual(parSemaine(lignes), semaines, nom);
    assert.deepEqual(parMois(lignes), mois, nom);
  }
});

test('the writing streak', () => {
  const cas = [
    // [name, day rows, today, streak]
    ['today and the two previous days', [jour('2025-03-01', 1), jour('2025-02-28', 1), jour('2025-03-02', 1)], '2025-03-02', 3],
    ['nothing yet today, yesterday and the day before', [jour('2025-03-01', 1), jour('2025-02-28', 1)], '2025-03-02', 2],
    ['the last writing day was two days ago', [jour('2025-02-28', 1)], '2025-03-02', 0],
    ['a day with only removed words breaks it', [jour('2025-03-02', 5), jour('2025-03-01', 0, 300), jour('2025-02-28', 9)], '2025-03-02', 1],
    ['removing more than adding still counts', [jour('2025-03-02', 5, 900), jour('2025-03-01', 1)], '2025-03-02', 2],
    ['a missing day breaks it', [jour('2025-03-02', 5), jour('2025-02-28', 5), jour('2025-02-27', 5)], '2025-03-02', 1],
    ['across the end of the year', [jour('2025-12-30', 1), jour('2025-12-31', 1), jour('2026-01-01', 1), jour('2026-01-02', 1)], '2026-01-02', 4],
    ['across the change of clock hour', [jour('2025-03-29', 1), jour('2025-03-30', 1), jour('2025-03-31', 1)], '2025-03-31', 3],
    ['across 1 March of a leap year', [jour('2024-02-28', 1), jour('2024-02-29', 1), jour('2024-03-01', 1)], '2024-03-01', 3],
    ['no row', [], '2025-03-02', 0],
    ['only days after today', [jour('2025-03-03', 1)], '2025-03-02', 0],
  ];
  for (const [nom, lignes, aujourdhui, attendu] of cas) assert.equal(serie(lignes, aujourdhui), attendu, nom);
});

test('the pace the deadline asks for', () => {
  const cas = [
    // [name, goals, words, today, pace]
    ['no book goal', { total: null, date_limite: '2025-12-31' }, 0, '2025-03-02', null],
    ['a book goal of 0', { total: 0, date_limite: '2025-12-31' }, 0, '2025-03-02', null],
    ['no deadline', { total: 80000, date_limite: null }, 0, '2025-03-02', null],
    ['an empty deadline', { total: 80000, date_limite: '' }, 0, '2025-03-02', null],
    ['no goals at all', null, 0, '2025-03-02', null],
    ['deadline today', { total: 80000, date_limite: '2025-03-02' }, 60000, '2025-03-02', { restant: 20000, jours: 1, parJour: 20000, passe: false, atteint: false }],
    ['deadline yesterday', { total: 80000, date_limite: '2025-03-01' }, 60000, '2025-03-02', { restant: 20000, jours: 0, parJour: 20000, passe: true, atteint: false }],
    ['deadline long gone', { total: 80000, date_limite: '2024-03-01' }, 60000, '2025-03-02', { restant: 20000, jours: -365, parJour: 20000, passe: true, atteint: false }],
    ['goal reached, deadline passed', { total: 80000, date_limite: '2025-03-01' }, 80000, '2025-03-02', { restant: 0, jours: 0, parJour: 0, passe: true, atteint: true }],
    ['goal passed beyond', { total: 80000, date_limite: '2025-12-31' }, 90000, '2025-03-02', { restant: 0, jours: 305, parJour: 0, passe: false, atteint: true }],
    ['rounded up', { total: 1000, date_limite: '2025-03-04' }, 0, '2025-03-02', { restant: 1000, jours: 3, parJour: 334, passe: false, atteint: false }],
    ['across the end of the year', { total: 50000, date_limite: '2026-01-04' }, 48000, '2025-12-31', { restant: 2000, jours: 5, parJour: 400, passe: false, atteint: false }],
    ['across the change of clock hour', { total: 700, date_limite: '2025-04-01' }, 0, '2025-03-26', { restant: 700, jours: 7, parJour: 100, passe: false, atteint: false }],
  ];
  for (const [nom, objectifs, mots, aujourdhui, attendu] of cas) assert.deepEqual(rythme(objectifs, mots, aujourdhui), attendu, nom);
});

test('the writing speed over the sessions of two minutes or more', () => {
  const cas = [
    // [name, sessions, words per hour]
    ['no session', [], null],
    ['only sessions shorter than 2 minutes', [seance('2025-03-02T10:00:00', '2025-03-02T10:01:59', 500)], null],
    ['one hour', [seance('2025-03-02T10:00:00', '2025-03-02T11:00:00', 900, 100)], 800],
    ['exactly 2 minutes counts', [seance('2025-03-02T10:00:00', '2025-03-02T10:02:00', 40)], 1200],
    ['a short one left out', [seance('2025-03-02T10:00:00', '2025-03-02T10:30:00', 300), seance('2025-03-02T11:00:00', '2025-03-02T11:01:00', 5000)], 600],
    ['fractions of minutes kept', [seance('2025-03-02T10:00:00', '2025-03-02T10:02:30', 100)], 2400],
    ['net words may be negative', [seance('2025-03-02T10:00:00', '2025-03-02T10:30:00', 0, 200)], -400],
    // Read as UTC: the night the clocks go forward is an hour long, not zero.
    ['across a change of clock hour', [seance('2025-03-30T01:30:00', '2025-03-30T02:30:00', 600)], 600],
    ['across the end of the year', [seance('2025-12-31T23:30:00', '2026-01-01T00:30:00', 1000)], 1000],
    ['times that do not parse are left out', [seance('2025-03-02T10:00:00.5', '2025-03-02T11:00:00', 900), seance('2025-03-02 10:00:00', '2025-03-02T11:00:00', 900), seance('2025-02-30T10:00:00', '2025-02-30T11:00:00', 900), seance('2025-03-02T10:00:00', '2025-03-02T25:00:00', 900), seance('', '', 5)], null],
    ['an end before its start', [seance('2025-03-02T11:00:00', '2025-03-02T10:00:00', 900)], null],
  ];
  for (const [nom, seances, attendu] of cas) assert.equal(vitesse(seances), attendu, nom);
});

test('the November preset', () => {
  const cas = [
    ['2025-12-05', '2026-01-04'],
    ['2025-11-30', '2025-11-30'],
    ['2025-03-10', '2025-11-30'],
    ['2025-11-01', '2025-11-30'],
    ['2025-12-31', '2026-01-30'],
    ['2024-12-01', '2024-12-31'],
  ];
  for (const [aujourdhui, dateLimite] of cas) {
    assert.deepEqual(nanowrimo(aujourdhui), { total: 50000, date_limite: dateLimite, jour: 1667 }, aujourdhui);
  }
});

test("today's words come from today's row alone", () => {
  const lignes = [jour('2025-03-01', 700, 5), jour('2025-03-02', 120, 200, 40)];
  const cas = [
    ['2025-03-02', { ajoutes: 120, retires: 200, net: -80 }],
    ['2025-03-01', { ajoutes: 700, retires: 5, net: 695 }],
    ['2025-03-03', { ajoutes: 0, retires: 0, net: 0 }],
  ];
  for (const [aujourdhui, attendu] of cas) assert.deepEqual(motsDuJour(lignes, aujourdhui), attendu, aujourdhui);
  assert.deepEqual(motsDuJour([], '2025-03-02'), { ajoutes: 0, retires: 0, net: 0 });
});
