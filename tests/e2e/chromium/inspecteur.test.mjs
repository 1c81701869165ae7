// The scene inspector in Chromium, against the bench with a real book: the card's form and its
// send queue, the comments, the versions with their comparison window, a read-only book, book
// text holding HTML, and the three schemes as pictures.
//
// The workshop is not in the page yet: the test plays it. It shows the workshop screen, prepares
// the inspector with links of its own (`window.__atelier`) and opens scenes with `afficherFiche`.
// Its `enregistrerTexte` really writes the scene's text (`enregistrer_texte`), its `texteActuel`
// is the Markdown the test sets, `selection` the passage the test sets; the other links only
// record their calls.
//
// The book, made through the bench before the page uses it: a novel whose one chapter holds
// "Scène 1" (text "Le chat dort." unless a test gives another) and "Scène 2", and the characters, places, objects and threads
// a test asks for, created in that order (so the first character has id 1).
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

/**
 * A bench, a real book and the page with the inspector showing "Scène 1".
 * Answers { k, chemin, scenes: [id1, id2], textes, banc(nom, args), envoyes(...noms) }.
 */
async function ouvrirAtelier(t, { locale = 'fr-FR', lectureSeule = false, texte = 'Le chat dort.', bible = {}, avant } = {}) {
  const k = await ouvrirPourTest(navigateur, t, { cadreSeul: true, locale, contexte: { viewport: { width: 1280, height: 860 } }, horloge: MOMENT });
  const banc = k.bancOk;
  const chemin = join(k.banc.dossiers.home, 'Roman.korvex');
  await banc('nouveau_livre', { chemin, nouveau: { titre: 'Roman', genre: 'roman', chaine: ['Partie 1', 'Chapitre 1', 'Scène 1'] } });
  const arbre = await banc('arbre_livre');
  const scene1 = arbre.find((n) => n.niveau === 2).id;
  const chapitre = arbre.find((n) => n.niveau === 1).id;
  const scene2 = await banc('ajouter_noeud', { chemin, parentId: chapitre, apresId: scene1, titres: ['Scène 2'] });
  await banc('enregistrer_texte', { chemin, id: scene1, titre: 'Scène 1', texteMd: texte });
  for (const nom of bible.personnages ?? []) await banc('ajouter_personnage', { chemin, nom });
  for (const [sorte, noms] of [['lieu', bible.lieux], ['objet', bible.objets]])
    for (const nom of noms ?? []) await banc('ajouter_element', { chemin, sorte, nom });
  for (const nom of bible.fils ?? []) await banc('ajouter_fil', { chemin, nom, couleur: '' });
  await avant?.({ banc, chemin, scenes: [scene1, scene2] });
  if (lectureSeule) {
    await banc('fermer_livre');
    await banc('ouvrir_livre', { chemin, mode: 'lecture_seule' });
  }

  const depart = (await k.commandes()).length;
  await k.evaluer(
    async ({ chemin, scene, lectureSeule, texte }) => {
      const module = await import('/manuscrit/inspecteur.js');
      const atelier = {
        module,
        sceneId: scene,
        texte,
        choix: null,
        appels: [],
        async enregistrerTexte() {
          atelier.appels.push(['enregistrerTexte']);
          await korvex.invoke('enregistrer_texte', { chemin, id: atelier.sceneId, titre: 'Scène', texteMd: atelier.texte });
          return true;
        },
        texteActuel: () => atelier.texte,
        selection: () => atelier.choix,
        surligner: (liste) => atelier.appels.push(['surligner', liste.map((c) => [c.extrait, c.resolu])]),
        allerA: (c) => atelier.appels.push(['allerA', c.id]),
        apresRetour: (id) => atelier.appels.push(['apresRetour', id]),
        // Opens a scene as the workshop does: the inspector first writes what it holds.
        ouvrir(id) {
          atelier.sceneId = id;
          return module.afficherFiche(id);
        },
      };
      window.__atelier = atelier;
      module.preparerInspecteur(atelier);
      document.getElementById('ouverture')?.remove();
      document.getElementById('accueil').hidden = true;
      document.getElementById('atelier').hidden = false;
      await module.afficherFiche(scene, {
        chemin,
        lecture_seule: lectureSeule,
        apresChangement: () => atelier.appels.push(['apresChangement']),
      });
    },
    { chemin, scene: scene1, lectureSeule, texte },
  );
  const envoyes = async (...noms) =>
    (await k.commandes()).slice(depart).filter((c) => noms.length === 0 || noms.includes(c.nom));
  return { k, chemin, scenes: [scene1, scene2], textes: TEXTES[locale], banc, envoyes };
}

