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

import { construireArbre } from '../../src/arbre.js';
import { blocsExport } from '../../src/export/commun.js';
import { versDocx } from '../../src/export/docx.js';
import { versEpub } from '../../src/export/epub.js';
import { versMarkdown, versTexte } from '../../src/export/markdown.js';
import { chargerTextes, superposer } from '../../src/i18n.js';
import { lancerChromium, ouvrirKorvex } from '../e2e/chromium/harnais.mjs';
import { LIVRE, NOEUDS, REPERES, TEXTES } from './livre-essai.mjs';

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

test('LibreOffice opens the Word document with every scene in order, and pandoc finds its italics and bold', async () => {
  const document = await versDocx(LIVRE, blocs, { format: 'manuscrit' }, docx, parser);
  const chemin = join(dossier, 'livre.docx');
  await writeFile(chemin, Buffer.from(await docx.Packer.toBase64String(document), 'base64'));

  const profil = await mkdtemp(join(tmpdir(), 'korvex-lo-'));
  try {
    const r = await lancer(outil('KORVEX_SOFFICE', 'soffice'), [
      `-env:UserInstallation=file://${profil}`,
      '--headless',
      '--convert-to',
      'txt:Text (encoded):UTF8',
      '--outdir',
      dossier,
      chemin,
    ]);
    assert.equal(r.code, 0, r.erreurs);
  } finally {
    await rm(profil, { recursive: true, force: true });
  }
  const texte = (await readFile(join(dossier, 'livre.txt'), 'utf8')).replace(/^\uFEFF/, '');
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

test('pdftotext finds every scene in order, the French question with its no-break space, and pdfinfo the title', async () => {
  const navigateur = await lancerChromium();
  let resultat;
  try {
    const k = await ouvrirKorvex(navigateur, { cadreSeul: true, contexte: { locale: 'fr-FR' } });
    try {
      resultat = await k.evaluer(
        async ({ livre, noeuds, textes, options }) => {
          const { contenuPdf } = await import('/export/pdf.js');
          const { construireArbre: arbre } = await import('/arbre.js');
          const { chargerPdfMake } = await import('/bibliotheques.js');
          const pdfMake = await chargerPdfMake();
          const lecteur = globalThis.KorvexEditeur.markdown.defaultMarkdownParser;
          const { definition, manquants } = await contenuPdf(livre, arbre(noeuds), new Map(textes), lecteur, options);
          const base64 = await new Promise((fin) => pdfMake.createPdf(definition).getBase64(fin));
          return { base64, manquants };
        },
        { livre: LIVRE, noeuds: NOEUDS, textes: [...TEXTES], options: OPTIONS },
      );
      assert.deepEqual(k.erreurs, []);
      assert.deepEqual(await k.violations(), []);
    } finally {
      await k.fermer();
    }
  } finally {
    await navigateur.close();
  }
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
