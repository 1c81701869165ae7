// The bench's HTTP mode, spoken to directly (no browser).

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { readFile, stat } from 'node:fs/promises';
import { join } from 'node:path';

import { avecBanc, cheminBanc, demarrerBancHttp } from './harnais.mjs';

const politique =
  "default-src 'self'; img-src 'self' data: blob:; style-src 'self' 'unsafe-inline'; font-src 'self' data:; connect-src 'self'";
const src = new URL('../../../src/', import.meta.url);

test('the page files are served from the program, with their type and the policy', () =>
  avecBanc({}, async (banc) => {
    assert.match(banc.adresse, /^http:\/\/127\.0\.0\.1:[1-9]\d*\/$/);
    assert.match(banc.jeton, /^[0-9a-f]{64}$/);
    for (const [chemin, fichier, type] of [
      ['', 'index.html', 'text/html; charset=utf-8'],
      ['index.html', 'index.html', 'text/html; charset=utf-8'],
      ['app.js', 'app.js', 'text/javascript; charset=utf-8'],
      ['commun/pont.js?v=2', 'commun/pont.js', 'text/javascript; charset=utf-8'],
      ['app.css', 'app.css', 'text/css; charset=utf-8'],
    ]) {
      const reponse = await banc.envoyer(chemin);
      assert.equal(reponse.status, 200, chemin);
      assert.equal(reponse.headers.get('content-type'), type, chemin);
      assert.equal(reponse.headers.get('content-security-policy'), politique, chemin);
      assert.equal(reponse.headers.get('x-content-type-options'), 'nosniff', chemin);
      assert.equal(reponse.headers.get('cache-control'), 'no-store', chemin);
      assert.equal(await reponse.text(), await readFile(new URL(fichier, src), 'utf8'), chemin);
    }
  }));

test('anything that is not a page file is not found, and only GET reads them', () =>
  avecBanc({}, async (banc) => {
    for (const [methode, chemin, statut] of [
      ['GET', '/absent.js', 404],
      ['GET', '/../README.md', 404],
      ['GET', '/../../etc/passwd', 404],
      ['GET', '/%2e%2e/README.md', 404],
      ['GET', '/%2E%2E%2Fsrc%2Findex.html', [400, 404]], // an escaped "/" may be refused as malformed
      ['GET', '/src/index.html', 404],
      ['GET', '/index.html/', 404],
      ['GET', '//index.html', 404],
      ['GET', '/index.html%00', [400, 404]],
      ['GET', '/INDEX.HTML', 404],
      ['PUT', '/index.html', 405],
      ['POST', '/', 405],
      ['DELETE', '/app.js', 405],
    ]) {
      const { statut: recu } = await banc.brut(chemin, { method: methode });
      assert.ok([statut].flat().includes(recu), `${methode} ${chemin}: ${recu}`);
    }
  }));

