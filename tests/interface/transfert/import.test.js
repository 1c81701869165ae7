// Document analysis for import: small documents of each format, written here, cut into chapters
// and scenes; Word documents are made with `creerZip`, as a word processor would zip them.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { deflateRawSync } from 'node:zlib';

import { chargerTextes } from '../../../src/commun/i18n.js';
import {
  analyserFichier,
  bilan,
  docxEnBlocs,
  echapperMd,
  estSeparateur,
  markdownEnBlocs,
  niveauxDesStyles,
  structurer,
  texteEnBlocs,
} from '../../../src/transfert/import.js';
import { creerZip } from '../../../src/transfert/zip.js';

const lireTable = async (nom) => JSON.parse(await readFile(new URL(`../../../src/i18n/${nom}.json`, import.meta.url), 'utf8'));
chargerTextes(await lireTable('fr'), 'fr');

const octets = (texte) => new TextEncoder().encode(texte);
// The chapters in short: "Chapter > Scene: text" lines.
const resume = (chapitres) => chapitres.flatMap((c) => c.scenes.map((s) => `${c.titre} > ${s.titre}: ${s.texte_md}`));
const code = (attendu) => (e) => e instanceof Error && e.message === attendu;

// ---------------------------------------------------------------------------------------------
// Word documents

const W = 'xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"';
const documentXml = (corps) => `<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<w:document ${W}><w:body>${corps}<w:sectPr/></w:body></w:document>`;
const p = (runs, pPr = '') => `<w:p>${pPr ? `<w:pPr>${pPr}</w:pPr>` : ''}${runs}</w:p>`;
const r = (texte, rPr = '') => `<w:r>${rPr ? `<w:rPr>${rPr}</w:rPr>` : ''}<w:t xml:space="preserve">${texte}</w:t></w:r>`;
const style = (id) => `<w:pStyle w:val="${id}"/>`;
const STYLES = `<?xml version="1.0"?><w:styles ${W}>
  <w:style w:type="paragraph" w:styleId="Normal"><w:name w:val="Normal"/></w:style>
  <w:style w:type="paragraph" w:styleId="Titre"><w:name w:val="Title"/></w:style>
  <w:style w:type="paragraph" w:styleId="Titre1"><w:name w:val="heading 1"/><w:pPr><w:outlineLvl w:val="0"/></w:pPr></w:style>
  <w:style w:type="paragraph" w:styleId="Titre2"><w:name w:val="heading 2"/></w:style>
  <w:style w:type="paragraph" w:styleId="MonChapitre"><w:name w:val="Mon chapitre"/><w:pPr><w:outlineLvl w:val="1"/></w:pPr></w:style>
  <w:style w:type="paragraph" w:styleId="Corps"><w:name w:val="Corps"/><w:pPr><w:outlineLvl w:val="9"/></w:pPr></w:style>
</w:styles>`;

const docx = (corps, styles = STYLES, { compresser = false } = {}) => {
  const fichiers = [{ nom: '[Content_Types].xml', contenu: '<Types/>' }, { nom: 'word/document.xml', contenu: documentXml(corps) }];
  if (styles !== null) fichiers.push({ nom: 'word/styles.xml', contenu: styles });
  const zip = creerZip(fichiers);
  return compresser ? recompresser(zip) : zip;
};