// Waits until the page has sent `n` commands of that name since the inspector was shown.
const attendreEnvoi = (k, nom, n = 1) =>
  k.page.waitForFunction(([nom, n]) => window.__banc.commandes.filter((c) => c.nom === nom && 'ok' in c).length >= n, [nom, n]);

// Opens the comparison window of the version listed n-th (from 1) and waits for it.
async function ouvrirComparaison(k, n) {
  await k.page.click(`#inspecteur-contenu .versions li:nth-child(${n}) .nom-version`);
  await k.page.waitForSelector('dialog.fenetre-comparaison[open]');
}

const appels = (k, nom) => k.evaluer((n) => window.__atelier.appels.filter((a) => a[0] === n).map((a) => a[1]), nom);

// Every control of the column that is not disabled, named by its class or text.
const actifs = (k) =>
  k.evaluer(() =>
    [...document.querySelectorAll('#inspecteur-contenu :is(input, select, textarea, button)')]
      .filter((c) => !c.disabled)
      .map((c) => c.className || c.tagName),
  );

for (const locale of ['fr-FR', 'en-GB']) {
  test(`the card: its sections, its summary written 600 ms after typing, and before the next scene shows (${locale})`, async (t) => {
    const { k, scenes, textes, banc, envoyes } = await ouvrirAtelier(t, { locale, bible: { personnages: ['Ana', 'Bruno'] } });
    const forme = await k.evaluer(() => {
      const c = document.getElementById('inspecteur-contenu');
      return {
        titres: [...c.querySelectorAll('section.champ-inspecteur > h3')].map((h) => h.textContent),
        statuts: [...c.querySelectorAll('.statuts button')].map((b) => [b.className, b.textContent, b.getAttribute('aria-checked')]),
        pointDeVue: [...c.querySelectorAll('select')[0].options].map((o) => [o.value, o.textContent]),
        personnages: [...c.querySelectorAll('.cases-inspecteur')[0].querySelectorAll('label')].map((l) => [l.textContent, l.querySelector('input').checked]),
        couleurs: [...c.querySelectorAll('.couleurs button')].map((b) => [b.className, b.title]),
        ajouts: [...c.querySelectorAll('input.ajout')].map((i) => i.placeholder),
        resume: [c.querySelector('textarea').rows, c.querySelector('textarea').placeholder],
        versions: c.querySelector('section:last-child p.aide')?.textContent,
      };
    });
    assert.deepEqual(forme.titres, [
      'inspecteur.resume', 'inspecteur.statut', 'inspecteur.point_de_vue', 'inspecteur.personnages', 'inspecteur.lieu',
      'inspecteur.objets', 'inspecteur.fils', 'inspecteur.date', 'inspecteur.couleur', 'commentaires.titre', 'versions.titre',
    ].map((cle) => textes[cle]));
    assert.deepEqual(forme.statuts, [
      ['statut-idee', textes['statut.idee'], 'false'],
      ['statut-brouillon choisi', textes['statut.brouillon'], 'true'],
      ['statut-a_relire', textes['statut.a_relire'], 'false'],
      ['statut-termine', textes['statut.termine'], 'false'],
    ]);
    assert.deepEqual(forme.pointDeVue, [['', textes['inspecteur.aucun']], ['1', 'Ana'], ['2', 'Bruno']]);
    assert.deepEqual(forme.personnages, [[' Ana', false], [' Bruno', false]]);
    assert.deepEqual(forme.couleurs, [
      ['pastille couleur-aucune choisi', textes['couleur.aucune']],
      ...['rouge', 'orange', 'jaune', 'vert', 'bleu', 'violet', 'rose', 'gris'].map((c) => [`pastille couleur-${c}`, textes[`couleur.${c}`]]),
    ]);
    assert.deepEqual(forme.ajouts, [
      'inspecteur.nouveau_personnage', 'inspecteur.nouveau_lieu', 'inspecteur.nouvel_objet', 'inspecteur.nouveau_fil', 'versions.nom_aide',
    ].map((cle) => textes[cle]));
    assert.deepEqual(forme.resume, [4, textes['inspecteur.resume_aide']]);
    assert.equal(forme.versions, textes['versions.aucune']);

    // Typing: one write of the whole card once the author pauses, then the after-change action.
    await k.page.fill('#inspecteur-contenu textarea', 'Elle part.');
    await attendreEnvoi(k, 'modifier_fiche');
    assert.equal((await banc('lire_fiche', { id: scenes[0] })).resume, 'Elle part.');
    await k.page.waitForFunction(() => window.__atelier.appels.some((a) => a[0] === 'apresChangement'));

    // Typing, then another scene at once: the first scene's card is written before the second is read.
    await k.page.fill('#inspecteur-contenu textarea', 'Elle revient.');
    await k.evaluer((id) => window.__atelier.ouvrir(id), scenes[1]);
    const ordre = (await envoyes('modifier_fiche', 'lire_fiche')).map((c) => [c.nom, c.args.id, c.args.fiche?.resume]);
    assert.deepEqual(ordre, [
      ['lire_fiche', scenes[0], undefined],
      ['modifier_fiche', scenes[0], 'Elle part.'],
      ['modifier_fiche', scenes[0], 'Elle revient.'],
      ['lire_fiche', scenes[1], undefined],
    ]);
    assert.equal((await banc('lire_fiche', { id: scenes[0] })).resume, 'Elle revient.');
    assert.equal(await k.evaluer(() => document.querySelector('#inspecteur-contenu textarea').value), '');
    assert.deepEqual(await k.auditer('#inspecteur'), []);
    await verifierPropre(k);
  });
}

