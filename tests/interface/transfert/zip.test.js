// ZIP archives: what `creerZip` writes reads back, archives made by other tools read, and every
// hostile archive answers one of the two bare codes.
//
// The hostile archives are written by `fabriquer`, a small writer of this test whose every field
// can lie; DEFLATE data comes from node's zlib.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtemp, readFile, rm, writeFile, mkdir } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { deflateRawSync } from 'node:zlib';

import { DECOMPRESSE_MAX, crc32, creerZip, lireZip } from '../../../src/transfert/zip.js';

const texte = (octets) => new TextDecoder().decode(octets);
const octetsDe = (t) => new TextEncoder().encode(t);

// An archive whose entries say what the test wants. Each entry: `nom`, `donnees` (the bytes
// written as the entry's data), and optional lies: `methode` (8 when `deflate`), `drapeaux`,
// `compresse`, `decompresse`, `locale` (the local header's offset in the central header).
// `fin` overrides fields of the end record: `nombre`, `taille`, `debut`; `apres` bytes follow it.
function fabriquer(entrees, { fin = {}, commentaire = new Uint8Array(0), apres = new Uint8Array(0) } = {}) {
  const parties = [];
  const centrales = [];
  let decalage = 0;
  for (const e of entrees) {
    const nom = octetsDe(e.nom);
    const brut = typeof e.donnees === 'string' ? octetsDe(e.donnees) : e.donnees;
    const donnees = e.deflate ? deflateRawSync(brut) : brut;
    const methode = e.methode ?? (e.deflate ? 8 : 0);
    const champs = {
      drapeaux: e.drapeaux ?? 0x0800,
      methode,
      crc: crc32(brut),
      compresse: e.compresse ?? donnees.length,
      decompresse: e.decompresse ?? brut.length,
    };
    const locale = new DataView(new ArrayBuffer(30));
    locale.setUint32(0, 0x04034b50, true);
    locale.setUint16(4, 20, true);
    locale.setUint16(6, champs.drapeaux, true);
    locale.setUint16(8, methode, true);
    locale.setUint32(14, champs.crc, true);
    locale.setUint32(18, champs.compresse, true);
    locale.setUint32(22, champs.decompresse, true);
    locale.setUint16(26, nom.length, true);
    const centrale = new DataView(new ArrayBuffer(46));
    centrale.setUint32(0, 0x02014b50, true);
    centrale.setUint16(8, champs.drapeaux, true);
    centrale.setUint16(10, methode, true);
    centrale.setUint32(16, champs.crc, true);
    centrale.setUint32(20, champs.compresse, true);
    centrale.setUint32(24, champs.decompresse, true);
    centrale.setUint16(28, nom.length, true);
    centrale.setUint32(42, e.locale ?? decalage, true);
    parties.push(new Uint8Array(locale.buffer), nom, donnees);
    centrales.push(new Uint8Array(centrale.buffer), nom);
    decalage += 30 + nom.length + donnees.length;
  }
  const tailleCentrale = centrales.reduce((s, c) => s + c.length, 0);
  const finVue = new DataView(new ArrayBuffer(22));
  finVue.setUint32(0, 0x06054b50, true);
  finVue.setUint16(8, fin.nombre ?? entrees.length, true);
  finVue.setUint16(10, fin.nombre ?? entrees.length, true);
  finVue.setUint32(12, fin.taille ?? tailleCentrale, true);
  finVue.setUint32(16, fin.debut ?? decalage, true);
  finVue.setUint16(20, commentaire.length, true);
  return concatener([...parties, ...centrales, new Uint8Array(finVue.buffer), commentaire, apres]);
}

function concatener(morceaux) {
  const sortie = new Uint8Array(morceaux.reduce((s, m) => s + m.length, 0));
  let p = 0;
  for (const m of morceaux) {
    sortie.set(m, p);
    p += m.length;
  }
  return sortie;
}

// Refused with exactly this bare code, as an Error.
async function refuse(promesse, code, nom) {
  await assert.rejects(promesse, (e) => {
    assert.ok(e instanceof Error, `${nom}: not an Error: ${e}`);
    assert.equal(e.message, code, nom);
    return true;
  });
}

