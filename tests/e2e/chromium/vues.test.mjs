// The row of views in Chromium, against the bench with a real book: the tabs and the reset, the
// corkboard with its drag and drop, the plot grid, continuous reading and the hosted screens.
//
// The workshop is not in the page yet: the test plays it. Its host (`window.__hote`) answers
// `etat` from the book's real `infos_livre` and `arbre_livre`, records `ouvrirScene` and
// `deplacer`, and `recharger` reads the book again and redraws the current view, as the workshop
// does.
//
// The book, made through the bench before the page uses it (a novel):
//
//   Partie 1 ── Chapitre 1 ── Scène 1  "Le *chat* dort." + the test's text
//           │             └── Scène 2
//           └── Chapitre 2    (no scene)
//   Partie 2 ── Chapitre 3 ── <b>x</b> (a title holding HTML) with the text `<img src=x onerror=alert(1)>`
//
// The pictures are written to KORVEX_CAPTURES (/tmp/korvex-captures by default), outside the
// repository, to be looked at.

import { after, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdir } from 'node:fs/promises';
import { join } from 'node:path';

import { CAPTURES, lancerChromium, lireTextes, ouvrirPourTest, verifierPropre } from './harnais.mjs';

const navigateur = await lancerChromium();
after(() => navigateur.close());

const { fr, en } = await lireTextes();
const TEXTES = { 'fr-FR': fr, 'en-GB': en };
const LANGUES = [
  { locale: 'fr-FR', nombre: (n) => new Intl.NumberFormat('fr-BE').format(n) },
  { locale: 'en-GB', nombre: (n) => new Intl.NumberFormat('en-GB').format(n) },
];
const remplir = (texte, vars) => texte.replace(/\{(\w+)\}/g, (_, k) => String(vars[k]));

const HTML = '<b>x</b>';
const IMAGE = '<img src=x onerror=alert(1)>';

/**
 * A bench, the book drawn above and the page with the views prepared by the test's host.
 * Answers { k, chemin, ids (by title), textes, banc(nom, args), envoyes(...noms), appels(nom) }.
 */
async function ouvrirVues(t, { locale = 'fr-FR', lectureSeule = false, avant, avantPage, scenesEnPlus = 0 } = {}) {
  const k = await ouvrirPourTest(navigateur, t, { cadreSeul: true, locale, contexte: { viewport: { width: 1280, height: 860 } }, avant: avantPage });
  const banc = k.bancOk;
  const chemin = join(k.banc.dossiers.home, 'Roman.korvex');
  await banc('nouveau_livre', { chemin, nouveau: { titre: 'Roman', genre: 'roman', chaine: ['Partie 1', 'Chapitre 1', 'Scène 1'] } });
  const depart = await banc('arbre_livre');
  const id = (liste, titre) => liste.find((n) => n.titre === titre).id;
  const [partie1, chapitre1, scene1] = ['Partie 1', 'Chapitre 1', 'Scène 1'].map((x) => id(depart, x));
  let precedente = scene1;
  for (let i = 2; i <= 2 + scenesEnPlus; i++)
    precedente = await banc('ajouter_noeud', { chemin, parentId: chapitre1, apresId: precedente, titres: [`Scène ${i}`] });
  // A chapter is made with a scene; deleting it leaves the chapter empty.
  const vide = await banc('ajouter_noeud', { chemin, parentId: partie1, apresId: chapitre1, titres: ['Chapitre 2', 'Vide'] });
  await banc('supprimer_noeud', { chemin, id: vide });
  await banc('ajouter_noeud', { chemin, parentId: null, apresId: partie1, titres: ['Partie 2', 'Chapitre 3', HTML] });
  const liste = await banc('arbre_livre');
  const ids = Object.fromEntries(liste.map((n) => [n.titre, n.id]));
  await banc('enregistrer_texte', { chemin, id: scene1, titre: 'Scène 1', texteMd: 'Le *chat* dort.\n\nLa **nuit** tombe.' });
  await banc('enregistrer_texte', { chemin, id: ids['Scène 2'], titre: 'Scène 2', texteMd: 'Le matin vient.' });
  await banc('enregistrer_texte', { chemin, id: ids[HTML], titre: HTML, texteMd: IMAGE });
  await avant?.({ banc, chemin, ids });
  if (lectureSeule) {
    await banc('fermer_livre');
    await banc('ouvrir_livre', { chemin, mode: 'lecture_seule' });
  }

  await k.evaluer(async (sceneId) => {
    const vues = await import('/atelier/vues.js');
    const hote = {
      vues,
      livre: null,
      liste: [],
      sceneId,
      appels: [],
      etat: () => ({ livre: hote.livre, liste: hote.liste, sceneId: hote.sceneId }),
      ouvrirScene: (id) => hote.appels.push(['ouvrirScene', id]),
      deplacer: (id, cible) => hote.appels.push(['deplacer', id, cible]),
      async recharger() {
        hote.appels.push(['recharger']);
        [hote.livre, hote.liste] = await Promise.all([korvex.invoke('infos_livre', {}), korvex.invoke('arbre_livre', {})]);
        if (vues.vueCourante() !== 'ecrire') await vues.rafraichirVue();
      },
    };
    window.__hote = hote;
    document.getElementById('ouverture')?.remove();
    document.getElementById('accueil').hidden = true;
    document.getElementById('atelier').hidden = false;
    vues.preparerVues(hote);
    vues.reinitialiserVues();
    [hote.livre, hote.liste] = await Promise.all([korvex.invoke('infos_livre', {}), korvex.invoke('arbre_livre', {})]);
    hote.appels = [];
  }, scene1);
  // What the module sends from here on; the host's own readings above are not counted.
  const premiere = (await k.commandes()).length;
  const envoyes = async (...noms) =>
    (await k.commandes()).slice(premiere).filter((c) => noms.length === 0 || noms.includes(c.nom));
  const appels = (nom) => k.evaluer((n) => window.__hote.appels.filter((a) => a[0] === n).map((a) => a.slice(1)), nom);
  return { k, chemin, ids, textes: TEXTES[locale], banc, envoyes, appels };
}

