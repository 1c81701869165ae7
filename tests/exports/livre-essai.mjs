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
