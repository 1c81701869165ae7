// Drawing the statistics view in Chromium on a report of two years of daily activity and 3,000
// writing sessions, for each of the three periods of the main chart.
//
//   node bench/statistiques-vue.mjs [--fois N] [--capture FILE]
//                                   (KORVEX_BANC: the bench, build/korvex-banc by default)
//
// The book is a small real one made through the bench; its report is replaced, on its way to the
// page, by one made here (two years: 730 days with a day off in nine, 3,000 sessions, 60 chapters,
// 12 points of view), since only a long writing history makes a report that big. The page plays
// the workshop's host, as the views' browser tests do. Each run measures, from the call of `dessinerStatistiques`: the end of the
// drawing (its promise, the report's trip included), the next frame, and the longest task the
// browser reports as long (50 ms and over).
//
// A measurement, not a test: it prints figures and asserts nothing.

import { join } from 'node:path';

import { lancerChromium, ouvrirKorvex } from '../tests/e2e/chromium/harnais.mjs';

const args = process.argv.slice(2);
const option = (nom, defaut) => {
  const i = args.indexOf(nom);
  return i < 0 ? defaut : args[i + 1];
};
const fois = Number(option('--fois', 5));
const capture = option('--capture', null);

/** A report of `jours` days of activity ending on `aujourdhui` and `n` sessions, newest first. */
export function rapportLong({ aujourdhui = '2026-12-17', jours = 730, seances: n = 3000 } = {}) {
  const fin = Date.parse(`${aujourdhui}T00:00:00Z`);
  const date = (ms) => new Date(ms).toISOString().slice(0, 10);
  const par_jour = [];
  for (let i = jours - 1; i >= 0; i--) {
    if (i % 9 === 4) continue; // a day off now and then
    const ajoutes = 300 + ((i * 7919) % 2200);
    par_jour.push({ date: date(fin - i * 86_400_000), ajoutes, retires: (i * 31) % 400, minutes: 20 + (i % 90) });
  }
  const seances = [];
  for (let i = 0; i < n; i++) {
    const debut = fin + 10 * 3_600_000 - i * 5.8 * 3_600_000;
    const moment = (ms) => new Date(ms).toISOString().slice(0, 19);
    seances.push({ debut: moment(debut), fin: moment(debut + (15 + (i % 50)) * 60_000), ajoutes: 200 + (i % 700), retires: i % 90 });
  }
  const heures = Array.from({ length: 24 }, (_, h) => (h >= 7 && h <= 23 ? 2000 + h * 350 : h * 20));
  const par_conteneur = Array.from({ length: 60 }, (_, i) => ({
    id: i + 1,
    titre: `Chapitre ${i + 1}`,
    niveau: 1,
    mots: 1000 + ((i * 977) % 6000),
    objectif: i % 3 === 0 ? 5000 : null,
    echeance: i % 6 === 0 ? '2027-03-01' : null,
  }));
  const par_statut = [
    { statut: 'a_relire', scenes: 40, mots: 90000 },
    { statut: 'brouillon', scenes: 120, mots: 180000 },
    { statut: 'idee', scenes: 12, mots: 3000 },
    { statut: 'termine', scenes: 30, mots: 75000 },
  ];
  const par_point_de_vue = [{ nom: null, mots: 30000 }, ...Array.from({ length: 12 }, (_, i) => ({ nom: `Personnage ${i + 1}`, mots: 10000 + i * 2500 }))];
  return {
    aujourdhui,
    mots_total: 348000,
    par_jour,
    seances,
    heures,
    par_conteneur,
    par_statut,
    par_point_de_vue,
    objectifs: { total: 400000, date_limite: '2027-06-30', jour: 1500, seance: 500 },
  };
}

if (import.meta.url === `file://${process.argv[1]}`) {
  const navigateur = await lancerChromium();
  const k = await ouvrirKorvex(navigateur, { cadreSeul: true, contexte: { viewport: { width: 1400, height: 900 } } });
  try {
    const banc = k.bancOk;
    const chemin = join(k.banc.dossiers.home, 'Long.korvex');
    await banc('nouveau_livre', { chemin, nouveau: { titre: 'Long', genre: 'roman', chaine: ['Partie 1', 'Chapitre 1', 'Scène 1'] } });
    const rapport = rapportLong();
    const corps = JSON.stringify({ ok: rapport });
    await k.page.route('**/invoke/statistiques', (route) => route.fulfill({ status: 200, contentType: 'application/json', body: corps }));
    console.log(
      `report of ${rapport.par_jour.length} days and ${rapport.seances.length} sessions, ${(corps.length / 1024).toFixed(0)} KiB; ${fois} runs per period`,
    );

    const mesures = await k.evaluer(async (fois) => {
      const module = await import('/statistiques/statistiques.js');
      const livre = await korvex.invoke('infos_livre', {});
      document.getElementById('ouverture')?.remove();
      document.getElementById('accueil').hidden = true;
      document.getElementById('atelier').hidden = false;
      document.getElementById('vue-ecrire').hidden = true;
      document.getElementById('vue-stats').hidden = false;
      module.preparerStatistiques({ etat: () => ({ livre }), recharger() {} });

      const longues = [];
      new PerformanceObserver((l) => longues.push(...l.getEntries())).observe({ type: 'longtask' });
      const image = () => new Promise((r) => requestAnimationFrame(r));
      const resultats = {};
      for (const periode of ['jours', 'semaines', 'mois']) {
        const runs = [];
        for (let i = 0; i < fois; i++) {
          if (periode !== 'jours') document.querySelector(`.choix-periode [data-periode="${periode}"]`)?.click();
          await image();
          await new Promise((r) => setTimeout(r, 50));
          longues.length = 0;
          const debut = performance.now();
          await module.dessinerStatistiques();
          const dessine = performance.now() - debut;
          await image();
          const image1 = performance.now() - debut;
          runs.push({ dessine, image1, longue: Math.max(0, ...longues.map((e) => e.duration)) });
        }
        resultats[periode] = runs;
      }
      return resultats;
    }, fois);

    const mediane = (v) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)];
    for (const [periode, runs] of Object.entries(mesures)) {
      const f = (cle) => `${mediane(runs.map((r) => r[cle])).toFixed(1)} ms`;
      console.log(`${periode.padEnd(9)} drawn ${f('dessine')}, next frame ${f('image1')}, longest task ${f('longue')} (medians)`);
    }
    if (capture) {
      await k.page.screenshot({ path: capture, fullPage: true });
      console.log(`picture: ${capture}`);
    }
  } finally {
    await k.fermer();
    await navigateur.close();
  }
}
