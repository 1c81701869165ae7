// The home screen and the new-book wizard in Chromium, against the bench, in both languages:
// the recent books, the three steps by mouse and by keyboard, the goal each kind sends, the save
// dialog and the created book. Each test serves the page the frame alone (no screen wired), loads the
// module into the page and calls it as the entry module does.
//
// The pictures are written to KORVEX_CAPTURES (/tmp/korvex-captures by default), outside the
// repository, to be looked at.

import { after, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdir } from 'node:fs/promises';
import { join } from 'node:path';

import { CAPTURES, LANGUES, lancerChromium, lireTextes, ouvrirPourTest, verifierPropre } from './harnais.mjs';

const navigateur = await lancerChromium();
after(() => navigateur.close());

const TEXTES = await lireTextes();

const ouvrir = (t, locale, options = {}) => ouvrirPourTest(navigateur, t, { cadreSeul: true, locale, ...options });

// The wizard prepared as the entry module does: given the books folder, and recording in
// window.__crees what it hands to the workshop. Answers the books folder.
const preparer = (k) =>
  k.evaluer(async () => {
    const { invoke } = await import('/commun/pont.js');
    const { preparerAssistant } = await import('/livre/accueil.js');
    const dossier = await invoke('dossier_livres', {});
    window.__crees = [];
    preparerAssistant(() => dossier, (infos) => window.__crees.push(infos));
    return dossier;
  });

// What the wizard shows: its open state, the step line, the visible section, the buttons shown,
// the focused element, the goal and its unit, the kinds.
const vue = (k) =>
  k.evaluer(() => {
    const $ = (id) => document.getElementById(id);
    const visibles = (ids) => ids.filter((id) => !$(id).hidden);
    return {
      ouvert: $('fenetre-nouveau').open,
      etape: $('nouveau-etape').textContent,
      pas: [...document.querySelectorAll('#form-nouveau section')].filter((s) => !s.hidden).map((s) => s.dataset.pas),
      boutons: visibles(['btn-annuler', 'btn-precedent', 'btn-suivant', 'btn-creer']),
      focus: document.activeElement?.id || document.activeElement?.value || document.activeElement?.tagName,
      objectif: $('nouveau-objectif').value,
      unite: $('nouveau-objectif-unite').textContent,
      genre: document.querySelector('#genres input:checked')?.value,
    };
  });

const dialogues = async (k) => (await k.journal()).filter((e) => e.op.startsWith('dialogue.'));
const creations = async (k) => (await k.commandes()).filter((c) => c.nom === 'nouveau_livre');

