// Deleting a word at every place it stands in one large scene, through the bench `korvex-banc`:
//
//   node bench/remplacement.mjs [--fois N] [--ko 100,500] [--formes paragraphes,lignes]
//                               (KORVEX_BANC: the bench, build/korvex-banc by default)
//
// For each size (0.1 MB and 0.5 MB of Markdown by default) a new book of one scene holds
// paragraphs of prose in which "zorglub" stands 1,000 times; one of those places is a line
// holding only "**zorglub**", which cannot be emptied without becoming a scene break, so that
// the replace must set that one aside and keep the 999 others. The scene's lines are
// paragraphs (an empty line between two), or, the hardest case, the lines of one paragraph.
//
// Timed, each N times (3 by default) on the same bench, the median and the slowest printed:
//   floor, write   the scene written once (`enregistrer_texte`), as the editor saves it;
//   floor, search  `rechercher` of the word, the search that gives the choices;
//   replace        `remplacer` of the word by nothing at its 1,000 places (the scene written
//                  back before each run, untimed).
//
// A measurement, not a test: it prints figures, and says so when the replace did not keep 999
// places and set one aside.

import { performance } from 'node:perf_hooks';
import { join } from 'node:path';

import { demarrerBanc } from '../tests/banc/pilote.mjs';

const args = process.argv.slice(2);
const option = (nom, defaut) => {
  const i = args.indexOf(nom);
  return i < 0 ? defaut : args[i + 1];
};
const fois = Number(option('--fois', 3));
const tailles = option('--ko', '100,500').split(',').map(Number);
const formes = option('--formes', 'paragraphes,lignes').split(',');

const MOTS = ['le', 'phare', 'de', 'nuit', 'retour', 'au', 'port', 'silence', 'des', 'vagues', 'lettre', 'oubliée', 'matin', 'brume'];
const OCCURRENCES = 1000;

/** About `ko` kilobytes of paragraphs, "zorglub" at `OCCURRENCES` places, one of them alone in bold. */
function scene(ko, forme) {
  const paragraphes = [];
  let taille = 0;
  let n = 0;
  while (taille < ko * 1000) {
    const mots = Array.from({ length: 60 }, (_, k) => MOTS[(n * 7 + k * 13) % MOTS.length]);
    const p = mots.join(' ') + '.';
    paragraphes.push(p);
    taille += p.length + 2;
    n++;
  }
  // The word at evenly spread paragraphs, after their third word.
  for (let k = 0; k < OCCURRENCES - 1; k++) {
    const i = Math.floor((k * paragraphes.length) / OCCURRENCES);
    const mots = paragraphes[i].split(' ');
    mots.splice(3, 0, 'zorglub');
    paragraphes[i] = mots.join(' ');
  }
  paragraphes.splice(Math.floor(paragraphes.length / 2), 0, '**zorglub**');
  return paragraphes.join(forme === 'lignes' ? '\n' : '\n\n');
}

const ms = (t) => `${t.toFixed(1)} ms`;
function resume(nom, temps) {
  const tries = [...temps].sort((a, b) => a - b);
  console.log(`  ${nom.padEnd(16)} median ${ms(tries[Math.floor(tries.length / 2)]).padStart(10)}   slowest ${ms(tries.at(-1)).padStart(10)}`);
}

async function chronometrer(action) {
  const debut = performance.now();
  const reponse = await action();
  const duree = performance.now() - debut;
  if (!('ok' in reponse)) throw new Error(JSON.stringify(reponse));
  return [duree, reponse.ok];
}

const aveugle = { casse: false, mot_entier: false, sans_accents: false };

for (const forme of formes) for (const ko of tailles) {
  const banc = await demarrerBanc();
  const chemin = join(banc.dossiers.racine, 'Roman.korvex');
  await banc.cmd('nouveau_livre', { chemin, nouveau: { titre: 'Roman', genre: 'roman', chaine: ['Chapitre 1', 'Scène 1'] } });
  const { ok: arbre } = await banc.cmd('arbre_livre');
  const id = arbre.find((n) => n.niveau === 1).id;
  const texteMd = scene(ko, forme);
  console.log(`${(texteMd.length / 1e6).toFixed(2)} MB of Markdown in ${forme === 'lignes' ? 'the lines of one paragraph' : 'paragraphs'}, "zorglub" × ${OCCURRENCES}:`);

  const ecritures = [], recherches = [], remplacements = [];
  for (let k = 0; k < fois; k++) {
    // Written empty first, so that each timed write changes the whole scene.
    await banc.cmd('enregistrer_texte', { chemin, id, titre: 'Scène 1', texteMd: '' });
    const [ecriture] = await chronometrer(() => banc.cmd('enregistrer_texte', { chemin, id, titre: 'Scène 1', texteMd }));
    ecritures.push(ecriture);
    const [recherche, coups] = await chronometrer(() => banc.cmd('rechercher', { requete: 'zorglub', options: aveugle }));
    recherches.push(recherche);
    const choix = coups.map(({ noeud_id, champ, occurrence, trouve, avant }) => ({ noeud_id, champ, occurrence, trouve, avant }));
    const [remplacement, bilan] = await chronometrer(() => banc.cmd('remplacer', { chemin, requete: 'zorglub', remplacement: '', options: aveugle, choix }));
    remplacements.push(remplacement);
    if (bilan.remplaces !== OCCURRENCES - 1 || bilan.ignores !== 1) console.log(`  unexpected outcome ${JSON.stringify(bilan)}`);
  }
  resume('floor, write', ecritures);
  resume('floor, search', recherches);
  resume('replace', remplacements);
  await banc.fermer();
}
