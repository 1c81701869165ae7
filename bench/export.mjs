// Exporting the 500,000-word novel of livre_geant.mjs to every format through the page in
// Chromium, against the bench with a real book, beside pandoc turning the same Markdown into Word
// and EPUB on the same machine in the same run.
//
//   node bench/export.mjs [--formats md,txt,…]   (KORVEX_BANC: the bench, build/korvex-banc by default)
//
// The page runs the export dialog's own export (`exporterLivre`: the save of the workshop, the
// scene texts from the bench, the builders, the Base64 and `ecrire_fichier`), the save dialog
// answered with a path in the bench's home folder. For each format it prints: the time from the
// call to the written file; the longest gap between two frames and the longest task the browser
// reports as long (50 ms and over), which say how long the page could not answer; the page's peak
// JavaScript heap (at the start, its peak sampled at every frame, and Chromium's own
// JSHeapUsedSize at the end; a PDF drawn by the worker is not in the page's heap); the
// file's size; and the bench process's peak resident memory (VmHWM, since its start). pandoc is
// timed from its start to its end, its peak resident memory read by /usr/bin/time.
//
// A measurement, not a test: it prints figures and asserts nothing.

import { execFileSync, spawnSync } from 'node:child_process';
import { readFileSync, statSync } from 'node:fs';
import { mkdir } from 'node:fs/promises';
import { join } from 'node:path';

import { lancerChromium, ouvrirKorvex } from '../tests/e2e/chromium/harnais.mjs';
import { creerLivreGeant } from './livre_geant.mjs';

const args = process.argv.slice(2);
const i = args.indexOf('--formats');
const FORMATS = i < 0 ? ['md', 'txt', 'docx-manuscrit', 'docx-libre', 'epub', 'pdf', 'dossier'] : args[i + 1].split(',');

const memoireBanc = (pid) => {
  const statut = readFileSync(`/proc/${pid}/status`, 'utf8');
  const kio = (cle) => Number(new RegExp(`^${cle}:\\s+(\\d+) kB`, 'm').exec(statut)?.[1] ?? NaN);
  return { pic: kio('VmHWM') / 1024, actuel: kio('VmRSS') / 1024 };
};
const mio = (x) => `${x.toFixed(0)} MiB`;
const s = (ms) => `${(ms / 1000).toFixed(2)} s`;

const navigateur = await lancerChromium();
const k = await ouvrirKorvex(navigateur, { cadreSeul: true, contexte: { viewport: { width: 1400, height: 900 } } });
try {
  const banc = k.bancOk;
  const debut = performance.now();
  const chemin = join(k.banc.dossiers.home, 'Geant.korvex');
  const scenes = await creerLivreGeant(banc, chemin);
  const infos = await banc('infos_livre');
  console.log(`book of ${scenes.length} scenes, ${infos.mots_total.toLocaleString('en-GB')} words, made in ${s(performance.now() - debut)}`);
  const sortie = join(k.banc.dossiers.home, 'exports');
  await mkdir(sortie);
  const cdp = await k.contexte.newCDPSession(k.page);
  await cdp.send('Performance.enable');

  const extension = { md: 'md', txt: 'txt', 'docx-manuscrit': 'docx', 'docx-libre': 'docx', epub: 'epub', pdf: 'pdf' };
  const ecrits = {};
  for (const format of FORMATS) {
    const cible = format === 'dossier' ? sortie : join(sortie, `${format}.${extension[format]}`);
    await k.repondre(cible);
    const mesure = await k.evaluer(async (format) => {
      const { exporterLivre } = await import('/transfert/export/dialogue.js');
      const [livre, liste] = await Promise.all([korvex.invoke('infos_livre', {}), korvex.invoke('arbre_livre', {})]);
      const contexte = { livre, liste, dossierLivres: '/livres', toutEnregistrer: async () => true };
      const longues = [];
      const observateur = new PerformanceObserver((l) => longues.push(...l.getEntries()));
      observateur.observe({ type: 'longtask' });
      const tas = () => performance.memory?.usedJSHeapSize ?? 0;
      const depart = tas();
      let pic = depart;
      let ecart = 0;
      let fini = false;
      const t0 = performance.now();
      const fin = exporterLivre(contexte, format, { portee: null, seulementTerminees: false, titres: null, separateur: '* * *' }).then((r) => {
        fini = true;
        return r;
      });
      let avant = t0;
      while (!fini) {
        const maintenant = await new Promise((r) => requestAnimationFrame(r));
        ecart = Math.max(ecart, maintenant - avant);
        avant = maintenant;
        pic = Math.max(pic, tas());
      }
      const resultat = await fin;
      const duree = performance.now() - t0;
      observateur.disconnect();
      return { duree, ecart, longue: longues.reduce((m, e) => Math.max(m, e.duration), 0), pic: pic / 2 ** 20, depart: depart / 2 ** 20, resultat };
    }, format);
    const { metrics } = await cdp.send('Performance.getMetrics');
    const tasCdp = metrics.find((m) => m.name === 'JSHeapUsedSize').value / 2 ** 20;
    const banc_ = memoireBanc(k.banc.pid);
    const taille = format === 'dossier' ? null : statSync(cible).size / 2 ** 20;
    if (format !== 'dossier') ecrits[format] = cible;
    const r = mesure.resultat;
    console.log(
      `${format.padEnd(15)} ${s(mesure.duree).padStart(8)}  longest frame gap ${s(mesure.ecart)}, longest task ${s(mesure.longue)}; ` +
        `page heap ${mio(mesure.depart)} → peak ${mio(mesure.pic)} (after: ${mio(tasCdp)}); ` +
        `${taille === null ? 'folder' : `${taille.toFixed(2)} MiB`}; bench peak RSS ${mio(banc_.pic)}` +
        `${r?.echec ? `  FAILED: ${r.echec}` : ''}${r?.absents ? `  missing characters: ${r.absents}` : ''}`,
    );
  }

  if (ecrits.md) {
    for (const [format, fichier] of [['docx', join(sortie, 'pandoc.docx')], ['epub', join(sortie, 'pandoc.epub')]]) {
      const t0 = performance.now();
      const p = spawnSync('/usr/bin/time', ['-f', '%M', 'pandoc', ecrits.md, '-f', 'markdown', '-o', fichier], { encoding: 'utf8' });
      const duree = performance.now() - t0;
      const picKio = Number(p.stderr.trim().split('\n').at(-1));
      console.log(
        `pandoc ${format.padEnd(8)} ${s(duree).padStart(8)}  peak RSS ${mio(picKio / 1024)}; ` +
          (p.status === 0 ? `${(statSync(fichier).size / 2 ** 20).toFixed(2)} MiB` : `FAILED: ${p.stderr.trim().slice(0, 200)}`),
      );
    }
    console.log(`(pandoc ${execFileSync('pandoc', ['--version']).toString('utf8').split('\n')[0].split(' ')[1]})`);
  }
} finally {
  await k.fermer();
  await navigateur.close();
}
