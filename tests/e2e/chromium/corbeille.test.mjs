// The trash dialog in Chromium, against the bench, in both languages: a real novel whose second
// chapter and one scene were deleted, the dialog's lines, restore, delete for good, a read-only
// book, the empty trash, and titles holding HTML.
//
// The bench and the page both run in Brussels time, the bench's clock fixed at each deletion and
// the page's at a later moment, so the dates and days left are known. Motion is reduced, so that
// no colour is caught in a transition when the scheme changes. The pictures go to
// KORVEX_CAPTURES (/tmp/captures/purs by default), outside the repository, to be looked at.

import { after, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdir } from 'node:fs/promises';
import { join } from 'node:path';

import { lancerChromium, ouvrirPourTest, verifierPropre } from './harnais.mjs';

const navigateur = await lancerChromium();
after(() => navigateur.close());

const captures = process.env.KORVEX_CAPTURES ?? '/tmp/captures/purs';
const ZONE = 'Europe/Brussels';

const TITRE_CHAPITRE = '<b>Chapitre</b> 2';
const TITRE_SCENE_HTML = '<img src=x onerror=alert(1)>';

// What each language shows. The chapter was deleted on 14 March at 09:05 with 1234 words, the
// scene on 17 March at 10:00 with 3; the page looks at 10:05 on 17 March.
const LANGUES = [
  {
    langue: 'fr',
    locale: 'fr-FR',
    titre: 'Corbeille',
    restaurer: 'Restaurer',
    supprimer: 'Supprimer définitivement',
    fermer: 'Fermer',
    annuler: 'Annuler',
    vide: 'La corbeille est vide.',
    detailScene: 'Scène · 3 mots · suppression le 17 mars à 10:00 · encore 30 jour(s)',
    detailChapitre: 'Chapitre · 1\u202F234 mots · suppression le 14 mars à 09:05 · encore 27 jour(s)',
    question: (titre) => `Supprimer définitivement « ${titre} » ? Ce ne sera plus récupérable (sauf depuis une sauvegarde).`,
  },
  {
    langue: 'en',
    locale: 'en-GB',
    titre: 'Bin',
    restaurer: 'Restore',
    supprimer: 'Delete permanently',
    fermer: 'Close',
    annuler: 'Cancel',
    vide: 'The bin is empty.',
    detailScene: 'Scene · 3 words · deleted 17 March at 10:00 · 30 day(s) left',
    detailChapitre: 'Chapter · 1,234 words · deleted 14 March at 09:05 · 27 day(s) left',
    question: (titre) => `Permanently delete “${titre}”? It can no longer be recovered (except from a backup).`,
  },
];

async function ouvrir(t, L) {
  const k = await ouvrirPourTest(navigateur, t, { cadreSeul: true, env: { TZ: ZONE }, locale: L.locale, contexte: { timezoneId: ZONE } });
  await k.page.clock.setFixedTime(new Date('2025-03-17T09:05:00Z'));
  return k;
}

/**
 * Creates a novel with its first chapter, a second chapter (HTML in its title and its scene's)
 * of 1234 words and a second scene of 3 words in the first chapter; deletes the second chapter,
 * then that scene. Leaves in the page `window.__livre` (the book's information) and answers the
 * tree after the deletions.
 */
async function livreAvecCorbeille(k) {
  const creer = () =>
    k.evaluer(async ({ chapitre, scene }) => {
      const { invoke } = await import('/commun/pont.js');
      const chemin = `${await invoke('dossier_livres')}/Roman.korvex`;
      const livre = await invoke('nouveau_livre', {
        chemin,
        nouveau: { titre: 'Roman', genre: 'roman', chaine: ['Partie 1', 'Chapitre 1', 'Scène 1'] },
      });
      const arbre = await invoke('arbre_livre');
      const [partie, chapitre1, scene1] = arbre;
      await invoke('ajouter_noeud', { chemin, parentId: partie.id, apresId: chapitre1.id, titres: [chapitre, scene] });
      await invoke('ajouter_noeud', { chemin, parentId: chapitre1.id, apresId: scene1.id, titres: ['Scène 3'] });
      const apres = await invoke('arbre_livre');
      const ids = Object.fromEntries(apres.map((n) => [n.titre, n.id]));
      await invoke('enregistrer_texte', { chemin, id: ids[scene], titre: scene, texteMd: 'mot '.repeat(1234) });
      await invoke('enregistrer_texte', { chemin, id: ids['Scène 3'], titre: 'Scène 3', texteMd: 'Trois petits mots' });
      window.__livre = livre;
      return ids;
    }, { chapitre: TITRE_CHAPITRE, scene: TITRE_SCENE_HTML });
  const ids = await creer();
  await k.banc.controler({ banc: 'horloge', maintenant: '2025-03-14T09:05:00' });
  await supprimer(k, ids[TITRE_CHAPITRE]);
  await k.banc.controler({ banc: 'horloge', maintenant: '2025-03-17T10:00:00' });
  await supprimer(k, ids['Scène 3']);
  return arbre(k);
}

