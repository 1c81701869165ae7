// An author's first start, end to end on the whole page against the bench: the welcome screens
// walked through by keyboard, the sample book made from them and opened, a character's name found
// with the search panel and its scene hit selected in the editor, the character's card in the
// bible, a note typed in the notes view, the statistics drawn, every format exported through the
// export dialog and read back from the disk, then the book closed and opened again from the
// recent books with the note and the typed text still there. In English, a shorter check that
// the sample book is the English one.
//
// The harness marks the welcome screens as seen; here they are asked for (`bienvenue: true`).
// The native save dialogs are answered with `k.repondre`.

import { after, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdir, readFile, readdir } from 'node:fs/promises';
import { join } from 'node:path';

import { MOMENT, lancerChromium, lireTextes, ouvrirPourTest, verifierPropre } from './harnais.mjs';

const navigateur = await lancerChromium();
after(() => navigateur.close());
const TEXTES = await lireTextes();

// The sample book of each language: its title and its binder (parts, chapters, scenes) in order.
const EXEMPLE = {
  fr: {
    titre: 'La Lanterne de Kerlys (exemple)',
    classeur: [
      'Le retour', 'Le bac', 'La traversée', 'Le café du port', 'Le phare', 'Le gardien', 'La lanterne éteinte',
      'La tempête', 'La lande', 'Les pierres levées', 'Ce que Maud savait', 'La nuit de la lanterne', 'Le vent se lève', 'La lumière',
    ],
  },
  en: {
    titre: 'The Lantern of Kerlys (sample)',
    classeur: [
      'The return', 'The ferry', 'The crossing', 'The harbour café', 'The lighthouse', 'The keeper', 'The dark lamp',
      'The storm', 'The moor', 'The standing stones', 'What Maud knew', 'The night of the lantern', 'The wind rises', 'The light',
    ],
  },
};
const PERSONNAGES = ['Élise', 'Maud', 'Tomas'];

async function demarrer(t, locale) {
  const k = await ouvrirPourTest(navigateur, t, {
    locale,
    contexte: { viewport: { width: 1280, height: 860 } },
    horloge: MOMENT,
    conseilVu: true,
    bienvenue: true,
  });
  await k.page.waitForSelector('#ouverture', { state: 'detached' });
  return k;
}

/** The welcome screens by keyboard to the last one, then its "sample book" button; waits for the book. */
async function exempleParLeClavier(k, T, titre) {
  await k.page.waitForSelector('dialog.fenetre-bienvenue[open]');
  assert.equal(await k.evaluer(() => document.activeElement.textContent), T['nouveau.suivant']);
  await k.page.keyboard.press('Enter');
  await k.page.keyboard.press('Enter');
  // The last screen: "Create" has the focus, the sample book is the next button.
  assert.equal(await k.evaluer(() => document.activeElement.textContent), T['bienvenue.creer']);
  await k.page.keyboard.press('Tab');
  assert.equal(await k.evaluer(() => document.activeElement.textContent), T['bienvenue.exemple']);
  await k.page.keyboard.press('Enter');
  await k.page.waitForSelector('.fenetre-bienvenue', { state: 'detached' });
  await k.page.waitForFunction((t) => document.getElementById('livre-titre').textContent === t && !document.getElementById('atelier').hidden, titre);
  await k.auRepos();
  assert.equal(await k.evaluer(() => localStorage.getItem('korvex.bienvenue')), '1');
}

/** The titles of the binder's rows, as the author reads them. */
const lignesClasseur = (k) => k.evaluer(() => [...document.querySelectorAll('#arbre .ligne .titre')].map((e) => e.textContent));

/** Waits until `n` commands `nom` have been answered. */
const attendreReponses = (k, nom, n) =>
  k.page.waitForFunction(([nom, n]) => window.__banc.commandes.filter((c) => c.nom === nom && ('ok' in c || 'erreur' in c)).length >= n, [nom, n]);

const FENETRE = 'dialog.fenetre-export';

/** Exports in `format` through the dialog to `chemin` (the answer of the file or folder dialog). */
async function exporterDepuisLAtelier(k, format, chemin) {
  await k.page.click('#btn-exporter');
  await k.page.waitForSelector(`${FENETRE}[open]`);
  await k.page.locator(`${FENETRE} select[name=format]`).selectOption(format);
  await k.repondre(chemin);
  await k.page.locator(`${FENETRE} button.principal`).click();
  await k.page.waitForFunction((s) => {
    const f = document.querySelector(s);
    return f && !f.hasAttribute('aria-busy');
  }, FENETRE);
  const etat = await k.evaluer((s) => document.querySelector(`${s} .etat-export`).textContent, FENETRE);
  await k.page.locator(`${FENETRE} .actions button:not(.principal)`).click();
  await k.page.waitForFunction((s) => !document.querySelector(`${s}[open]`), FENETRE);
  return etat;
}

