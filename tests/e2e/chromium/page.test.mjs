// The page in Chromium, against the bench.

import { after, test } from 'node:test';
import assert from 'node:assert/strict';
import { readFile, stat } from 'node:fs/promises';
import { join } from 'node:path';

import { lancerChromium, ouvrirPourTest, verifierPropre } from './harnais.mjs';

const navigateur = await lancerChromium();
after(() => navigateur.close());

// Opens the page for one test and closes it after, with the browser's own motion preference.
const ouvrir = (t, options) => ouvrirPourTest(navigateur, t, { animations: true, ...options });

for (const [args, locale, langue, demarrage] of [
  [[], 'fr-FR', 'fr', null],
  [['notes.txt', '/livres/Roman.KORVEX', 'Autre.korvex'], 'en-GB', 'en', '/livres/Roman.KORVEX'],
]) {
  test(`the page loads under the policy, without errors, tells the language first and takes the start-up file (${locale})`, async (t) => {
    // A start-up book that is not there is refused: its error dialog is answered before the page loads.
    const avant = (s) => demarrage && s.contexte.addInitScript(() => window.__banc.reponses.push(null));
    const k = await ouvrir(t, { arguments: args, contexte: { locale }, avant });
    const refus = langue === 'en' ? 'This file no longer exists (moved or deleted?).' : null;
    // The refusal is logged without waiting for the log's answer.
    await k.page.waitForFunction(() => window.__banc.commandes.every((c) => 'ok' in c || 'erreur' in c));
    assert.deepEqual(await k.commandes(), [
      { nom: 'definir_langue', args: { langue }, ok: null },
      { nom: 'dossier_livres', args: {}, ok: join(k.banc.dossiers.home, 'Documents', 'Korvex') },
      { nom: 'verifier_mises_a_jour', args: { actif: null }, ok: true },
      { nom: 'fichier_demarrage', args: {}, ok: demarrage },
      ...(demarrage
        ? [
            { nom: 'ouvrir_livre', args: { chemin: demarrage, mode: 'normal' }, erreur: refus },
            { nom: 'journaliser', args: { message: refus }, ok: null },
          ]
        : []),
    ]);
    assert.deepEqual(await k.journal(), [
      { op: 'fenetre.onCloseRequested', args: [] },
      ...(demarrage ? [{ op: 'dialogue.message', args: [refus, { title: 'Korvex', kind: 'error' }] }] : []),
    ]);
    // Refused or absent, no book is open: the home screen is shown.
    assert.deepEqual(await k.evaluer(() => [document.getElementById('accueil').hidden, document.getElementById('atelier').hidden]), [false, true]);
    assert.deepEqual(
      await k.evaluer(() => [document.documentElement.lang, document.getElementById('btn-nouveau').textContent]),
      [langue, langue === 'en' ? 'New book' : 'Nouveau livre'],
    );
    await verifierPropre(k);
    const document = await k.page.request.get(k.banc.adresse);
    assert.match(document.headers()['content-security-policy'], /^default-src 'self';/);
  });
}

test('the policy is in force, and what it blocks is recorded', async (t) => {
  const k = await ouvrir(t);
  await k.evaluer(() => {
    const script = document.createElement('script');
    script.textContent = 'window.enLigne = true;';
    document.body.append(script);
    const image = document.createElement('img');
    image.src = 'https://exemple.test/i.png';
    document.body.append(image);
  });
  await k.page.waitForFunction(() => window.__banc.violations.length === 2);
  assert.deepEqual(await k.violations(), [
    { directive: 'script-src-elem', bloque: 'inline' },
    { directive: 'img-src', bloque: 'https://exemple.test/i.png' },
  ]);
  assert.equal(await k.evaluer(() => window.enLigne), undefined);
});

