// Drawing the corkboard of 2,000 scenes and the continuous reading of a 500,000-word novel in
// Chromium, against the bench with a real book.
//
//   node bench/vues.mjs [--fois N]        (KORVEX_BANC: the bench, build/korvex-banc by default)
//
// The book is made through the bench's commands: 10 parts of 36 chapters, 2,000 scenes of 250
// words in paragraphs of 50, with a little emphasis (about 500,000 words). The page plays the
// workshop's host, as the views' browser tests do. Each run switches from the writing view to the
// view and measures, from the call: the first frame whose callback sees a card or a scene on
// screen (first content painted), the end of the drawing (the promise of `afficherVue`), the
// longest gap between two frames while drawing, and the longest task the browser reports as long
// (50 ms and over).
//
// A measurement, not a test: it prints figures and asserts nothing.

import { join } from 'node:path';

import { lancerChromium, ouvrirKorvex } from '../tests/e2e/chromium/harnais.mjs';

const args = process.argv.slice(2);
const i = args.indexOf('--fois');
const fois = i < 0 ? 5 : Number(args[i + 1]);

const MOTS = ['le', 'phare', 'de', 'nuit', 'retour', 'au', 'port', 'silence', 'des', 'vagues', 'lettre', 'oubliée', 'matin', 'brume'];
const paragraphe = (graine) =>
  Array.from({ length: 50 }, (_, n) => {
    const mot = MOTS[(graine * 7 + n * 13) % MOTS.length];
    return n === 10 ? `*${mot}*` : mot;
  }).join(' ') + '.';
const texte = (s) => Array.from({ length: 5 }, (_, p) => paragraphe(s * 5 + p)).join('\n\n');

const navigateur = await lancerChromium();
const k = await ouvrirKorvex(navigateur, { contexte: { viewport: { width: 1400, height: 900 } } });
try {
  const banc = async (nom, a = {}) => {
    const r = await k.banc.invoquer(nom, a);
    if ('erreur' in r) throw new Error(`${nom}: ${r.erreur}`);
    return r.ok;
  };
  const debut = performance.now();
  const chemin = join(k.banc.dossiers.home, 'Geant.korvex');
  await banc('nouveau_livre', { chemin, nouveau: { titre: 'Le livre géant', genre: 'roman', chaine: ['Partie 1', 'Chapitre 1', 'Scène 1'] } });
  const depart = await banc('arbre_livre');
  let scenes = [depart.find((n) => n.niveau === 2).id];
  let partie = depart.find((n) => n.niveau === 0).id;
  let chapitre = depart.find((n) => n.niveau === 1).id;
  let numero = 1;
  for (let p = 0; p < 10; p++) {
    for (let c = 0; c < 36; c++) {
      const nombre = p * 36 + c < 200 ? 6 : 5;
      if (p > 0 || c > 0) {
        const titres = c === 0 ? [`Partie ${p + 1}`, `Chapitre ${p * 36 + c + 1}`, `Scène ${++numero}`] : [`Chapitre ${p * 36 + c + 1}`, `Scène ${++numero}`];
        const id = await banc('ajouter_noeud', { chemin, parentId: c === 0 ? null : partie, apresId: c === 0 ? partie : chapitre, titres });
        scenes.push(id);
        const liste = await banc('arbre_livre');
        const noeud = liste.find((n) => n.id === id);
        chapitre = noeud.parent_id;
        if (c === 0) partie = liste.find((n) => n.id === chapitre).parent_id;
      }
      for (let s = 1; s < nombre; s++)
        scenes.push(await banc('ajouter_noeud', { chemin, parentId: chapitre, apresId: scenes.at(-1), titres: [`Scène ${++numero}`] }));
    }
  }
  for (const [n, id] of scenes.entries()) await banc('enregistrer_texte', { chemin, id, titre: `Scène ${n + 1}`, texteMd: texte(n) });
  const infos = await banc('infos_livre');
  console.log(`book of ${scenes.length} scenes, ${infos.mots_total.toLocaleString('en-GB')} words, made in ${((performance.now() - debut) / 1000).toFixed(1)} s; ${fois} runs per view`);

  const mesures = await k.evaluer(async (fois) => {
    const vues = await import('/vues.js');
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
