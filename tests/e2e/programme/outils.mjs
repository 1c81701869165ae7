// What the real-program tests share: a fresh set of folders per test, the program launched and
// driven by WebKitWebDriver, second launches, and a recording opener.
//
// Every test gets its own HOME and XDG folders, so its program has its own data folder and
// therefore its own single-instance guard: tests run side by side without meeting.

import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { demarrerPilote } from './webdriver.mjs';

if (!process.env.KORVEX_PROGRAMME) throw new Error('KORVEX_PROGRAMME must name the korvex program');
// Made absolute: a second launch runs in a folder of its own.
export const programme = path.resolve(process.env.KORVEX_PROGRAMME);

// Long enough for a slow machine; only there so that a broken test cannot hang the run.
export const delaiTest = 90_000;

// A fresh HOME with its XDG folders, and the environment the program should run in.
export function nouveauxDossiers() {
  const racine = fs.mkdtempSync(path.join(os.tmpdir(), 'korvex-e2e-'));
  const d = {
    racine,
    home: path.join(racine, 'home'),
    donnees: path.join(racine, 'donnees'),
    config: path.join(racine, 'config'),
    cache: path.join(racine, 'cache'),
    runtime: path.join(racine, 'runtime'),
  };
  for (const dossier of [d.home, d.donnees, d.config, d.cache]) fs.mkdirSync(dossier, { recursive: true });
  fs.mkdirSync(d.runtime, { mode: 0o700 });
  const env = { ...process.env };
  // No session bus: nothing of the tests may reach the desktop the tests run on.
  delete env.DBUS_SESSION_BUS_ADDRESS;
  Object.assign(env, {
    HOME: d.home,
    XDG_DATA_HOME: d.donnees,
    XDG_CONFIG_HOME: d.config,
    XDG_CACHE_HOME: d.cache,
    XDG_RUNTIME_DIR: d.runtime,
    LANG: 'C.UTF-8',
  });
  d.env = env;
  d.verrou = path.join(d.donnees, 'app.korvex', 'instance.lock');
  d.supprimer = () => fs.rmSync(racine, { recursive: true, force: true });
  return d;
}

// The test novel "La Traversée" copied into the author's books folder, with the backups advice
// counted as given (no native question comes after the opening); answers the book's path.
export function livreDEssai(dossiers) {
  const livre = path.join(dossiers.home, 'Livres', 'Traversée.korvex');
  fs.mkdirSync(path.dirname(livre), { recursive: true });
  fs.copyFileSync(new URL('../../fixtures/livres/roman-v2.korvex', import.meta.url), livre);
  fs.mkdirSync(path.join(dossiers.config, 'app.korvex'), { recursive: true });
  fs.writeFileSync(path.join(dossiers.config, 'app.korvex', 'config.json'), JSON.stringify({ conseil_disque_vu: true }));
  return livre;
}

// Starts the driver and a session on the program (launched by the driver in these folders, with
// `args` after its own option), navigates to `page` and waits until the page is ready; `page`
// null leaves the view blank.
export async function ouvrirProgramme(dossiers, { page = 'korvex://app/index.html', args = [] } = {}) {
  const pilote = await demarrerPilote({ env: dossiers.env });
  let session;
  try {
    session = await pilote.session(programme, ['--automation', ...args]);
    if (page) {
      await session.naviguer(page);
      await session.attendre("document.body && document.body.dataset.pret === 'oui'");
    }
  } catch (e) {
    await pilote.arreter();
    e.message += `\n--- WebKitWebDriver ---\n${pilote.journal()}`;
    throw e;
  }
  return {
    session,
    pilote,
    async fermer() {
      await session.fermer().catch(() => {});
      await pilote.arreter();
    },
  };
}

// Runs `corps({ session, pilote, dossiers })` against a fresh program in fresh folders, then
// cleans up. `preparer(dossiers)` runs before the program starts; `args` go on its command line.
export async function avecProgramme(corps, { preparer, page, args } = {}) {
  const dossiers = nouveauxDossiers();
  try {
    if (preparer) await preparer(dossiers);
    const p = await ouvrirProgramme(dossiers, { page, args });
    try {
      await corps({ ...p, dossiers });
    } finally {
      await p.fermer();
    }
  } finally {
    dossiers.supprimer();
  }
}

