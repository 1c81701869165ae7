// The notes screen and the note beside the text in the assembled page, in Chromium against the
// bench with real books: the workshop opens the book, the Notes tab shows the screen, and every
// change is checked in the book as the bench reads it. Attached files are real files of the
// bench's home folder, chosen through the system's file dialog (answered by the harness); the
// bench records the attachments it is asked to open instead of launching a program, and the shim
// records the web addresses given to the opener.
//
// Screenshots go to KORVEX_CAPTURES (/tmp/korvex-captures by default), outside the repository.

import { after, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdir, truncate, writeFile } from 'node:fs/promises';
import { basename, dirname, join } from 'node:path';
import { setTimeout as pause } from 'node:timers/promises';
import { crc32, deflateSync } from 'node:zlib';

import { lancerChromium, lireTextes, ouvrirKorvex, tenirAilleurs } from './harnais.mjs';

const navigateur = await lancerChromium();
after(() => navigateur.close());

const captures = process.env.KORVEX_CAPTURES ?? '/tmp/korvex-captures';
const TEXTES = await lireTextes();
const LANGUES = [
  ['fr', 'fr-FR'],
  ['en', 'en-GB'],
];
const MOMENT = '2025-03-02T14:05:09';
const HTML = '<img src=x onerror=alert(1)>';
const GRAS = '<b>x</b>';
/** A PNG picture of `largeur` × `hauteur` pixels: a sky over the sea, a lighthouse's red band. */
function png(largeur, hauteur) {
  const morceau = (type, donnees) => {
    const longueur = Buffer.alloc(4);
    longueur.writeUInt32BE(donnees.length);
    const corps = Buffer.concat([Buffer.from(type, 'latin1'), donnees]);
    const somme = Buffer.alloc(4);
    somme.writeUInt32BE(crc32(corps));
    return Buffer.concat([longueur, corps, somme]);
  };
  const entete = Buffer.alloc(13);
  entete.writeUInt32BE(largeur, 0);
  entete.writeUInt32BE(hauteur, 4);
  entete.set([8, 2, 0, 0, 0], 8);
  const lignes = [];
  for (let y = 0; y < hauteur; y++) {
    const ligne = [0];
    for (let x = 0; x < largeur; x++) {
      const phare = Math.abs(x - largeur / 2) < largeur / 12 && y > hauteur / 4;
      ligne.push(...(phare ? [200, 40, 40] : y < hauteur * 0.6 ? [120, 170, 220] : [30, 70, 120]));
    }
    lignes.push(Buffer.from(ligne));
  }
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    morceau('IHDR', entete),
    morceau('IDAT', deflateSync(Buffer.concat(lignes))),
    morceau('IEND', Buffer.alloc(0)),
  ]);
}
const PNG = png(96, 72);

/**
 * The page started by its entry module, with a new novel opened through the open button and the
 * Notes view shown. `avant({ banc, chemin })` fills the book first; `lectureSeule` opens it
 * read-only, as held by another computer. Answers { k, chemin, T, banc }.
 */
async function ouvrirNotes(t, locale, { avant, lectureSeule = false } = {}) {
  const k = await ouvrirKorvex(navigateur, {
    contexte: { locale, viewport: { width: 1280, height: 900 }, reducedMotion: 'reduce' },
    async avant(s) {
      await s.banc.controler({ banc: 'horloge', maintenant: MOMENT });
      await s.banc.invoquer('conseil_disque_vu', {});
    },
  });
  t.after(async () => assert.equal(await k.fermer(), 0));
  const banc = async (nom, args = {}) => {
    const r = await k.banc.invoquer(nom, args);
    if ('erreur' in r) throw new Error(`${nom}: ${r.erreur}`);
    return r.ok;
  };
  const T = TEXTES[locale.slice(0, 2)];
  const chemin = join(k.banc.dossiers.home, 'Roman.korvex');
  await banc('nouveau_livre', { chemin, nouveau: { titre: 'Roman', genre: 'roman', chaine: ['Partie 1', 'Chapitre 1', 'Scène 1'] } });
  await avant?.({ banc, chemin });
  await banc('fermer_livre');

  if (lectureSeule) {
    await tenirAilleurs(t, chemin);
  }
  await k.repondre(chemin);
  await k.page.click('#btn-ouvrir');
  if (lectureSeule) await k.page.click(`dialog.fenetre-choix button:text-is("${T['verrou.lecture_seule']}")`);
  await k.page.waitForFunction(() => document.getElementById('titre-scene').value === 'Scène 1' && !document.getElementById('atelier').hidden);
  await k.auRepos();
  await k.page.click('#onglet-notes');
  await k.page.waitForSelector('#vue-notes .contenu-notes');
  await k.auRepos();
  return { k, chemin, T, banc };
}

