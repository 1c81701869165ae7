// The Markdown written for a scene reads back, through the page's own parser, as exactly the
// document the editor held. The editor library is the page's own build, run in a context of
// its own (as in editeur.test.js).

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import vm from 'node:vm';

import { creerEcriture } from '../../../src/manuscrit/ecriture.js';
import { couperMarkdown } from '../../../src/manuscrit/decoupe.js';
import { versTexte } from '../../../src/transfert/export/markdown.js';
import { texteEnBlocs } from '../../../src/transfert/import.js';
import { generateur } from '../../hasard.mjs';
import { documentAuHasard, memesDocuments, PIECES_RISQUEES } from '../../documents.mjs';

const bibliotheque = vm.createContext({});
vm.runInContext(readFileSync(new URL('../../../src/lib/editeur.js', import.meta.url), 'utf8'), bibliotheque);
const B = bibliotheque.KorvexEditeur;
const { schema, defaultMarkdownParser: lecteur } = B.markdown;
const ecriture = creerEcriture(B);

const paragraphe = (...contenu) => schema.node('paragraph', null, contenu);
const doc = (...blocs) => schema.node('doc', null, blocs);
const texte = (t, ...marques) => schema.text(t, marques.map((m) => (typeof m === 'string' ? schema.marks[m].create() : m)));

/** The written Markdown, after checking that it reads back as the document. */
function ecritEtRelu(document, nom) {
  const md = ecriture.serialize(document);
  const relu = lecteur.parse(md);
  assert.ok(memesDocuments(relu, document), `${nom}\n${JSON.stringify(md)}\n${JSON.stringify(document.toJSON())}\n≠ ${JSON.stringify(relu.toJSON())}`);
  return md;
}

test('every risky piece of text reads back as typed, alone, inside a sentence, after a hard break and in every block', () => {
  for (const piece of PIECES_RISQUEES) {
    const formes = [
      doc(paragraphe(texte(piece))),
      doc(paragraphe(texte(`Il dit ${piece} puis`))),
      doc(paragraphe(texte('Avant'), schema.node('hard_break'), texte(piece))),
      doc(paragraphe(texte('Avant')), paragraphe(texte(piece)), paragraphe(texte('Après'))),
      doc(schema.node('heading', { level: 2 }, [texte(piece)])),
      doc(schema.node('blockquote', null, [paragraphe(texte(piece))])),
      doc(schema.node('bullet_list', null, [schema.node('list_item', null, [paragraphe(texte(piece))])])),
      doc(schema.node('ordered_list', { order: 3 }, [schema.node('list_item', null, [paragraphe(texte(piece))])])),
      doc(paragraphe(texte('a'), texte(piece, 'em'), texte('b'))),
      doc(paragraphe(texte(piece, 'strong'), texte(piece))),
    ];
    for (const f of formes) ecritEtRelu(f, JSON.stringify(piece));
  }
});

test('text with nothing ambiguous is written as plainly as before', () => {
  // [document, Markdown]
  const cas = [
    [doc(paragraphe(texte('A & B < C, snake_case, http://exemple.org, marie@exemple.org'))), 'A & B < C, snake_case, http://exemple.org, marie@exemple.org'],
    [doc(paragraphe(texte('Il '), texte('marchait', 'em'), texte(' vers '), texte('la mer', 'strong'), texte('.'))), 'Il *marchait* vers **la mer**.'],
    [doc(schema.node('heading', { level: 2 }, [texte('Le départ')])), '## Le départ'],
    [doc(paragraphe(texte('Une ligne'), schema.node('hard_break'), texte('la suivante'))), 'Une ligne\\\nla suivante'],
    [doc(paragraphe(texte('1986. Une année, 2) deux'))), '1986\\. Une année, 2) deux'],
  ];
  for (const [document, md] of cas) assert.equal(ecritEtRelu(document, md), md);
});