// Launches the program a second time, as the user would, and resolves with its exit code and
// what it wrote.
export function secondLancement(dossiers, args, cwd) {
  return new Promise((resoudre, rejeter) => {
    const p = spawn(programme, args, { cwd, env: dossiers.env, stdio: ['ignore', 'pipe', 'pipe'] });
    let sortie = '';
    p.stdout.on('data', (d) => { sortie += d; });
    p.stderr.on('data', (d) => { sortie += d; });
    p.on('error', rejeter);
    p.on('exit', (code) => resoudre({ code, sortie }));
  });
}

// The process id of the program that the driver launched: the driver's child running it.
export function processusProgramme(pilote) {
  const attendu = fs.realpathSync(programme);
  const taches = fs.readdirSync(`/proc/${pilote.pid}/task`);
  const enfants = taches.flatMap((t) =>
    fs.readFileSync(`/proc/${pilote.pid}/task/${t}/children`, 'utf8').split(' ').filter(Boolean).map(Number));
  const trouves = enfants.filter((pid) => {
    try {
      return fs.readlinkSync(`/proc/${pid}/exe`) === attendu;
    } catch {
      return false;
    }
  });
  if (trouves.length !== 1) throw new Error(`the driver runs ${trouves.length} programs: ${enfants.join(' ')}`);
  return trouves[0];
}

// Whether a program still holds the data folder's single-instance lock.
export function verrouTenu(dossiers) {
  const r = spawnSync('flock', ['--nonblock', dossiers.verrou, 'true']);
  return r.status !== 0;
}

// A script that focuses the scene's editor with the caret at the end of its text, where an author
// clicks to go on writing (the view itself puts the caret at the start).
export const curseurEnFinDeTexte = `
  const racine = document.querySelector('#editeur .ProseMirror');
  racine.focus();
  const plage = document.createRange();
  plage.selectNodeContents(racine.lastElementChild ?? racine);
  plage.collapse(false);
  getSelection().removeAllRanges();
  getSelection().addRange(plage);`;

// A script that records the page's uncaught errors, rejected promises and policy violations in
// `window.incidents`.
export const ecouterIncidents = `
  window.incidents = [];
  window.addEventListener('error', (e) => window.incidents.push('erreur : ' + e.message));
  window.addEventListener('unhandledrejection', (e) => window.incidents.push('rejet : ' + String(e.reason)));
  document.addEventListener('securitypolicyviolation', (e) =>
    window.incidents.push('politique : ' + e.effectiveDirective + ' ' + e.blockedURI));`;

// Resolves once `condition()` is true; checked again on every turn of a short interval. The
// test's own timeout bounds the wait.
export async function attendreQue(condition) {
  while (!(await condition())) await new Promise((r) => setTimeout(r, 25));
}

// Makes the system opener of these folders a recorder: every address it is asked to open is
// appended, one a line, to `dossiers.ouvertures` (web, mail and folder addresses alike).
export function installerOuvreurEnregistreur(dossiers) {
  dossiers.ouvertures = path.join(dossiers.racine, 'ouvertures.txt');
  const script = path.join(dossiers.racine, 'ouvreur.sh');
  fs.writeFileSync(script, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${dossiers.ouvertures}'\n`, { mode: 0o755 });
  const applications = path.join(dossiers.donnees, 'applications');
  fs.mkdirSync(applications, { recursive: true });
  fs.writeFileSync(path.join(applications, 'ouvreur-essai.desktop'), [
    '[Desktop Entry]', 'Type=Application', 'Name=Ouvreur d\'essai', `Exec=${script} %u`,
    'MimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/mailto;x-scheme-handler/tel;inode/directory;',
    '',
  ].join('\n'));
  fs.writeFileSync(path.join(dossiers.config, 'mimeapps.list'), [
    '[Default Applications]',
    ...['x-scheme-handler/http', 'x-scheme-handler/https', 'x-scheme-handler/mailto', 'x-scheme-handler/tel',
      'inode/directory'].map((t) => `${t}=ouvreur-essai.desktop`),
    '',
  ].join('\n'));
}

// The addresses the recording opener was asked to open so far.
export function ouvertures(dossiers) {
  return fs.existsSync(dossiers.ouvertures)
    ? fs.readFileSync(dossiers.ouvertures, 'utf8').split('\n').filter(Boolean) : [];
}
