// The PDF export's document definition: what Roboto cannot draw is drawn otherwise or named,
// untitled nodes get a name, and the content, styles and page numbers follow the book.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { readFile } from 'node:fs/promises';
import { createRequire } from 'node:module';
import vm from 'node:vm';

import { construireArbre } from '../../../../src/manuscrit/arbre.js';
import { contenuPdf, COUVERTURE_ROBOTO, textePdf } from '../../../../src/transfert/export/pdf.js';
import { chargerTextes, superposer } from '../../../../src/commun/i18n.js';

const lireTable = async (nom) => JSON.parse(await readFile(new URL(`../../../../src/i18n/${nom}.json`, import.meta.url), 'utf8'));
const fr = await lireTable('fr');
const en = superposer(fr, await lireTable('en'));
chargerTextes(fr, 'fr');
const bibliotheque = vm.createContext({});
vm.runInContext(readFileSync(new URL('../../../../src/lib/editeur.js', import.meta.url), 'utf8'), bibliotheque);
const parser = bibliotheque.KorvexEditeur.markdown.defaultMarkdownParser;

test('the coverage table is exactly what the four bundled Roboto faces all hold', () => {
  // The font data as the page loads it (src/lib/vfs_fonts.js), read by pdfmake's own font reader.
  const polices = vm.createContext({ module: { exports: null } });
  vm.runInContext(readFileSync(new URL('../../../../src/lib/vfs_fonts.js', import.meta.url), 'utf8'), polices);
  const vfs = polices.module.exports;
  const fontkit = createRequire(import.meta.url)('@foliojs-fork/fontkit');
  const faces = Object.keys(vfs).filter((nom) => nom.endsWith('.ttf'));
  assert.equal(faces.length, 4);
  const ensembles = faces.map((nom) => new Set(fontkit.create(Buffer.from(vfs[nom], 'base64')).characterSet));
  const communs = [...ensembles[0]].filter((c) => ensembles.every((e) => e.has(c))).sort((a, b) => a - b);
  const table = COUVERTURE_ROBOTO.flatMap((x) => (Array.isArray(x) ? Array.from({ length: x[1] - x[0] + 1 }, (_, i) => x[0] + i) : [x]));
  assert.deepEqual(table, communs);
  assert.ok(!ensembles[0].has(0x202f), 'the narrow no-break space is still missing from Roboto');
});

test('textePdf draws what Roboto lacks with a stand-in, drops controls, and names the rest', () => {
  const cas = [
    ['latin, Greek, Cyrillic, typography', 'Été – « ça » … ½ € Ωμέγα Жизнь ‘’“”', 'Été – « ça » … ½ € Ωμέγα Жизнь ‘’“”', []],
    ['narrow no-break space', 'Pourquoi\u202F? «\u202Foui\u202F»', 'Pourquoi\u00A0? «\u00A0oui\u00A0»', []],
    ['a pasted line break', 'un\u000Bdeux', 'un\ndeux', []],
    ['line ends and tabs are laid out', 'a\nb\tc', 'a\nb\tc', []],
    ['controls and non-characters go', 'a\u0001b\u001Fc\uFFFEd\uFFFFe', 'abcde', []],
    ['CJK, Arabic, emoji are kept and named once each', '東京 東 مرحبا 😀👍😀', '東京 東 مرحبا 😀👍😀', ['東', '京', 'م', 'ر', 'ح', 'ب', 'ا', '😀', '👍']],
  ];
  for (const [nom, texte, attendu, manquants] of cas) {
    const vus = new Set();
    assert.equal(textePdf(texte, vus), attendu, nom);
    assert.deepEqual([...vus], manquants, nom);
  }
  assert.equal(textePdf(null), '');
});

const NOEUDS = [
  { id: 1, parent_id: null, niveau: 0, ordre: 1, titre: '' },
  { id: 2, parent_id: 1, niveau: 1, ordre: 1, titre: 'Chapitre «\u202Fun\u202F»' },
  { id: 3, parent_id: 2, niveau: 2, ordre: 1, titre: '', statut: 'termine' },
  { id: 4, parent_id: 2, niveau: 2, ordre: 2, titre: 'Deux', statut: '' },
];
const TEXTES = new Map([
  [3, '*Oui*\u202F? **non** 中\n\n> cité\n\n- a\n- b\n\n* * *\n\n## inter'],
  [4, 'fin  \nligne 🙂'],
]);
// The content in short: [text, style, extras…].
const court = (content) =>
  content.map((c) => {
    const texte = Array.isArray(c.text) ? c.text.map((r) => `${r.italics ? '/' : ''}${r.bold ? '!' : ''}${r.text}`).join('|') : c.text;
    return [texte, c.style ?? null, ...(c.pageBreak ? [c.pageBreak] : []), ...(c.italics ? ['italique'] : [])];
  });

