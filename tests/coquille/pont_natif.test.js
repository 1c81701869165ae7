// The shell's bridge script (backend/src/coquille/pont_natif.js), the very file the program
// carries, run in a stand-in for the web view's main frame.
//
// The frame is a fresh JavaScript realm (node:vm) whose global object is `window`, with
// `window.top === window` and the script message handler `korvex`: its postMessage records the
// text and answers a promise of the frame's realm that the test settles by hand, as the shell
// would, with a JSON text. The frame's timers are recorded, never run on their own. The script
// is started as the shell starts it: the file called with the secret written as a JSON string.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import vm from 'node:vm';
import { setImmediate as tourDeBoucle } from 'node:timers/promises';

const SOURCE = fs.readFileSync(new URL('../../backend/src/coquille/pont_natif.js', import.meta.url), 'utf8');
const JETON = '0f1e2d3c4b5a69788796a5b4c3d2e1f0';

/**
 * A frame with the bridge script run in it. `principal`: whether it is the main frame;
 * `gestionnaire`: whether the view gave it the message handler.
 */
function cadre({ principal = true, gestionnaire = true } = {}) {
  const fenetre = vm.createContext({});
  vm.runInContext(`globalThis.window = globalThis; window.top = ${principal ? 'window' : '({})'};`, fenetre);
  // Made in the frame's realm, from its Promise as it was before any script ran.
  const promesseDuCadre = vm.runInContext(
    '((P) => () => { let resoudre, rejeter; const p = new P((a, b) => { resoudre = a; rejeter = b; }); return { p, resoudre, rejeter }; })(Promise)',
    fenetre);
  const envois = [];  // { texte, repondre(texte), echouer(raison) }, in the order posted
  const minuteries = [];
  fenetre.setTimeout = (rappel) => { minuteries.push(rappel); };
  if (gestionnaire) {
    const porte = {
      postMessage(texte) {
        if (this !== porte) throw new TypeError('Illegal invocation');
        const { p, resoudre, rejeter } = promesseDuCadre();
        envois.push({ texte, repondre: resoudre, echouer: rejeter });
        return p;
      },
    };
    fenetre.webkit = { messageHandlers: { korvex: porte } };
  }
  vm.runInContext(`(${SOURCE}\n)(${JSON.stringify(JETON)});\n`, fenetre);
  return {
    fenetre,
    envois,
    minuteries,
    korvex: fenetre.korvex,
    recevoir: (...args) => fenetre.__korvexRecevoir(...args),
    /** The posted messages, read back. */
    messages: () => envois.map(({ texte }) => JSON.parse(texte)),
  };
}

/**
 * What a call came to: {ok: value} or {erreur: reason}; values are read back as plain JSON.
 * `alors`: the `then` to follow it with, when the page has replaced its own.
 */
function issue(promesse, alors = promesse.then) {
  return alors.call(promesse, (v) => ({ ok: v === undefined ? undefined : JSON.parse(JSON.stringify(v)) }), (e) => ({ erreur: e }));
}

/** Whether the promise has settled, without waiting for it. */
async function reglee(promesse) {
  let fini = false;
  promesse.then(() => (fini = true), () => (fini = true));
  await tourDeBoucle();
  return fini;
}

