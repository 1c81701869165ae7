// ZIP archives without a library: reading serves the import of Word documents, writing the EPUB
// export. Pure: no disk, no backend; the one outside facility is the web view's raw DEFLATE
// decompression (`DecompressionStream('deflate-raw')`).
//
// (1) `creerZip` writes stored entries in the order given, with a fixed date and time, no extra
//     fields, no comment and no 64-bit extensions: the same files always give the same bytes.
// (2) `lireZip` reads archives that come from anywhere. Every way an archive can lie answers one
//     of two bare codes, never a hang and never another failure:
//     - "ZIP_ILLISIBLE": no end record; a count, offset or size that points outside the input or
//       disagrees with the central directory's own size; ZIP64 markers; a central or local header
//       without its signature; a wanted entry whose data overlaps another's or the central
//       directory, that is encrypted, compressed by another method than stored or DEFLATE, whose
//       DEFLATE data is damaged, or that does not inflate to exactly its declared size; a name
//       that is absolute or climbs out with "..".
//     - "ZIP_TROP_GROS": a wanted entry that declares, or inflates to, more than 200 MiB.
// (3) Inflating streams and counts: an entry stops as soon as its output passes what it declared
//     (itself at most 200 MiB), so a small bomb is refused after a few chunks, whatever it holds.
// (4) Only the entries that `garder` accepts are inflated; the others are checked by name only.
// (5) The stream inflates each written chunk at once, and its output comes to the reader as
//     promises settle, all within one task of the page: inflating 200 MiB that way holds the
//     page for a second. The data is written in slices of 64 KiB and the reader lets the event
//     loop in every TRANCHE_MS of work, so that the page keeps drawing and answering meanwhile.

/** The most bytes that one entry may inflate to. */
export const DECOMPRESSE_MAX = 209_715_200;

const SIGNATURE_LOCALE = 0x04034b50;
const SIGNATURE_CENTRALE = 0x02014b50;
const SIGNATURE_FIN = 0x06054b50;
const DATE_FIXE = 0x5821; // 1 January 2024
const UTF8 = 0x0800;

const TABLE_CRC = (() => {
  const table = new Uint32Array(256);
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    table[n] = c >>> 0;
  }
  return table;
})();

