// The whole page as the author meets it, in Chromium against the bench: the entry module starts
// the home screen, the wizard creates a book that the workshop shows, typing is saved, closing
// goes home with the book among the recent ones, and the recent list opens it again. Then the
// three refusals that ask the author (a book held by another computer, a damaged book, a
// protected file), each made for real; the close request with a pending change and with a save
// that fails; the keyboard map and the palettes; the settings dialog and the language.
//
// Dialogs of the system are answered through the harness (`k.repondre`); a save that fails is a
// save the bench answers with an error (the test intercepts `enregistrer_texte` while `panne` is
// on). The backups advice counts as given before the page starts, so no question comes from it.

import { after, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdir, readFile, writeFile } from 'node:fs/promises';
import { join } from 'node:path';

import { CAPTURES, LANGUES, MOMENT, lancerChromium, lireTextes, ouvrirPourTest, tenirAilleurs, verifierPropre } from './harnais.mjs';

const navigateur = await lancerChromium();
after(() => navigateur.close());

const TEXTES = await lireTextes();
const CHAINE = ['Partie 1', 'Chapitre 1', 'Scène 1'];

/**
 * The page started by its entry module, on a bench whose clock is frozen and whose backups advice
 * was given. Answers the session with `bancOk` and `envoyes` (see the harness), `panne(oui)` and
 * `dialogues()` (the system dialogs asked so far).
 */
async function demarrer(t, locale, { arguments: args = [], avant, attendre = true } = {}) {
  const k = await ouvrirPourTest(navigateur, t, {
    arguments: args,
    attendre,
    locale,
    contexte: { viewport: { width: 1280, height: 860 } },
    horloge: MOMENT,
    conseilVu: true,
    avant,
  });
  k.dialogues = async () => (await k.journal()).filter((e) => e.op.startsWith('dialogue.'));
  let panne = false;
  await k.page.route('**/invoke/enregistrer_texte', (route) =>
    panne
      ? route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify({ erreur: 'disque plein' }) })
      : route.continue(),
  );
  k.panne = (oui) => {
    panne = oui;
  };
  return k;
}

/** A book made through the bench, then closed: its path. */
async function livreFait(k, titre, texte) {
  const chemin = join(k.banc.dossiers.home, `${titre}.korvex`);
  await k.bancOk('nouveau_livre', { chemin, nouveau: { titre, genre: 'roman', chaine: CHAINE } });
  if (texte) {
    const { id } = (await k.bancOk('arbre_livre')).find((n) => n.niveau === 2);
    await k.bancOk('enregistrer_texte', { chemin, id, titre: 'Scène 1', texteMd: texte });
  }
  await k.bancOk('fermer_livre');
  return chemin;
}

/** The text of the first scene of the book at `chemin`, read by the bench (which opens it). */
async function texteDuLivre(k, chemin) {
  await k.bancOk('ouvrir_livre', { chemin, mode: 'lecture_seule' });
  const { id } = (await k.bancOk('arbre_livre')).find((n) => n.niveau === 2);
  const { texte_md: texte } = await k.bancOk('lire_noeud', { id });
  await k.bancOk('fermer_livre');
  return texte;
}

const ecran = (k) =>
  k.evaluer(() => ({
    accueil: !document.getElementById('accueil').hidden,
    atelier: !document.getElementById('atelier').hidden,
    titre: document.getElementById('livre-titre').textContent,
  }));

/** Waits until the workshop shows the book `titre` with its first scene in the editor. */
async function attendreLivre(k, titre) {
  await k.page.waitForFunction(
    (t) => document.getElementById('livre-titre').textContent === t && !document.getElementById('atelier').hidden && document.getElementById('titre-scene').value !== '',
    titre,
  );
  // What follows the showing (the backups check, the recent books) is over too.
  await k.auRepos();
}