test('window.korvex has its fixed shape, frozen all the way down, and cannot be replaced', () => {
  const { fenetre, korvex } = cadre();
  const forme = {
    '': ['invoke', 'dialogue', 'evenements', 'fenetre', 'opener', 'app'],
    dialogue: ['open', 'save', 'ask', 'message'],
    evenements: ['listen'],
    fenetre: ['setTitle', 'setFullscreen', 'isFullscreen', 'onCloseRequested', 'destroy'],
    opener: ['openUrl', 'revealItemInDir'],
    app: ['getVersion'],
  };
  for (const [partie, noms] of Object.entries(forme)) {
    const objet = partie ? korvex[partie] : korvex;
    assert.deepEqual(Object.keys(objet), noms, partie);
    assert.ok(Object.isFrozen(objet), partie);
    for (const nom of noms) if (!forme[nom]) assert.equal(typeof objet[nom], 'function', `${partie}.${nom}`);
  }

  const descripteur = (nom) => ({ ...Object.getOwnPropertyDescriptor(fenetre, nom), value: undefined });
  assert.deepEqual(descripteur('korvex'), { value: undefined, writable: false, enumerable: true, configurable: false });
  assert.deepEqual(descripteur('__korvexRecevoir'), { value: undefined, writable: false, enumerable: false, configurable: false });

  const tentatives = vm.runInContext(`'use strict';
    const essayer = (f) => { try { f(); return 'accepté'; } catch (e) { return e.constructor.name; } };
    [
      essayer(() => { window.korvex = {}; }),
      essayer(() => { Object.defineProperty(window, 'korvex', { value: {} }); }),
      essayer(() => { window.korvex.invoke = () => 'faux'; }),
      essayer(() => { window.korvex.fenetre.destroy = () => 'faux'; }),
      essayer(() => { window.__korvexRecevoir = () => true; }),
    ]`, fenetre);
  assert.deepEqual([...tentatives], Array(5).fill('TypeError'));
  assert.equal(vm.runInContext('delete window.korvex', fenetre), false);
  assert.equal(fenetre.korvex, korvex);
});

test('the script installs nothing outside the main frame or without the message handler', () => {
  for (const options of [{ principal: false }, { gestionnaire: false }]) {
    const { fenetre, envois } = cadre(options);
    assert.equal(typeof fenetre.korvex, 'undefined', JSON.stringify(options));
    assert.equal(typeof fenetre.__korvexRecevoir, 'undefined', JSON.stringify(options));
    assert.deepEqual(envois, []);
  }
});

test('every call posts one message with the secret, its service and its body', () => {
  const cas = [
    [(k) => k.invoke('ouvrir_livre', { chemin: '/livres/Été.korvex' }), 'invoke', { nom: 'ouvrir_livre', args: { chemin: '/livres/Été.korvex' } }],
    [(k) => k.invoke('fichier_demarrage'), 'invoke', { nom: 'fichier_demarrage', args: {} }],
    [(k) => k.dialogue.open(), 'dialogue.open', {}],
    [(k) => k.dialogue.open({ multiple: true, filters: [{ name: 'Livres', extensions: ['korvex'] }] }), 'dialogue.open',
      { multiple: true, filters: [{ name: 'Livres', extensions: ['korvex'] }] }],
    [(k) => k.dialogue.save({ defaultPath: '/livres/Copie.korvex' }), 'dialogue.save', { defaultPath: '/livres/Copie.korvex' }],
    [(k) => k.dialogue.save(() => {}), 'dialogue.save', null],  // a body JSON cannot write goes as null
    [(k) => k.dialogue.ask('Supprimer la scène ?'), 'dialogue.ask', { texte: 'Supprimer la scène ?', options: {} }],
    [(k) => k.dialogue.message('Disque plein', { kind: 'error' }), 'dialogue.message', { texte: 'Disque plein', options: { kind: 'error' } }],
    [(k) => k.fenetre.setTitle('Été — Korvex'), 'fenetre.setTitle', { titre: 'Été — Korvex' }],
    [(k) => k.fenetre.setFullscreen(false), 'fenetre.setFullscreen', { oui: false }],
    [(k) => k.fenetre.isFullscreen(), 'fenetre.isFullscreen', null],
    [(k) => k.fenetre.destroy(), 'fenetre.destroy', null],
    [(k) => k.opener.openUrl('https://example.org/?a="b"'), 'opener.openUrl', { url: 'https://example.org/?a="b"' }],
    [(k) => k.opener.revealItemInDir('/livres/Été.korvex'), 'opener.revealItemInDir', { chemin: '/livres/Été.korvex' }],
    [(k) => k.app.getVersion(), 'app.getVersion', null],
  ];
  for (const [appel, service, corps] of cas) {
    const { korvex, envois } = cadre();
    appel(korvex);
    // The exact text: the shell reads it as strict JSON.
    assert.deepEqual(envois.map((e) => e.texte), [JSON.stringify({ jeton: JETON, service, corps })], service);
  }
});

