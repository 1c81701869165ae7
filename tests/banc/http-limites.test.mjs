// The bench's HTTP mode against clients that misbehave: a huge body sent to be refused, a body
// beyond the limit, connections left open until the bench has no descriptor left. Requests are
// written on raw sockets, so that a test decides what is sent and when.
//
// A bench that waited for a body before refusing it, or that stopped accepting for good, would
// never answer: each test has a time limit so that such a fault ends in a failure, not a hang.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readdirSync } from 'node:fs';
import { stat } from 'node:fs/promises';
import { connect } from 'node:net';
import { join } from 'node:path';

import { avecBanc } from '../e2e/chromium/harnais.mjs';

const limite = { timeout: 120_000 };
const unVirguleCinqGio = 1.5 * 1024 ** 3;

// A connected socket to the bench.
function connexion(banc) {
  const { hostname, port } = new URL(banc.adresse);
  return new Promise((resoudre, rejeter) => {
    const socket = connect({ host: hostname, port: Number(port) }, () => resoudre(socket));
    socket.once('error', rejeter);
  });
}

// The first answer that comes on `socket`: { statut, entetes, corps }, once its body (by its
// Content-Length) is whole. A reset after it changes nothing: the answer was read.
function reponse(socket) {
  return new Promise((resoudre, rejeter) => {
    let recu = Buffer.alloc(0);
    const lire = () => {
      const fin = recu.indexOf('\r\n\r\n');
      if (fin < 0) return;
      const [ligne, ...champs] = recu.subarray(0, fin).toString('latin1').split('\r\n');
      const entetes = Object.fromEntries(champs.map((c) => [c.slice(0, c.indexOf(':')).toLowerCase(), c.slice(c.indexOf(':') + 1).trim()]));
      const corps = recu.subarray(fin + 4);
      if (corps.length < Number(entetes['content-length'] ?? 0)) return;
      resoudre({ statut: Number(ligne.split(' ')[1]), entetes, corps: corps.toString('utf8') });
    };
    socket.on('data', (morceau) => {
      recu = Buffer.concat([recu, morceau]);
      lire();
    });
    socket.on('error', () => {});
    socket.on('close', () => rejeter(new Error(`closed before a whole answer: ${JSON.stringify(recu.toString('latin1'))}`)));
  });
}

// Writes `morceau` again and again, as fast as the socket takes it, until `fini` settles.
async function envoyerSansFin(socket, morceau, fini) {
  let arret = false;
  fini.then(() => (arret = true), () => (arret = true));
  while (!arret && !socket.destroyed) {
    if (!socket.write(morceau)) await Promise.race([new Promise((r) => socket.once('drain', r)), fini.catch(() => {})]);
  }
}

test('a request refused by its headers is answered at once, its body never read', limite, () =>
  avecBanc({}, async (banc) => {
    const hote = new URL(banc.adresse).host;
    const debut = 'x'.repeat(1024);
    for (const [quoi, entetes, statut] of [
      ['no token', {}, 403],
      ['another token', { 'X-Korvex-Jeton': banc.jeton.replace(/^./, (c) => (c === 'a' ? 'b' : 'a')) }, 403],
      ['another origin', { 'X-Korvex-Jeton': banc.jeton, Origin: 'http://exemple.test' }, 403],
      ['another host', { 'X-Korvex-Jeton': banc.jeton, Host: 'exemple.test' }, 403],
      ['a body beyond the limit', { 'X-Korvex-Jeton': banc.jeton }, 413],
    ]) {
      const socket = await connexion(banc);
      const tete = { Host: hote, 'Content-Type': 'application/json', 'Content-Length': String(unVirguleCinqGio), ...entetes };
      socket.write(
        'POST /invoke/journaliser HTTP/1.1\r\n' + Object.entries(tete).map(([nom, valeur]) => `${nom}: ${valeur}\r\n`).join('') + '\r\n' + debut,
      );
      // Nothing more is sent: the answer can only come before the body.
      const { statut: recu, entetes: reponseEntetes } = await reponse(socket);
      socket.destroy();
      assert.equal(recu, statut, quoi);
      assert.equal(reponseEntetes.connection, 'close', quoi);
      assert.equal(reponseEntetes['x-content-type-options'], 'nosniff', quoi);
    }
    await assert.rejects(stat(join(banc.dossiers.donnees, 'app.korvex', 'journal.txt')), { code: 'ENOENT' });
    assert.deepEqual(await banc.invoquer('fichier_demarrage'), { ok: null });
  }));

