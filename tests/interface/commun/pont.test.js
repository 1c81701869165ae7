// The bridge, against a stand-in for the shell's global object.

import { test, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { setImmediate as tourDeBoucle } from 'node:timers/promises';

import { EXTENSION, bienForme, erreur, invoke, journaliser, nettoyerArguments } from '../../../src/commun/pont.js';
import { chargerTextes } from '../../../src/commun/i18n.js';

let appels;
let dialogues;

/** Installs a shell whose `invoke` records its calls and answers with `reponse`. */
function installerShell({ reponse = async () => null, message = async () => undefined } = {}) {
  appels = [];
  dialogues = [];
  globalThis.window = {
    korvex: {
      invoke: (nom, args) => {
        appels.push([nom, args]);
        return reponse(nom, args);
      },
      dialogue: {
        message: (texte, options) => {
          dialogues.push([texte, options]);
          return message(texte, options);
        },
      },
    },
  };
}

beforeEach(() => {
  installerShell();
  chargerTextes({ 'erreur.titre': 'Korvex' }, 'fr');
});

test('EXTENSION is the book extension without its dot', () => {
  assert.equal(EXTENSION, 'korvex');
});

test('bienForme replaces lone surrogates only', () => {
  const cas = [
    ['', ''],
    ['Scène', 'Scène'],
    ['😀', '😀'],
    ['a\uD83Db', 'a\uFFFDb'],
    ['a\uDE00b', 'a\uFFFDb'],
    ['\uD83D', '\uFFFD'],
    ['\uDE00\uD83D', '\uFFFD\uFFFD'],
    ['\uD83D\uD83D\uDE00', '\uFFFD😀'],
    ['😀\uDE00', '😀\uFFFD'],
    ['x\uD83D', 'x\uFFFD'],
    ['\uDBFF\uDFFF', '\uDBFF\uDFFF'],
  ];
  for (const [texte, attendu] of cas) {
    assert.equal(bienForme(texte), attendu, JSON.stringify(texte));
    if (String.prototype.toWellFormed) assert.equal(bienForme(texte), texte.toWellFormed());
  }
});

test('invoke sends every text of the arguments well formed, keys and nested values included', async () => {
  const args = {
    chemin: '/livres/\uD800.korvex',
    id: 7,
    lecture: false,
    rien: null,
    titres: ['Scène \uDC00', 'propre'],
    ['cl\uD800e']: { profond: [{ texte: 'fin\uD83D' }] },
  };
  const avant = structuredClone(args);
  await invoke('enregistrer_texte', args);
  assert.deepEqual(appels, [[
    'enregistrer_texte',
    {
      chemin: '/livres/\uFFFD.korvex',
      id: 7,
      lecture: false,
      rien: null,
      titres: ['Scène \uFFFD', 'propre'],
      ['cl\uFFFDe']: { profond: [{ texte: 'fin\uFFFD' }] },
    },
  ]]);
  assert.deepEqual(args, avant, "the caller's object is left as it was");
});

test('invoke passes the answer and the error text through', async () => {
  installerShell({ reponse: async (nom) => (nom === 'mauvais' ? Promise.reject('Aucun livre ouvert.') : { a: 1 }) });
  assert.deepEqual(await invoke('bon', {}), { a: 1 });
  await assert.rejects(invoke('mauvais', {}), (e) => e === 'Aucun livre ouvert.');
  await invoke('sans_arguments');
  assert.deepEqual(appels.at(-1), ['sans_arguments', {}]);
});

test('nettoyerArguments leaves other values alone', () => {
  const date = new Date(0);
  assert.equal(nettoyerArguments(date), date);
  assert.equal(nettoyerArguments(3.5), 3.5);
  assert.equal(nettoyerArguments(undefined), undefined);
  assert.deepEqual(nettoyerArguments(Object.assign(Object.create(null), { 'a\uD800': 'b' })), { 'a\uFFFD': 'b' });
});

test('journaliser sends the first 500 UTF-16 units as text, without waiting', async () => {
  const cas = [
    ['court', 'court'],
    ['x'.repeat(600), 'x'.repeat(500)],
    ['x'.repeat(499) + '😀', 'x'.repeat(499) + '\uFFFD'],
    [42, '42'],
    [new Error('panne'), 'Error: panne'],
  ];
  for (const [message, attendu] of cas) {
    installerShell();
    assert.equal(journaliser(message), undefined);
    assert.deepEqual(appels, [['journaliser', { message: attendu }]]);
  }
});

test('journaliser ignores every failure', async () => {
  installerShell({ reponse: () => Promise.reject('journal en panne') });
  journaliser('a');
  installerShell({ reponse: () => { throw new Error('pont cassé'); } });
  journaliser('b');
  globalThis.window = {};
  journaliser('c');
  journaliser({ toString: () => { throw new Error('illisible'); } });
  await tourDeBoucle();
});

test('erreur logs the text, then shows it whole in an error dialog titled erreur.titre', async () => {
  let fermer;
  installerShell({ message: () => new Promise((r) => (fermer = r)) });
  const long = 'É'.repeat(700);
  let fini = false;
  const promesse = erreur(long).then(() => (fini = true));
  await tourDeBoucle();
  assert.deepEqual(appels, [['journaliser', { message: 'É'.repeat(500) }]]);
  assert.deepEqual(dialogues, [[long, { title: 'Korvex', kind: 'error' }]]);
  assert.equal(fini, false, 'waits for the dialog to close');
  fermer();
  await promesse;
  assert.equal(fini, true);
});

test('erreur takes backend texts as they are and exceptions by their message', async () => {
  const cas = [
    ['Erreur du fichier : disque plein', 'Erreur du fichier : disque plein'],
    [new TypeError('x is undefined'), 'x is undefined'],
    [new Error(''), 'Error'],
    [null, 'null'],
    [17, '17'],
  ];
  for (const [e, attendu] of cas) {
    installerShell();
    await erreur(e);
    assert.deepEqual(appels, [['journaliser', { message: attendu }]]);
    assert.equal(dialogues[0][0], attendu);
  }
});

test('erreur never rejects, even without a dialog', async () => {
  installerShell({ message: () => Promise.reject(new Error('pas de fenêtre')) });
  await erreur('a');
  globalThis.window = {};
  await erreur('b');
});
