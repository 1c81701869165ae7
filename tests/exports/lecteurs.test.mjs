// Every export format read back by a real reader: the EPUB checked by epubcheck, the Word document
// opened by LibreOffice and by pandoc, the PDF read by pdftotext and pdfinfo, the Markdown read by
// pandoc, the plain text searched for marks. One rich book (livre-essai.mjs), each tool run once
// or twice.
//
// The Word, EPUB and text builders run here, with the page's own bundles of the editor and docx
// libraries; the PDF is drawn in Chromium, where the page draws it (pdfmake's browser build,
// loaded as the export dialog loads it), and its bytes come back here.
//
// Tools: KORVEX_EPUBCHECK, KORVEX_SOFFICE, KORVEX_PANDOC, KORVEX_PDFTOTEXT, KORVEX_PDFINFO, or the
// names on the PATH. The bench for Chromium: KORVEX_BANC, as for the browser tests.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { randomUUID } from 'node:crypto';
import { mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import vm from 'node:vm';

import { construireArbre } from '../../src/manuscrit/arbre.js';
import { blocsExport } from '../../src/transfert/export/commun.js';
import { versDocx } from '../../src/transfert/export/docx.js';
import { versEpub } from '../../src/transfert/export/epub.js';
import { versMarkdown, versTexte } from '../../src/transfert/export/markdown.js';
import { chargerTextes, superposer } from '../../src/commun/i18n.js';
import { lancerChromium, ouvrirKorvex } from '../e2e/chromium/harnais.mjs';
import { LIVRE, LIVRE_COMPLET, NOEUDS, NOEUDS_COMPLET, REPERES, SCENE_COMPLETE, TEXTES, TEXTES_COMPLET } from './livre-essai.mjs';

const source = (chemin) => readFile(new URL(`../../src/${chemin}`, import.meta.url), 'utf8');
const fr = JSON.parse(await source('i18n/fr.json'));
const en = superposer(fr, JSON.parse(await source('i18n/en.json')));
chargerTextes(fr, 'fr');

// The page's bundles, run in this process: `KorvexEditeur` for the parser, `docx` for Word.
vm.runInThisContext(await source('lib/editeur.js'));
vm.runInThisContext(await source('lib/docx.js'));
const parser = globalThis.KorvexEditeur.markdown.defaultMarkdownParser;
const docx = globalThis.docx;

// Titles of every level shown, so that the untitled part, chapter and scenes all need a name.
const OPTIONS = { titres: [true, true, true] };
const blocs = blocsExport(LIVRE, construireArbre(NOEUDS), TEXTES, OPTIONS);
// The book of every node, without titles: its one scene follows the book's title.
const OPTIONS_COMPLET = { titres: [false, false] };
const blocsComplets = blocsExport(LIVRE_COMPLET, construireArbre(NOEUDS_COMPLET), TEXTES_COMPLET, OPTIONS_COMPLET);

let dossier;
before(async () => {
  dossier = await mkdtemp(join(tmpdir(), 'korvex-exports-'));
});
after(async () => {
  await rm(dossier, { recursive: true, force: true });
});

/** Runs a tool; answers { code, sortie, erreurs } whatever its exit code. */
function lancer(programme, args) {
  return new Promise((resoudre, rejeter) => {
    execFile(programme, args, { maxBuffer: 64 * 1024 * 1024, encoding: 'utf8' }, (e, sortie, erreurs) => {
      if (e && typeof e.code !== 'number') rejeter(e);
      else resoudre({ code: e ? e.code : 0, sortie, erreurs });
    });
  });
}

const outil = (variable, nom) => process.env[variable] ?? nom;

/** epubcheck as [program, first arguments]: some packages install it as a bare jar, run by java. */
async function commandeEpubcheck() {
  const nom = outil('KORVEX_EPUBCHECK', 'epubcheck');
  const chemin = nom.includes('/') ? nom : (await lancer('which', [nom])).sortie.trim();
  const debut = (await readFile(chemin)).subarray(0, 2).toString('latin1');
  return debut === 'PK' ? ['java', ['-jar', chemin]] : [chemin, []];
}

/** Asserts that every piece stands in `texte`, each after the one before. */
function dansLOrdre(texte, morceaux) {
  let depuis = 0;
  for (const morceau of morceaux) {
    const i = texte.indexOf(morceau, depuis);
    assert.ok(i >= 0, `« ${morceau} » missing after position ${depuis} in:\n${texte}`);
    depuis = i + morceau.length;
  }
}

// The titles in reading order, with the names given to the untitled nodes: the second scene,
// the second chapter, the second part and the fifth scene of the book.
const TITRES = ['Le départ', 'Tom &amp; Jerry', 'Arrivée', 'Scène 2', 'Chapitre 2', 'Partie 2', 'Retour', 'Scène 5'];

test('the EPUB passes epubcheck without an error or a warning, with or without titles', async () => {
  const commande = await commandeEpubcheck();
  const sansTitres = { ...LIVRE, titre: '   ', auteur: '' };
  const cas = [
    ['titled', LIVRE, blocs, 'fr'],
    ['untitled book, English', sansTitres, null, 'en'],
    ['every node', LIVRE_COMPLET, blocsComplets, 'fr'],
  ];
  for (const [nom, livre, blocsDonnes, langue] of cas) {
    // The untitled nodes are named in the export's language.
    chargerTextes(langue === 'en' ? en : fr, langue);
    const blocsLivre = blocsDonnes ?? blocsExport(livre, construireArbre(NOEUDS), TEXTES, { titres: [false, false, true] });
    const chemin = join(dossier, `${nom.replace(/\W+/g, '-')}.epub`);
    const octets = await versEpub(livre, blocsLivre, parser, { id: `urn:uuid:${randomUUID()}`, date: '2026-01-02T03:04:05Z', langue });
    await writeFile(chemin, octets);
    const r = await lancer(commande[0], [...commande[1], chemin]);
    const rapport = `${r.sortie}\n${r.erreurs}`;
    assert.match(rapport, /0 fatals \/ 0 errors \/ 0 warnings/, `${nom}:\n${rapport}`);
    assert.equal(r.code, 0, `${nom}:\n${rapport}`);
  }
  chargerTextes(fr, 'fr');
});

/** The texts LibreOffice reads in documents, through its plain-text filter, in one start. */
async function textesLibreOffice(...chemins) {
  const profil = await mkdtemp(join(tmpdir(), 'korvex-lo-'));
  try {
    const r = await lancer(outil('KORVEX_SOFFICE', 'soffice'), [
      `-env:UserInstallation=file://${profil}`,
      '--headless',
      '--convert-to',
      'txt:Text (encoded):UTF8',
      '--outdir',
      dossier,
      ...chemins,
    ]);
    assert.equal(r.code, 0, r.erreurs);
  } finally {
    await rm(profil, { recursive: true, force: true });
  }
  const lire = async (chemin) => (await readFile(chemin.replace(/\.[^.]+$/, '.txt'), 'utf8')).replace(/^\uFEFF/, '');
  return Promise.all(chemins.map(lire));
}

test('LibreOffice opens the Word document with every scene in order, and pandoc finds its italics and bold', async () => {
  const document = await versDocx(LIVRE, blocs, { format: 'manuscrit' }, docx, parser);
  const chemin = join(dossier, 'livre.docx');
  await writeFile(chemin, Buffer.from(await docx.Packer.toBase64String(document), 'base64'));

  const [texte] = await textesLibreOffice(chemin);
  dansLOrdre(texte, REPERES);
  dansLOrdre(texte, TITRES);
  // The pasted line break stays a line break; the characters XML forbids are gone, their
  // neighbours kept.
  assert.match(texte, /Русский текст\.\s*\n\s*ligne suivante/);
  assert.ok(texte.includes('qui tient des caractères interdits.'), texte);
  assert.ok(texte.includes('東京の夜 مرحبا 😀'), texte);

  const md = await lancer(outil('KORVEX_PANDOC', 'pandoc'), ['-f', 'docx', '-t', 'markdown', '--wrap=none', chemin]);
  assert.equal(md.code, 0, md.erreurs);
  for (const marque of ['*en retard*', '**très**', '***gras et penché***']) assert.ok(md.sortie.includes(marque), `${marque} in:\n${md.sortie}`);
});

/** The PDF drawn in Chromium as the page draws it: { base64, manquants }. */
async function pdfDansChromium(livre, noeuds, textes, options) {
  const navigateur = await lancerChromium();
  try {
    const k = await ouvrirKorvex(navigateur, { cadreSeul: true, contexte: { locale: 'fr-FR' } });
    try {
      const resultat = await k.evaluer(
        async ({ livre: l, noeuds: n, textes: x, options: o }) => {
          const { contenuPdf } = await import('/transfert/export/pdf.js');
          const { construireArbre: arbre } = await import('/manuscrit/arbre.js');
          const { chargerPdfMake } = await import('/commun/bibliotheques.js');
          const pdfMake = await chargerPdfMake();
          const lecteur = globalThis.KorvexEditeur.markdown.defaultMarkdownParser;
          const { definition, manquants } = await contenuPdf(l, arbre(n), new Map(x), lecteur, o);
          const base64 = await new Promise((fin) => pdfMake.createPdf(definition).getBase64(fin));
          return { base64, manquants };
        },
        { livre, noeuds, textes: [...textes], options },
      );
      assert.deepEqual(k.erreurs, []);
      assert.deepEqual(await k.violations(), []);
      return resultat;
    } finally {
      await k.fermer();
    }
  } finally {
    await navigateur.close();
  }
}

test('pdftotext finds every scene in order, the French question with its no-break space, and pdfinfo the title', async () => {
  const resultat = await pdfDansChromium(LIVRE, NOEUDS, TEXTES, OPTIONS);
  // The characters Roboto cannot draw are named, each once, in order of appearance.
  assert.deepEqual(resultat.manquants, [...'東京の夜', ...'مرحبا', '😀']);

  const chemin = join(dossier, 'livre.pdf');
  await writeFile(chemin, Buffer.from(resultat.base64, 'base64'));
  const texte = await lancer(outil('KORVEX_PDFTOTEXT', 'pdftotext'), ['-enc', 'UTF-8', chemin, '-']);
  assert.equal(texte.code, 0, texte.erreurs);
  dansLOrdre(texte.sortie, REPERES);
  dansLOrdre(texte.sortie, TITRES);
  // pdftotext reads the no-break space as a plain space; a mark drawn with a glyph the font lacks
  // would come out as "où ?demanda", its neighbouring space lost.
  assert.match(texte.sortie, /d’où[ \u00A0]\? demanda-t-elle\. « Pourquoi[ \u00A0]\? »/);

  const infos = await lancer(outil('KORVEX_PDFINFO', 'pdfinfo'), ['-enc', 'UTF-8', chemin]);
  assert.equal(infos.code, 0, infos.erreurs);
  assert.match(infos.sortie, new RegExp(`^Title:\\s+${LIVRE.titre.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}$`, 'm'));
});

/** The plain text of pandoc's inline elements. */
function texteInline(elements) {
  return elements
    .map((e) => {
      if (e.t === 'Str') return e.c;
      if (e.t === 'Space' || e.t === 'SoftBreak') return ' ';
      if (Array.isArray(e.c)) return texteInline(e.c.flat().filter((x) => x && typeof x === 'object' && 't' in x));
      return '';
    })
    .join('');
}

test('pandoc reads the Markdown export with the same headings, and the text export holds no Markdown mark', async () => {
  const md = versMarkdown(LIVRE, blocs);
  const chemin = join(dossier, 'livre.md');
  await writeFile(chemin, md);
  const r = await lancer(outil('KORVEX_PANDOC', 'pandoc'), ['-f', 'commonmark', '-t', 'json', chemin]);
  assert.equal(r.code, 0, r.erreurs);
  const titres = JSON.parse(r.sortie)
    .blocks.filter((b) => b.t === 'Header')
    .map((b) => [b.c[0], texteInline(b.c[2])]);
  const attendus = [[1, LIVRE.titre], ...blocs.filter((b) => b.type === 'titre').map((b) => [b.niveau + 2, b.texte.trim()])];
  assert.deepEqual(titres, attendus);

  const texte = await versTexte(LIVRE, blocs, parser);
  dansLOrdre(texte, REPERES);
  const lignes = texte.split('\n').filter((l) => l !== '* * *');
  for (const ligne of lignes) assert.doesNotMatch(ligne, /\*|_|^#|^>|\\/, ligne);
});

// ---------------------------------------------------------------------------------------------
// Every word of a scene that holds every node, in every format, as a reader reads it back.

/**
 * The words of a text, white space of any kind between them, without the marks that formats add
 * of their own: list dashes and numbers ("–", "3."), the drawn scene break ("* * *", "#") and
 * page numbers. Everything else counts: a space added inside a word or before a punctuation mark
 * splits a word, a word lost or moved shifts the rest.
 */
const mots = (texte) =>
  texte
    .normalize('NFC')
    .split(/\s+/u)
    .filter((m) => m !== '' && !/^(?:[–*#]|\d+\.?)$/.test(m));

/** The scene's words in a reader's output: from DEBUTSCENE to FINSCENE. */
function motsDeLaScene(texte) {
  const liste = mots(texte);
  const debut = liste.indexOf('DEBUTSCENE');
  const fin = liste.lastIndexOf('FINSCENE');
  assert.ok(debut >= 0 && fin > debut, `the scene's first and last words are missing:\n${texte}`);
  return liste.slice(debut, fin + 1);
}

/** The words as the editor shows them: its parser's document, blocks, line breaks and pictures apart. */
const doc = parser.parse(SCENE_COMPLETE);
const MOTS_EDITEUR = mots(doc.textBetween(0, doc.content.size, '\n', '\n'));

/** Asserts the same words in the same order, naming the first place where they part. */
function memesMots(lecteur, obtenus) {
  const i = MOTS_EDITEUR.findIndex((m, k) => obtenus[k] !== m);
  const ecart = i < 0 && obtenus.length !== MOTS_EDITEUR.length ? MOTS_EDITEUR.length : i;
  if (ecart < 0) return;
  const autour = (liste) => liste.slice(Math.max(0, ecart - 6), ecart + 6).join(' ');
  assert.fail(`${lecteur}: the words part at word ${ecart}\n  editor: ${autour(MOTS_EDITEUR)}\n  reader: ${autour(obtenus)}`);
}

/** The text of pandoc's JSON reading: pictures left out, as the editor shows them. */
function textePandoc(json) {
  const morceaux = [];
  const BLOCS = new Set(['Para', 'Plain', 'Header', 'CodeBlock', 'BlockQuote', 'BulletList', 'OrderedList', 'HorizontalRule', 'Div', 'LineBlock']);
  const parcourir = (x) => {
    if (Array.isArray(x)) return x.forEach(parcourir);
    if (x === null || typeof x !== 'object' || !('t' in x)) return;
    if (x.t === 'Str') morceaux.push(x.c);
    else if (x.t === 'Space' || x.t === 'SoftBreak' || x.t === 'LineBreak') morceaux.push(' ');
    else if (x.t === 'Code' || x.t === 'RawInline') morceaux.push(x.c[1]);
    else if (x.t === 'CodeBlock' || x.t === 'RawBlock') morceaux.push(` ${x.c[1]} `);
    else if (x.t !== 'Image') parcourir(x.c);
    if (BLOCS.has(x.t)) morceaux.push(' ');
  };
  parcourir(JSON.parse(json).blocks);
  return morceaux.join('');
}

async function pandocJson(format, chemin) {
  const r = await lancer(outil('KORVEX_PANDOC', 'pandoc'), ['-f', format, '-t', 'json', chemin]);
  assert.equal(r.code, 0, r.erreurs);
  return textePandoc(r.sortie);
}

test('a scene of every node keeps every word, in order and whole, in every format and every reader', async () => {
  // The scene's risky places, whole in the editor's words, so that the comparisons below see them.
  for (const mot of ['Évidemment,', 'pensa-t-elle,', 'dit-elle', 'chirurgien.', 'anti-héros', 'sous-sous-point', 'citation', '1)', '&amp;', '__init__']) {
    assert.ok(MOTS_EDITEUR.includes(mot), mot);
  }
  const lectures = [];

  const texte = await versTexte(LIVRE_COMPLET, blocsComplets, parser);
  lectures.push(['text export', texte]);

  const md = join(dossier, 'complet.md');
  await writeFile(md, versMarkdown(LIVRE_COMPLET, blocsComplets));
  lectures.push(['Markdown by pandoc', await pandocJson('commonmark', md)]);

  const word = [];
  for (const format of ['manuscrit', 'libre']) {
    const chemin = join(dossier, `complet-${format}.docx`);
    const document = await versDocx(LIVRE_COMPLET, blocsComplets, { format }, docx, parser);
    await writeFile(chemin, Buffer.from(await docx.Packer.toBase64String(document), 'base64'));
    lectures.push([`Word ${format} by pandoc`, await pandocJson('docx', chemin)]);
    word.push(chemin);
  }
  const [manuscrit, libre] = await textesLibreOffice(...word);
  lectures.push(['Word manuscrit by LibreOffice', manuscrit], ['Word libre by LibreOffice', libre]);

  const epub = join(dossier, 'complet.epub');
  const octets = await versEpub(LIVRE_COMPLET, blocsComplets, parser, { id: `urn:uuid:${randomUUID()}`, date: '2026-01-02T03:04:05Z' });
  await writeFile(epub, octets);
  lectures.push(['EPUB by pandoc', await pandocJson('epub', epub)]);

  const { base64, manquants } = await pdfDansChromium(LIVRE_COMPLET, NOEUDS_COMPLET, TEXTES_COMPLET, OPTIONS_COMPLET);
  assert.deepEqual(manquants, []);
  const pdf = join(dossier, 'complet.pdf');
  await writeFile(pdf, Buffer.from(base64, 'base64'));
  // In its raw order pdftotext leaves a word cut at a line's end as it is drawn ("pensa-t-" then
  // "elle", "<http://" then "exemple.org>"): a line that ends on a hyphen or a slash, where lines
  // break without a space, joins the next one, as in the text.
  const r = await lancer(outil('KORVEX_PDFTOTEXT', 'pdftotext'), ['-raw', '-enc', 'UTF-8', pdf, '-']);
  assert.equal(r.code, 0, r.erreurs);
  lectures.push(['PDF by pdftotext', r.sortie.replace(/([-/])\n/g, '$1')]);

  for (const [lecteur, lu] of lectures) memesMots(lecteur, motsDeLaScene(lu));
});
