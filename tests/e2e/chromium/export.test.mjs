// The export dialog as the author meets it, in both languages: the workshop opens it, the options
// change what is written, every format is built in the page and written through the bench's
// `ecrire_fichier`, and the test reads the file back from the disk. A save that fails, a cancelled
// file choice, a write that fails and a Word library that cannot be loaded write nothing and
// never show a success. The workshop runs alone in the bare frame.
//
// The book, made through the bench (a novel; * marks the scenes whose status is "termine"):
//
//   Première partie
//     Le <b>départ</b>                 (a chapter title holding markup)
//       Aube *     "Il était *une* fois."
//       Midi       "Le lendemain."
//       Soir *     "La nuit tombe."
//     <img src=x onerror=alert(1)>
//       Fin        "Enfin."

import { after, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { mkdir, readFile, readdir } from 'node:fs/promises';
import { join } from 'node:path';

import { CAPTURES, LANGUES, MOMENT, lancerChromium, lireTextes, ouvrirPourTest, verifierPropre } from './harnais.mjs';

const navigateur = await lancerChromium();
after(() => navigateur.close());
const TEXTES = await lireTextes();
const CAPTURES_EXPORT = join(CAPTURES, 'export-dialogue');

const CHAPITRE_1 = 'Le <b>départ</b>';
const CHAPITRE_2 = '<img src=x onerror=alert(1)>';
const SCENES = [
  ['Aube', 'Il était *une* fois.', true],
  ['Midi', 'Le lendemain.', false],
  ['Soir', 'La nuit tombe.', true],
  ['Fin', 'Enfin.', false],
];

/**
 * The book above, shown in the workshop; answers { k, chemin, ids (by title), panne(oui) }. While
 * `panne` is on, the bench answers every `enregistrer_texte` of the page with an error.
 */
async function ouvrirAtelier(t, locale, { auteur, mode = 'normal' } = {}) {
  const k = await ouvrirPourTest(navigateur, t, { cadreSeul: true, locale, contexte: { viewport: { width: 1280, height: 900 } }, horloge: MOMENT });
  const chemin = join(k.banc.dossiers.home, 'Roman.korvex');
  await k.bancOk('nouveau_livre', { chemin, nouveau: { titre: 'Roman', genre: 'roman', chaine: ['Première partie', CHAPITRE_1, 'Aube'] } });
  let ids = Object.fromEntries((await k.bancOk('arbre_livre')).map((n) => [n.titre, n.id]));
  await k.bancOk('ajouter_noeud', { chemin, parentId: ids[CHAPITRE_1], apresId: ids.Aube, titres: ['Midi'] });
  await k.bancOk('ajouter_noeud', { chemin, parentId: ids[CHAPITRE_1], apresId: null, titres: ['Soir'] });
  await k.bancOk('ajouter_noeud', { chemin, parentId: ids['Première partie'], apresId: ids[CHAPITRE_1], titres: [CHAPITRE_2, 'Fin'] });
  ids = Object.fromEntries((await k.bancOk('arbre_livre')).map((n) => [n.titre, n.id]));
  for (const [titre, texteMd, termine] of SCENES) {
    await k.bancOk('enregistrer_texte', { chemin, id: ids[titre], titre, texteMd });
    if (termine) {
      const fiche = await k.bancOk('lire_fiche', { id: ids[titre] });
      await k.bancOk('modifier_fiche', { chemin, id: ids[titre], fiche: { ...fiche, statut: 'termine' } });
    }
  }
  if (auteur !== undefined) await k.bancOk('modifier_auteur', { chemin, auteur });
  await k.bancOk('fermer_livre');
  let panne = false;
  await k.page.route('**/invoke/enregistrer_texte', (route) =>
    panne ? route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify({ erreur: 'disque plein' }) }) : route.continue(),
  );
  await k.evaluer(async ([chemin, mode]) => {
    document.getElementById('ouverture')?.remove();
    const m = await import('/atelier/atelier.js');
    window.__m = m;
    m.preparerAtelier(() => '/livres');
    await m.afficherLivre(await korvex.invoke('ouvrir_livre', { chemin, mode }));
  }, [chemin, mode]);
  await k.auRepos();
  return { k, chemin, ids, panne: (oui) => (panne = oui) };
}