/** Shows a view through the module and waits until it is fully drawn. */
async function montrer(k, nom) {
  await k.evaluer((n) => window.__hote.vues.afficherVue(n), nom);
  await k.page.waitForFunction((n) => !document.getElementById(`vue-${n}`).hasAttribute('aria-busy'), nom);
}

// Without a selector, the whole page is audited.
const finir = (k, selecteur) => verifierPropre(k, selecteur ?? { page: true });

const ONGLETS = ['ecrire', 'tableau', 'intrigues', 'bible', 'notes', 'stats', 'lecture'];
const etatDesOnglets = (k) =>
  k.evaluer((noms) =>
    noms.map((n) => [
      n,
      document.getElementById(`onglet-${n}`).getAttribute('aria-selected'),
      document.getElementById(`vue-${n}`).hidden,
    ]),
  ONGLETS);

test('a tab click shows its view alone; a reset goes back to writing and empties every other view', async (t) => {
  const { k } = await ouvrirVues(t);
  const attendu = (courante) => ONGLETS.map((n) => [n, String(n === courante), n !== courante]);
  assert.deepEqual(await etatDesOnglets(k), attendu('ecrire'));
  for (const nom of ['tableau', 'intrigues', 'lecture', 'stats', 'ecrire']) {
    await k.page.click(`#onglet-${nom}`);
    await k.page.waitForFunction((n) => window.__hote.vues.vueCourante() === n, nom);
    assert.deepEqual(await etatDesOnglets(k), attendu(nom));
  }
  await montrer(k, 'lecture');
  assert.ok((await k.texte('vue-lecture')).includes('Le matin vient.'));
  await montrer(k, 'tableau');
  await k.evaluer(() => document.getElementById('vue-stats').append(document.createElement('p')));

  await k.evaluer(() => window.__hote.vues.reinitialiserVues());
  assert.equal(await k.evaluer(() => window.__hote.vues.vueCourante()), 'ecrire');
  assert.deepEqual(await etatDesOnglets(k), attendu('ecrire'));
  const contenus = await k.evaluer(() =>
    ['tableau', 'intrigues', 'bible', 'notes', 'stats', 'lecture'].map((n) => [
      n,
      [...document.getElementById(`vue-${n}`).children].map((e) => e.id || e.tagName),
    ]),
  );
  assert.deepEqual(contenus, [
    ['tableau', []],
    ['intrigues', []],
    ['bible', []],
    ['notes', []],
    ['stats', ['btn-objectifs']],
    ['lecture', []],
  ]);
  // An unknown name changes nothing.
  await k.evaluer(() => window.__hote.vues.afficherVue('inconnue'));
  assert.equal(await k.evaluer(() => window.__hote.vues.vueCourante()), 'ecrire');
  await finir(k);
});

test('with no open book, no view draws anything and no command is sent', async (t) => {
  const { k, envoyes } = await ouvrirVues(t);
  await k.evaluer(async () => {
    window.__hote.livre = null;
    for (const n of ['tableau', 'intrigues', 'lecture']) await window.__hote.vues.afficherVue(n);
  });
  assert.equal(await k.evaluer(() => document.getElementById('vue-tableau').childElementCount), 0);
  assert.equal(await k.evaluer(() => document.getElementById('vue-lecture').childElementCount), 0);
  assert.deepEqual(await envoyes(), []);
  await finir(k);
});