// The same archive with its entries DEFLATE-compressed, as word processors write them.
function recompresser(zip) {
  const vue = new DataView(zip.buffer, zip.byteOffset, zip.byteLength);
  const fin = zip.length - 22;
  const nombre = vue.getUint16(fin + 10, true);
  let p = vue.getUint32(fin + 16, true);
  const entrees = [];
  for (let k = 0; k < nombre; k++) {
    const n = vue.getUint16(p + 28, true);
    const locale = vue.getUint32(p + 42, true);
    const taille = vue.getUint32(p + 20, true);
    const nom = zip.subarray(p + 46, p + 46 + n);
    const debut = locale + 30 + n;
    entrees.push({ nom, brut: zip.subarray(debut, debut + taille), crc: vue.getUint32(p + 16, true) });
    p += 46 + n;
  }
  const parties = [];
  const centrales = [];
  let decalage = 0;
  for (const e of entrees) {
    const donnees = deflateRawSync(e.brut);
    const tete = (taille, signature) => {
      const v = new DataView(new ArrayBuffer(taille));
      v.setUint32(0, signature, true);
      return v;
    };
    const l = tete(30, 0x04034b50);
    l.setUint16(8, 8, true); l.setUint32(14, e.crc, true); l.setUint32(18, donnees.length, true);
    l.setUint32(22, e.brut.length, true); l.setUint16(26, e.nom.length, true);
    const c = tete(46, 0x02014b50);
    c.setUint16(10, 8, true); c.setUint32(16, e.crc, true); c.setUint32(20, donnees.length, true);
    c.setUint32(24, e.brut.length, true); c.setUint16(28, e.nom.length, true); c.setUint32(42, decalage, true);
    parties.push(new Uint8Array(l.buffer), e.nom, donnees);
    centrales.push(new Uint8Array(c.buffer), e.nom);
    decalage += 30 + e.nom.length + donnees.length;
  }
  const taille = centrales.reduce((s, x) => s + x.length, 0);
  const f = new DataView(new ArrayBuffer(22));
  f.setUint32(0, 0x06054b50, true); f.setUint16(8, entrees.length, true); f.setUint16(10, entrees.length, true);
  f.setUint32(12, taille, true); f.setUint32(16, decalage, true);
  const morceaux = [...parties, ...centrales, new Uint8Array(f.buffer)];
  const sortie = new Uint8Array(morceaux.reduce((s, x) => s + x.length, 0));
  let q = 0;
  for (const m of morceaux) { sortie.set(m, q); q += m.length; }
  return sortie;
}

// ---------------------------------------------------------------------------------------------
// The pieces

test('echapperMd escapes what Markdown would read, line starts included', () => {
  const cas = [
    ['a*b_c`d[e]f<g>h\\i', true, 'a\\*b\\_c\\`d\\[e\\]f\\<g\\>h\\\\i'],
    ['# titre', true, '\\# titre'],
    ['# titre', false, '# titre'],
    ['  - liste', true, '  \\- liste'],
    ['+ plus', true, '\\+ plus'],
    ['> citation', true, '\\> citation'], // one backslash, from the first step
    ['12. Liste', true, '12\\. Liste'],
    ['12. Liste', false, '12. Liste'],
    ['12.5 degrés', true, '12.5 degrés'],
    ['Il a dit - non', true, 'Il a dit - non'],
    ['', true, ''],
  ];
  for (const [texte, debut, attendu] of cas) assert.equal(echapperMd(texte, debut), attendu, JSON.stringify([texte, debut]));
});

test('scene-break lines', () => {
  const oui = ['***', '* * *', '  *  *  *  ', '*****', '---', '-----', '___', '#', '⁂', '~~~', '~~~~', '\\*\\*\\*', '\\* \\* \\*', '&nbsp;', '\u00a0***\u3000'];
  const non = ['**', '* * * *', '--', '##', '# titre', '~~', 'a***', '&nbsp', '- - -', '', '⁂⁂'];
  for (const l of oui) assert.ok(estSeparateur(l), JSON.stringify(l));
  for (const l of non) assert.ok(!estSeparateur(l), JSON.stringify(l));
});

