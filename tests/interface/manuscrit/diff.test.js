// The word comparison of the versions' window: its pieces, its results on small texts, the switch
// to lines on long texts, and the coarse answer when even the lines are too many to compare.

import { test } from 'node:test';
import assert from 'node:assert/strict';

import { CASES_MAX, SEUIL_LIGNES, comparer, morceaux } from '../../../src/manuscrit/diff.js';

const egal = (texte) => ({ type: 'egal', texte });
const ajoute = (texte) => ({ type: 'ajoute', texte });
const retire = (texte) => ({ type: 'retire', texte });

// What a comparison must always keep: each text comes back whole from its pieces, and two
// neighbouring pieces never share a type.
function verifierForme(avant, apres, pieces) {
  const texte = (types) => pieces.filter((p) => types.includes(p.type)).map((p) => p.texte).join('');
  assert.equal(texte(['egal', 'retire']), avant);
  assert.equal(texte(['egal', 'ajoute']), apres);
  for (let i = 1; i < pieces.length; i++) assert.notEqual(pieces[i].type, pieces[i - 1].type);
  for (const p of pieces) assert.notEqual(p.texte, '');
}

test('morceaux cuts runs of white space and of the rest, the byte-order mark counting as white space', () => {
  for (const [texte, attendu] of [
    ['', []],
    ['mot', ['mot']],
    ['  le chat\n\ndort ', ['  ', 'le', ' ', 'chat', '\n\n', 'dort', ' ']],
    ['a\u00a0b\ufeffc\u2028d\u3000e', ['a', '\u00a0', 'b', '\ufeff', 'c', '\u2028', 'd', '\u3000', 'e']],
    ['l’été, déjà !', ['l’été,', ' ', 'déjà', ' ', '!']],
  ])
    assert.deepEqual(morceaux(texte), attendu, JSON.stringify(texte));
});

test('comparer gives the additions before the removals and merges neighbouring pieces', () => {
  for (const [avant, apres, attendu] of [
    ['le chat dort', 'le chien dort', [egal('le '), ajoute('chien'), retire('chat'), egal(' dort')]],
    ['a b', 'a x b', [egal('a '), ajoute('x '), egal('b')]],
    ['a b c', 'a c', [egal('a '), retire('b '), egal('c')]],
    ['', '', []],
    ['', 'deux mots', [ajoute('deux mots')]],
    ['deux mots', '', [retire('deux mots')]],
    ['même texte\n', 'même texte\n', [egal('même texte\n')]],
    ['x', 'y', [ajoute('y'), retire('x')]],
    ['un deux trois', 'zéro un trois', [ajoute('zéro '), egal('un'), retire(' deux'), egal(' trois')]],
    // The common end never reaches into the common start.
    ['a a', 'a a a', [egal('a a'), ajoute(' a')]],
    ['il dit.\nElle rit.', 'il dit.\n\nElle rit.', [egal('il dit.'), ajoute('\n\n'), retire('\n'), egal('Elle rit.')]],
  ]) {
    const pieces = comparer(avant, apres);
    assert.deepEqual(pieces, attendu, `${JSON.stringify(avant)} → ${JSON.stringify(apres)}`);
    verifierForme(avant, apres, pieces);
  }
});

// `lignes` lines of four pieces ("m12", " ", "a", "\n"); line `change` of the second text says
// "b" instead of "a".
function lignesDeQuatre(lignes, change) {
  const texte = (i, mot) => `m${i} ${mot}\n`;
  const avant = Array.from({ length: lignes }, (_, i) => texte(i, 'a')).join('');
  const apres = Array.from({ length: lignes }, (_, i) => texte(i, i === change ? 'b' : 'a')).join('');
  return [avant, apres];
}

test('long texts are compared line by line once the product of their piece counts exceeds the threshold', () => {
  // 2,000 × 2,000 pieces is the threshold itself: still words. 3,000 × 3,000 is above it.
  assert.equal(2000 * 2000, SEUIL_LIGNES);
  for (const [lignes, attendu] of [
    [500, [ajoute('b'), retire('a')]],
    [750, [ajoute('m300 b\n'), retire('m300 a\n')]],
  ]) {
    const [avant, apres] = lignesDeQuatre(lignes, 300);
    assert.equal(morceaux(avant).length, lignes * 4);
    const pieces = comparer(avant, apres);
    verifierForme(avant, apres, pieces);
    assert.deepEqual(pieces.filter((p) => p.type !== 'egal'), attendu, `${lignes * 4} pieces`);
    assert.equal(pieces.length, 4);
  }
});

// `lignes` lines where every even line differs between the two texts and every odd line is the
// same: nothing is common at either end, and half the lines are common in between.
function unSurDeux(lignes) {
  const ligne = (i, lettre) => (i % 2 ? `c${i}\n` : `${lettre}${i}\n`);
  return [0, 1].map((k) => Array.from({ length: lignes }, (_, i) => ligne(i, k ? 'b' : 'a')).join(''));
}

test('when even the lines are too many, the middle is one addition and one removal', () => {
  // 4,001 × 4,001 lines exceed the table's cells; 3,999 × 3,999 do not.
  assert.ok(4001 * 4001 > CASES_MAX && 3999 * 3999 <= CASES_MAX);
  const [grandAvant, grandApres] = unSurDeux(4001);
  const grossier = comparer(grandAvant, grandApres);
  assert.deepEqual(grossier, [ajoute(grandApres), retire(grandAvant)]);

  const [avant, apres] = unSurDeux(3999);
  const fin = comparer(avant, apres);
  verifierForme(avant, apres, fin);
  assert.deepEqual(fin.slice(0, 4), [ajoute('b0\n'), retire('a0\n'), egal('c1\n'), ajoute('b2\n')]);
  assert.equal(fin.filter((p) => p.type === 'egal').length, 1999);
});

test('two texts of 20,000 lines that differ everywhere but at the ends give one addition and one removal', () => {
  const texte = (lettre) =>
    ['Début commun\n', ...Array.from({ length: 20_000 }, (_, i) => `${lettre} ligne ${i}\n`), 'Fin commune'].join('');
  const [avant, apres] = [texte('a'), texte('b')];
  const pieces = comparer(avant, apres);
  assert.deepEqual(pieces.map((p) => p.type), ['egal', 'ajoute', 'retire', 'egal']);
  assert.deepEqual([pieces[0].texte, pieces[3].texte], ['Début commun\n', 'Fin commune']);
  verifierForme(avant, apres, pieces);
});

test('on texts drawn at random, the pieces give both texts back', () => {
  // A small linear congruential generator: the same texts on every run.
  let graine = 12345;
  const hasard = (n) => {
    graine = (graine * 1103515245 + 12345) % 2 ** 31;
    return graine % n;
  };
  const mots = ['le', 'chat', 'dort', ' ', '  ', '\n', '\n\n', 'é', '😀', '\u00a0', 'la'];
  const texte = () => Array.from({ length: hasard(40) }, () => mots[hasard(mots.length)]).join('');
  for (let essai = 0; essai < 300; essai++) {
    const avant = texte();
    const apres = hasard(3) === 0 ? avant : texte();
    const pieces = comparer(avant, apres);
    verifierForme(avant, apres, pieces);
    if (avant === apres) assert.ok(pieces.every((p) => p.type === 'egal'));
  }
});
