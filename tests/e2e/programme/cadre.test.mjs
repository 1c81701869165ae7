// The interface's frame in the real program: served from korvex://app/ with its libraries and its
// text faces.

import assert from 'node:assert/strict';
import { test } from 'node:test';

import { attendreQue, avecProgramme, delaiTest } from './outils.mjs';

test('le cadre se charge depuis korvex://app/ avec ses polices', { timeout: delaiTest }, () =>
  avecProgramme(async ({ session }) => {
    const page = await session.executerAsync(`
      const fini = arguments[0];
      (async () => {
        await document.fonts.ready;
        const titre = document.querySelector('#accueil h1');
        // A face that nothing on the page uses yet: loaded on request, from the program.
        const demandees = await document.fonts.load('italic 700 20px "Source Serif 4"', 'Œuvre é');
        const reponse = await fetch('lib/polices/source-serif-4-latin-700-italic.woff2');
        const octets = new Uint8Array(await reponse.arrayBuffer());
        return {
          pret: document.body.dataset.pret,
          texte: document.getElementById('btn-nouveau').textContent !== '',
          titre: getComputedStyle(titre).fontFamily,
          chargees: [...document.fonts].filter((f) => f.status === 'loaded')
            .map((f) => [f.family.replaceAll('"', ''), f.style, f.weight].join(' ')).sort(),
          demandees: demandees.map((f) => [f.family.replaceAll('"', ''), f.style, f.weight, f.status].join(' ')),
          police: [reponse.status, reponse.headers.get('content-type'), String.fromCharCode(...octets.slice(0, 4))],
          faces: document.fonts.size,
          editeur: typeof window.KorvexEditeur?.view?.EditorView,
        };
      })().then(fini, (e) => fini({ erreur: String(e) }));`);
    assert.deepEqual(page, {
      pret: 'oui',
      texte: true,
      titre: page.titre,
      // The home screen's title and slogan in the default face, Literata, bold and italic.
      chargees: page.chargees,
      demandees: ['Source Serif 4 italic 700 loaded'],
      police: [200, 'font/woff2', 'wOF2'],
      // Four families, Latin and Latin Extended, 400 and 700, normal and italic.
      faces: 32,
      editeur: 'function',
    });
    assert.match(page.titre, /^"?Literata"?,/);
    for (const face of ['Literata normal 700', 'Literata italic 400', 'Source Serif 4 italic 700'])
      assert.ok(page.chargees.includes(face), `${face}: ${page.chargees.join(', ')}`);
  }));

// The program traces each command it answers on its standard error when KORVEX_CHRONO is set;
// the driver that launched it keeps that output.
test('la page dit sa langue avant toute autre commande, lit le dossier des livres et la préférence de mise à jour, puis demande le fichier de démarrage', { timeout: delaiTest }, () =>
  avecProgramme(async ({ session, pilote }) => {
    const commandes = () => [...pilote.journal().matchAll(/korvex-chrono invoke (\S+)/g)].map((m) => m[1]);
    await attendreQue(() => commandes().includes('fichier_demarrage'));
    assert.deepEqual(commandes(), ['definir_langue', 'dossier_livres', 'verifier_mises_a_jour', 'fichier_demarrage']);
    assert.equal(await session.executer('return document.body.dataset.pret'), 'oui');
  }, {
    preparer(dossiers) {
      dossiers.env.KORVEX_CHRONO = '1';
    },
  }));