test('Markdown documents', () => {
  const cas = [
    {
      nom: 'a book title on top, chapters at level 2, scenes at level 3, deeper headings kept as "## "',
      md: '# Le Livre\n\n## Un\n\n### Départ\n\nIl *part*.\n\n#### Plus bas\n\nSuite.\n\n### Arrivée\n\nFin.\n\n## Deux\n\nSans titre.',
      attendu: ['Un > Départ: Il *part*.\n\n## Plus bas\n\nSuite.', 'Un > Arrivée: Fin.', 'Deux > Scène 1: Sans titre.'],
    },
    { nom: 'the only heading on top is the one chapter', md: '# Seul\n\nTexte.', attendu: ['Seul > Scène 1: Texte.'] },
    {
      nom: 'headings of each level: the lone top one is the title, then chapters, scenes, and "## " below',
      md: '# Un\n\na\n\n## Deux\n\nb\n\n### Trois\n\nc\n\n#### Quatre\n\nd\n\n##### Cinq\n\ne\n\n###### Six\n\nf',
      attendu: ['Chapitre 1 > Scène 1: a', 'Deux > Scène 1: b', 'Deux > Trois: c\n\n## Quatre\n\nd\n\n## Cinq\n\ne\n\n## Six\n\nf'],
    },
    {
      nom: 'breaks cut scenes; two in a row make one; a break before any text makes none',
      md: '***\n\nUn.\n\n* * *\n\n---\n\nDeux.\n#\nTrois.\n\n⁂',
      attendu: ['Chapitre 1 > Scène 1: Un.', 'Chapitre 1 > Scène 2: Deux.', 'Chapitre 1 > Scène 3: Trois.'],
    },
    {
      nom: 'an empty heading ends the paragraph and breaks nothing',
      md: 'Un\n# \nDeux',
      attendu: ['Chapitre 1 > Scène 1: Un\n\nDeux'],
    },
    {
      nom: 'closing "#" go, even without a space; a backslash escape is undone in a title',
      md: '## Le C# ##\n\na\n\n## Fin#\n\nb\n\n## \\*étoile\\*\n\nc',
      attendu: ['Le C# > Scène 1: a', 'Fin > Scène 1: b', '*étoile* > Scène 1: c'],
    },
    {
      nom: 'inside a code fence headings and breaks are text; a closing "~~~" is also a break',
      md: '```\n# pas un titre\n***\n```\n\nEntre.\n\n~~~\n# code\n~~~\nAprès.',
      attendu: ['Chapitre 1 > Scène 1: ```\n# pas un titre\n***\n```\n\nEntre.\n\n~~~\n# code', 'Chapitre 1 > Scène 2: Après.'],
    },
    {
      nom: 'italics, bold and lists stay as written; paragraph lines join',
      md: '**Gras** et _italique_\nsur deux lignes\n\n- un\n- deux',
      attendu: ['Chapitre 1 > Scène 1: **Gras** et _italique_\nsur deux lignes\n\n- un\n- deux'],
    },
    {
      nom: 'four spaces before "#" is no heading',
      md: '    # code\n\ntexte',
      attendu: ['Chapitre 1 > Scène 1: # code\n\ntexte'],
    },
    { nom: 'Windows line ends', md: '## Un\r\n\r\nA\r\nB\r\n\r\n***\r\nC', attendu: ['Un > Scène 1: A\nB', 'Un > Scène 2: C'] },
    { nom: 'old Mac line ends', md: '## Un\r\rA\rB\r\r***\rC', attendu: ['Un > Scène 1: A\nB', 'Un > Scène 2: C'] },
    { nom: 'a byte-order mark', md: '\ufeff# Un\n\nA', attendu: ['Un > Scène 1: A'] },
  ];
  for (const k of cas) assert.deepEqual(resume(structurer(markdownEnBlocs(k.md))), k.attendu, k.nom);
});

