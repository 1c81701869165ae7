// The export blocks: which titles, scenes and breaks an export keeps, in which order, the names
// given to untitled nodes, and the slices in which the builders work.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';

import { construireArbre } from '../../../../src/manuscrit/arbre.js';
import { blocsExport, OPTIONS_DEFAUT, parcourirParTranches, PAS, TEXTE_PAR_TRANCHE, titreDuBloc, titreDuLivre } from '../../../../src/transfert/export/commun.js';
import { chargerTextes, superposer } from '../../../../src/commun/i18n.js';

const lireTable = async (nom) => JSON.parse(await readFile(new URL(`../../../../src/i18n/${nom}.json`, import.meta.url), 'utf8'));
const fr = await lireTable('fr');
const en = superposer(fr, await lireTable('en'));
chargerTextes(fr, 'fr');

const ROMAN = { titre: 'R', genre: 'roman', niveaux: 3 };
// Part P1 > chapters C1 (scenes s1 finished, s2 not, s3 finished) and C2 (s4 not finished);
// part P2 > chapter C3 (s5 finished).
const NOEUDS = [
  { id: 1, parent_id: null, niveau: 0, ordre: 1, titre: 'P1' },
  { id: 2, parent_id: 1, niveau: 1, ordre: 1, titre: 'C1' },
  { id: 3, parent_id: 2, niveau: 2, ordre: 1, titre: 's1', statut: 'termine' },
  { id: 4, parent_id: 2, niveau: 2, ordre: 2, titre: 's2', statut: 'en_cours' },
  { id: 5, parent_id: 2, niveau: 2, ordre: 3, titre: 's3', statut: 'termine' },
  { id: 6, parent_id: 1, niveau: 1, ordre: 2, titre: 'C2' },
  { id: 7, parent_id: 6, niveau: 2, ordre: 1, titre: 's4', statut: 'Termine' },
  { id: 8, parent_id: null, niveau: 0, ordre: 2, titre: 'P2' },
  { id: 9, parent_id: 8, niveau: 1, ordre: 1, titre: 'C3' },
  { id: 10, parent_id: 9, niveau: 2, ordre: 1, titre: 's5', statut: 'termine' },
];
const TEXTES = new Map([[3, 'un'], [4, 'deux'], [5, 'trois'], [10, 'cinq']]);

// A block list in short: "T0:P1" a title, "S3:un" a scene, "|* * *" a break, "V:…" the empty export.
const court = (blocs) =>
  blocs.map((b) =>
    b.type === 'titre' ? `T${b.niveau}:${b.texte}` : b.type === 'scene' ? `S${b.id}:${b.md}` : b.type === 'separateur' ? `|${b.texte}` : `V:${b.texte}`,
  );

test('blocsExport keeps titles, scenes and breaks after the options', () => {
  const vide = ['V:Rien à exporter : aucune scène ne correspond aux options choisies.'];
  const cas = [
    ['defaults: container titles, breaks between scenes of one chapter', {}, ['T0:P1', 'T1:C1', 'S3:un', '|* * *', 'S4:deux', '|* * *', 'S5:trois', 'T1:C2', 'S7:', 'T0:P2', 'T1:C3', 'S10:cinq']],
    ['finished only: no break before the first kept scene, empty chapters and parts gone', { seulementTerminees: true }, ['T0:P1', 'T1:C1', 'S3:un', '|* * *', 'S5:trois', 'T0:P2', 'T1:C3', 'S10:cinq']],
    ['scene titles on, containers off, blank-line break', { titres: [false, false, true], separateur: '' }, ['T2:s1', 'S3:un', '|', 'T2:s2', 'S4:deux', '|', 'T2:s3', 'S5:trois', 'T2:s4', 'S7:', 'T2:s5', 'S10:cinq']],
    ['no break at all', { separateur: null, portee: 2 }, ['T1:C1', 'S3:un', 'S4:deux', 'S5:trois']],
    ['a chapter as scope keeps its own title', { portee: 9, separateur: '#' }, ['T1:C3', 'S10:cinq']],
    ['a scene as scope', { portee: 4 }, ['S4:deux']],
    ['a scope not in the tree', { portee: 99 }, vide],
    ['nothing finished in scope', { portee: 6, seulementTerminees: true }, vide],
  ];
  const racines = construireArbre(NOEUDS);
  for (const [nom, options, attendu] of cas) assert.deepEqual(court(blocsExport(ROMAN, racines, TEXTES, options)), attendu, nom);
  assert.deepEqual(court(blocsExport(ROMAN, [], TEXTES)), vide, 'an empty book');
  // The texts may also come as a plain object, as JSON gives them.
  assert.deepEqual(court(blocsExport(ROMAN, racines, { 10: 'cinq' }, { portee: 9 })), ['T1:C3', 'S10:cinq']);
  assert.ok(Object.isFrozen(OPTIONS_DEFAUT));
});

