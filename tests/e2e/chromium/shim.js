// The desktop shell's `window.korvex` (its shape is documented at the top of src/commun/pont.js), played
// over the test bench's HTTP mode. The harness injects it before any script of the page runs, as
// `(this function)({ adresse, jeton, version })`, and it installs itself only in the main frame
// of the bench's own origin, as the shell gives the object only to its own main frame.
//
// What the bench cannot show natively is recorded in `window.__banc`:
//   journal     [{ op, args }]: every dialog, window title, full screen, close request listener,
//               destroy and opener call, in order
//   reponses    the queue that answers dialogs, first in first out (tests push into it); a dialog
//               that finds it empty rejects and writes a console error, so a test never waits
//   violations  [{ directive, bloque }]: the content security policy violations of the page
//   commandes   [{ nom, args, ok } or { nom, args, erreur }]: every command the page invoked, in
//               the order they were sent, each completed with its answer when it comes
//   pret        { etat, ms, document }: the value of data-pret when the body first carried it,
//               performance.now() then, and when the page's document had been received
//   demanderFermeture()  plays the window's close button: calls the close request listeners
(function installerKorvex({ adresse, jeton, version }) {
  const base = new URL(adresse);
  if (window !== window.top || location.origin !== base.origin) return;

  const banc = {
    journal: [],
    reponses: [],
    violations: [],
    commandes: [],
    pret: null,
    demanderFermeture() {
      for (const { rappel } of fermeture) rappel();
      return fermeture.length;
    },
  };
  const fermeture = [];
  Object.defineProperty(window, '__banc', { value: banc });

  // The page's time from navigation to ready, taken when the attribute appears.
  new MutationObserver((_, observateur) => {
    const etat = document.body?.dataset.pret;
    if (etat === undefined) return;
    const recu = performance.getEntriesByType('navigation')[0]?.responseEnd ?? 0;
    banc.pret = { etat, ms: performance.now(), document: recu };
    observateur.disconnect();
  }).observe(document, { subtree: true, attributes: true, attributeFilter: ['data-pret'] });

  document.addEventListener(
    'securitypolicyviolation',
    (e) => banc.violations.push({ directive: e.effectiveDirective, bloque: e.blockedURI }),
    true,
  );

  const noter = (op, args) => banc.journal.push({ op, args });

  async function poster(chemin, corps, type) {
    let reponse;
    try {
      reponse = await fetch(new URL(chemin, base), {
        method: 'POST',
        headers: { 'X-Korvex-Jeton': jeton, 'Content-Type': type },
        body: corps,
        cache: 'no-store',
      });
    } catch (e) {
      throw `the bench cannot be reached: ${e}`;
    }
    if (!reponse.ok) throw `the bench answered HTTP ${reponse.status}`;
    const r = await reponse.json();
    if ('erreur' in r) throw r.erreur;
    return r.ok;
  }

  // Raw bytes go as they are, as a call that carried bytes; anything else as JSON (undefined as
  // an empty body, which the bench reads as null).
  function invoke(nom, args) {
    const octets = args instanceof ArrayBuffer || ArrayBuffer.isView(args);
    const appel = { nom, args: octets ? '(octets)' : args };
    banc.commandes.push(appel);
    return poster(
      `invoke/${encodeURIComponent(nom)}`,
      octets ? args : args === undefined ? '' : JSON.stringify(args),
      octets ? 'application/octet-stream' : 'application/json',
    ).then(
      (ok) => {
        appel.ok = ok;
        return ok;
      },
      (erreur) => {
        appel.erreur = erreur;
        throw erreur;
      },
    );
  }

  // One stream of server-sent events for the page, opened at the first listener; `listen`
  // resolves once the stream is open, so no event sent after that is missed.
  let source = null;
  let ouverture = null;
  function flux() {
    if (source === null) {
      source = new EventSource(new URL(`evenements?jeton=${encodeURIComponent(jeton)}`, base));
      ouverture = new Promise((resoudre, rejeter) => {
        source.addEventListener('open', () => resoudre(), { once: true });
        source.addEventListener(
          'error',
          () => source.readyState !== EventSource.OPEN && rejeter('the bench event stream did not open'),
          { once: true },
        );
      });
    }
    return source;
  }
  async function listen(nom, rappel) {
    const ecouteur = (e) => rappel({ event: nom, payload: JSON.parse(e.data) });
    flux().addEventListener(nom, ecouteur);
    await ouverture;
    return () => source.removeEventListener(nom, ecouteur);
  }

  function dialogue(op, args) {
    noter(op, args);
    if (banc.reponses.length === 0) {
      const texte = `${op}: no answer queued in window.__banc.reponses`;
      console.error(texte);
      return Promise.reject(texte);
    }
    return Promise.resolve(banc.reponses.shift());
  }

  let pleinEcran = false;
  const adressesOuvertes = ['http:', 'https:', 'mailto:', 'tel:'];

  const korvex = Object.freeze({
    invoke,
    dialogue: Object.freeze({
      open: (options = {}) => dialogue('dialogue.open', [options]),
      save: (options = {}) => dialogue('dialogue.save', [options]),
      ask: (texte, options = {}) => dialogue('dialogue.ask', [texte, options]),
      message: (texte, options = {}) => dialogue('dialogue.message', [texte, options]).then(() => undefined),
    }),
    evenements: Object.freeze({ listen }),
    fenetre: Object.freeze({
      async setTitle(titre) {
        noter('fenetre.setTitle', [titre]);
      },
      async setFullscreen(oui) {
        noter('fenetre.setFullscreen', [oui]);
        pleinEcran = Boolean(oui);
      },
      async isFullscreen() {
        return pleinEcran;
      },
      async onCloseRequested(rappel) {
        noter('fenetre.onCloseRequested', []);
        const inscription = { rappel };
        fermeture.push(inscription);
        return () => {
          const i = fermeture.indexOf(inscription);
          if (i >= 0) fermeture.splice(i, 1);
        };
      },
      // The window's destruction runs its backend hook (the open book is closed), as in the
      // program; the page stays, where the program would end.
      async destroy() {
        // Noted once the hook has run, as the program's window is gone only then.
        await poster('banc', JSON.stringify({ banc: 'fermeture-fenetre' }), 'application/json');
        noter('fenetre.destroy', []);
      },
    }),
    opener: Object.freeze({
      async openUrl(url) {
        noter('opener.openUrl', [url]);
        let protocole = null;
        try {
          protocole = new URL(url).protocol;
        } catch {}
        if (!adressesOuvertes.includes(protocole)) throw `refused: only http, https, mailto and tel addresses are opened`;
      },
      async revealItemInDir(chemin) {
        noter('opener.revealItemInDir', [chemin]);
      },
    }),
    app: Object.freeze({
      async getVersion() {
        return version;
      },
    }),
  });
  Object.defineProperty(window, 'korvex', { value: korvex, enumerable: true });
})