/** The list as the author reads it: [label, chosen]. */
const liste = (k) =>
  k.evaluer(() => [...document.querySelectorAll('#vue-notes .liste-notes button')].map((b) => [b.textContent, b.classList.contains('actif')]));

/** The chips: [label, pressed]. */
const puces = (k) =>
  k.evaluer(() => [...document.querySelectorAll('#vue-notes .puces-notes button')].map((b) => [b.textContent, b.getAttribute('aria-pressed')]));

/** The control named `cle` in the view. */
const champ = (k, cle) => k.page.locator(`#vue-notes [data-cle="${cle}"]`);

/** Waits until the chosen note's card is drawn for the note titled `titre` in the list. */
const attendreFiche = (k, titre) =>
  k.page.waitForFunction(
    (t) => document.querySelector('#vue-notes .liste-notes button.actif')?.firstChild?.textContent === t && document.querySelector('#vue-notes .fiche-note .actions'),
    titre,
  );

/** Types a title in the new-note field and waits for the new note's card. */
async function ajouter(k, titre) {
  await k.page.fill('#vue-notes input.ajout', titre);
  await k.page.press('#vue-notes input.ajout', 'Enter');
  await attendreFiche(k, titre.trim());
}

/** Clicks a note of the list and waits for its card. */
async function choisir(k, titre) {
  await k.page.locator('#vue-notes .liste-notes button', { hasText: titre }).first().click();
  await attendreFiche(k, titre);
}

/** Asks the bench until `f(value)` holds for the answer of `nom`; answers that value. */
async function quand(banc, nom, args, f) {
  for (;;) {
    const valeur = await banc(nom, args);
    if (f(valeur)) return valeur;
    await pause(50);
  }
}

const envoyes = async (k, nom) => (await k.commandes()).filter((c) => c.nom === nom);
const ouvertures = async (k) => (await k.journal()).filter((e) => e.op === 'opener.openUrl').map((e) => e.args[0]);
const dialogues = async (k, op) => (await k.journal()).filter((e) => e.op === op).map((e) => e.args);

async function propre(k, selecteur = '#vue-notes') {
  assert.deepEqual(await k.auditer(selecteur), []);
  assert.deepEqual(k.erreurs, []);
  assert.deepEqual(await k.violations(), []);
}