test('titles carry the rank of their node among the nodes of its level in the whole book', () => {
  const blocs = blocsExport(ROMAN, construireArbre(NOEUDS), TEXTES, { titres: [true, true, true], portee: 8 });
  assert.deepEqual(
    blocs.filter((b) => b.type === 'titre').map((b) => [b.niveau, b.numero]),
    [[0, 2], [1, 3], [2, 5]],
  );
});

test('an untitled book, part, chapter or scene is named after its kind, in the interface language', () => {
  const cas = [
    ['fr', { titre: '', genre: 'roman' }, { niveau: 1, texte: '', numero: 3 }, 'Roman', 'Chapitre 3'],
    ['fr', { titre: ' \t', genre: 'nouvelle' }, { niveau: 0, texte: '  ', numero: 2 }, 'Nouvelle / recueil', 'Nouvelle 2'],
    ['en', { titre: '', genre: 'roman' }, { niveau: 2, texte: '', numero: 12 }, 'Novel', 'Scene 12'],
    ['en', { titre: '', genre: 'jeunesse' }, { niveau: 0, texte: '' }, 'Children’s / YA novel', 'Chapter 1'],
    // Only characters that the documents drop: as empty as no title.
    ['fr', { titre: '\u0001\uFFFF', genre: 'roman' }, { niveau: 0, texte: '\u000B \u0007', numero: 4 }, 'Roman', 'Partie 4'],
    // A title of its own is kept as typed, spaces included.
    ['fr', { titre: ' Mon livre ', genre: 'roman' }, { niveau: 1, texte: ' Ch. 1 ', numero: 3 }, ' Mon livre ', ' Ch. 1 '],
  ];
  for (const [langue, livre, bloc, titreLivre, titreBloc] of cas) {
    chargerTextes(langue === 'en' ? en : fr, langue);
    assert.equal(titreDuLivre(livre), titreLivre);
    assert.equal(titreDuBloc(livre, bloc), titreBloc);
  }
  chargerTextes(fr, 'fr');
});

test('parcourirParTranches handles every block in order, pausing after so many blocks or so much text', async () => {
  const courts = (n) => Array.from({ length: n }, (_, i) => ({ type: 'titre', texte: String(i) }));
  const longs = (n) => Array.from({ length: n }, () => ({ type: 'scene', md: 'x'.repeat(TEXTE_PAR_TRANCHE / 2) }));
  const cas = [
    ['many short blocks', courts(PAS * 2 + 5), [PAS, PAS * 2, PAS * 2 + 5]],
    ['a few long scenes', longs(5), [2, 4, 5]],
    ['one block', courts(1), [1]],
    ['nothing', [], [0]],
  ];
  for (const [nom, blocs, pauses] of cas) {
    const vus = [];
    const progres = [];
    let tours = 0;
    const compteur = setInterval(() => tours++, 0);
    await parcourirParTranches(blocs, (b, i) => vus.push([b, i]), (fait, total) => progres.push([fait, total]));
    clearInterval(compteur);
    assert.deepEqual(vus, blocs.map((b, i) => [b, i]), nom);
    assert.deepEqual(progres, pauses.map((fait) => [fait, blocs.length]), nom);
    if (pauses.length > 1) assert.ok(tours > 0, `${nom}: other tasks ran between the slices`);
  }
  await parcourirParTranches(courts(3), () => {}); // without a progress callback
});