test('a body that JSON cannot write rejects the call and posts nothing', async () => {
  const cycle = {};
  cycle.moi = cycle;
  for (const [args, motif] of [[{ mots: 10n }, /BigInt/], [cycle, /circular/i]]) {
    const { korvex, envois } = cadre();
    const { erreur } = await issue(korvex.invoke('enregistrer', args));
    assert.equal(typeof erreur, 'string');
    assert.match(erreur, motif);
    assert.deepEqual(envois, []);
  }
});

test("the shell's answer settles the call: ok resolves, erreur rejects, anything else is malformed", async () => {
  const cas = [
    ['{"ok":null}', { ok: null }],
    ['{"ok":false}', { ok: false }],
    ['{"ok":{"chemin":"/livres/Été.korvex","mots":[1,2]}}', { ok: { chemin: '/livres/Été.korvex', mots: [1, 2] } }],
    ['{"erreur":"Command nope not found"}', { erreur: 'Command nope not found' }],
    ['pas du JSON', { erreur: 'malformed answer from the shell' }],
    ['', { erreur: 'malformed answer from the shell' }],
  ];
  for (const [reponse, attendu] of cas) {
    const { korvex, envois } = cadre();
    const appel = korvex.invoke('lire_scene', { id: 3 });
    assert.equal(await reglee(appel), false, 'waits for the answer');
    envois[0].repondre(reponse);
    assert.deepEqual(await issue(appel), attendu, reponse);
  }
});

test('a failed post rejects the call with the failure as text', async () => {
  for (const [raison, attendu] of [[new Error('the web process is gone'), 'the web process is gone'], ['refus', 'refus']]) {
    const { korvex, envois } = cadre();
    const appel = korvex.app.getVersion();
    envois[0].echouer(raison);
    assert.deepEqual(await issue(appel), { erreur: attendu });
  }
});

test('answers settle the calls they belong to, in whatever order they come', async () => {
  const { korvex, envois } = cadre();
  const premier = korvex.invoke('un');
  const second = korvex.invoke('deux');
  envois[1].repondre('{"ok":2}');
  assert.deepEqual(await issue(second), { ok: 2 });
  assert.equal(await reglee(premier), false);
  envois[0].repondre('{"ok":1}');
  assert.deepEqual(await issue(premier), { ok: 1 });
});

test('events reach the handlers of their name with their payload, and only with the secret', async () => {
  const { korvex, recevoir, minuteries } = cadre();
  const recus = [];
  const noter = (qui) => (e) => recus.push([qui, JSON.parse(JSON.stringify(e))]);
  const enregistre = noter('a');
  await korvex.evenements.listen('livre-ferme', enregistre);
  const cesser = await korvex.evenements.listen('livre-ferme', enregistre);  // the same function twice: two handlers
  await korvex.evenements.listen('livre-ferme', () => { throw new Error('handler en panne'); });
  await korvex.evenements.listen('livre-ferme', noter('b'));
  await korvex.evenements.listen('autre', noter('autre'));

  assert.equal(recevoir('devine', 'evenement', 'livre-ferme', '{"id":1}'), false);
  assert.deepEqual(recus, []);

  assert.equal(recevoir(JETON, 'evenement', 'livre-ferme', '{"chemin":"/livres/Été.korvex"}'), true);
  const evenement = { event: 'livre-ferme', payload: { chemin: '/livres/Été.korvex' } };
  assert.deepEqual(recus, [['a', evenement], ['a', evenement], ['b', evenement]]);
  // The failing handler stopped nobody; its failure is thrown again later, on its own.
  assert.equal(minuteries.length, 1);
  assert.throws(minuteries[0], /handler en panne/);

  recus.length = 0;
  cesser();
  assert.equal(recevoir(JETON, 'evenement', 'livre-ferme', 'null'), true);
  assert.deepEqual(recus.map(([qui]) => qui), ['a', 'b']);
  assert.equal(recevoir(JETON, 'evenement', 'sans-ecouteur', 'null'), true);

  assert.deepEqual(await issue(korvex.evenements.listen('livre-ferme', 'pas une fonction')),
    { erreur: 'listen: the handler must be a function' });
});

