#!/usr/bin/env node
// Builds the page's libraries into src/lib/ from the npm packages that package-lock.json pins.
//
//   node scripts/construire-bibliotheques.mjs [--tampon FICHIER]
//
// What it writes (src/lib/ is generated, never committed):
//   editeur.js          ProseMirror (model, state, view, history, keymap, commands, markdown) and
//                       markdown-it in one classic script: the global `KorvexEditeur`, with
//                       `KorvexEditeur.model.Schema`, `.state.EditorState`, `.view.EditorView`,
//                       `.history`, `.keymap`, `.commands`, `.markdown` and `.MarkdownIt`
//   prosemirror.css     the editor view's own style rules
//   pdfmake.js          pdfmake's browser build (global `pdfMake`), made free of eval and
//                       justifying lines at their spaces only (below)
//   vfs_fonts.js        its Roboto font data, which registers itself with `pdfMake`
//   docx.js             the docx package in one classic script (global `docx`), loaded on demand
//   polices/            the four text faces: latin and latin-ext WOFF2 files at 400 and 700,
//                       normal and italic, with polices.css and each family's licence
//   LICENCES.txt        the licences of every package in the scripts above
//
// The page runs under a content security policy without 'unsafe-eval': no script may need eval
// or the Function constructor. Every script written is checked for both and the build fails when
// one is found. pdfmake's prebuilt script carries a few such calls, all in fallbacks that a
// current engine never reaches (the global object, native bind, generator constructors); each
// is replaced below by the direct expression, matched exactly, so that a different pdfmake fails
// here rather than at run time.
//
// Files are rewritten only when their bytes change (through a temporary name, then a rename),
// so that two build folders running this at once leave the same files and an unchanged library
// rebuilds nothing downstream. Files of src/lib/ that the build no longer makes are removed.
// With --tampon, the stamp file is touched once everything is written (the build's marker).

import { readFileSync } from 'node:fs';
import { mkdir, readFile, readdir, rename, rm, writeFile, utimes } from 'node:fs/promises';
import { dirname, join, relative } from 'node:path';
import { fileURLToPath } from 'node:url';

import * as esbuild from 'esbuild';

const racine = join(dirname(fileURLToPath(import.meta.url)), '..');
const sortie = join(racine, 'src', 'lib');
const modules = join(racine, 'node_modules');
// Files are written here first, then renamed into src/lib/: on the same file system, outside the
// page's folder (which the program carries whole).
const provisoires = join(modules, '.cache', 'korvex-bibliotheques');

/** What this run wrote, relative to src/lib/, with "/". */
const ecrits = new Set();

async function ecrire(nom, contenu) {
  const chemin = join(sortie, nom);
  const octets = typeof contenu === 'string' ? Buffer.from(contenu, 'utf8') : Buffer.from(contenu);
  ecrits.add(nom);
  try {
    if (octets.equals(await readFile(chemin))) return;
  } catch {
    // Absent: written below.
  }
  await mkdir(dirname(chemin), { recursive: true });
  await mkdir(provisoires, { recursive: true });
  const provisoire = join(provisoires, `${process.pid}-${ecrits.size}`);
  await writeFile(provisoire, octets);
  await rename(provisoire, chemin);
}

const lirePaquet = (nom) => JSON.parse(readFileSync(join(modules, nom, 'package.json'), 'utf8'));

// ---------------------------------------------------------------------------------------------
// Scripts bundled by esbuild.

const ENTREE_EDITEUR = `
export * as model from 'prosemirror-model';
export * as state from 'prosemirror-state';
export * as view from 'prosemirror-view';
export * as history from 'prosemirror-history';
export * as keymap from 'prosemirror-keymap';
export * as commands from 'prosemirror-commands';
export * as markdown from 'prosemirror-markdown';
export { default as MarkdownIt } from 'markdown-it';
`;

const ENTREE_DOCX = `export * from 'docx';`;