for (const { locale, nombre } of LANGUES) {
  test(`the corkboard shows a column per chapter under its part, and cards with their summary, status and words (${locale})`, async (t) => {
    const { k, ids, textes } = await ouvrirVues(t, {
      locale,
      avant: async ({ banc, chemin, ids }) => {
        const fiche = await banc('lire_fiche', { id: ids['Scène 2'] });
        await banc('modifier_fiche', { chemin, id: ids['Scène 2'], fiche: { ...fiche, resume: `Un ${HTML} résumé`, statut: 'a_relire', couleur: 'rouge' } });
      },
    });
    await montrer(k, 'tableau');
    const colonnes = await k.evaluer(() =>
      [...document.querySelectorAll('#vue-tableau .colonne')].map((c) => ({
        parent: c.querySelector('.parent-colonne')?.textContent ?? null,
        titre: c.querySelector('.titre-colonne').textContent,
        cartes: [...c.querySelectorAll('.carte')].map((x) => ({
          classes: x.className,
          titre: x.querySelector('.titre-carte').textContent,
          resume: x.querySelector('.resume').textContent,
          pied: [...x.querySelectorAll('.pied-carte span')].map((s) => s.textContent),
          tab: x.tabIndex,
          glissable: x.draggable,
        })),
      })),
    );
    const mots = (n) => remplir(textes['atelier.mots'], { n: nombre(n) });
    const sansResume = textes['tableau.sans_resume'];
    assert.deepEqual(colonnes, [
      {
        parent: 'Partie 1',
        titre: 'Chapitre 1',
        cartes: [
          { classes: 'carte couleur-aucune actif', titre: 'Scène 1', resume: sansResume, pied: [textes['statut.brouillon'], mots(6)], tab: 0, glissable: true },
          { classes: 'carte couleur-rouge', titre: 'Scène 2', resume: `Un ${HTML} résumé`, pied: [textes['statut.a_relire'], mots(3)], tab: 0, glissable: true },
        ],
      },
      { parent: 'Partie 1', titre: 'Chapitre 2', cartes: [] },
      {
        parent: 'Partie 2',
        titre: 'Chapitre 3',
        cartes: [{ classes: 'carte couleur-aucune', titre: HTML, resume: sansResume, pied: [textes['statut.brouillon'], mots(3)], tab: 0, glissable: true }],
      },
    ]);
    assert.equal(await k.evaluer(() => document.querySelectorAll('#vue-tableau b, #vue-tableau img').length), 0);

    // A click opens the scene in the writing view; so does Enter on a card reached by the keyboard.
    await k.page.click(`#vue-tableau .carte[data-id="${ids['Scène 2']}"]`);
    await k.page.waitForFunction(() => window.__hote.appels.length === 1);
    assert.equal(await k.evaluer(() => window.__hote.vues.vueCourante()), 'ecrire');
    await montrer(k, 'tableau');
    await k.page.focus('#onglet-lecture');
    for (let i = 0; i < 5 && !(await k.evaluer(() => document.activeElement.matches('.carte'))); i++) await k.page.keyboard.press('Tab');
    assert.equal(await k.evaluer(() => document.activeElement.dataset.id), String(ids['Scène 1']));
    await k.page.keyboard.press('Enter');
    await k.page.waitForFunction(() => window.__hote.appels.length === 2);
    assert.deepEqual(await k.evaluer(() => window.__hote.appels), [['ouvrirScene', ids['Scène 2']], ['ouvrirScene', ids['Scène 1']]]);
    await montrer(k, 'tableau');
    await finir(k, '#vue-tableau');
  });
}

test('a dragged card lands before or after a card, or at the end of a chapter one level up; nowhere else', async (t) => {
  const { k, ids, appels } = await ouvrirVues(t);
  await montrer(k, 'tableau');
  const carte = (titre) => `#vue-tableau .carte[data-id="${ids[titre]}"]`;
  const colonne = (titre) => `#vue-tableau .colonne[data-id="${ids[titre]}"]`;
  const haut = { x: 20, y: 4 };
  const bas = async (sel) => ({ x: 20, y: (await k.page.locator(sel).boundingBox()).height - 4 });
  const cas = [
    { de: 'Scène 2', vers: carte('Scène 1'), position: haut, cible: { parentId: ids['Chapitre 1'], index: 0 } },
    { de: 'Scène 1', vers: carte(HTML), position: await bas(carte(HTML)), cible: { parentId: ids['Chapitre 3'], index: 1 } },
    { de: 'Scène 1', vers: colonne('Chapitre 2'), position: { x: 40, y: 60 }, cible: { parentId: ids['Chapitre 2'], index: 0 } },
  ];
  for (const { de, vers, position, cible } of cas) {
    await k.page.dragAndDrop(carte(de), vers, { targetPosition: position });
    assert.deepEqual((await appels('deplacer')).at(-1), [ids[de], cible], `${de} → ${vers}`);
  }
  // On itself, or on the chapter it is already in at its end: the same place, not a target it refuses…
  const avant = (await appels('deplacer')).length;
  await k.page.dragAndDrop(carte('Scène 1'), carte('Scène 1'), { targetPosition: haut });
  assert.equal((await appels('deplacer')).length, avant);

  // The marks follow the pointer and go away once the drag ends.
  const marques = await k.evaluer(
    async ({ source, cibleCarte }) => {
      const racine = document.getElementById('vue-tableau');
      const c = racine.querySelector(source);
      const transfert = new DataTransfer();
      c.dispatchEvent(new DragEvent('dragstart', { bubbles: true, dataTransfer: transfert }));
      const vers = racine.querySelector(cibleCarte);
      const cadre = vers.getBoundingClientRect();
      vers.dispatchEvent(new DragEvent('dragover', { bubbles: true, cancelable: true, dataTransfer: transfert, clientY: cadre.top + 2 }));
      const pendant = [c.className, vers.className];
      c.dispatchEvent(new DragEvent('dragend', { bubbles: true, dataTransfer: transfert }));
      return { pendant, apres: racine.querySelectorAll('.glisse, .avant, .apres, .dans').length };
    },
    { source: carte('Scène 1'), cibleCarte: carte('Scène 2') },
  );
  assert.deepEqual(marques, { pendant: [`carte couleur-aucune actif glisse`, 'carte couleur-aucune avant'], apres: 0 });
  await finir(k, '#vue-tableau');
});

