// The author's text in the real program's web view: typed into a scene, saved by a change of
// scene, the book closed and opened again from the recent books, the editor shows what it showed
// before, paragraph by paragraph and mark by mark. The inputs are the risky ones that the same
// journey in Chromium types (tests/documents.mjs); this web view has its own keyboard, selection
// and clipboard paths.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

import { SAISIES_RISQUEES } from '../../documents.mjs';
import { curseurEnFinDeTexte, delaiTest, ecouterIncidents, nouveauxDossiers, ouvrirProgramme, secondLancement } from './outils.mjs';

// The entries typed here, by their first paragraph: one of each kind of risk.
const CHOISIES = ['1) Acheter du pain', '2.', 'Tom &amp; Jerry', '__init__', '  deux espaces', 'les anti-héros', 'Avant\n# titre'];
const SAISIES = SAISIES_RISQUEES.filter((s) => CHOISIES.includes(s.paragraphes[0]));

// What the editor shows: its blocks ([tag, text], a forced line break as "\n") and the text runs
// in italics or bold ([text, [tags]]), read from the view's own elements.
const lireEditeur = `
  const racine = document.querySelector('#editeur .ProseMirror');
  const texte = (n) => n.nodeType === Node.TEXT_NODE ? n.data
    : n.nodeName === 'BR' ? (n.classList.contains('ProseMirror-trailingBreak') ? '' : '\\n')
    : [...n.childNodes].map(texte).join('');
  const marques = [];
  const parcours = document.createTreeWalker(racine, NodeFilter.SHOW_TEXT);
  for (let n = parcours.nextNode(); n; n = parcours.nextNode()) {
    const m = [];
    for (let e = n.parentElement; e !== racine; e = e.parentElement) {
      if (e.nodeName === 'EM' || e.nodeName === 'STRONG') m.unshift(e.nodeName.toLowerCase());
    }
    if (m.length) marques.push([n.data, m]);
  }
  return { blocs: [...racine.children].map((b) => [b.nodeName.toLowerCase(), texte(b)]), marques };`;

// WebDriver's names of the keys that the table's combinations use.
const TOUCHES = { Control: '\uE009', Shift: '\uE008', Enter: '\uE007' };

async function presser(session, combinaison) {
  const touches = combinaison.split('+').map((t) => TOUCHES[t] ?? t);
  await session.commande('POST', '/actions', {
    actions: [{
      type: 'key',
      id: 'clavier',
      actions: [...touches.map((value) => ({ type: 'keyDown', value })), ...touches.reverse().map((value) => ({ type: 'keyUp', value }))],
    }],
  });
  await session.commande('DELETE', '/actions');
}

// Sets the typing rules through the settings dialog, as the author does.
async function reglerTypographie(session, oui) {
  await session.cliquer(await session.element('#btn-reglages'));
  await session.attendre("document.getElementById('fenetre-reglages').open");
  if (await session.executer("return document.getElementById('reglage-typographie').checked") !== oui) {
    await session.cliquer(await session.element('#reglage-typographie'));
  }
  await session.cliquer(await session.element('#fenetre-reglages button[type="submit"]'));
  await session.attendre("!document.getElementById('fenetre-reglages').open");
  await session.executer(curseurEnFinDeTexte);
}

const coller = `
  const [html] = arguments;
  const donnees = new DataTransfer();
  donnees.setData('text/html', html);
  document.querySelector('#editeur .ProseMirror').dispatchEvent(
    new ClipboardEvent('paste', { clipboardData: donnees, bubbles: true, cancelable: true }));`;

const ligneDuClasseur = (titre) =>
  `[...document.querySelectorAll('#arbre .ligne')].find((l) => l.querySelector('.titre')?.textContent === ${JSON.stringify(titre)})`;

async function choisirScene(session, titre) {
  // The binder redraws its rows while a book settles: a row found just before may be gone.
  for (;;) {
    try {
      const id = await session.executer(`return ${ligneDuClasseur(titre)}.dataset.id`);
      await session.cliquer(await session.element(`#arbre .ligne[data-id="${id}"] .titre`));
      break;
    } catch (e) {
      if (e.code !== 'stale element reference') throw e;
    }
  }
  await session.attendre(`document.getElementById('titre-scene').value === ${JSON.stringify(titre)}`);
}