test('check boxes, selects, statuses, colours and the add fields write the card as the author sets it', async (t) => {
  const personnages = ['Ana', 'Bruno', 'Chloé', 'David', 'Émile', 'Fanny', 'Gilles'];
  const { k, chemin, scenes, banc, envoyes } = await ouvrirAtelier(t, {
    bible: { personnages, lieux: ['Gare'], objets: ['Valise'], fils: ['Fuite'] },
    avant: ({ banc, chemin, scenes }) =>
      banc('modifier_fiche', {
        chemin,
        id: scenes[0],
        fiche: { resume: '', statut: 'brouillon', personnages: [7, 3], objets: [], fils: [], date_histoire: '', couleur: '' },
      }),
  });
  const derniereFiche = async () => (await envoyes('modifier_fiche')).at(-1).args;
  const ecrire = () => k.evaluer(() => window.__atelier.module.enregistrerFiche());
  const cases = (n) => `#inspecteur-contenu .cases-inspecteur >> nth=${n}`;
  const caseDe = (n, nom) => k.page.locator(cases(n)).getByLabel(nom, { exact: true });

  // Characters [3, 7]: ticking 5 appends it, clearing 3 removes it.
  assert.deepEqual(await k.page.locator(cases(0)).locator('input:checked').count(), 2);
  await caseDe(0, 'Émile').check();
  assert.equal(await ecrire(), true);
  assert.deepEqual((await derniereFiche()).fiche.personnages, [3, 7, 5]);
  await caseDe(0, 'Chloé').uncheck();
  await ecrire();
  const fiche = await derniereFiche();
  assert.deepEqual([fiche.chemin, fiche.id, fiche.fiche.personnages], [chemin, scenes[0], [7, 5]]);

  // Point of view: a character, then the first option, which is no one.
  const pointDeVue = k.page.locator('#inspecteur-contenu select >> nth=0');
  await pointDeVue.selectOption('2');
  await ecrire();
  assert.equal((await derniereFiche()).fiche.point_de_vue_id, 2);
  await pointDeVue.selectOption('');
  await ecrire();
  assert.equal((await derniereFiche()).fiche.point_de_vue_id, null);

  // Status, colour, date and thread; the status and colour redraw without a reload.
  const lectures = (await envoyes('lire_fiche')).length;
  await k.page.fill('#inspecteur-contenu .ligne-version input', 'Avant la gare');
  await k.page.click('#inspecteur-contenu .statuts .statut-a_relire');
  await k.page.click('#inspecteur-contenu .couleurs .couleur-vert');
  await k.page.fill('#inspecteur-contenu section:nth-of-type(8) input', 'Printemps 1890');
  await caseDe(2, 'Fuite').check();
  await ecrire();
  assert.equal((await envoyes('lire_fiche')).length, lectures);
  assert.deepEqual(await k.evaluer(() => [...document.querySelectorAll('#inspecteur-contenu .choisi')].map((b) => b.className)), [
    'statut-a_relire choisi',
    'pastille couleur-vert choisi',
  ]);
  // A version name typed but not yet kept survives those redraws.
  assert.equal(await k.page.inputValue('#inspecteur-contenu .ligne-version input'), 'Avant la gare');
  await k.page.fill('#inspecteur-contenu .ligne-version input', '');
  assert.deepEqual(await banc('lire_fiche', { id: scenes[0] }), {
    resume: '', statut: 'a_relire', point_de_vue_id: null, personnages: [5, 7], lieu_id: null, objets: [], fils: [1],
    date_histoire: 'Printemps 1890', couleur: 'vert',
  });

  // The add fields: a blank name does nothing; a new place becomes the scene's place, a new object
  // is ticked, a new character or thread is listed without its box ticked.
  const ajout = (n) => k.page.locator(`#inspecteur-contenu input.ajout >> nth=${n}`);
  await ajout(0).fill('   ');
  await ajout(0).press('Enter');
  for (const [n, nom] of [[0, '  Zoé '], [1, 'Le phare'], [2, 'Lettre'], [3, 'Retour']]) {
    const avant = (await envoyes('lire_fiche')).length;
    await ajout(n).fill(nom);
    // Enter twice in a row creates the item once.
    await ajout(n).press('Enter');
    await ajout(n).press('Enter');
    await k.page.waitForFunction((n) => window.__banc.commandes.filter((c) => c.nom === 'lire_fiche' && 'ok' in c).length > n, avant);
    await k.page.waitForSelector('#inspecteur-contenu section.champ-inspecteur');
  }
  assert.deepEqual(
    (await envoyes('ajouter_personnage', 'ajouter_element', 'ajouter_fil')).map((c) => [c.nom, c.args, c.ok]),
    [
      ['ajouter_personnage', { chemin, nom: 'Zoé' }, 8],
      ['ajouter_element', { chemin, sorte: 'lieu', nom: 'Le phare' }, 3],
      ['ajouter_element', { chemin, sorte: 'objet', nom: 'Lettre' }, 4],
      ['ajouter_fil', { chemin, nom: 'Retour', couleur: '' }, 2],
    ],
  );
  const dessin = await k.evaluer(() => {
    const c = document.getElementById('inspecteur-contenu');
    const coches = (n) => [...c.querySelectorAll('.cases-inspecteur')[n].querySelectorAll('label')].map((l) => [l.textContent.trim(), l.querySelector('input').checked]);
    return { lieu: c.querySelectorAll('select')[1].selectedOptions[0].textContent, personnages: coches(0).at(-1), objets: coches(1), fils: coches(2) };
  });
  assert.deepEqual(dessin, {
    lieu: 'Le phare',
    personnages: ['Zoé', false],
    objets: [['Valise', false], ['Lettre', true]],
    fils: [['Fuite', true], ['Retour', false]],
  });
  const ecrite = await banc('lire_fiche', { id: scenes[0] });
  assert.deepEqual([ecrite.lieu_id, ecrite.objets, ecrite.personnages, ecrite.fils], [3, [4], [5, 7], [1]]);
  await verifierPropre(k);
});