/** The standard CRC-32 of `octets`, as an unsigned 32-bit number. */
export function crc32(octets) {
  let c = 0xffffffff;
  for (let i = 0; i < octets.length; i++) c = TABLE_CRC[(c ^ octets[i]) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

const encodeur = new TextEncoder();

/**
 * The bytes of an archive holding `fichiers` stored, in their order (1 above).
 * @param {{ nom: string, contenu: string | Uint8Array }[]} fichiers
 * @returns {Uint8Array}
 */
export function creerZip(fichiers) {
  const entrees = fichiers.map(({ nom, contenu }) => {
    const donnees = typeof contenu === 'string' ? encodeur.encode(contenu) : contenu;
    return { nom: encodeur.encode(nom), donnees, crc: crc32(donnees) };
  });
  const tailleLocale = entrees.reduce((s, e) => s + 30 + e.nom.length + e.donnees.length, 0);
  const tailleCentrale = entrees.reduce((s, e) => s + 46 + e.nom.length, 0);
  const sortie = new Uint8Array(tailleLocale + tailleCentrale + 22);
  const vue = new DataView(sortie.buffer);
  let p = 0;
  const u16 = (v) => { vue.setUint16(p, v, true); p += 2; };
  const u32 = (v) => { vue.setUint32(p, v, true); p += 4; };
  const octets = (o) => { sortie.set(o, p); p += o.length; };

  const decalages = [];
  for (const e of entrees) {
    decalages.push(p);
    u32(SIGNATURE_LOCALE); u16(20); u16(UTF8); u16(0); u16(0); u16(DATE_FIXE);
    u32(e.crc); u32(e.donnees.length); u32(e.donnees.length); u16(e.nom.length); u16(0);
    octets(e.nom);
    octets(e.donnees);
  }
  entrees.forEach((e, i) => {
    u32(SIGNATURE_CENTRALE); u16(20); u16(20); u16(UTF8); u16(0); u16(0); u16(DATE_FIXE);
    u32(e.crc); u32(e.donnees.length); u32(e.donnees.length); u16(e.nom.length);
    u16(0); u16(0); u16(0); u16(0); u32(0); u32(decalages[i]);
    octets(e.nom);
  });
  u32(SIGNATURE_FIN); u16(0); u16(0); u16(entrees.length); u16(entrees.length);
  u32(tailleCentrale); u32(tailleLocale); u16(0);
  return sortie;
}

// The longest stretch of inflating between two returns to the event loop, and the compressed
// bytes written to the stream at a time (5 above).
const TRANCHE_MS = 25;
const TRANCHE_ENTREE = 65_536;

const illisible = () => new Error('ZIP_ILLISIBLE');
const tropGros = () => new Error('ZIP_TROP_GROS');
const decodeur = new TextDecoder('utf-8');

// A name that would lead out of the archive if anyone ever wrote it to disk: absolute (from the
// root, a drive or a share) or climbing with "..".
function nomHostile(nom) {
  if (/^[/\\]/.test(nom) || /^[A-Za-z]:/.test(nom)) return true;
  return nom.split(/[/\\]/).includes('..');
}

/**
 * The entries of an archive that `garder` accepts, by name (2 to 4 above).
 * @param {Uint8Array} octets
 * @param {(nom: string) => boolean} [garder]
 * @returns {Promise<Map<string, Uint8Array>>}
 */
export async function lireZip(octets, garder = () => true) {
  const taille = octets.length;
  const vue = new DataView(octets.buffer, octets.byteOffset, octets.byteLength);
  // Every read is checked against the input: nothing is ever read past its end.
  const lire = (decalage, largeur) => {
    if (decalage < 0 || decalage + largeur > taille) throw illisible();
    return largeur === 2 ? vue.getUint16(decalage, true) : vue.getUint32(decalage, true);
  };

  // The end record: the first hit from the end, within the largest comment.
  let fin = -1;
  for (let i = taille - 22; i >= Math.max(0, taille - 65_557); i--) {
    if (vue.getUint32(i, true) === SIGNATURE_FIN) {
      fin = i;
      break;
    }
  }
  if (fin < 0) throw illisible();
  const nombre = lire(fin + 10, 2);
  const tailleCentrale = lire(fin + 12, 4);
  const debutCentral = lire(fin + 16, 4);
  // ZIP64 leaves these markers here; this reader knows no 64-bit records.
  if (nombre === 0xffff || tailleCentrale === 0xffffffff || debutCentral === 0xffffffff) throw illisible();
  const finCentrale = debutCentral + tailleCentrale;
  if (finCentrale > fin || lire(fin + 8, 2) !== nombre) throw illisible();

  const voulues = [];
  let p = debutCentral;
  for (let k = 0; k < nombre; k++) {
    if (lire(p, 4) !== SIGNATURE_CENTRALE) throw illisible();
    const drapeaux = lire(p + 8, 2);
    const methode = lire(p + 10, 2);
    const compresse = lire(p + 20, 4);
    const decompresse = lire(p + 24, 4);
    const longueurNom = lire(p + 28, 2);
    const longueurs = longueurNom + lire(p + 30, 2) + lire(p + 32, 2);
    const locale = lire(p + 42, 4);
    if (p + 46 + longueurs > finCentrale) throw illisible();
    const nom = decodeur.decode(octets.subarray(p + 46, p + 46 + longueurNom));
    p += 46 + longueurs;
    if (nomHostile(nom)) throw illisible();
    if (!garder(nom)) continue;
    if ([compresse, decompresse, locale].includes(0xffffffff)) throw illisible();
    if (drapeaux & 1) throw illisible(); // encrypted
    if (methode !== 0 && methode !== 8) throw illisible();
    if (decompresse > DECOMPRESSE_MAX) throw tropGros();
    if (lire(locale, 4) !== SIGNATURE_LOCALE) throw illisible();
    const debut = locale + 30 + lire(locale + 26, 2) + lire(locale + 28, 2);
    const finDonnees = debut + compresse;
    // The data lies before the central directory, whole.
    if (finDonnees > debutCentral) throw illisible();
    if (methode === 0 && compresse !== decompresse) throw illisible();
    voulues.push({ nom, methode, locale, debut, finDonnees, decompresse });
  }
  // The count and the directory's size must agree: one more or one less entry is a lie.
  if (p !== finCentrale) throw illisible();

  // No two wanted entries share a byte: overlapping entries are how a small archive pretends to
  // hold many large ones.
  const parDebut = [...voulues].sort((a, b) => a.locale - b.locale);
  for (let i = 1; i < parDebut.length; i++) if (parDebut[i].locale < parDebut[i - 1].finDonnees) throw illisible();

  const entrees = new Map();
  for (const e of voulues) {
    const donnees = octets.subarray(e.debut, e.finDonnees);
    entrees.set(e.nom, e.methode === 0 ? donnees.slice() : await decompresser(donnees, e.decompresse));
  }
  return entrees;
}

/**
 * Raw DEFLATE data inflated to exactly `attendus` bytes, streamed and counted (3 above).
 * @param {Uint8Array} donnees
 * @param {number} attendus the size the entry declares, at most DECOMPRESSE_MAX
 * @returns {Promise<Uint8Array>}
 */
async function decompresser(donnees, attendus) {
  const flux = new DecompressionStream('deflate-raw');
  const ecrivain = flux.writable.getWriter();
  // Not awaited: the writer waits for the reader below to take the output. The data goes in
  // slices because the stream inflates a whole written chunk in one step (5 above).
  (async () => {
    for (let i = 0; i < donnees.length; i += TRANCHE_ENTREE) await ecrivain.write(donnees.subarray(i, i + TRANCHE_ENTREE));
    await ecrivain.close();
  })().catch(() => {});
  const lecteur = flux.readable.getReader();
  const morceaux = [];
  let total = 0;
  let debut = performance.now();
  try {
    for (;;) {
      const { done, value } = await lecteur.read();
      if (done) break;
      total += value.length;
      if (total > DECOMPRESSE_MAX) throw tropGros();
      if (total > attendus) throw illisible();
      morceaux.push(value);
      if (performance.now() - debut >= TRANCHE_MS) {
        await new Promise((r) => setTimeout(r));
        debut = performance.now();
      }
    }
  } catch (e) {
    lecteur.cancel().catch(() => {});
    throw e.message === 'ZIP_TROP_GROS' ? e : illisible();
  }
  if (total !== attendus) throw illisible();
  const sortie = new Uint8Array(total);
  let p = 0;
  for (const m of morceaux) {
    sortie.set(m, p);
    p += m.length;
  }
  return sortie;
}
