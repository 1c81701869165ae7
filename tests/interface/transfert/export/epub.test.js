// The EPUB export's files: escaping, the split into chapter files, the names given to untitled
// books and nodes in the navigation document, the NCX and the package, and the scene XHTML.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { readFile } from 'node:fs/promises';
import vm from 'node:vm';

import { fichiersEpub, sceneEnXhtml, versEpub, xml } from '../../../../src/transfert/export/epub.js';
import { chargerTextes, superposer } from '../../../../src/commun/i18n.js';
import { lireZip } from '../../../../src/transfert/zip.js';

const lireTable = async (nom) => JSON.parse(await readFile(new URL(`../../../../src/i18n/${nom}.json`, import.meta.url), 'utf8'));
const fr = await lireTable('fr');
const en = superposer(fr, await lireTable('en'));
chargerTextes(fr, 'fr');
const bibliotheque = vm.createContext({});
vm.runInContext(readFileSync(new URL('../../../../src/lib/editeur.js', import.meta.url), 'utf8'), bibliotheque);
const parser = bibliotheque.KorvexEditeur.markdown.defaultMarkdownParser;

const META = { id: 'urn:uuid:0b4e9a0e-2f6d-4a8e-9c57-3f1b2b8f5d11', date: '2026-01-02T03:04:05Z' };
const contenu = (fichiers, nom) => fichiers.find((f) => f.nom === nom)?.contenu;
const liens = (nav) => [...nav.matchAll(/<a href="([^"]*)">([^<]*)<\/a>/g)].map((m) => `${m[1]} ${m[2]}`);

test('xml removes the characters XML forbids and escapes the rest', () => {
  const cas = [
    ['Tom & Jerry <b>"x"</b> l’été', 'Tom &amp; Jerry &lt;b&gt;&quot;x&quot;&lt;/b&gt; l’été'],
    ["l'apostrophe", "l'apostrophe"],
    ['a\u0000b\u0008c\u000Bd\u000Ce\u001Ff\uFFFEg\uFFFFh', 'abcdefgh'],
    ['tab\tline\ncr\r', 'tab\tline\ncr\r'],
    [null, ''],
    [12, '12'],
  ];
  for (const [entree, attendu] of cas) assert.equal(xml(entree), attendu, String(entree));
});

test('sceneEnXhtml: paragraphs, marks, quotes, lists, rules and breaks', () => {
  const cas = [
    ['*penché* **gras** ***les deux*** & <x>', '<p><em>penché</em> <strong>gras</strong> <strong><em>les deux</em></strong> &amp; &lt;x&gt;</p>'],
    ['un  \ndeux', '<p>un<br/>deux</p>'],
    ['## titre', '<h4>titre</h4>'],
    ['> cité', '<blockquote>\n<p>cité</p>\n</blockquote>'],
    ['3. a\n4. b', '<ol>\n<li>\n<p>a</p>\n</li>\n<li>\n<p>b</p>\n</li>\n</ol>'],
    ['- a', '<ul>\n<li>\n<p>a</p>\n</li>\n</ul>'],
    ['* * *', '<p class="separateur">* * *</p>'],
    ['    <code>', '<p>&lt;code&gt;</p>'],
    // A nested list stands inside its item, an item's further paragraph after it; quotes hold lists.
    ['1. a\n   - b\n\n   c\n2. d', '<ol>\n<li>\n<p>a</p>\n<ul>\n<li>\n<p>b</p>\n</li>\n</ul>\n<p>c</p>\n</li>\n<li>\n<p>d</p>\n</li>\n</ol>'],
    ['> - a\n>\n> 3. b\n>\n> > c', '<blockquote>\n<ul>\n<li>\n<p>a</p>\n</li>\n</ul>\n<ol>\n<li>\n<p>b</p>\n</li>\n</ol>\n<blockquote>\n<p>c</p>\n</blockquote>\n</blockquote>'],
    ['- a\n\n- b', '<ul>\n<li>\n<p>a</p>\n</li>\n<li>\n<p>b</p>\n</li>\n</ul>'],
    ['```\nun\ndeux\n```', '<p>un\ndeux</p>'],
    // The parser gives an empty scene one empty paragraph.
    ['', '<p></p>'],
  ];
  for (const [md, attendu] of cas) assert.equal(sceneEnXhtml(md, parser), attendu, md);
});

