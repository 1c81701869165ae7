// The backups dialog and the footer alert in Chromium, against the bench, in both languages: the
// copies listed with their dates and sizes, restoring one, backing up now, the same-disk advice
// given once, a backups folder that has gone, and choosing another. Each test serves the
// page the frame alone (no screen wired), loads the module into the page and calls it as the
// entry module does, on a real book created first.
//
// The bench's clock is frozen for each copy, so that copies and restored files get known names.
// The pictures are written to KORVEX_CAPTURES (/tmp/korvex-captures by default), outside the
// repository, to be looked at.

import { after, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdir, mkdtemp, readFile, rm, stat, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { CAPTURES, LANGUES, lancerChromium, lireTextes, ouvrirPourTest, verifierPropre } from './harnais.mjs';

const navigateur = await lancerChromium();
after(() => navigateur.close());

const TEXTES = await lireTextes();
const remplacer = (texte, valeurs) => texte.replace(/\{(\w+)\}/g, (_, n) => valeurs[n]);

const ouvrir = (t, locale, options = {}) => ouvrirPourTest(navigateur, t, { cadreSeul: true, locale, ...options });

// A real book Roman.korvex in the books folder, open, with the workshop shown and the backups
// wired as the entry module does: `ouvrir` and `enregistrer` record their calls in
// window.__ouverts and window.__enregistre (the number of commands sent before each call).
// Answers { livres, livre }: the books folder and the book's InfosLivre.
const preparer = (k) =>
  k.evaluer(async () => {
    const { invoke } = await import('/commun/pont.js');
    const { preparerSauvegardes } = await import('/livre/sauvegardes.js');
    const livres = await invoke('dossier_livres', {});
    const livre = await invoke('nouveau_livre', {
      chemin: `${livres}/Roman.korvex`,
      nouveau: { titre: 'Roman', genre: 'roman', objectif_total: null, objectif_niveau0: null, chaine: ['P', 'C', 'S'] },
    });
    document.getElementById('accueil').hidden = true;
    document.getElementById('atelier').hidden = false;
    window.__ouverts = [];
    window.__enregistre = [];
    preparerSauvegardes({
      ouvrir: (chemin) => window.__ouverts.push(chemin),
      livre: () => livre,
      enregistrer: async () => window.__enregistre.push(window.__banc.commandes.length),
    });
    return { livres, livre };
  });

// A copy of the open book made at a given local time.
async function copie(k, maintenant) {
  await k.banc.controler({ banc: 'horloge', maintenant });
  return k.evaluer(() => korvex.invoke('sauvegarder_livre', {}));
}

const verifier = (k, options) =>
  k.evaluer(async (o) => (await import('/livre/sauvegardes.js')).verifierSauvegardes(o), options);

// What the dialog and the alert show.
const vue = (k) =>
  k.evaluer(() => {
    const $ = (id) => document.getElementById(id);
    const alerte = $('alerte-sauvegarde');
    return {
      ouvert: $('fenetre-sauvegardes').open,
      dossier: $('sauvegardes-dossier').textContent,
      etat: [$('sauvegardes-etat').textContent, $('sauvegardes-etat').classList.contains('grave')],
      lignes: [...$('sauvegardes-liste').children].map((li) =>
        li.classList.contains('vide') ? ['vide', li.textContent] : [...li.children].map((e) => e.textContent),
      ),
      alerte: alerte.hidden ? null : [alerte.textContent, alerte.classList.contains('grave'), getComputedStyle(alerte).color],
    };
  });

const dialogues = async (k) => (await k.journal()).filter((e) => e.op.startsWith('dialogue.'));
const noms = async (k, depuis = 0) => (await k.commandes()).slice(depuis).map((c) => c.nom);
const nombreDeCommandes = async (k) => (await k.commandes()).length;

const ROUGE = 'rgb(179, 38, 30)';
const ACCENT = 'rgb(150, 92, 28)';

for (const [langue, locale] of LANGUES) {
  const T = TEXTES[langue];
  const DATES = {
    fr: ['15 mars 2025 à 08:00', '14 mars 2025 à 10:15', '14 mars 2025 à 09:05'],
    en: ['15 March 2025 at 08:00', '14 March 2025 at 10:15', '14 March 2025 at 09:05'],
  }[langue];

  test(`the dialog lists the copies with their sizes, and restores one (${langue})`, async (t) => {
    const k = await ouvrir(t, locale);
    const { livres, livre } = await preparer(k);
    const copies = [];
    for (const quand of ['2025-03-14T09:05:30', '2025-03-14T10:15:00', '2025-03-15T08:00:00']) copies.unshift(await copie(k, quand));
    const dossier = `${livres}/Sauvegardes`;
    assert.deepEqual(copies, [
      `${dossier}/Roman 2025-03-15 08-00-00.korvex`,
      `${dossier}/Roman 2025-03-14 10-15-00.korvex`,
      `${dossier}/Roman 2025-03-14 09-05-30.korvex`,
    ]);
    const tailles = await Promise.all(copies.map(async (c) => `${Math.ceil((await stat(c)).size / 1024)}`));

    const avant = await nombreDeCommandes(k);
    await k.page.click('#btn-sauvegarder');
    await k.page.waitForFunction(() => document.getElementById('fenetre-sauvegardes').open);
    // The pending scene text is sent before anything is asked.
    assert.deepEqual(await k.evaluer(() => window.__enregistre), [avant]);
    assert.deepEqual(await noms(k, avant), ['etat_sauvegardes', 'liste_sauvegardes']);
    assert.deepEqual(await vue(k), {
      ouvert: true,
      dossier,
      etat: [T['sauvegardes.meme_disque'], false],
      lignes: DATES.map((d, i) => [d, remplacer(T['sauvegardes.taille'], { ko: tailles[i] }), T['sauvegardes.restaurer']]),
      alerte: null,
    });
    assert.deepEqual(await k.auditer('#fenetre-sauvegardes'), []);

    // Cancelled, the question changes nothing.
    await k.repondre(false);
    await k.page.click('#sauvegardes-liste li:nth-child(2) button');
    await k.page.waitForFunction(() => window.__banc.journal.length === 1);
    assert.deepEqual(await dialogues(k), [
      {
        op: 'dialogue.ask',
        args: [
          remplacer(T['sauvegardes.restaurer_question'], { date: DATES[1] }),
          { title: T['sauvegardes.restaurer'], kind: 'info', okLabel: T['sauvegardes.restaurer'], cancelLabel: T['annuler'] },
        ],
      },
    ]);

    // A copy that has gone: the failure is shown and the dialog stays.
    await rm(copies[2]);
    await k.repondre(true, undefined);
    await k.page.click('#sauvegardes-liste li:nth-child(3) button');
    await k.page.waitForFunction(() => window.__banc.journal.length === 3);
    const echec = (await dialogues(k))[2];
    assert.equal(echec.op, 'dialogue.message');
    assert.match(echec.args[0], langue === 'fr' ? /^Restauration impossible : / : /^Restore failed: /);
    assert.deepEqual(echec.args[1], { title: 'Korvex', kind: 'error' });
    assert.deepEqual(await k.evaluer(() => [window.__ouverts, document.getElementById('fenetre-sauvegardes').open]), [[], true]);

    // Confirmed: a copy beside the book, the dialog closed, the copy opened.
    await k.repondre(true);
    await k.page.click('#sauvegardes-liste li:nth-child(1) button');
    await k.page.waitForFunction(() => window.__ouverts.length === 1);
    const restaure = `${livres}/Roman (${langue === 'fr' ? 'restauré' : 'restored'} 2025-03-15 08-00).korvex`;
    const derniere = (await k.commandes()).at(-1);
    assert.deepEqual(derniere, {
      nom: 'restaurer_sauvegarde',
      args: { sauvegarde: copies[0], original: livre.chemin },
      ok: restaure,
    });
    assert.deepEqual(await k.evaluer(() => [window.__ouverts, document.getElementById('fenetre-sauvegardes').open]), [[restaure], false]);
    assert.ok((await stat(restaure)).isFile());

    // Back up now: the new copy is listed at once, and the alert tells of the shared disk.
    await k.page.click('#btn-sauvegarder');
    await k.page.waitForFunction(() => document.getElementById('fenetre-sauvegardes').open);
    await k.banc.controler({ banc: 'horloge', maintenant: '2025-03-16T07:30:00' });
    const depuis = await nombreDeCommandes(k);
    await k.page.click('#btn-sauvegarde-maintenant');
    await k.page.waitForFunction((n) => window.__banc.commandes.length === n + 4 && 'ok' in window.__banc.commandes.at(-1), depuis);
    assert.deepEqual(await noms(k, depuis), ['sauvegarder_livre', 'etat_sauvegardes', 'liste_sauvegardes', 'etat_sauvegardes']);
    const apres = await vue(k);
    assert.equal(apres.lignes.length, 3);
    assert.equal(apres.lignes[0][0], langue === 'fr' ? '16 mars 2025 à 07:30' : '16 March 2025 at 07:30');
    assert.deepEqual(apres.alerte, [T['sauvegardes.meme_disque_court'], false, ACCENT]);
    assert.equal((await dialogues(k)).length, 4);
    await verifierPropre(k);
  });
}

// A folder on another file system than the books, when this machine has one.
async function autreDisque() {
  let dossier;
  try {
    dossier = await mkdtemp('/dev/shm/korvex-sauvegardes-');
  } catch {
    return null;
  }
  if ((await stat(dossier)).dev !== (await stat(tmpdir())).dev) return dossier;
  await rm(dossier, { recursive: true });
  return null;
}

for (const [langue, locale, changer] of [
  ['fr', 'fr-FR', false],
  ['en', 'en-GB', true],
]) {
  const T = TEXTES[langue];
  test(`the same-disk advice is given once, whatever the answer (${langue}, ${changer ? 'change' : 'later'})`, async (t) => {
    const k = await ouvrir(t, locale);
    await preparer(k);
    const ailleurs = changer ? ((await autreDisque()) ?? join(k.banc.dossiers.racine, 'ailleurs')) : null;
    if (ailleurs) t.after(() => rm(ailleurs, { recursive: true, force: true }));
    await k.repondre(changer, ...(changer ? [ailleurs] : []));
    const depuis = await nombreDeCommandes(k);
    await verifier(k, { conseiller: true });
    const conseil = {
      op: 'dialogue.ask',
      args: [
        T['sauvegardes.conseil'],
        { title: T['sauvegardes.titre'], kind: 'info', okLabel: T['sauvegardes.changer_dossier'], cancelLabel: T['sauvegardes.plus_tard'] },
      ],
    };
    if (!changer) {
      assert.deepEqual(await dialogues(k), [conseil]);
      assert.deepEqual(await noms(k, depuis), ['etat_sauvegardes', 'conseil_disque_vu']);
      assert.deepEqual((await vue(k)).alerte, [T['sauvegardes.meme_disque_court'], false, ACCENT]);
    } else {
      assert.deepEqual(await dialogues(k), [
        conseil,
        { op: 'dialogue.open', args: [{ title: T['sauvegardes.choisir_dossier'], directory: true, multiple: false }] },
      ]);
      assert.deepEqual(await noms(k, depuis), [
        'etat_sauvegardes', 'conseil_disque_vu', 'choisir_dossier_sauvegardes', 'sauvegarder_livre',
        'etat_sauvegardes', 'liste_sauvegardes', 'etat_sauvegardes',
      ]);
      const { etat, alerte } = await vue(k);
      const meme = ailleurs.startsWith(k.banc.dossiers.racine);
      assert.deepEqual(etat, [T[meme ? 'sauvegardes.meme_disque' : 'sauvegardes.autre_disque'], false]);
      // On another disk and found: no alert.
      assert.deepEqual(alerte, meme ? [T['sauvegardes.meme_disque_court'], false, ACCENT] : null);
    }
    // Asked once: afterwards only the alert remains, whatever the answer was.
    await verifier(k, { conseiller: true });
    assert.equal((await dialogues(k)).length, changer ? 2 : 1);
    assert.equal(JSON.parse(await readFile(join(k.banc.dossiers.config, 'app.korvex', 'config.json'), 'utf8')).conseil_disque_vu, true);
    await verifierPropre(k);
  });
}

for (const [langue, locale] of LANGUES) {
  const T = TEXTES[langue];
  test(`a backups folder that has gone: red alert, a warning at every check, and another folder chosen (${langue})`, async (t) => {
    const k = await ouvrir(t, locale);
    await preparer(k);
    // A folder on a stick, then the stick pulled out; a file in its place keeps the folder from
    // being made again.
    const cle = join(k.banc.dossiers.racine, 'cle');
    const perdu = join(cle, 'Sauvegardes');
    await k.evaluer((d) => korvex.invoke('choisir_dossier_sauvegardes', { dossier: d }), perdu);
    await copie(k, '2025-03-14T09:05:30');
    await rm(cle, { recursive: true });
    await writeFile(cle, '');
    const avertissement = {
      op: 'dialogue.message',
      args: [remplacer(T['sauvegardes.introuvables_long'], { dossier: perdu }), { title: T['sauvegardes.titre'], kind: 'warning' }],
    };

    // After an opening: the warning, never the advice, and the alert in red.
    await k.repondre(undefined);
    await verifier(k, { conseiller: true });
    assert.deepEqual(await dialogues(k), [avertissement]);
    assert.deepEqual((await vue(k)).alerte, [T['sauvegardes.introuvables'], true, ROUGE]);

    // The alert opens the dialog, which does not ask for the list.
    const avant = await nombreDeCommandes(k);
    await k.page.click('#alerte-sauvegarde');
    await k.page.waitForFunction(() => document.getElementById('fenetre-sauvegardes').open);
    assert.deepEqual(await noms(k, avant), ['etat_sauvegardes']);
    assert.deepEqual(await k.evaluer(() => window.__enregistre.length), 1);
    const vide = await vue(k);
    assert.deepEqual([vide.dossier, vide.etat, vide.lignes], [perdu, [T['sauvegardes.introuvables'], true], [['vide', T['sauvegardes.aucune']]]]);
    assert.equal(await k.evaluer(() => getComputedStyle(document.getElementById('sauvegardes-etat')).color), ROUGE);
    assert.deepEqual(await k.auditer('#fenetre-sauvegardes'), []);

    // Back up now fails, shown as an error, then the warning again.
    await k.repondre(undefined, undefined);
    await k.page.click('#btn-sauvegarde-maintenant');
    await k.page.waitForFunction(() => window.__banc.journal.length === 3);
    const [, echec, encore] = await dialogues(k);
    assert.match(echec.args[0], langue === 'fr' ? /^Sauvegarde impossible dans / : /^Backup failed in /);
    assert.deepEqual(echec.args[1], { title: 'Korvex', kind: 'error' });
    assert.deepEqual(encore, avertissement);

    // Cancelling the folder chooser changes nothing.
    const sansChoix = await nombreDeCommandes(k);
    await k.repondre(null);
    await k.page.click('#btn-changer-dossier');
    await k.page.waitForFunction(() => window.__banc.journal.length === 4);
    assert.equal(await nombreDeCommandes(k), sansChoix);

    // Another folder: chosen, a first copy made there, the dialog and the alert refreshed.
    const nouveau = join(k.banc.dossiers.racine, 'autre', 'Sauvegardes');
    await k.banc.controler({ banc: 'horloge', maintenant: '2025-03-15T08:00:00' });
    await k.repondre(nouveau);
    await k.page.click('#btn-changer-dossier');
    await k.page.waitForFunction((n) => window.__banc.commandes.length === n + 5 && 'ok' in window.__banc.commandes.at(-1), sansChoix);
    assert.deepEqual((await k.commandes()).slice(sansChoix, sansChoix + 2), [
      { nom: 'choisir_dossier_sauvegardes', args: { dossier: nouveau }, ok: null },
      { nom: 'sauvegarder_livre', args: {}, ok: `${nouveau}/Roman 2025-03-15 08-00-00.korvex` },
    ]);
    const retrouve = await vue(k);
    assert.deepEqual([retrouve.dossier, retrouve.etat, retrouve.lignes.length], [nouveau, [T['sauvegardes.meme_disque'], false], 1]);
    assert.deepEqual(retrouve.alerte, [T['sauvegardes.meme_disque_court'], false, ACCENT]);
    assert.equal((await dialogues(k)).length, 5);
    await verifierPropre(k);
  });
}

// The dialog with its copies, and the footer alert, in each scheme; the missing folder too.
for (const theme of ['clair', 'sombre', 'sepia']) {
  test(`the backups dialog in the ${theme} scheme, as pictures`, async (t) => {
    const k = await ouvrir(t, 'fr-FR', { contexte: { viewport: { width: 1280, height: 800 } } });
    await k.page.waitForSelector('#ouverture', { state: 'detached' });
    await mkdir(CAPTURES, { recursive: true });
    await preparer(k);
    await k.evaluer((th) => {
      document.documentElement.dataset.theme = th;
    }, theme);
    for (const quand of ['2025-03-14T09:05:30', '2025-03-14T10:15:00', '2025-03-15T08:00:00']) await copie(k, quand);
    await verifier(k, {});
    await k.page.screenshot({ path: join(CAPTURES, `sauvegardes-alerte-${theme}.png`), clip: { x: 0, y: 740, width: 1280, height: 60 } });
    await k.page.click('#btn-sauvegarder');
    await k.page.waitForFunction(() => document.getElementById('fenetre-sauvegardes').open);
    await k.page.screenshot({ path: join(CAPTURES, `sauvegardes-${theme}.png`) });
    assert.deepEqual(await k.auditer('#fenetre-sauvegardes'), []);

    const cle = join(k.banc.dossiers.racine, 'cle');
    await k.evaluer((d) => korvex.invoke('choisir_dossier_sauvegardes', { dossier: d }), join(cle, 'S'));
    await writeFile(cle, '');
    await k.repondre(undefined, undefined);
    await k.page.click('#btn-sauvegarde-maintenant');
    await k.page.waitForFunction(() => window.__banc.journal.length === 2);
    await k.page.screenshot({ path: join(CAPTURES, `sauvegardes-introuvables-${theme}.png`) });
    assert.deepEqual(await k.auditer('#fenetre-sauvegardes'), []);
    await k.evaluer(() => document.getElementById('fenetre-sauvegardes').close());
    await k.page.screenshot({ path: join(CAPTURES, `sauvegardes-alerte-grave-${theme}.png`), clip: { x: 0, y: 740, width: 1280, height: 60 } });
    assert.deepEqual(k.erreurs, []);
  });
}