test('a book of one level gets one column titled with the book; with no scene, the corkboard says so', async (t) => {
  const { k } = await ouvrirVues(t);
  const titres = await k.evaluer(async () => {
    const hote = window.__hote;
    const [scene] = hote.liste.filter((n) => n.niveau === 2);
    hote.livre = { ...hote.livre, niveaux: 1, titre: 'Recueil' };
    hote.liste = [{ ...scene, parent_id: null, niveau: 0, ordre: 1 }];
    await hote.vues.afficherVue('tableau');
    const un = [...document.querySelectorAll('#vue-tableau .titre-colonne, #vue-tableau .parent-colonne, #vue-tableau .titre-carte')].map((e) => e.textContent);
    hote.livre = { ...hote.livre, niveaux: 3 };
    hote.liste = [];
    await hote.vues.rafraichirVue();
    return [un, document.getElementById('vue-tableau').textContent];
  });
  assert.deepEqual(titres, [['Recueil', 'Scène 1'], fr['tableau.vide']]);
  await finir(k, '#vue-tableau');
});

for (const { locale } of LANGUES) {
  test(`the plot grid links and unlinks by a click through the scene's card and redraws the open scene's card (${locale})`, async (t) => {
    const { k, ids, textes, banc, envoyes, chemin } = await ouvrirVues(t, {
      locale,
      avant: async ({ banc, chemin }) => {
        await banc('ajouter_fil', { chemin, nom: 'Vengeance', couleur: 'rouge' });
        await banc('ajouter_fil', { chemin, nom: HTML, couleur: '' });
      },
    });
    // The inspector shows the open scene, as in the workshop.
    await k.evaluer(async ([chemin, id]) => (await import('/manuscrit/inspecteur.js')).afficherFiche(id, { chemin, lecture_seule: false }), [chemin, ids['Scène 1']]);
    await montrer(k, 'intrigues');
    const lire = () =>
      k.evaluer(() => ({
        aide: document.querySelector('#vue-intrigues > .aide').textContent,
        tete: [...document.querySelectorAll('#vue-intrigues thead th')].map((th) => [th.textContent, th.title]),
        lignes: [...document.querySelectorAll('#vue-intrigues tbody tr')].map((tr) => ({
          nom: tr.querySelector('.nom').textContent,
          suppr: tr.querySelector('.supprimer-fil').getAttribute('aria-label'),
          cases: [...tr.querySelectorAll('.case')].map((c) => [c.getAttribute('aria-pressed'), c.getAttribute('aria-label'), c.classList.contains('present')]),
        })),
      }));
    const grille = await lire();
    assert.equal(grille.aide, textes['intrigues.aide']);
    assert.deepEqual(grille.tete, [[textes['intrigues.fil'], ''], ['1', 'Scène 1'], ['2', 'Scène 2'], ['3', HTML]]);
    assert.deepEqual(grille.lignes[1], {
      nom: HTML,
      suppr: `${textes['intrigues.supprimer']} : ${HTML}`,
      cases: ['Scène 1', 'Scène 2', HTML].map((s) => ['false', `${HTML} — ${s}`, false]),
    });

    const cases = (fil) => `#vue-intrigues tbody tr:nth-child(${fil}) .case`;
    const depart = (await envoyes()).length;
    await k.page.locator(cases(2)).nth(0).click();
    await k.page.waitForFunction(() => document.querySelector('#vue-intrigues tbody tr:nth-child(2) .case').classList.contains('present'));
    await k.page.locator(cases(1)).nth(0).click();
    await k.page.waitForFunction(() => document.querySelector('#vue-intrigues tbody tr:nth-child(1) .case').classList.contains('present'));
    assert.deepEqual((await banc('lire_fiche', { id: ids['Scène 1'] })).fils, [1, 2]);
    const modifications = (await envoyes('modifier_fiche')).map((c) => c.args.fiche.fils);
    assert.deepEqual(modifications, [[2], [2, 1]]);
    // The inspector read the open scene's card again after each change.
    const lectures = (await envoyes()).slice(depart).filter((c) => c.nom === 'lire_fiche').length;
    assert.equal(lectures, 4);
    // Once more: unlinked, and the focus stays on the cell for the keyboard.
    await k.page.locator(cases(2)).nth(0).click();
    await k.page.waitForFunction(() => !document.querySelector('#vue-intrigues tbody tr:nth-child(2) .case').classList.contains('present'));
    assert.deepEqual((await banc('lire_fiche', { id: ids['Scène 1'] })).fils, [1]);
    assert.equal(await k.evaluer(() => document.activeElement.getAttribute('aria-pressed')), 'false');
    // A scene not shown in the inspector: only its card is written.
    await k.page.locator(cases(1)).nth(2).click();
    await k.page.waitForFunction(() => document.querySelectorAll('#vue-intrigues tbody tr:nth-child(1) .case.present').length === 2);
    assert.deepEqual((await banc('lire_fiche', { id: ids[HTML] })).fils, [1]);
    assert.equal(await k.evaluer(() => document.querySelectorAll('#vue-intrigues b').length), 0);
    await finir(k, '#vue-intrigues');
  });
}