for (const [langue, locale] of LANGUES) {
  const T = TEXTES[langue];
  const etape = (n) => T['nouveau.etape'].replace('{n}', n);
  const niveaux = (genre, n) => Array.from({ length: n }, (_, i) => `${T[`genres.${genre}.niveaux.${i}`]} 1`);

  test(`the wizard goes through its three steps and creates the book (${langue})`, async (t) => {
    const k = await ouvrir(t, locale);
    const dossier = await preparer(k);
    await k.page.click('#btn-nouveau');
    assert.deepEqual(await vue(k), {
      ouvert: true, etape: etape(1), pas: ['1'], boutons: ['btn-annuler', 'btn-suivant'], focus: 'nouveau-titre',
      objectif: '', unite: '', genre: 'roman',
    });
    assert.deepEqual(
      await k.evaluer(() => [...document.querySelectorAll('#genres label')].map((l) => [l.querySelector('input').value, l.querySelector('b').textContent, l.querySelector('small').textContent])),
      ['roman', 'nouvelle', 'jeunesse'].map((g) => [g, T[`genres.${g}.nom`], T[`genres.${g}.aide`]]),
    );
    assert.deepEqual(await k.auditer('#fenetre-nouveau'), []);

    // A title of spaces does not pass step 1.
    await k.page.fill('#nouveau-titre', '   ');
    await k.page.click('#btn-suivant');
    assert.deepEqual((await vue(k)).pas, ['1']);
    assert.equal((await vue(k)).focus, 'nouveau-titre');

    await k.page.fill('#nouveau-titre', '  Le Phare  ');
    await k.page.click('#btn-suivant');
    assert.deepEqual(await vue(k), {
      ouvert: true, etape: etape(2), pas: ['2'], boutons: ['btn-annuler', 'btn-precedent', 'btn-suivant'], focus: 'roman',
      objectif: '', unite: '', genre: 'roman',
    });
    assert.deepEqual(await k.auditer('#fenetre-nouveau'), []);
    await k.page.click('#btn-suivant');
    assert.deepEqual(await vue(k), {
      ouvert: true, etape: etape(3), pas: ['3'], boutons: ['btn-annuler', 'btn-precedent', 'btn-creer'], focus: 'nouveau-objectif',
      objectif: '80000', unite: T['nouveau.objectif_total'], genre: 'roman',
    });
    assert.deepEqual(await k.auditer('#fenetre-nouveau'), []);

    // Back to step 2, another kind: step 3 starts again from that kind's goal.
    await k.page.fill('#nouveau-objectif', '12300');
    await k.page.click('#btn-precedent');
    assert.deepEqual((await vue(k)).pas, ['2']);
    await k.page.click('#genres input[value="nouvelle"]');
    await k.page.click('#btn-suivant');
    assert.deepEqual(
      [(await vue(k)).objectif, (await vue(k)).unite],
      ['7000', T['nouveau.objectif_niveau0']],
    );

    // The form refuses 150 before any dialog opens.
    await k.page.fill('#nouveau-objectif', '150');
    await k.page.click('#btn-creer');
    assert.equal(await k.evaluer(() => document.getElementById('nouveau-objectif').validity.stepMismatch), true);
    assert.deepEqual(await dialogues(k), []);
    assert.equal((await vue(k)).ouvert, true);

    // Cancelling the save dialog leaves the wizard open at step 3, nothing created.
    await k.page.fill('#nouveau-objectif', '7000');
    await k.repondre(null);
    await k.page.click('#btn-creer');
    await k.page.waitForFunction(() => window.__banc.journal.length === 1);
    assert.deepEqual(await dialogues(k), [
      {
        op: 'dialogue.save',
        args: [{ defaultPath: `${dossier}/Le Phare.korvex`, filters: [{ name: T['fichier.livre'], extensions: ['korvex'] }] }],
      },
    ]);
    assert.deepEqual([(await vue(k)).ouvert, (await vue(k)).pas], [true, ['3']]);
    assert.deepEqual(await creations(k), []);

    const chemin = `${dossier}/Phare.korvex`;
    await k.repondre(chemin);
    await k.page.click('#btn-creer');
    await k.page.waitForFunction(() => window.__crees.length === 1);
    const [cree] = await creations(k);
    assert.deepEqual(cree.args, {
      chemin,
      nouveau: { titre: 'Le Phare', genre: 'nouvelle', objectif_total: null, objectif_niveau0: 7000, chaine: niveaux('nouvelle', 2) },
    });
    assert.equal(cree.ok.chemin, chemin);
    assert.deepEqual(await k.evaluer(() => window.__crees), [cree.ok]);
    assert.equal((await vue(k)).ouvert, false);

    // Shown again, the title is empty and the kind is the one left.
    await k.page.click('#btn-nouveau');
    assert.deepEqual(await vue(k), {
      ouvert: true, etape: etape(1), pas: ['1'], boutons: ['btn-annuler', 'btn-suivant'], focus: 'nouveau-titre',
      objectif: '7000', unite: T['nouveau.objectif_niveau0'], genre: 'nouvelle',
    });
    assert.equal(await k.evaluer(() => document.getElementById('nouveau-titre').value), '');
    await k.page.click('#btn-annuler');
    assert.equal((await vue(k)).ouvert, false);
    await verifierPropre(k);
  });

  test(`the wizard at the keyboard: Enter moves on, and from step 3 creates (${langue})`, async (t) => {
    const k = await ouvrir(t, locale);
    const dossier = await preparer(k);
    // Each kind, with its goal as proposed, emptied, or typed. The kinds keep the choice of the
    // previous book: one step down reaches the next.
    const cas = [
      ['roman', 0, null, { objectif_total: 80000, objectif_niveau0: null }, 3],
      ['nouvelle', 1, '', { objectif_total: null, objectif_niveau0: null }, 2],
      ['jeunesse', 1, '45000', { objectif_total: 45000, objectif_niveau0: null }, 2],
    ];
    for (const [i, [genre, bas, objectif, attendu, n]] of cas.entries()) {
      await k.page.click('#btn-nouveau');
      await k.page.keyboard.press('Enter');
      assert.deepEqual((await vue(k)).pas, ['1'], genre);
      await k.page.keyboard.type(`Livre ${genre}`);
      await k.page.keyboard.press('Enter');
      assert.deepEqual((await vue(k)).pas, ['2'], genre);
      for (let j = 0; j < bas; j++) await k.page.keyboard.press('ArrowDown');
      assert.equal((await vue(k)).genre, genre);
      await k.page.keyboard.press('Enter');
      assert.deepEqual((await vue(k)).pas, ['3'], genre);
      if (objectif !== null) await k.page.fill('#nouveau-objectif', objectif);
      const chemin = `${dossier}/${genre}.korvex`;
      await k.repondre(chemin);
      await k.page.keyboard.press('Enter');
      await k.page.waitForFunction((n) => window.__crees.length === n, i + 1);
      assert.deepEqual((await creations(k))[i].args, {
        chemin,
        nouveau: { titre: `Livre ${genre}`, genre, ...attendu, chaine: niveaux(genre, n) },
      });
      assert.equal((await vue(k)).ouvert, false);
    }
    await verifierPropre(k);
  });
}

