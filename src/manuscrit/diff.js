// The word comparison behind the versions' comparison window: which pieces of the current text
// were added since a version, and which were removed. Nothing here touches the page.
//
// The comparison is a longest common subsequence over pieces (words and the white space between
// them), filled into a table from the bottom right and walked from the top left. Its cost is the
// product of the two piece counts, so:
//  (1) the common start and end are set aside first: an edit in the middle of a chapter compares
//      only what lies between the first and the last difference;
//  (2) when the product of the piece counts exceeds SEUIL_LIGNES, whole lines are compared
//      instead of words;
//  (3) when even the lines left between the common start and end would fill more than
//      CASES_MAX cells, that middle is shown as one addition and one removal: a coarse answer
//      rather than a frozen page or a table of hundreds of megabytes.

/** Above this product of piece counts, lines are compared instead of words. */
export const SEUIL_LIGNES = 4_000_000;

/** The most cells the table may hold (4 bytes each); above, the middle is not compared. */
export const CASES_MAX = 16_000_000;

/**
 * The maximal runs of white space and of other characters of a text, in order: joined, they give
 * the text back. White space is the regular expressions' `\s` (Unicode spaces, line terminators
 * and the byte-order mark). An empty text gives no piece.
 *
 * @param {string} texte
 * @returns {string[]}
 */
export function morceaux(texte) {
  return texte.match(/\s+|\S+/g) ?? [];
}

/** The lines of a text, each keeping its line feed; an empty text gives none. */
function lignes(texte) {
  return texte.match(/[^\n]*\n|[^\n]+/g) ?? [];
}

/**
 * The pieces of both texts as numbers, equal pieces having equal numbers, so that the table
 * compares integers rather than strings.
 */
function numeroter(a, b) {
  const numeros = new Map();
  const numero = (morceau) => {
    let n = numeros.get(morceau);
    if (n === undefined) {
      n = numeros.size;
      numeros.set(morceau, n);
    }
    return n;
  };
  return [Int32Array.from(a, numero), Int32Array.from(b, numero)];
}

/**
 * The walk through the middle parts: "egal", "ajoute" and "retire" pieces, one per piece, the
 * addition first when both choices keep as much in common.
 */
function parcourir(ma, mb, sortie) {
  const n = ma.length;
  const m = mb.length;
  const [na, nb] = numeroter(ma, mb);
  const largeur = m + 1;
  // T[i][j]: the length of the longest common subsequence of ma[i..] and mb[j..]; the last row
  // and column stay 0.
  const table = new Uint32Array((n + 1) * largeur);
  for (let i = n - 1; i >= 0; i--) {
    const ligne = i * largeur;
    const dessous = ligne + largeur;
    const a = na[i];
    for (let j = m - 1; j >= 0; j--) {
      if (a === nb[j]) table[ligne + j] = table[dessous + j + 1] + 1;
      else {
        const bas = table[dessous + j];
        const droite = table[ligne + j + 1];
        table[ligne + j] = bas > droite ? bas : droite;
      }
    }
  }
  let i = 0;
  let j = 0;
  while (i < n || j < m) {
    if (i < n && j < m && na[i] === nb[j]) {
      sortie.push({ type: 'egal', texte: ma[i] });
      i++;
      j++;
    } else if (j < m && (i === n || table[i * largeur + j + 1] >= table[(i + 1) * largeur + j])) {
      sortie.push({ type: 'ajoute', texte: mb[j] });
      j++;
    } else {
      sortie.push({ type: 'retire', texte: ma[i] });
      i++;
    }
  }
}

/** Consecutive pieces of one type made into one. */
function fusionner(pieces) {
  const resultat = [];
  for (const piece of pieces) {
    const derniere = resultat.at(-1);
    if (derniere?.type === piece.type) derniere.texte += piece.texte;
    else resultat.push({ ...piece });
  }
  return resultat;
}

/**
 * Compares two texts piece by piece.
 *
 * @param {string} avant the old text (a version)
 * @param {string} apres the new text (the current one)
 * @returns {{ type: "egal" | "retire" | "ajoute", texte: string }[]} in the order of the texts,
 *   consecutive pieces of one type merged; joining the "egal" and "retire" pieces gives `avant`
 *   back, the "egal" and "ajoute" pieces give `apres`
 */
export function comparer(avant, apres) {
  let a = morceaux(avant);
  let b = morceaux(apres);
  if (a.length * b.length > SEUIL_LIGNES) {
    a = lignes(avant);
    b = lignes(apres);
  }

  let debut = 0;
  while (debut < a.length && debut < b.length && a[debut] === b[debut]) debut++;
  let fin = 0;
  while (fin < a.length - debut && fin < b.length - debut && a[a.length - 1 - fin] === b[b.length - 1 - fin]) fin++;

  const ma = a.slice(debut, a.length - fin);
  const mb = b.slice(debut, b.length - fin);
  const pieces = a.slice(0, debut).map((texte) => ({ type: 'egal', texte }));
  if (ma.length * mb.length > CASES_MAX) {
    // In the order the walk gives when nothing is in common: the addition first.
    pieces.push({ type: 'ajoute', texte: mb.join('') }, { type: 'retire', texte: ma.join('') });
  } else {
    parcourir(ma, mb, pieces);
  }
  for (const texte of a.slice(a.length - fin)) pieces.push({ type: 'egal', texte });
  return fusionner(pieces);
}