test('comments: added on the selection, shortened, edited, resolved, shown in the text and deleted', async (t) => {
  const cent = 'a'.repeat(100);
  const quatreVingts = 'b'.repeat(80);
  const paire = `${'c'.repeat(79)}😀 et la suite`;
  const { k, chemin, scenes, textes, banc, envoyes } = await ouvrirAtelier(t, {
    locale: 'en-GB',
    avant: async ({ banc, chemin, scenes }) => {
      for (const extrait of [cent, quatreVingts, paire]) await banc('ajouter_commentaire', { chemin, noeudId: scenes[0], extrait, rang: 0, texte: '' });
    },
  });
  const passages = () => k.evaluer(() => [...document.querySelectorAll('#inspecteur-contenu .extrait-commente')].map((b) => [b.textContent, b.title]));
  assert.deepEqual(await passages(), [
    [`« ${'a'.repeat(80)}… »`, textes['commentaires.aller']],
    [`« ${quatreVingts} »`, textes['commentaires.aller']],
    [`« ${'c'.repeat(79)}… »`, textes['commentaires.aller']],
  ]);

  // Without a selection: the message, and nothing sent.
  await k.repondre(null);
  await k.evaluer(() => window.__atelier.module.commenterSelection());
  assert.deepEqual((await k.journal()).at(-1), {
    op: 'dialogue.message',
    args: [textes['commentaires.selectionner'], { title: textes['commentaires.titre'], kind: 'info' }],
  });
  assert.deepEqual(await envoyes('enregistrer_texte', 'ajouter_commentaire'), []);

  // With one: the text is written first, the column unfolds and the new remark takes the focus.
  const nouveau = await k.evaluer(async () => {
    document.body.classList.add('sans-inspecteur');
    window.__atelier.choix = { extrait: 'chat', rang: 0 };
    await window.__atelier.module.commenterSelection();
    const actif = document.activeElement;
    return {
      plie: document.body.classList.contains('sans-inspecteur'),
      focus: [actif.tagName, actif.closest('.commentaire')?.dataset.commentaire],
    };
  });
  assert.deepEqual((await envoyes('enregistrer_texte', 'ajouter_commentaire')).map((c) => [c.nom, c.args]), [
    ['enregistrer_texte', { chemin, id: scenes[0], titre: 'Scène', texteMd: 'Le chat dort.' }],
    ['ajouter_commentaire', { chemin, noeudId: scenes[0], extrait: 'chat', rang: 0, texte: '' }],
  ]);
  assert.deepEqual(nouveau, { plie: false, focus: ['TEXTAREA', '4'] });
  assert.deepEqual((await appels(k, 'surligner')).at(-1), [[cent, false], [quatreVingts, false], [paire, false], ['chat', false]]);

  // The remark, then resolved: the queue writes both; the block and the highlights follow.
  await k.page.keyboard.type('Too plain?');
  assert.equal(await k.evaluer(() => window.__atelier.module.enregistrerFiche()), true);
  await k.page.click('.commentaire[data-commentaire="4"] label.resolu');
  await k.page.waitForSelector('.commentaire.resolu[data-commentaire="4"]');
  assert.deepEqual((await envoyes('modifier_commentaire')).map((c) => c.args), [
    { chemin, id: 4, texte: 'Too plain?', resolu: false },
    { chemin, id: 4, texte: 'Too plain?', resolu: true },
  ]);
  assert.deepEqual((await appels(k, 'surligner')).at(-1).at(-1), ['chat', true]);
  assert.deepEqual((await banc('commentaires', { noeudId: scenes[0] })).at(-1).texte, 'Too plain?');

  // The passage goes to the text; × deletes without asking.
  await k.page.click('.commentaire[data-commentaire="2"] .extrait-commente');
  assert.deepEqual(await appels(k, 'allerA'), [2]);
  await k.page.click('.commentaire[data-commentaire="2"] button.supprimer');
  await k.page.waitForSelector('.commentaire[data-commentaire="2"]', { state: 'detached' });
  assert.deepEqual((await envoyes('supprimer_commentaire')).map((c) => c.args), [{ chemin, id: 2 }]);
  assert.deepEqual((await banc('commentaires', { noeudId: scenes[0] })).map((c) => c.id), [1, 3, 4]);
  assert.deepEqual(await k.auditer('#inspecteur'), []);
  await verifierPropre(k);
});