for (const [langue, locale] of LANGUES) {
  test(`notes: added, edited through the queue, filtered by tag, given links and deleted after the question (${langue})`, async (t) => {
    const { k, chemin, T, banc } = await ouvrirNotes(t, locale);

    // A book without notes: the all-notes chip, an empty list and the help text; the shortcut of
    // the note beside the text says there is none and opens nothing.
    assert.deepEqual(await puces(k), [[T['notes.toutes'], 'true']]);
    assert.deepEqual(await liste(k), []);
    assert.equal(await k.evaluer(() => document.querySelector('#vue-notes .fiche-note').textContent), T['notes.vide']);
    await propre(k);
    await k.repondre(undefined);
    await k.page.keyboard.press('Control+Shift+KeyN');
    await k.page.waitForFunction(() => window.__banc.journal.some((e) => e.op === 'dialogue.message'));
    assert.deepEqual(await dialogues(k, 'dialogue.message'), [[T['notes.aucune_a_cote'], { title: T['notes.a_cote'], kind: 'info' }]]);
    assert.equal(await k.evaluer(() => document.body.classList.contains('ecran-partage')), false);

    // Enter on a blank title adds nothing; titles holding HTML show as text.
    await k.page.fill('#vue-notes input.ajout', '   ');
    await k.page.press('#vue-notes input.ajout', 'Enter');
    await ajouter(k, '  Recherches ');
    await ajouter(k, HTML);
    assert.deepEqual((await envoyes(k, 'ajouter_note')).map((c) => c.args), [{ chemin, titre: 'Recherches' }, { chemin, titre: HTML }]);
    assert.deepEqual(await liste(k), [['Recherches', false], [HTML, true]]);
    assert.equal(await k.evaluer(() => document.querySelectorAll('#vue-notes img').length), 0);
    const [recherches, piege] = (await banc('notes')).map((n) => n.id);

    // The fields of a note are written whole through the queue; tags are cut at commas.
    await choisir(k, 'Recherches');
    await champ(k, 'notes.titre').fill(' Recherches <i>phare</i> ');
    await champ(k, 'notes.texte').fill('Le phare de Cordouan.\nÀ voir.');
    await champ(k, 'notes.etiquettes').fill(` documentation, , ${GRAS} ,décor `);
    const attendu = { id: recherches, titre: ' Recherches <i>phare</i> ', texte: 'Le phare de Cordouan.\nÀ voir.', etiquettes: ['documentation', GRAS, 'décor'], liens: [] };
    assert.deepEqual(await quand(banc, 'lire_note', { id: recherches }, (n) => n.etiquettes.length === 3), attendu);
    // Leaving the tags draws the chips again, sorted in the language, the tags as text.
    await champ(k, 'notes.texte').click();
    await k.page.waitForFunction(() => document.querySelectorAll('#vue-notes .puces-notes button').length === 4);
    await k.auRepos();
    const etiquettes = [GRAS, 'décor', 'documentation'].sort(new Intl.Collator(langue).compare);
    assert.deepEqual(await puces(k), [[T['notes.toutes'], 'true'], ...etiquettes.map((e) => [e, 'false'])]);
    // The place of the author is kept: the text area has the focus again.
    assert.equal(await k.evaluer(() => document.activeElement?.dataset.cle), 'notes.texte');

    // A tag chosen: the other note is hidden from the list; a note typed then carries the tag.
    await choisir(k, HTML);
    await k.page.click(`#vue-notes .puces-notes button:text-is("documentation")`);
    await k.page.waitForFunction(() => document.querySelector('#vue-notes .puces-notes button.choisie')?.textContent === 'documentation');
    await k.auRepos();
    // The chosen note stays shown though the tag hides it from the list.
    assert.deepEqual(await liste(k), [[' Recherches <i>phare</i> ', false]]);
    assert.equal(await champ(k, 'notes.titre').inputValue(), HTML);
    await ajouter(k, 'Costumes');
    assert.deepEqual(await liste(k), [[' Recherches <i>phare</i> ', false], ['Costumes', true]]);
    const costumes = (await banc('notes')).find((n) => n.titre === 'Costumes').id;
    assert.deepEqual((await banc('lire_note', { id: costumes })).etiquettes, ['documentation']);

    // Links: a web address typed without a scheme is kept and opened as https; a text that is no
    // web address is marked, cannot be opened, and is not kept by the book.
    await k.page.click(`#vue-notes button:text-is("${T['notes.ajouter_lien']}")`);
    await k.page.waitForFunction(() => document.activeElement?.dataset.cle === 'lien-0-url');
    assert.equal(await champ(k, 'lien-0-url').inputValue(), 'https://');
    await champ(k, 'lien-0-url').fill('exemple.org/costumes');
    await champ(k, 'lien-0-titre').fill(HTML);
    await k.page.click(`#vue-notes button:text-is("${T['notes.ajouter_lien']}")`);
    await k.page.waitForFunction(() => document.activeElement?.dataset.cle === 'lien-1-url');
    await champ(k, 'lien-1-url').fill('ftp://exemple.org');
    assert.deepEqual(
      await k.evaluer(() => ['lien-0', 'lien-1'].map((c) => [document.querySelector(`[data-cle="${c}-url"]`).getAttribute('aria-invalid'), document.querySelector(`[data-cle="${c}-ouvrir"]`).disabled])),
      [['false', false], ['true', true]],
    );
    await champ(k, 'lien-0-ouvrir').click();
    await k.page.waitForFunction(() => window.__banc.journal.some((e) => e.op === 'opener.openUrl'));
    assert.deepEqual(await ouvertures(k), ['https://exemple.org/costumes']);
    const avecLien = await quand(banc, 'lire_note', { id: costumes }, (n) => n.liens.length === 1 && n.liens[0].titre === HTML);
    assert.deepEqual(avecLien.liens, [{ titre: HTML, url: 'https://exemple.org/costumes' }]);
    // Drawn again, the address reads as it is kept; the link's title holding HTML shows as text.
    await k.page.click(`#vue-notes .puces-notes button:text-is("${T['notes.toutes']}")`);
    await k.page.waitForFunction(() => document.querySelectorAll('#vue-notes .liste-notes button').length === 3);
    await k.auRepos();
    assert.equal(await champ(k, 'lien-0-url').inputValue(), 'https://exemple.org/costumes');
    assert.equal(await champ(k, 'lien-0-titre').inputValue(), HTML);
    assert.equal(await k.evaluer(() => document.querySelectorAll('#vue-notes img, #vue-notes .fiche-note b').length), 0);
    // The link removed.
    await champ(k, 'lien-0-supprimer').click();
    await k.page.waitForFunction(() => !document.querySelector('#vue-notes [data-cle="lien-0-url"]'));
    assert.deepEqual((await quand(banc, 'lire_note', { id: costumes }, (n) => n.liens.length === 0)).liens, []);
    await k.auRepos();
    await propre(k);

    // Deleting asks first: no keeps the note; yes deletes it, even with a change still pending.
    await choisir(k, HTML);
    await k.repondre(false);
    await champ(k, 'supprimer-note').click();
    await k.page.waitForFunction(() => window.__banc.journal.filter((e) => e.op === 'dialogue.ask').length === 1);
    assert.deepEqual((await dialogues(k, 'dialogue.ask'))[0], [
      T['notes.supprimer_question'].replace('{titre}', HTML),
      { title: T['notes.supprimer'], kind: 'warning', okLabel: T['classeur.supprimer'], cancelLabel: T['annuler'] },
    ]);
    await champ(k, 'notes.texte').fill('Jamais écrit');
    await k.repondre(true);
    await champ(k, 'supprimer-note').click();
    await k.page.waitForFunction(() => document.querySelectorAll('#vue-notes .liste-notes button').length === 2);
    await k.auRepos();
    await pause(700);
    await k.auRepos();
    assert.deepEqual((await envoyes(k, 'modifier_note')).filter((c) => c.args.note.id === piege), []);
    assert.deepEqual((await banc('notes')).map((n) => n.titre), [' Recherches <i>phare</i> ', 'Costumes']);
    assert.deepEqual(await liste(k), [[' Recherches <i>phare</i> ', true], ['Costumes', false]]);
    await propre(k);
  });
}