/** Bundles `source` into a classic script that sets the global `nom`; answers its text and its packages. */
async function empaqueter(source, nom) {
  const resultat = await esbuild.build({
    stdin: { contents: source, resolveDir: racine, loader: 'js', sourcefile: `${nom}.entree.js` },
    bundle: true,
    format: 'iife',
    globalName: nom,
    platform: 'browser',
    // WebKitGTK 2.40 and later, and the Chromium of the browser tests.
    target: ['es2020'],
    minify: true,
    legalComments: 'none',
    charset: 'utf8',
    define: { 'process.env.NODE_ENV': '"production"' },
    metafile: true,
    write: false,
    logLevel: 'warning',
  });
  const paquets = new Set();
  for (const entree of Object.keys(resultat.metafile.inputs)) {
    const m = /node_modules\/((?:@[^/]+\/)?[^/]+)\//.exec(entree);
    if (m) paquets.add(m[1]);
  }
  return { texte: resultat.outputFiles[0].text, paquets };
}

// ---------------------------------------------------------------------------------------------
// pdfmake's browser build without eval.

const REMPLACEMENTS_PDFMAKE = [
  // The global object, by webpack's runtime and by the globalThis shim (both try globalThis
  // first), and by core-js (after globalThis, window, self and a sloppy-mode `this`).
  { avant: 'new Function("return this")()', apres: 'globalThis', fois: 2 },
  { avant: '||function(){return this}()||Function("return this")()', apres: '||function(){return this}()||globalThis', fois: 1 },
  // core-js's setImmediate fallback: a handler given as source text would be compiled; with the
  // policy it fails either way, now without asking for eval.
  { avant: 'I(B(r)?r:$(r),void 0,o)', apres: 'I(r,void 0,o)', fois: 1 },
  // get-intrinsic: the constructors of async, generator and async generator functions, built
  // from source text for engines that could not parse them.
  {
    avant: `getEvalledConstructor=function(r){try{return Y('"use strict"; return ('+r+").constructor;")()}catch(r){}}`,
    apres:
      'getEvalledConstructor=function(r){var c={"async function () {}":async function(){},"function* () {}":function*(){},' +
      '"async function* () {}":async function*(){}}[r];return c&&c.constructor}',
    fois: 1,
  },
  // is-generator-function: a generator function, for the same reason.
  { avant: 'try{return Function("return function*() {}")()}', apres: 'try{return function*(){}}', fois: 1 },
  // function-bind: used only where Function.prototype.bind is missing; the bound function it
  // builds keeps everything but its `length`.
  {
    avant: 'Function("binder","return function ("+',
    apres: '(function(){return function(b){return function(){return b.apply(this,arguments)}}})("binder","return function ("+',
    fois: 1,
  },
];

function remplacerDansPdfmake(texte, remplacements) {
  let r = texte;
  for (const { avant, apres, fois } of remplacements) {
    const trouves = r.split(avant).length - 1;
    if (trouves !== fois) {
      throw new Error(`pdfmake: expected ${fois} × ${JSON.stringify(avant.slice(0, 60))}, found ${trouves}`);
    }
    r = r.split(avant).join(apres);
  }
  return r;
}

// ---------------------------------------------------------------------------------------------
// pdfmake's justification at the text's own spaces.
//
// pdfmake cuts a paragraph into pieces: at each space, wherever the look changes (an italic word
// before its comma, "*Évidemment*,") and wherever a line may break without a space (after each
// hyphen of "pensa-t-elle"). To justify a line it spread the room left over every seam between
// two pieces, opening gaps in the middle of words and before punctuation, which every reader of
// the PDF (a search, a copy, text extraction) takes for spaces the author never typed. The room
// is now spread over the seams that follow a breaking space only (the no-break spaces keep their
// marks attached); a line without one stays as set. `justifyShift` is how far the underline and
// the background of a piece reach back over the room before it.

const REMPLACEMENTS_JUSTIFICATION = [
  {
    avant: 'for(var _=(o-u)/(r.inlines.length-1),P=1,k=r.inlines.length;P<k;P++)y=P*_,r.inlines[P].x+=y,r.inlines[P].justifyShift=_}',
    apres:
      'for(var e=r.inlines,n=/[^\\S\\u00A0\\u2007\\u202F]$/,c=e.filter(function(x,i){return i>0&&n.test(e[i-1].text)}).length,' +
      '_=c?(o-u)/c:0,P=1,y=0;P<e.length;P++){var s=n.test(e[P-1].text);s&&(y+=_),e[P].x+=y,e[P].justifyShift=s?_:0}}',
    fois: 1,
  },
];

