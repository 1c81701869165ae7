// Drawing the corkboard of 2,000 scenes and the continuous reading of a 500,000-word novel in
// Chromium, against the bench with a real book.
//
//   node bench/vues.mjs [--fois N]        (KORVEX_BANC: the bench, build/korvex-banc by default)
//
// The book is the 500,000-word novel of livre_geant.mjs. The page plays the
// workshop's host, as the views' browser tests do. Each run switches from the writing view to the
// view and measures, from the call: the first frame whose callback sees a card or a scene on
// screen (first content painted), the end of the drawing (the promise of `afficherVue`), the
// longest gap between two frames while drawing, and the longest task the browser reports as long
// (50 ms and over).
//
// A measurement, not a test: it prints figures and asserts nothing.

import { join } from 'node:path';

import { lancerChromium, ouvrirKorvex } from '../tests/e2e/chromium/harnais.mjs';
import { creerLivreGeant } from './livre_geant.mjs';

const args = process.argv.slice(2);
const i = args.indexOf('--fois');
const fois = i < 0 ? 5 : Number(args[i + 1]);

const navigateur = await lancerChromium();
const k = await ouvrirKorvex(navigateur, { cadreSeul: true, contexte: { viewport: { width: 1400, height: 900 } } });
try {
  const banc = k.bancOk;
  const debut = performance.now();
  const chemin = join(k.banc.dossiers.home, 'Geant.korvex');
  const scenes = await creerLivreGeant(banc, chemin);
  const infos = await banc('infos_livre');
  console.log(`book of ${scenes.length} scenes, ${infos.mots_total.toLocaleString('en-GB')} words, made in ${((performance.now() - debut) / 1000).toFixed(1)} s; ${fois} runs per view`);

  const mesures = await k.evaluer(async (fois) => {
    const vues = await import('/atelier/vues.js');
    const hote = {
      etat: () => ({ livre: hote.livre, liste: hote.liste, sceneId: null }),
      ouvrirScene() {},
      deplacer() {},
      recharger() {},
    };
    [hote.livre, hote.liste] = await Promise.all([korvex.invoke('infos_livre', {}), korvex.invoke('arbre_livre', {})]);
    document.getElementById('ouverture')?.remove();
    document.getElementById('accueil').hidden = true;
    document.getElementById('atelier').hidden = false;
    vues.preparerVues(hote);
    vues.reinitialiserVues();

    const longues = [];
    new PerformanceObserver((l) => longues.push(...l.getEntries())).observe({ type: 'longtask' });
    const image = () => new Promise((r) => requestAnimationFrame(r));

    const mesurer = async (nom, selecteur) => {
      await vues.afficherVue('ecrire');
      await image();
      await image();
      longues.length = 0;
      const racine = document.getElementById(`vue-${nom}`);
      let premier = null;
      let ecart = 0;
      let fini = false;
      const t0 = performance.now();
      const fin = vues.afficherVue(nom).then(() => (fini = true));
      let avant = t0;
      while (!fini) {
        const maintenant = await image();
        ecart = Math.max(ecart, maintenant - avant);
        avant = maintenant;
        if (premier === null && racine.querySelector(selecteur)) premier = performance.now() - t0;
      }
      await fin;
      const complet = performance.now() - t0;
      return {
        premier,
        complet,
        ecart,
        longue: longues.reduce((m, e) => Math.max(m, e.duration), 0),
        elements: racine.getElementsByTagName('*').length,
      };
    };
    const resultats = { tableau: [], lecture: [] };
    for (let n = 0; n < fois; n++) {
      resultats.tableau.push(await mesurer('tableau', '.carte'));
      resultats.lecture.push(await mesurer('lecture', '.scene-lecture'));
    }
    return resultats;
  }, fois);

  const mediane = (v) => {
    const t = [...v].sort((a, b) => a - b);
    return t.length % 2 ? t[(t.length - 1) / 2] : (t[t.length / 2 - 1] + t[t.length / 2]) / 2;
  };
  const ms = (x) => `${x.toFixed(0)} ms`;
  const serie = (v) => `median ${ms(mediane(v))} (min ${ms(Math.min(...v))}, max ${ms(Math.max(...v))})`;
  for (const [nom, libelle] of [['tableau', 'corkboard'], ['lecture', 'continuous reading']]) {
    const m = mesures[nom];
    console.log(`${libelle}: ${m[0].elements.toLocaleString('en-GB')} elements drawn`);
    console.log(`  first content painted  ${serie(m.map((x) => x.premier))}`);
    console.log(`  drawing complete       ${serie(m.map((x) => x.complet))}`);
    console.log(`  longest frame gap      ${serie(m.map((x) => x.ecart))}`);
    const longues = m.map((x) => x.longue);
    console.log(`  longest long task      ${Math.max(...longues) === 0 ? 'none of 50 ms or more' : serie(longues)}`);
  }
} finally {
  await k.fermer();
  await navigateur.close();
}