test('keys typed at once after leaving a field that draws the card again all reach the note, in the view and beside the text', async (t) => {
  const { k, T, banc } = await ouvrirNotes(t, 'fr-FR');
  await ajouter(k, 'Phare');
  const [{ id }] = await banc('notes');
  /** Sends what the page holds, then reads the note in the book and the fields on the screen. */
  const lue = async () => {
    await k.auRepos();
    await k.evaluer(async () => (await import('/notes/notes.js')).enregistrerNote());
    const { titre, texte, etiquettes } = await banc('lire_note', { id });
    const champs = await k.evaluer(() => ['notes.titre', 'notes.etiquettes', 'notes.texte'].map((c) => document.querySelector(`#vue-notes [data-cle="${c}"]`).value));
    return { titre, texte, etiquettes, champs };
  };

  // Leaving the tags draws the chips and the card again; the keys that follow, sent without a
  // pause, land in the field reached and none is lost. The title is selected when reached.
  const TEXTE = 'Efficient 110 le gardien rallume le feu, puis monte les cent quatre-vingt-trois marches.';
  for (const [cas, touche, tags, saisie, attendu] of [
    ['Tab to the text', 'Tab', 'phare, mer', TEXTE, { titre: 'Phare', texte: TEXTE, etiquettes: ['phare', 'mer'] }],
    ['Shift+Tab to the title', 'Shift+Tab', 'phare, mer, nuit', 'Le phare de Cordouan, ses gardiens et leurs nuits', {
      titre: 'Le phare de Cordouan, ses gardiens et leurs nuits', texte: TEXTE, etiquettes: ['phare', 'mer', 'nuit'] }],
  ]) {
    await champ(k, 'notes.etiquettes').click();
    await k.page.keyboard.press('Control+A');
    await k.page.keyboard.type(tags);
    await k.page.keyboard.press(touche);
    await k.page.keyboard.type(saisie);
    assert.deepEqual(await lue(), { ...attendu, champs: [attendu.titre, attendu.etiquettes.join(', '), attendu.texte] }, cas);
  }
  assert.deepEqual(await puces(k), [[T['notes.toutes'], 'true'], ['mer', 'false'], ['nuit', 'false'], ['phare', 'false']]);

  // Beside the text: the panel drawn again while its text is typed keeps every key.
  await k.page.keyboard.press('Control+Shift+KeyN');
  await k.page.waitForFunction(() => document.querySelector('#panneau-note-contenu textarea'));
  await k.auRepos();
  await k.page.click('#panneau-note-contenu textarea');
  await k.page.keyboard.press('Control+End');
  await k.page.keyboard.type(' Au sommet');
  await k.evaluer(() => {
    import('/notes/notes.js').then((m) => m.dessinerACote());
  });
  await k.page.keyboard.type(', la lanterne tourne toute la nuit.');
  await k.auRepos();
  await k.evaluer(async () => (await import('/notes/notes.js')).enregistrerNote());
  const suite = `${TEXTE} Au sommet, la lanterne tourne toute la nuit.`;
  assert.equal((await banc('lire_note', { id })).texte, suite);
  assert.deepEqual(
    await k.evaluer(() => {
      const zone = document.querySelector('#panneau-note-contenu textarea');
      return [zone.value, document.activeElement === zone, zone.selectionStart];
    }),
    [suite, true, suite.length],
  );
  assert.deepEqual(k.erreurs, []);
});