test('a thread is renamed by a double click, deleted after the question, added by Enter', async (t) => {
  const { k, envoyes } = await ouvrirVues(t, {
    avant: async ({ banc, chemin }) => {
      await banc('ajouter_fil', { chemin, nom: 'Vengeance', couleur: 'rouge' });
      await banc('ajouter_fil', { chemin, nom: 'Amour', couleur: '' });
    },
  });
  await montrer(k, 'intrigues');
  const noms = () => k.evaluer(() => [...document.querySelectorAll('#vue-intrigues tbody .nom')].map((n) => n.textContent));
  const renommer = async (ligne, valeur, touche) => {
    await k.page.dblclick(`#vue-intrigues tbody tr:nth-child(${ligne}) .nom`);
    await k.page.fill('#vue-intrigues .renommer-fil', valeur);
    if (touche) await k.page.keyboard.press(touche);
    else await k.page.focus('#vue-intrigues .nouveau-fil');
    await k.page.waitForSelector('#vue-intrigues .renommer-fil', { state: 'detached' });
  };
  await renommer(1, '  Revanche  ', 'Enter');
  await renommer(2, 'Passion', 'Escape');
  await renommer(2, '   ', 'Enter');
  await renommer(2, 'Amour', 'Enter');
  await renommer(2, 'Passion');
  await k.page.waitForFunction(() => document.querySelectorAll('#vue-intrigues tbody .nom')[1]?.textContent === 'Passion');
  assert.deepEqual(
    (await envoyes('modifier_fil')).map((c) => c.args),
    [
      { chemin: (await envoyes('modifier_fil'))[0].args.chemin, id: 1, nom: 'Revanche', couleur: 'rouge' },
      { chemin: (await envoyes('modifier_fil'))[0].args.chemin, id: 2, nom: 'Passion', couleur: '' },
    ],
  );
  assert.deepEqual(await noms(), ['Revanche', 'Passion']);

  // The question: "Cancel" keeps the thread, "Delete" removes it.
  for (const [reponse, restent] of [[false, ['Revanche', 'Passion']], [true, ['Passion']]]) {
    await k.repondre(reponse);
    await k.page.click('#vue-intrigues tbody tr:nth-child(1) .supprimer-fil');
    await k.page.waitForFunction((n) => document.querySelectorAll('#vue-intrigues tbody tr').length === n, restent.length);
    assert.deepEqual(await noms(), restent);
  }
  const question = (await k.journal()).filter((j) => j.type === 'ask' || j.quoi === 'ask' || JSON.stringify(j).includes('Revanche'));
  assert.ok(JSON.stringify(question).includes(remplir(fr['intrigues.supprimer_question'], { nom: 'Revanche' })));
  assert.deepEqual((await envoyes('supprimer_fil')).map((c) => c.args.id), [1]);

  // A blank name adds nothing; Enter twice adds once.
  await k.page.fill('#vue-intrigues .nouveau-fil', '   ');
  await k.page.press('#vue-intrigues .nouveau-fil', 'Enter');
  await k.page.fill('#vue-intrigues .nouveau-fil', ' Secret ');
  await k.page.press('#vue-intrigues .nouveau-fil', 'Enter');
  await k.page.press('#vue-intrigues .nouveau-fil', 'Enter').catch(() => {});
  await k.page.waitForFunction(() => document.querySelectorAll('#vue-intrigues tbody tr').length === 2);
  assert.deepEqual((await envoyes('ajouter_fil')).map((c) => [c.args.nom, c.args.couleur]), [['Secret', '']]);
  assert.equal(await k.evaluer(() => document.querySelector('#vue-intrigues .nouveau-fil').value), '');
  await finir(k, '#vue-intrigues');
});