test('invoke answers with the value, or rejects with the error text', async (t) => {
  const k = await ouvrir(t);
  const appeler = ([nom, args, octets]) =>
    korvex.invoke(nom, octets ? new TextEncoder().encode(args) : args).then(
      (ok) => ({ ok }),
      (erreur) => ({ erreur: typeof erreur === 'string' ? erreur : `not a string: ${erreur}` }),
    );
  for (const [appel, attendu] of [
    [['verifier_mises_a_jour', { actif: false }], { ok: false }],
    [['verifier_mises_a_jour', {}], { ok: false }],
    [['definir_langue', { langue: 'fr' }], { ok: null }],
    [['definir_Langue', { langue: 'fr' }], { erreur: 'Command definir_Langue not found' }],
    [['commande inconnue/é', {}], { erreur: 'Command commande inconnue/é not found' }],
    [
      ['journaliser', [1]],
      { erreur: 'invalid args `message` for command `journaliser`: command journaliser missing required key message' },
    ],
    [
      ['journaliser', '{"message":"x"}', true],
      {
        erreur:
          'invalid args `message` for command `journaliser`: command journaliser expected a value for key message but the IPC call used a bytes payload',
      },
    ],
  ])
    assert.deepEqual(await k.evaluer(appeler, appel), attendu, appel[0]);
  const config = JSON.parse(await readFile(join(k.banc.dossiers.config, 'app.korvex', 'config.json'), 'utf8'));
  assert.equal(config.verifier_mises_a_jour, false);
  assert.deepEqual(k.erreurs, []);
});

// The transport alone: the page gets the frame without its screens, so that the entry module's
// own listener does not act on these paths (entree.test.mjs hands over a real book).
test('a second launch reaches the page through ouvrir-fichier; one without a book sends nothing', async (t) => {
  const k = await ouvrir(t, { cadreSeul: true });
  await k.evaluer(async () => {
    window.recus = [];
    await korvex.evenements.listen('ouvrir-fichier', (e) => window.recus.push(e));
  });
  // The launch without a book is handled whole before the next one is answered: had it sent an
  // event, that event would come first.
  for (const args of [['/usr/bin/korvex'], ['/usr/bin/korvex', '--x', 'Suite.korvex']])
    assert.deepEqual(await k.banc.controler({ banc: 'second-lancement', args, dossier: '/home/ana' }), { ok: null });
  await k.page.waitForFunction(() => window.recus.length > 0);
  assert.deepEqual(await k.evaluer(() => window.recus), [{ event: 'ouvrir-fichier', payload: '/home/ana/Suite.korvex' }]);
  assert.equal(await k.evaluer(() => korvex.invoke('fichier_demarrage', {})), '/home/ana/Suite.korvex');
  assert.equal(await k.evaluer(() => korvex.invoke('fichier_demarrage', {})), null);
  // Unsubscribed, a listener hears nothing more; the one still subscribed does.
  await k.evaluer(async () => {
    window.recus2 = [];
    const cesser = await korvex.evenements.listen('ouvrir-fichier', (e) => window.recus2.push(e.payload));
    cesser();
  });
  await k.banc.controler({ banc: 'second-lancement', args: ['korvex', '/livres/B.korvex'], dossier: '/' });
  await k.page.waitForFunction(() => window.recus.length > 1);
  assert.deepEqual(await k.evaluer(() => window.recus.map((e) => e.payload)), ['/home/ana/Suite.korvex', '/livres/B.korvex']);
  assert.deepEqual(await k.evaluer(() => window.recus2), []);
  assert.deepEqual(k.erreurs, []);
});

test('a request without the token is refused and does nothing', async (t) => {
  const k = await ouvrir(t);
  const journal = join(k.banc.dossiers.donnees, 'app.korvex', 'journal.txt');
  const statuts = await k.evaluer(async (jeton) => {
    const essais = [
      ['invoke/journaliser', {}],
      ['invoke/journaliser', { 'X-Korvex-Jeton': jeton.slice(1) }],
      ['banc', {}],
    ];
    const statuts = [];
    for (const [chemin, entetes] of essais) {
      const corps = chemin === 'banc' ? { banc: 'second-lancement', args: ['k', 'X.korvex'], dossier: '/' } : { message: 'x' };
      const r = await fetch(chemin, { method: 'POST', headers: entetes, body: JSON.stringify(corps) });
      statuts.push(r.status);
    }
    return statuts;
  }, k.banc.jeton);
  assert.deepEqual(statuts, [403, 403, 403]);
  await assert.rejects(stat(journal), { code: 'ENOENT' });
  assert.equal(await k.evaluer(() => korvex.invoke('fichier_demarrage', {})), null);
  // Through the shell's object, which carries the token, the same command is carried out.
  assert.equal(await k.evaluer(() => korvex.invoke('journaliser', { message: 'accepté' })), null);
  assert.match(await readFile(journal, 'utf8'), /accepté$/);
  // Only the page's own 403s are in the console.
  assert.equal(k.erreurs.length, 3);
  assert.ok(k.erreurs.every((e) => e.includes('403')), k.erreurs.join('\n'));
});