/** Types at the end of the scene text. */
async function taper(k, texte) {
  await k.page.click('#editeur .ProseMirror');
  await k.page.keyboard.press('Control+End');
  await k.page.keyboard.type(texte);
}

const textePage = (k) => k.evaluer(() => document.querySelector('#editeur .ProseMirror').textContent);

const propre = (k) => verifierPropre(k, { page: true });

for (const [langue, locale] of LANGUES) {
  const T = TEXTES[langue];
  const Tl = langue === 'fr' ? T : { ...TEXTES.fr, ...T };

  test(`from the home screen: the wizard creates a book, typing is saved, closing goes home, the recent list opens it again (${langue})`, async (t) => {
    const k = await demarrer(t, locale);
    assert.deepEqual(await ecran(k), { accueil: true, atelier: false, titre: '' });
    assert.equal(await k.texte('recents'), T['accueil.aucun']);
    await k.page.waitForSelector('#ouverture', { state: 'detached' });
    await propre(k);

    // The wizard, as the author goes through it.
    const dossier = join(k.banc.dossiers.home, 'Documents', 'Korvex');
    await mkdir(dossier, { recursive: true });
    const chemin = join(dossier, 'Le Phare.korvex');
    await k.page.click('#btn-nouveau');
    await k.page.fill('#nouveau-titre', 'Le Phare');
    await k.page.click('#btn-suivant');
    await k.page.click('#btn-suivant');
    await k.repondre(chemin);
    await k.page.click('#btn-creer');
    await attendreLivre(k, 'Le Phare');
    assert.deepEqual(await ecran(k), { accueil: false, atelier: true, titre: 'Le Phare' });
    // After the opening, the backups folder was checked (with advice, already given).
    assert.equal((await k.envoyes('etat_sauvegardes')).length, 1);

    // Typing is saved by itself.
    await taper(k, 'Il était une fois <b>x</b>');
    await k.page.waitForFunction(() =>
      window.__banc.commandes.some((c) => c.nom === 'enregistrer_texte' && 'ok' in c && c.args.texteMd.includes('fois')),
    );
    await k.page.waitForFunction(() => !window.__banc.commandes.some((c) => c.nom === 'enregistrer_texte' && !('ok' in c) && !('erreur' in c)));

    // Closing the book: home, the book first among the recent ones.
    await k.page.click('#btn-fermer');
    await k.page.waitForFunction(() => !document.getElementById('accueil').hidden);
    assert.deepEqual(await ecran(k), { accueil: true, atelier: false, titre: 'Le Phare' });
    assert.deepEqual(
      await k.evaluer(() => [...document.querySelectorAll('#recents li button')].map((b) => [b.querySelector('.titre').textContent, b.querySelector('.chemin').textContent])),
      [['Le Phare', chemin]],
    );
    assert.equal(await texteDuLivre(k, chemin), 'Il était une fois <b>x</b>');

    // Opened again from the recent list: the text is there, as text.
    await k.page.click('#recents li button');
    await attendreLivre(k, 'Le Phare');
    assert.equal(await textePage(k), 'Il était une fois <b>x</b>');
    assert.equal(await k.evaluer(() => document.querySelector('#editeur b')), null);
    await propre(k);
  });

  test(`a book held by another computer: read-only, anyway, or cancelled (${langue})`, async (t) => {
    const k = await demarrer(t, locale);
    const chemin = await livreFait(k, 'Tenu', 'Texte tenu.');
    // Another computer opens it and keeps it open.
    await tenirAilleurs(t, chemin);

    const choixMontre = () =>
      k.evaluer(() => {
        const d = document.querySelector('dialog.fenetre-choix');
        return d && { titre: d.querySelector('h2').textContent, texte: d.querySelector('.texte').textContent, boutons: [...d.querySelectorAll('button')].map((b) => b.textContent), focus: document.activeElement?.textContent };
      });
    const ouvrirParLaListe = async () => {
      await k.repondre(chemin);
      await k.page.click('#btn-ouvrir');
      await k.page.waitForSelector('dialog.fenetre-choix');
    };

    // Cancelled: nothing more, the home screen stays.
    await ouvrirParLaListe();
    assert.deepEqual(await choixMontre(), {
      titre: T['verrou.titre'],
      texte: T['verrou.question'].replace('{pc}', 'poste-voisin'),
      boutons: [T['annuler'], T['verrou.lecture_seule'], T['verrou.ouvrir']],
      focus: T['verrou.lecture_seule'],
    });
    assert.deepEqual(await k.auditer('dialog.fenetre-choix'), []);
    await k.page.keyboard.press('Escape');
    await k.page.waitForSelector('dialog.fenetre-choix', { state: 'detached' });
    assert.deepEqual(await ecran(k), { accueil: true, atelier: false, titre: '' });
    assert.deepEqual((await k.envoyes('ouvrir_livre')).map((c) => c.args.mode), ['normal']);
    assert.deepEqual(await k.dialogues(), [{ op: 'dialogue.open', args: [{ defaultPath: join(k.banc.dossiers.home, 'Documents', 'Korvex'), directory: false, multiple: false, filters: [{ name: T['fichier.livre'], extensions: ['korvex'] }] }] }]);

    // Read-only: the workshop shows it frozen.
    await ouvrirParLaListe();
    await k.page.click(`dialog.fenetre-choix button:text-is("${T['verrou.lecture_seule']}")`);
    await attendreLivre(k, 'Tenu');
    assert.equal(await k.evaluer(() => document.body.classList.contains('lecture-seule')), true);
    assert.deepEqual((await k.envoyes('ouvrir_livre')).map((c) => c.args.mode), ['normal', 'normal', 'lecture_seule']);

    // Anyway, handed over by a second launch: leaving the read-only book asks no loss question.
    await k.banc.controler({ banc: 'second-lancement', args: ['korvex', chemin], dossier: '/' });
    await k.page.waitForSelector('dialog.fenetre-choix');
    await k.page.click(`dialog.fenetre-choix button:text-is("${T['verrou.ouvrir']}")`);
    await k.page.waitForFunction(() => !document.body.classList.contains('lecture-seule'));
    await attendreLivre(k, 'Tenu');
    assert.deepEqual((await k.envoyes('ouvrir_livre')).map((c) => [c.args.mode, 'ok' in c]), [
      ['normal', false], ['normal', false], ['lecture_seule', true], ['normal', false], ['forcer', true],
    ]);
    assert.deepEqual((await k.dialogues()).map((d) => d.op), ['dialogue.open', 'dialogue.open']);
    await propre(k);
  });

  test(`a damaged book: the copy of its last sound backup, or the error without one (${langue})`, async (t) => {
    const k = await demarrer(t, locale);
    // Closing the book made a backup; the book is then damaged (its tree's root page broken).
    const chemin = await livreFait(k, 'Abime', 'Texte sain.');
    const abimer = async (fichier) => {
      const [page, taille] = ['SELECT rootpage FROM sqlite_master WHERE name = \'noeud\'', 'PRAGMA page_size'].map((q) =>
        Number(execFileSync('sqlite3', [fichier, q], { encoding: 'utf8' }).trim()));
      const octets = await readFile(fichier);
      octets.fill(0xff, (page - 1) * taille + 8, (page - 1) * taille + 24);
      await writeFile(fichier, octets);
    };
    await abimer(chemin);

    const sauvegarde = join(k.banc.dossiers.home, 'Documents', 'Korvex', 'Sauvegardes', 'Abime 2025-03-02 14-05-09.korvex');
    // Written in the interface's own locale.
    const date = await k.evaluer(async () => {
      const { locale } = await import('/commun/i18n.js');
      return new Intl.DateTimeFormat(locale(), { dateStyle: 'short', timeStyle: 'short' }).format(new Date(2025, 2, 2, 14, 5));
    });
    // The question, then the copy opened in its place.
    await k.repondre(chemin, true);
    await k.page.click('#btn-ouvrir');
    await k.page.waitForFunction(() => !document.getElementById('atelier').hidden);
    await k.page.waitForFunction(() => document.getElementById('titre-scene').value !== '');
    const [, question] = await k.dialogues();
    assert.deepEqual(question, {
      op: 'dialogue.ask',
      args: [Tl['abime.question'].replace('{date}', date), { title: T['abime.titre'], kind: 'warning', okLabel: T['abime.ouvrir_copie'], cancelLabel: T['annuler'] }],
    });
    const [restauration] = await k.envoyes('restaurer_sauvegarde');
    assert.deepEqual(restauration.args, { sauvegarde, original: chemin });
    const ouvertures = await k.envoyes('ouvrir_livre');
    assert.deepEqual(ouvertures.map((c) => c.args), [{ chemin, mode: 'normal' }, { chemin: restauration.ok, mode: 'normal' }]);
    assert.equal(await textePage(k), 'Texte sain.');

    // Without any sound backup: the error alone.
    await k.page.click('#btn-fermer');
    await k.page.waitForFunction(() => !document.getElementById('accueil').hidden);
    const seul = await livreFait(k, 'Seul', 'x');
    execFileSync('rm', ['-rf', join(k.banc.dossiers.home, 'Documents', 'Korvex', 'Sauvegardes')]);
    await abimer(seul);
    await k.repondre(seul, undefined);
    await k.page.click('#btn-ouvrir');
    await k.page.waitForFunction(() => window.__banc.journal.filter((e) => e.op === 'dialogue.message').length === 1);
    assert.deepEqual((await k.dialogues()).at(-1), { op: 'dialogue.message', args: [Tl['abime.sans_sauvegarde'], { title: 'Korvex', kind: 'error' }] });
    assert.deepEqual(await ecran(k), { accueil: true, atelier: false, titre: 'Abime' });
    await propre(k);
  });

  test(`a protected file: opened read-only on the author's word (${langue})`, async (t) => {
    const k = await demarrer(t, locale);
    const dossier = join(k.banc.dossiers.home, 'protege');
    await mkdir(dossier);
    const chemin = join(dossier, 'Protege.korvex');
    await k.bancOk('nouveau_livre', { chemin, nouveau: { titre: 'Protégé', genre: 'roman', chaine: CHAINE } });
    await k.bancOk('fermer_livre');
    // Root writes through permission bits: its folder is made read-only by a bind mount, undone
    // before the bench's folders are removed.
    let defaire = () => execFileSync('chmod', ['u+w', chemin, dossier]);
    if (process.getuid() === 0) {
      const monte = spawnSync('mount', ['--bind', dossier, dossier]).status === 0;
      defaire = () => monte && spawnSync('umount', ['-l', dossier]);
      if (!monte || spawnSync('mount', ['-o', 'remount,bind,ro', dossier]).status !== 0) {
        defaire();
        t.skip('no way to make a file read-only here');
        return;
      }
    } else {
      execFileSync('chmod', ['a-w', chemin, dossier]);
    }
    try {

      await k.repondre(chemin, false);
      await k.page.click('#btn-ouvrir');
      await k.page.waitForFunction(() => window.__banc.journal.some((e) => e.op === 'dialogue.ask'));
      const [refus] = await k.envoyes('ouvrir_livre');
      const [, question] = await k.dialogues();
      assert.deepEqual(question, {
        op: 'dialogue.ask',
        args: [refus.erreur.slice('PROTEGE:'.length), { title: T['verrou.titre_protege'], kind: 'warning', okLabel: T['verrou.lecture_seule'], cancelLabel: T['annuler'] }],
      });
      assert.match(refus.erreur, /^PROTEGE:./);
      assert.deepEqual(await ecran(k), { accueil: true, atelier: false, titre: '' });

      await k.repondre(chemin, true);
      await k.page.click('#btn-ouvrir');
      await attendreLivre(k, 'Protégé');
      assert.equal(await k.evaluer(() => document.body.classList.contains('lecture-seule')), true);
      assert.deepEqual((await k.envoyes('ouvrir_livre')).map((c) => c.args.mode), ['normal', 'normal', 'lecture_seule']);
      await propre(k);
    } finally {
      defaire();
    }
  });
}