test('attachments: attached from the file dialog, listed with their sizes and previews, opened and removed', async (t) => {
  const { k, chemin, T, banc } = await ouvrirNotes(t, 'fr-FR');
  const dossier = join(k.banc.dossiers.home, 'documents');
  await mkdir(dossier);
  const fichiers = {
    image: join(dossier, `${HTML}.png`),
    gros: join(dossier, 'Film.mp4'),
    texte: join(dossier, 'Plan.TXT'),
  };
  await writeFile(fichiers.image, PNG);
  // Just over 25 MiB, without writing it: refused before it is read.
  await writeFile(fichiers.gros, '');
  await truncate(fichiers.gros, 26214401);
  await writeFile(fichiers.texte, 'x'.repeat(1536000));
  await ajouter(k, 'Décor');
  const id = (await banc('notes'))[0].id;

  // Three files chosen; the second is too big: one message, the other two are attached in turn.
  await k.repondre([fichiers.image, fichiers.gros, fichiers.texte], undefined);
  await champ(k, 'joindre').click();
  await k.page.waitForFunction(() => document.querySelectorAll('#vue-notes .liste-pieces .piece').length === 2);
  await k.page.waitForFunction(() => document.querySelector('#vue-notes .apercu img'));
  await k.auRepos();
  const dialogueFichiers = (await dialogues(k, 'dialogue.open')).at(-1);
  assert.deepEqual(dialogueFichiers, [{ title: T['notes.joindre'], multiple: true, directory: false }]);
  assert.deepEqual(
    (await envoyes(k, 'ajouter_piece')).map((c) => [c.args.chemin, c.args.noteId, c.args.fichier, 'ok' in c]),
    [[chemin, id, fichiers.image, true], [chemin, id, fichiers.gros, false], [chemin, id, fichiers.texte, true]],
  );
  const messages = await dialogues(k, 'dialogue.message');
  assert.equal(messages.length, 1);
  assert.match(messages[0][0], /25/);
  const pieces = await banc('pieces', { noteId: id });
  assert.deepEqual(pieces.map((p) => [p.nom, p.type_mime, p.taille]), [
    [`${HTML}.png`, 'image/png', PNG.length],
    ['Plan.TXT', 'text/plain', 1536000],
  ]);
  // Names holding HTML show as text, with their sizes; the picture's preview carries its name.
  assert.deepEqual(
    await k.evaluer(() => [...document.querySelectorAll('#vue-notes .liste-pieces .nom-piece')].map((p) => p.textContent)),
    [`${HTML}.png 1 Ko`, 'Plan.TXT 1,5 Mo'],
  );
  assert.deepEqual(await k.evaluer(() => [...document.querySelectorAll('#vue-notes .apercu img')].map((i) => i.alt)), [`${HTML}.png`]);
  assert.deepEqual(await liste(k), [['Décor · 2 📎', true]]);
  await propre(k);

  // Opening: the name and the preview open the attachment through a copy the bench records.
  await champ(k, `piece-${pieces[1].id}`).click();
  await k.page.locator('#vue-notes .apercu button').click();
  await k.page.waitForFunction(() => window.__banc.commandes.filter((c) => c.nom === 'ouvrir_piece' && 'ok' in c).length === 2);
  const ouvertes = (await k.banc.controler({ banc: 'ouvertures' })).ok;
  // The two openings run side by side: their order is the bench's.
  const copies = ouvertes.map((o) => basename(o.chemin)).sort();
  assert.equal(copies.length, 2);
  assert.match(copies[0], new RegExp(`^${pieces[0].id} [^<>/]*img[^<>/]*\\.png$`));
  assert.equal(copies[1], `${pieces[1].id} Plan.txt`);

  // Removing asks first.
  await k.repondre(true);
  await champ(k, `piece-${pieces[0].id}-retirer`).click();
  await k.page.waitForFunction(() => document.querySelectorAll('#vue-notes .liste-pieces .piece').length === 1);
  await k.auRepos();
  assert.deepEqual((await dialogues(k, 'dialogue.ask'))[0], [
    T['notes.supprimer_piece_question'].replace('{nom}', `${HTML}.png`),
    { title: T['notes.pieces'], kind: 'warning', okLabel: T['classeur.supprimer'], cancelLabel: T['annuler'] },
  ]);
  assert.deepEqual((await banc('pieces', { noteId: id })).map((p) => p.nom), ['Plan.TXT']);
  await propre(k);
});

