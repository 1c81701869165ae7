// The workshop in Chromium, against the bench with a real book: showing a book, the autosave and
// its retries, the tree actions, the split and the merge, the trash, a search hit, closing, a
// read-only book, the focus mode, and the three schemes as pictures.
//
// Each test serves the page the frame alone (no screen wired), loads the workshop in the page
// and drives it as the entry module does, `preparerAtelier` once, then `afficherLivre` with the InfosLivre that
// `ouvrir_livre` answers. The test serves the page a stand-in of the search panel module, so as to
// call the hooks the workshop hands it directly (`window.__recherche`).
// A save that fails is a save the bench answers with an error: the test intercepts the page's
// `enregistrer_texte` requests while `panne` is on.
//
// The book, made through the bench before the page opens it (a novel):
//
//   Partie 1
//   ├── Chapitre 1
//   │   ├── Scène 1   "Le chat dort."
//   │   └── Scène 2   "Un chat noir passe. Le chat revient."
//   └── Chapitre 2
//       └── Scène 3   "Il pleut sur la ville."
//
// The pictures are written to KORVEX_CAPTURES (/tmp/korvex-captures by default), outside the
// repository, to be looked at.

import { after, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdir } from 'node:fs/promises';
import { join } from 'node:path';

import { CAPTURES, MOMENT, lancerChromium, lireTextes, ouvrirPourTest, verifierPropre } from './harnais.mjs';

const navigateur = await lancerChromium();
after(() => navigateur.close());

const { fr, en } = await lireTextes();
const TEXTES = { 'fr-FR': fr, 'en-GB': en };

// What the stand-in of the search panel module exports.
const RECHERCHE = `
export function ouvrirRecherche() {}
export function preparerRecherche(contexte) { window.__recherche = contexte; }
export function reinitialiserRecherche() {}
`;

/**
 * A bench, the book above and the page showing it in the workshop. Answers
 * { k, chemin, ids (by title), textes, banc(nom, args), envoyes(...noms), panne(oui) }.
 */
async function ouvrirAtelier(t, { locale = 'fr-FR', mode = 'normal', titre = 'Roman', delais = {}, avant } = {}) {
  const k = await ouvrirPourTest(navigateur, t, { cadreSeul: true, locale, contexte: { viewport: { width: 1280, height: 860 } }, horloge: MOMENT });
  const banc = k.bancOk;
  const chemin = join(k.banc.dossiers.home, 'Roman.korvex');
  await banc('nouveau_livre', { chemin, nouveau: { titre, genre: 'roman', chaine: ['Partie 1', 'Chapitre 1', 'Scène 1'] } });
  let arbre = await banc('arbre_livre');
  const id = (titre) => arbre.find((n) => n.titre === titre).id;
  await banc('ajouter_noeud', { chemin, parentId: id('Chapitre 1'), apresId: id('Scène 1'), titres: ['Scène 2'] });
  await banc('ajouter_noeud', { chemin, parentId: id('Partie 1'), apresId: id('Chapitre 1'), titres: ['Chapitre 2', 'Scène 3'] });
  arbre = await banc('arbre_livre');
  const textes = { 'Scène 1': 'Le chat dort.', 'Scène 2': 'Un chat noir passe. Le chat revient.', 'Scène 3': 'Il pleut sur la ville.' };
  for (const [titre, texteMd] of Object.entries(textes)) await banc('enregistrer_texte', { chemin, id: id(titre), titre, texteMd });
  const ids = Object.fromEntries(arbre.map((n) => [n.titre, n.id]));
  await avant?.({ banc, chemin, ids });
  await banc('fermer_livre');

  let panne = false;
  await k.page.route('**/invoke/enregistrer_texte', (route) =>
    panne
      ? route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify({ erreur: 'disque plein' }) })
      : route.continue(),
  );
  await k.page.route('**/recherche/panneau.js', (route) => route.fulfill({ status: 200, contentType: 'text/javascript', body: RECHERCHE }));

  await k.evaluer(
    async ({ chemin, mode, delais }) => {
      document.getElementById('ouverture')?.remove();
      const m = await import('/atelier/atelier.js');
      window.__m = m;
      m.preparerAtelier(() => '/livres', delais);
      await m.afficherLivre(await korvex.invoke('ouvrir_livre', { chemin, mode }));
    },
    { chemin, mode, delais },
  );
  return {
    k,
    chemin,
    ids,
    textes: TEXTES[locale],
    banc,
    envoyes: k.envoyes,
    panne: (oui) => {
      panne = oui;
    },
  };
}

