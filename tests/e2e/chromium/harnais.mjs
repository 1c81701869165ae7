// The page in Chromium against `korvex-banc --http`.
//
//   const navigateur = await lancerChromium();                 // once per test file
//   const k = await ouvrirKorvex(navigateur, { arguments: ['/livres/Roman.korvex'] });
//   await k.evaluer((nom) => korvex.invoke(nom, {}), 'fichier_demarrage');
//   await k.banc.controler({ banc: 'second-lancement', args: ['korvex', 'B.korvex'], dossier: '/d' });
//   assert.deepEqual(await k.commandes(), [{ nom: 'definir_langue', args: { langue: 'fr' }, ok: null }, …]);
//   k.repondre('/livres/Autre.korvex');                        // the next dialog's answer
//   assert.deepEqual(await k.journal(), [...]);                // window, opener, dialogs
//   assert.deepEqual(k.erreurs, []); assert.deepEqual(await k.violations(), []);
//   await k.fermer();
//
// Each session gets its own bench (own folders, own port and token) and its own browser context
// (own profile); the shim (shim.js) gives the page `window.korvex` over the bench.
//
// What most test files share, in place of a set-up of their own:
//
//   for (const [langue, locale] of LANGUES) …                 // 'fr' with 'fr-FR', 'en' with 'en-GB'
//   await mkdir(CAPTURES, { recursive: true });                 // pictures, outside the repository
//   const k = await ouvrirPourTest(navigateur, t, { locale, horloge: MOMENT, conseilVu: true, cadreSeul: true });
//   await k.bancOk('nouveau_livre', { chemin, nouveau });      // the answer, or a throw on an error
//   assert.deepEqual((await k.envoyes('ajouter_noeud')).map((c) => c.args), [...]);
//   await verifierPropre(k, '#vue-bible');                      // axe there, k.erreurs, k.violations()

import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { readFile, rm } from 'node:fs/promises';
import { request } from 'node:http';
import { createInterface } from 'node:readline';

import { chromium } from 'playwright-core';

import { environnement, preparerDossiers } from '../../banc/pilote.mjs';

export const cheminBanc = process.env.KORVEX_BANC ?? new URL('../../../build/korvex-banc', import.meta.url).pathname;
export const cheminChromium = '/usr/bin/chromium';
const texteShim = readFile(new URL('./shim.js', import.meta.url), 'utf8');
const texteCadreSeul = readFile(new URL('./cadre-seul.js', import.meta.url), 'utf8');
const texteAxe = readFile(new URL('../../../node_modules/axe-core/axe.min.js', import.meta.url), 'utf8');

// The interface texts of both languages, as the page reads them: { fr, en }.
export async function lireTextes() {
  const table = async (nom) => JSON.parse(await readFile(new URL(`../../../src/i18n/${nom}.json`, import.meta.url), 'utf8'));
  return { fr: await table('fr'), en: await table('en') };
}