test('a refused creation is shown in the error dialog, with the wizard closed', async (t) => {
  const k = await ouvrir(t, 'fr-FR');
  const dossier = await preparer(k);
  await k.page.click('#btn-nouveau');
  await k.page.fill('#nouveau-titre', 'Perdu');
  await k.page.click('#btn-suivant');
  await k.page.click('#btn-suivant');
  const chemin = `${dossier}/absent/Perdu.korvex`;
  await k.repondre(chemin, undefined);
  await k.page.click('#btn-creer');
  await k.page.waitForFunction(() => window.__banc.journal.length === 2);
  const [, message] = await dialogues(k);
  assert.equal(message.op, 'dialogue.message');
  assert.match(message.args[0], /^Erreur du fichier : /);
  assert.deepEqual(message.args[1], { title: 'Korvex', kind: 'error' });
  assert.equal((await creations(k))[0].erreur, message.args[0]);
  assert.deepEqual(await k.evaluer(() => [window.__crees.length, document.getElementById('fenetre-nouveau').open]), [0, false]);
  assert.deepEqual(k.erreurs, []);
});

// Recent books as the workshop leaves them: full, over its goal, without goal, never counted, and
// titles that hold markup.
const RECENTS = [
  { chemin: '/livres/Le Phare.korvex', titre: 'Le Phare', mots: 12500, objectif: 80000 },
  { chemin: '/livres/Fini.korvex', titre: 'Fini', mots: 90000, objectif: 80000 },
  { chemin: '/livres/<b>x</b>.korvex', titre: '<b>x</b>', mots: 0, objectif: null },
  { chemin: '/livres/Img.korvex', titre: '<img src=x onerror=alert(1)>', mots: null, objectif: null },
];