const valeur = (k, id) => k.evaluer((i) => document.getElementById(i).value, id);
const texteEditeur = (k) => k.evaluer(() => document.querySelector('#editeur .texte').textContent);
const lignesClasseur = (k) => k.evaluer(() => [...document.querySelectorAll('#arbre .ligne')].map((l) => l.textContent));
const dialogues = async (k, op) => (await k.journal()).filter((j) => j.op === op).map((j) => j.args);

/** Types at the end of the text (the editor has the focus after a scene load). */
async function taper(k, texte) {
  await k.page.click('#editeur .texte');
  await k.page.keyboard.press('Control+End');
  await k.page.keyboard.type(texte);
}

async function cliquerLigne(k, id) {
  await k.page.click(`#arbre .ligne[data-id="${id}"]`);
}

const attendreScene = (k, titre) =>
  k.page.waitForFunction((t) => document.getElementById('titre-scene').value === t && !document.getElementById('titre-scene').readOnly, titre);

for (const locale of ['fr-FR', 'en-GB']) {
  test(`a book is shown with its binder, its first scene, its counters and its window title (${locale})`, async (t) => {
    const { k, chemin, ids, textes } = await ouvrirAtelier(t, { locale, titre: '<b>Roman</b>' });
    assert.equal(await k.evaluer(() => document.getElementById('accueil').hidden), true);
    assert.equal(await k.evaluer(() => document.getElementById('atelier').hidden), false);
    assert.equal(await k.texte('livre-titre'), '<b>Roman</b>');
    assert.equal(await k.evaluer(() => document.querySelector('#livre-titre b')), null);
    assert.equal(await k.texte('livre-genre'), textes['genres.roman.nom']);
    assert.equal(await valeur(k, 'titre-scene'), 'Scène 1');
    assert.equal(await texteEditeur(k), 'Le chat dort.');
    assert.equal((await lignesClasseur(k)).length, 6);
    assert.equal(await k.evaluer(() => document.querySelector('#arbre [aria-selected="true"] .ligne')?.dataset.id), String(ids['Scène 1']));
    const n = (v) => v.replace('{n}', '');
    assert.equal(await k.texte('mots-scene'), textes['atelier.mots'].replace('{n}', '3'));
    assert.equal(await k.texte('mots-chapitre'), textes['atelier.mots_parent'].replace('{nom}', 'Chapitre 1').replace('{n}', '10'));
    assert.equal(await k.texte('mots-livre'), textes['atelier.mots_livre'].replace('{n}', '15'));
    assert.equal(await k.texte('mots-seance'), `${n(textes['atelier.seance'])}+0`);
    assert.equal(await k.texte('statut'), textes['statut.enregistre']);
    assert.deepEqual(await dialogues(k, 'fenetre.setTitle'), [['<b>Roman</b> — Korvex']]);
    const recents = await k.evaluer(() => JSON.parse(localStorage.getItem('korvex.recents')));
    assert.deepEqual(recents, [{ chemin, titre: '<b>Roman</b>', mots: 15, objectif: null }]);

    // Typing: "Editing…", then one save a second after the last key, then "Saved".
    await taper(k, ' Il pleut.');
    assert.equal(await k.texte('statut'), textes['statut.modifie']);
    assert.equal(await k.texte('mots-scene'), textes['atelier.mots'].replace('{n}', '5'));
    assert.equal(await k.texte('mots-seance'), `${n(textes['atelier.seance'])}+2`);
    await k.attendreTexte('statut', textes['statut.enregistre']);
    const sauves = (await k.commandes()).filter((c) => c.nom === 'enregistrer_texte');
    assert.deepEqual(sauves, [
      { nom: 'enregistrer_texte', args: { chemin, id: ids['Scène 1'], titre: 'Scène 1', texteMd: 'Le chat dort. Il pleut.' }, ok: 5 },
    ]);
    assert.equal(await k.texte('mots-livre'), textes['atelier.mots_livre'].replace('{n}', '17'));

    // The title field saves too; Enter sends the focus back to the text.
    await k.page.fill('#titre-scene', 'Le réveil');
    await k.page.press('#titre-scene', 'Enter');
    assert.equal(await k.evaluer(() => document.activeElement.closest('#editeur') !== null), true);
    await k.page.waitForFunction(() => window.__banc.commandes.some((c) => c.nom === 'enregistrer_texte' && c.args.titre === 'Le réveil' && 'ok' in c));
    await k.attendreTexte('statut', textes['statut.enregistre']);
    assert.ok((await lignesClasseur(k)).some((l) => l.includes('Le réveil')));
    assert.equal(await k.evaluer(() => window.__m.ecritureDepuisSauvegarde()), true);
    assert.equal(await k.evaluer(() => window.__m.ecritureDepuisSauvegarde()), false);

    assert.deepEqual(await k.auditer('#atelier'), []);
    await verifierPropre(k);
  });
}