test('a scene typed in the program shows the same text and marks after a save, a close and a reopening', { timeout: delaiTest }, async () => {
  assert.equal(SAISIES.length, CHOISIES.length);
  const dossiers = nouveauxDossiers();
  const livre = path.join(dossiers.home, 'Documents', 'Korvex', 'Essai.korvex');
  fs.mkdirSync(path.dirname(livre), { recursive: true });
  // The backups advice counts as given: no native question comes after the opening.
  fs.mkdirSync(path.join(dossiers.config, 'app.korvex'), { recursive: true });
  fs.writeFileSync(path.join(dossiers.config, 'app.korvex', 'config.json'), JSON.stringify({ conseil_disque_vu: true }));
  const p = await ouvrirProgramme(dossiers).catch((e) => {
    dossiers.supprimer();
    throw e;
  });
  try {
    const { session } = p;
    // The book is made by the commands the new-book wizard sends once its native save dialog
    // has answered, which nothing here can answer.
    const nouveau = { titre: 'Essai', genre: 'roman', objectif_total: null, objectif_niveau0: null, chaine: ['Chapitre 1', 'Scène 1'] };
    assert.equal((await session.invoquer('nouveau_livre', { chemin: livre, nouveau })).erreur, undefined);
    const arbre = (await session.invoquer('arbre_livre')).ok;
    const id = (titre) => arbre.find((n) => n.titre === titre).id;
    const scene = id('Scène 1');
    assert.equal((await session.invoquer('ajouter_noeud', { chemin: livre, parentId: id('Chapitre 1'), apresId: scene, titres: ['Scène 2'] })).erreur, undefined);
    assert.deepEqual(await session.invoquer('fermer_livre'), { ok: null });
    // Welcome screens seen; then the book opened as the system opens a file with Korvex.
    await session.executer("localStorage.setItem('korvex.bienvenue', '1')");
    await session.naviguer('korvex://app/index.html');
    await session.attendre("document.body.dataset.pret === 'oui'");
    await session.executer(ecouterIncidents);
    assert.equal((await secondLancement(dossiers, [livre], dossiers.home)).code, 0);
    const atelierPret = "document.getElementById('livre-titre').textContent === 'Essai' && !document.getElementById('atelier').hidden && !document.getElementById('ouverture')";
    await session.attendre(atelierPret);
    await choisirScene(session, 'Scène 1');

    await session.executer(curseurEnFinDeTexte);
    const editeur = await session.element('#editeur .ProseMirror');
    let typographie = await session.executer("return JSON.parse(localStorage.getItem('korvex.reglages') ?? '{}').typographie ?? true");
    for (const [n, saisie] of SAISIES.entries()) {
      if (n > 0) await presser(session, 'Enter');
      if (saisie.typographie !== typographie) {
        await reglerTypographie(session, saisie.typographie);
        typographie = saisie.typographie;
      }
      for (const frappe of saisie.frappes) {
        if (typeof frappe === 'string') await session.commande('POST', `/element/${editeur}/value`, { text: frappe });
        else if (frappe.touche) await presser(session, frappe.touche);
        else if (frappe.coller) await session.executer(coller, frappe.coller);
        else throw new Error(`not typed here: ${JSON.stringify(frappe)}`);
      }
    }
    const attendu = {
      blocs: SAISIES.flatMap((s) => s.paragraphes.map((t) => ['p', t])),
      marques: SAISIES.flatMap((s) => s.marques ?? []),
    };
    const avant = await session.executer(lireEditeur);
    assert.deepEqual(avant, attendu, 'as typed');

    // A change of scene saves; closing the book goes back to the home screen and its recent books.
    await choisirScene(session, 'Scène 2');
    assert.notEqual((await session.invoquer('lire_noeud', { id: scene })).ok.texte_md, '');
    await session.cliquer(await session.element('#btn-fermer'));
    await session.attendre("!document.getElementById('accueil').hidden && document.querySelector('#recents li button') !== null");
    await session.cliquer(await session.element('#recents li button'));
    await session.attendre(atelierPret);
    await choisirScene(session, 'Scène 1');
    await session.attendre("document.querySelector('#editeur .ProseMirror').textContent !== ''");
    const texteMd = (await session.invoquer('lire_noeud', { id: scene })).ok.texte_md;
    assert.deepEqual(await session.executer(lireEditeur), avant, `after reopening; stored:\n${texteMd}`);
    assert.deepEqual(await session.executer('return window.incidents'), []);
  } finally {
    await p.fermer();
    dossiers.supprimer();
  }
});
