// The page in the real program: served from korvex://app/ under the content security policy,
// with `window.korvex` reaching the backend.

import assert from 'node:assert/strict';
import { test } from 'node:test';

import { avecProgramme, delaiTest } from './outils.mjs';

const politique = "default-src 'self'; img-src 'self' data: blob:; style-src 'self' 'unsafe-inline'; "
  + "font-src 'self' data:; connect-src 'self'";

test('la page se charge depuis korvex://app/ sous la politique de sécurité', { timeout: delaiTest }, () =>
  avecProgramme(async ({ session }) => {
    assert.equal(await session.adresse(), 'korvex://app/index.html');
    const page = await session.executerAsync(`
      const fini = arguments[0];
      fetch('app.js').then((r) => fini({
        politique: r.headers.get('content-security-policy'),
        type: r.headers.get('content-type'),
        origine: location.origin,
        gele: Object.isFrozen(window.korvex) && Object.isFrozen(window.korvex.dialogue),
        remplacable: Object.getOwnPropertyDescriptor(window, 'korvex').writable,
      }), (e) => fini({ erreur: String(e) }));`);
    assert.deepEqual(page, {
      politique,
      type: 'text/javascript; charset=utf-8',
      origine: 'korvex://app',
      gele: true,
      remplacable: false,
    });
    // A file that is not carried answers 404; another host is refused by the policy before the
    // scheme would answer 404 too.
    const absents = await session.executerAsync(`
      const fini = arguments[0];
      Promise.all(['absent.js', 'korvex://ailleurs/index.html'].map((u) =>
        fetch(u).then((r) => r.status, () => 'refusé'))).then(fini);`);
    assert.deepEqual(absents, [404, 'refusé']);
  }));

test('un appel aller-retour, une commande inconnue et les services de la coquille', { timeout: delaiTest }, () =>
  avecProgramme(async ({ session }) => {
    const rapport = await session.invoquer('rapport_erreur', {});
    assert.match(rapport.ok, /^Rapport d'erreur Korvex\nVersion : 1\.0\.0\n/);
    assert.deepEqual(await session.invoquer('Rapport_erreur'), { erreur: 'Command Rapport_erreur not found' });
    assert.deepEqual(await session.invoquer('journaliser', {}), {
      erreur: 'invalid args `message` for command `journaliser`: command journaliser missing required key message',
    });

    const services = await session.executerAsync(`
      const fini = arguments[0];
      const k = window.korvex;
      const regler = (p) => p.then((ok) => ({ ok }), (erreur) => ({ erreur }));
      Promise.all([
        regler(k.app.getVersion()),
        regler(k.fenetre.setTitle('Roman — Korvex')),
        regler(k.fenetre.setTitle(12)),
        regler(k.fenetre.isFullscreen()),
        regler(k.invoke('rapport_erreur', { x: 1n })),
        regler(k.dialogue.open({ filters: [{ name: 'Livres', extensions: ['ko*'] }] })),
      ]).then(fini);`);
    assert.deepEqual(services, [
      { ok: '1.0.0' },
      { ok: null },
      { erreur: 'setTitle: the title must be a string' },
      { ok: false },
      { erreur: services[4].erreur },  // the engine's own words, checked below
      { erreur: 'invalid dialog option `filters.extensions`: expected plain extensions such as "korvex"' },
    ]);
    assert.match(services[4].erreur, /BigInt/);  // arguments that are not JSON reject, never throw
  }));

test('un script en ligne est bloqué par la politique', { timeout: delaiTest }, () =>
  avecProgramme(async ({ session }) => {
    const resultat = await session.executerAsync(`
      const fini = arguments[0];
      window.enLigne = false;
      document.addEventListener('securitypolicyviolation', (e) =>
        fini({ directive: e.effectiveDirective, enLigne: window.enLigne }), { once: true });
      const script = document.createElement('script');
      script.textContent = 'window.enLigne = true';
      document.head.append(script);`);
    assert.deepEqual(resultat, { directive: 'script-src-elem', enLigne: false });
  }));