test('plain-text documents', () => {
  const cas = [
    {
      nom: 'no chapter line, no break: one chapter, one scene, a paragraph a line, escaped',
      texte: 'Première ligne *pas en italique*\n\n  # pas un titre  \n1. pas une liste',
      attendu: ['Chapitre 1 > Scène 1: Première ligne \\*pas en italique\\*\n\n\\# pas un titre\n\n1\\. pas une liste'],
    },
    {
      nom: 'chapter lines in any case, accents included; breaks cut scenes',
      texte: 'CHAPITRE 1\nA.\n***\nB.\n  Épilogue : la fin\nC.\nPrologue\nD.',
      attendu: ['CHAPITRE 1 > Scène 1: A.', 'CHAPITRE 1 > Scène 2: B.', 'Épilogue : la fin > Scène 1: C.', 'Prologue > Scène 1: D.'],
    },
    {
      nom: 'the word followed by a letter, a digit or "_" is text, and so is a chapter line over 80 more characters',
      texte: `Chapitres\nChapitre2\nchapter_x\nPartie ${'x'.repeat(79)}\nPartie ${'x'.repeat(80)}\ntexte`,
      attendu: [
        'Chapitre 1 > Scène 1: Chapitres\n\nChapitre2\n\nchapter_x',
        `Partie ${'x'.repeat(79)} > Scène 1: Partie ${'x'.repeat(80)}\n\ntexte`,
      ],
    },
    { nom: 'Windows line ends', texte: 'Chapitre 1\r\nA\r\n\r\nB', attendu: ['Chapitre 1 > Scène 1: A\n\nB'] },
    { nom: 'old Mac line ends', texte: 'Chapitre 1\rA\r\rB', attendu: ['Chapitre 1 > Scène 1: A\n\nB'] },
    { nom: 'a byte-order mark', texte: '\ufeffChapitre 1\nA', attendu: ['Chapitre 1 > Scène 1: A'] },
  ];
  for (const k of cas) assert.deepEqual(resume(structurer(texteEnBlocs(k.texte))), k.attendu, k.nom);
});

test('structurer drops blank titles and the document title, and names untitled chapters and scenes', () => {
  const titre = (niveau, texte) => ({ type: 'titre', niveau, texte });
  const texte = (md) => ({ type: 'texte', md });
  const sep = { type: 'separateur' };
  const cas = [
    ['nothing', [], []],
    ['only breaks and blank titles', [sep, titre(1, '  '), sep], []],
    ['Word title style dropped, even alone', [titre(0, 'Mon roman'), texte('a')], ['Chapitre 1 > Scène 1: a']],
    [
      'an empty chapter is dropped; breaks in a row make one',
      [titre(1, 'Vide'), titre(1, 'Plein'), texte('a'), sep, sep, texte('b')],
      ['Plein > Scène 1: a', 'Plein > Scène 2: b'],
    ],
    [
      'a scene with a title and no text is kept',
      [titre(1, 'C'), titre(2, ' S '), titre(2, 'T'), texte('t'), titre(1, 'D'), texte('d')],
      ['C > S: ', 'C > T: t', 'D > Scène 1: d'],
    ],
    ['text before the first chapter makes an untitled one', [texte('a'), titre(2, 'C'), texte('b')], ['Chapitre 1 > Scène 1: a', 'C > Scène 1: b']],
    ['runs of line feeds shrink to one blank line', [texte('a\n\n\n\nb'), texte('\n\nc\n')], ['Chapitre 1 > Scène 1: a\n\nb\n\nc']],
    ['a deeper title is escaped as text', [texte('intro'), titre(1, 'C'), titre(2, 'S'), titre(3, ' *x* ')], ['Chapitre 1 > Scène 1: intro', 'C > S: ## \\*x\\*']],
  ];
  for (const [nom, blocs, attendu] of cas) assert.deepEqual(resume(structurer(blocs)), attendu, nom);
});

test('Word styles give heading levels by name, then by outline level', () => {
  assert.deepEqual(
    [...niveauxDesStyles(STYLES)],
    [['Titre', 0], ['Titre1', 1], ['Titre2', 2], ['MonChapitre', 2]],
  );
  assert.deepEqual([...niveauxDesStyles('')], []);
  assert.deepEqual(
    [...niveauxDesStyles(`<w:styles ${W}><w:style w:styleId="a"><w:name w:val="Titre  3"/></w:style><w:style w:styleId="b"><w:name w:val="TITRE"/></w:style><w:style w:styleId="c"><w:name w:val="heading 12"/></w:style></w:styles>`)],
    [['a', 3], ['b', 0]],
  );
});