test('chapter files are cut at the highest titled level, with sub-entries for deeper titles', async () => {
  const blocs = [
    { type: 'titre', niveau: 0, texte: 'Partie', numero: 1 },
    { type: 'titre', niveau: 1, texte: 'Ch & 1', numero: 1 },
    { type: 'scene', id: 1, titre: '', md: 'un' },
    { type: 'separateur', texte: '' },
    { type: 'scene', id: 2, titre: '', md: 'deux' },
    { type: 'titre', niveau: 1, texte: 'Ch 2', numero: 2 },
    { type: 'scene', id: 3, titre: '', md: 'trois' },
    { type: 'titre', niveau: 0, texte: 'Partie 2', numero: 2 },
    { type: 'scene', id: 4, titre: '', md: 'quatre' },
  ];
  const f = await fichiersEpub({ titre: 'Livre', auteur: 'A', genre: 'roman' }, blocs, parser, META);
  assert.deepEqual(f.map((x) => x.nom), [
    'mimetype', 'META-INF/container.xml', 'OEBPS/content.opf', 'OEBPS/nav.xhtml', 'OEBPS/toc.ncx',
    'OEBPS/style.css', 'OEBPS/titre.xhtml', 'OEBPS/chapitre-001.xhtml', 'OEBPS/chapitre-002.xhtml',
  ]);
  assert.equal(contenu(f, 'mimetype'), 'application/epub+zip');
  assert.deepEqual(liens(contenu(f, 'OEBPS/nav.xhtml')), [
    'chapitre-001.xhtml Partie', 'chapitre-001.xhtml#t1 Ch &amp; 1', 'chapitre-001.xhtml#t5 Ch 2', 'chapitre-002.xhtml Partie 2',
  ]);
  const chapitre = contenu(f, 'OEBPS/chapitre-001.xhtml');
  assert.ok(chapitre.includes('<h1 id="t0">Partie</h1>\n<h2 id="t1">Ch &amp; 1</h2>\n<p>un</p>\n<p class="separateur">&#160;</p>\n<p>deux</p>\n<h2 id="t5">Ch 2</h2>'), chapitre);
  // The archive holds the same files, "mimetype" first.
  const archive = await lireZip(await versEpub({ titre: 'Livre', auteur: 'A' }, blocs, parser, META));
  assert.deepEqual([...archive.keys()], f.map((x) => x.nom));
});

test('an untitled book and untitled nodes are named after their kind, in the export language', async () => {
  const blocs = [
    { type: 'titre', niveau: 1, texte: '', numero: 4 },
    { type: 'titre', niveau: 2, texte: '  ', numero: 9 },
    { type: 'scene', id: 1, titre: '', md: 'x' },
  ];
  const cas = [
    ['fr', fr, 'Roman', 'Chapitre 4', 'Scène 9', 'Table des matières'],
    ['en', en, 'Novel', 'Chapter 4', 'Scene 9', 'Contents'],
  ];
  for (const [langue, table, livre, chapitre, scene, sommaire] of cas) {
    chargerTextes(table, langue);
    const f = await fichiersEpub({ titre: ' ', auteur: '', genre: 'roman' }, blocs, parser, { ...META, langue });
    const opf = contenu(f, 'OEBPS/content.opf');
    assert.ok(opf.includes(`<dc:title>${livre}</dc:title>`), opf);
    assert.ok(opf.includes(`<dc:language>${langue}</dc:language>`), opf);
    assert.ok(!opf.includes('dc:creator'), 'a blank author leaves out the creator');
    const nav = contenu(f, 'OEBPS/nav.xhtml');
    assert.ok(nav.includes(`<title>${livre}</title>`) && nav.includes(`<h1>${sommaire}</h1>`), nav);
    assert.deepEqual(liens(nav), [`chapitre-001.xhtml ${chapitre}`, `chapitre-001.xhtml#t1 ${scene}`]);
    assert.ok(contenu(f, 'OEBPS/toc.ncx').includes(`<docTitle><text>${livre}</text></docTitle>`));
    assert.ok(contenu(f, 'OEBPS/toc.ncx').includes(`<navLabel><text>${chapitre}</text></navLabel>`));
    assert.ok(contenu(f, 'OEBPS/chapitre-001.xhtml').includes(`<title>${chapitre}</title>`));
    assert.ok(!contenu(f, 'OEBPS/titre.xhtml').includes('class="auteur"'));
  }
  chargerTextes(fr, 'fr');
});

test('without any title the book is one file named after the book; an empty export holds its message', async () => {
  const cas = [
    [[{ type: 'scene', id: 1, titre: '', md: 'un' }, { type: 'separateur', texte: '* * *' }, { type: 'scene', id: 2, titre: '', md: 'deux' }], '<p>un</p>\n<p class="separateur">* * *</p>\n<p>deux</p>'],
    [[{ type: 'vide', texte: 'Rien <à> exporter' }], '<p>Rien &lt;à&gt; exporter</p>'],
  ];
  for (const [blocs, corps] of cas) {
    const progres = [];
    const f = await fichiersEpub({ titre: 'Titre "x"', auteur: ' Moi ' }, blocs, parser, { ...META, progres: (...p) => progres.push(p) });
    assert.equal(f.filter((x) => x.nom.startsWith('OEBPS/chapitre-')).length, 1);
    const chapitre = contenu(f, 'OEBPS/chapitre-001.xhtml');
    assert.ok(chapitre.includes('<title>Titre &quot;x&quot;</title>'), chapitre);
    assert.ok(chapitre.includes(`<body>\n${corps}\n</body>`), chapitre);
    assert.ok(contenu(f, 'OEBPS/content.opf').includes('<dc:creator>Moi</dc:creator>'));
    assert.deepEqual(progres, [[blocs.length, blocs.length]]);
  }
});
