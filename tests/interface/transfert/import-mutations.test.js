// Document analysis against damaged documents: small real Word, Markdown and text documents,
// mutated thousands of times (bytes flipped, pieces of markup inserted, slices cut or repeated,
// the end cut off), must each end with chapters of the promised shape or with one of the codes,
// never another failure and never a hang.
//
// The mutations come from one seed, printed: KORVEX_IMPORT_GRAINE=<seed> replays them. The run
// stops after ITERATIONS documents or about 30 seconds, whichever comes first (the bound is on
// the work done, not an assertion on time).

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';

import { chargerTextes } from '../../../src/commun/i18n.js';
import { analyserFichier, bilan } from '../../../src/transfert/import.js';
import { creerZip } from '../../../src/transfert/zip.js';
import { generateur } from '../../hasard.mjs';

chargerTextes(JSON.parse(await readFile(new URL('../../../src/i18n/fr.json', import.meta.url), 'utf8')), 'fr');

const ITERATIONS = 20_000;
const DUREE_MAX_MS = 30_000;
const CODES = new Set(['IMPORT_FORMAT', 'IMPORT_ILLISIBLE', 'IMPORT_VIDE', 'ZIP_ILLISIBLE', 'ZIP_TROP_GROS']);

// ---------------------------------------------------------------------------------------------
// The documents

const W = 'xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"';
const DOCUMENT = `<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<w:document ${W}><w:body>
<w:p><w:pPr><w:pStyle w:val="Titre"/></w:pPr><w:r><w:t>La Traversée</w:t></w:r></w:p>
<w:p><w:pPr><w:pStyle w:val="Titre1"/></w:pPr><w:r><w:t>Partir</w:t></w:r></w:p>
<w:p><w:r><w:t xml:space="preserve">Il </w:t></w:r><w:r><w:rPr><w:b/></w:rPr><w:t>court</w:t></w:r><w:r><w:rPr><w:i w:val="1"/></w:rPr><w:t xml:space="preserve"> vers le port &amp; la mer</w:t></w:r><w:r><w:tab/><w:t>.</w:t><w:br/><w:t>Suite</w:t></w:r></w:p>
<w:p><w:r><w:t>* * *</w:t></w:r></w:p>
<w:p><w:r><w:t>Le lendemain</w:t></w:r><w:del w:id="1"><w:r><w:delText> jamais</w:delText></w:r></w:del><w:ins w:id="2"><w:r><w:t>, enfin.</w:t></w:r></w:ins></w:p>
<w:p><w:pPr><w:outlineLvl w:val="1"/></w:pPr><w:r><w:t>Au large</w:t></w:r></w:p>
<w:p><w:r><w:rPr><w:b/><w:i/></w:rPr><w:t>Tempête</w:t></w:r><w:r><w:pict><w:txbxContent><w:p><w:r><w:t>encadré</w:t></w:r></w:p></w:txbxContent></w:pict></w:r></w:p>
<w:p><w:pPr><w:pStyle w:val="Heading1"/></w:pPr><w:r><w:t>Revenir &#233;</w:t></w:r></w:p>
<w:p/><w:p><w:r><w:t># 1. [lien] &lt;b&gt;</w:t></w:r></w:p>
<w:sectPr/></w:body></w:document>`;
const STYLES = `<?xml version="1.0"?><w:styles ${W}>
<w:style w:type="paragraph" w:styleId="Titre"><w:name w:val="Title"/></w:style>
<w:style w:type="paragraph" w:styleId="Titre1"><w:name w:val="heading 1"/><w:pPr><w:outlineLvl w:val="0"/></w:pPr></w:style>
<w:style w:type="paragraph" w:styleId="Titre2"><w:name w:val="Titre 2"/></w:style>
</w:styles>`;
const MARKDOWN = `\ufeff# La Traversée

## Partir

Il **court** vers le _port_.
Suite de la ligne.

* * *

### Au large ###

> Une citation
- une liste
1. numérotée

\`\`\`
# dans le code
***
\`\`\`

~~~
code
~~~
Après.

#
Fin.`;
const TEXTE = 'Chapitre 1\r\nIl court vers le port.\r\n\r\n* * *\r\nLe lendemain.\rPrologue\n  Épilogue : la fin\n\u00a0\nUne ligne *étoilée* # et _soulignée_\n';

