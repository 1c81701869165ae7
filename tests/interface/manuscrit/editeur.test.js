// The editor's pure parts: the word count, the Markdown that the editor library reads and writes
// for the book, and the split of a scene at the caret.
//
// The editor library is the page's own build (src/lib/editeur.js, a classic script that sets the
// global `KorvexEditeur`), run here in a context of its own: the tests see the very schema,
// parser and serialiser that the page uses.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import vm from 'node:vm';

import { compterMots, contexteConcorde, motsDuDocument, trouverDans } from '../../../src/manuscrit/editeur.js';
import { couperMarkdown } from '../../../src/manuscrit/decoupe.js';
import { trouver } from '../../../src/recherche/recherche.js';

const bibliotheque = vm.createContext({});
vm.runInContext(readFileSync(new URL('../../../src/lib/editeur.js', import.meta.url), 'utf8'), bibliotheque);
const { schema, defaultMarkdownParser: lecteur, defaultMarkdownSerializer: serialiseur } =
  bibliotheque.KorvexEditeur.markdown;

test('compterMots counts the pieces between white space that hold a letter or a digit', () => {
  const cas = [
    ['', 0],
    ['   \n\t ', 0],
    ['Il était une fois', 4],
    ['l’été, puis l\'hiver', 3],
    // No-break spaces separate words like any space; punctuation alone is no word.
    ['Pourquoi\u202F? Parce\u00A0que\u00A0!', 3],
    ['— Bonjour ! … ; « »', 1],
    ['* * * --- ###', 0],
    // Digits are words, of any script.
    ['1999 ans, 2e fois, ٣ fois', 6],
    ['東京 Москва العربية ελληνικά', 4],
    // White space as the backend counts it: U+0085 separates, U+FEFF does not.
    ['un\u0085deux', 2],
    ['un\uFEFFdeux', 1],
    ['ligne\nligne\r\nligne\u2028ligne', 4],
    ['**gras** et *italique*', 3],
  ];
  for (const [texte, mots] of cas) assert.equal(compterMots(texte), mots, JSON.stringify(texte));
});

test('the Markdown of every form the editor shows reads back to the same document and the same text', () => {
  const cas = [
    ['italics and bold', 'Il *marchait* vers **la mer**, ***vite***.', 'paragraph'],
    ['heading', '## Le départ', 'heading'],
    ['quotation', '> Une citation.', 'blockquote'],
    ['scene break', 'Avant.\n\n---\n\nAprès.', 'horizontal_rule'],
    ['hard break', 'Une ligne\\\nla suivante', 'paragraph'],
    ['bullet list', '* un\n* deux', 'bullet_list'],
    ['ordered list', '1. un\n2. deux', 'ordered_list'],
    ['characters Markdown would read as marks', 'Un \\*astérisque\\*, un \\_trait\\_ et # dièse.', 'paragraph'],
    ['text that looks like HTML', '<b>x</b> <img src=x onerror=alert(1)>', 'paragraph'],
  ];
  for (const [nom, md, type] of cas) {
    const doc = lecteur.parse(md);
    assert.ok([...Array(doc.childCount).keys()].some((i) => doc.child(i).type.name === type), nom);
    const ecrit = serialiseur.serialize(doc);
    assert.equal(ecrit, md, nom);
    assert.ok(lecteur.parse(ecrit).eq(doc), nom);
  }
});

test('text that looks like HTML is text in the document, never markup', () => {
  const doc = lecteur.parse('<b>x</b> <img src=x onerror=alert(1)>');
  assert.equal(doc.textContent, '<b>x</b> <img src=x onerror=alert(1)>');
  let images = 0;
  doc.descendants((n) => {
    if (n.type.name === 'image') images++;
  });
  assert.equal(images, 0);
});

test('what the author types that Markdown would read as marks is escaped and reads back as typed', () => {
  for (const texte of ['*non*', '# non', '1. non', '- non', '> non', '[a](b)', '`c`', 'a\\b']) {
    const doc = schema.node('doc', null, [schema.node('paragraph', null, [schema.text(texte)])]);
    assert.equal(lecteur.parse(serialiseur.serialize(doc)).textContent, texte, texte);
  }
});