test('keys typed at once after a control that draws the card again all reach the book, the focus where the author put it', async (t) => {
  const { k, scenes, banc } = await ouvrirAtelier(t, {
    avant: ({ banc, chemin, scenes }) => banc('ajouter_commentaire', { chemin, noeudId: scenes[0], extrait: 'chat', rang: 0, texte: 'À revoir' }),
  });
  const [{ id }] = await banc('commentaires', { noeudId: scenes[0] });
  const remarque = `#inspecteur-contenu .commentaire[data-commentaire="${id}"] textarea`;
  /** Sends what the column holds once it is at rest. */
  const envoyer = async () => {
    await k.auRepos();
    await k.evaluer(() => window.__atelier.module.enregistrerFiche());
    await k.auRepos();
  };

  // The remark typed, Tab to "resolved", Space (the comment written and the card drawn again),
  // Shift+Tab back to the remark and typing on at once.
  await k.page.click(remarque);
  await k.page.keyboard.press('Control+End');
  await k.page.keyboard.type(' : le chat');
  await k.page.keyboard.press('Tab');
  await k.page.keyboard.press('Space');
  await k.page.keyboard.press('Shift+Tab');
  await k.page.keyboard.press('Control+End');
  await k.page.keyboard.type(' dort-il vraiment, ou fait-il semblant ?');
  await envoyer();
  const texte = 'À revoir : le chat dort-il vraiment, ou fait-il semblant ?';
  const [lu] = await banc('commentaires', { noeudId: scenes[0] });
  assert.deepEqual([lu.texte, lu.resolu], [texte, true]);
  assert.deepEqual(
    await k.evaluer((s) => [document.querySelector(s).value, document.activeElement === document.querySelector(s), document.querySelector(s).closest('.commentaire').classList.contains('resolu')], remarque),
    [texte, true, true],
  );

  // The summary typed while the card is drawn again (as after a change in the bible): the field
  // stays, no key is lost, the caret where it was.
  await k.page.click('#inspecteur-contenu [data-cle="resume"]');
  await k.page.keyboard.type('Le chat');
  await k.evaluer(() => {
    window.__atelier.module.redessinerFiche();
  });
  await k.page.keyboard.type(' dort au soleil, la ville se tait.');
  await envoyer();
  const resume = 'Le chat dort au soleil, la ville se tait.';
  assert.equal((await banc('lire_fiche', { id: scenes[0] })).resume, resume);
  assert.deepEqual(
    await k.evaluer(() => [document.activeElement?.dataset.cle, document.activeElement?.value, document.activeElement?.selectionStart]),
    ['resume', resume, resume.length],
  );
  await verifierPropre(k);
});

