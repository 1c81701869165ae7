// Time of the versions' word comparison (`comparer` of src/manuscrit/diff.js) on generated texts.
//
//   node bench/comparaison.mjs [--fois N]
//
// The texts are plain text as the comparison window makes it from Markdown: paragraphs of about
// 80 words with an empty line between them, words drawn from a fixed list by a seeded generator
// (the same texts on every run). Each case is timed N times (5 by default) after one warm-up run;
// the median and the slowest are printed with what the comparison did: words or lines, how many
// pieces differ, and the middle's table size (pieces left once the common start and end are set
// aside). The function is pure, so node times it as the page would run it.
//
// A measurement, not a test: it prints figures and asserts nothing.

import { performance } from 'node:perf_hooks';

import { CASES_MAX, SEUIL_LIGNES, comparer, morceaux } from '../src/manuscrit/diff.js';

const args = process.argv.slice(2);
const i = args.indexOf('--fois');
const fois = i < 0 ? 5 : Number(args[i + 1]);

let graine = 20250302;
const hasard = (n) => {
  graine = (graine * 1103515245 + 12345) % 2 ** 31;
  return graine % n;
};
const LEXIQUE = ('le la les un une et de du dans sur sous avec sans pour par chat chien gare train ville nuit ' +
  'jour matin soir neige pluie vent porte fenêtre lettre valise manteau quai pas voix silence regard main ' +
  'elle il ils entra sortit attendit regarda dit pensa revint partit ouvrit ferma lentement soudain encore').split(' ');

/** `n` words drawn from the list. */
const texte = (n) => Array.from({ length: n }, () => LEXIQUE[hasard(LEXIQUE.length)]);

/** The words in paragraphs of 80 with an empty line between them, or in one paragraph. */
function assembler(mots, paragraphes = true) {
  const blocs = [];
  for (let k = 0; k < mots.length; k += 80) blocs.push(mots.slice(k, k + 80).join(' '));
  return paragraphes ? blocs.join('\n\n') : blocs.join(' ');
}
/** The same words with a share of them replaced by others, at random places. */
function changer(mots, part) {
  const copie = [...mots];
  for (let k = 0; k < copie.length; k++) if (hasard(10_000) < part * 10_000) copie[k] = `${LEXIQUE[hasard(LEXIQUE.length)]}x`;
  return copie;
}

const mots10k = texte(10_000);
const mots1k = texte(1_000);
const lignes = (n, lettre) => Array.from({ length: n }, (_, k) => `${lettre} ligne ${k}\n`).join('');

const CAS = [
  ['10,000 words, 5% of the words changed', assembler(mots10k), assembler(changer(mots10k, 0.05))],
  ['10,000 words, every word changed', assembler(mots10k), assembler(changer(mots10k, 1))],
  ['10,000 words in one paragraph, 5% changed', assembler(mots10k, false), assembler(changer(mots10k, 0.05), false)],
  ['10,000 words, one word changed in the middle', assembler(mots10k), assembler(mots10k.map((m, k) => (k === 5000 ? 'x' : m)))],
  ['1,000 words, 5% changed (the largest word table)', assembler(mots1k), assembler(changer(mots1k, 0.05))],
  ['3,999 lines × 3,999 lines, all different (16 M cells)', lignes(3999, 'a'), lignes(3999, 'b')],
  ['20,000 lines × 20,000 lines, all different (above the cap)', lignes(20_000, 'a'), lignes(20_000, 'b')],
];

/** What the comparison did: words or lines, and the size of the middle it compared. */
function mode(avant, apres) {
  let a = morceaux(avant);
  let b = morceaux(apres);
  let unite = 'words';
  if (a.length * b.length > SEUIL_LIGNES) {
    a = avant.match(/[^\n]*\n|[^\n]+/g) ?? [];
    b = apres.match(/[^\n]*\n|[^\n]+/g) ?? [];
    unite = 'lines';
  }
  let debut = 0;
  while (debut < a.length && debut < b.length && a[debut] === b[debut]) debut++;
  let fin = 0;
  while (fin < a.length - debut && fin < b.length - debut && a[a.length - 1 - fin] === b[b.length - 1 - fin]) fin++;
  const n = a.length - debut - fin;
  const m = b.length - debut - fin;
  return `${unite}: ${a.length} × ${b.length} pieces, middle ${n} × ${m}${n * m > CASES_MAX ? ' (not compared)' : ''}`;
}

console.log(`comparer, ${fois} runs after one warm-up, median / slowest`);
for (const [nom, avant, apres] of CAS) {
  comparer(avant, apres);
  const temps = [];
  let pieces;
  for (let k = 0; k < fois; k++) {
    const t0 = performance.now();
    pieces = comparer(avant, apres);
    temps.push(performance.now() - t0);
  }
  temps.sort((x, y) => x - y);
  const differents = pieces.filter((p) => p.type !== 'egal').length;
  console.log(`${nom}`);
  console.log(`  ${mode(avant, apres)}; ${differents} changed pieces of ${pieces.length}`);
  console.log(`  ${temps[Math.floor(temps.length / 2)].toFixed(1)} ms / ${temps.at(-1).toFixed(1)} ms`);
}