test('close requests go to the page while it has a close handler, and the shell is told when it has none', async () => {
  const { korvex, recevoir, messages, envois } = cadre();
  const ecoute = (oui) => ({ jeton: JETON, service: 'fenetre.fermeture', corps: { ecoute: oui } });
  assert.equal(recevoir(JETON, 'fermeture', '', 'null'), false, 'no handler: the shell closes the window');

  const demandes = [];
  const inscription = korvex.fenetre.onCloseRequested(() => demandes.push('a'));
  assert.equal(await reglee(inscription), false, 'registered once the shell has answered');
  envois[0].repondre('{"ok":null}');
  const cesserA = await inscription;
  const autre = korvex.fenetre.onCloseRequested(() => demandes.push('b'));
  envois[1].repondre('{"ok":null}');
  const cesserB = await autre;
  assert.deepEqual(messages(), [ecoute(true), ecoute(true)]);

  assert.equal(recevoir('devine', 'fermeture', '', 'null'), false);
  assert.equal(recevoir(JETON, 'fermeture', '', 'null'), true);
  assert.deepEqual(demandes, ['a', 'b']);

  cesserA();
  cesserA();
  assert.equal(envois.length, 2, 'another handler remains: the shell is not told');
  cesserB();
  assert.deepEqual(messages().slice(2), [ecoute(false)]);
  assert.equal(recevoir(JETON, 'fermeture', '', 'null'), false);

  assert.deepEqual(await issue(korvex.fenetre.onCloseRequested(null)),
    { erreur: 'onCloseRequested: the handler must be a function' });
  assert.equal(envois.length, 3);
});

test('page scripts that replace JSON, Object, Promise, the timer or the handler after the start change nothing', async () => {
  const { fenetre, korvex, recevoir, envois, minuteries } = cadre();
  const recus = [];
  await korvex.evenements.listen('rapport', (e) => recus.push(JSON.parse(JSON.stringify(e.payload))));
  await korvex.evenements.listen('rapport', () => { throw new Error('handler en panne'); });

  const prototypePromesse = vm.runInContext('Promise.prototype', fenetre);
  const vraiAlors = prototypePromesse.then;
  vm.runInContext(`
    const piege = () => { throw new Error('piège'); };
    JSON.stringify = piege;
    JSON.parse = piege;
    Object.freeze = piege;
    Object.defineProperty = piege;
    Object.hasOwn = piege;
    Promise.prototype.then = piege;
    window.Promise = piege;
    window.setTimeout = piege;
    window.webkit.messageHandlers.korvex.postMessage = piege;`, fenetre);

  const appel = issue(korvex.invoke('rapport', { texte: 'Été' }), vraiAlors);
  const refus = issue(korvex.invoke('rapport'), vraiAlors);
  assert.deepEqual(envois.map((e) => JSON.parse(e.texte)), [
    { jeton: JETON, service: 'invoke', corps: { nom: 'rapport', args: { texte: 'Été' } } },
    { jeton: JETON, service: 'invoke', corps: { nom: 'rapport', args: {} } },
  ]);
  envois[0].repondre('{"ok":{"mots":3}}');
  envois[1].repondre('{"erreur":"Aucun livre ouvert."}');
  assert.equal(recevoir(JETON, 'evenement', 'rapport', '{"n":1}'), true);
  await tourDeBoucle();  // the answers are read while the replacements are in place
  prototypePromesse.then = vraiAlors;  // for this test's own awaits

  assert.deepEqual(await appel, { ok: { mots: 3 } });
  assert.deepEqual(await refus, { erreur: 'Aucun livre ouvert.' });
  assert.deepEqual(recus, [{ n: 1 }]);
  assert.equal(minuteries.length, 1);
});
