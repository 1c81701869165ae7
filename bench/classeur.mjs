// Drawing the binder of a 500,000-word novel in Chromium.
//
//   node bench/classeur.mjs [--fois N]        (KORVEX_BANC: the bench, build/korvex-banc by default)
//
// The tree is built in the page as `arbre_livre` would list it: 10 parts of 36 chapters, 2,000
// scenes of 150 to 350 words spread over the chapters, 2,370 nodes in all, with titles of a
// realistic length, statuses and colours. Each run draws the binder once with another open scene
// (as the workshop does after each scene change) and times `dessinerClasseur` itself, then the time
// until the next frame has been painted (style, layout and paint of the new tree). The first draw,
// on an empty tree, is reported apart. Then the same for a redraw after folding one chapter by a
// click, the way the author does it.
//
// A measurement, not a test: it prints figures and asserts nothing.

import { lancerChromium, ouvrirKorvex } from '../tests/e2e/chromium/harnais.mjs';

const args = process.argv.slice(2);
const i = args.indexOf('--fois');
const fois = i < 0 ? 15 : Number(args[i + 1]);

const navigateur = await lancerChromium();
const k = await ouvrirKorvex(navigateur, { cadreSeul: true, contexte: { viewport: { width: 1400, height: 900 } } });
try {
  const mesures = await k.evaluer(async (fois) => {
    const { dessinerClasseur } = await import('/manuscrit/classeur.js');
    document.getElementById('ouverture')?.remove();
    document.getElementById('accueil').hidden = true;
    document.getElementById('atelier').hidden = false;

    // The same book at every run: a small linear congruential generator.
    let graine = 12345;
    const hasard = (n) => {
      graine = (graine * 1103515245 + 12345) % 2147483648;
      return graine % n;
    };
    const MOTS = ['le', 'phare', 'de', 'nuit', 'retour', 'au', 'port', 'silence', 'des', 'vagues', 'lettre', 'oubliée', 'matin', 'brume'];
    const titre = (n) => Array.from({ length: n }, () => MOTS[hasard(MOTS.length)]).join(' ');
    const STATUTS = ['idee', 'brouillon', 'a_relire', 'termine'];
    const COULEURS = ['', '', '', 'rouge', 'vert', 'bleu', 'jaune'];

    const liste = [];
    let id = 0;
    const ligne = (parent_id, niveau, ordre, t, mots) => {
      const n = { id: ++id, parent_id, niveau, ordre, titre: t, mots, objectif: null, resume: '', statut: 'brouillon', couleur: '' };
      liste.push(n);
      return n;
    };
    const scenes = [];
    let chapitre = 0;
    for (let p = 0; p < 10; p++) {
      const partie = ligne(null, 0, p + 1, `Partie ${p + 1} — ${titre(2)}`, 0);
      for (let c = 0; c < 36; c++, chapitre++) {
        const ch = ligne(partie.id, 1, c + 1, `Chapitre ${chapitre + 1} : ${titre(3)}`, 0);
        const nombre = chapitre < 200 ? 6 : 5;
        for (let s = 0; s < nombre; s++) {
          const sc = ligne(ch.id, 2, s + 1, titre(2 + hasard(4)), 150 + hasard(201));
          sc.statut = STATUTS[hasard(4)];
          sc.couleur = COULEURS[hasard(COULEURS.length)];
          scenes.push(sc);
        }
      }
    }
    // Lists come from `arbre_livre` by level, then order.
    liste.sort((a, b) => a.niveau - b.niveau || a.ordre - b.ordre);
    const livre = { niveaux: 3, genre: 'roman' };
    const actions = { choisir() {}, ajouter() {}, renommer() {}, supprimer() {}, deplacer() {}, fusionner() {} };

    const peint = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
    const mesurer = async (dessiner) => {
      const t0 = performance.now();
      dessiner();
      const t1 = performance.now();
      await peint();
      return [t1 - t0, performance.now() - t0];
    };
    await peint();
    const premier = await mesurer(() => dessinerClasseur({ liste, livre, sceneId: scenes[0].id, actions }));
    const redessins = [];
    for (let n = 0; n < fois; n++) {
      const sceneId = scenes[(n * 137) % scenes.length].id;
      redessins.push(await mesurer(() => dessinerClasseur({ liste, livre, sceneId, actions })));
    }
    const plis = [];
    for (let n = 0; n < fois; n++) {
      const ligneChapitre = document.querySelector(`#arbre .ligne[data-id="${liste.find((x) => x.niveau === 1).id}"]`);
      plis.push(await mesurer(() => ligneChapitre.click()));
    }
    const mots = scenes.reduce((s, x) => s + x.mots, 0);
    return {
      noeuds: liste.length,
      scenes: scenes.length,
      mots,
      lignes: document.querySelectorAll('#arbre .ligne').length,
      elements: document.getElementById('arbre').getElementsByTagName('*').length,
      premier,
      redessins,
      plis,
    };
  }, fois);

  const mediane = (v) => {
    const t = [...v].sort((a, b) => a - b);
    return t.length % 2 ? t[(t.length - 1) / 2] : (t[t.length / 2 - 1] + t[t.length / 2]) / 2;
  };
  const ms = (x) => `${x.toFixed(1)} ms`;
  const ligne = (nom, serie) => {
    const dessin = serie.map(([d]) => d);
    const peinture = serie.map(([, p]) => p);
    console.log(
      `${nom.padEnd(28)} dessinerClasseur median ${ms(mediane(dessin))} (min ${ms(Math.min(...dessin))}, max ${ms(Math.max(...dessin))});` +
        ` to the next paint median ${ms(mediane(peinture))} (min ${ms(Math.min(...peinture))}, max ${ms(Math.max(...peinture))})`,
    );
  };
  console.log(
    `binder of ${mesures.noeuds} nodes (${mesures.scenes} scenes, ${mesures.mots.toLocaleString('en-GB')} words): ` +
      `${mesures.lignes} rows, ${mesures.elements} elements in the tree; ${fois} runs`,
  );
  console.log(`${'first draw'.padEnd(28)} dessinerClasseur ${ms(mesures.premier[0])}; to the next paint ${ms(mesures.premier[1])}`);
  ligne('redraw, another open scene', mesures.redessins);
  ligne('fold or unfold a chapter', mesures.plis);
} finally {
  await k.fermer();
  await navigateur.close();
}