const supprimer = (k, id) =>
  k.evaluer(async (i) => {
    const { invoke } = await import('/commun/pont.js');
    await invoke('supprimer_noeud', { chemin: window.__livre.chemin, id: i });
  }, id);

const arbre = (k) =>
  k.evaluer(async () => {
    const { invoke } = await import('/commun/pont.js');
    return (await invoke('arbre_livre')).map((n) => [n.niveau, n.titre, n.mots]);
  });

/**
 * Opens the dialog with `window.__livre` (or the given book information). `toutEnregistrer`
 * answers `window.__enregistre` and notes whether `restaurer_corbeille` had been sent before
 * it; every call of the context goes to `window.__appels`.
 */
const ouvrirDialogue = (k, livre) =>
  k.evaluer(async (l) => {
    const { ouvrirCorbeille } = await import('/manuscrit/corbeille.js');
    window.__appels = [];
    window.__enregistre = true;
    await ouvrirCorbeille({
      livre: l ?? window.__livre,
      async toutEnregistrer() {
        const restaure = window.__banc.commandes.some((c) => c.nom === 'restaurer_corbeille');
        window.__appels.push(['toutEnregistrer', restaure]);
        return window.__enregistre;
      },
      apresRestauration(idScene, mots, supprimeLe) {
        const ouvert = document.querySelector('.fenetre-corbeille') !== null;
        window.__appels.push(['apresRestauration', idScene, mots, supprimeLe.toISOString(), ouvert]);
      },
    });
  }, livre ?? null);

/** What the dialog shows: its title, explanation, lines and action row, as text. */
const dialogue = (k) =>
  k.evaluer(() => {
    const d = [...document.querySelectorAll('dialog.fenetre-corbeille')];
    if (d.length === 0) return null;
    const f = d[0];
    return {
      nombre: d.length,
      ouvert: f.open,
      modal: f.matches(':modal'),
      titre: f.querySelector('h2').textContent,
      nomAccessible: document.getElementById(f.getAttribute('aria-labelledby'))?.textContent,
      explication: f.querySelector('p').textContent,
      lignes: [...f.querySelectorAll('li')].map((li) => ({
        classe: li.className,
        titre: li.querySelector('b')?.textContent ?? null,
        detail: li.querySelector('.aide')?.textContent ?? li.textContent,
        boutons: [...li.querySelectorAll('button')].map((b) => [b.textContent, b.disabled]),
      })),
      images: f.querySelectorAll('img').length + document.querySelectorAll('body > b').length,
      actions: [...f.querySelectorAll('.actions button')].map((b) => b.textContent),
    };
  });

/** Clicks a button of the line whose title is `titre`. */
const cliquer = (k, titre, texte, options) =>
  k.page.locator('dialog.fenetre-corbeille li', { has: k.page.locator('b', { hasText: titre }) })
    .getByRole('button', { name: texte, exact: true })
    .click(options);

const attendreLignes = (k, n) =>
  k.page.waitForFunction((n) => document.querySelectorAll('dialog.fenetre-corbeille li:not(.vide)').length === n, n);

const commandes = async (k, nom) => (await k.commandes()).filter((c) => c.nom === nom);