test('a failing save is retried until it goes through, and leaving the scene is refused meanwhile', async (t) => {
  const { k, ids, textes, banc, chemin, panne, envoyes } = await ouvrirAtelier(t, { delais: { enregistrement: 100, nouvelEssai: 300 } });
  panne(true);
  await taper(k, ' Il pleut.');
  await k.attendreTexte('statut', textes['statut.erreur']);
  assert.equal(await k.evaluer(() => document.getElementById('statut').classList.contains('erreur')), true);
  const echecs = () => k.page.waitForFunction((n) => window.__banc.commandes.filter((c) => c.nom === 'enregistrer_texte' && 'erreur' in c).length >= n, 3);
  await echecs();

  // Another scene: the save-failure message, and the scene stays, still editable.
  await k.repondre(null);
  await cliquerLigne(k, ids['Scène 2']);
  await k.page.waitForFunction(() => window.__banc.journal.some((j) => j.op === 'dialogue.message'));
  assert.deepEqual(await dialogues(k, 'dialogue.message'), [[textes['enregistrement.echec'], { title: textes['enregistrement.perte_titre'], kind: 'error' }]]);
  await attendreScene(k, 'Scène 1');
  assert.equal(await texteEditeur(k), 'Le chat dort. Il pleut.');

  // Closing: the loss question; "Cancel" keeps the book.
  await k.repondre(false);
  assert.equal(await k.evaluer(() => window.__m.fermerLivre()), false);
  assert.deepEqual(await dialogues(k, 'dialogue.ask'), [
    [textes['enregistrement.perte_question'], { title: textes['enregistrement.perte_titre'], kind: 'warning', okLabel: textes['enregistrement.quitter'], cancelLabel: textes['annuler'] }],
  ]);
  assert.notEqual(await k.evaluer(() => window.__m.livreOuvert()), null);
  assert.deepEqual(await envoyes('fermer_livre'), []);

  // The disk comes back: the next retry writes the text.
  panne(false);
  await k.attendreTexte('statut', textes['statut.enregistre']);
  assert.equal((await banc('lire_noeud', { id: ids['Scène 1'] })).texte_md, 'Le chat dort. Il pleut.');

  // It fails again; this time the author leaves the text behind.
  panne(true);
  await taper(k, ' Encore.');
  await k.attendreTexte('statut', textes['statut.erreur']);
  await k.repondre(true);
  assert.equal(await k.evaluer(() => window.__m.fermerLivre()), true);
  assert.equal(await k.evaluer(() => window.__m.livreOuvert()), null);
  assert.deepEqual((await dialogues(k, 'fenetre.setTitle')).at(-1), ['Korvex']);
  assert.equal(await k.evaluer(() => document.body.classList.contains('lecture-seule')), false);
  await banc('ouvrir_livre', { chemin, mode: 'normal' });
  assert.equal((await banc('lire_noeud', { id: ids['Scène 1'] })).texte_md, 'Le chat dort. Il pleut.');
  await verifierPropre(k);
});