// The shell object alone: the page gets the frame without its screens, whose close listener
// would answer the close request too.
test('the shell object: dialogs answered from the queue, window and opener recorded, frozen', async (t) => {
  const k = await ouvrir(t, { cadreSeul: true });
  await k.repondre(['/livres/A.korvex'], '/livres/B.korvex', true, undefined);
  const resultats = await k.evaluer(async () => {
    const filtres = [{ name: 'Korvex', extensions: ['korvex'] }];
    const fermetures = [];
    await korvex.fenetre.onCloseRequested(() => fermetures.push('fermeture'));
    const r = {
      open: await korvex.dialogue.open({ multiple: true, filters: filtres }),
      save: await korvex.dialogue.save({ defaultPath: '/livres/B.korvex', filters: filtres }),
      ask: await korvex.dialogue.ask('Continuer ?', { title: 'Korvex', kind: 'warning', okLabel: 'Oui', cancelLabel: 'Non' }),
      message: await korvex.dialogue.message('Fini', { kind: 'info' }),
      videe: await korvex.dialogue.message('De trop').catch((e) => e),
      titre: await korvex.fenetre.setTitle('Roman — Korvex'),
      plein: [await korvex.fenetre.isFullscreen(), await korvex.fenetre.setFullscreen(true), await korvex.fenetre.isFullscreen()],
      ouvrir: await korvex.opener.openUrl('https://exemple.test/aide'),
      refuse: await korvex.opener.openUrl('file:///etc/passwd').catch((e) => e),
      montrer: await korvex.opener.revealItemInDir('/livres/A.korvex'),
      version: await korvex.app.getVersion(),
      gele: [korvex, korvex.dialogue, korvex.evenements, korvex.fenetre, korvex.opener, korvex.app].every(Object.isFrozen),
      remplace: (() => {
        const avant = window.korvex;
        try {
          window.korvex = {};
        } catch {}
        return window.korvex !== avant;
      })(),
      fermetures,
    };
    r.appels = window.__banc.demanderFermeture();
    await korvex.fenetre.destroy();
    return r;
  });
  assert.deepEqual(resultats, {
    open: ['/livres/A.korvex'],
    save: '/livres/B.korvex',
    ask: true,
    message: undefined,
    videe: 'dialogue.message: no answer queued in window.__banc.reponses',
    titre: undefined,
    plein: [false, undefined, true],
    ouvrir: undefined,
    refuse: 'refused: only http, https, mailto and tel addresses are opened',
    montrer: undefined,
    version: '1.0.0',
    gele: true,
    remplace: false,
    fermetures: ['fermeture'],
    appels: 1,
  });
  const filtres = [{ name: 'Korvex', extensions: ['korvex'] }];
  assert.deepEqual(await k.journal(), [
    { op: 'fenetre.onCloseRequested', args: [] },
    { op: 'dialogue.open', args: [{ multiple: true, filters: filtres }] },
    { op: 'dialogue.save', args: [{ defaultPath: '/livres/B.korvex', filters: filtres }] },
    { op: 'dialogue.ask', args: ['Continuer ?', { title: 'Korvex', kind: 'warning', okLabel: 'Oui', cancelLabel: 'Non' }] },
    { op: 'dialogue.message', args: ['Fini', { kind: 'info' }] },
    { op: 'dialogue.message', args: ['De trop', {}] },
    { op: 'fenetre.setTitle', args: ['Roman — Korvex'] },
    { op: 'fenetre.setFullscreen', args: [true] },
    { op: 'opener.openUrl', args: ['https://exemple.test/aide'] },
    { op: 'opener.openUrl', args: ['file:///etc/passwd'] },
    { op: 'opener.revealItemInDir', args: ['/livres/A.korvex'] },
    { op: 'fenetre.destroy', args: [] },
  ]);
  assert.deepEqual(k.erreurs, ['dialogue.message: no answer queued in window.__banc.reponses']);
});