async function regarder(k, nom) {
  await mkdir(captures, { recursive: true });
  for (const theme of ['clair', 'sombre', 'sepia']) {
    await k.evaluer((th) => {
      document.documentElement.dataset.theme = th;
    }, theme);
    await k.page.screenshot({ path: join(captures, `corbeille-${nom}-${theme}.png`) });
    assert.deepEqual(await k.auditer('dialog.fenetre-corbeille'), [], theme);
  }
  await k.evaluer(() => delete document.documentElement.dataset.theme);
}

for (const L of LANGUES) {
  test(`${L.langue}: the lines, restoring a chapter, deleting a scene for good`, async (t) => {
    const k = await ouvrir(t, L);
    assert.deepEqual(await livreAvecCorbeille(k), [
      [0, 'Partie 1', 0],
      [1, 'Chapitre 1', 0],
      [2, 'Scène 1', 0],
    ]);

    await ouvrirDialogue(k);
    const avant = await dialogue(k);
    assert.equal(avant.nombre, 1);
    assert.equal(avant.ouvert && avant.modal, true);
    assert.equal(avant.titre, L.titre);
    assert.equal(avant.nomAccessible, L.titre);
    assert.match(avant.explication, /30/);
    assert.deepEqual(avant.actions, [L.fermer]);
    assert.deepEqual(avant.lignes, [
      { classe: '', titre: 'Scène 3', detail: L.detailScene, boutons: [[L.restaurer, false], [L.supprimer, false]] },
      { classe: '', titre: TITRE_CHAPITRE, detail: L.detailChapitre, boutons: [[L.restaurer, false], [L.supprimer, false]] },
    ]);
    assert.equal(avant.images, 0, 'the titles are text, not markup');
    assert.equal(await k.evaluer(() => document.activeElement?.tagName), 'DIALOG', 'no button takes the focus');
    await regarder(k, L.langue);

    // A restore the workshop could not save for: nothing is restored, the dialog stays.
    await k.evaluer(() => {
      window.__enregistre = false;
    });
    await cliquer(k, TITRE_CHAPITRE, L.restaurer);
    await k.page.waitForFunction(() => window.__appels.length === 1);
    assert.deepEqual(await k.evaluer(() => window.__appels), [['toutEnregistrer', false]]);
    assert.deepEqual(await commandes(k, 'restaurer_corbeille'), []);
    assert.equal((await dialogue(k)).lignes.length, 2);

    // Saved, then restored: the dialog closes before the workshop hears of the restored scene. A
    // double click restores once.
    await k.evaluer(() => {
      window.__enregistre = true;
      window.__appels = [];
    });
    await cliquer(k, TITRE_CHAPITRE, L.restaurer, { clickCount: 2 });
    await k.page.waitForFunction(() => window.__appels.length === 2);
    assert.equal(await dialogue(k), null);
    assert.equal((await commandes(k, 'restaurer_corbeille')).length, 1);
    const [restauration] = await commandes(k, 'restaurer_corbeille');
    const ids = await k.evaluer(async () => {
      const { invoke } = await import('/commun/pont.js');
      return Object.fromEntries((await invoke('arbre_livre')).map((n) => [n.titre, n.id]));
    });
    assert.deepEqual(restauration.args, { chemin: await k.evaluer(() => window.__livre.chemin), id: restauration.args.id });
    assert.equal(typeof restauration.ok, 'number');
    assert.deepEqual(await k.evaluer(() => window.__appels), [
      ['toutEnregistrer', false],
      ['apresRestauration', ids[TITRE_SCENE_HTML], 1234, '2025-03-14T08:05:00.000Z', false],
    ]);
    assert.deepEqual(await arbre(k), [
      [0, 'Partie 1', 0],
      [1, 'Chapitre 1', 0],
      [1, TITRE_CHAPITRE, 0],
      [2, 'Scène 1', 0],
      [2, TITRE_SCENE_HTML, 1234],
    ]);

    // Delete for good: the question names the title as it is; "no" keeps the entry.
    await ouvrirDialogue(k);
    await k.repondre(false);
    await cliquer(k, 'Scène 3', L.supprimer);
    await k.page.waitForFunction(() => window.__banc.journal.some((j) => j.op === 'dialogue.ask'));
    const [question] = (await k.journal()).filter((j) => j.op === 'dialogue.ask');
    assert.deepEqual(question.args, [
      L.question('Scène 3'),
      { title: L.titre, kind: 'warning', okLabel: L.supprimer, cancelLabel: L.annuler },
    ]);
    assert.deepEqual(await commandes(k, 'supprimer_de_corbeille'), []);
    assert.equal((await dialogue(k)).lignes.length, 1);

    await k.repondre(true);
    await cliquer(k, 'Scène 3', L.supprimer);
    await k.page.waitForFunction(() => document.querySelector('dialog.fenetre-corbeille li.vide') !== null);
    const [suppression] = await commandes(k, 'supprimer_de_corbeille');
    assert.equal(suppression.ok, null);
    assert.deepEqual((await dialogue(k)).lignes, [{ classe: 'vide', titre: null, detail: L.vide, boutons: [] }]);
    await regarder(k, `${L.langue}-vide`);

    // Close, and Escape, remove the dialog from the page.
    await k.page.getByRole('button', { name: L.fermer, exact: true }).click();
    assert.equal(await dialogue(k), null);
    await ouvrirDialogue(k);
    await k.page.keyboard.press('Escape');
    await k.page.waitForFunction(() => document.querySelector('dialog.fenetre-corbeille') === null);

    await verifierPropre(k);
  });
}

