// Importing big manuscripts in Chromium against the bench: a Word document as large as the
// import takes and a Markdown novel of 500,000 words, read, analysed and added to a new book.
//
//   node bench/import.mjs [--cas docx|docx-stocke|md|tous] [--profil] [--garder DIR]
//                         (KORVEX_BANC: the bench, build/korvex-banc by default)
//
// The documents, written here before the browser starts:
//   docx         compressed as word processors write them, just under the largest file
//                `lire_fichier` reads (52,428,800 bytes), its XML just under the most one entry
//                may inflate to (200 MiB): many paragraphs of many runs, italics and bold
//                among them, chapters in Heading 1 and scene breaks;
//   docx-stocke  the same kind of XML stored, not compressed (as `creerZip` writes), just under
//                the file limit;
//   md           500,000 words of Markdown: chapters, titled scenes, breaks, italics.
// Each document gets its own bench and browser context (so its own renderer process). The page
// follows the workshop's path (`importerManuscrit`, without its dialogs): `lire_fichier`, the
// Base64 answer turned into bytes, `analyserFichier`, `bilan` (the counts of the question), then
// `importer` into a new blank book.
//
// Printed for each: the size of the file and of what it holds, the time of each step, the
// longest task the browser reports as long (50 ms and over) and the largest gap between two
// frames while the import runs, the page's peak JavaScript heap (CDP Performance.getMetrics,
// sampled every 50 ms: a sample cannot land inside a task, so the peak of a long task shows
// only as its after-effect), the renderer's and the bench's peak resident memory (VmHWM). With
// --profil, the functions that took the most time in the analysis (CDP CPU profile, self time).
//
// A measurement, not a test: it prints figures and asserts nothing.