test('versions: kept with a name, listed, compared, gone back to and deleted', async (t) => {
  const { k, chemin, scenes, textes, banc, envoyes } = await ouvrirAtelier(t, { texte: 'Le **chat** dort.' });
  const garder = async (nom) => {
    const avant = (await envoyes('versions_scene')).length;
    await k.page.fill('#inspecteur-contenu .ligne-version input', nom);
    await k.page.press('#inspecteur-contenu .ligne-version input', 'Enter');
    await k.page.waitForFunction((n) => window.__banc.commandes.filter((c) => c.nom === 'versions_scene' && 'ok' in c).length > n, avant);
  };
  const liste = () =>
    k.evaluer(() => [...document.querySelectorAll('#inspecteur-contenu .versions li')].map((li) => [
      li.querySelector('.nom-version').textContent, li.querySelector('.detail').textContent,
    ]));

  // Unnamed: listed by its short date. Named "Avant" with 1,234 words, a moment later; that text's
  // save keeps the previous one as the day's automatic version.
  await garder('');
  await k.banc.controler({ banc: 'horloge', maintenant: '2025-03-02T14:06:00' });
  await k.evaluer(() => { window.__atelier.texte = `Le chat dort. ${'mot '.repeat(1231).trim()}`; });
  await garder('  Avant  ');
  assert.deepEqual((await envoyes('enregistrer_texte', 'garder_version')).map((c) => [c.nom, c.args.nom]), [
    ['enregistrer_texte', undefined],
    ['garder_version', ''],
    ['enregistrer_texte', undefined],
    ['garder_version', 'Avant'],
  ]);
  const mille = (1234).toLocaleString('fr-BE');
  assert.deepEqual(await liste(), [
    ['Avant', ` 02/03/2025 14 h 06 · ${mille} mots`],
    ['Début de la séance du 02/03/2025', ' 02/03/2025 14 h 06 · 3 mots · automatique'],
    ['02/03/2025 14 h 05', ' 3 mots'],
  ]);
  const nom = (cle) => fr[cle].replace('{nom}', '02/03/2025 14 h 05');

  // The unnamed version as Markdown equals the plain text of the editor: nothing differs.
  await k.evaluer(() => { window.__atelier.texte = 'Le chat dort.'; });
  await ouvrirComparaison(k, 3);
  const identique = await k.evaluer(() => {
    const f = document.querySelector('dialog.fenetre-comparaison');
    return {
      ouverte: f.open,
      titre: f.querySelector('h2').textContent,
      legende: f.querySelector('p').textContent,
      marques: f.querySelectorAll('ins, del').length,
      texte: f.querySelector('.comparaison').textContent,
      boutons: [...f.querySelectorAll('.actions button')].map((b) => [b.textContent, b.disabled]),
      focus: document.activeElement.textContent,
    };
  });
  assert.deepEqual(identique, {
    ouverte: true,
    titre: nom('versions.comparer_titre'),
    legende: textes['versions.identique'],
    marques: 0,
    texte: 'Le chat dort.',
    boutons: [[textes['reglages.fermer'], false], [textes['versions.revenir'], true]],
    focus: textes['reglages.fermer'],
  });
  assert.deepEqual(await k.auditer('dialog.fenetre-comparaison'), []);
  await k.page.click('dialog.fenetre-comparaison .actions button >> nth=0');
  // Removed once its closing has run (the dialog's close event comes after the click's task).
  await k.page.waitForSelector('dialog.fenetre-comparaison', { state: 'detached' });

  // Escape closes it too; a different text shows what was added and removed.
  await k.evaluer(() => { window.__atelier.texte = 'Le chien dort.\n\nPuis il part.'; });
  await ouvrirComparaison(k, 3);
  const differente = await k.evaluer(() => {
    const f = document.querySelector('dialog.fenetre-comparaison');
    return {
      legende: f.querySelector('p').textContent,
      morceaux: [...f.querySelector('.comparaison').childNodes].map((n) => [n.nodeName, n.textContent]),
      revenir: f.querySelector('.actions button.principal').disabled,
    };
  });
  assert.deepEqual(differente, {
    legende: textes['versions.legende'],
    morceaux: [['#text', 'Le '], ['INS', 'chien'], ['DEL', 'chat'], ['#text', ' dort.'], ['INS', '\n\nPuis il part.']],
    revenir: false,
  });
  await k.page.keyboard.press('Escape');
  await k.page.waitForSelector('dialog.fenetre-comparaison', { state: 'detached' });

  // Going back: asked first; "no" sends nothing, "yes" writes the text, goes back and hands the
  // scene to the workshop.
  const revenir = async (reponse) => {
    await k.repondre(reponse);
    await ouvrirComparaison(k, 3);
    await k.page.click('dialog.fenetre-comparaison .actions button.principal');
    await k.page.waitForSelector('dialog.fenetre-comparaison', { state: 'detached' });
  };
  await revenir(false);
  await revenir(true);
  await k.page.waitForFunction(() => window.__atelier.appels.some((a) => a[0] === 'apresRetour'));
  const question = (await k.journal()).filter((j) => j.op === 'dialogue.ask');
  assert.deepEqual(question.at(-1).args, [
    nom('versions.revenir_question'),
    { title: textes['versions.titre'], kind: 'warning', okLabel: textes['versions.revenir'], cancelLabel: textes['annuler'] },
  ]);
  const versions = await banc('versions_scene', { noeudId: scenes[0] });
  assert.deepEqual((await envoyes('revenir_a_version')).map((c) => c.args), [{ chemin, id: versions.at(-1).id }]);
  assert.deepEqual(await appels(k, 'apresRetour'), [scenes[0]]);
  assert.equal((await banc('lire_noeud', { id: scenes[0] })).texte_md, 'Le **chat** dort.');

  // The automatic version kept by the return is listed as such; deleting asks first.
  await k.evaluer(() => window.__atelier.module.redessinerFiche());
  const apres = await liste();
  assert.equal(apres.length, 4);
  assert.deepEqual(apres[0], ['Avant le retour à « 2025-03-02 14:05:09 »', ' 02/03/2025 14 h 06 · 6 mots · automatique']);
  await k.repondre(true);
  await k.page.click('#inspecteur-contenu .versions li:nth-child(4) button.supprimer');
  await k.page.waitForFunction(() => document.querySelectorAll('#inspecteur-contenu .versions li').length === 3);
  assert.deepEqual((await k.journal()).at(-1).args, [
    nom('versions.supprimer_question'),
    { title: textes['versions.titre'], kind: 'warning', okLabel: textes['classeur.supprimer'], cancelLabel: textes['annuler'] },
  ]);
  assert.deepEqual((await envoyes('supprimer_version')).map((c) => c.args), [{ chemin, id: versions.at(-1).id }]);
  assert.deepEqual(await k.auditer('#inspecteur'), []);
  await verifierPropre(k);
});