const FENETRE = 'dialog.fenetre-export';
const ouvrirDialogue = async (k) => {
  await k.evaluer(() => window.__m.exporter());
  await k.page.waitForSelector(`${FENETRE}[open]`);
};

/** Sets the dialog's fields: format, portee (a node id or ''), terminees, titres, separateur. */
async function regler(k, { format, portee, terminees, titres, separateur, auteur } = {}) {
  const f = k.page.locator(FENETRE);
  if (format !== undefined) await f.locator('select[name=format]').selectOption(format);
  if (portee !== undefined) await f.locator('select[name=portee]').selectOption(String(portee));
  if (terminees !== undefined) await f.locator('input[name=terminees]').setChecked(terminees);
  for (const [n, oui] of (titres ?? []).entries()) await f.locator(`input[name=titres-${n}]`).setChecked(oui);
  if (separateur !== undefined) await f.locator('select[name=separateur]').selectOption(separateur);
  if (auteur !== undefined) await f.locator('input[name=auteur]').fill(auteur);
}

/** Waits until the export has shown its result (or came back to the options). */
const finExport = (k) =>
  k.page.waitForFunction((s) => {
    const f = document.querySelector(s);
    return f && !f.hasAttribute('aria-busy');
  }, FENETRE);

/** Clicks "Export…" and waits for the end of the export (the click marks the dialog busy at once). */
async function exporter(k) {
  await k.page.locator(`${FENETRE} button.principal`).click();
  await finExport(k);
}

/** Closes the dialog with its left button ("Cancel", or "Close" after an export). */
const fermerDialogue = (k) => k.page.locator(`${FENETRE} .actions button:not(.principal)`).click();

const etat = (k) => k.evaluer((s) => document.querySelector(`${s} .etat-export`).textContent, FENETRE);
const ecritures = async (k) => (await k.envoyes('ecrire_fichier')).map((c) => ({ chemin: c.args.chemin, ok: 'ok' in c }));
const dialogues = async (k, op) => (await k.journal()).filter((j) => j.op === op).map((j) => j.args);

/** The file at `chemin` after an export through the dialog with `reglages`. */
async function exporterVers(k, chemin, reglages) {
  await ouvrirDialogue(k);
  await regler(k, reglages);
  await k.repondre(chemin);
  await exporter(k);
  return readFile(chemin);
}

const unzip = (fichier, entree) => execFileSync('unzip', ['-p', fichier, entree]).toString('utf8');
const entreesZip = (fichier) => execFileSync('unzip', ['-Z1', fichier]).toString('utf8').trim().split('\n');

// ---------------------------------------------------------------------------------------------
// The options change what is written.

const MD_DEFAUT =
  '# Roman\n\n## Première partie\n\n### Le \\<b\\>départ\\</b\\>\n\nIl était *une* fois.\n\n\\* \\* \\*\n\nLe lendemain.\n\n' +
  '\\* \\* \\*\n\nLa nuit tombe.\n\n### \\<img src=x onerror=alert(1)\\>\n\nEnfin.\n';

// [name, settings (ids by title), the Markdown written]
const CAS_OPTIONS = [
  ['the default options: the whole book, part and chapter titles, "* * *" between scenes', () => ({}), MD_DEFAUT],
  [
    'one chapter, finished scenes only, scene titles alone, "#" between scenes',
    (ids) => ({ portee: ids[CHAPITRE_1], terminees: true, titres: [false, false, true], separateur: '#' }),
    '# Roman\n\n#### Aube\n\nIl était *une* fois.\n\n\\#\n\n#### Soir\n\nLa nuit tombe.\n',
  ],
  [
    'no titles and a blank line between scenes',
    () => ({ titres: [false, false, false], separateur: '' }),
    '# Roman\n\nIl était *une* fois.\n\n&nbsp;\n\nLe lendemain.\n\n&nbsp;\n\nLa nuit tombe.\n\nEnfin.\n',
  ],
  [
    'finished scenes only, no separator: the chapter left empty goes with its title',
    () => ({ terminees: true, separateur: 'aucun' }),
    '# Roman\n\n## Première partie\n\n### Le \\<b\\>départ\\</b\\>\n\nIl était *une* fois.\n\nLa nuit tombe.\n',
  ],
  [
    'a scope whose scenes are all left out',
    (ids) => ({ portee: ids[CHAPITRE_2], terminees: true }),
    `# Roman\n\n${TEXTES.fr['export.vide']}\n`,
  ],
];