test('the close request: a pending change is written without a question, and the window goes', async (t) => {
  const k = await demarrer(t, 'fr-FR');
  const chemin = await livreFait(k, 'Roman', 'Début.');
  await k.repondre(chemin);
  await k.page.click('#btn-ouvrir');
  await attendreLivre(k, 'Roman');
  await taper(k, ' Suite');
  // At once, before the save delay is over.
  await k.demanderFermeture();
  await k.page.waitForFunction(() => window.__banc.journal.some((e) => e.op === 'fenetre.destroy'));
  assert.deepEqual((await k.dialogues()).map((d) => d.op), ['dialogue.open']);
  // The window's destruction closed the book: its text is in the file.
  assert.equal(await texteDuLivre(k, chemin), 'Début. Suite');
  await propre(k);
});

test('the close request with a save that fails: the author is asked, and staying keeps the window', async (t) => {
  const k = await demarrer(t, 'fr-FR');
  const T = TEXTES.fr;
  const chemin = await livreFait(k, 'Roman', 'Début.');
  await k.repondre(chemin);
  await k.page.click('#btn-ouvrir');
  await attendreLivre(k, 'Roman');
  k.panne(true);
  await taper(k, ' Perdu');
  // Staying: the question, answered "no".
  await k.repondre(false);
  await k.demanderFermeture();
  await k.page.waitForFunction(() => window.__banc.journal.filter((e) => e.op === 'dialogue.ask').length === 1);
  const question = (await k.dialogues()).find((d) => d.op === 'dialogue.ask');
  assert.deepEqual(question.args, [T['enregistrement.perte_question'], { title: T['enregistrement.perte_titre'], kind: 'warning', okLabel: T['enregistrement.quitter'], cancelLabel: T['annuler'] }]);
  assert.equal((await k.journal()).some((e) => e.op === 'fenetre.destroy'), false);
  assert.deepEqual(await ecran(k), { accueil: false, atelier: true, titre: 'Roman' });

  // Accepting the loss: the window goes.
  await k.repondre(true);
  await k.demanderFermeture();
  await k.page.waitForFunction(() => window.__banc.journal.some((e) => e.op === 'fenetre.destroy'));
  assert.equal(await texteDuLivre(k, chemin), 'Début.');
  await propre(k);
});