test('the editor finds the same occurrences as the page\'s matcher, under every option', () => {
  const correspondances = JSON.parse(readFileSync(new URL('../../fixtures/correspondances.json', import.meta.url), 'utf8'));
  const cas = correspondances.map((c) => [c.texte, c.requete, { casse: c.casse, mot_entier: c.mot_entier, sans_accents: c.sans_accents }]);
  // Self-overlapping queries, blank ones, and characters outside the BMP next to lone halves of
  // a pair, which a search on UTF-16 units alone would match inside a pair.
  const exact = { casse: true, mot_entier: false, sans_accents: false };
  for (const [texte, requete] of [
    ['aaaaa', 'aa'], ['abababa', 'aba'], ['a b', ' '], ['x\ny', '\n'], ['', 'a'], ['abc', ''],
    ['😀😀😀', '😀😀'], ['a😀b', '\uDE00b'], ['a😀b', 'a\uD83D'], ['\uD83D😀', '\uD83D'], ['é\u0301e', 'e'],
  ]) {
    cas.push([texte, requete, exact], [texte, requete, { casse: false, mot_entier: false, sans_accents: false }]);
  }
  // Random texts over a small alphabet, so that occurrences overlap and repeat.
  let graine = 7;
  const hasard = (n) => (graine = (graine * 1103515245 + 12345) % 2147483648) % n;
  const alphabet = ['a', 'b', 'A', ' ', '\n', 'é', '😀', '\uD83D'];
  const mot = (n) => Array.from({ length: n }, () => alphabet[hasard(alphabet.length)]).join('');
  for (let i = 0; i < 500; i++) cas.push([mot(hasard(30)), mot(1 + hasard(3)), exact]);
  // Two halves of a pair that sit in two text nodes are two characters, not the pair.
  assert.deepEqual(trouverDans(['a', '\uD83D', '\uDE00'], ['😀']), trouver(['a', '\uD83D', '\uDE00'], ['😀'], exact));
  assert.deepEqual(trouverDans(['a', '\uD83D', '\uDE00'], ['😀']), []);
  for (const [texte, requete, o] of cas) {
    assert.deepEqual(trouverDans([...texte], [...requete], o), trouver([...texte], [...requete], o), JSON.stringify([texte, requete, o]));
  }
});

test("the editor's word count, kept per block, is the count of the document's whole text", () => {
  const toutLeTexte = (doc) => compterMots(doc.textBetween(0, doc.content.size, '\n', ' '));
  for (const md of [
    '',
    'Un deux trois.',
    'Un\n\nDeux trois\n\n***\n\nQuatre',
    '> Une citation\n>\n> en deux paragraphes\n\nPuis la suite',
    '- un\n- deux\n\n1. trois\n2. quatre',
    'Avec un\\\nretour forcé et ![image](x.png)entre deux mots',
    '## Titre\n\n```\ndu code ici\n```',
  ]) {
    const doc = lecteur.parse(md);
    assert.equal(motsDuDocument(doc), toutLeTexte(doc), md);
  }
  // A change recounts only its block, and the sum follows it.
  const doc = lecteur.parse('Un deux.\n\nTrois.');
  const change = doc.replace(1, 1, doc.slice(1, 4));
  assert.equal(motsDuDocument(change), toutLeTexte(change));
});

// position 0 is before the first paragraph, 1 its first character.
test('couperMarkdown cuts a scene into the Markdown before and after a position', () => {
  const cas = [
    ['at the very start', 'Bonjour le monde.\n\nSuite.', 0, ['', 'Bonjour le monde.\n\nSuite.']],
    ['inside the first paragraph, before its text', 'Bonjour le monde.', 1, ['', 'Bonjour le monde.']],
    ['in the middle of a paragraph', 'Bonjour le monde.', 1 + 'Bonjour'.length, ['Bonjour', 'le monde.']],
    ['between two paragraphs', 'Un.\n\nDeux.', 5, ['Un.', 'Deux.']],
    ['inside italics', 'Il *marchait* là.', 1 + 'Il mar'.length, ['Il *mar*', '*chait* là.']],
    ['inside a quotation', '> Abc def', 2 + 'Abc '.length, ['> Abc', '> def']],
    ['at the end', 'Fin.', 5, ['Fin.', '']],
  ];
  for (const [nom, md, position, attendu] of cas) {
    assert.deepEqual(couperMarkdown(lecteur.parse(md), position, serialiseur), attendu, nom);
  }
});

test('couperMarkdown of an empty scene gives two empty texts', () => {
  assert.deepEqual(couperMarkdown(lecteur.parse(''), 0, serialiseur), ['', '']);
});

test('a search context still stands before a hit when only the way lines are written differs', () => {
  const long = 'Une phrase assez longue pour remplir tout'; // 41 characters: a context cut at 40
  // [what the editor has before the hit, the context the search gave, whether they agree]
  const cas = [
    ['Le ', 'Le ', true],
    ['Un mot.\nLe ', 'Un mot.\n\nLe ', true],
    ['Titre\nLe ', 'Titre\n\nLe ', true],
    ['Un\nDeux\nLe ', 'Un\n\n\n\nDeux\n\nLe ', true], // a scene break's line is not visible text
    ['Liste\npremier\nsecond ', 'Liste\n\n- premier\n- second ', true],
    ['Liste\npremier ', 'Liste\n\n12. premier ', true],
    ['Citation ', ' Citation ', true],
    [`Avant. ${long}\nLe `, `${long}\n\nLe `.slice(-40), true],
    [`${long}\nLe `, `${long}\n\nLe `.slice(-40), true],
    // A short context runs from the text's start: more text before it is another passage.
    ['Un chat. Le ', 'Le ', false],
    ['Ah. Un mot.\nLe ', 'Un mot.\n\nLe ', false],
    ['Un mot.\nLa ', 'Un mot.\n\nLe ', false],
    [`${long}\nLa `, `${long}\n\nLe `.slice(-40), false],
    ['Un mot.Le ', 'Un mot.\n\nLe ', false],
    ['', 'Le ', false],
    ['Le ', '', false],
    ['', '', true],
  ];
  for (const [present, avant, attendu] of cas) assert.equal(contexteConcorde(present, avant), attendu, JSON.stringify([present, avant]));
});