test('the options of the dialog change the Markdown written, and the text export uses CRLF', async (t) => {
  const { k, ids } = await ouvrirAtelier(t, 'fr-FR');
  const dossier = k.banc.dossiers.home;
  for (const [i, [nom, reglages, attendu]] of CAS_OPTIONS.entries()) {
    const chemin = join(dossier, `options-${i}.md`);
    const ecrit = (await exporterVers(k, chemin, { format: 'md', ...reglages(ids) })).toString('utf8');
    assert.equal(ecrit, attendu, nom);
    assert.equal(await etat(k), TEXTES.fr['export.ok_fichier'].replace('{chemin}', chemin), nom);
    await fermerDialogue(k);
  }
  const chemin = join(dossier, 'Roman.txt');
  const texte = (await exporterVers(k, chemin, { format: 'txt' })).toString('utf8');
  assert.equal(
    texte,
    'ROMAN\r\n\r\nPREMIÈRE PARTIE\r\n\r\nLE <B>DÉPART</B>\r\n\r\nIl était une fois.\r\n\r\n* * *\r\n\r\nLe lendemain.\r\n\r\n* * *\r\n\r\n' +
      'La nuit tombe.\r\n\r\n<IMG SRC=X ONERROR=ALERT(1)>\r\n\r\nEnfin.\r\n',
  );
  // The save dialog proposed the book's name in the books folder, with the format's one filter.
  assert.deepEqual((await dialogues(k, 'dialogue.save')).at(-1), [{ defaultPath: '/livres/Roman.txt', filters: [{ name: 'Texte', extensions: ['txt'] }] }]);
  assert.deepEqual(await dialogues(k, 'dialogue.message'), []);
  // The author name was left as it was: nothing stored.
  assert.deepEqual(await k.envoyes('modifier_auteur'), []);
  await verifierPropre(k, FENETRE);
});

// ---------------------------------------------------------------------------------------------
// Every format, read back from the disk.