test('a thread last seen ten scenes or more before the end is marked as dropped', async (t) => {
  // Scènes 1 to 11 in chapter 1, then the scene of chapter 3: 12 scenes.
  const { k, ids } = await ouvrirVues(t, {
    scenesEnPlus: 9,
    avant: async ({ banc, chemin, ids }) => {
      for (const [nom, scene] of [['Premier', 'Scène 1'], ['Troisième', 'Scène 3'], ['Aucun', null]]) {
        const fil = await banc('ajouter_fil', { chemin, nom, couleur: '' });
        if (!scene) continue;
        const fiche = await banc('lire_fiche', { id: ids[scene] });
        await banc('modifier_fiche', { chemin, id: ids[scene], fiche: { ...fiche, fils: [fil] } });
      }
    },
  });
  assert.ok(ids['Scène 11']);
  await montrer(k, 'intrigues');
  const lignes = await k.evaluer(() =>
    [...document.querySelectorAll('#vue-intrigues tbody tr')].map((tr) => [
      tr.querySelector('.nom').textContent,
      tr.classList.contains('abandonne'),
      tr.querySelector('.note-abandon')?.textContent ?? null,
    ]),
  );
  assert.deepEqual(lignes, [
    ['Premier', true, remplir(fr['intrigues.abandonne'], { titre: 'Scène 1' })],
    ['Troisième', false, null],
    ['Aucun', false, null],
  ]);
  await finir(k, '#vue-intrigues');
});

test('on a read-only book the grid offers no change, and the corkboard still opens scenes', async (t) => {
  const { k, ids, envoyes } = await ouvrirVues(t, {
    lectureSeule: true,
    avant: ({ banc, chemin }) => banc('ajouter_fil', { chemin, nom: 'Vengeance', couleur: '' }),
  });
  await montrer(k, 'intrigues');
  const etat = await k.evaluer(() => ({
    cases: [...document.querySelectorAll('#vue-intrigues .case')].map((c) => c.disabled),
    suppr: document.querySelectorAll('#vue-intrigues .supprimer-fil').length,
    champ: document.querySelector('#vue-intrigues .nouveau-fil').disabled,
  }));
  assert.deepEqual(etat, { cases: [true, true, true], suppr: 0, champ: true });
  await k.page.dblclick('#vue-intrigues tbody .nom');
  assert.equal(await k.evaluer(() => document.querySelectorAll('#vue-intrigues .renommer-fil').length), 0);
  assert.deepEqual(await envoyes('modifier_fil', 'modifier_fiche', 'ajouter_fil', 'supprimer_fil'), []);
  await finir(k, '#vue-intrigues');

  await montrer(k, 'tableau');
  await k.page.click(`#vue-tableau .carte[data-id="${ids['Scène 2']}"]`);
  await k.page.waitForFunction(() => window.__hote.appels.length === 1);
  assert.deepEqual(await k.evaluer(() => window.__hote.appels), [['ouvrirScene', ids['Scène 2']]]);
});

for (const { locale } of LANGUES) {
  test(`continuous reading shows the book's headings and scene texts in order, as text (${locale})`, async (t) => {
    const { k, ids, textes } = await ouvrirVues(t, { locale });
    await montrer(k, 'lecture');
    const page = await k.evaluer(() =>
      [...document.querySelectorAll('#vue-lecture > .aide, #vue-lecture article > *')].map((e) => [
        e.tagName.toLowerCase(),
        e.className,
        e.tagName === 'DIV' ? e.innerHTML : e.textContent,
      ]),
    );
    const scene = locale === 'fr-FR' ? 'scène' : 'scene';
    assert.deepEqual(page, [
      ['p', 'aide', remplir(textes['lecture.aide'], { scene })],
      ['h1', 'titre-livre', 'Roman'],
      ['h2', 'titre-lecture', 'Partie 1'],
      ['h3', 'titre-lecture', 'Chapitre 1'],
      ['div', 'scene-lecture', '<p>Le <em>chat</em> dort.</p><p>La <strong>nuit</strong> tombe.</p>'],
      ['p', 'separateur', textes['export.separateur']],
      ['div', 'scene-lecture', '<p>Le matin vient.</p>'],
      ['h3', 'titre-lecture', 'Chapitre 2'],
      ['h2', 'titre-lecture', 'Partie 2'],
      ['h3', 'titre-lecture', 'Chapitre 3'],
      ['div', 'scene-lecture', '<p>&lt;img src=x onerror=alert(1)&gt;</p>'],
    ]);
    const titres = await k.evaluer(() => [...document.querySelectorAll('#vue-lecture .scene-lecture')].map((b) => [b.title, b.tabIndex]));
    assert.deepEqual(titres[2], [remplir(textes['lecture.ouvrir'], { titre: HTML }), 0]);
    await finir(k, '#vue-lecture');

    await k.page.dblclick('#vue-lecture .scene-lecture >> nth=1');
    await k.page.waitForFunction(() => window.__hote.appels.length === 1);
    await montrer(k, 'lecture');
    await k.page.focus('#vue-lecture .scene-lecture >> nth=2');
    await k.page.keyboard.press('Enter');
    await k.page.waitForFunction(() => window.__hote.appels.length === 2);
    assert.deepEqual(await k.evaluer(() => window.__hote.appels), [['ouvrirScene', ids['Scène 2']], ['ouvrirScene', ids[HTML]]]);
    assert.equal(await k.evaluer(() => window.__hote.vues.vueCourante()), 'ecrire');
  });
}