test('CRC-32 gives the standard values', () => {
  const cas = [
    ['', 0],
    ['a', 0xe8b7be43],
    ['123456789', 0xcbf43926],
    ['The quick brown fox jumps over the lazy dog', 0x414fa339],
  ];
  for (const [t, attendu] of cas) assert.equal(crc32(octetsDe(t)), attendu, t);
  assert.equal(crc32(new Uint8Array(32).fill(0xff)), 0xff6cab0b);
});

test('creerZip writes stored entries in order, byte-identical every time, and lireZip reads them back', async () => {
  const fichiers = [
    { nom: 'mimetype', contenu: 'application/epub+zip' },
    { nom: 'OEBPS/Chapitre é.xhtml', contenu: '<p>Été</p>' },
    { nom: 'OEBPS/image.bin', contenu: new Uint8Array([0, 255, 1, 254]) },
    { nom: 'vide', contenu: '' },
  ];
  const zip = creerZip(fichiers);
  assert.deepEqual(creerZip(fichiers), zip);
  const vue = new DataView(zip.buffer);
  assert.equal(vue.getUint32(0, true), 0x04034b50);
  assert.equal(vue.getUint16(6, true), 0x0800);
  assert.equal(vue.getUint16(8, true), 0); // stored
  assert.equal(vue.getUint16(12, true), 0x5821);
  assert.equal(texte(zip.subarray(38, 58)), 'application/epub+zip');
  assert.equal(vue.getUint32(14, true), crc32(octetsDe('application/epub+zip')));

  const lu = await lireZip(zip);
  assert.deepEqual([...lu.keys()], fichiers.map((f) => f.nom));
  assert.equal(texte(lu.get('OEBPS/Chapitre é.xhtml')), '<p>Été</p>');
  assert.deepEqual(lu.get('OEBPS/image.bin'), new Uint8Array([0, 255, 1, 254]));
  assert.equal(lu.get('vide').length, 0);
  // Only what the filter accepts.
  const filtre = await lireZip(zip, (nom) => nom.startsWith('OEBPS/'));
  assert.deepEqual([...filtre.keys()], ['OEBPS/Chapitre é.xhtml', 'OEBPS/image.bin']);
  assert.deepEqual([...(await lireZip(creerZip([]))).keys()], []);
});

test('archives of other tools read, and other tools read ours', async (t) => {
  const dossier = await mkdtemp(join(tmpdir(), 'korvex-zip-'));
  t.after(() => rm(dossier, { recursive: true, force: true }));
  await mkdir(join(dossier, 'word'));
  const document = '<w:document>' + 'Il était une fois. '.repeat(2000) + '</w:document>';
  await writeFile(join(dossier, 'word', 'document.xml'), document);
  await writeFile(join(dossier, '[Content_Types].xml'), '<Types/>');

  const outils = [
    ['zip', ['-q', '-r', '-9', 'zip.docx', 'word', '[Content_Types].xml'], 'zip.docx'],
    ['python3', ['-m', 'zipfile', '-c', 'python.docx', 'word', '[Content_Types].xml'], 'python.docx'],
  ];
  for (const [outil, args, sortie] of outils) {
    const r = spawnSync(outil, args, { cwd: dossier });
    if (r.error || r.status !== 0) {
      t.diagnostic(`${outil} not available: its archive is not tried`);
      continue;
    }
    const lu = await lireZip(new Uint8Array(await readFile(join(dossier, sortie))));
    assert.equal(texte(lu.get('word/document.xml')), document, outil);
    assert.equal(texte(lu.get('[Content_Types].xml')), '<Types/>', outil);
  }

  const nous = join(dossier, 'nous.zip');
  await writeFile(nous, creerZip([{ nom: 'mimetype', contenu: 'application/epub+zip' }, { nom: 'dossier/é.txt', contenu: 'x' }]));
  const verifie = spawnSync('python3', ['-m', 'zipfile', '-t', nous], { encoding: 'utf8' });
  if (!verifie.error) assert.equal(verifie.status, 0, verifie.stderr);
  const unzip = spawnSync('unzip', ['-tq', nous], { encoding: 'utf8' });
  if (!unzip.error) assert.equal(unzip.status, 0, unzip.stdout + unzip.stderr);
});