// Starts `korvex-banc --http` (with at most `descripteurs` open files when given) and answers
// once it listens:
//   { adresse, origine, jeton, version, dossiers, pid,
//     invoquer(nom, args) → {ok} | {erreur}      POST /invoke/NAME with the token
//     controler(controle) → {ok} | {erreur}      POST /banc with the token
//     envoyer(chemin, options) → Response        a request to the bench as it is (fetch)
//     brut(chemin, options) → {statut, entetes, corps}  a request whose path and headers are
//                                                 sent byte for byte (node:http), e.g. "/../x"
//     arreter({ signal }) → exit code }          ends standard input, or sends `signal`
export async function demarrerBancHttp({ arguments: args = [], machine = 'poste-banc', env = {}, port, descripteurs } = {}) {
  const dossiers = await preparerDossiers();
  const options = port === undefined ? [] : ['--port', String(port)];
  const ligne = [cheminBanc, '--http', ...options, '--machine', machine, '--', ...args];
  // `descripteurs`: the most files the bench may hold open, set by the shell that starts it.
  const [programme, ...arguments_] =
    descripteurs === undefined ? ligne : ['/bin/sh', '-c', `ulimit -n ${descripteurs} && exec "$0" "$@"`, ...ligne];
  const enfant = spawn(programme, arguments_, {
    env: environnement(dossiers, env),
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  const fin = new Promise((resoudre) => enfant.on('exit', (code, signal) => resoudre(code ?? signal)));
  let pret;
  try {
    pret = await new Promise((resoudre, rejeter) => {
      createInterface({ input: enfant.stdout }).once('line', (ligne) => resoudre(JSON.parse(ligne)));
      enfant.once('error', rejeter);
      fin.then((code) => rejeter(new Error(`korvex-banc --http ended before listening (${code})`)));
    });
  } catch (e) {
    enfant.kill();
    await rm(dossiers.racine, { recursive: true, force: true });
    throw e;
  }
  const { adresse, jeton, version } = pret;
  const url = new URL(adresse);

  async function poster(chemin, corps) {
    const reponse = await fetch(new URL(chemin, adresse), {
      method: 'POST',
      headers: { 'X-Korvex-Jeton': jeton, 'Content-Type': 'application/json' },
      body: JSON.stringify(corps),
    });
    if (reponse.status !== 200) throw new Error(`${chemin}: HTTP ${reponse.status}`);
    return reponse.json();
  }

  return {
    adresse,
    origine: url.origin,
    jeton,
    version,
    dossiers,
    pid: enfant.pid,
    invoquer: (nom, args = {}) => poster(`invoke/${encodeURIComponent(nom)}`, args),
    controler: (controle) => poster('banc', controle),
    envoyer: (chemin, options = {}) => fetch(new URL(chemin, adresse), options),
    brut(chemin, { method = 'GET', headers = {}, corps } = {}) {
      return new Promise((resoudre, rejeter) => {
        const req = request({ host: url.hostname, port: url.port, path: chemin, method, headers }, (res) => {
          const morceaux = [];
          res.on('data', (m) => morceaux.push(m));
          res.on('end', () =>
            resoudre({ statut: res.statusCode, entetes: res.headers, corps: Buffer.concat(morceaux).toString('utf8') }),
          );
        });
        req.on('error', rejeter);
        req.end(corps);
      });
    },
    async arreter({ signal } = {}) {
      if (signal) enfant.kill(signal);
      else enfant.stdin.end();
      const code = await fin;
      await rm(dossiers.racine, { recursive: true, force: true });
      return code;
    },
  };
}

// Runs `corps` with a bench of its own, which must then stop cleanly (exit 0).
export async function avecBanc(options, corps) {
  const banc = await demarrerBancHttp(options);
  try {
    await corps(banc);
  } finally {
    assert.equal(await banc.arreter(), 0);
  }
}

// Debian's Chromium, headless, quiet, with a fresh profile.
export function lancerChromium() {
  return chromium.launch({
    executablePath: cheminChromium,
    headless: true,
    args: [
      '--no-sandbox',
      '--disable-gpu',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      '--no-first-run',
      '--disable-quic',
    ],
  });
}

// A bench and the page open in a new context of `navigateur` (`contexte`: Playwright's context
// options, such as `locale` or `reducedMotion`). `avant(session)` runs before the page is loaded
// (to add an init script, say). With `cadreSeul`, the page gets the frame alone (cadre-seul.js)
// in place of its entry module, for a test that wires the screen it drives by itself. Unless `attendre` is false, waits for the page to say it is ready
// (body[data-pret]) and fails when it says "erreur".
//   { banc, contexte, page,
//     pret               { etat, ms, document }: data-pret when it appeared, the page's time
//                        from navigation to that moment and to the end of its document's
//                        response (performance.now() and navigation timing); null until then
//     erreurs            console errors and uncaught exceptions of the page, as they come
//     violations()       the content security policy violations seen by the page
//     journal()          window.__banc.journal: what the page asked of the window, opener, dialogs
//     commandes()        window.__banc.commandes: the commands the page invoked, with their answers
//     bancOk(nom, args)  a command straight to the bench: its answer, or a throw on an error
//     auRepos()          waits until every command the page sent has its answer and none came
//                        for a moment: the work that follows a shown screen is over
//     repondre(...v)     queues the answers of the next dialogs
//     demanderFermeture()  plays the window's close button
//     evaluer(f, arg)    page.evaluate
//     texte(id)          the text of the element with that id
//     attendreTexte(id, texte)  waits until that element shows exactly `texte`
//     auditer(selecteur)  the serious and critical accessibility faults axe-core finds in the
//                        page (or in the elements matching `selecteur`): [{ id, cibles }]
//     fermer() }
// The welcome screens of a first start count as seen (local storage "korvex.bienvenue" is "1"
// before the page's scripts run), unless `bienvenue` is true, a first start as the author meets it.
export async function ouvrirKorvex(navigateur, { attendre = true, cadreSeul = false, bienvenue = false, contexte: optionsContexte = {}, avant, ...optionsBanc } = {}) {
  const banc = await demarrerBancHttp(optionsBanc);
  let contexte;
  try {
    contexte = await navigateur.newContext(optionsContexte);
    const parametres = JSON.stringify({ adresse: banc.adresse, jeton: banc.jeton, version: banc.version });
    await contexte.addInitScript({ content: `(${await texteShim})(${parametres});` });
    if (!bienvenue) {
      await contexte.addInitScript(() => {
        try {
          localStorage.setItem('korvex.bienvenue', '1');
        } catch {
          // A document without storage (about:blank): nothing to mark.
        }
      });
    }
    const page = await contexte.newPage();
    if (cadreSeul) {
      const corps = await texteCadreSeul;
      await page.route(new URL('app.js', banc.adresse).href, (route) => route.fulfill({ status: 200, contentType: 'text/javascript', body: corps }));
    }
    const erreurs = [];
    // The browser asks for /favicon.ico on its own, as a web view does not: its 404 is not the page's.
    const favicon = new URL('favicon.ico', banc.adresse).href;
    page.on('console', (m) => m.type() === 'error' && m.location().url !== favicon && erreurs.push(m.text()));
    page.on('pageerror', (e) => erreurs.push(String(e)));
    const session = {
      banc,
      contexte,
      page,
      erreurs,
      violations: () => page.evaluate(() => window.__banc.violations),
      journal: () => page.evaluate(() => window.__banc.journal),
      commandes: () => page.evaluate(() => window.__banc.commandes),
      async bancOk(nom, args = {}) {
        const r = await banc.invoquer(nom, args);
        if ('erreur' in r) throw new Error(`${nom}: ${r.erreur}`);
        return r.ok;
      },
      async auRepos(calme = 300) {
        const etat = () => page.evaluate(() => ({ n: window.__banc.commandes.length, enCours: window.__banc.commandes.some((c) => !('ok' in c) && !('erreur' in c)) }));
        for (let avant = await etat(); ; ) {
          await page.waitForTimeout(calme);
          const apres = await etat();
          if (!apres.enCours && apres.n === avant.n) return;
          avant = apres;
        }
      },
      pret: null,
      repondre: (...valeurs) => page.evaluate((v) => window.__banc.reponses.push(...v), valeurs),
      demanderFermeture: () => page.evaluate(() => window.__banc.demanderFermeture()),
      evaluer: (f, arg) => page.evaluate(f, arg),
      texte: (id) => page.locator(`#${id}`).textContent(),
      attendreTexte: (id, texte) =>
        page.waitForFunction(([i, t]) => document.getElementById(i)?.textContent === t, [id, texte]),
      async auditer(selecteur) {
        // Evaluated through the browser's protocol: the page's own policy does not apply to it.
        if (!(await page.evaluate(() => 'axe' in window))) await page.evaluate(await texteAxe);
        return page.evaluate(async (s) => {
          const { violations } = await window.axe.run(s ?? document, { resultTypes: ['violations'] });
          return violations
            .filter((v) => v.impact === 'serious' || v.impact === 'critical')
            .map((v) => ({ id: v.id, cibles: v.nodes.map((n) => n.target.join(' ')) }));
        }, selecteur);
      },
      async fermer() {
        await contexte.close();
        return banc.arreter();
      },
    };
    await avant?.(session);
    await page.goto(banc.adresse);
    if (attendre) {
      await page.waitForFunction(() => window.__banc.pret !== null);
      session.pret = await page.evaluate(() => window.__banc.pret);
      if (session.pret.etat !== 'oui') {
        const commandes = JSON.stringify(await session.commandes());
        throw new Error(`the page is not ready (${session.pret.etat}): ${commandes}; ${erreurs.join('; ')}`);
      }
    }
    return session;
  } catch (e) {
    await contexte?.close();
    await banc.arreter();
    throw e;
  }
}

// The two languages of the interface, as [langue, locale].
export const LANGUES = [
  ['fr', 'fr-FR'],
  ['en', 'en-GB'],
];

// Another computer ("poste-voisin", a second bench) opens the book at `chemin` and keeps it open
// until the test `t` is over. Answers that bench.
export async function tenirAilleurs(t, chemin) {
  const voisin = await demarrerBancHttp({ machine: 'poste-voisin' });
  t.after(() => voisin.arreter());
  assert.equal('ok' in (await voisin.invoquer('ouvrir_livre', { chemin, mode: 'normal' })), true);
  return voisin;
}

// Where the tests leave their pictures: outside the repository, to be looked at.
export const CAPTURES = process.env.KORVEX_CAPTURES ?? '/tmp/korvex-captures';

// The local time the tests freeze the bench's clock at, so that dates and names made from the
// time come out the same at every run.
export const MOMENT = '2025-03-02T14:05:09';

// `ouvrirKorvex` for one test `t`, which closes the session after the test and checks that its
// bench stopped cleanly (exit 0). `locale` goes into the context; the page's animations are cut
// short (reducedMotion 'reduce') unless `animations`; `contexte` adds to or overrides both. Before
// the page loads, the bench's clock is frozen at `horloge` (a local time) when given, the backups
// advice is marked as given when `conseilVu`, then `avant(session)` runs. The session gains
//   envoyes(...noms)   the commands the page invoked of those names (all of them without names)
// already in `avant`.
export async function ouvrirPourTest(
  navigateur,
  t,
  { locale, animations = false, contexte = {}, horloge, conseilVu = false, avant, ...options } = {},
) {
  const k = await ouvrirKorvex(navigateur, {
    ...options,
    contexte: { ...(locale === undefined ? {} : { locale }), ...(animations ? {} : { reducedMotion: 'reduce' }), ...contexte },
    async avant(s) {
      s.envoyes = async (...noms) => (await s.commandes()).filter((c) => noms.length === 0 || noms.includes(c.nom));
      if (horloge !== undefined) await s.banc.controler({ banc: 'horloge', maintenant: horloge });
      if (conseilVu) await s.banc.invoquer('conseil_disque_vu', {});
      await avant?.(s);
    },
  });
  t.after(async () => assert.equal(await k.fermer(), 0));
  return k;
}

// How every test ends: no serious accessibility fault in `partie` when given (a selector, or
// { page: true } for the whole page), no console error, no content security policy violation.
export async function verifierPropre(k, partie) {
  if (typeof partie === 'string') assert.deepEqual(await k.auditer(partie), []);
  else if (partie?.page) assert.deepEqual(await k.auditer(), []);
  assert.deepEqual(k.erreurs, []);
  assert.deepEqual(await k.violations(), []);
}
