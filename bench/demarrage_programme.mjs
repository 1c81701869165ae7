// Start time and memory of the real program.
//
//   xvfb-run -a node bench/demarrage_programme.mjs [build/korvex] [--fois N] [--acceleration 0|1] [--livre]
//
// Each run starts the program in fresh folders with KORVEX_CHRONO=1 and times, from the launch:
// the page loaded (load finished) and the page ready (its start-up question `fichier_demarrage`
// answered). Then, once the program has settled, it sums the memory of the program and of
// WebKit's processes under it: RSS (pages resident, shared libraries counted in full in every
// process) and PSS (shared pages divided among their users, the fairer total). The program is
// then ended as a session end would (SIGTERM).
//
// With --livre, the 500,000-word novel of livre_geant.mjs (made once, through the test bench) is
// given on the command line: the time then runs to the workshop ready with its first scene (the
// scene card's last reading, `versions_scene`, asked), and the memory is read with the book open.
//
// A measurement, not a test: it prints figures and asserts nothing.

import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { performance } from 'node:perf_hooks';

import { demarrerBanc } from '../tests/banc/pilote.mjs';
import { creerLivreGeant } from './livre_geant.mjs';

const args = process.argv.slice(2);
const option = (nom, defaut) => {
  const i = args.indexOf(nom);
  if (i < 0) return defaut;
  const v = args[i + 1];
  args.splice(i, 2);
  return v;
};
const fois = Number(option('--fois', '5'));
const acceleration = option('--acceleration', undefined);
const avecLivre = args.includes('--livre');
if (avecLivre) args.splice(args.indexOf('--livre'), 1);
const programme = path.resolve(args[0] ?? 'build/korvex');
const repos = 1500;  // ms left to the program to settle before memory is read

const attendre = (ms) => new Promise((r) => setTimeout(r, ms));