test('Word, EPUB and PDF are built in the page and written whole; the author typed is printed, trimmed', async (t) => {
  const { k, chemin: livre } = await ouvrirAtelier(t, 'fr-FR', { auteur: 'Ancien Nom' });
  const dossier = k.banc.dossiers.home;

  const manuscrit = join(dossier, 'manuscrit.docx');
  await exporterVers(k, manuscrit, { format: 'docx-manuscrit', auteur: '  Jeanne Martin  ' });
  const xml = unzip(manuscrit, 'word/document.xml');
  for (const morceau of ['Il était ', 'une', 'La nuit tombe.', 'Enfin.', '#']) assert.ok(xml.includes(morceau), morceau);
  assert.ok(!xml.includes('* * *'), 'the manuscript layout puts "#" between scenes');
  assert.ok(entreesZip(manuscrit).some((e) => /^word\/header\d*\.xml$/.test(e) && unzip(manuscrit, e).includes('Martin')));
  // The trimmed name was stored once, before the export.
  assert.deepEqual((await k.envoyes('modifier_auteur')).map((c) => c.args), [{ chemin: livre, auteur: 'Jeanne Martin' }]);

  const libre = join(dossier, 'libre.docx');
  await exporterVers(k, libre, { format: 'docx-libre', separateur: '* * *' });
  assert.ok(unzip(libre, 'word/document.xml').includes('* * *'));

  const epub = join(dossier, 'Roman.epub');
  const octets = await exporterVers(k, epub, { format: 'epub' });
  assert.equal(octets.subarray(30, 38).toString('latin1'), 'mimetype');
  assert.equal(unzip(epub, 'mimetype'), 'application/epub+zip');
  const xhtml = entreesZip(epub).filter((e) => e.endsWith('.xhtml')).map((e) => unzip(epub, e)).join('\n');
  for (const morceau of ['Il était <em>une</em> fois.', 'Enfin.', 'Le &lt;b&gt;départ&lt;/b&gt;']) assert.ok(xhtml.includes(morceau), morceau);

  // Typing not saved yet goes into the export (the workshop saves first), and the characters the
  // PDF font cannot draw are named with the result.
  await fermerDialogue(k);
  await k.page.click('#editeur .ProseMirror');
  await k.page.keyboard.press('Control+End');
  await k.page.keyboard.type(' Le chat 猫 dort.');
  const pdf = join(dossier, 'Roman.pdf');
  // pdfmake draws the PDF in a worker, away from the page's thread.
  const ouvriers = [];
  k.page.on('worker', (w) => ouvriers.push(new URL(w.url()).pathname));
  assert.equal((await exporterVers(k, pdf, { format: 'pdf' })).subarray(0, 5).toString('latin1'), '%PDF-');
  assert.deepEqual(ouvriers, ['/transfert/export/ouvrier-pdf.js']);
  const texte = execFileSync('pdftotext', ['-enc', 'UTF-8', pdf, '-']).toString('utf8');
  for (const morceau of ['Roman', 'Il était une fois. Le chat', 'dort.', 'Enfin.', CHAPITRE_2]) assert.ok(texte.includes(morceau), morceau);
  // The footer crossed to the worker: a page number on every page but the title page.
  const pages = texte.split('\f').filter((p) => p.trim() !== '');
  assert.ok(pages.length >= 2);
  pages.slice(1).forEach((page, n) => assert.match(page, new RegExp(`(^|\\n)${n + 2}\\s*$`), `page ${n + 2}`));
  assert.doesNotMatch(pages[0], /(^|\n)1\s*$/);
  assert.deepEqual(
    await k.evaluer((s) => [...document.querySelectorAll(`${s} .etat-export, ${s} .absents-export`)].map((p) => [p.textContent, p.hidden]), FENETRE),
    [
      [TEXTES.fr['export.ok_fichier'].replace('{chemin}', pdf), false],
      [TEXTES.fr['export.caracteres_absents'].replace('{caracteres}', '猫'), false],
    ],
  );

  assert.deepEqual(await ecritures(k), [manuscrit, libre, epub, pdf].map((chemin) => ({ chemin, ok: true })));
  assert.equal(existsSync(`${pdf}.tmp`), false);
  await verifierPropre(k, FENETRE);
});

test('a read-only book exports with the author name typed, which is not stored', async (t) => {
  const { k } = await ouvrirAtelier(t, 'fr-FR', { auteur: 'Ancien Nom', mode: 'lecture_seule' });
  const fichier = join(k.banc.dossiers.home, 'lu.docx');
  await exporterVers(k, fichier, { format: 'docx-manuscrit', auteur: 'Nom Nouveau' });
  const entetes = entreesZip(fichier).filter((e) => /^word\/header\d*\.xml$/.test(e)).map((e) => unzip(fichier, e)).join('');
  assert.ok(entetes.includes('Nouveau') && !entetes.includes('Ancien'));
  assert.deepEqual(await k.envoyes('modifier_auteur'), []);
  assert.equal((await k.bancOk('infos_livre')).auteur, 'Ancien Nom');
  await verifierPropre(k, FENETRE);
});

test('the readable folder is written by the backend in the chosen folder, whatever the options', async (t) => {
  const { k } = await ouvrirAtelier(t, 'fr-FR');
  const parent = join(k.banc.dossiers.home, 'exports');
  await mkdir(parent);
  await ouvrirDialogue(k);
  await regler(k, { format: 'dossier', terminees: true });
  await k.repondre(parent);
  await exporter(k);
  const [appel] = await k.envoyes('exporter_dossier');
  assert.deepEqual(appel.args, { dossier: parent });
  assert.equal(await etat(k), TEXTES.fr['export.ok_dossier'].replace('{chemin}', appel.ok));
  const livre = (await readFile(join(appel.ok, 'Livre.md'), 'utf8'));
  // The unfinished scene is there: the folder always holds everything.
  assert.ok(livre.includes('Le lendemain.'));
  assert.ok((await readdir(appel.ok)).includes('LISEZ-MOI.txt'));
  assert.deepEqual(await dialogues(k, 'dialogue.open'), [[{ title: TEXTES.fr['export.choisir_dossier'], directory: true, multiple: false, defaultPath: '/livres' }]]);
  await verifierPropre(k, FENETRE);
});

