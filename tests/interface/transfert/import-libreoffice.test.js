// A Word document as a real word processor writes it: a small manuscript written here as a flat
// OpenDocument text, converted to .docx by LibreOffice (headless, with a profile of its own), then
// read by `analyserFichier` as the page reads what the author brings in. LibreOffice's output
// differs from hand-made fixtures in ways that matter: compressed entries, its own style ids and
// names, empty run properties everywhere, italics and bold from automatic styles.
//
// One conversion for the whole file (LibreOffice takes seconds to start). Without `soffice` on
// the PATH the test is skipped and says so.

import { after, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { promisify } from 'node:util';

import { chargerTextes } from '../../../src/commun/i18n.js';
import { analyserFichier, bilan } from '../../../src/transfert/import.js';

chargerTextes(JSON.parse(await readFile(new URL('../../../src/i18n/fr.json', import.meta.url), 'utf8')), 'fr');

const executer = promisify(execFile);

// Title, two chapters in the Heading 1 style, a scene break between two paragraphs, a titled
// scene in Heading 2, italics, bold and both from automatic styles, a line break inside a
// paragraph, accents, typographic quotes and characters that Markdown would read.
const MANUSCRIT = `<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
  xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
  xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
  xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
  office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.text">
 <office:automatic-styles>
  <style:style style:name="T1" style:family="text"><style:text-properties fo:font-style="italic"/></style:style>
  <style:style style:name="T2" style:family="text"><style:text-properties fo:font-weight="bold"/></style:style>
  <style:style style:name="T3" style:family="text"><style:text-properties fo:font-style="italic" fo:font-weight="bold"/></style:style>
 </office:automatic-styles>
 <office:body>
  <office:text>
   <text:p text:style-name="Title">Le Voyage</text:p>
   <text:h text:style-name="Heading_20_1" text:outline-level="1">Chapitre 1</text:h>
   <text:p text:style-name="Text_20_body">Il était une <text:span text:style-name="T1">fois</text:span> un <text:span text:style-name="T2">château</text:span> hanté.</text:p>
   <text:p text:style-name="Text_20_body">« Déjà ? » dit-elle.</text:p>
   <text:p text:style-name="Text_20_body">* * *</text:p>
   <text:p text:style-name="Text_20_body">Le lendemain, l’été<text:line-break/>arriva.</text:p>
   <text:h text:style-name="Heading_20_1" text:outline-level="1">Chapitre 2</text:h>
   <text:p text:style-name="Text_20_body"><text:span text:style-name="T3">Enfin</text:span> la mer, 3 &lt; 4 et 2*2.</text:p>
   <text:h text:style-name="Heading_20_2" text:outline-level="2">L’arrivée</text:h>
   <text:p text:style-name="Text_20_body">Œuvre <text:span text:style-name="T1">achevée</text:span>.</text:p>
  </office:text>
 </office:body>
</office:document>
`;

const dossier = await mkdtemp(join(tmpdir(), 'korvex-libreoffice-'));
after(() => rm(dossier, { recursive: true, force: true }));

/** The manuscript converted by LibreOffice: { octets } or { absent: why }. */
async function convertir() {
  const source = join(dossier, 'Voyage.fodt');
  await writeFile(source, MANUSCRIT);
  const profil = pathToFileURL(join(dossier, 'profil')).href;
  try {
    // The time limit only guards against a hang; it measures nothing.
    await executer(
      'soffice',
      ['--headless', `-env:UserInstallation=${profil}`, '--convert-to', 'docx', '--outdir', dossier, source],
      { timeout: 300_000 },
    );
  } catch (e) {
    if (e.code === 'ENOENT') return { absent: 'soffice is not on the PATH' };
    throw new Error(`LibreOffice failed to convert the manuscript: ${e.message}\n${e.stderr ?? ''}`);
  }
  return { octets: new Uint8Array(await readFile(join(dossier, 'Voyage.docx'))) };
}

const conversion = await convertir();

test('a Word document written by LibreOffice imports with its chapters, scenes, italics and bold', async (t) => {
  if (conversion.absent) {
    t.skip(`LibreOffice not found (${conversion.absent}): install libreoffice-writer-nogui to run this test`);
    return;
  }
  // The converted file really is LibreOffice's own: a compressed archive, not a stored one.
  const { octets } = conversion;
  assert.equal(new DataView(octets.buffer, octets.byteOffset).getUint16(8, true), 8, 'first entry compressed with DEFLATE');

  const chapitres = await analyserFichier('Voyage.docx', octets);
  // The document's title is the book's, not a chapter.
  assert.deepEqual(chapitres, [
    {
      titre: 'Chapitre 1',
      scenes: [
        { titre: 'Scène 1', texte_md: 'Il était une *fois* un **château** hanté.\n\n« Déjà ? » dit-elle.' },
        { titre: 'Scène 2', texte_md: 'Le lendemain, l’été\\\narriva.' },
      ],
    },
    {
      titre: 'Chapitre 2',
      scenes: [
        { titre: 'Scène 1', texte_md: '***Enfin*** la mer, 3 \\< 4 et 2\\*2.' },
        { titre: 'L’arrivée', texte_md: 'Œuvre *achevée*.' },
      ],
    },
  ]);
  assert.deepEqual(bilan(chapitres), { chapitres: 2, scenes: 4, mots: 23 });
});