test('a second launch hands a book over: the open one is saved first, then the new one shown', async (t) => {
  const k = await demarrer(t, 'fr-FR');
  const premier = await livreFait(k, 'Premier', 'Un.');
  const second = await livreFait(k, 'Second', 'Deux.');
  await k.repondre(premier);
  await k.page.click('#btn-ouvrir');
  await attendreLivre(k, 'Premier');
  await taper(k, ' Encore');
  await k.banc.controler({ banc: 'second-lancement', args: ['korvex', second], dossier: '/' });
  await attendreLivre(k, 'Second');
  assert.equal(await textePage(k), 'Deux.');
  assert.equal(await texteDuLivre(k, premier), 'Un. Encore');
  assert.deepEqual((await k.dialogues()).map((d) => d.op), ['dialogue.open']);
  await propre(k);
});

/** Polls from outside the page (whose clock may be stopped) until `condition()` holds. */
async function attendreQue(condition) {
  while (!(await condition())) await new Promise((r) => setTimeout(r, 50));
}

const repondues = async (k, nom) => (await k.envoyes(nom)).filter((c) => 'ok' in c || 'erreur' in c);

test('losing the focus writes the typed text at once; every 30 minutes the book is backed up when something was written', async (t) => {
  // The page's clock is ours: stopped, the save delay never ends by itself.
  const k = await demarrer(t, 'fr-FR', { avant: (s) => s.page.clock.install() });
  const chemin = await livreFait(k, 'Roman', 'Début.');
  await k.repondre(chemin);
  await k.page.click('#btn-ouvrir');
  await attendreLivre(k, 'Roman');
  await k.page.clock.pauseAt(Date.now() + 60_000);

  await taper(k, ' Suite');
  assert.deepEqual(await k.envoyes('enregistrer_texte'), []);
  await k.evaluer(() => window.dispatchEvent(new Event('blur')));
  await attendreQue(async () => (await repondues(k, 'enregistrer_texte')).length === 1);
  assert.equal('ok' in (await repondues(k, 'enregistrer_texte'))[0], true);

  // Half an hour later: a backup, since a text was written; half an hour more: none, nothing was.
  const sauvegardes = async () => (await k.bancOk('liste_sauvegardes')).length;
  const avant = await sauvegardes();
  await k.page.clock.runFor(30 * 60 * 1000);
  await attendreQue(async () => (await repondues(k, 'sauvegarder_livre')).length === 1);
  assert.equal(await sauvegardes(), avant + 1);
  await k.page.clock.runFor(30 * 60 * 1000);
  await k.auRepos();
  assert.equal((await k.envoyes('sauvegarder_livre')).length, 1);

  // On the home screen the timer does nothing, even after writing.
  await taper(k, ' Fin');
  await k.evaluer(() => window.dispatchEvent(new Event('blur')));
  await attendreQue(async () => (await repondues(k, 'enregistrer_texte')).length === 2);
  await k.page.click('#btn-fermer');
  await attendreQue(async () => (await ecran(k)).accueil);
  await k.page.clock.runFor(30 * 60 * 1000);
  await k.auRepos();
  assert.equal((await k.envoyes('sauvegarder_livre')).length, 1);
  assert.equal(await texteDuLivre(k, chemin), 'Début. Suite Fin');
  await k.page.clock.resume();
  await propre(k);
});