// ---------------------------------------------------------------------------------------------
// What writes nothing.

test('a save that fails stops the export before the file is chosen; a cancelled choice writes nothing', async (t) => {
  const { k, panne } = await ouvrirAtelier(t, 'en-GB');
  const T = TEXTES.en;
  // Typing left unsaved, which the bench refuses to write.
  panne(true);
  await k.page.click('#editeur .ProseMirror');
  await k.page.keyboard.press('Control+End');
  await k.page.keyboard.type(' Encore.');
  await ouvrirDialogue(k);
  await regler(k, { format: 'md' });
  await exporter(k);
  assert.equal(await etat(k), T['export.echec_enregistrement']);
  assert.equal(await k.evaluer((s) => document.querySelector(`${s} .etat-export`).getAttribute('role'), FENETRE), 'alert');
  assert.deepEqual(await dialogues(k, 'dialogue.save'), []);

  // Saved again, the author cancels the choice of a file: back to the options, nothing shown.
  panne(false);
  await k.repondre(null);
  await exporter(k);
  assert.equal(await etat(k), '');
  assert.equal((await dialogues(k, 'dialogue.save')).length, 1);
  assert.deepEqual(await ecritures(k), []);
  assert.equal(await k.evaluer((s) => document.querySelector(s).open, FENETRE), true);
  await verifierPropre(k, FENETRE);
});

test('a write or a library that fails shows why in the author’s language and never shows a success', async (t) => {
  for (const [langue, locale] of LANGUES) {
    await t.test(langue, async (t) => {
      const T = langue === 'fr' ? TEXTES.fr : { ...TEXTES.fr, ...TEXTES.en };
      const { k } = await ouvrirAtelier(t, locale);
      // A folder that does not exist: the bench's own refusal, in the interface language.
      const chemin = join(k.banc.dossiers.home, 'absent', 'Roman.md');
      await ouvrirDialogue(k);
      await regler(k, { format: 'md' });
      await k.repondre(chemin);
      await exporter(k);
      const [ecriture] = await k.envoyes('ecrire_fichier');
      assert.ok(typeof ecriture.erreur === 'string' && ecriture.erreur !== '');
      assert.equal(await etat(k), T['export.echec'].replace('{raison}', ecriture.erreur));
      assert.equal(existsSync(chemin) || existsSync(`${chemin}.tmp`), false);

      // The Word library cannot be loaded: said, and said again without a second attempt.
      let chargements = 0;
      await k.page.route('**/lib/docx.js', (route) => {
        chargements++;
        return route.fulfill({ status: 404, body: '' });
      });
      const docx = join(k.banc.dossiers.home, 'Roman.docx');
      for (let essai = 0; essai < 2; essai++) {
        await regler(k, { format: 'docx-libre' });
        await k.repondre(docx);
        await exporter(k);
        assert.equal(await etat(k), T['export.echec'].replace('{raison}', T['export.erreur_bibliotheque']));
      }
      assert.equal(chargements, 1);
      assert.equal(existsSync(docx), false);
      await mkdir(CAPTURES_EXPORT, { recursive: true });
      await k.page.screenshot({ path: join(CAPTURES_EXPORT, `echec-${langue}.png`) });
      assert.equal((await ecritures(k)).length, 1);
      // The failed library's load is a console error of the browser's own, not the page's.
      k.erreurs.splice(0, k.erreurs.length, ...k.erreurs.filter((e) => !e.includes('404')));
      await verifierPropre(k, FENETRE);
    });
  }
});