test('closing with a save still waiting writes it first and asks nothing', async (t) => {
  const { k, ids, banc, chemin, envoyes } = await ouvrirAtelier(t, { delais: { enregistrement: 60_000 } });
  await taper(k, ' Il pleut.');
  assert.equal(await k.evaluer(() => window.__m.fermerLivre()), true);
  const noms = (await envoyes('enregistrer_texte', 'fermer_livre')).map((c) => c.nom);
  assert.deepEqual(noms, ['enregistrer_texte', 'fermer_livre']);
  assert.deepEqual(await dialogues(k, 'dialogue.ask'), []);
  await banc('ouvrir_livre', { chemin, mode: 'normal' });
  assert.equal((await banc('lire_noeud', { id: ids['Scène 1'] })).texte_md, 'Le chat dort. Il pleut.');
  await verifierPropre(k);
});

test('switching scenes writes the pending text of the scene left, then shows the other', async (t) => {
  const { k, ids, banc } = await ouvrirAtelier(t, { delais: { enregistrement: 60_000 } });
  await taper(k, ' Il pleut.');
  await cliquerLigne(k, ids['Scène 2']);
  await attendreScene(k, 'Scène 2');
  assert.equal(await texteEditeur(k), 'Un chat noir passe. Le chat revient.');
  assert.equal((await banc('lire_noeud', { id: ids['Scène 1'] })).texte_md, 'Le chat dort. Il pleut.');
  await verifierPropre(k);
});

test('adding a scene and a chapter, renaming, moving and deleting through the binder', async (t) => {
  const { k, ids, chemin, textes, banc, envoyes } = await ouvrirAtelier(t);
  // A scene right after the open one.
  await k.evaluer(() => window.__m.ajouterScene());
  await attendreScene(k, 'Scène 4');
  const [scene] = await envoyes('ajouter_noeud');
  assert.deepEqual(scene.args, { chemin, parentId: ids['Chapitre 1'], apresId: ids['Scène 1'], titres: ['Scène 4'] });
  let arbre = await banc('arbre_livre');
  const enfants = (p) => arbre.filter((n) => n.parent_id === p).sort((a, b) => a.ordre - b.ordre).map((n) => n.titre);
  assert.deepEqual(enfants(ids['Chapitre 1']), ['Scène 1', 'Scène 4', 'Scène 2']);

  // A chapter, with its first scene, right after the open scene's chapter.
  await k.page.click(`#ajouts button:has-text("${textes['classeur.ajouter'].replace('{nom}', 'Chapitre')}")`);
  await attendreScene(k, 'Scène 5');
  assert.deepEqual((await envoyes('ajouter_noeud'))[1].args, {
    chemin,
    parentId: ids['Partie 1'],
    apresId: ids['Chapitre 1'],
    titres: ['Chapitre 3', 'Scène 5'],
  });
  arbre = await banc('arbre_livre');
  assert.deepEqual(enfants(ids['Partie 1']), ['Chapitre 1', 'Chapitre 3', 'Chapitre 2']);

  // Renaming the open scene from the binder puts the new title in the title field.
  const scene5 = arbre.find((n) => n.titre === 'Scène 5').id;
  await k.page.focus(`#arbre .ligne[data-id="${scene5}"]`);
  await k.page.keyboard.press('F2');
  await k.page.fill('#arbre input.renommer', '  <img src=x onerror=alert(1)>  ');
  await k.page.keyboard.press('Enter');
  await k.page.waitForFunction(() => document.getElementById('titre-scene').value === '<img src=x onerror=alert(1)>');
  assert.equal(await k.evaluer(() => document.querySelector('#arbre img')), null);
  assert.deepEqual((await envoyes('renommer_noeud'))[0].args, { chemin, id: scene5, titre: '<img src=x onerror=alert(1)>' });

  // Moving Scène 2 up among its siblings with the keyboard.
  await k.page.focus(`#arbre .ligne[data-id="${ids['Scène 2']}"]`);
  await k.page.keyboard.press('Alt+ArrowUp');
  await k.page.waitForFunction(() => window.__banc.commandes.some((c) => c.nom === 'deplacer_noeud' && 'ok' in c));
  await k.page.waitForFunction(() => window.__banc.commandes.filter((c) => c.nom === 'arbre_livre' && 'ok' in c).length >= 5);
  arbre = await banc('arbre_livre');
  assert.deepEqual(enfants(ids['Chapitre 1']), ['Scène 1', 'Scène 2', 'Scène 4']);

  // Deleting the chapter that holds the open scene: the question, then the next scene after it.
  const chapitre3 = arbre.find((n) => n.titre === 'Chapitre 3').id;
  await k.repondre(true);
  await k.page.focus(`#arbre .ligne[data-id="${chapitre3}"]`);
  await k.page.keyboard.press('Delete');
  await attendreScene(k, 'Scène 3');
  const question = (await dialogues(k, 'dialogue.ask')).at(-1);
  assert.deepEqual(question, [
    textes['classeur.supprimer_question'].replaceAll('{titre}', 'Chapitre 3').replace('{mots}', '0'),
    { title: textes['classeur.supprimer'], kind: 'warning', okLabel: textes['classeur.supprimer'], cancelLabel: textes['annuler'] },
  ]);
  arbre = await banc('arbre_livre');
  assert.equal(arbre.some((n) => n.id === chapitre3), false);

  // Deleting the last chapter: the last scene before it opens.
  await k.repondre(true);
  await k.page.focus(`#arbre .ligne[data-id="${ids['Chapitre 2']}"]`);
  await k.page.keyboard.press('Delete');
  await attendreScene(k, 'Scène 4');
  await verifierPropre(k);
});

