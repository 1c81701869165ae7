// Keystroke to paint in the scene editor, on a scene of 10,000 words.
//
//   node bench/frappe_editeur.mjs [--frappes N] [--mots N] [--commentaires N]
//
// The page runs in Chromium against the bench (KORVEX_BANC, else build/korvex-banc), with the
// typing rules on and a few comments highlighted in the scene, the caret in its middle. Each
// keystroke is typed by the browser's own input (a real key event, then the editor's reading of
// the change); its time runs from the moment the page receives the keydown to the end of the
// next frame (the task that follows its animation frame, i.e. after style, layout and paint),
// which includes the wait for that frame. A trace of the typing also gives, per keystroke, the
// main thread's work alone (see `travailParFrappe`).
// The keys mix letters, spaces and characters that the typing rules replace (?, ", ').
//
// A measurement, not a test: it prints the median, the 95th percentile and the slowest, and
// asserts nothing.

import { lancerChromium, ouvrirKorvex } from '../tests/e2e/chromium/harnais.mjs';

const args = process.argv.slice(2);
const option = (nom, defaut) => {
  const i = args.indexOf(nom);
  return i < 0 ? defaut : Number(args[i + 1]);
};
const frappes = option('--frappes', 400);
const mots = option('--mots', 10000);
const nbCommentaires = option('--commentaires', 3);

// A scene of `mots` words in paragraphs of about 120, with dialogue, italics and French spacing.
function scene(n) {
  const phrase = ['Le', 'vent', 'tournait', 'sur', 'la', '*lande*', 'et', 'Marie', 'regardait', 'la', 'mer', 'grise.'];
  const paragraphes = [];
  let courant = [];
  for (let i = 0; i < n; i++) {
    courant.push(phrase[i % phrase.length]);
    if (courant.length === 120) {
      paragraphes.push(`—\u00A0${courant.join(' ')}\u202F?`);
      courant = [];
    }
  }
  if (courant.length) paragraphes.push(courant.join(' '));
  return paragraphes.join('\n\n');
}

// From a trace of the typing: for each keystroke, the time the page's main thread was busy from
// its keydown to the next one (its input handling, the editor's update and the rendering of its
// frame), without the time spent waiting for the next frame. A frame lasts 16.7 ms: a keystroke
// whose work fits in it is painted in the frame after it arrives.
function travailParFrappe(evenements) {
  const principal = evenements.find((e) => e.name === 'thread_name' && e.args?.name === 'CrRendererMain');
  const duFil = evenements.filter((e) => e.ph === 'X' && e.pid === principal.pid && e.tid === principal.tid);
  const frappes = duFil.filter((e) => e.name === 'EventDispatch' && e.args?.data?.type === 'keydown').map((e) => e.ts);
  const taches = duFil.filter((e) => e.name === 'RunTask').sort((a, b) => a.ts - b.ts);
  return frappes.map((debut, i) => {
    const fin = frappes[i + 1] ?? Infinity;
    // Tasks may nest: the busy time is the length of their union.
    let occupe = 0;
    let jusqua = debut;
    for (const t of taches) {
      const de = Math.max(t.ts, jusqua);
      const a = Math.min(t.ts + t.dur, fin);
      if (a > de) {
        occupe += a - de;
        jusqua = a;
      }
    }
    return occupe / 1000;
  });
}

const TOUCHES = 'Il disait "bonjour" et puis? C\'est la fin. ';

const navigateur = await lancerChromium();
const k = await ouvrirKorvex(navigateur, { cadreSeul: true, contexte: { locale: 'fr-FR', viewport: { width: 1280, height: 800 } } });
try {
  await k.evaluer(
    async ({ md, nbCommentaires }) => {
      document.getElementById('accueil').hidden = true;
      document.getElementById('atelier').hidden = false;
      const { creerEditeur } = await import('/manuscrit/editeur.js');
      const ed = creerEditeur(document.getElementById('editeur'), {
        surModification: () => ed.mots(),
        reglages: () => ({ typographie: true, machineAEcrire: false, paragraphe: false }),
      });
      ed.charger(1, md);
      const extraits = ['Marie regardait', 'la mer grise', 'tournait sur la'];
      ed.commentaires(
        Array.from({ length: nbCommentaires }, (_, i) => ({ id: i + 1, extrait: extraits[i % 3], rang: 40 * i, resolu: false })),
      );
      ed.selectionnerOccurrence('Marie', undefined, Math.floor(md.split('Marie').length / 2));
      window.__ed = ed;
      window.__mesures = [];
      // Measured from the keydown: to the first task after it (the key handled: the event, the
      // editor's reading of the change and its update, all run before that task), and to the
      // task after the next frame (painted); the frame's own rendering is the time from its
      // animation frame to that task.
      const tacheSuivante = (f) => {
        const canal = new MessageChannel();
        canal.port1.onmessage = f;
        canal.port2.postMessage(null);
      };
      addEventListener(
        'keydown',
        () => {
          const debut = performance.now();
          const m = {};
          tacheSuivante(() => {
            m.traitee = performance.now() - debut;
          });
          requestAnimationFrame(() => {
            const image = performance.now();
            tacheSuivante(() => {
              m.rendu = performance.now() - image;
              m.peinte = performance.now() - debut;
              window.__mesures.push(m);
            });
          });
        },
        true,
      );
    },
    { md: scene(mots), nbCommentaires },
  );
  await k.page.keyboard.press('ArrowRight');
  await k.evaluer(() => {
    window.__mesures.length = 0;
  });

  const taper = async () => {
    await k.evaluer(() => {
      window.__mesures.length = 0;
    });
    for (let i = 0; i < frappes; i++) {
      await k.page.keyboard.type(TOUCHES[i % TOUCHES.length]);
      await k.page.waitForFunction((n) => window.__mesures.length >= n, i + 1);
    }
    return k.evaluer(() => window.__mesures);
  };
  // The frame timings untraced (tracing slows the page down), then as many keystrokes traced.
  const mesures = await taper();
  await navigateur.startTracing(k.page, { categories: ['devtools.timeline', 'disabled-by-default-devtools.timeline'] });
  await taper();
  const travail = travailParFrappe(JSON.parse((await navigateur.stopTracing()).toString()).traceEvents);
  travail.forEach((ms, i) => {
    if (mesures[i]) mesures[i].travail = ms;
  });
  const motsScene = await k.evaluer(() => window.__ed.mots());
  console.log(`scene: ${motsScene} words, ${nbCommentaires} comments highlighted, typing rules on`);
  console.log(`keystrokes: ${mesures.length}`);
  const LIBELLES = {
    peinte: 'keydown to painted frame',
    traitee: 'keydown handled (script)',
    rendu: 'rendering of that frame',
    travail: 'main-thread work (trace)',
  };
  for (const [cle, libelle] of Object.entries(LIBELLES)) {
    const v = mesures.map((m) => m[cle]).filter((x) => x !== undefined).sort((a, b) => a - b);
    const rang = (p) => v[Math.min(v.length - 1, Math.ceil(p * v.length) - 1)];
    console.log(`${libelle.padEnd(26)} median ${rang(0.5).toFixed(1)} ms, p95 ${rang(0.95).toFixed(1)} ms, slowest ${v.at(-1).toFixed(1)} ms`);
  }
  if (k.erreurs.length) console.log(`page errors: ${k.erreurs.join('; ')}`);
} finally {
  await k.fermer();
  await navigateur.close();
}