test('while an export runs the dialog shows its step, freezes its options and cannot be closed', async (t) => {
  const { k } = await ouvrirAtelier(t, 'en-GB');
  // The scene texts are held back until the test has looked at the running export.
  let liberer;
  const retenue = new Promise((r) => (liberer = r));
  await k.page.route('**/invoke/textes_feuilles', async (route) => {
    await retenue;
    await route.continue();
  });
  await ouvrirDialogue(k);
  await regler(k, { format: 'md' });
  const chemin = join(k.banc.dossiers.home, 'pendant.md');
  await k.repondre(chemin);
  await k.page.locator(`${FENETRE} button.principal`).click();
  await k.page.waitForFunction(
    ([s, texte]) => document.querySelector(`${s} .etat-export`).textContent === texte,
    [FENETRE, TEXTES.en['export.etape_lecture']],
  );
  await k.page.keyboard.press('Escape');
  const pendant = await k.evaluer((s) => {
    const f = document.querySelector(s);
    return {
      ouvert: f.open,
      occupe: f.getAttribute('aria-busy'),
      barre: !f.querySelector('progress').hidden,
      fige: f.querySelector('fieldset').disabled,
      boutons: [...f.querySelectorAll('.actions button')].map((b) => b.disabled),
    };
  }, FENETRE);
  assert.deepEqual(pendant, { ouvert: true, occupe: 'true', barre: true, fige: true, boutons: [true, true] });
  assert.equal(existsSync(chemin), false);
  await mkdir(CAPTURES_EXPORT, { recursive: true });
  await k.page.screenshot({ path: join(CAPTURES_EXPORT, 'en-cours-en.png') });
  liberer();
  await finExport(k);
  assert.equal(await etat(k), TEXTES.en['export.ok_fichier'].replace('{chemin}', chemin));
  assert.equal(await k.evaluer((s) => document.querySelector(`${s} progress`).hidden, FENETRE), true);
  assert.ok(existsSync(chemin));
  await verifierPropre(k, FENETRE);
});

test('a PDF is still drawn, by the page itself, when the worker cannot be started', async (t) => {
  const { k } = await ouvrirAtelier(t, 'fr-FR');
  await k.page.route('**/export/ouvrier-pdf.js', (route) => route.fulfill({ status: 404, body: '' }));
  const pdf = join(k.banc.dossiers.home, 'sans-ouvrier.pdf');
  assert.equal((await exporterVers(k, pdf, { format: 'pdf' })).subarray(0, 5).toString('latin1'), '%PDF-');
  assert.ok(execFileSync('pdftotext', ['-enc', 'UTF-8', pdf, '-']).toString('utf8').includes('Enfin.'));
  assert.equal(await etat(k), TEXTES.fr['export.ok_fichier'].replace('{chemin}', pdf));
  // The refused worker script is a console error of the browser's own, not the page's.
  k.erreurs.splice(0, k.erreurs.length, ...k.erreurs.filter((e) => !e.includes('404')));
  await verifierPropre(k, FENETRE);
});

// ---------------------------------------------------------------------------------------------
// The dialog itself.

test('the dialog by the keyboard: Tab and arrows choose, Space ticks, Enter exports, Escape closes', async (t) => {
  const { k } = await ouvrirAtelier(t, 'fr-FR');
  const clavier = k.page.keyboard;
  await ouvrirDialogue(k);
  // The format list has the focus: the fifth format is Markdown.
  assert.equal(await k.evaluer(() => document.activeElement.name), 'format');
  for (let i = 0; i < 4; i++) await clavier.press('ArrowDown');
  await clavier.press('Tab');
  assert.equal(await k.evaluer(() => document.activeElement.name), 'portee');
  await clavier.press('ArrowDown'); // the part
  await clavier.press('ArrowDown'); // its first chapter
  await clavier.press('Tab');
  assert.equal(await k.evaluer(() => document.activeElement.name), 'auteur');
  await clavier.press('Tab');
  await clavier.press('Space'); // finished scenes only
  const chemin = join(k.banc.dossiers.home, 'clavier.md');
  await k.repondre(chemin);
  await clavier.press('Shift+Tab');
  await clavier.press('Enter');
  await finExport(k);
  assert.equal(await readFile(chemin, 'utf8'), '# Roman\n\n### Le \\<b\\>départ\\</b\\>\n\nIl était *une* fois.\n\n\\* \\* \\*\n\nLa nuit tombe.\n');
  // The result's "Close" has the focus; Escape closes the dialog and it leaves the page.
  assert.equal(await k.evaluer(() => document.activeElement.textContent), TEXTES.fr['reglages.fermer']);
  await clavier.press('Escape');
  assert.equal(await k.evaluer((s) => document.querySelector(s), FENETRE), null);
  await verifierPropre(k);
});