test('a double click renames a part, a chapter or a scene; the name typed at once goes to the title, never into the text', async (t) => {
  const { k, ids, banc, envoyes } = await ouvrirAtelier(t);
  const rangee = (titre) => `#arbre .ligne[data-id="${ids[titre]}"]`;
  const centre = async (titre) => {
    const cadre = await k.page.locator(rangee(titre)).boundingBox();
    return [cadre.x + cadre.width / 2, cadre.y + cadre.height / 2];
  };
  // [row, how, new title]: a quick double click, or its second click once the first one's work
  // (opening the scene, folding the chapter) is over.
  for (const [titre, facon, nouveau] of [
    ['Scène 2', 'vite', 'Le retour du chat noir'],
    ['Chapitre 2', 'vite', 'La pluie sur la ville'],
    ['Partie 1', 'vite', 'Première partie'],
    ['Scène 3', 'lentement', 'Averse'],
    ['Chapitre 1', 'lentement', 'Les chats'],
  ]) {
    if (facon === 'vite') await k.page.dblclick(rangee(titre));
    else {
      const [x, y] = await centre(titre);
      await k.page.mouse.click(x, y);
      await k.auRepos();
      await k.page.mouse.down({ clickCount: 2 });
      await k.page.mouse.up({ clickCount: 2 });
    }
    await k.page.keyboard.type(nouveau);
    await k.page.keyboard.press('Enter');
    await k.page.waitForFunction(([s, n]) => document.querySelector(`${s} .titre`)?.textContent === n, [rangee(titre), nouveau]);
    await k.auRepos();
    assert.equal(await k.evaluer(() => document.querySelectorAll('#arbre .renommer').length), 0, titre);
  }
  assert.deepEqual(
    (await envoyes('renommer_noeud')).map((c) => [c.args.id, c.args.titre]),
    [[ids['Scène 2'], 'Le retour du chat noir'], [ids['Chapitre 2'], 'La pluie sur la ville'], [ids['Partie 1'], 'Première partie'], [ids['Scène 3'], 'Averse'], [ids['Chapitre 1'], 'Les chats']],
  );
  // The texts are as they were; the scene opened by the last double click on a scene shows its
  // new title and its own text; every row is still unfolded.
  for (const scene of ['Scène 1', 'Scène 2', 'Scène 3']) {
    assert.equal((await banc('lire_noeud', { id: ids[scene] })).texte_md, { 'Scène 1': 'Le chat dort.', 'Scène 2': 'Un chat noir passe. Le chat revient.', 'Scène 3': 'Il pleut sur la ville.' }[scene]);
  }
  assert.equal(await valeur(k, 'titre-scene'), 'Averse');
  assert.equal(await texteEditeur(k), 'Il pleut sur la ville.');
  assert.equal((await lignesClasseur(k)).length, 6);
  assert.deepEqual(await envoyes('enregistrer_texte'), []);
  await verifierPropre(k);
});