test('Word paragraphs: headings, breaks, runs, marks, deletions and text boxes', () => {
  const cas = [
    {
      nom: 'headings by style, document title dropped, text in scenes',
      corps: p(r('Mon roman'), style('Titre')) + p(r('Un'), style('Titre1')) + p(r('Départ'), style('Titre2')) + p(r('Il part.')) + p(r('Deux'), style('MonChapitre')),
      attendu: ['Un > Départ: Il part.', 'Un > Deux: '],
    },
    {
      nom: 'an outline level in the paragraph overrides its style; 9 means body text',
      corps: p(r('Chap'), style('Normal') + '<w:outlineLvl w:val="0"/>') + p(r('Sous'), style('Titre1') + '<w:outlineLvl w:val="1"/>') +
        p(r('texte')) + p(r('neuf'), '<w:outlineLvl w:val="9"/>') + p(r('Autre'), '<w:outlineLvl w:val="0"/>') + p(r('y')),
      attendu: ['Chap > Sous: texte\n\nneuf', 'Autre > Scène 1: y'],
    },
    {
      nom: 'bold, italic, both; "w:val" 0 or false switches off; bCs and iCs do not count; spaces stay outside',
      corps: p(
        r('Il ') + r('court', '<w:b/>') + r(' et ') + r(' vite ', '<w:i/>') + r(', ') + r('très', '<w:b/><w:i/>') + r(' ') +
          r('plat', '<w:b w:val="0"/>') + r(' ') + r('aussi', '<w:i w:val="false"/><w:bCs/><w:iCs/>'),
      ),
      attendu: ['Chapitre 1 > Scène 1: Il **court** et  *vite* , ***très*** plat aussi'],
    },
    {
      nom: 'runs of one formatting join before the marks go on',
      corps: p(r('de', '<w:i/>') + r('ux', '<w:i/>')),
      attendu: ['Chapitre 1 > Scène 1: *deux*'],
    },
    {
      nom: 'tabs, line breaks (hard breaks), page breaks; escaping at the start of each line',
      corps: p('<w:r><w:t># un</w:t><w:tab/><w:t>deux</w:t><w:br/><w:t>- trois</w:t><w:br w:type="page"/><w:t>quatre</w:t><w:cr/><w:t>cinq</w:t></w:r>'),
      attendu: ['Chapitre 1 > Scène 1: \\# un deux\\\n\\- troisquatre\\\ncinq'],
    },
    {
      nom: 'entities and character references; other named entities stay as written',
      corps: p(r('a &amp; b &lt;c&gt; &quot;d&quot; &apos;e&apos; &#233;&#xE9; &eacute; &#x110000;')),
      attendu: ['Chapitre 1 > Scène 1: a & b \\<c\\> "d" \'e\' éé &eacute; &#x110000;'],
    },
    {
      nom: 'tracked deletions go, insertions stay',
      corps: p(r('Il ') + '<w:del w:id="1"><w:r><w:delText>ne </w:delText></w:r></w:del>' + '<w:ins w:id="2">' + r('vient') + '</w:ins>' + '<w:r><w:delText>pas</w:delText></w:r>'),
      attendu: ['Chapitre 1 > Scène 1: Il vient'],
    },
    {
      nom: 'a paragraph holding a text box ends at the inner closing tag',
      corps: p(r('Avant') + '<w:r><w:pict><w:txbxContent>' + p(r('Dedans')) + '</w:txbxContent></w:pict></w:r>' + r('Perdu')) + p(r('Après')),
      attendu: ['Chapitre 1 > Scène 1: AvantDedans\n\nAprès'],
    },
    {
      nom: 'a scene-break paragraph, blank paragraphs skipped, an empty self-closed one too',
      corps: p(r('Un')) + '<w:p/>' + p(r('   ')) + p(r('* * *')) + p(r('Deux')),
      attendu: ['Chapitre 1 > Scène 1: Un', 'Chapitre 1 > Scène 2: Deux'],
    },
    {
      nom: 'a heading with its white space runs made single spaces',
      corps: p(r('Le\u00a0 grand') + '<w:r><w:tab/></w:r>' + r('départ'), style('Titre1')) + p(r('x')),
      attendu: ['Le grand départ > Scène 1: x'],
    },
  ];
  for (const k of cas) assert.deepEqual(resume(structurer(docxEnBlocs(documentXml(k.corps), STYLES))), k.attendu, k.nom);
});