test('the end record is found behind the longest comment, and not beyond it', async () => {
  const entrees = [{ nom: 'a.txt', donnees: 'A' }];
  const long = await lireZip(fabriquer(entrees, { commentaire: new Uint8Array(65_535).fill(0x20) }));
  assert.equal(texte(long.get('a.txt')), 'A');
  // 65,536 bytes after the record: out of the searched range.
  const trop = fabriquer(entrees, { apres: new Uint8Array(65_536) });
  await refuse(lireZip(trop), 'ZIP_ILLISIBLE', 'end record too far back');
});

test('a later entry of the same name wins; an unknown method fails only when the entry is wanted', async () => {
  const zip = fabriquer([
    { nom: 'word/document.xml', donnees: 'premier' },
    { nom: 'autre.bin', donnees: 'LZMA...', methode: 14 },
    { nom: 'word/document.xml', donnees: 'second', deflate: true },
  ]);
  const lu = await lireZip(zip, (nom) => nom.startsWith('word/'));
  assert.equal(texte(lu.get('word/document.xml')), 'second');
  await refuse(lireZip(zip), 'ZIP_ILLISIBLE', 'LZMA entry wanted');
});

// A DEFLATE stream of `taille` zeros: about a thousandth of that in the archive.
const zeros = (taille) => new Uint8Array(taille);

