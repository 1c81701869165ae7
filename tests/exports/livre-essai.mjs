// The book that the export tests hand to every format: two parts, chapters, scenes with italics,
// bold, a quote, lists, a line break, French punctuation with its narrow no-break spaces, Greek,
// Cyrillic, Japanese and Arabic text, an emoji, characters XML forbids, and untitled nodes at every level.
// Each scene carries a word of its own (SCENEA … SCENEF) so that a reader's output can be checked
// for every scene, in order.

export const LIVRE = Object.freeze({ titre: 'Le Livre d’essai & <compagnie>', genre: 'roman', niveaux: 3, auteur: 'Anne Autrice' });

export const NOEUDS = [
  { id: 1, parent_id: null, niveau: 0, ordre: 1, titre: 'Le départ', statut: '' },
  { id: 2, parent_id: 1, niveau: 1, ordre: 1, titre: 'Tom &amp; Jerry', statut: '' },
  { id: 3, parent_id: 2, niveau: 2, ordre: 1, titre: 'Arrivée', statut: 'termine' },
  { id: 4, parent_id: 2, niveau: 2, ordre: 2, titre: '', statut: 'termine' },
  { id: 5, parent_id: 1, niveau: 1, ordre: 2, titre: '', statut: '' },
  { id: 6, parent_id: 5, niveau: 2, ordre: 1, titre: 'Ailleurs', statut: '' },
  { id: 7, parent_id: null, niveau: 0, ordre: 2, titre: '', statut: '' },
  { id: 8, parent_id: 7, niveau: 1, ordre: 1, titre: 'Retour', statut: '' },
  { id: 9, parent_id: 8, niveau: 2, ordre: 1, titre: 'Le soir', statut: '' },
  { id: 10, parent_id: 8, niveau: 2, ordre: 2, titre: '   ', statut: '' },
];

export const TEXTES = new Map([
  [3, 'SCENEA Il arrive *en retard* et **très** fatigué.\n\n— Vous venez d’où\u202F? demanda-t-elle. « Pourquoi\u202F? »'],
  [4, '> SCENEB Une citation en exergue.\n\n- premier point\n- second point\n\nSuite après la liste.'],
  [6, 'SCENEC Ελληνικά και Русский текст.\u000Bligne suivante après un saut\n\n東京の夜 مرحبا 😀'],
  [9, 'SCENED Un texte qui tient\u0001 des caractères\uFFFE interdits\uFFFF.\n\n3. troisième\n4. quatrième'],
  [10, 'SCENEE Dernier *mot* ***gras et penché***.\n\n* * *\n\nSCENEF après la rupture.'],
]);

/** The scene words, in reading order. */
export const REPERES = ['SCENEA', 'SCENEB', 'SCENEC', 'SCENED', 'SCENEE', 'SCENEF'];

// A book of one scene that holds every node and mark the editor's schema allows, in the forms the
// editor writes them (escaped line starts, character references for edge spaces and for "&"),
// with italics before punctuation and hyphenated words in long justified paragraphs, where a
// drawn space that the text does not hold would show. DEBUTSCENE and FINSCENE mark the scene's
// first and last words in a reader's output.
const ALINEA =
  'Il pleuvait depuis l’aube sur les toits de la ville basse. *Évidemment*, personne ne l’attendait, pensa-t-elle, ' +
  'pas même le *chirurgien*. Et *personne*\u202F? Rien, dit-elle\u202F; les *anti-*&#104;éros dorment tard, ' +
  'et le vieux **gardien**, au-delà du pont, racontait-il encore ses *histoires*\u202F! ';

export const LIVRE_COMPLET = Object.freeze({ titre: 'Tous les nœuds', genre: 'roman', niveaux: 2, auteur: 'Anne Autrice' });
export const NOEUDS_COMPLET = [
  { id: 1, parent_id: null, niveau: 0, ordre: 1, titre: 'Le seul chapitre', statut: '' },
  { id: 2, parent_id: 1, niveau: 1, ordre: 1, titre: 'La seule scène', statut: '' },
];
export const SCENE_COMPLETE = [
  `DEBUTSCENE ${ALINEA.repeat(4).trim()}`,
  '## Un intertitre *penché* avant la suite',
  'Du **gras**, du ***gras penché***, du `code en ligne`, un [lien vers le merle](http://merle.example "Le merle") ' +
    'au milieu, puis une image ![une image](image.png) entre deux mots.',
  'Première ligne\\\nseconde ligne après un saut  \ntroisième ligne',
  [
    '3. troisième point, *numéroté*',
    '   - sous-point de la liste',
    '     1. sous-sous-point imbriqué',
    '     2. autre sous-sous-point',
    '   - second sous-point',
    '',
    '   suite du troisième point',
    '4. quatrième point',
  ].join('\n'),
  [
    '> Une citation qui parle.',
    '>',
    '> - premier point cité',
    '> - second point cité',
    '>',
    '> 7. point numéroté cité',
    '>',
    '> > citation dans la citation',
  ].join('\n'),
  '* * *',
  '    bloc de code indenté\n    seconde ligne du bloc',
  '```\ncode clôturé\nsur deux lignes\n```',
  '&#32;&#32;Deux espaces au début et un à la fin&#32;',
  '1\\) Acheter du pain, Tom &amp;amp; Jerry, \\_\\_init\\_\\_ et &lt;http://exemple.org&gt;.',
  `${ALINEA}FINSCENE`,
].join('\n\n');
export const TEXTES_COMPLET = new Map([[2, SCENE_COMPLETE]]);
