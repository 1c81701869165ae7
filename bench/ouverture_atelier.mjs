// From opening the 500,000-word novel to the workshop ready with its first scene in the editor,
// in Chromium against the bench.
//
//   node bench/ouverture_atelier.mjs [--fois N]   (KORVEX_BANC: the bench, build/korvex-banc by default)
//
// The book is the novel of livre_geant.mjs. Each run closes the book through the workshop, then
// times, in the page: `ouvrir_livre` (checks, hold, backup), then the workshop's `afficherLivre`
// (tree, binder, first scene in the editor, its card) until the next frame is painted. The two
// parts are printed apart.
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
  const chemin = join(k.banc.dossiers.home, 'Geant.korvex');
  await creerLivreGeant(banc, chemin);
  const infos = await banc('infos_livre');
  await banc('fermer_livre');
  console.log(`book of ${infos.mots_total.toLocaleString('en-GB')} words; ${fois} runs`);

  const mesures = await k.evaluer(
    async ({ chemin, fois }) => {
      const atelier = await import('/atelier/atelier.js');
      const dossier = await korvex.invoke('dossier_livres', {});
      atelier.preparerAtelier(() => dossier);
      document.getElementById('ouverture')?.remove();
      const image = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
      const mesures = [];
      for (let n = 0; n < fois + 1; n++) {
        const t0 = performance.now();
        const livre = await korvex.invoke('ouvrir_livre', { chemin, mode: 'normal' });
        const t1 = performance.now();
        await atelier.afficherLivre(livre);
        await image();
        const t2 = performance.now();
        const pret = document.querySelector('#editeur .prose')?.textContent.length > 0 && document.querySelectorAll('#arbre .ligne').length > 0;
        // The first run warms the caches of the page and of the system: not counted.
        if (n > 0) mesures.push({ ouvrir: t1 - t0, atelier: t2 - t1, total: t2 - t0, pret });
        await atelier.fermerLivre();
      }
      return mesures;
    },
    { chemin, fois },
  );
  const rang = (v, p) => v[Math.min(v.length - 1, Math.ceil(p * v.length) - 1)];
  for (const cle of ['ouvrir', 'atelier', 'total']) {
    const v = mesures.map((m) => m[cle]).sort((a, b) => a - b);
    console.log(`${cle.padEnd(8)} median ${rang(v, 0.5).toFixed(0)} ms (min ${v[0].toFixed(0)}, max ${v.at(-1).toFixed(0)})`);
  }
  console.log(`first scene shown every time: ${mesures.every((m) => m.pret)}`);
  if (k.erreurs.length) console.log(`page errors: ${k.erreurs.join('; ')}`);
} finally {
  await k.fermer();
  await navigateur.close();
}