const docx = (document, styles) =>
  creerZip([
    { nom: '[Content_Types].xml', contenu: '<Types/>' },
    { nom: 'word/document.xml', contenu: document },
    { nom: 'word/styles.xml', contenu: styles },
  ]);

// ---------------------------------------------------------------------------------------------
// Mutations

const encodeur = new TextEncoder();
const MORCEAUX = [
  '<w:p>', '</w:p>', '<w:r>', '</w:r>', '<w:t>', '</w:t>', '<w:t xml:space="preserve">', '<w:b/>', '<w:i w:val="0"/>',
  '<w:rPr>', '</w:rPr>', '<w:pPr>', '</w:pPr>', '<w:del>', '</w:del>', '<w:delText>', '<w:tab/>', '<w:br w:type="page"/>',
  '<w:cr/>', '<w:pStyle w:val="Titre1"/>', '<w:pStyle w:val="heading7"/>', '<w:outlineLvl w:val="0"/>',
  '<w:outlineLvl w:val="x"/>', '<w:style w:styleId="Z">', '<w:name w:val="heading 3"/>', '<!DOCTYPE x>', '<!ENTITY a "b">',
  '&#x10FFFF;', '&#xD800;', '&#99999999;', '&amp;', '&lt;', '&nope;', '&', '<', '>', '"', "'", '# ', '## ', '###### ',
  '***', '* * *', '---', '```', '~~~', '\\', '\\*\\*\\*', '&nbsp;', '\u2042', '\r', '\n', '\r\n', '\u00a0', '\ufeff',
  '\u2028', 'Chapitre 1\n', 'chapter\n', '\u0000', '\uffff', '\ud800', 'é', '🌊',
].map((m) => encodeur.encode(m));

function concatener(...morceaux) {
  const sortie = new Uint8Array(morceaux.reduce((s, m) => s + m.length, 0));
  let p = 0;
  for (const m of morceaux) {
    sortie.set(m, p);
    p += m.length;
  }
  return sortie;
}

function muter(hasard, octets) {
  let o = octets;
  const fois = 1 + hasard.entier(8);
  for (let k = 0; k < fois; k++) {
    const i = hasard.entier(o.length + 1);
    switch (hasard.entier(6)) {
      case 0: // a byte changed
        if (o.length > 0) {
          o = o.slice();
          o[Math.min(i, o.length - 1)] = hasard.pile(0.5) ? hasard.entier(256) : hasard.parmi([0, 0xff, 0x3c, 0x3e, 0x26, 0x23, 0x2a, 0x0d, 0x0a, 0x80]);
        }
        break;
      case 1: // a piece of markup or text inserted
        o = concatener(o.subarray(0, i), hasard.parmi(MORCEAUX), o.subarray(i));
        break;
      case 2: // a slice cut out
        o = concatener(o.subarray(0, i), o.subarray(Math.min(o.length, i + 1 + hasard.entier(64))));
        break;
      case 3: // a slice repeated
        o = concatener(o.subarray(0, i), o.subarray(i, i + 1 + hasard.entier(64)), o.subarray(i));
        break;
      case 4: // the end cut off
        o = o.subarray(0, i);
        break;
      default: // two bytes swapped
        if (o.length > 1) {
          o = o.slice();
          const j = hasard.entier(o.length);
          const k2 = Math.min(i, o.length - 1);
          [o[j], o[k2]] = [o[k2], o[j]];
        }
    }
  }
  return o;
}