test('splitting at the cursor, then merging back after the question', async (t) => {
  const { k, ids, chemin, textes, banc, envoyes } = await ouvrirAtelier(t, { locale: 'en-GB' });
  await cliquerLigne(k, ids['Scène 2']);
  await attendreScene(k, 'Scène 2');
  // The cursor after "passe." : the rest becomes a new scene.
  await k.evaluer(() => {
    const texte = document.querySelector('#editeur .texte p').firstChild;
    const r = document.createRange();
    r.setStart(texte, 'Un chat noir passe.'.length);
    r.collapse(true);
    getSelection().removeAllRanges();
    getSelection().addRange(r);
  });
  await k.page.waitForTimeout(50);
  await k.evaluer(() => window.__m.decouper());
  const [coupe] = await envoyes('decouper_scene');
  assert.deepEqual(coupe.args, { chemin, id: ids['Scène 2'], mdAvant: 'Un chat noir passe.', mdApres: 'Le chat revient.' });
  await k.page.waitForFunction((id) => window.__m.etatAtelier().sceneId === id, coupe.ok);
  assert.equal(await texteEditeur(k), 'Le chat revient.');
  assert.equal((await banc('lire_noeud', { id: ids['Scène 2'] })).texte_md, 'Un chat noir passe.');

  // Merging Scène 2 with the new scene: the question names both, then Scène 2 is open with both texts.
  const nouvelle = (await banc('lire_noeud', { id: coupe.ok })).titre;
  await k.repondre(true);
  await k.evaluer((id) => window.__m.fusionner(id), ids['Scène 2']);
  const question = (await dialogues(k, 'dialogue.ask')).at(-1);
  assert.deepEqual(question, [
    textes['decoupe.fusionner_question'].replaceAll('{a}', 'Scène 2').replaceAll('{b}', nouvelle),
    { title: textes['decoupe.fusionner'], kind: 'info', okLabel: textes['decoupe.fusionner'], cancelLabel: textes['annuler'] },
  ]);
  await attendreScene(k, 'Scène 2');
  assert.match(await texteEditeur(k), /Un chat noir passe\.\s*Le chat revient\./);
  assert.equal((await banc('arbre_livre')).some((n) => n.id === coupe.ok), false);

  // The last scene has nothing after it.
  await k.repondre(null);
  await k.evaluer((id) => window.__m.fusionner(id), ids['Scène 3']);
  assert.deepEqual((await dialogues(k, 'dialogue.message')).at(-1), [textes['decoupe.pas_de_suivante'], { title: textes['decoupe.fusionner'], kind: 'info' }]);
  assert.equal((await envoyes('fusionner_scene')).length, 1);
  await verifierPropre(k);
});

// The editor counts a comment's occurrences in what it shows: not in a link's address, with an
// entity's character, without a list's marks. The comment on the second "port" shown goes with
// the second half of a split, and stays on that passage when the halves are merged again.
test('a comment stays on its passage across a split and a merge', async (t) => {
  const texteMd = 'Le snake_case du [quai](http://port.example) et le port.\n\n* Un port &amp; un phare.\n* Le port de pêche.';
  const { k, ids, envoyes } = await ouvrirAtelier(t, {
    avant: async ({ banc, chemin, ids }) => {
      await banc('enregistrer_texte', { chemin, id: ids['Scène 2'], titre: 'Scène 2', texteMd });
      await banc('ajouter_commentaire', { chemin, noeudId: ids['Scène 2'], extrait: 'port', rang: 1, texte: 'Lequel ?' });
    },
  });
  const surligne = async () => {
    await k.page.waitForSelector('#editeur .commente');
    return k.evaluer(() => [...document.querySelectorAll('#editeur .commente')].map((e) => [e.textContent, e.closest('p').textContent]));
  };
  await cliquerLigne(k, ids['Scène 2']);
  await attendreScene(k, 'Scène 2');
  assert.deepEqual(await surligne(), [['port', 'Un port & un phare.']]);

  // Split at the end of the first paragraph.
  await k.evaluer(() => {
    const r = document.createRange();
    r.selectNodeContents(document.querySelector('#editeur .texte p'));
    r.collapse(false);
    getSelection().removeAllRanges();
    getSelection().addRange(r);
  });
  await k.page.waitForTimeout(50);
  await k.evaluer(() => window.__m.decouper());
  const [coupe] = await envoyes('decouper_scene');
  await k.page.waitForFunction((id) => window.__m.etatAtelier().sceneId === id, coupe.ok);
  assert.match(await texteEditeur(k), /^Un port & un phare\.Le port de pêche\.$/);
  assert.deepEqual(await surligne(), [['port', 'Un port & un phare.']]);

  // Merged again: the first half's "port" comes first, the comment still on the list's.
  await k.repondre(true);
  await k.evaluer((id) => window.__m.fusionner(id), ids['Scène 2']);
  await attendreScene(k, 'Scène 2');
  await k.page.waitForFunction(() => document.querySelector('#editeur .texte').textContent.includes('pêche'));
  assert.deepEqual(await surligne(), [['port', 'Un port & un phare.']]);
  await verifierPropre(k);
});

