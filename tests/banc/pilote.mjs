// Drives `korvex-banc --stdio` from a test: one request a line out, events and the answer back.
//
//   const banc = await demarrerBanc({ arguments: ['/livres/Roman.korvex'] });
//   const { reponse, evenements } = await banc.envoyer({ cmd: 'fichier_demarrage', args: {} });
//   await banc.fermer();
//
// Every bench gets its own folders (HOME, XDG_*, TMPDIR) under a fresh temporary folder.

import { spawn } from 'node:child_process';
import { mkdtemp, mkdir, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';

export const cheminBanc = process.env.KORVEX_BANC ?? new URL('../../build/korvex-banc', import.meta.url).pathname;

// A fresh temporary folder holding the bench's own HOME, XDG_* folders and TMPDIR.
export async function preparerDossiers() {
  const racine = await mkdtemp(join(tmpdir(), 'korvex-banc-'));
  const dossiers = {
    racine,
    home: join(racine, 'home'),
    config: join(racine, 'config'),
    donnees: join(racine, 'donnees'),
    runtime: join(racine, 'runtime'),
    temp: join(racine, 'tmp'),
  };
  for (const d of [dossiers.home, dossiers.runtime, dossiers.temp]) await mkdir(d, { recursive: true, mode: 0o700 });
  return dossiers;
}

// The bench's environment: its folders, the PATH, the sanitisers' options when set, and `env` on
// top.
export function environnement(dossiers, env = {}) {
  const sanitiseurs = Object.entries(process.env).filter(([nom]) => /^(ASAN|UBSAN|LSAN)_OPTIONS$/.test(nom));
  return {
    PATH: process.env.PATH,
    ...Object.fromEntries(sanitiseurs),
    HOME: dossiers.home,
    XDG_CONFIG_HOME: dossiers.config,
    XDG_DATA_HOME: dossiers.donnees,
    XDG_RUNTIME_DIR: dossiers.runtime,
    TMPDIR: dossiers.temp,
    ...env,
  };
}

export async function demarrerBanc({ arguments: args = [], machine = 'poste-banc', env = {} } = {}) {
  const dossiers = await preparerDossiers();
  const { racine } = dossiers;
  const enfant = spawn(cheminBanc, ['--stdio', '--machine', machine, '--', ...args], {
    env: environnement(dossiers, env),
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  const lignes = [];
  let attente = null;
  createInterface({ input: enfant.stdout }).on('line', (ligne) => {
    lignes.push(JSON.parse(ligne));
    attente?.();
  });
  const fin = new Promise((resoudre) => enfant.on('exit', (code) => resoudre(code)));

  async function ligneSuivante() {
    while (lignes.length === 0) await new Promise((r) => (attente = r));
    attente = null;
    return lignes.shift();
  }

  return {
    dossiers,
    // Sends one line (an object, or a raw text as it is) and collects the events written before
    // its answer.
    async envoyer(requete) {
      enfant.stdin.write((typeof requete === 'string' ? requete : JSON.stringify(requete)) + '\n');
      const evenements = [];
      for (;;) {
        const ligne = await ligneSuivante();
        if ('evenement' in ligne) evenements.push(ligne);
        else return { reponse: ligne, evenements };
      }
    },
    // Runs a command and answers its line ({ok} or {erreur}).
    async cmd(nom, args = {}) {
      return (await this.envoyer({ cmd: nom, args })).reponse;
    },
    // Ends the input; answers the exit code.
    async fermer() {
      enfant.stdin.end();
      const code = await fin;
      await rm(racine, { recursive: true, force: true });
      return code;
    },
  };
}