test('without the token, from another origin or to another host, nothing is done (403)', () =>
  avecBanc({}, async (banc) => {
    const { jeton, origine } = banc;
    const hote = new URL(origine).host;
    const autreJeton = (jeton[0] === 'a' ? 'b' : 'a') + jeton.slice(1);
    const journaliser = JSON.stringify({ message: 'refusé' });
    const lancement = JSON.stringify({ banc: 'second-lancement', args: ['korvex', 'Refuse.korvex'], dossier: '/d' });
    for (const [chemin, methode, entetes, corps] of [
      ['/invoke/journaliser', 'POST', {}, journaliser],
      ['/invoke/journaliser', 'POST', { 'X-Korvex-Jeton': autreJeton }, journaliser],
      ['/invoke/journaliser', 'POST', { 'X-Korvex-Jeton': jeton.slice(0, 63) }, journaliser],
      ['/invoke/journaliser', 'POST', { 'X-Korvex-Jeton': jeton.toUpperCase() }, journaliser],
      [`/invoke/journaliser?jeton=${jeton}`, 'POST', {}, journaliser],
      ['/invoke/journaliser', 'POST', { 'X-Korvex-Jeton': jeton, Origin: 'http://exemple.test' }, journaliser],
      ['/invoke/journaliser', 'POST', { 'X-Korvex-Jeton': jeton, Origin: 'null' }, journaliser],
      ['/invoke/journaliser', 'POST', { 'X-Korvex-Jeton': jeton, Origin: origine.replace('127.0.0.1', 'localhost') }, journaliser],
      ['/invoke/journaliser', 'POST', { 'X-Korvex-Jeton': jeton, Host: hote.replace('127.0.0.1', 'localhost') }, journaliser],
      ['/banc', 'POST', {}, lancement],
      ['/banc', 'POST', { 'X-Korvex-Jeton': autreJeton }, lancement],
      ['/banc', 'POST', { 'X-Korvex-Jeton': jeton, Origin: 'http://exemple.test' }, lancement],
      ['/evenements', 'GET', {}],
      [`/evenements?jeton=${autreJeton}`, 'GET', {}],
      [`/evenements?jeton=${jeton}`, 'GET', { Origin: 'http://exemple.test' }],
      ['/', 'GET', { Origin: 'http://exemple.test' }],
      ['/app.js', 'GET', { Host: `exemple.test:${new URL(origine).port}` }],
    ]) {
      const { statut } = await banc.brut(chemin, { method: methode, headers: entetes, corps });
      assert.equal(statut, 403, `${methode} ${chemin} ${JSON.stringify(entetes)}`);
    }
    const journal = join(banc.dossiers.donnees, 'app.korvex', 'journal.txt');
    await assert.rejects(stat(journal), { code: 'ENOENT' });
    assert.deepEqual(await banc.invoquer('fichier_demarrage'), { ok: null });

    // The same requests with the token and the bench's own origin are carried out.
    const { statut, corps } = await banc.brut('/invoke/journaliser', {
      method: 'POST',
      headers: { 'X-Korvex-Jeton': jeton, Origin: origine },
      corps: journaliser,
    });
    assert.deepEqual([statut, JSON.parse(corps)], [200, { ok: null }]);
    assert.match(await readFile(journal, 'utf8'), /refusé$/);
    assert.deepEqual(await banc.controler(JSON.parse(lancement)), { ok: null });
    assert.deepEqual(await banc.invoquer('fichier_demarrage'), { ok: '/d/Refuse.korvex' });
  }));

test('a command reads its body as a request of the stdio mode reads "args"', () =>
  avecBanc({ arguments: ['/livres/Roman.korvex'] }, async (banc) => {
    const manque = 'invalid args `message` for command `journaliser`: command journaliser missing required key message';
    // Nested far deeper than any request: refused at the reader's bound.
    const profond = '['.repeat(100_000) + ']'.repeat(100_000);
    const tropProfond = 'nesting deeper than 512 levels';
    const uneErreur = (texte) => typeof JSON.parse(texte).erreur === 'string' && Object.keys(JSON.parse(texte)).length === 1;
    const octets =
      'invalid args `message` for command `journaliser`: command journaliser expected a value for key message but the IPC call used a bytes payload';
    for (const [nom, corps, type, attendu] of [
      ['fichier_demarrage', '', 'application/json', { ok: '/livres/Roman.korvex' }],
      ['definir_langue', '{"langue":"en"}', 'application/json', { ok: null }],
      ['journaliser', '', 'application/json', { erreur: manque }],
      ['journaliser', '[1]', 'application/json', { erreur: manque }],
      ['journaliser', 'pas du JSON', 'application/json', uneErreur],
      ['journaliser', '{"message":"a","message":"b"}', 'application/json', /duplicate key/],
      ['journaliser', '{"message":"a"} 2', 'application/json', uneErreur],
      ['journaliser', profond, 'application/json', { erreur: tropProfond }],
      ['journaliser', '{"message":"a"}', 'application/octet-stream', { erreur: octets }],
      ['d%C3%A9finir_langue', '{}', 'application/json', { erreur: 'Command définir_langue not found' }],
      ['definir_Langue', '{}', 'application/json', { erreur: 'Command definir_Langue not found' }],
      ['', '{}', 'application/json', { erreur: 'Command  not found' }],
    ]) {
      const reponse = await banc.envoyer(`invoke/${nom}`, {
        method: 'POST',
        headers: { 'X-Korvex-Jeton': banc.jeton, 'Content-Type': type },
        body: corps,
      });
      assert.equal(reponse.status, 200, nom);
      assert.equal(reponse.headers.get('content-type'), 'application/json', nom);
      const texte = await reponse.text();
      if (attendu instanceof RegExp) assert.match(texte, attendu, `${nom} ${corps}`);
      else if (typeof attendu === 'function') assert.ok(attendu(texte), `${nom} ${corps}: ${texte}`);
      else assert.deepEqual(JSON.parse(texte), attendu, `${nom} ${corps}`);
    }
    for (const [controle, attendu] of [
      ['pas du JSON', uneErreur],
      ['[]', uneErreur],
      ['{"cmd":"fichier_demarrage"}', uneErreur],
      ['{"banc":"inconnu"}', (t) => t === '{"erreur":"unknown bench control inconnu"}'],
      [`{"banc":"machine","nom":${profond}}`, (t) => t === `{"erreur":"${tropProfond}"}`],
      ['{"banc":"machine","nom":"poste-2"}', (t) => t === '{"ok":null}'],
    ]) {
      const reponse = await banc.envoyer('banc', { method: 'POST', headers: { 'X-Korvex-Jeton': banc.jeton }, body: controle });
      const texte = await reponse.text();
      assert.ok(attendu(texte), `${controle}: ${texte}`);
    }
  }));