for (const [langue, locale] of LANGUES) {
  const T = TEXTES[langue];
  const nombre = (n) => new Intl.NumberFormat(langue === 'en' ? 'en-GB' : 'fr-BE').format(n);

  test(`the home screen lists the recent books, and a click opens one (${langue})`, async (t) => {
    const k = await ouvrir(t, locale);
    const lire = () =>
      k.evaluer(() => ({
        accueil: !document.getElementById('accueil').hidden,
        atelier: !document.getElementById('atelier').hidden,
        lignes: [...document.querySelectorAll('#recents > li')].map((li) => ({
          classe: li.className,
          texte: li.querySelector('button') ? null : li.textContent,
          titre: li.querySelector('.titre')?.textContent,
          chemin: li.querySelector('.chemin')?.textContent,
          progression: li.querySelector('.progression')?.textContent ?? null,
          barre: li.querySelector('progress') ? [li.querySelector('progress').max, li.querySelector('progress').value] : null,
          balises: li.querySelectorAll('b, img').length,
        })),
      }));

    // Nothing stored yet: the empty line, and the workshop hidden.
    await k.evaluer(async () => {
      document.getElementById('accueil').hidden = true;
      document.getElementById('atelier').hidden = false;
      window.__ouverts = [];
      const { afficherAccueil } = await import('/livre/accueil.js');
      afficherAccueil((...args) => window.__ouverts.push(args));
    });
    assert.deepEqual(await lire(), {
      accueil: true, atelier: false,
      lignes: [{ classe: 'vide', texte: T['accueil.aucun'], titre: undefined, chemin: undefined, progression: null, barre: null, balises: 0 }],
    });

    // Recorded as the workshop does it, oldest first: the list comes newest first.
    await k.evaluer(async (recents) => {
      const { afficherAccueil, noterRecent } = await import('/livre/accueil.js');
      for (const r of [...recents].reverse()) noterRecent(r);
      afficherAccueil((...args) => window.__ouverts.push(args));
    }, RECENTS);
    const ligne = (r, progression, barre) => ({
      classe: '', texte: null, titre: r.titre, chemin: r.chemin, progression, barre, balises: 0,
    });
    assert.deepEqual((await lire()).lignes, [
      ligne(RECENTS[0], T['accueil.progression'].replace('{mots}', nombre(12500)).replace('{objectif}', nombre(80000)), [80000, 12500]),
      ligne(RECENTS[1], T['accueil.progression'].replace('{mots}', nombre(90000)).replace('{objectif}', nombre(80000)), [80000, 80000]),
      ligne(RECENTS[2], T['accueil.mots'].replace('{mots}', '0'), null),
      ligne(RECENTS[3], null, null),
    ]);
    assert.deepEqual(await k.auditer('#accueil'), []);

    await k.page.click('#recents li:nth-child(3) button');
    await k.page.keyboard.press('Shift+Tab');
    await k.page.keyboard.press('Enter');
    assert.deepEqual(await k.evaluer(() => window.__ouverts), [
      ['/livres/<b>x</b>.korvex', 'normal'],
      ['/livres/Fini.korvex', 'normal'],
    ]);
    assert.deepEqual(await k.commandes(), [
      { nom: 'definir_langue', args: { langue }, ok: null },
      { nom: 'fichier_demarrage', args: {}, ok: null },
    ]);
    await verifierPropre(k);
  });
}

test('an unreadable recent list shows as empty', async (t) => {
  const k = await ouvrir(t, 'fr-FR', {
    avant: (s) => s.contexte.addInitScript(() => localStorage.setItem('korvex.recents', '[{"chemin": ')),
  });
  const lignes = await k.evaluer(async () => {
    const { afficherAccueil } = await import('/livre/accueil.js');
    afficherAccueil(() => {});
    return [...document.querySelectorAll('#recents li')].map((li) => [li.className, li.textContent]);
  });
  assert.deepEqual(lignes, [['vide', TEXTES.fr['accueil.aucun']]]);
  assert.deepEqual(k.erreurs, []);
});

// The home screen with its recent books and the wizard's three steps, in each scheme.
for (const theme of ['clair', 'sombre', 'sepia']) {
  test(`the home screen and the wizard in the ${theme} scheme, as pictures`, async (t) => {
    const k = await ouvrir(t, 'fr-FR', { contexte: { viewport: { width: 1280, height: 800 } } });
    await k.page.waitForSelector('#ouverture', { state: 'detached' });
    await mkdir(CAPTURES, { recursive: true });
    await preparer(k);
    await k.evaluer(async ([th, recents]) => {
      document.documentElement.dataset.theme = th;
      const { afficherAccueil, noterRecent } = await import('/livre/accueil.js');
      for (const r of [...recents].reverse()) noterRecent(r);
      afficherAccueil(() => {});
      await document.fonts.ready;
    }, [theme, RECENTS]);
    await k.page.screenshot({ path: join(CAPTURES, `accueil-recents-${theme}.png`) });
    await k.page.click('#btn-nouveau');
    await k.page.fill('#nouveau-titre', 'Les Jardins d’hiver');
    await k.page.screenshot({ path: join(CAPTURES, `nouveau-1-${theme}.png`) });
    await k.page.click('#btn-suivant');
    await k.page.screenshot({ path: join(CAPTURES, `nouveau-2-${theme}.png`) });
    await k.page.click('#btn-suivant');
    await k.page.screenshot({ path: join(CAPTURES, `nouveau-3-${theme}.png`) });
    assert.deepEqual(await k.auditer('#fenetre-nouveau'), []);
    assert.deepEqual(k.erreurs, []);
  });
}