test('a long view drawn in slices stops when another view is shown or the book is reset', async (t) => {
  const { k } = await ouvrirVues(t);
  const compte = await k.evaluer(async () => {
    const hote = window.__hote;
    // A corkboard of 3,000 chapters, one card each: far more than one slice.
    const liste = [];
    for (let c = 1; c <= 3000; c++) {
      liste.push({ id: c, parent_id: null, niveau: 0, ordre: c, titre: `Chapitre ${c}`, mots: 0, resume: '', statut: 'idee', couleur: '' });
      liste.push({ id: 10000 + c, parent_id: c, niveau: 1, ordre: 1, titre: `Scène ${c}`, mots: 5, resume: 'x', statut: 'idee', couleur: '' });
    }
    hote.livre = { ...hote.livre, niveaux: 2 };
    hote.liste = liste;
    const racine = document.getElementById('vue-tableau');
    const image = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
    const resultat = {};
    for (const [nom, arreter] of [
      ['vue', () => hote.vues.afficherVue('ecrire')],
      ['reset', () => hote.vues.reinitialiserVues()],
    ]) {
      const fin = hote.vues.afficherVue('tableau');
      await image();
      const pendant = racine.querySelectorAll('.colonne').length;
      const occupe = racine.getAttribute('aria-busy');
      await arreter();
      await fin;
      const apres = racine.querySelectorAll('.colonne').length;
      for (let i = 0; i < 5; i++) await image();
      resultat[nom] = { commence: pendant > 0, inacheve: pendant < 3000, occupe, fige: racine.querySelectorAll('.colonne').length === apres, libre: !racine.hasAttribute('aria-busy') };
    }
    return resultat;
  });
  const attendu = { commence: true, inacheve: true, occupe: 'true', fige: true, libre: true };
  assert.deepEqual(compte, { vue: attendu, reset: attendu });
  assert.deepEqual(k.erreurs, []);
});

test('a redraw keeps the reading position and the focused scene', async (t) => {
  const { k } = await ouvrirVues(t, {
    avant: async ({ banc, chemin, ids }) => {
      const long = Array.from({ length: 120 }, (_, i) => `Paragraphe ${i} du texte.`).join('\n\n');
      await banc('enregistrer_texte', { chemin, id: ids['Scène 2'], titre: 'Scène 2', texteMd: long });
    },
  });
  await montrer(k, 'lecture');
  // Where the second scene's text stands in the view, and which scene has the focus.
  const place = () =>
    k.evaluer(() => {
      const bloc = document.querySelectorAll('#vue-lecture .scene-lecture')[1];
      const haut = document.getElementById('vue-lecture').getBoundingClientRect().top;
      return [Math.round(bloc.getBoundingClientRect().top - haut), document.activeElement.dataset.cle];
    });
  await k.evaluer(() => {
    const racine = document.getElementById('vue-lecture');
    const bloc = document.querySelectorAll('#vue-lecture .scene-lecture')[1];
    racine.scrollTop = bloc.offsetTop - racine.offsetTop + 1500;
    bloc.focus({ preventScroll: true });
  });
  const avant = await place();
  assert.ok(avant[0] < -1000, String(avant));
  await k.evaluer(() => window.__hote.recharger());
  await k.page.waitForFunction(() => !document.getElementById('vue-lecture').hasAttribute('aria-busy'));
  assert.deepEqual(await place(), avant);
  assert.deepEqual(k.erreurs, []);
});