test('restoring from the trash a scene deleted before the book was shown leaves the session counter alone', async (t) => {
  const { k, ids, textes } = await ouvrirAtelier(t, {
    locale: 'en-GB',
    avant: ({ banc, chemin, ids }) => banc('supprimer_noeud', { chemin, id: ids['Scène 2'] }),
  });
  const seance = (v) => textes['atelier.seance'].replace('{n}', v);
  assert.equal(await k.texte('mots-livre'), textes['atelier.mots_livre'].replace('{n}', '8'));
  await k.evaluer(() => window.__m.ouvrirLaCorbeille());
  await k.page.click(`dialog.fenetre-corbeille button:has-text("${textes['corbeille.restaurer']}")`);
  await attendreScene(k, 'Scène 2');
  assert.equal(await k.texte('mots-livre'), textes['atelier.mots_livre'].replace('{n}', '15'));
  assert.equal(await k.texte('mots-seance'), seance('+0'));
  assert.notEqual(ids['Scène 2'], await k.evaluer(() => window.__m.etatAtelier().sceneId));
  await verifierPropre(k);
});

test('a search hit opens its scene and selects its occurrence; a chapter hit focuses its row', async (t) => {
  const { k, ids } = await ouvrirAtelier(t);
  const contexte = await k.evaluer(() => Object.keys(window.__recherche).sort());
  assert.deepEqual(contexte, ['aller', 'apresRemplacement', 'etat', 'figer', 'toutEnregistrer']);
  await k.evaluer((id) => window.__recherche.aller({ noeud_id: id, champ: 'texte', occurrence: 1 }, 'chat', {}), ids['Scène 2']);
  await attendreScene(k, 'Scène 2');
  const choisi = await k.evaluer(() => {
    const s = getSelection();
    const r = s.getRangeAt(0);
    const avant = document.createRange();
    avant.setStart(document.querySelector('#editeur .texte'), 0);
    avant.setEnd(r.startContainer, r.startOffset);
    return [s.toString(), avant.toString().length];
  });
  assert.deepEqual(choisi, ['chat', 'Un chat noir passe. Le '.length]);

  await k.evaluer((id) => window.__recherche.aller({ noeud_id: id, champ: 'titre', occurrence: 0 }, 'Chapitre', {}), ids['Chapitre 2']);
  assert.equal(await k.evaluer(() => document.activeElement.dataset.id), String(ids['Chapitre 2']));
  assert.equal(await valeur(k, 'titre-scene'), 'Scène 2');

  // After a replace, the open scene is read again from the book.
  await k.banc.invoquer('enregistrer_texte', { chemin: (await k.evaluer(() => window.__m.livreOuvert().chemin)), id: ids['Scène 2'], titre: 'Scène 2', texteMd: 'Un chien noir.' });
  await k.evaluer(() => window.__recherche.apresRemplacement());
  assert.equal(await texteEditeur(k), 'Un chien noir.');
  await verifierPropre(k);
});