test('contenuPdf describes the book, names its untitled nodes and the characters it cannot draw', async () => {
  const livre = { titre: '', genre: 'roman', niveaux: 3 };
  const progres = [];
  const { definition, manquants } = await contenuPdf(livre, construireArbre(NOEUDS), TEXTES, parser, {
    titres: [true, true, true],
    separateur: '',
    progres: (...p) => progres.push(p),
  });
  assert.deepEqual(court(definition.content), [
    ['Roman', 'titreLivre'],
    ['Roman', 'genre'],
    ['Partie 1', 'titrePartie', 'before'],
    ['Chapitre «\u00A0un\u00A0»', 'titreChapitre', 'before'],
    ['Scène 1', 'intertitre'],
    ['/Oui|\u00A0? |!non| 中', 'paragraphe'],
    ['cité', 'citation'],
    ['a', 'paragraphe'],
    ['b', 'paragraphe'],
    ['* * *', 'separateur'],
    ['inter', 'intertitre'],
    [' ', 'separateur'],
    ['Deux', 'intertitre'],
    ['fin|\n|ligne 🙂', 'paragraphe'],
  ]);
  assert.deepEqual(manquants, ['中', '🙂']);
  assert.deepEqual(definition.info, { title: 'Roman', creator: 'Korvex' });
  assert.equal(definition.pageSize, 'A5');
  assert.equal(definition.footer(1), null);
  assert.deepEqual(definition.footer(2), { text: '2', alignment: 'center', fontSize: 9, margin: [0, 24, 0, 0] });
  assert.deepEqual(progres.at(-1), [7, 7], "one step per block");
});

test('contenuPdf: kinds of book, titles off, an empty export, in both languages', async () => {
  const cas = [
    ['en', { titre: 'T', genre: 'nouvelle', niveaux: 2 }, {}, [['T', 'titreLivre'], ['Short stories / collection', 'genre'], ['Story 1', 'titreChapitre', 'before']]],
    ['fr', { titre: 'T', genre: 'jeunesse', niveaux: 2 }, { titres: [false, false] }, [['T', 'titreLivre'], ['Roman jeunesse / ado', 'genre'], ['x', 'paragraphe']]],
    ['fr', { titre: 'T', genre: 'roman', niveaux: 2 }, { portee: 42 }, [['T', 'titreLivre'], ['Roman', 'genre'], ['Rien à exporter : aucune scène ne correspond aux options choisies.', null, 'italique']]],
  ];
  const noeuds = [
    { id: 1, parent_id: null, niveau: 0, ordre: 1, titre: '' },
    { id: 2, parent_id: 1, niveau: 1, ordre: 1, titre: 's' },
  ];
  for (const [langue, livre, options, debut] of cas) {
    chargerTextes(langue === 'en' ? en : fr, langue);
    const { definition, manquants } = await contenuPdf(livre, construireArbre(noeuds), new Map([[2, 'x']]), parser, options);
    assert.deepEqual(court(definition.content).slice(0, debut.length), debut, `${langue} ${livre.genre}`);
    assert.deepEqual(manquants, []);
  }
  chargerTextes(fr, 'fr');
});

test('contenuPdf: nested lists go bare in the style around them, a code block as its whole text', async () => {
  const noeuds = [
    { id: 1, parent_id: null, niveau: 0, ordre: 1, titre: 'C' },
    { id: 2, parent_id: 1, niveau: 1, ordre: 1, titre: 's' },
  ];
  const md = '3. un\n   - *deux*\n     1. trois\n\n> - cité\n>   1. encore\n\n```\ncode\nbrut\n```';
  const { definition } = await contenuPdf({ titre: 'T', genre: 'roman', niveaux: 2 }, construireArbre(noeuds), new Map([[2, md]]), parser, { titres: [false, false] });
  assert.deepEqual(court(definition.content).slice(2), [
    ['un', 'paragraphe'],
    ['/deux', 'paragraphe'],
    ['trois', 'paragraphe'],
    ['cité', 'citation'],
    ['encore', 'citation'],
    ['code\nbrut', 'paragraphe'],
  ]);
});