test('the note beside the text: opened by Ctrl+Shift+N, its text written, its links and files opened, closed when the note is deleted', async (t) => {
  const { k, T, banc } = await ouvrirNotes(t, 'en-GB');
  await writeFile(join(k.banc.dossiers.home, 'Carte.png'), PNG);
  await writeFile(join(k.banc.dossiers.home, 'Plan.pdf'), '%PDF-1.4\n');
  await ajouter(k, 'Alpha');
  await ajouter(k, GRAS);
  const [alpha, gras] = (await banc('notes')).map((n) => n.id);
  await k.repondre([join(k.banc.dossiers.home, 'Carte.png'), join(k.banc.dossiers.home, 'Plan.pdf')]);
  await champ(k, 'joindre').click();
  await k.page.waitForFunction(() => document.querySelectorAll('#vue-notes .liste-pieces .piece').length === 2);
  await k.page.click(`#vue-notes button:text-is("${T['notes.ajouter_lien']}")`);
  await k.page.waitForFunction(() => document.activeElement?.dataset.cle === 'lien-0-url');
  await k.page.keyboard.type('www.exemple.org');
  await quand(banc, 'lire_note', { id: gras }, (n) => n.liens.length === 1 && n.liens[0].url === 'https://www.exemple.org');

  // The shortcut opens the panel on the chosen note, in the Write view.
  await k.page.keyboard.press('Control+Shift+KeyN');
  await k.page.waitForFunction(() => document.querySelector('#panneau-note-contenu textarea') && document.querySelector('#panneau-note-contenu .image-a-cote img'));
  await k.auRepos();
  const panneau = () =>
    k.evaluer(() => ({
      partage: document.body.classList.contains('ecran-partage'),
      visible: document.getElementById('panneau-note').getBoundingClientRect().width > 0,
      ecrire: !document.getElementById('vue-ecrire').hidden,
      choix: [...document.querySelectorAll('#panneau-note-contenu select option')].map((o) => [o.textContent, o.selected]),
      images: [...document.querySelectorAll('#panneau-note-contenu img')].map((i) => i.alt),
      boutons: [...document.querySelectorAll('#panneau-note-contenu .liens-a-cote button')].map((b) => b.textContent),
    }));
  assert.deepEqual(await panneau(), {
    partage: true,
    visible: true,
    ecrire: true,
    choix: [['Alpha', false], [GRAS, true]],
    images: ['Carte.png'],
    boutons: ['https://www.exemple.org', '📎 Plan.pdf'],
  });
  await propre(k, '#panneau-note');

  // Its text is written through the queue; links and files open.
  await k.page.fill('#panneau-note-contenu textarea', 'Beside the <em>text</em>.');
  assert.equal((await quand(banc, 'lire_note', { id: gras }, (n) => n.texte !== '')).texte, 'Beside the <em>text</em>.');
  await k.page.click('#panneau-note-contenu .liens-a-cote button:text-is("https://www.exemple.org")');
  await k.page.click('#panneau-note-contenu .liens-a-cote button:text-is("📎 Plan.pdf")');
  await k.page.click('#panneau-note-contenu .image-a-cote button');
  await k.page.waitForFunction(() => window.__banc.commandes.filter((c) => c.nom === 'ouvrir_piece' && 'ok' in c).length === 2);
  assert.deepEqual(await ouvertures(k), ['https://www.exemple.org']);
  assert.deepEqual(((await k.banc.controler({ banc: 'ouvertures' })).ok).map((o) => basename(o.chemin).replace(/^\d+ /, '')).sort(), ['Carte.png', 'Plan.pdf']);

  // Another note chosen in the panel; the panel hides in another view and comes back.
  await k.page.selectOption('#panneau-note-contenu select', String(alpha));
  await k.page.waitForFunction(() => document.querySelectorAll('#panneau-note-contenu .liens-a-cote button').length === 0);
  await k.page.click('#onglet-notes');
  await k.page.waitForSelector('#vue-notes .fiche-note .actions');
  await k.auRepos();
  assert.equal((await panneau()).visible, false);
  assert.equal(await champ(k, 'notes.texte').inputValue(), 'Beside the <em>text</em>.');

  // Deleting the note shown beside the text closes the panel.
  await choisir(k, 'Alpha');
  await k.repondre(true);
  await champ(k, 'supprimer-note').click();
  await k.page.waitForFunction(() => document.querySelectorAll('#vue-notes .liste-notes button').length === 1);
  await k.auRepos();
  assert.equal(await k.evaluer(() => document.body.classList.contains('ecran-partage')), false);
  assert.equal(await k.evaluer(() => document.getElementById('panneau-note-contenu').childElementCount), 0);

  // The card's button opens it on its note; the shortcut closes it.
  await champ(k, 'a-cote').click();
  await k.page.waitForFunction(() => !document.getElementById('vue-ecrire').hidden && document.querySelector('#panneau-note-contenu textarea')?.value === 'Beside the <em>text</em>.');
  await k.auRepos();
  await k.page.keyboard.press('Control+Shift+KeyN');
  await k.page.waitForFunction(() => !document.body.classList.contains('ecran-partage'));
  assert.deepEqual(k.erreurs, []);
  assert.deepEqual(await k.violations(), []);
});