import { readFileSync, readdirSync } from 'node:fs';
import { mkdir, writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import { deflateRawSync } from 'node:zlib';

import { lancerChromium, ouvrirKorvex } from '../tests/e2e/chromium/harnais.mjs';
import { creerZip, crc32, DECOMPRESSE_MAX } from '../src/transfert/zip.js';
import { hasard } from '../tests/hasard.mjs';

const TAILLE_FICHIER_MAX = 52_428_800; // what `lire_fichier` reads at most
const MOTS_MARKDOWN = 500_000;

const args = process.argv.slice(2);
const option = (nom, defaut) => {
  const i = args.indexOf(nom);
  return i < 0 ? defaut : args[i + 1];
};
const cas = option('--cas', 'tous');
const profil = args.includes('--profil');
const garder = option('--garder', null);

// ---------------------------------------------------------------------------------------------
// The documents

// Words made of syllables, accents among them; `taille` of them. A large vocabulary keeps the
// text from compressing much better than prose does.
function vocabulaire(aleatoire, taille) {
  const syllabes = ['ma', 'son', 'ré', 'vi', 'lé', 'tra', 'cou', 'pon', 'chè', 'dé', 'gran', 'fou', 'ber', 'ça', 'ni', 'lo', 'ta', 'mi', 'ê', 'quo', 'sur', 'ven', 'ba', 'ro', 'zé', 'pli', 'u', 'o', 'an', 'in'];
  const mots = ['le', 'la', 'de', 'et', 'un', 'une', 'il', 'elle', 'que', 'dans', 'à', 'sur'];
  while (mots.length < taille) {
    const n = 1 + Math.floor(aleatoire() * 4);
    let mot = '';
    for (let i = 0; i < n; i++) mot += syllabes[Math.floor(aleatoire() * syllabes.length)];
    mots.push(mot);
  }
  return mots;
}

function phrases(aleatoire, mots) {
  return (n) => {
    const sortie = [];
    for (let i = 0; i < n; i++) sortie.push(mots[Math.floor(aleatoire() * mots.length)]);
    return sortie.join(' ');
  };
}

const W = 'xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"';
const STYLES = `<?xml version="1.0" encoding="UTF-8" standalone="yes"?><w:styles ${W}>
<w:style w:type="paragraph" w:styleId="Normal"><w:name w:val="Normal"/></w:style>
<w:style w:type="paragraph" w:styleId="Heading1"><w:name w:val="heading 1"/><w:pPr><w:outlineLvl w:val="0"/></w:pPr></w:style>
</w:styles>`;
const RPR = ['', '<w:rPr><w:i/></w:rPr>', '', '<w:rPr><w:b/></w:rPr>', '', '<w:rPr></w:rPr>'];

/**
 * A Word document's XML of about `octets` bytes (UTF-8), as a word processor writes it: each
 * paragraph with its properties and six to ten runs, some in italics or bold; a Heading 1
 * chapter every 400 paragraphs, a "* * *" break every 40.
 */
function documentWord(octets, graine) {
  const aleatoire = hasard(graine);
  const texte = phrases(aleatoire, vocabulaire(aleatoire, 20_000));
  const tete = `<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<w:document ${W}><w:body>`;
  const pied = '<w:sectPr/></w:body></w:document>';
  const encodeur = new TextEncoder();
  const parties = [tete];
  let taille = encodeur.encode(tete + pied).length;
  let paragraphes = 0;
  let mots = 0;
  let chapitres = 0;
  const ppr = '<w:pPr><w:pStyle w:val="Normal"/><w:spacing w:after="120"/><w:jc w:val="both"/></w:pPr>';
  for (;;) {
    let p;
    if (paragraphes % 400 === 0) {
      chapitres++;
      p = `<w:p><w:pPr><w:pStyle w:val="Heading1"/></w:pPr><w:r><w:t>Chapitre ${chapitres}</w:t></w:r></w:p>`;
    } else if (paragraphes % 40 === 0) {
      p = `<w:p>${ppr}<w:r><w:t>* * *</w:t></w:r></w:p>`;
    } else {
      const runs = 6 + Math.floor(aleatoire() * 5);
      let corps = '';
      for (let r = 0; r < runs; r++) {
        const n = 2 + Math.floor(aleatoire() * 8);
        mots += n;
        corps += `<w:r>${RPR[Math.floor(aleatoire() * RPR.length)]}<w:t xml:space="preserve">${texte(n)} </w:t></w:r>`;
      }
      p = `<w:p>${ppr}${corps}</w:p>`;
    }
    const longueur = encodeur.encode(p).length;
    if (taille + longueur > octets) break;
    parties.push(p);
    taille += longueur;
    paragraphes++;
  }
  parties.push(pied);
  return { xml: parties.join(''), paragraphes, mots, chapitres };
}

// An archive laid out as `creerZip` lays it out, its entries compressed with DEFLATE.
function compresser(fichiers) {
  const parties = [];
  const centrales = [];
  let decalage = 0;
  const encodeur = new TextEncoder();
  for (const { nom, contenu } of fichiers) {
    const brut = typeof contenu === 'string' ? encodeur.encode(contenu) : contenu;
    const donnees = deflateRawSync(brut, { level: 6 });
    const crc = crc32(brut);
    const nomOctets = Buffer.from(nom);
    const locale = Buffer.alloc(30);
    locale.writeUInt32LE(0x04034b50, 0); locale.writeUInt16LE(20, 4); locale.writeUInt16LE(0x0800, 6); locale.writeUInt16LE(8, 8);
    locale.writeUInt32LE(crc, 14); locale.writeUInt32LE(donnees.length, 18); locale.writeUInt32LE(brut.length, 22);
    locale.writeUInt16LE(nomOctets.length, 26);
    const centrale = Buffer.alloc(46);
    centrale.writeUInt32LE(0x02014b50, 0); centrale.writeUInt16LE(20, 4); centrale.writeUInt16LE(20, 6); centrale.writeUInt16LE(0x0800, 8);
    centrale.writeUInt16LE(8, 10); centrale.writeUInt32LE(crc, 16); centrale.writeUInt32LE(donnees.length, 20);
    centrale.writeUInt32LE(brut.length, 24); centrale.writeUInt16LE(nomOctets.length, 28); centrale.writeUInt32LE(decalage, 42);
    parties.push(locale, nomOctets, donnees);
    centrales.push(centrale, nomOctets);
    decalage += 30 + nomOctets.length + donnees.length;
  }
  const central = Buffer.concat(centrales);
  const fin = Buffer.alloc(22);
  fin.writeUInt32LE(0x06054b50, 0); fin.writeUInt16LE(fichiers.length, 8); fin.writeUInt16LE(fichiers.length, 10);
  fin.writeUInt32LE(central.length, 12); fin.writeUInt32LE(decalage, 16);
  return Buffer.concat([...parties, central, fin]);
}

const entreesWord = (xml) => [
  { nom: '[Content_Types].xml', contenu: '<?xml version="1.0"?><Types/>' },
  { nom: 'word/styles.xml', contenu: STYLES },
  { nom: 'word/document.xml', contenu: xml },
];

/** The compressed Word document: its XML just under 200 MiB, the file under the file limit. */
function docxCompresse() {
  const doc = documentWord(DECOMPRESSE_MAX - 1_048_576, 1);
  const octets = compresser(entreesWord(doc.xml));
  if (octets.length > TAILLE_FICHIER_MAX) throw new Error(`the compressed document is too big: ${octets.length} bytes`);
  return { nom: 'Grand.docx', octets, contenu: Buffer.byteLength(doc.xml), ...doc };
}

/** The stored Word document (creerZip), just under the file limit. */
function docxStocke() {
  const doc = documentWord(TAILLE_FICHIER_MAX - 4096, 2);
  const octets = creerZip(entreesWord(doc.xml));
  return { nom: 'Stocke.docx', octets, contenu: Buffer.byteLength(doc.xml), ...doc };
}

/** 500,000 words of Markdown: 50 chapters of ten scenes, titled or cut by breaks, some italics. */
function markdown() {
  const aleatoire = hasard(3);
  const texte = phrases(aleatoire, vocabulaire(aleatoire, 20_000));
  const lignes = ['# Le Grand Livre', ''];
  let mots = 0;
  let chapitre = 0;
  let scene = 0;
  while (mots < MOTS_MARKDOWN) {
    if (scene % 10 === 0) lignes.push(`## Chapitre ${++chapitre}`, '');
    if (scene % 2 === 0) lignes.push(`### Scène ${scene + 1}`, '');
    else lignes.push('* * *', '');
    scene++;
    for (let p = 0; p < 12 && mots < MOTS_MARKDOWN; p++) {
      const n = Math.min(80, MOTS_MARKDOWN - mots);
      mots += n;
      const phrase = texte(n);
      lignes.push(p % 3 === 0 ? `*${phrase.slice(0, 20).trim()}* ${phrase.slice(20)}` : phrase, '');
    }
  }
  const contenu = lignes.join('\n');
  return { nom: 'Grand.md', octets: Buffer.from(contenu), contenu: Buffer.byteLength(contenu), mots, chapitres: chapitre };
}

// ---------------------------------------------------------------------------------------------
// Memory and profiles

const Mo = (octets) => `${(octets / 1_048_576).toFixed(1)} MiB`;

/** VmHWM (peak resident memory) of a process, in bytes, or null once it is gone. */
function pic(pid) {
  try {
    const m = /VmHWM:\s+(\d+) kB/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'));
    return m ? Number(m[1]) * 1024 : null;
  } catch {
    return null;
  }
}

// The renderer processes among this script's descendants (the browser is its child).
function rendus(racine) {
  const enfants = new Map();
  for (const d of readdirSync('/proc')) {
    if (!/^\d+$/.test(d)) continue;
    try {
      const stat = readFileSync(`/proc/${d}/stat`, 'utf8');
      const parent = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!enfants.has(parent)) enfants.set(parent, []);
      enfants.get(parent).push(Number(d));
    } catch {
      // gone meanwhile
    }
  }
  const tous = [];
  const pile = [racine];
  while (pile.length > 0) {
    const pid = pile.pop();
    tous.push(pid);
    pile.push(...(enfants.get(pid) ?? []));
  }
  return tous.filter((pid) => {
    try {
      return readFileSync(`/proc/${pid}/cmdline`, 'utf8').includes('--type=renderer');
    } catch {
      return false;
    }
  });
}