test('a body sent in chunks is refused with 413 once it grows beyond 256 MiB', limite, () =>
  avecBanc({}, async (banc) => {
    const socket = await connexion(banc);
    socket.write(
      'POST /invoke/journaliser HTTP/1.1\r\n' +
        `Host: ${new URL(banc.adresse).host}\r\nX-Korvex-Jeton: ${banc.jeton}\r\nTransfer-Encoding: chunked\r\n\r\n`,
    );
    const mebioctet = 1024 * 1024;
    const fin = reponse(socket);
    await envoyerSansFin(socket, Buffer.concat([Buffer.from(`${mebioctet.toString(16)}\r\n`), Buffer.alloc(mebioctet, 0x20), Buffer.from('\r\n')]), fin);
    const { statut, entetes } = await fin;
    socket.destroy();
    assert.equal(statut, 413);
    assert.equal(entetes.connection, 'close');
    assert.deepEqual(await banc.invoquer('fichier_demarrage'), { ok: null });
  }));

// A call on `socket` (kept open afterwards, as HTTP/1.1 keeps it); answers its answer.
function appeler(banc, socket, nom) {
  const attendue = reponse(socket);
  socket.write(
    `POST /invoke/${nom} HTTP/1.1\r\nHost: ${new URL(banc.adresse).host}\r\nX-Korvex-Jeton: ${banc.jeton}\r\nContent-Length: 0\r\n\r\n`,
  );
  return attendue;
}

// Takes every descriptor the bench has left: connections, each of which makes one call (so the
// bench surely holds it), until the bench holds as many files as it may. What it held before
// (standard streams, listening socket, the main loop's wake-ups…) is read from /proc.
const descripteurs = 64;
const ouverts = (banc) => readdirSync(`/proc/${banc.pid}/fd`).filter((fd) => Number(fd) < descripteurs).length;
async function occuperTout(banc) {
  const connexions = [];
  while (ouverts(banc) < descripteurs) {
    const socket = await connexion(banc);
    assert.equal((await appeler(banc, socket, 'fichier_demarrage')).statut, 200);
    connexions.push(socket);
  }
  return connexions;
}

test('out of descriptors, the bench accepts again once the client closes its connections', limite, () =>
  avecBanc({ descripteurs }, async (banc) => {
    const oisives = await occuperTout(banc);
    // Its connection waits in the queue: the bench cannot accept it yet.
    const appel = connexion(banc).then((socket) => appeler(banc, socket, 'fichier_demarrage'));
    for (const socket of oisives) socket.destroy();
    const { statut, corps } = await appel;
    assert.deepEqual([statut, JSON.parse(corps)], [200, { ok: null }]);
  }));

test('connections left idle are closed by the bench, which then answers; a quiet event stream stays', limite, () =>
  avecBanc({ descripteurs }, async (banc) => {
    const flux = await banc.envoyer(`evenements?jeton=${banc.jeton}`);
    const lecteur = flux.body.getReader();
    const decodeur = new TextDecoder();
    let evenements = '';
    while (!evenements.includes('\n\n')) evenements += decodeur.decode((await lecteur.read()).value, { stream: true });

    const oisives = await occuperTout(banc);
    const fermees = oisives.map((socket) => new Promise((resoudre) => socket.once('end', resoudre)));
    const appel = connexion(banc).then((socket) => appeler(banc, socket, 'fichier_demarrage'));
    await Promise.all(fermees);
    const { statut, corps } = await appel;
    assert.deepEqual([statut, JSON.parse(corps)], [200, { ok: null }]);

    // The stream opened before all that still carries events.
    assert.deepEqual(await banc.controler({ banc: 'second-lancement', args: ['korvex', 'Suite.korvex'], dossier: '/d' }), { ok: null });
    while (!evenements.includes('event: ouvrir-fichier\n'))
      evenements += decodeur.decode((await lecteur.read()).value, { stream: true });
    assert.match(evenements, /event: ouvrir-fichier\ndata: "\/d\/Suite\.korvex"\n\n$/);
    await lecteur.cancel();
  }));