test('a read-only book shows its trash with every button disabled', async (t) => {
  const k = await ouvrir(t, LANGUES[0]);
  await livreAvecCorbeille(k);
  const infos = await k.evaluer(async () => {
    const { invoke } = await import('/commun/pont.js');
    await invoke('fermer_livre');
    return invoke('ouvrir_livre', { chemin: window.__livre.chemin, mode: 'lecture_seule' });
  });
  assert.equal(infos.lecture_seule, true);
  await ouvrirDialogue(k, infos);
  const d = await dialogue(k);
  assert.deepEqual(d.lignes.map((l) => l.boutons), [
    [['Restaurer', true], ['Supprimer définitivement', true]],
    [['Restaurer', true], ['Supprimer définitivement', true]],
  ]);
  assert.deepEqual(await k.auditer('dialog.fenetre-corbeille'), []);
  await k.page.screenshot({ path: join(captures, 'corbeille-lecture-seule.png') });
  await verifierPropre(k);
});

test('a stale line: the restore fails, the error is shown and the list is read again', async (t) => {
  const k = await ouvrir(t, LANGUES[1]);
  await livreAvecCorbeille(k);
  await ouvrirDialogue(k);
  // The entry goes behind the dialog's back.
  await k.evaluer(async () => {
    const { invoke } = await import('/commun/pont.js');
    const [entree] = await invoke('corbeille');
    await invoke('supprimer_de_corbeille', { chemin: window.__livre.chemin, id: entree.id });
  });
  await k.repondre(null);
  await cliquer(k, 'Scène 3', 'Restore');
  await attendreLignes(k, 1);
  const messages = (await k.journal()).filter((j) => j.op === 'dialogue.message');
  assert.deepEqual(messages.map((m) => m.args), [['This item is no longer in the bin.', { title: 'Korvex', kind: 'error' }]]);
  const d = await dialogue(k);
  assert.equal(d.ouvert, true);
  assert.deepEqual(d.lignes.map((l) => l.titre), [TITRE_CHAPITRE]);
  assert.deepEqual(await k.evaluer(() => window.__appels), [['toutEnregistrer', false]]);
  await verifierPropre(k);
});

test('without a book the list cannot be read: the error is shown, then the dialog with no line; a second opening replaces the first', async (t) => {
  const k = await ouvrir(t, LANGUES[0]);
  await k.repondre(null, null);
  await ouvrirDialogue(k, { chemin: '/nulle/part.korvex', genre: 'roman', lecture_seule: false });
  await ouvrirDialogue(k, { chemin: '/nulle/part.korvex', genre: 'roman', lecture_seule: false });
  const messages = (await k.journal()).filter((j) => j.op === 'dialogue.message');
  assert.deepEqual(messages.map((m) => m.args[0]), ['Aucun livre ouvert.', 'Aucun livre ouvert.']);
  const d = await dialogue(k);
  assert.equal(d.nombre, 1);
  assert.equal(d.ouvert, true);
  assert.deepEqual(d.lignes, []);
  await verifierPropre(k);
});