// The functions with the most self time in a CPU profile.
function plusLourdes(profilCpu, combien = 8) {
  const parNoeud = new Map(profilCpu.nodes.map((n) => [n.id, n]));
  const temps = new Map();
  const ecarts = profilCpu.timeDeltas;
  profilCpu.samples.forEach((id, i) => {
    const { callFrame: f } = parNoeud.get(id);
    const cle = `${f.functionName || '(anonymous)'} ${f.url.replace(/^.*\//, '')}:${f.lineNumber + 1}`;
    temps.set(cle, (temps.get(cle) ?? 0) + (ecarts[i] ?? 0) / 1000);
  });
  return [...temps].sort((a, b) => b[1] - a[1]).slice(0, combien);
}

// ---------------------------------------------------------------------------------------------
// One import

async function mesurer(navigateur, document) {
  const deja = new Set(rendus(process.pid));
  const k = await ouvrirKorvex(navigateur, { cadreSeul: true });
  try {
    const [rendu] = rendus(process.pid).filter((pid) => !deja.has(pid));
    const fichier = join(k.banc.dossiers.home, document.nom);
    await writeFile(fichier, document.octets);
    if (garder) await writeFile(join(garder, document.nom), document.octets);
    const chemin = join(k.banc.dossiers.home, 'Import.korvex');
    const creation = await k.banc.invoquer('nouveau_livre', { chemin, nouveau: { titre: 'Import', genre: 'roman', chaine: ['Partie 1', 'Chapitre 1', 'Scène 1'] } });
    if ('erreur' in creation) throw new Error(`nouveau_livre: ${creation.erreur}`);

    const cdp = await k.contexte.newCDPSession(k.page);
    await cdp.send('Performance.enable');
    let tas = 0;
    let echantillons = 0;
    let echantillonner = true;
    const echantillonnage = (async () => {
      while (echantillonner) {
        const { metrics } = await cdp.send('Performance.getMetrics');
        tas = Math.max(tas, metrics.find((m) => m.name === 'JSHeapUsedSize')?.value ?? 0);
        echantillons++;
        await new Promise((r) => setTimeout(r, 50));
      }
    })().catch(() => {}); // the page closed on a failure, which is reported below

    const etape = (nom) => k.evaluer((nom) => window.__bancImport.etape(nom), nom);
    await k.evaluer(async () => {
      const { analyserFichier, bilan } = await import('/transfert/import.js');
      const longues = [];
      new PerformanceObserver((l) => longues.push(...l.getEntries())).observe({ type: 'longtask' });
      let ecartImages = 0;
      let enCours = false;
      const suivreImages = async () => {
        let avant = performance.now();
        while (enCours) {
          // The time the frame is drawn, not its scheduled time (which may fall inside a long task).
          const maintenant = await new Promise((r) => requestAnimationFrame(() => r(performance.now())));
          ecartImages = Math.max(ecartImages, maintenant - avant);
          avant = maintenant;
        }
      };
      const etat = {};
      const oublier = () => (window.__banc.commandes.length = 0); // the shim keeps every answer
      window.__bancImport = {
        async etape(nom) {
          // The work starts in a task of the page's own: what the inspector runs is not watched
          // for long tasks.
          await new Promise((r) => setTimeout(r));
          longues.length = 0;
          ecartImages = 0;
          enCours = true;
          const images = suivreImages();
          const debut = performance.now();
          let detail = '';
          if (nom === 'lire') {
            const base64 = await korvex.invoke('lire_fichier', { chemin: etat.fichier });
            oublier();
            const brut = atob(base64);
            etat.octets = new Uint8Array(brut.length);
            for (let i = 0; i < brut.length; i++) etat.octets[i] = brut.charCodeAt(i);
          } else if (nom === 'analyser') {
            etat.chapitres = await analyserFichier(etat.fichier, etat.octets);
            etat.octets = null;
          } else if (nom === 'bilan') {
            // The counts the workshop shows in its question, before the import.
            const b = bilan(etat.chapitres);
            detail = `${b.chapitres} chapters, ${b.scenes} scenes, ${b.mots} words`;
          } else if (nom === 'importer') {
            const reponse = await korvex.invoke('importer', { chemin: etat.chemin, chapitres: etat.chapitres });
            oublier();
            etat.chapitres = null;
            detail = `${reponse.mots} words stored`;
          }
          const ms = performance.now() - debut;
          enCours = false;
          await images;
          // Long tasks are reported a little after they end.
          await new Promise((r) => setTimeout(r, 100));
          return { ms, detail, longue: Math.max(0, ...longues.map((e) => e.duration)), longues: longues.length, ecartImages };
        },
        etat,
      };
    });
    await k.evaluer(([fichier, chemin]) => Object.assign(window.__bancImport.etat, { fichier, chemin }), [fichier, chemin]);

    const resultats = {};
    for (const nom of ['lire', 'analyser', 'bilan', 'importer']) {
      const avecProfil = profil && nom === 'analyser';
      if (avecProfil) {
        await cdp.send('Profiler.enable');
        await cdp.send('Profiler.setSamplingInterval', { interval: 1000 });
        await cdp.send('Profiler.start');
      }
      resultats[nom] = await etape(nom);
      if (avecProfil) resultats[nom].profil = plusLourdes((await cdp.send('Profiler.stop')).profile);
    }
    echantillonner = false;
    await echantillonnage;
    return { resultats, tas, echantillons, rendu: rendu === undefined ? null : pic(rendu), banc: pic(k.banc.pid) };
  } finally {
    await k.fermer();
  }
}