test('a read-only book: every control that changes something is disabled, the passages and the comparison still open', async (t) => {
  const { k, envoyes } = await ouvrirAtelier(t, {
    locale: 'en-GB',
    lectureSeule: true,
    bible: { personnages: ['Ana'], lieux: ['Gare'], objets: ['Valise'], fils: ['Fuite'] },
    avant: async ({ banc, chemin, scenes }) => {
      await banc('ajouter_commentaire', { chemin, noeudId: scenes[0], extrait: 'chat', rang: 0, texte: 'Hm.' });
      await banc('garder_version', { chemin, noeudId: scenes[0], nom: 'Début' });
    },
  });
  assert.deepEqual(await actifs(k), ['extrait-commente', 'nom-version']);
  await k.evaluer(async () => {
    window.__atelier.choix = { extrait: 'chat', rang: 0 };
    await window.__atelier.module.commenterSelection();
  });
  assert.deepEqual(await envoyes('enregistrer_texte', 'ajouter_commentaire'), []);
  await k.page.click('#inspecteur-contenu .extrait-commente');
  assert.deepEqual(await appels(k, 'allerA'), [1]);
  await k.evaluer(() => { window.__atelier.texte = 'Le chien dort.'; });
  await ouvrirComparaison(k, 1);
  assert.deepEqual(
    await k.evaluer(() => [...document.querySelectorAll('dialog.fenetre-comparaison .actions button')].map((b) => b.disabled)),
    [false, true],
  );
  assert.deepEqual(await k.auditer('#inspecteur'), []);
  await verifierPropre(k);
});