test('a first start in French: welcome, sample book, search, bible, note, statistics, every export, closed and opened again', async (t) => {
  const T = TEXTES.fr;
  const { titre, classeur } = EXEMPLE.fr;
  const k = await demarrer(t, 'fr-FR');
  assert.deepEqual(await k.auditer('.fenetre-bienvenue'), []);
  await exempleParLeClavier(k, T, titre);
  const [chemin] = (await k.envoyes('creer_livre_exemple')).map((c) => c.ok);
  assert.ok(chemin.startsWith(join(k.banc.dossiers.home, 'Documents', 'Korvex')), chemin);
  assert.deepEqual((await k.envoyes('ouvrir_livre')).map((c) => c.args.chemin), [chemin]);
  assert.deepEqual(await lignesClasseur(k), classeur);
  // The first scene is shown.
  assert.equal(await k.evaluer(() => document.getElementById('titre-scene').value), classeur[2]);
  await verifierPropre(k, { page: true });

  // The search panel finds the character's name; a scene hit selects it in the editor.
  await k.page.click('#editeur .ProseMirror');
  await k.page.keyboard.press('Control+Shift+F');
  await k.page.waitForFunction(() => !document.getElementById('panneau-recherche').hidden);
  await k.page.fill('#recherche-texte', 'Maud');
  await attendreReponses(k, 'rechercher', 1);
  await k.page.waitForSelector('#recherche-resultats button.coup');
  const groupes = await k.evaluer(() => [...document.querySelectorAll('#recherche-resultats section')].map((s) => s.querySelector('h3').textContent));
  assert.ok(groupes.length >= 2, `several scenes name her: ${groupes}`);
  await k.page.locator('#recherche-resultats button.coup').first().click();
  await k.page.waitForFunction(() => getSelection().toString() === 'Maud' && document.querySelector('#editeur .texte').contains(getSelection().anchorNode));
  const sceneDuCoup = await k.evaluer(() => document.getElementById('titre-scene').value);
  assert.ok(groupes[0].includes(sceneDuCoup), `${groupes[0]} / ${sceneDuCoup}`);
  await k.page.click('#btn-fermer-recherche');

  // Typed at the end of the scene shown.
  const AJOUT = ' Le premier mot de l’autrice.';
  await k.page.click('#editeur .ProseMirror');
  await k.page.keyboard.press('Control+End');
  const enregistres = (await k.envoyes('enregistrer_texte')).length;
  await k.page.keyboard.type(AJOUT);
  await attendreReponses(k, 'enregistrer_texte', enregistres + 1);
  await k.auRepos();
  const texteScene = await k.evaluer(() => document.querySelector('#editeur .texte').textContent);
  assert.ok(texteScene.endsWith(AJOUT.trim()), texteScene.slice(-60));

  // The bible: the three characters, Maud's card shown.
  await k.page.click('#onglet-bible');
  await k.page.waitForSelector('#vue-bible .onglets-bible');
  await k.auRepos();
  assert.deepEqual(await k.evaluer(() => [...document.querySelectorAll('#vue-bible .liste-personnages button')].map((b) => b.textContent)), PERSONNAGES);
  await k.page.click('#vue-bible .liste-personnages button:text-is("Maud")');
  await k.page.waitForFunction(() => document.querySelector('#vue-bible .liste-personnages button.actif')?.textContent === 'Maud' && document.querySelector('#vue-bible .entete-personnage'));
  await k.auRepos();
  // Her card: her name in the first field, and the role the sample book gives her.
  const identite = await k.evaluer(() => [...document.querySelectorAll('#vue-bible .entete-personnage .identite input, #vue-bible .entete-personnage .identite textarea')].map((c) => c.value));
  assert.equal(identite[0], 'Maud');
  assert.ok(identite.slice(1).some((v) => v.length > 0), JSON.stringify(identite));
  await verifierPropre(k, '#vue-bible');

  // A note, made and typed in the notes view.
  const NOTE = 'Idées de fin';
  const TEXTE_NOTE = 'Maud garde la clé du phare.';
  await k.page.click('#onglet-notes');
  await k.page.waitForSelector('#vue-notes .contenu-notes');
  await k.page.fill('#vue-notes input.ajout', NOTE);
  await k.page.press('#vue-notes input.ajout', 'Enter');
  await k.page.waitForFunction(
    (t) => document.querySelector('#vue-notes .liste-notes button.actif')?.firstChild?.textContent === t && document.querySelector('#vue-notes .fiche-note .actions'),
    NOTE,
  );
  await k.page.locator('#vue-notes [data-cle="notes.texte"]').click();
  await k.page.keyboard.type(TEXTE_NOTE);
  // Written through the queue: asked of the bench until it holds the text.
  const { id: idNote } = (await k.bancOk('notes')).find((n) => n.titre === NOTE);
  while ((await k.bancOk('lire_note', { id: idNote })).texte !== TEXTE_NOTE) await k.page.waitForTimeout(50);
  await k.auRepos();

  // The statistics: the tiles are drawn.
  await k.page.click('#onglet-stats');
  await k.page.waitForSelector('#vue-stats .tuiles .tuile');
  await k.auRepos();
  assert.ok((await k.evaluer(() => document.querySelectorAll('#vue-stats .tuile').length)) >= 4);
  await verifierPropre(k, { page: true });

  // Every format through the export dialog, each file read back from the disk.
  const sorties = join(k.banc.dossiers.home, 'exports');
  await mkdir(sorties);
  const fichiers = [
    ['docx-manuscrit', 'Manuscrit.docx', (o) => o.subarray(0, 2).toString() === 'PK'],
    ['docx-libre', 'Libre.docx', (o) => o.subarray(0, 2).toString() === 'PK'],
    ['pdf', 'Livre.pdf', (o) => o.subarray(0, 5).toString() === '%PDF-'],
    ['epub', 'Livre.epub', (o) => o.subarray(0, 2).toString() === 'PK' && o.includes('application/epub+zip')],
    ['md', 'Livre.md', (o) => o.toString('utf8').startsWith(`# ${titre}`) && o.toString('utf8').includes(AJOUT.trim())],
    // Plain text shows the book's title in capitals.
    ['txt', 'Livre.txt', (o) => o.toString('utf8').startsWith(titre.toLocaleUpperCase('fr')) && o.toString('utf8').includes(AJOUT.trim())],
  ];
  for (const [format, nom, bon] of fichiers) {
    const fichier = join(sorties, nom);
    assert.equal(await exporterDepuisLAtelier(k, format, fichier), T['export.ok_fichier'].replace('{chemin}', fichier), format);
    const octets = await readFile(fichier);
    assert.ok(bon(octets), `${format}: ${octets.subarray(0, 40).toString('latin1')}`);
  }
  const dossier = join(sorties, 'lisible');
  await mkdir(dossier);
  await exporterDepuisLAtelier(k, 'dossier', dossier);
  const [appel] = await k.envoyes('exporter_dossier');
  assert.ok((await readdir(appel.ok)).includes('Livre.md'), appel.ok);
  assert.ok((await readFile(join(appel.ok, 'Livre.md'), 'utf8')).includes(AJOUT.trim()));
  await verifierPropre(k);

  // Closed, then opened again from the recent books: the note and the typed text are there.
  await k.page.click('#btn-fermer');
  await k.page.waitForFunction(() => !document.getElementById('accueil').hidden);
  assert.equal(await k.evaluer(() => document.querySelector('#recents li .titre')?.textContent), titre);
  assert.equal(await k.evaluer(() => document.querySelector('.fenetre-bienvenue')), null);
  await verifierPropre(k, { page: true });
  await k.page.click('#recents li:first-child button');
  await k.page.waitForFunction((t) => document.getElementById('livre-titre').textContent === t && !document.getElementById('atelier').hidden, titre);
  await k.auRepos();
  assert.deepEqual((await k.envoyes('ouvrir_livre')).map((c) => c.args.chemin), [chemin, chemin]);
  await k.page.click('#onglet-notes');
  await k.page.locator('#vue-notes .liste-notes button', { hasText: NOTE }).first().click();
  await k.page.waitForFunction((t) => document.querySelector('#vue-notes [data-cle="notes.texte"]')?.value === t, TEXTE_NOTE);
  await k.page.click('#onglet-ecrire');
  const idScene = (await k.bancOk('arbre_livre')).find((n) => n.titre === sceneDuCoup).id;
  await k.page.click(`#arbre .ligne[data-id="${idScene}"]`);
  await k.page.waitForFunction((a) => document.querySelector('#editeur .texte')?.textContent.endsWith(a), AJOUT.trim());
  await k.auRepos();
  await verifierPropre(k);
});

test('a first start in English: the welcome screens make the English sample book', async (t) => {
  const T = TEXTES.en;
  const { titre, classeur } = EXEMPLE.en;
  const k = await demarrer(t, 'en-GB');
  assert.equal(await k.evaluer(() => document.querySelector('.fenetre-bienvenue h2').textContent), T['bienvenue.titre']);
  await exempleParLeClavier(k, T, titre);
  assert.deepEqual(await lignesClasseur(k), classeur);
  // The first scene is shown.
  assert.equal(await k.evaluer(() => document.getElementById('titre-scene').value), classeur[2]);
  await k.page.click('#onglet-bible');
  await k.page.waitForSelector('#vue-bible .liste-personnages button');
  await k.auRepos();
  assert.deepEqual(await k.evaluer(() => [...document.querySelectorAll('#vue-bible .liste-personnages button')].map((b) => b.textContent)), PERSONNAGES);
  await verifierPropre(k, { page: true });
});