test('a read-only book: every field and every add, remove and delete button is disabled; links, files and the side panel still open', async (t) => {
  const { k, T, banc } = await ouvrirNotes(t, 'fr-FR', {
    lectureSeule: true,
    async avant({ banc, chemin }) {
      const id = await banc('ajouter_note', { chemin, titre: 'Gardée' });
      await banc('modifier_note', { chemin, note: { id, titre: 'Gardée', texte: 'Lue', etiquettes: ['a'], liens: [{ titre: 'Site', url: 'https://exemple.org' }] } });
      const fichier = join(dirname(chemin), 'Plan.pdf');
      await writeFile(fichier, '%PDF-1.4\n');
      await banc('ajouter_piece', { chemin, noteId: id, fichier });
    },
  });
  await k.page.waitForSelector('#vue-notes .fiche-note .actions');
  await k.auRepos();
  const etat = await k.evaluer(() =>
    Object.fromEntries([...document.querySelectorAll('#vue-notes input, #vue-notes textarea, #vue-notes button')].filter((c) => c.dataset.cle).map((c) => [c.dataset.cle, c.disabled])),
  );
  const [{ id }] = await banc('notes');
  const [piece] = await banc('pieces', { noteId: id });
  const libres = Object.entries(etat).filter(([, desactive]) => !desactive).map(([cle]) => cle).sort();
  assert.deepEqual(libres, ['a-cote', 'lien-0-ouvrir', `liste-${id}`, `piece-${piece.id}`, 'puce:', 'puce:a'].sort());
  assert.equal(Object.values(etat).filter(Boolean).length >= 9, true);
  await champ(k, 'lien-0-ouvrir').click();
  await k.page.locator('#vue-notes .nom-piece button').click();
  await k.page.waitForFunction(() => window.__banc.commandes.some((c) => c.nom === 'ouvrir_piece' && 'ok' in c));
  assert.deepEqual(await ouvertures(k), ['https://exemple.org']);
  await propre(k);
  await champ(k, 'a-cote').click();
  await k.page.waitForFunction(() => document.querySelector('#panneau-note-contenu textarea')?.value === 'Lue');
  await k.auRepos();
  assert.equal(await k.evaluer(() => document.querySelector('#panneau-note-contenu textarea').disabled), true);
  await propre(k, '#panneau-note');
});