test('names, passages, versions and texts holding HTML are shown as text', async (t) => {
  const balise = '<img src=x onerror=alert(1)>';
  const { k } = await ouvrirAtelier(t, {
    bible: { personnages: ['<b>x</b>'], lieux: [balise], objets: ['<i>o</i>'], fils: ['<u>f</u>'] },
    avant: async ({ banc, chemin, scenes }) => {
      await banc('modifier_fiche', {
        chemin,
        id: scenes[0],
        fiche: { resume: '<b>r</b>', statut: 'idee', personnages: [1], objets: [], fils: [], date_histoire: balise, couleur: '' },
      });
      await banc('ajouter_commentaire', { chemin, noeudId: scenes[0], extrait: balise, rang: 0, texte: '<b>t</b>' });
      await banc('enregistrer_texte', { chemin, id: scenes[0], titre: 'Scène 1', texteMd: 'Le <b>chat</b> dort.' });
      await banc('garder_version', { chemin, noeudId: scenes[0], nom: balise });
    },
  });
  await k.evaluer(() => { window.__atelier.texte = 'Le <i>chat</i> dort.'; });
  await ouvrirComparaison(k, 1);
  const vu = await k.evaluer(() => {
    const c = document.getElementById('inspecteur-contenu');
    const f = document.querySelector('dialog.fenetre-comparaison');
    return {
      elements: [c, f].map((e) => e.querySelectorAll('b, i, u, img').length),
      textes: [
        c.querySelector('textarea').value,
        c.querySelectorAll('select')[0].options[1].textContent,
        c.querySelector('.cases-inspecteur label').textContent,
        c.querySelectorAll('select')[1].options[1].textContent,
        c.querySelectorAll('.cases-inspecteur')[1].textContent,
        c.querySelectorAll('.cases-inspecteur')[2].textContent,
        c.querySelector('section:nth-of-type(8) input').value,
        c.querySelector('.extrait-commente').textContent,
        c.querySelector('.commentaire textarea').value,
        c.querySelector('.nom-version').textContent,
        f.querySelector('h2').textContent,
        f.querySelector('.comparaison').textContent,
      ],
    };
  });
  assert.deepEqual(vu, {
    elements: [0, 0],
    textes: [
      '<b>r</b>', '<b>x</b>', ' <b>x</b>', balise, ' <i>o</i>', ' <u>f</u>', balise, `« ${balise} »`, '<b>t</b>', balise,
      `Comparer : « ${balise} » et le texte actuel`, 'Le <i>chat</i><b>chat</b> dort.',
    ],
  });
  await verifierPropre(k);
});

for (const theme of ['clair', 'sombre', 'sepia']) {
  test(`the inspector and the comparison window in the ${theme} scheme, as pictures`, async (t) => {
    const { k } = await ouvrirAtelier(t, {
      bible: { personnages: ['Ana', 'Bruno', 'Chloé'], lieux: ['La gare du Nord'], objets: ['Valise'], fils: ['La fuite', 'Le secret'] },
      avant: async ({ banc, chemin, scenes }) => {
        await banc('modifier_fiche', {
          chemin,
          id: scenes[0],
          fiche: {
            resume: 'Ana arrive à la gare et retrouve Bruno.', statut: 'a_relire', point_de_vue_id: 1, personnages: [1, 2],
            lieu_id: 1, objets: [2], fils: [1], date_histoire: 'Mars 1890', couleur: 'bleu',
          },
        });
        await banc('ajouter_commentaire', { chemin, noeudId: scenes[0], extrait: 'Le train entra en gare à l’heure où la ville s’éveillait encore, lente et grise.', rang: 0, texte: 'Trop long ?' });
        const id = await banc('ajouter_commentaire', { chemin, noeudId: scenes[0], extrait: 'chat', rang: 0, texte: '' });
        await banc('modifier_commentaire', { chemin, id, texte: 'Vu.', resolu: true });
        await banc('garder_version', { chemin, noeudId: scenes[0], nom: 'Avant réécriture' });
        await banc('garder_version', { chemin, noeudId: scenes[0], nom: '' });
      },
    });
    await mkdir(CAPTURES, { recursive: true });
    await k.evaluer((th) => { document.documentElement.dataset.theme = th; }, theme);
    await k.evaluer(() => document.fonts.ready);
    assert.deepEqual(await k.auditer('#inspecteur'), []);
    await k.page.screenshot({ path: join(CAPTURES, `inspecteur-haut-${theme}.png`) });
    await k.evaluer(() => { document.getElementById('inspecteur').scrollTop = 1e6; });
    await k.page.screenshot({ path: join(CAPTURES, `inspecteur-bas-${theme}.png`) });

    await k.evaluer(() => {
      window.__atelier.texte = 'Le chien dort près du poêle.\n\nAna entre, secoue la neige de son manteau et s’assied.';
    });
    await ouvrirComparaison(k, 2);
    assert.deepEqual(await k.auditer('dialog.fenetre-comparaison'), []);
    await k.page.screenshot({ path: join(CAPTURES, `comparaison-${theme}.png`) });
    await verifierPropre(k);
  });
}