// Stand-ins for the hosted screens and the inspector, served in place of their modules: each
// records its calls in `window.__appelsHotes`.
const MODULES_HOTES = {
  'bible.js': ['preparerBible', 'dessinerBible', 'enregistrerPersonnage', 'montrerPersonnage', 'montrerElement', 'reinitialiserBible'],
  'notes.js': ['preparerNotes', 'dessinerNotes', 'enregistrerNote', 'montrerNote', 'reinitialiserNotes', 'dessinerACote', 'basculerACote'],
  'statistiques.js': ['majProgression', 'preparerStatistiques', 'dessinerStatistiques'],
  'inspecteur.js': ['afficherFiche', 'enregistrerFiche', 'redessinerFiche', 'preparerInspecteur', 'reinitialiserFiche', 'commenterSelection'],
};
const remplacant = (noms) =>
  noms
    .map(
      (n) => `export function ${n}(...a) {
  (window.__appelsHotes ??= []).push([${JSON.stringify(n)}, ...a.map((x) => (x && typeof x === 'object' ? Object.keys(x).sort().join(',') : x))]);
  if (${JSON.stringify(n)} === 'dessinerBible' && window.__echecBible) return Promise.reject('Bible en panne');
  return ${JSON.stringify(n)}.startsWith('enregistrer') ? Promise.resolve(true) : Promise.resolve();
}`,
    )
    .join('\n');

test('the hosted screens are prepared, drawn, flushed when left and reset, as the row of views calls them', async (t) => {
  const { k } = await ouvrirVues(t, {
    avantPage: async ({ page }) => {
      for (const [fichier, noms] of Object.entries(MODULES_HOTES))
        await page.route(`**/${fichier}`, (r) => r.fulfill({ contentType: 'text/javascript', body: remplacant(noms) }));
    },
  });
  const appels = async () => k.evaluer(() => window.__appelsHotes.splice(0));
  assert.deepEqual(await appels(), [
    ['preparerBible', 'etat,ouvrir'],
    ['preparerStatistiques', 'etat,recharger'],
    ['preparerNotes', 'ecrire,etat'],
    ['reinitialiserBible'],
    ['reinitialiserNotes'],
  ]);
  const pas = [
    ['bible', [['dessinerBible']]],
    ['tableau', [['enregistrerPersonnage'], ['redessinerFiche']]],
    ['notes', [['dessinerNotes']]],
    ['notes', [['dessinerNotes']]],
    ['stats', [['enregistrerNote'], ['dessinerStatistiques']]],
    ['ecrire', [['dessinerACote']]],
  ];
  for (const [vue, attendu] of pas) {
    await k.evaluer((v) => window.__hote.vues.afficherVue(v), vue);
    assert.deepEqual(await appels(), attendu, vue);
  }
  // The notes' "write" shows the writing view; the bible's "open" shows it, then opens the scene.
  await montrer(k, 'tableau');
  await appels();
  await k.evaluer(() => window.__hote.vues.ouvrir(7));
  assert.deepEqual(await k.evaluer(() => [window.__hote.vues.vueCourante(), window.__hote.appels]), ['ecrire', [['ouvrirScene', 7]]]);

  // A failed drawing is shown in the error dialog.
  await k.evaluer(() => (window.__echecBible = true));
  await k.repondre(null);
  await k.evaluer(() => window.__hote.vues.afficherVue('bible'));
  const dialogues = JSON.stringify(await k.journal());
  assert.ok(dialogues.includes('Bible en panne'), dialogues);
  await k.evaluer(() => window.__hote.vues.reinitialiserVues());
  assert.deepEqual((await appels()).filter((a) => a[0].startsWith('reinitialiser')), [['reinitialiserBible'], ['reinitialiserNotes']]);
  await verifierPropre(k);
});

test('the corkboard, the plot grid and the reading page in the three schemes', async (t) => {
  const { k } = await ouvrirVues(t, {
    avant: async ({ banc, chemin, ids }) => {
      await banc('ajouter_fil', { chemin, nom: 'Vengeance', couleur: '' });
      await banc('ajouter_fil', { chemin, nom: 'Le secret du phare', couleur: '' });
      const fiche = await banc('lire_fiche', { id: ids['Scène 2'] });
      await banc('modifier_fiche', { chemin, id: ids['Scène 2'], fiche: { ...fiche, resume: 'Elle revient au port.', couleur: 'vert', statut: 'termine', fils: [1, 2] } });
    },
  });
  const dossier = join(CAPTURES, 'vues');
  await mkdir(dossier, { recursive: true });
  for (const theme of ['clair', 'sombre', 'sepia']) {
    await k.evaluer((th) => (document.documentElement.dataset.theme = th), theme);
    for (const vue of ['tableau', 'intrigues', 'lecture']) {
      await montrer(k, vue);
      await k.page.screenshot({ path: join(dossier, `${vue}-${theme}.png`) });
      assert.deepEqual(await k.auditer(`#vue-${vue}`), [], `${vue} ${theme}`);
    }
  }
  assert.deepEqual(k.erreurs, []);
});