for (const [langue, locale] of LANGUES) {
  const T = langue === 'fr' ? TEXTES.fr : { ...TEXTES.fr, ...TEXTES.en };

  test(`the dialog in its language: fields, scope list with titles as text, the Word manuscript freezing the separator; three schemes (${langue})`, async (t) => {
    const { k, ids } = await ouvrirAtelier(t, locale, { auteur: 'Jeanne <i>Martin</i>' });
    await ouvrirDialogue(k);
    const vue = await k.evaluer((s) => {
      const f = document.querySelector(s);
      const options = (nom) => [...f.querySelectorAll(`select[name=${nom}] option`)].map((o) => [o.value, o.textContent]);
      return {
        titre: f.querySelector('h2').textContent,
        libelles: [...f.querySelectorAll('.champ-bible .libelle')].map((l) => l.textContent),
        formats: options('format'),
        portee: options('portee'),
        separateurs: options('separateur'),
        cases: [...f.querySelectorAll('.cases label')].map((l) => [l.textContent, l.querySelector('input').checked]),
        auteur: [f.querySelector('input[name=auteur]').value, f.querySelector('input[name=auteur]').placeholder],
        aide: f.querySelector('.aide').textContent,
        separateurFige: f.querySelector('select[name=separateur]').disabled,
        balises: f.querySelectorAll('b, img, i').length,
        boutons: [...f.querySelectorAll('.actions button')].map((b) => b.textContent),
      };
    }, FENETRE);
    const formats = ['docx-manuscrit', 'docx-libre', 'pdf', 'epub', 'md', 'txt', 'dossier'];
    const cle = (id) => id.replace('-', '_');
    assert.deepEqual(vue, {
      titre: T['export.titre'],
      libelles: [T['export.format'], T['export.portee'], T['export.auteur'], T['export.separateur_scenes']],
      formats: formats.map((id) => [id, T[`export.format_${cle(id)}`]]),
      portee: [
        ['', T['export.tout']],
        [String(ids['Première partie']), 'Première partie'],
        [String(ids[CHAPITRE_1]), `\u00A0\u00A0${CHAPITRE_1}`],
        [String(ids[CHAPITRE_2]), `\u00A0\u00A0${CHAPITRE_2}`],
      ],
      separateurs: [['* * *', '* * *'], ['#', '#'], ['', T['export.ligne_vide']], ['aucun', T['export.aucun']]],
      cases: [
        [T['export.seulement_terminees'], false],
        ...[0, 1, 2].map((n) => [T['export.titres_de'].replace('{niveau}', T[`genres.roman.niveaux.${n}`].toLowerCase()), n < 2]),
      ],
      auteur: ['Jeanne <i>Martin</i>', T['export.auteur_aide']],
      aide: T['export.aide_docx_manuscrit'],
      separateurFige: true,
      balises: 0,
      boutons: [T['annuler'], T['export.exporter']],
    });
    // Every format shows its help; the separator comes back with any other than the manuscript.
    for (const id of formats) {
      await regler(k, { format: id });
      assert.deepEqual(
        await k.evaluer((s) => [document.querySelector(`${s} .aide`).textContent, document.querySelector(`${s} select[name=separateur]`).disabled], FENETRE),
        [T[`export.aide_${cle(id)}`], id === 'docx-manuscrit'],
      );
    }
    await regler(k, { format: 'md' });
    const dossier = CAPTURES_EXPORT;
    await mkdir(dossier, { recursive: true });
    for (const theme of ['clair', 'sombre', 'sepia']) {
      await k.evaluer((th) => (document.documentElement.dataset.theme = th), theme);
      assert.deepEqual(await k.auditer(FENETRE), [], theme);
      await k.page.screenshot({ path: join(dossier, `options-${theme}-${langue}.png`) });
    }
    // The result, with a long path, in the last scheme.
    const chemin = join(k.banc.dossiers.home, 'un dossier au nom assez long pour passer à la ligne', `${'Roman '.repeat(8)}.md`);
    await mkdir(join(chemin, '..'), { recursive: true });
    await k.repondre(chemin);
    await exporter(k);
    assert.equal(await etat(k), T['export.ok_fichier'].replace('{chemin}', chemin));
    await k.page.screenshot({ path: join(dossier, `resultat-${langue}.png`) });
    await verifierPropre(k, FENETRE);
  });
}