test('the book given at start opens in the workshop, and its hold is released when the window goes', async (t) => {
  let chemin;
  const k = await demarrer(t, 'en-GB', {
    arguments: [],
    async avant(s) {
      chemin = join(s.banc.dossiers.home, 'Depart.korvex');
      await s.banc.invoquer('nouveau_livre', { chemin, nouveau: { titre: 'Départ', genre: 'roman', chaine: CHAINE } });
      await s.banc.invoquer('fermer_livre', {});
      await s.banc.controler({ banc: 'second-lancement', args: ['korvex', chemin], dossier: '/' });
    },
  });
  await attendreLivre(k, 'Départ');
  assert.deepEqual((await k.envoyes('fichier_demarrage', 'ouvrir_livre')).map((c) => c.nom), ['fichier_demarrage', 'ouvrir_livre']);
  await k.demanderFermeture();
  await k.page.waitForFunction(() => window.__banc.journal.some((e) => e.op === 'fenetre.destroy'));
  // Released: another computer opens it without a question.
  await tenirAilleurs(t, chemin);
  await propre(k);
});

for (const [langue, locale] of LANGUES) {
  const T = TEXTES[langue];

  test(`the keyboard map and the palettes (${langue})`, async (t) => {
    const k = await demarrer(t, locale);
    // Without a book the keys do nothing.
    await k.page.keyboard.press('Control+KeyK');
    assert.equal(await k.evaluer(() => document.querySelector('dialog.palette')), null);

    const chemin = await livreFait(k, 'Roman', 'Un.');
    await k.repondre(chemin);
    await k.page.click('#btn-ouvrir');
    await attendreLivre(k, 'Roman');

    // The command palette lists the commands in their order, with their shortcuts.
    await k.page.keyboard.press('Control+KeyK');
    await k.page.waitForSelector('dialog.palette');
    const lignes = await k.evaluer(() => [...document.querySelectorAll('dialog.palette li[role="option"]')].map((l) => [l.querySelector('.libelle').textContent, l.querySelector('.raccourci')?.textContent ?? '']));
    const cles = ['palette.nouvelle_scene', 'palette.decouper', 'palette.fusionner', 'palette.rechercher', 'palette.aller', 'palette.theme', 'palette.commenter', 'palette.note_a_cote', 'corbeille.titre', 'import.titre', 'palette.concentration', 'palette.machine', 'palette.paragraphe', 'palette.classeur', 'palette.inspecteur', 'vues.ecrire', 'vues.tableau', 'vues.intrigues', 'vues.bible', 'vues.notes', 'vues.stats', 'vues.lecture', 'objectifs.titre', 'sauvegardes.titre', 'export.titre', 'reglages.titre', 'atelier.fermer', 'aide.guide', 'rapport.titre', 'apropos.titre', 'aide.exemple'];
    const raccourcis = { 0: 'Ctrl+Entrée', 1: 'Ctrl+Maj+D', 2: 'Ctrl+Maj+J', 3: 'Ctrl+Maj+F', 4: 'Ctrl+P', 6: 'Ctrl+Maj+M', 7: 'Ctrl+Maj+N', 10: 'F11', 11: 'Ctrl+Maj+T', 12: 'Ctrl+Maj+P', 13: 'Ctrl+\\', 14: 'Ctrl+Alt+\\', 27: 'F1' };
    assert.deepEqual(lignes, cles.map((c, i) => [T[c], raccourcis[i] ?? '']));
    // The palette's own list scrolls without being focusable, which is the palette's fault: the
    // rest of the dialog is audited here.
    assert.deepEqual(await k.auditer('dialog.palette'), []);
    // Chosen by typing: a new scene after the current one.
    await k.page.keyboard.type(T['palette.nouvelle_scene']);
    await k.page.keyboard.press('Enter');
    await k.page.waitForFunction(() => window.__banc.commandes.some((c) => c.nom === 'ajouter_noeud' && 'ok' in c));
    const scene2 = `${T['genres.roman.niveaux.2']} 2`;
    await k.page.waitForFunction((titre) => document.getElementById('titre-scene').value === titre, scene2);

    // The scene palette: the scenes with their chapter; choosing one shows it.
    await k.page.keyboard.press('Control+KeyP');
    await k.page.waitForSelector('dialog.palette');
    assert.deepEqual(
      await k.evaluer(() => [...document.querySelectorAll('dialog.palette li[role="option"]')].map((l) => [l.querySelector('.libelle').textContent, l.querySelector('.detail')?.textContent ?? ''])),
      [['Scène 1', 'Chapitre 1'], [scene2, 'Chapitre 1']],
    );
    await k.page.keyboard.press('Enter');
    await k.page.waitForFunction(() => document.getElementById('titre-scene').value === 'Scène 1');

    // Settings by key, folds by key, focus mode by key.
    await k.page.keyboard.press('Control+Shift+KeyT');
    assert.equal(await k.evaluer(() => JSON.parse(localStorage.getItem('korvex.reglages')).machineAEcrire), true);
    await k.page.keyboard.press('Control+Backslash');
    await k.page.keyboard.press('Control+Alt+Backslash');
    assert.deepEqual(await k.evaluer(() => ['sans-classeur', 'sans-inspecteur'].map((c) => document.body.classList.contains(c))), [true, true]);
    await k.page.keyboard.press('F11');
    assert.equal(await k.evaluer(() => document.body.classList.contains('concentration')), true);
    await k.page.keyboard.press('Escape');
    assert.equal(await k.evaluer(() => document.body.classList.contains('concentration')), false);

    // Ctrl+S writes what is pending at once.
    await taper(k, ' Deux');
    await k.page.keyboard.press('Control+s');
    await k.page.waitForFunction(() => window.__banc.commandes.some((c) => c.nom === 'enregistrer_texte' && 'ok' in c && c.args.texteMd === 'Un. Deux'));
    await propre(k);
  });

  test(`the settings dialog applies at once; the language reloads the page without a book (${langue})`, async (t) => {
    const k = await demarrer(t, locale);
    const autre = langue === 'fr' ? 'en' : 'fr';
    const chemin = await livreFait(k, 'Roman', 'Un.');
    await k.repondre(chemin);
    await k.page.click('#btn-ouvrir');
    await attendreLivre(k, 'Roman');

    await k.page.click('#btn-reglages');
    await k.page.waitForSelector('#fenetre-reglages[open]');
    assert.deepEqual(await k.evaluer(() => ['theme', 'taille', 'machineAEcrire', 'langue'].map((n) => { const c = document.getElementById(`reglage-${n}`); return c.type === 'checkbox' ? c.checked : c.value; })), ['systeme', '19', false, 'auto']);
    assert.deepEqual(await k.auditer('#fenetre-reglages'), []);
    await k.page.selectOption('#reglage-theme', 'sepia');
    assert.equal(await k.evaluer(() => document.documentElement.dataset.theme), 'sepia');
    await k.page.click('#reglage-paragraphe');
    assert.deepEqual(await k.evaluer(() => { const r = JSON.parse(localStorage.getItem('korvex.reglages')); return [r.theme, r.paragraphe]; }), ['sepia', true]);
    // With a book open, the language waits for the next start.
    await k.page.selectOption('#reglage-langue', autre);
    assert.equal(await k.evaluer(() => document.getElementById('reglage-langue-note').hidden), false);
    assert.equal(await k.evaluer(() => document.documentElement.lang), langue);
    await k.page.keyboard.press('Escape');

    // Without a book, the page starts again in the new language.
    await k.page.click('#btn-fermer');
    await k.page.waitForFunction(() => !document.getElementById('accueil').hidden);
    await k.evaluer(() => {
      const r = JSON.parse(localStorage.getItem('korvex.reglages'));
      localStorage.setItem('korvex.reglages', JSON.stringify({ ...r, langue: 'auto' }));
    });
    // (the settings dialog is reached from the workshop only: it is opened here as its button does)
    await k.evaluer(() => document.getElementById('btn-reglages').click());
    const rechargee = k.page.waitForEvent('load');
    await k.page.selectOption('#reglage-langue', autre);
    await rechargee;
    await k.page.waitForFunction(() => document.body.dataset.pret === 'oui');
    assert.deepEqual(await k.evaluer(() => [document.documentElement.lang, document.getElementById('btn-nouveau').textContent]), [autre, TEXTES[autre]['accueil.nouveau']]);
    assert.deepEqual(await k.evaluer(() => document.documentElement.dataset.theme), 'sepia');
    await propre(k);
  });
}

test('the workshop with a real book in the three schemes, as pictures', async (t) => {
  const k = await demarrer(t, 'fr-FR');
  const chemin = await livreFait(k, 'La Traversée', 'Le bateau quitte le port à l’aube. Sur le pont, Ana regarde la côte s’effacer.');
  await k.repondre(chemin);
  await k.page.click('#btn-ouvrir');
  await attendreLivre(k, 'La Traversée');
  await mkdir(CAPTURES, { recursive: true });
  for (const theme of ['clair', 'sombre', 'sepia']) {
    await k.evaluer((th) => {
      document.documentElement.dataset.theme = th;
    }, theme);
    await k.page.screenshot({ path: join(CAPTURES, `entree-atelier-${theme}.png`) });
  }
  await propre(k);
});
