// The Word export, built with the page's own docx bundle and read back from the packed file: text
// that XML forbids never reaches the document, a pasted line break stays a line break, untitled
// nodes get a name, and the two layouts differ where they should.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { readFile } from 'node:fs/promises';
import vm from 'node:vm';

import { MARGE, nettoyerPourWord, RETRAIT, versDocx } from '../../../../src/transfert/export/docx.js';
import { chargerTextes } from '../../../../src/commun/i18n.js';
import { lireZip } from '../../../../src/transfert/zip.js';

chargerTextes(JSON.parse(await readFile(new URL('../../../../src/i18n/fr.json', import.meta.url), 'utf8')), 'fr');
const bibliotheque = (nom) => readFileSync(new URL(`../../../../src/lib/${nom}`, import.meta.url), 'utf8');
vm.runInThisContext(bibliotheque('editeur.js'));
vm.runInThisContext(bibliotheque('docx.js'));
const parser = globalThis.KorvexEditeur.markdown.defaultMarkdownParser;
const docx = globalThis.docx;

const decodeur = new TextDecoder();
/** The packed document's parts, by name, as texts. */
async function paquet(document) {
  const octets = Buffer.from(await docx.Packer.toBase64String(document), 'base64');
  const entrees = await lireZip(new Uint8Array(octets));
  return new Map([...entrees].map(([nom, donnees]) => [nom, decodeur.decode(donnees)]));
}
/** The parts that matter here: { document, entetes, pieds, styles }. */
async function parties(document) {
  const p = await paquet(document);
  const texte = (filtre) => [...p].filter(([nom]) => filtre.test(nom)).map(([, t]) => t).join('');
  return {
    document: texte(/^word\/document\.xml$/),
    entetes: texte(/^word\/header\d*\.xml$/),
    pieds: texte(/^word\/footer\d*\.xml$/),
    styles: texte(/^word\/styles\.xml$/),
  };
}
// The texts of the runs that hold one, in order, with "⏎" for a line break.
const runs = (xml) => [...xml.matchAll(/<w:br\/>|<w:t[^>]*>([^<]*)<\/w:t>/g)].map((m) => m[1] ?? '⏎').filter((x) => x !== '');

test('nettoyerPourWord removes what XML forbids and cuts at pasted line breaks', () => {
  const cas = [
    ['plain text', 'Il était une fois', ['Il était une fois']],
    ['tab, line feed and carriage return stay', 'a\tb\nc\rd', ['a\tb\nc\rd']],
    ['C0 controls go', 'a\u0000b\u0001c\u0008d\u000Ce\u001Ff', ['abcdef']],
    ['U+FFFE and U+FFFF go', 'x\uFFFEy\uFFFFz', ['xyz']],
    ['unpaired surrogates go, pairs stay', 'a\uD800b\uDC00c😀', ['abc😀']],
    ['a vertical tab cuts the text', 'avant\u000Baprès\u000B', ['avant', 'après', '']],
    ['nothing', undefined, ['']],
  ];
  for (const [nom, texte, attendu] of cas) assert.deepEqual(nettoyerPourWord(texte), attendu, nom);
});

const LIVRE = { titre: 'Mon «\u202Flivre\u202F»', niveaux: 3, auteur: '  Anne  ', genre: 'roman' };
const BLOCS = [
  { type: 'titre', niveau: 0, texte: '', numero: 2 },
  { type: 'titre', niveau: 1, texte: 'Chap\u0007itre', numero: 1 },
  { type: 'titre', niveau: 2, texte: ' ', numero: 7 },
  { type: 'scene', id: 1, titre: '', md: 'avant\u000Baprès *penché* **gras**\uFFFF\n\n> cité\n\n* * *\n\n3. trois' },
  { type: 'separateur', texte: '' },
  { type: 'scene', id: 2, titre: '', md: 'fin  \nligne' },
];

