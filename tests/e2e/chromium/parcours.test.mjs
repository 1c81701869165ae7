// The author's journey through the assembled page, in Chromium against the bench with real books:
// the binder's buttons and keys (a scene, a chapter, a move, a deletion taken back from the bin),
// the split at the cursor and the merge by the keyboard map; then the scene's summary typed in the
// inspector, the corkboard, the plot grid and continuous reading, the backups panel, and all of it
// found again after the book is closed and opened again.

import { after, test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';

import { LANGUES, MOMENT, lancerChromium, lireTextes, ouvrirPourTest, verifierPropre } from './harnais.mjs';

const navigateur = await lancerChromium();
after(() => navigateur.close());

const TEXTES = await lireTextes();
const CHAINE = ['Partie 1', 'Chapitre 1', 'Scène 1'];
const TEXTE = 'Un chat noir passe.\n\nLe chat revient.';

/**
 * The page started by its entry module on a bench whose clock is frozen and whose backups advice
 * was given, with the book `titre` (text `TEXTE`) opened through the open button.
 */
async function ouvrirLivre(t, locale, titre = 'Roman') {
  const k = await ouvrirPourTest(navigateur, t, { locale, contexte: { viewport: { width: 1280, height: 860 } }, horloge: MOMENT, conseilVu: true });
  k.questions = async () => (await k.journal()).filter((e) => e.op === 'dialogue.ask').map((e) => e.args);

  const chemin = join(k.banc.dossiers.home, `${titre}.korvex`);
  await k.bancOk('nouveau_livre', { chemin, nouveau: { titre, genre: 'roman', chaine: CHAINE } });
  const { id } = (await k.bancOk('arbre_livre')).find((n) => n.niveau === 2);
  await k.bancOk('enregistrer_texte', { chemin, id, titre: 'Scène 1', texteMd: TEXTE });
  await k.bancOk('fermer_livre');
  await ouvrirParLeBouton(k, chemin, titre);
  return { k, chemin, T: TEXTES[locale.slice(0, 2)] };
}

async function ouvrirParLeBouton(k, chemin, titre) {
  await k.repondre(chemin);
  await k.page.click('#btn-ouvrir');
  await attendreScene(k, 'Scène 1');
  await k.page.waitForFunction((t) => document.getElementById('livre-titre').textContent === t && !document.getElementById('atelier').hidden, titre);
  await k.auRepos();
}

/** Waits until the editor shows the scene `titre`, ready for typing. */
const attendreScene = (k, titre) =>
  k.page.waitForFunction((t) => document.getElementById('titre-scene').value === t && !document.getElementById('titre-scene').readOnly, titre);

/** Waits until the page's command `nom` was answered `n` times in all. */
const attendreReponses = (k, nom, n) =>
  k.page.waitForFunction(([nom, n]) => window.__banc.commandes.filter((c) => c.nom === nom && ('ok' in c || 'erreur' in c)).length === n, [nom, n]);

const texteEditeur = (k) => k.evaluer(() => document.querySelector('#editeur .ProseMirror').innerText.replace(/\n+/g, '\n'));

const ligne = (k, titre) => k.evaluer((t) => [...document.querySelectorAll('#arbre .ligne')].find((l) => l.querySelector('.titre')?.textContent === t)?.dataset.id, titre);

/** Puts the keyboard focus on the binder's row `titre`. */
async function viserLigne(k, titre) {
  const id = await ligne(k, titre);
  assert.ok(id, titre);
  await k.page.focus(`#arbre .ligne[data-id="${id}"]`);
  return Number(id);
}

/** The children of `parent` in the book, as the bench reads it: their titles in order. */
async function enfants(k, parent) {
  const arbre = await k.bancOk('arbre_livre');
  const p = arbre.find((n) => n.titre === parent).id;
  return arbre.filter((n) => n.parent_id === p).sort((a, b) => a.ordre - b.ordre).map((n) => n.titre);
}

const propre = (k) => verifierPropre(k, { page: true });

for (const [langue, locale] of LANGUES) {
  test(`the binder's journey: a scene, a chapter, a move, a deletion taken back from the bin, a split and a merge (${langue})`, async (t) => {
    const { k, chemin, T } = await ouvrirLivre(t, locale);
    const scene = (n) => `${T['genres.roman.niveaux.2']} ${n}`;
    const chapitre = (n) => `${T['genres.roman.niveaux.1']} ${n}`;
    const ajouter = (nom) => k.page.click(`#ajouts button:text-is("${T['classeur.ajouter'].replace('{nom}', nom)}")`);

    // A scene after the open one, then a chapter with its first scene.
    await ajouter(T['genres.roman.niveaux.2']);
    await attendreScene(k, scene(2));
    await ajouter(T['genres.roman.niveaux.1']);
    await attendreScene(k, scene(3));
    assert.deepEqual((await k.envoyes('ajouter_noeud')).map((c) => c.args.titres), [[scene(2)], [chapitre(2), scene(3)]]);
    assert.deepEqual(await enfants(k, 'Partie 1'), ['Chapitre 1', chapitre(2)]);
    assert.deepEqual(await enfants(k, 'Chapitre 1'), ['Scène 1', scene(2)]);

    // Scène 1 moved down after its sister by the keyboard.
    await viserLigne(k, 'Scène 1');
    await k.page.keyboard.press('Alt+ArrowDown');
    await attendreReponses(k, 'deplacer_noeud', 1);
    await k.page.waitForFunction((avant) => {
      const titres = [...document.querySelectorAll('#arbre .ligne .titre')].map((n) => n.textContent);
      return titres.indexOf(avant) >= 0 && titres.indexOf(avant) < titres.indexOf('Scène 1');
    }, scene(2));
    assert.deepEqual(await enfants(k, 'Chapitre 1'), [scene(2), 'Scène 1']);

    // The new scene deleted after the question, then restored from the bin.
    const supprimee = await viserLigne(k, scene(2));
    await k.repondre(true);
    await k.page.keyboard.press('Delete');
    await k.page.waitForFunction((id) => !document.querySelector(`#arbre .ligne[data-id="${id}"]`), supprimee);
    assert.deepEqual((await k.questions()).at(-1), [
      T['classeur.supprimer_question'].replaceAll('{titre}', scene(2)).replace('{mots}', '0'),
      { title: T['classeur.supprimer'], kind: 'warning', okLabel: T['classeur.supprimer'], cancelLabel: T['annuler'] },
    ]);
    assert.deepEqual(await enfants(k, 'Chapitre 1'), ['Scène 1']);
    await k.page.click('#btn-corbeille');
    await k.page.waitForSelector('dialog.fenetre-corbeille[open] li button');
    assert.equal(await k.evaluer(() => document.querySelector('dialog.fenetre-corbeille li b').textContent), scene(2));
    assert.deepEqual(await k.auditer('dialog.fenetre-corbeille'), []);
    await k.page.click(`dialog.fenetre-corbeille li button:text-is("${T['corbeille.restaurer']}")`);
    await k.page.waitForSelector('dialog.fenetre-corbeille', { state: 'detached' });
    await attendreScene(k, scene(2));
    assert.deepEqual(await enfants(k, 'Chapitre 1'), [scene(2), 'Scène 1']);

    // Scène 1 split at the start of its second paragraph (the current block follows the cursor,
    // which tells that the editor took the move), then merged back.
    await k.page.click(`#arbre .ligne[data-id="${await ligne(k, 'Scène 1')}"]`);
    await attendreScene(k, 'Scène 1');
    const origine = await k.evaluer(() => window.__banc.commandes.length);
    await k.page.click('#editeur .ProseMirror');
    await k.page.keyboard.press('Control+Home');
    await k.page.waitForSelector('#editeur .ProseMirror > p:first-child.courant');
    await k.page.keyboard.press('ArrowDown');
    await k.page.waitForSelector('#editeur .ProseMirror > p:nth-child(2).courant');
    await k.page.keyboard.press('Control+Shift+KeyD');
    await attendreReponses(k, 'decouper_scene', 1);
    const [coupe] = await k.envoyes('decouper_scene');
    assert.deepEqual(coupe.args, { chemin, id: await ligne(k, 'Scène 1').then(Number), mdAvant: 'Un chat noir passe.', mdApres: 'Le chat revient.' });
    const nouvelle = (await k.bancOk('lire_noeud', { id: coupe.ok })).titre;
    await attendreScene(k, nouvelle);
    assert.equal(await texteEditeur(k), 'Le chat revient.');
    assert.deepEqual(await enfants(k, 'Chapitre 1'), [scene(2), 'Scène 1', nouvelle]);
    // Nothing was written by the move of the cursor.
    assert.deepEqual((await k.commandes()).slice(origine).filter((c) => c.nom === 'enregistrer_texte'), []);

    await k.page.click(`#arbre .ligne[data-id="${await ligne(k, 'Scène 1')}"]`);
    await attendreScene(k, 'Scène 1');
    await k.repondre(true);
    await k.page.keyboard.press('Control+Shift+KeyJ');
    await attendreReponses(k, 'fusionner_scene', 1);
    assert.deepEqual((await k.questions()).at(-1), [
      T['decoupe.fusionner_question'].replaceAll('{a}', 'Scène 1').replaceAll('{b}', nouvelle),
      { title: T['decoupe.fusionner'], kind: 'info', okLabel: T['decoupe.fusionner'], cancelLabel: T['annuler'] },
    ]);
    await k.page.waitForFunction((id) => !document.querySelector(`#arbre .ligne[data-id="${id}"]`), coupe.ok);
    await attendreScene(k, 'Scène 1');
    assert.equal(await texteEditeur(k), 'Un chat noir passe.\nLe chat revient.');
    assert.deepEqual(await enfants(k, 'Chapitre 1'), [scene(2), 'Scène 1']);
    await propre(k);
  });
}

for (const [langue, locale] of LANGUES) {
  test(`the summary, the views and the backups panel, found again after closing and opening (${langue})`, async (t) => {
    const { k, chemin, T } = await ouvrirLivre(t, locale);
    const id = Number(await ligne(k, 'Scène 1'));
    const resume = 'Le chat <b>noir</b> arrive.';

    // The summary typed in the inspector is written through its queue.
    await k.page.fill('#inspecteur-contenu textarea', resume);
    await attendreReponses(k, 'modifier_fiche', 1);
    assert.equal((await k.bancOk('lire_fiche', { id })).resume, resume);

    // The corkboard shows it on the scene's card, as text.
    await k.page.click('#onglet-tableau');
    await k.page.waitForSelector(`#vue-tableau .carte[data-id="${id}"]`);
    assert.equal(await k.evaluer((i) => document.querySelector(`#vue-tableau .carte[data-id="${i}"] .resume`).textContent, id), resume);

    // The plot grid: a thread added by its field and tied to the scene by its cell.
    await k.page.click('#onglet-intrigues');
    await k.page.fill('#vue-intrigues .nouveau-fil', 'La vengeance');
    await k.page.keyboard.press('Enter');
    await k.page.waitForSelector('#vue-intrigues .grille-fils tbody tr .case');
    await k.page.click('#vue-intrigues .grille-fils tbody tr .case');
    await k.page.waitForSelector('#vue-intrigues .case[aria-pressed="true"]');
    const [fil] = await k.bancOk('fils_intrigue');
    assert.equal(fil.nom, 'La vengeance');
    assert.deepEqual((await k.bancOk('lire_fiche', { id })).fils, [fil.id]);

    // Continuous reading: the text, and a double click goes back to writing that scene.
    await k.page.click('#onglet-lecture');
    await k.page.waitForSelector(`#vue-lecture .scene-lecture[data-id="${id}"]`);
    assert.equal(await k.evaluer((i) => document.querySelector(`#vue-lecture .scene-lecture[data-id="${i}"]`).innerText.replace(/\n+/g, '\n'), id), TEXTE.replace('\n\n', '\n'));
    await k.page.dblclick(`#vue-lecture .scene-lecture[data-id="${id}"]`);
    await k.page.waitForFunction(() => !document.getElementById('vue-ecrire').hidden && document.getElementById('vue-lecture').hidden);

    // The backups panel: a backup made at once appears in its list.
    await k.page.click('#btn-sauvegarder');
    await k.page.waitForSelector('#fenetre-sauvegardes[open]');
    await k.auRepos();
    const avant = await k.evaluer(() => document.querySelectorAll('#sauvegardes-liste li').length);
    await k.page.click('#btn-sauvegarde-maintenant');
    await k.page.waitForFunction((n) => document.querySelectorAll('#sauvegardes-liste li').length === n + 1, avant);
    assert.equal((await k.bancOk('liste_sauvegardes')).length, avant + 1);
    assert.deepEqual(await k.auditer('#fenetre-sauvegardes'), []);
    await k.page.click(`#fenetre-sauvegardes form button:text-is("${T['reglages.fermer']}")`);
    await k.page.waitForSelector('#fenetre-sauvegardes:not([open])', { state: 'attached' });

    // Closed and opened again: the summary and the thread are there.
    await k.page.click('#btn-fermer');
    await k.page.waitForFunction(() => !document.getElementById('accueil').hidden);
    await ouvrirParLeBouton(k, chemin, 'Roman');
    await k.page.waitForFunction((r) => document.querySelector('#inspecteur-contenu textarea')?.value === r, resume);
    await k.page.click('#onglet-intrigues');
    await k.page.waitForSelector('#vue-intrigues .case[aria-pressed="true"]');
    await k.page.click('#onglet-ecrire');
    await propre(k);
  });
}