// One damaged document: its name and bytes. Word documents are damaged in their XML (then zipped
// whole, to reach the reading of the XML) or in their archive.
function documentAbime(hasard) {
  switch (hasard.entier(5)) {
    case 0:
      return ['Roman.md', muter(hasard, encodeur.encode(MARKDOWN))];
    case 1:
      return ['Roman.txt', muter(hasard, encodeur.encode(TEXTE))];
    case 2: {
      const document = new TextDecoder().decode(muter(hasard, encodeur.encode(DOCUMENT)));
      const styles = hasard.pile(0.3) ? new TextDecoder().decode(muter(hasard, encodeur.encode(STYLES))) : STYLES;
      return ['Roman.docx', docx(document, styles)];
    }
    case 3:
      return ['Roman.docx', muter(hasard, docx(DOCUMENT, STYLES))];
    default:
      return [hasard.parmi(['Roman.markdown', 'Roman.TXT', 'Roman.MD']), muter(hasard, encodeur.encode(hasard.pile(0.5) ? MARKDOWN : TEXTE))];
  }
}

// ---------------------------------------------------------------------------------------------

// The shape `importer` takes: a non-empty list of chapters with non-empty titles, each with
// scenes of a non-empty title and a text.
function verifierForme(chapitres) {
  assert.ok(Array.isArray(chapitres) && chapitres.length > 0, 'no chapters');
  for (const c of chapitres) {
    assert.deepEqual(Object.keys(c), ['titre', 'scenes']);
    assert.ok(typeof c.titre === 'string' && c.titre.trim() !== '', `chapter title ${JSON.stringify(c.titre)}`);
    assert.ok(Array.isArray(c.scenes) && c.scenes.length > 0, 'a chapter without scenes');
    for (const s of c.scenes) {
      assert.deepEqual(Object.keys(s), ['titre', 'texte_md']);
      assert.ok(typeof s.titre === 'string' && s.titre !== '', 'a scene without a title');
      assert.equal(typeof s.texte_md, 'string');
    }
  }
  const b = bilan(chapitres);
  assert.ok(Number.isInteger(b.mots) && b.mots >= 0);
}

test('damaged documents end with chapters or a code, never another failure', { timeout: 120_000 }, async (t) => {
  const graine = Number(process.env.KORVEX_IMPORT_GRAINE ?? Math.floor(Math.random() * 2 ** 31));
  t.diagnostic(`seed ${graine} (replay: KORVEX_IMPORT_GRAINE=${graine})`);
  console.log(`import mutations: seed ${graine}`);
  const hasard = generateur(graine);

  // The documents themselves read.
  for (const [nom, octets] of [['a.md', encodeur.encode(MARKDOWN)], ['a.txt', encodeur.encode(TEXTE)], ['a.docx', docx(DOCUMENT, STYLES)]])
    verifierForme(await analyserFichier(nom, octets));

  const issues = new Map();
  const debut = Date.now();
  let n = 0;
  for (; n < ITERATIONS && Date.now() - debut < DUREE_MAX_MS; n++) {
    const [nom, octets] = documentAbime(hasard);
    let issue;
    try {
      verifierForme(await analyserFichier(nom, octets));
      issue = 'chapters';
    } catch (e) {
      const trace = `seed ${graine}, document ${n} (${nom}, ${octets.length} bytes: ${Buffer.from(octets.subarray(0, 300)).toString('base64')}…)`;
      if (e instanceof assert.AssertionError) throw new Error(`${trace}: ${e.message}`);
      assert.ok(e instanceof Error && CODES.has(e.message), `${trace}: ${e?.stack ?? e}`);
      issue = e.message;
    }
    issues.set(issue, (issues.get(issue) ?? 0) + 1);
  }
  t.diagnostic(`${n} documents: ${[...issues].map(([k, v]) => `${k} ${v}`).join(', ')}`);
  // Both ends were reached: the mutations are neither all harmless nor all fatal.
  assert.ok(issues.get('chapters') > 0 && issues.get('IMPORT_ILLISIBLE') > 0, JSON.stringify([...issues]));
});