test('the cases that read back otherwise with the library alone now read back as written', () => {
  // [what the author has, how it is written]
  const cas = [
    [doc(paragraphe(texte('1) Acheter du pain'))), '1\\) Acheter du pain'],
    [doc(paragraphe(texte('Un')), paragraphe(texte('2.'))), 'Un\n\n2\\.'],
    [doc(paragraphe(texte('Tom &amp; Jerry'))), 'Tom \\&amp; Jerry'],
    [doc(paragraphe(texte('__init__'))), '\\_\\_init\\_\\_'],
    [doc(paragraphe(texte('<http://exemple.org>'))), '\\<http://exemple.org>'],
    [doc(paragraphe(texte('Écrivez à <marie@exemple.org> demain'))), 'Écrivez à \\<marie@exemple.org> demain'],
    [doc(paragraphe(texte('x'), schema.node('hard_break'), texte('==='))), 'x\\\n\\==='],
    [doc(paragraphe(texte('  deux espaces'))), '&#32;&#32;deux espaces'],
    [doc(paragraphe(texte('\tune tabulation '))), '&#9;une tabulation&#32;'],
    [doc(paragraphe(texte('   '))), '&#32;&#32;&#32;'],
    [doc(paragraphe(texte('les '), texte('anti-', 'em'), texte('héros'))), 'les *anti-*&#104;éros'],
    [doc(paragraphe(texte('x'), texte('-y', 'em'))), '&#120;*-y*'],
  ];
  for (const [document, md] of cas) assert.equal(ecritEtRelu(document, md), md);
});

test('random documents read back as the same document', () => {
  const graine = Number(process.env.KORVEX_GRAINE ?? Math.floor(Math.random() * 2 ** 31));
  console.log(`graine ${graine} (KORVEX_GRAINE=${graine} pour rejouer)`);
  for (let k = 0; k < 1500; k++) {
    const document = documentAuHasard(schema, graine + k);
    ecritEtRelu(document, `graine ${graine} + ${k}`);
  }
});

test('an export reads the written forms as the editor does', async () => {
  const document = doc(
    paragraphe(texte('  1) Tom &amp; Jerry, __init__ ')),
    paragraphe(texte('les '), texte('anti-', 'em'), texte('héros <http://exemple.org>')),
  );
  const md = ecritEtRelu(document, 'export');
  const exporte = await versTexte({ titre: 't' }, [{ type: 'scene', id: 1, titre: '', md }], lecteur);
  assert.ok(exporte.includes('  1) Tom &amp; Jerry, __init__ \n\nles anti-héros <http://exemple.org>'), JSON.stringify(exporte));
});

test("a text document's paragraph reads back as its text", () => {
  const graine = Number(process.env.KORVEX_GRAINE ?? Math.floor(Math.random() * 2 ** 31));
  console.log(`graine ${graine} (KORVEX_GRAINE=${graine} pour rejouer)`);
  const { entier, parmi } = generateur(graine);
  const morceaux = [...PIECES_RISQUEES, 'mot', 'Été', ' ', ' ', '1.', '2)'];
  let lus = 0;
  for (let k = 0; k < 3000; k++) {
    let ligne = '';
    for (let n = 1 + entier(4); n > 0; n--) ligne += parmi(morceaux);
    const blocs = texteEnBlocs(ligne);
    if (blocs.length !== 1 || blocs[0].type !== 'texte') continue; // a blank line, a break, a chapter
    const relu = lecteur.parse(blocs[0].md);
    assert.equal(relu.childCount, 1, `graine ${graine}: ${JSON.stringify(ligne)} → ${JSON.stringify(blocs[0].md)}`);
    assert.equal(relu.child(0).type.name, 'paragraph', `graine ${graine}: ${JSON.stringify(ligne)}`);
    assert.equal(relu.textContent, ligne.trim(), `graine ${graine}: ${JSON.stringify(ligne)} → ${JSON.stringify(blocs[0].md)}`);
    lus++;
  }
  assert.ok(lus > 2000, String(lus));
});

test('a split leaves no white space at the edges of its halves, and keeps it inside them', () => {
  const phrase = 'Un chat noir passe. Le chat revient.';
  // [document, position, halves]
  const cas = [
    [doc(paragraphe(texte(phrase))), 1 + 'Un chat noir passe.'.length, ['Un chat noir passe.', 'Le chat revient.']],
    [doc(paragraphe(texte(phrase))), 1 + 'Un chat noir passe. '.length, ['Un chat noir passe.', 'Le chat revient.']],
    [doc(paragraphe(texte('Un \t')), paragraphe(texte('  deux '))), 1 + 'Un'.length, ['Un', '&#32;&#32;deux&#32;']],
    [doc(paragraphe(texte('  un')), paragraphe(texte('\tdeux  '))), 7 + '\tdeux'.length, ['&#32;&#32;un\n\n&#9;deux', '']],
    [doc(paragraphe(texte('les '), texte(' anti-', 'em'), texte('héros'))), 1 + 'les'.length, ['les', '*anti-*&#104;éros']],
  ];
  for (const [document, position, attendu] of cas) {
    assert.deepEqual(couperMarkdown(document, position, ecriture), attendu, JSON.stringify([document.textContent, position]));
  }
});