test('without styles.xml, style ids "heading"/"titre" and one digit, in any case, are headings', async () => {
  const corps = p(r('Un'), style('HEADING1')) + p(r('Scène'), style('titre2')) + p(r('texte')) + p(r('Deux'), style('Heading1')) + p(r('x'));
  const chapitres = await analyserFichier('Roman.DOCX', docx(corps, null));
  assert.deepEqual(resume(chapitres), ['Un > Scène: texte', 'Deux > Scène 1: x']);
});

test('analyserFichier chooses by extension and answers the three codes', async () => {
  const word = docx(p(r('Un'), style('Titre1')) + p(r('Il était une fois.', '<w:i/>')));
  const attendu = ['Un > Scène 1: *Il était une fois.*'];
  assert.deepEqual(resume(await analyserFichier('/home/a/Roman.docx', word)), attendu);
  assert.deepEqual(resume(await analyserFichier('C:\\Livres\\roman.v2.docx', docx(p(r('Un'), style('Titre1')) + p(r('Il était une fois.', '<w:i/>')), STYLES, { compresser: true }))), attendu);
  assert.deepEqual(resume(await analyserFichier('notes.markdown', octets('## A\n\nb'))), ['A > Scène 1: b']);
  // Windows-1252 in a text file; the same bytes in Markdown show replacement characters.
  const cp1252 = new Uint8Array([0x45, 0x74, 0xe9, 0x20, 0x96, 0x20, 0x63, 0x9c, 0x75, 0x72, 0x20, 0x80, 0x81, 0xff]);
  assert.deepEqual(resume(await analyserFichier('a.txt', cp1252)), ['Chapitre 1 > Scène 1: Eté – cœur €\u0081ÿ']);
  assert.deepEqual(resume(await analyserFichier('a.md', cp1252)), ['Chapitre 1 > Scène 1: Et\ufffd \ufffd c\ufffdur \ufffd\ufffd\ufffd']);
  assert.deepEqual(resume(await analyserFichier('a.txt', octets('\ufeffÉté'))), ['Chapitre 1 > Scène 1: Été']);

  const refus = [
    ['Roman.doc', word, 'IMPORT_FORMAT'],
    ['Roman.rtf', octets('{\\rtf1 x}'), 'IMPORT_FORMAT'],
    ['Roman.odt', word, 'IMPORT_FORMAT'],
    ['Roman', octets('texte'), 'IMPORT_FORMAT'],
    ['Roman.docx', octets('Ceci n’est pas une archive.'), 'IMPORT_ILLISIBLE'],
    ['Roman.docx', creerZip([{ nom: 'word/autre.xml', contenu: '<x/>' }]), 'IMPORT_ILLISIBLE'],
    ['Roman.docx', word.subarray(0, word.length - 30), 'IMPORT_ILLISIBLE'],
    ['Vide.txt', octets('\n  \r\n\t\n'), 'IMPORT_VIDE'],
    ['Vide.md', octets('***\n\n# \n'), 'IMPORT_VIDE'],
    ['Vide.md', new Uint8Array(0), 'IMPORT_VIDE'],
    ['Vide.docx', docx(p(r('  ')) + p(r('Titre seul'), style('Titre'))), 'IMPORT_VIDE'],
  ];
  for (const [nom, contenu, attendu] of refus) await assert.rejects(analyserFichier(nom, contenu), code(attendu), `${nom}: ${attendu}`);
});