test('a read-only book is frozen: no typing, no tree action, renaming snaps back, closing asks nothing', async (t) => {
  const { k, ids, envoyes } = await ouvrirAtelier(t, { mode: 'lecture_seule' });
  assert.equal(await k.evaluer(() => document.body.classList.contains('lecture-seule')), true);
  assert.equal(await k.evaluer(() => document.querySelector('#editeur .texte [contenteditable]')?.getAttribute('contenteditable') ?? document.querySelector('#editeur [contenteditable]').getAttribute('contenteditable')), 'false');
  assert.equal(await k.evaluer(() => document.getElementById('titre-scene').readOnly), true);
  await k.page.click('#editeur .texte');
  await k.page.keyboard.type('xyz');
  await k.page.click('#titre-scene');
  await k.page.keyboard.type('xyz');
  assert.equal(await texteEditeur(k), 'Le chat dort.');
  assert.equal(await valeur(k, 'titre-scene'), 'Scène 1');

  await k.evaluer(async () => {
    await window.__m.ajouterScene();
    await window.__m.decouper();
    await window.__m.fusionner();
    await window.__m.importerManuscrit();
  });
  await k.page.focus(`#arbre .ligne[data-id="${ids['Scène 2']}"]`);
  await k.page.keyboard.press('Delete');
  await k.page.keyboard.press('Alt+ArrowUp');
  await k.page.keyboard.press('F2');
  await k.page.fill('#arbre input.renommer', 'Autre');
  await k.page.keyboard.press('Enter');
  await k.page.waitForFunction((id) => document.querySelector(`#arbre .ligne[data-id="${id}"]`)?.textContent.includes('Scène 2'), ids['Scène 2']);
  // Frozen, the workshop still opens scenes to read them.
  await cliquerLigne(k, ids['Scène 3']);
  await k.page.waitForFunction(() => document.getElementById('titre-scene').value === 'Scène 3');
  const changes = await envoyes('enregistrer_texte', 'ajouter_noeud', 'renommer_noeud', 'deplacer_noeud', 'supprimer_noeud', 'decouper_scene', 'fusionner_scene');
  assert.deepEqual(changes, []);
  assert.equal(await k.evaluer(() => window.__m.fermerLivre()), true);
  assert.deepEqual(await dialogues(k, 'dialogue.ask'), []);
  await verifierPropre(k);
});

test('the focus mode hides everything but the text and asks for full screen', async (t) => {
  const { k } = await ouvrirAtelier(t);
  await k.evaluer(() => window.__m.basculerConcentration());
  assert.equal(await k.evaluer(() => document.body.classList.contains('concentration')), true);
  assert.equal(await k.evaluer(() => getComputedStyle(document.querySelector('#atelier .classeur')).display), 'none');
  assert.equal(await k.evaluer(() => document.activeElement.closest('#editeur') !== null), true);
  await k.evaluer(() => window.__m.basculerConcentration());
  assert.equal(await k.evaluer(() => document.body.classList.contains('concentration')), false);
  assert.deepEqual(await dialogues(k, 'fenetre.setFullscreen'), [[true], [false]]);
  await verifierPropre(k);
});

test('the workshop of a book with chapters, text and a filled card, in three schemes', async (t) => {
  const { k, ids } = await ouvrirAtelier(t);
  await k.page.waitForSelector('#inspecteur-contenu textarea');
  await k.page.fill('#inspecteur-contenu textarea', 'Le chat se réveille et découvre la pluie.');
  await k.page.click('#inspecteur-contenu button:has-text("À relire")');
  await taper(k, '\nLa pluie tombe sans bruit sur les toits de la ville endormie.');
  await k.page.waitForFunction(() => document.getElementById('statut').textContent === 'Enregistré');
  assert.ok(ids['Scène 3']);
  await mkdir(join(CAPTURES, 'atelier'), { recursive: true });
  for (const theme of ['clair', 'sombre', 'sepia']) {
    await k.evaluer((th) => {
      document.documentElement.dataset.theme = th;
    }, theme);
    await k.page.screenshot({ path: join(CAPTURES, 'atelier', `atelier-${theme}.png`) });
  }
  assert.deepEqual(await k.auditer('#atelier'), []);
  await verifierPropre(k);
});