// The direct forms of eval that a content security policy without 'unsafe-eval' refuses.
const EVAL = [
  [/\beval\s*\(/, 'eval('],
  [/\bnew\s+Function\b/, 'new Function'],
  [/(?<![\w$.])Function\s*\(\s*["'`]/, 'Function("…")'],
  [/\bset(?:Timeout|Interval)\s*\(\s*["'`]/, 'a timer given source text'],
];

function verifierSansEval(nom, texte) {
  for (const [motif, libelle] of EVAL) {
    const m = motif.exec(texte);
    if (m) {
      const autour = texte.slice(Math.max(0, m.index - 80), m.index + 80);
      throw new Error(`${nom} holds ${libelle}: …${autour}…`);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Fonts.

const FAMILLES = [
  { paquet: '@fontsource/literata', nom: 'Literata' },
  { paquet: '@fontsource/eb-garamond', nom: 'EB Garamond' },
  { paquet: '@fontsource/source-serif-4', nom: 'Source Serif 4' },
  { paquet: '@fontsource/atkinson-hyperlegible', nom: 'Atkinson Hyperlegible' },
];
const SOUS_ENSEMBLES = ['latin-ext', 'latin'];  // latin last: it wins where both ranges meet
const GRAISSES = [400, 700];
const STYLES = ['normal', 'italic'];

/**
 * The @font-face rules of a package's CSS file, as { commentaire, proprietes }: the comment names
 * the face ("literata-latin-400-normal"), the properties are the rule's declarations.
 */
function reglesFontFace(css) {
  const regles = [];
  for (const m of css.matchAll(/\/\*\s*([\w-]+)\s*\*\/\s*@font-face\s*\{([^}]*)\}/g)) {
    const proprietes = {};
    for (const declaration of m[2].split(';')) {
      const i = declaration.indexOf(':');
      if (i > 0) proprietes[declaration.slice(0, i).trim()] = declaration.slice(i + 1).trim();
    }
    regles.push({ commentaire: m[1], proprietes });
  }
  return regles;
}

async function polices() {
  const faces = [];
  for (const { paquet, nom } of FAMILLES) {
    const dossier = join(modules, paquet);
    const court = paquet.split('/')[1];
    for (const graisse of GRAISSES) {
      for (const style of STYLES) {
        const feuille = `${graisse}${style === 'italic' ? '-italic' : ''}.css`;
        const regles = reglesFontFace(await readFile(join(dossier, feuille), 'utf8'));
        for (const sous of SOUS_ENSEMBLES) {
          const face = `${court}-${sous}-${graisse}-${style}`;
          const regle = regles.find((r) => r.commentaire === face);
          if (!regle) throw new Error(`${paquet}/${feuille}: no face ${face}`);
          const p = regle.proprietes;
          if (p['font-family'] !== `'${nom}'` || p['font-style'] !== style || p['font-weight'] !== String(graisse)) {
            throw new Error(`${paquet}/${feuille}: ${face} is not ${nom} ${style} ${graisse}`);
          }
          if (!/^U\+[0-9A-F?,U+-]+$/i.test(p['unicode-range'] ?? '')) throw new Error(`${face}: no unicode-range`);
          const fichier = `${face}.woff2`;
          await ecrire(`polices/${fichier}`, await readFile(join(dossier, 'files', fichier)));
          faces.push(
            `@font-face {\n  font-family: '${nom}';\n  font-style: ${style};\n  font-weight: ${graisse};\n` +
              `  font-display: swap;\n  src: url(${fichier}) format('woff2');\n  unicode-range: ${p['unicode-range']};\n}\n`,
          );
        }
      }
    }
    await ecrire(`polices/LICENCE-${court}.txt`, await readFile(join(dossier, 'LICENSE')));
  }
  const entete =
    '/* The text faces of the page, generated by scripts/construire-bibliotheques.mjs from the\n' +
    ' * @fontsource packages: Latin and Latin Extended, 400 and 700, normal and italic. Each family\n' +
    ' * is under the SIL Open Font License (LICENCE-*.txt beside this file). */\n\n';
  await ecrire('polices/polices.css', entete + faces.join('\n'));
}

// ---------------------------------------------------------------------------------------------

async function licences(paquets) {
  const morceaux = [];
  for (const nom of [...paquets].sort()) {
    const dossier = join(modules, nom);
    const fichier = (await readdir(dossier)).find((f) => /^(licen[cs]e|copying)(\.(md|txt))?$/i.test(f));
    const { version, license } = lirePaquet(nom);
    const texte = fichier ? (await readFile(join(dossier, fichier), 'utf8')).trim() : `License: ${license}`;
    morceaux.push(`${'='.repeat(78)}\n${nom} ${version}\n${'='.repeat(78)}\n\n${texte}\n`);
  }
  await ecrire(
    'LICENCES.txt',
    'The libraries carried by the page (src/lib/), with their licences.\n' +
      'The text faces are under the SIL Open Font License: polices/LICENCE-*.txt.\n' +
      "pdfmake's Roboto font data (vfs_fonts.js) is under the Apache License 2.0.\n\n" +
      morceaux.join('\n'),
  );
}

/** Removes what src/lib/ holds that this run did not write. */
async function nettoyer(dossier = sortie) {
  for (const entree of await readdir(dossier, { withFileTypes: true })) {
    const chemin = join(dossier, entree.name);
    if (entree.isDirectory()) {
      await nettoyer(chemin);
      if ((await readdir(chemin)).length === 0) await rm(chemin, { recursive: true });
    } else if (!ecrits.has(relative(sortie, chemin).split('\\').join('/'))) {
      await rm(chemin, { force: true });
    }
  }
}

async function principal() {
  const argv = process.argv.slice(2);
  const iTampon = argv.indexOf('--tampon');
  const tampon = iTampon >= 0 ? argv[iTampon + 1] : null;
  if (iTampon >= 0 && !tampon) throw new Error('usage: construire-bibliotheques.mjs [--tampon FICHIER]');

  await mkdir(sortie, { recursive: true });
  const paquets = new Set(['pdfmake']);

  const editeur = await empaqueter(ENTREE_EDITEUR, 'KorvexEditeur');
  const docx = await empaqueter(ENTREE_DOCX, 'docx');
  for (const p of [...editeur.paquets, ...docx.paquets]) paquets.add(p);
  const pdfmake = [REMPLACEMENTS_PDFMAKE, REMPLACEMENTS_JUSTIFICATION].reduce(
    remplacerDansPdfmake,
    await readFile(join(modules, 'pdfmake/build/pdfmake.min.js'), 'utf8'),
  );
  const vfs = await readFile(join(modules, 'pdfmake/build/vfs_fonts.js'), 'utf8');

  // The source-map comment of the prebuilt script names a file that is not carried.
  const scripts = {
    'editeur.js': editeur.texte,
    'pdfmake.js': pdfmake.replace(/\n?\/\/# sourceMappingURL=\S+\s*$/, '\n'),
    'vfs_fonts.js': vfs,
    'docx.js': docx.texte,
  };
  for (const [nom, texte] of Object.entries(scripts)) {
    verifierSansEval(nom, texte);
    await ecrire(nom, texte);
  }
  await ecrire('prosemirror.css', await readFile(join(modules, 'prosemirror-view/style/prosemirror.css')));
  await polices();
  await licences(paquets);
  await nettoyer();

  if (tampon) {
    await mkdir(dirname(tampon), { recursive: true });
    const maintenant = new Date();
    await writeFile(tampon, '').catch(() => {});
    await utimes(tampon, maintenant, maintenant);
  }
}

principal().catch((e) => {
  console.error(`construire-bibliotheques: ${e.message ?? e}`);
  process.exit(1);
});
