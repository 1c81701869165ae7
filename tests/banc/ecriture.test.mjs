// The backend reads the Markdown that the editor writes as the editor does: its search scans the
// very characters the editor shows, and the word count it stores is the editor's live count.
//
// Documents are drawn from the seeded grammar of tests/documents.mjs (the seed is printed, and
// KORVEX_GRAINE replays one), written by the page's writer, saved as a scene through the bench,
// then searched for as a whole between two marks that only the first and last paragraphs hold.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import vm from 'node:vm';

import { motsDuDocument, sequence } from '../../src/manuscrit/editeur.js';
import { creerEcriture } from '../../src/manuscrit/ecriture.js';
import { documentAuHasard } from '../documents.mjs';
import { demarrerBanc } from './pilote.mjs';

const bibliotheque = vm.createContext({});
vm.runInContext(readFileSync(new URL('../../src/lib/editeur.js', import.meta.url), 'utf8'), bibliotheque);
const B = bibliotheque.KorvexEditeur;
const { schema, defaultMarkdownParser: lecteur } = B.markdown;
const ecriture = creerEcriture(B);

const exact = { casse: true, mot_entier: false, sans_accents: false };
const paragraphe = (t) => schema.node('paragraph', null, [schema.text(t)]);

test("the backend's search and word count read the editor's written forms as the editor shows them", async () => {
  const graine = Number(process.env.KORVEX_GRAINE ?? Math.floor(Math.random() * 2 ** 31));
  console.log(`graine ${graine} (KORVEX_GRAINE=${graine} pour rejouer)`);
  const banc = await demarrerBanc();
  const chemin = join(banc.dossiers.racine, 'Roman.korvex');
  assert.ok('ok' in (await banc.cmd('nouveau_livre', { chemin, nouveau: { titre: 'R', genre: 'roman', chaine: ['Chapitre', 'Scène'] } })));
  const { ok: arbre } = await banc.cmd('arbre_livre');
  const scene = arbre.find((n) => n.niveau === 1).id;

  const echecs = [];
  for (let n = 0; n < 150 && echecs.length < 5; n++) {
    // Links are left out: the backend counts the words of an address and a title, which the
    // editor does not show, as it always has.
    const tire = documentAuHasard(schema, graine + n, { liens: false });
    const blocs = [paragraphe('§')];
    tire.forEach((b) => blocs.push(b));
    blocs.push(paragraphe('¤'));
    const document = schema.node('doc', null, blocs);
    const texteMd = ecriture.serialize(document);
    const montre = lecteur.parse(texteMd);
    const { ok: mots } = await banc.cmd('enregistrer_texte', { chemin, id: scene, titre: 'S', texteMd });
    const { ok: coups } = await banc.cmd('rechercher', { requete: sequence(montre).texte, options: exact });
    const trouve = coups.filter((c) => c.champ === 'texte').length === 1;
    // A numbered list's numbers are words of the Markdown, not of the editor's text. A code
    // span whose text begins or ends with a backtick is written with a space inside each fence,
    // which the backend reads as a word's end: it is left out of the count.
    let numeros = 0;
    let codeABord = false;
    montre.descendants((b) => {
      if (b.type.name === 'ordered_list') numeros += b.childCount;
      if (b.isText && b.marks.some((m) => m.type.name === 'code') && /^`|`$/.test(b.text)) codeABord = true;
    });
    if (!trouve || (!codeABord && mots !== motsDuDocument(montre) + numeros)) {
      echecs.push({ graine: graine + n, texteMd, trouve, mots, editeur: motsDuDocument(montre) + numeros });
    }
  }
  await banc.fermer();
  assert.deepEqual(echecs, [], `graine ${graine}`);
});