test('Word XML that declares a DOCTYPE or entities is refused, never expanded', async () => {
  const rires = '<!DOCTYPE w:document [<!ENTITY a "ha"><!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;">]>';
  const externe = '<!DOCTYPE w:document [<!ENTITY xxe SYSTEM "file:///etc/passwd">]>';
  const declarer = (xml, declaration) => xml.replace('?>', `?>${declaration}`);
  const document = documentXml(p(r('&b; &xxe;')));
  const cas = [
    ['entities in the document', declarer(document, rires), STYLES],
    ['an external entity in the document', declarer(document, externe), STYLES],
    ['a doctype in lower case', declarer(document, '<!doctype x>'), STYLES],
    ['entities in the styles', document, declarer(STYLES, rires)],
  ];
  for (const [nom, doc, styles] of cas) {
    const zip = creerZip([{ nom: 'word/document.xml', contenu: doc }, { nom: 'word/styles.xml', contenu: styles }]);
    await assert.rejects(analyserFichier('a.docx', zip), code('IMPORT_ILLISIBLE'), nom);
  }
  // Without a declaration the same references are text, as written.
  const sans = creerZip([{ nom: 'word/document.xml', contenu: document }]);
  assert.deepEqual(resume(await analyserFichier('a.docx', sans)), ['Chapitre 1 > Scène 1: &b; &xxe;']);
});

test('a character cut between the slices a long document is decoded in comes out whole', async () => {
  const TRANCHE = 1_048_576;
  const corps = documentXml(p(r('@')));
  // The text's first byte at TRANCHE - avant: its bytes fall on both sides of the cut.
  const cas = [['été', 1], ['🙂 fin', 1], ['🙂 fin', 2], ['🙂 fin', 3], ['€uro', 2]];
  for (const [texte, avant] of cas) {
    const debut = corps.indexOf('@');
    const xml = `${corps.slice(0, debut)}${' '.repeat(TRANCHE - avant - debut)}${texte}${corps.slice(debut + 1)}`;
    assert.equal(Buffer.from(xml).indexOf(Buffer.from(texte)), TRANCHE - avant);
    const zip = creerZip([{ nom: 'word/document.xml', contenu: xml }]);
    assert.deepEqual(resume(await analyserFichier('a.docx', zip)), [`Chapitre 1 > Scène 1: ${texte}`], `${texte} ${avant}`);
  }
});

test('a declaration is found wherever it lies in a long document, across the slices it is read in', async () => {
  const MIO = 1_048_576;
  const corps = documentXml(p(r('Texte.')));
  for (const declaration of ['<!DOCTYPE x>', '<!entity y "z">']) {
    // Starting anywhere from well before the first slice's end to just after it, and in a third slice.
    for (const debut of [MIO - 12, ...Array.from({ length: 10 }, (_, k) => MIO - 9 + k), 2 * MIO - 5]) {
      const tete = corps.slice(0, corps.indexOf('<w:body>'));
      const xml = `${tete}${' '.repeat(debut - tete.length)}${declaration}${corps.slice(tete.length)}`;
      assert.equal(xml.indexOf(declaration), debut);
      const zip = creerZip([{ nom: 'word/document.xml', contenu: xml }]);
      await assert.rejects(analyserFichier('a.docx', zip), code('IMPORT_ILLISIBLE'), `${declaration} at ${debut}`);
      assert.throws(() => docxEnBlocs(xml, STYLES), /IMPORT_ILLISIBLE/, `${declaration} at ${debut}, at once`);
    }
  }
});

test('bilan counts chapters, scenes and words without Markdown marks', () => {
  const chapitres = [
    { titre: 'Un', scenes: [{ titre: 'a', texte_md: '**Il** _était_ une\\*fois' }, { titre: 'b', texte_md: '## Titre\n\n> cité — 12 * 3' }] },
    { titre: 'Deux', scenes: [{ titre: 'c', texte_md: '' }] },
  ];
  assert.deepEqual(bilan(chapitres), { chapitres: 2, scenes: 3, mots: 8 });
  assert.deepEqual(bilan([]), { chapitres: 0, scenes: 0, mots: 0 });
});

test('untitled chapters and scenes are named in the interface language', async () => {
  const fr = await lireTable('fr');
  chargerTextes({ ...fr, ...(await lireTable('en')) }, 'en');
  try {
    assert.deepEqual(resume(structurer(texteEnBlocs('a\n***\nb'))), ['Chapter 1 > Scene 1: a', 'Chapter 1 > Scene 2: b']);
  } finally {
    chargerTextes(fr, 'fr');
  }
});
