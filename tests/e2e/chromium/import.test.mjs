// The import as the author meets it, in both languages: the workshop asks for a document, reads it
// through the bench, analyses it in the page (a Word document inflated by the browser's own raw
// DEFLATE), asks for confirmation with the counts and adds the chapters, and the blank chapter the
// import replaced comes back from the trash; a document it cannot import is explained in the
// author's language. The workshop runs alone in the bare frame.

import { after, test } from 'node:test';
import assert from 'node:assert/strict';
import { writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import { deflateRawSync } from 'node:zlib';

import { crc32 } from '../../../src/transfert/zip.js';
import { LANGUES, MOMENT, lancerChromium, lireTextes, ouvrirPourTest, verifierPropre } from './harnais.mjs';

const navigateur = await lancerChromium();
after(() => navigateur.close());
const TEXTES = await lireTextes();

// A Word document of its two main entries, compressed as a word processor writes them.
function docx(entrees) {
  const parties = [];
  const centrales = [];
  let decalage = 0;
  for (const [nomTexte, contenu] of entrees) {
    const nom = Buffer.from(nomTexte);
    const brut = Buffer.from(contenu);
    const donnees = deflateRawSync(brut);
    const locale = Buffer.alloc(30);
    locale.writeUInt32LE(0x04034b50, 0); locale.writeUInt16LE(20, 4); locale.writeUInt16LE(8, 8);
    locale.writeUInt32LE(crc32(brut), 14); locale.writeUInt32LE(donnees.length, 18); locale.writeUInt32LE(brut.length, 22);
    locale.writeUInt16LE(nom.length, 26);
    const centrale = Buffer.alloc(46);
    centrale.writeUInt32LE(0x02014b50, 0); centrale.writeUInt16LE(20, 6); centrale.writeUInt16LE(8, 10);
    centrale.writeUInt32LE(crc32(brut), 16); centrale.writeUInt32LE(donnees.length, 20); centrale.writeUInt32LE(brut.length, 24);
    centrale.writeUInt16LE(nom.length, 28); centrale.writeUInt32LE(decalage, 42);
    parties.push(locale, nom, donnees);
    centrales.push(centrale, nom);
    decalage += 30 + nom.length + donnees.length;
  }
  const central = Buffer.concat(centrales);
  const fin = Buffer.alloc(22);
  fin.writeUInt32LE(0x06054b50, 0); fin.writeUInt16LE(entrees.length, 8); fin.writeUInt16LE(entrees.length, 10);
  fin.writeUInt32LE(central.length, 12); fin.writeUInt32LE(decalage, 16);
  return Buffer.concat([...parties, central, fin]);
}

const W = 'xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"';
const p = (texte, { style, rPr = '' } = {}) =>
  `<w:p>${style ? `<w:pPr><w:pStyle w:val="${style}"/></w:pPr>` : ''}<w:r>${rPr ? `<w:rPr>${rPr}</w:rPr>` : ''}<w:t xml:space="preserve">${texte}</w:t></w:r></w:p>`;
// Two chapters, the first of two scenes; a title holding markup, shown as text.
const DOCUMENT = `<?xml version="1.0" encoding="UTF-8"?><w:document ${W}><w:body>${[
  p('Le Voyage', { style: 'Title' }),
  p('Le &lt;b&gt;départ&lt;/b&gt;', { style: 'Heading1' }),
  p('Il était une fois.', { rPr: '<w:i/>' }),
  p('* * *'),
  p('Le lendemain, la mer.'),
  p('&lt;img src=x onerror=alert(1)&gt;', { style: 'Heading1' }),
  p('Enfin.', { rPr: '<w:b/>' }),
].join('')}</w:body></w:document>`;

const dialogues = async (k, op) => (await k.journal()).filter((j) => j.op === op).map((j) => j.args);

/** A new book (one blank scene) shown in the workshop; answers { k, chemin }. */
async function ouvrirAtelier(t, locale) {
  const k = await ouvrirPourTest(navigateur, t, { cadreSeul: true, locale, contexte: { viewport: { width: 1280, height: 860 } }, horloge: MOMENT });
  const chemin = join(k.banc.dossiers.home, 'Roman.korvex');
  await k.bancOk('nouveau_livre', { chemin, nouveau: { titre: 'Roman', genre: 'roman', chaine: ['Partie 1', 'Chapitre 1', 'Scène 1'] } });
  await k.bancOk('fermer_livre');
  await k.evaluer(async (chemin) => {
    document.getElementById('ouverture')?.remove();
    const m = await import('/atelier/atelier.js');
    window.__m = m;
    m.preparerAtelier(() => '/livres');
    await m.afficherLivre(await korvex.invoke('ouvrir_livre', { chemin, mode: 'normal' }));
  }, chemin);
  return { k, chemin };
}

for (const [langue, locale] of LANGUES) {
  const textes = TEXTES[langue];
  const remplir = (cle, valeurs) => textes[cle].replace(/\{(\w+)\}/g, (_, n) => String(valeurs[n]));

  test(`a Word document becomes chapters and scenes after the author confirms the counts (${langue})`, async (t) => {
    const { k } = await ouvrirAtelier(t, locale);
    const fichier = join(k.banc.dossiers.home, 'Voyage.docx');
    await writeFile(fichier, docx([['word/document.xml', DOCUMENT]]));
    await k.repondre(fichier, true);
    await k.evaluer(() => window.__m.importerManuscrit());

    const [ouverture] = await dialogues(k, 'dialogue.open');
    assert.equal(ouverture[0].title, textes['import.titre']);
    assert.deepEqual(ouverture[0].filters, [{ name: textes['import.fichiers'], extensions: ['docx', 'md', 'txt'] }]);
    const [question] = await dialogues(k, 'dialogue.ask');
    const chapitre = textes['genres.roman.niveaux.1'].toLowerCase();
    assert.equal(question[0], remplir('import.question', { chapitres: 2, chapitre, scenes: 3, mots: 9 }));

    const [importer] = (await k.envoyes('importer')).map((c) => c.args.chapitres);
    assert.deepEqual(importer, [
      {
        titre: 'Le <b>départ</b>',
        scenes: [
          { titre: remplir('import.scene_n', { n: 1 }), texte_md: '*Il était une fois.*' },
          { titre: remplir('import.scene_n', { n: 2 }), texte_md: 'Le lendemain, la mer.' },
        ],
      },
      { titre: '<img src=x onerror=alert(1)>', scenes: [{ titre: remplir('import.scene_n', { n: 1 }), texte_md: '**Enfin.**' }] },
    ]);
    // The blank chapter went to the trash; the first imported scene is open, in italics.
    await k.page.waitForFunction(() => document.querySelector('#editeur .texte em')?.textContent === 'Il était une fois.');
    const lignes = await k.evaluer(() => [...document.querySelectorAll('#arbre .ligne')].map((l) => l.textContent.trim()));
    // Each line: its title, then its words.
    const [s1, s2] = [1, 2].map((n) => remplir('import.scene_n', { n }));
    assert.deepEqual(lignes, ['▾Partie 19', '▾Le <b>départ</b>8', `${s1}4`, `${s2}4`, '▾<img src=x onerror=alert(1)>1', `${s1}1`]);
    assert.equal(await k.evaluer(() => document.querySelector('#arbre img')), null);
    assert.equal((await k.bancOk('corbeille')).length, 1);

    // The replaced blank chapter comes back from the trash beside the imported ones.
    await k.evaluer(() => window.__m.ouvrirLaCorbeille());
    await k.page
      .locator('dialog.fenetre-corbeille li', { has: k.page.locator('b', { hasText: 'Chapitre 1' }) })
      .getByRole('button', { name: textes['corbeille.restaurer'], exact: true })
      .click();
    await k.page.waitForFunction(() => [...document.querySelectorAll('#arbre .ligne')].some((l) => l.textContent.includes('Chapitre 1')));
    const restaurees = await k.evaluer(() => [...document.querySelectorAll('#arbre .ligne')].map((l) => l.textContent.trim()));
    // Back in its place, first in the part, with its blank scene.
    assert.deepEqual(restaurees, [lignes[0], '▾Chapitre 10', 'Scène 10', ...lignes.slice(1)]);
    assert.deepEqual(await k.bancOk('corbeille'), []);
    await verifierPropre(k);
  });

  test(`a document that cannot be imported is explained and nothing is added (${langue})`, async (t) => {
    const { k } = await ouvrirAtelier(t, locale);
    const cas = [
      ['Roman.odt', 'PK', 'import.format'],
      ['Roman.docx', 'Ceci n’est pas une archive.', 'import.illisible'],
      ['Vide.txt', '\r\n  \r\n', 'import.vide'],
    ];
    for (const [nom, contenu, cle] of cas) {
      const fichier = join(k.banc.dossiers.home, nom);
      await writeFile(fichier, contenu);
      await k.repondre(fichier, undefined);
      await k.evaluer(() => window.__m.importerManuscrit());
      const message = (await dialogues(k, 'dialogue.message')).at(-1);
      assert.equal(message[0], textes[cle], nom);
    }
    assert.deepEqual(await k.envoyes('importer'), []);
    assert.deepEqual(await dialogues(k, 'dialogue.ask'), []);
    await verifierPropre(k);
  });
}
