// A small WebDriver client for driving the real program through WebKitWebDriver, with node's
// own fetch: just the commands the tests use.
//
//   const pilote = await demarrerPilote({ env });        // WebKitWebDriver on a free port
//   const session = await pilote.session(programme, ['--automation']);
//   await session.naviguer('korvex://app/index.html');
//   await session.executer('return document.title');   // a script's return value
//   await session.executerAsync('const fini = arguments[arguments.length - 1]; …');
//   await session.fermer(); await pilote.arreter();

import { spawn } from 'node:child_process';
import net from 'node:net';

// A port nobody listens on right now.
function portLibre() {
  return new Promise((resoudre, rejeter) => {
    const serveur = net.createServer();
    serveur.unref();
    serveur.on('error', rejeter);
    serveur.listen(0, '127.0.0.1', () => {
      const { port } = serveur.address();
      serveur.close(() => resoudre(port));
    });
  });
}

class ErreurWebDriver extends Error {
  constructor(commande, valeur) {
    super(`${commande}: ${valeur?.error ?? 'error'}: ${valeur?.message ?? JSON.stringify(valeur)}`);
    this.code = valeur?.error;
  }
}

async function requete(base, methode, chemin, corps) {
  const reponse = await fetch(base + chemin, {
    method: methode,
    headers: corps === undefined ? {} : { 'Content-Type': 'application/json; charset=utf-8' },
    body: corps === undefined ? undefined : JSON.stringify(corps),
  });
  const donnees = await reponse.json();
  if (!reponse.ok) throw new ErreurWebDriver(`${methode} ${chemin}`, donnees.value);
  return donnees.value;
}

// Waits until the driver answers its status: it has just been started.
async function attendreStatut(base, processus) {
  for (;;) {
    if (processus.exitCode !== null) throw new Error(`WebKitWebDriver ended (${processus.exitCode})`);
    try {
      const statut = await requete(base, 'GET', '/status');
      if (statut.ready !== false) return;
    } catch (e) {
      if (!['ECONNREFUSED', 'ECONNRESET'].includes(e.cause?.code)) throw e;
    }
    await new Promise((r) => setTimeout(r, 50));
  }
}

export class Session {
  constructor(base, id) {
    this.base = base;
    this.id = id;
  }

  commande(methode, chemin, corps) {
    return requete(this.base, methode, `/session/${this.id}${chemin}`, corps);
  }

  naviguer(url) {
    return this.commande('POST', '/url', { url });
  }

  adresse() {
    return this.commande('GET', '/url');
  }

  executer(script, ...args) {
    return this.commande('POST', '/execute/sync', { script, args });
  }

  // The script gets a callback as its last argument and ends by calling it.
  executerAsync(script, ...args) {
    return this.commande('POST', '/execute/async', { script, args });
  }

  // Runs `window.korvex.invoke(nom, args)` in the page: { ok } or { erreur }.
  invoquer(nom, args = {}) {
    return this.executerAsync(
      `const [nom, args, fini] = arguments;
       window.korvex.invoke(nom, args).then((ok) => fini({ ok }), (erreur) => fini({ erreur }));`,
      nom, args);
  }

  // Waits, in the page, until `condition` (a script expression) is true; the script timeout
  // bounds the wait.
  attendre(condition) {
    return this.executerAsync(
      `const fini = arguments[arguments.length - 1];
       const verifier = () => { if (${condition}) fini(true); else requestAnimationFrame(verifier); };
       verifier();`);
  }

  async element(selecteur) {
    const v = await this.commande('POST', '/element', { using: 'css selector', value: selecteur });
    return Object.values(v)[0];
  }

  cliquer(element) {
    return this.commande('POST', `/element/${element}/click`, {});
  }

  // A PNG of the view. WebKitGTK 2.50's driver never answers this while GPU compositing is off
  // (the program's choice on a machine without a GPU, as under Xvfb): a test that needs a
  // picture starts the program with KORVEX_ACCELERATION=1.
  async capture() {
    return Buffer.from(await this.commande('GET', '/screenshot'), 'base64');
  }

  fermer() {
    return requete(this.base, 'DELETE', `/session/${this.id}`);
  }
}

// Starts WebKitWebDriver with this environment (the program it launches inherits it).
export async function demarrerPilote({ env = process.env, binaire = 'WebKitWebDriver' } = {}) {
  const port = await portLibre();
  const processus = spawn(binaire, [`--port=${port}`], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  let journal = '';
  const garder = (d) => { journal = (journal + d).slice(-20000); };
  processus.stdout.on('data', garder);
  processus.stderr.on('data', garder);
  const base = `http://127.0.0.1:${port}`;
  await attendreStatut(base, processus);

  return {
    pid: processus.pid,
    journal: () => journal,
    // A session on `programme`, launched by the driver with `args`.
    async session(programme, args = ['--automation'], { scriptMs = 20000 } = {}) {
      const v = await requete(base, 'POST', '/session', {
        capabilities: {
          alwaysMatch: {
            'webkitgtk:browserOptions': { binary: programme, args },
            timeouts: { script: scriptMs, pageLoad: 20000, implicit: 0 },
          },
        },
      });
      return new Session(base, v.sessionId);
    },
    async arreter() {
      if (processus.exitCode !== null) return;
      const fin = new Promise((r) => processus.once('exit', r));
      processus.kill('SIGTERM');
      await fin;
    },
  };
}