test('the document stays valid XML whatever the text holds, and keeps its line breaks and marks', async () => {
  const { document } = await parties(await versDocx(LIVRE, BLOCS, { format: 'libre' }, docx, parser));
  assert.doesNotMatch(document, /[\u0000-\u0008\u000B\u000C\u000E-\u001F\uFFFE\uFFFF]/);
  assert.deepEqual(runs(document), [
    'Mon «\u202Flivre\u202F»',
    'Partie 2',
    'Chapitre',
    'Scène 7',
    'avant', '⏎', 'après ', 'penché', ' ', 'gras',
    'cité',
    '* * *',
    '– ', 'trois',
    'fin', '⏎', 'ligne',
  ]);
});

test('the two layouts: fonts, spacing, breaks, and the page number in the header or the footer', async () => {
  const cas = [
    ['manuscrit', 'Times New Roman', '480', '#', /Anne \/ MON «\u202FLIVRE\u202F» \/ /],
    ['libre', 'Georgia', '276', '* * *', null],
  ];
  for (const [format, police, interligne, rupture, entete] of cas) {
    const { document: xml, entetes, pieds, styles } = await parties(await versDocx(LIVRE, BLOCS, { format }, docx, parser));
    assert.match(styles, new RegExp(`w:ascii="${police}"`), format);
    assert.match(styles, new RegExp(`w:line="${interligne}"`), format);
    assert.ok(runs(xml).includes(rupture), format);
    assert.match(xml, new RegExp(`w:top="${MARGE}"`), format);
    assert.match(xml, new RegExp(`w:firstLine="${RETRAIT}"`), format);
    if (entete) {
      assert.match(runs(entetes).join(''), entete);
      assert.match(entetes, /PAGE/);
      assert.equal(pieds, '');
    } else {
      assert.match(pieds, /PAGE/);
      assert.equal(entetes, '');
    }
  }
  // Manuscript: "#" for every break, the blank-line separator included.
  const { document } = await parties(await versDocx(LIVRE, BLOCS, { format: 'manuscrit' }, docx, parser));
  assert.equal(runs(document).filter((x) => x === '#').length, 2);
});

test('an untitled book is named after its kind; the author is left out of the header when blank', async () => {
  const livre = { titre: '', niveaux: 2, auteur: ' ', genre: 'nouvelle' };
  const blocs = [{ type: 'scene', id: 1, titre: '', md: 'x' }];
  const progres = [];
  const document = await versDocx(livre, blocs, { format: 'manuscrit', progres: (...p) => progres.push(p) }, docx, parser);
  const { document: xml, entetes } = await parties(document);
  assert.equal(runs(xml)[0], 'Nouvelle / recueil');
  assert.equal(runs(entetes).join(''), 'NOUVELLE / RECUEIL / ');
  assert.deepEqual(progres, [[1, 1]]);
});

test('every paragraph of a list keeps its text under a dash, indented one step per level of list', async () => {
  const blocs = [{ type: 'scene', id: 1, titre: '', md: '3. un\n   - deux *penché*\n     1. trois\n\n   suite\n4. quatre\n\n> - cité\n>\n>   ```\n>   code\n>   ```' }];
  const { document } = await parties(await versDocx({ titre: 'L', niveaux: 2, auteur: '' }, blocs, { format: 'libre' }, docx, parser));
  // Each body paragraph: its left indent in steps of RETRAIT, its runs, "/" before an italic one.
  const paragraphes = [...document.matchAll(/<w:p>(.*?)<\/w:p>/gs)].slice(1).map(([, p]) => {
    const gauche = Number(/<w:ind [^>]*w:left="(\d+)"/.exec(p)?.[1] ?? 0) / RETRAIT;
    const textes = [...p.matchAll(/<w:r>(.*?)<\/w:r>/gs)].map(([, r]) => `${/<w:i\/>/.test(r) ? '/' : ''}${/<w:t[^>]*>([^<]*)/.exec(r)?.[1] ?? ''}`);
    return `${gauche}:${textes.join('|')}`;
  });
  assert.deepEqual(paragraphes, ['1:– |un', '2:– |deux |/penché', '3:– |trois', '1:– |suite', '1:– |quatre', '1:/– |/cité', '1:– |code']);
});
