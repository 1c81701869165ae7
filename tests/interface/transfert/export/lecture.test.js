// The reading of a scene that every export lays out: paragraphs with their runs and their place in
// quotes and lists, read by the editor's own parser; and a node that no format knows, which stops
// every export with a message rather than dropping its text.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { readFile } from 'node:fs/promises';
import vm from 'node:vm';

import { construireArbre } from '../../../../src/manuscrit/arbre.js';
import { versDocx } from '../../../../src/transfert/export/docx.js';
import { versEpub } from '../../../../src/transfert/export/epub.js';
import { lireScene } from '../../../../src/transfert/export/lecture.js';
import { versTexte } from '../../../../src/transfert/export/markdown.js';
import { contenuPdf } from '../../../../src/transfert/export/pdf.js';
import { chargerTextes, superposer } from '../../../../src/commun/i18n.js';

const lireTable = async (nom) => JSON.parse(await readFile(new URL(`../../../../src/i18n/${nom}.json`, import.meta.url), 'utf8'));
const fr = await lireTable('fr');
const en = superposer(fr, await lireTable('en'));
chargerTextes(fr, 'fr');
const bibliotheque = (nom) => readFileSync(new URL(`../../../../src/lib/${nom}`, import.meta.url), 'utf8');
vm.runInThisContext(bibliotheque('editeur.js'));
vm.runInThisContext(bibliotheque('docx.js'));
const { model, markdown } = globalThis.KorvexEditeur;
const parser = markdown.defaultMarkdownParser;

// A paragraph in short: its frames ("Q" a quote, "U"/"O3" a bullet or ordered list from 3, "-"/"4"
// an item and its number), "|", its kind, ":" and its runs ("/" italic, "!" bold, "`" code, "⏎" a
// line break), then "(n)" when frames begin with it, and "*" when it opens its innermost item.
const court = (p) => {
  const cadres = p.cadres
    .map((c) => (c.sorte === 'citation' ? 'Q' : c.sorte === 'liste' ? (c.ordonnee ? `O${c.debut}` : 'U') : (c.numero ?? '-')))
    .join('');
  const runs = p.runs
    .map((r) => (r.saut ? '⏎' : `${r.italique ? '/' : ''}${r.gras ? '!' : ''}${r.code ? '`' : ''}${r.texte}`))
    .join('|');
  const debut = p.nouveaux < p.cadres.length ? `(${p.nouveaux})` : '';
  return `${cadres}|${p.sorte}${p.niveau ? p.niveau : ''}:${runs}${debut}${p.liste?.premier ? '*' : ''}`;
};

test('lireScene: every block and mark of the schema, with its quotes and lists', () => {
  const cas = [
    ['marks, link text, a picture gives nothing', '*Évidemment*, **gras** `code` [le merle](http://m.example) ![x](i.png) fin',
      ['|paragraphe:/Évidemment|, |!gras| |`code| le merle  fin']],
    ['the forms the editor escapes', '&#32;&#32;1\\) Tom &amp;amp; \\_\\_init\\_\\_ les *anti-*&#104;éros&#32;',
      ['|paragraphe:  1) Tom &amp; __init__ les |/anti-|héros ']],
    ['line breaks and a heading', 'un\\\ndeux  \ntrois\n\n### titre *penché*', ['|paragraphe:un|⏎|deux|⏎|trois', '|titre3:titre |/penché']],
    ['code blocks, one run per line', '```\na\n\nb\n```\n\n    c  d', ['|code:`a|⏎|⏎|`b', '|code:`c  d']],
    ['a scene break', 'a\n\n* * *\n\nb', ['|paragraphe:a', '|rupture:', '|paragraphe:b']],
    ['nested and numbered lists', '3. a\n   - b\n     1. c\n\n   d\n4. e',
      ['O33|paragraphe:a(0)*', 'O33U-|paragraphe:b(2)*', 'O33U-O11|paragraphe:c(4)*', 'O33|paragraphe:d', 'O34|paragraphe:e(1)*']],
    ['quotes holding lists and quotes', '> q\n>\n> - r\n>\n> 7. s\n>\n> > t\n\nu',
      ['Q|paragraphe:q(0)', 'QU-|paragraphe:r(1)*', 'QO77|paragraphe:s(1)*', 'QQ|paragraphe:t(1)', '|paragraphe:u']],
    ['an empty scene is one empty paragraph', '', ['|paragraphe:']],
  ];
  for (const [nom, md, attendu] of cas) assert.deepEqual(lireScene(md, parser).map(court), attendu, nom);
  // The flat context: quote depth, and the innermost item's kind, number and depth.
  const [, , c] = lireScene('> 3. a\n>    - b\n>      1. c', parser);
  assert.equal(c.citation, 1);
  assert.deepEqual(c.liste, { ordonnee: true, numero: 1, profondeur: 3, premier: true });
});

// A schema that knows one more block and one more mark than the editor's: what a format that
// met them would have to leave out.
const { schema } = markdown;
const autre = new model.Schema({
  nodes: schema.spec.nodes.addToEnd('tableau', { content: 'paragraph+', group: 'block' }),
  marks: schema.spec.marks.addToEnd('barre', {}),
});
const parserAvec = (doc) => ({ parse: () => doc });
const para = (texte, marques = []) => autre.node('paragraph', null, [autre.text(texte, marques)]);
const INCONNUS = [
  ['a block', autre.node('doc', null, [para('avant'), autre.node('tableau', null, [para('perdu')])]), 'tableau'],
  ['a mark', autre.node('doc', null, [para('rayé', [autre.mark('barre')])]), 'barre'],
];

test('a node or mark that no format knows stops every export with its name, in both languages', async () => {
  const livre = { titre: 'L', genre: 'roman', niveaux: 2, auteur: '' };
  const noeuds = [
    { id: 1, parent_id: null, niveau: 0, ordre: 1, titre: 'C' },
    { id: 2, parent_id: 1, niveau: 1, ordre: 1, titre: 's' },
  ];
  const blocs = [{ type: 'scene', id: 2, titre: 's', md: 'x' }];
  const formats = [
    ['Word', (p) => versDocx(livre, blocs, { format: 'libre' }, globalThis.docx, p)],
    ['PDF', (p) => contenuPdf(livre, construireArbre(noeuds), new Map([[2, 'x']]), p)],
    ['EPUB', (p) => versEpub(livre, blocs, p, { id: 'urn:uuid:x', date: '2026-01-02T03:04:05Z' })],
    ['text', (p) => versTexte(livre, blocs, p)],
  ];
  const langues = [
    ['fr', fr, (nom) => `L’export ne sait pas rendre « ${nom} » de cette scène : rien n’a été écrit, pour ne perdre aucun mot.`],
    ['en', en, (nom) => `The export cannot render “${nom}” in this scene: nothing was written, so that no word is lost.`],
  ];
  for (const [langue, table, message] of langues) {
    chargerTextes(table, langue);
    for (const [sorte, doc, nom] of INCONNUS) {
      for (const [format, construire] of formats) {
        await assert.rejects(construire(parserAvec(doc)), { message: message(nom) }, `${langue} ${sorte} ${format}`);
      }
    }
  }
  chargerTextes(fr, 'fr');
});