// Reads a stream of server-sent events until `assez(all that came)`; answers all that came.
async function lireJusqua(lecteur, assez, recu = '') {
  const decodeur = new TextDecoder();
  while (!assez(recu)) {
    const { value, done } = await lecteur.read();
    if (done) throw new Error(`the stream ended early: ${JSON.stringify(recu)}`);
    recu += decodeur.decode(value, { stream: true });
  }
  return recu;
}

test('every event goes to every open stream, in order', () =>
  avecBanc({}, async (banc) => {
    const flux = [];
    for (let i = 0; i < 2; ++i) {
      const reponse = await banc.envoyer(`evenements?jeton=${banc.jeton}`);
      assert.equal(reponse.status, 200);
      assert.equal(reponse.headers.get('content-type'), 'text/event-stream');
      const lecteur = reponse.body.getReader();
      flux.push({ lecteur, recu: await lireJusqua(lecteur, (t) => t.includes('\n\n')) });
    }
    for (const [args, dossier] of [
      [['/usr/bin/korvex', 'Suite.korvex'], '/home/ana'],
      [['/usr/bin/korvex'], '/d'],
      [['/usr/bin/korvex', '/livres/Tome "2"\n.korvex'], '/d'],
    ])
      assert.deepEqual(await banc.controler({ banc: 'second-lancement', args, dossier }), { ok: null });
    const attendu =
      'event: ouvrir-fichier\ndata: "/home/ana/Suite.korvex"\n\n' + 'event: ouvrir-fichier\ndata: "/livres/Tome \\"2\\"\\n.korvex"\n\n';
    for (const { lecteur, recu } of flux) {
      const tout = await lireJusqua(lecteur, (t) => t.split('event:').length > 2 && t.endsWith('\n\n'), recu);
      assert.equal(tout.slice(tout.indexOf('event:')), attendu);
      await lecteur.cancel();
    }
  }));

test('the bench stops with 0 when its input ends or on SIGTERM or SIGINT, even with a stream open', async () => {
  for (const signal of [undefined, 'SIGTERM', 'SIGINT']) {
    const banc = await demarrerBancHttp();
    const reponse = await banc.envoyer(`evenements?jeton=${banc.jeton}`);
    await lireJusqua(reponse.body.getReader(), (t) => t.includes('\n\n'));
    assert.equal(await banc.arreter({ signal }), 0, String(signal));
  }
});

test('--port takes that port; a port in use or a malformed command line stops the bench', async () => {
  const premier = await demarrerBancHttp();
  try {
    const port = new URL(premier.adresse).port;
    await assert.rejects(demarrerBancHttp({ port }), /ended before listening \(1\)/);
  } finally {
    assert.equal(await premier.arreter(), 0);
  }
  for (const args of [['--http', '--port', 'x'], ['--http', '--port', '70000'], ['--stdio', '--port', '0'], ['--http', '--stdio'], []]) {
    const { status, stderr } = spawnSync(cheminBanc, args, { input: '', encoding: 'utf8' });
    assert.equal(status, 2, args.join(' '));
    assert.match(stderr, /^usage: korvex-banc/, args.join(' '));
  }
});