test('every hostile archive answers a bare code', async () => {
  const deux = [{ nom: 'a.txt', donnees: 'AAAA' }, { nom: 'b.txt', donnees: 'BBBB' }];
  const bon = fabriquer(deux);
  const debutCentral = new DataView(bon.buffer).getUint32(bon.length - 6, true);
  // The bon archive with a 32-bit value changed at `decalage`.
  const change = (zip, decalage, valeur, largeur = 4) => {
    const copie = zip.slice();
    const vue = new DataView(copie.buffer);
    if (largeur === 4) vue.setUint32(decalage, valeur, true);
    else vue.setUint16(decalage, valeur, true);
    return copie;
  };
  const cas = [
    ['empty input', new Uint8Array(0), 'ZIP_ILLISIBLE'],
    ['21 bytes', new Uint8Array(21), 'ZIP_ILLISIBLE'],
    ['only an end record', bon.subarray(bon.length - 22), 'ZIP_ILLISIBLE'],
    ['cut in the middle', bon.subarray(0, 40), 'ZIP_ILLISIBLE'],
    ['cut before the end record', bon.subarray(0, bon.length - 1), 'ZIP_ILLISIBLE'],
    ['central directory past the end', fabriquer(deux, { fin: { debut: 1_000_000 } }), 'ZIP_ILLISIBLE'],
    ['central directory larger than the file', fabriquer(deux, { fin: { taille: 1_000_000 } }), 'ZIP_ILLISIBLE'],
    ['central directory at the start', fabriquer(deux, { fin: { debut: 0 } }), 'ZIP_ILLISIBLE'],
    ['one entry more than there is', fabriquer(deux, { fin: { nombre: 3 } }), 'ZIP_ILLISIBLE'],
    ['one entry less than there is', fabriquer(deux, { fin: { nombre: 1 } }), 'ZIP_ILLISIBLE'],
    ['counts that disagree', change(bon, bon.length - 22 + 8, 1, 2), 'ZIP_ILLISIBLE'],
    ['ZIP64 count marker', fabriquer(deux, { fin: { nombre: 0xffff } }), 'ZIP_ILLISIBLE'],
    ['ZIP64 offset marker', fabriquer(deux, { fin: { debut: 0xffffffff } }), 'ZIP_ILLISIBLE'],
    ['ZIP64 size markers', fabriquer([{ nom: 'a.txt', donnees: 'A', compresse: 0xffffffff, decompresse: 0xffffffff }]), 'ZIP_ILLISIBLE'],
    ['central header without signature', change(bon, debutCentral, 0x12345678), 'ZIP_ILLISIBLE'],
    ['local header without signature', change(bon, 0, 0x12345678), 'ZIP_ILLISIBLE'],
    ['local header past the end', fabriquer([{ nom: 'a.txt', donnees: 'A', locale: 1_000_000 }]), 'ZIP_ILLISIBLE'],
    ['local header inside the central directory', fabriquer([{ nom: 'a.txt', donnees: 'A', locale: 31 + 5 }]), 'ZIP_ILLISIBLE'],
    ['two entries on the same bytes', fabriquer([...deux.slice(0, 1), { nom: 'b.txt', donnees: 'BBBB', locale: 0 }]), 'ZIP_ILLISIBLE'],
    ['data running into the next entry', fabriquer([{ nom: 'a.txt', donnees: 'AAAA', compresse: 20, decompresse: 20 }, deux[1]]), 'ZIP_ILLISIBLE'],
    ['data running past the end', fabriquer([{ nom: 'a.txt', donnees: 'AAAA', compresse: 10_000, decompresse: 10_000 }]), 'ZIP_ILLISIBLE'],
    ['stored sizes that disagree', fabriquer([{ nom: 'a.txt', donnees: 'AAAA', decompresse: 3 }]), 'ZIP_ILLISIBLE'],
    ['encrypted', fabriquer([{ nom: 'a.txt', donnees: 'AAAA', drapeaux: 0x0801 }]), 'ZIP_ILLISIBLE'],
    ['LZMA', fabriquer([{ nom: 'a.txt', donnees: 'AAAA', methode: 14 }]), 'ZIP_ILLISIBLE'],
    ['bzip2', fabriquer([{ nom: 'a.txt', donnees: 'AAAA', methode: 12 }]), 'ZIP_ILLISIBLE'],
    ['damaged DEFLATE data', fabriquer([{ nom: 'a.txt', donnees: new Uint8Array([0xff, 0xff, 0xff, 0xff]), methode: 8, decompresse: 10 }]), 'ZIP_ILLISIBLE'],
    ['DEFLATE data cut short', fabriquer([{ nom: 'a.txt', donnees: deflateRawSync(zeros(5000)).subarray(0, 5), methode: 8, decompresse: 5000 }]), 'ZIP_ILLISIBLE'],
    ['inflating short of its size', fabriquer([{ nom: 'a.txt', donnees: 'x'.repeat(100), deflate: true, decompresse: 101 }]), 'ZIP_ILLISIBLE'],
    // About 10 KB that inflate to 10 MB: refused as soon as the output passes what was declared.
    ['a bomb declaring 1,000 bytes', fabriquer([{ nom: 'a.txt', donnees: zeros(10_000_000), deflate: true, decompresse: 1000 }]), 'ZIP_ILLISIBLE'],
    ['a bomb declaring more than 200 MiB', fabriquer([{ nom: 'a.txt', donnees: zeros(10_000_000), deflate: true, decompresse: DECOMPRESSE_MAX + 1 }]), 'ZIP_TROP_GROS'],
    ['a name climbing out', fabriquer([{ nom: '../../.bashrc', donnees: 'x' }]), 'ZIP_ILLISIBLE'],
    ['a name climbing out in the middle', fabriquer([{ nom: 'word/../../x.xml', donnees: 'x' }]), 'ZIP_ILLISIBLE'],
    ['a name from the root', fabriquer([{ nom: '/etc/passwd', donnees: 'x' }]), 'ZIP_ILLISIBLE'],
    ['a name with a drive', fabriquer([{ nom: 'C:\\Windows\\x.xml', donnees: 'x' }]), 'ZIP_ILLISIBLE'],
    ['a name with backslashes climbing out', fabriquer([{ nom: 'word\\..\\..\\x', donnees: 'x' }]), 'ZIP_ILLISIBLE'],
  ];
  for (const [nom, zip, code] of cas) await refuse(lireZip(zip), code, nom);
  // A name with two points that is not a climb is a name.
  const points = await lireZip(fabriquer([{ nom: 'word/..document..xml', donnees: 'x' }]));
  assert.deepEqual([...points.keys()], ['word/..document..xml']);
});

test('a bomb is cut off while it streams, without waiting for the whole output', async () => {
  // DEFLATE data that gives 4 MB, declaring 1 MB: cut once the output passes 1 MB.
  const donnees = deflateRawSync(zeros(4_000_000));
  const plusieurs = fabriquer([{ nom: 'a.txt', donnees, methode: 8, decompresse: 1_000_000 }]);
  await refuse(lireZip(plusieurs), 'ZIP_ILLISIBLE', 'declared 1 MB');
  // The archive inflates whole when it tells the truth.
  const vrai = await lireZip(fabriquer([{ nom: 'a.txt', donnees, methode: 8, decompresse: 4_000_000 }]));
  assert.equal(vrai.get('a.txt').length, 4_000_000);
});