// The process and its descendants, from /proc.
function arbre(racine) {
  const enfants = new Map();
  for (const nom of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(nom)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${nom}/stat`, 'utf8');
      const parent = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!enfants.has(parent)) enfants.set(parent, []);
      enfants.get(parent).push(Number(nom));
    } catch { /* gone meanwhile */ }
  }
  const tous = [];
  const pile = [racine];
  while (pile.length) {
    const pid = pile.pop();
    tous.push(pid);
    pile.push(...(enfants.get(pid) ?? []));
  }
  return tous;
}

function memoire(pid) {
  const champ = (texte, nom) => Number(new RegExp(`^${nom}:\\s+(\\d+) kB`, 'm').exec(texte)?.[1] ?? 0);
  try {
    const nom = fs.readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
    const status = fs.readFileSync(`/proc/${pid}/status`, 'utf8');
    const rollup = fs.readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
    return { nom, rss: champ(status, 'VmRSS'), pss: champ(rollup, 'Pss') };
  } catch {
    return null;
  }
}

async function uneFois() {
  const racine = fs.mkdtempSync(path.join(os.tmpdir(), 'korvex-bench-'));
  const env = { ...process.env, KORVEX_CHRONO: '1', HOME: path.join(racine, 'home') };
  for (const [cle, dossier] of [['XDG_DATA_HOME', 'donnees'], ['XDG_CONFIG_HOME', 'config'],
    ['XDG_CACHE_HOME', 'cache'], ['XDG_RUNTIME_DIR', 'runtime']]) {
    env[cle] = path.join(racine, dossier);
    fs.mkdirSync(env[cle], { recursive: true, mode: 0o700 });
  }
  if (acceleration !== undefined) env.KORVEX_ACCELERATION = acceleration;
  delete env.DBUS_SESSION_BUS_ADDRESS;

  const lancement = [];
  if (livreGeant) {
    const livre = path.join(env.HOME, 'Geant.korvex');
    fs.mkdirSync(env.HOME, { recursive: true });
    fs.copyFileSync(livreGeant, livre);
    // The same-disk advice counts as given: no question waits after the opening.
    fs.mkdirSync(path.join(env.XDG_CONFIG_HOME, 'app.korvex'), { recursive: true });
    fs.writeFileSync(path.join(env.XDG_CONFIG_HOME, 'app.korvex', 'config.json'), JSON.stringify({ conseil_disque_vu: true }));
    lancement.push(livre);
  }
  const debut = performance.now();
  const p = spawn(programme, lancement, { env, stdio: ['ignore', 'ignore', 'pipe'] });
  const temps = {};
  const pret = new Promise((resoudre, rejeter) => {
    let reste = '';
    p.stderr.on('data', (d) => {
      reste += d;
      let fin;
      while ((fin = reste.indexOf('\n')) >= 0) {
        const ligne = reste.slice(0, fin);
        reste = reste.slice(fin + 1);
        if (ligne === 'korvex-chrono page-chargee') temps.chargee ??= performance.now() - debut;
        if (ligne === 'korvex-chrono invoke fichier_demarrage') {
          temps.prete ??= performance.now() - debut;
          if (!livreGeant) resoudre();
        }
        if (ligne === 'korvex-chrono invoke ouvrir_livre') temps.ouverture ??= performance.now() - debut;
        if (livreGeant && ligne === 'korvex-chrono invoke versions_scene') {
          temps.atelier ??= performance.now() - debut;
          resoudre();
        }
      }
    });
    p.on('exit', (code) => rejeter(new Error(`the program ended (${code}) before its page was ready`)));
  });
  await pret;
  await attendre(repos);
  const processus = arbre(p.pid).map(memoire).filter(Boolean);
  const fin = new Promise((r) => p.once('exit', r));
  p.kill('SIGTERM');
  await fin;
  fs.rmSync(racine, { recursive: true, force: true });
  return { ...temps, processus };
}

const mediane = (v) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)];
const mo = (ko) => (ko / 1024).toFixed(0);

// The novel, made once with the test bench and copied into each run's books.
let livreGeant = null;
if (avecLivre) {
  const banc = await demarrerBanc();
  const cmd = async (nom, a = {}) => {
    const r = await banc.cmd(nom, a);
    if ('erreur' in r) throw new Error(`${nom}: ${r.erreur}`);
    return r.ok;
  };
  const chemin = path.join(banc.dossiers.racine, 'Geant.korvex');
  await creerLivreGeant(cmd, chemin);
  await cmd('fermer_livre');
  livreGeant = path.join(os.tmpdir(), `korvex-geant-${process.pid}.korvex`);
  fs.copyFileSync(chemin, livreGeant);
  await banc.fermer();
}

const mesures = [];
await uneFois();  // warms the disk cache: not counted
for (let i = 0; i < fois; i++) mesures.push(await uneFois());

console.log(`korvex: ${fois} runs, acceleration ${acceleration ?? 'guessed'}`);
console.log(`  page loaded: median ${mediane(mesures.map((m) => m.chargee)).toFixed(0)} ms`);
console.log(`  page ready:  median ${mediane(mesures.map((m) => m.prete)).toFixed(0)} ms `
  + `(min ${Math.min(...mesures.map((m) => m.prete)).toFixed(0)}, max ${Math.max(...mesures.map((m) => m.prete)).toFixed(0)})`);
if (livreGeant) {
  console.log(`  the 500,000-word novel given at start: opening asked at median ${mediane(mesures.map((m) => m.ouverture)).toFixed(0)} ms, `
    + `workshop ready at median ${mediane(mesures.map((m) => m.atelier)).toFixed(0)} ms `
    + `(${mediane(mesures.map((m) => m.atelier - m.ouverture)).toFixed(0)} ms after the opening was asked)`);
  fs.rmSync(livreGeant, { force: true });
}
const derniere = mesures.at(-1).processus;
for (const { nom, rss, pss } of derniere) console.log(`  ${nom.padEnd(16)} RSS ${mo(rss).padStart(4)} MiB   PSS ${mo(pss).padStart(4)} MiB`);
const total = (cle) => mediane(mesures.map((m) => m.processus.reduce((s, x) => s + x[cle], 0)));
console.log(`  total            RSS ${mo(total('rss')).padStart(4)} MiB   PSS ${mo(total('pss')).padStart(4)} MiB (median)`);