test('the screen in the light, dark and sepia schemes', async (t) => {
  const { k, T } = await ouvrirNotes(t, 'fr-FR', {
    async avant({ banc, chemin }) {
      const notes = [
        ['Le phare', 'Construit en 1611.\nVisité en mai.', ['documentation', 'décor'], [{ titre: 'Fiche', url: 'https://exemple.org/phare' }]],
        ['Costumes du XVIIe siècle, une très longue note dont le titre déborde', '', ['documentation'], []],
        ['', '', [], []],
      ];
      for (const [titre, texte, etiquettes, liens] of notes) {
        const id = await banc('ajouter_note', { chemin, titre });
        await banc('modifier_note', { chemin, note: { id, titre, texte, etiquettes, liens } });
      }
      const image = join(dirname(chemin), 'Carte.png');
      await writeFile(image, PNG);
      const id = (await banc('notes'))[0].id;
      await banc('ajouter_piece', { chemin, noteId: id, fichier: image });
      await banc('ajouter_piece', { chemin, noteId: id, fichier: chemin });
    },
  });
  await k.page.waitForFunction(() => document.querySelector('#vue-notes .apercu img'));
  await k.auRepos();
  assert.deepEqual((await liste(k)).map(([titre]) => titre), ['Le phare · 2 📎', 'Costumes du XVIIe siècle, une très longue note dont le titre déborde', T['notes.sans_titre']]);
  const dossier = join(captures, 'notes-ecran');
  await mkdir(dossier, { recursive: true });
  for (const theme of ['clair', 'sombre', 'sepia']) {
    await k.evaluer((th) => (document.documentElement.dataset.theme = th), theme);
    await k.page.screenshot({ path: join(dossier, `notes-${theme}.png`) });
    assert.deepEqual(await k.auditer('#vue-notes'), [], theme);
  }
  await k.page.keyboard.press('Control+Shift+KeyN');
  await k.page.waitForFunction(() => document.querySelector('#panneau-note-contenu .image-a-cote img'));
  await k.auRepos();
  for (const theme of ['clair', 'sombre']) {
    await k.evaluer((th) => (document.documentElement.dataset.theme = th), theme);
    await k.page.screenshot({ path: join(dossier, `a-cote-${theme}.png`) });
    assert.deepEqual(await k.auditer('#panneau-note'), [], theme);
  }
  assert.deepEqual(k.erreurs, []);
  assert.deepEqual(await k.violations(), []);
});