// ---------------------------------------------------------------------------------------------

const fabriques = { docx: docxCompresse, 'docx-stocke': docxStocke, md: markdown };
const choisis = cas === 'tous' ? Object.keys(fabriques) : [cas];
if (garder) await mkdir(garder, { recursive: true });

const navigateur = await lancerChromium();
try {
  for (const nom of choisis) {
    let debut = performance.now();
    const document = fabriques[nom]();
    const faits = [`file ${Mo(document.octets.length)} (${document.octets.length} bytes)`, `content ${Mo(document.contenu)}`];
    if (document.paragraphes) faits.push(`${document.paragraphes} paragraphs`);
    faits.push(`${document.mots} words`, `${document.chapitres} chapters`);
    console.log(`\n== ${nom}: ${faits.join(', ')} (written in ${((performance.now() - debut) / 1000).toFixed(1)} s)`);
    debut = performance.now();
    const m = await mesurer(navigateur, document);
    for (const [etape, r] of Object.entries(m.resultats)) {
      console.log(
        `${etape.padEnd(9)} ${(r.ms / 1000).toFixed(2).padStart(7)} s  longest task ${r.longue.toFixed(0)} ms (${r.longues} long tasks), ` +
          `largest frame gap ${r.ecartImages.toFixed(0)} ms${r.detail ? `  ${r.detail}` : ''}`,
      );
      for (const [fonction, ms] of r.profil ?? []) console.log(`            ${ms.toFixed(0).padStart(6)} ms  ${fonction}`);
    }
    console.log(
      `peak JS heap of the page ${Mo(m.tas)} (${m.echantillons} samples); peak resident memory: renderer ${m.rendu === null ? '?' : Mo(m.rendu)}, ` +
        `korvex-banc ${m.banc === null ? '?' : Mo(m.banc)}; this script ${Mo(process.resourceUsage().maxRSS * 1024)}`,
    );
  }
} finally {
  await navigateur.close();
}
