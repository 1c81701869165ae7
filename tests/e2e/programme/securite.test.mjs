// What the program refuses the page: leaving korvex://app/, new windows, permissions, the
// bridge outside the main frame, and addresses the opener must not open.

import assert from 'node:assert/strict';
import path from 'node:path';
import { test } from 'node:test';

import {
  attendreQue, avecProgramme, delaiTest, installerOuvreurEnregistreur, ouvertures,
} from './outils.mjs';

test('la vue ne quitte pas korvex://app/ ; les liens du web vont au navigateur du système', { timeout: delaiTest }, () =>
  avecProgramme(async ({ session, dossiers }) => {
    // Navigations by script, without the user: refused, and nothing is opened.
    const nouvelleFenetre = await session.executer(`
      location.assign('https://example.org/par-script');
      location.href = 'file:///etc/passwd';
      return window.open('https://example.org/fenetre') === null;`);
    assert.equal(nouvelleFenetre, true);

    // A link the user follows goes to the system's browser. (The opening screen, which covers
    // the page for its first seconds, and the welcome screens of a first start are taken away
    // first.)
    await session.attendre("document.body.dataset.pret === 'oui'");
    await session.executer(`
      document.getElementById('ouverture')?.remove();
      for (const fenetre of document.querySelectorAll('dialog[open]')) fenetre.close();
      const a = document.createElement('a');
      a.id = 'lien';
      a.href = 'https://example.org/lien';
      a.textContent = 'un lien';
      document.body.append(a);`);
    await session.cliquer(await session.element('#lien'));
    await attendreQue(() => ouvertures(dossiers).length > 0);

    assert.deepEqual(ouvertures(dossiers), ['https://example.org/lien']);
    assert.equal(await session.adresse(), 'korvex://app/index.html');
    assert.deepEqual(await session.invoquer('fichier_demarrage'), { ok: null });  // the page still works
  }, { preparer: installerOuvreurEnregistreur }));

test("l'ouvreur n'ouvre que les adresses http, https, mailto et tel", { timeout: delaiTest }, () =>
  avecProgramme(async ({ session, dossiers }) => {
    const refus = 'openUrl refused: only http, https, mailto and tel addresses are opened';
    const cas = [
      ['https://example.org/a?b=c', null],
      ['MAILTO:auteur@example.org', null],
      ['file:///etc/passwd', refus],
      ['javascript:alert(1)', refus],
      ['korvex://app/index.html', refus],
      ['https:///sans-hote', refus],
      ['https://example.org/a b', refus],
      [dossiers.racine, refus],
    ];
    const resultats = await session.executerAsync(`
      const [cas, fini] = arguments;
      Promise.all(cas.map(([url]) => window.korvex.opener.openUrl(url).then(() => null, (e) => e))).then(fini);`, cas);
    assert.deepEqual(resultats, cas.map(([, attendu]) => attendu));

    // A file is shown in its folder; without a file manager on the session bus, the folder opens.
    const montre = await session.executerAsync(`
      const [chemin, fini] = arguments;
      const k = window.korvex.opener;
      Promise.all([k.revealItemInDir(chemin), k.revealItemInDir(chemin + '-absent').catch((e) => e)]).then(fini);`,
    path.join(dossiers.racine, 'ouvreur.sh'));
    assert.deepEqual(montre, [null, 'revealItemInDir: no such file']);

    await attendreQue(() => ouvertures(dossiers).length === 3);
    // (GIO hands a local folder to the program as a path.)
    assert.deepEqual(ouvertures(dossiers).sort(), [
      'https://example.org/a?b=c', 'MAILTO:auteur@example.org', dossiers.racine,
    ].sort());
  }, { preparer: installerOuvreurEnregistreur }));

test('le pont ne répond qu’au cadre principal ; toute permission est refusée', { timeout: delaiTest }, () =>
  avecProgramme(async ({ session }) => {
    const resultat = await session.executerAsync(`
      const fini = arguments[0];
      const message = JSON.stringify({ jeton: 'devine', service: 'invoke', corps: { nom: 'rapport_erreur', args: {} } });
      const poster = (w) => w.webkit.messageHandlers.korvex.postMessage(message).then((r) => r, (e) => 'rejet');
      const cadre = document.createElement('iframe');
      cadre.src = 'index.html';
      cadre.onload = async () => {
        const w = cadre.contentWindow;
        fini({
          korvexDansLeCadre: typeof w.korvex,
          depuisLeCadre: await poster(w),
          sansLeSecret: await poster(window),
          notification: await Notification.requestPermission(),
          position: await new Promise((r) => navigator.geolocation.getCurrentPosition(() => r('accordée'), (e) => r(e.code))),
        });
      };
      document.body.append(cadre);`);
    assert.deepEqual(resultat, {
      korvexDansLeCadre: 'undefined',
      depuisLeCadre: '{"erreur":"bridge message refused"}',
      sansLeSecret: '{"erreur":"bridge message refused"}',
      notification: 'denied',
      position: 1,  // PERMISSION_DENIED
    });
  }));
