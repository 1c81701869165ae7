// A scene cut in two at the caret, as the two Markdown texts that the split command stores.

const BLANC = /\s/u;

/**
 * The document without the white space that begins its first text block (`debut`) or ends its
 * last one: the written Markdown keeps edge spaces, which a half's edges must not hold.
 */
function sansBlancAuBord(document, debut) {
  let bloc = null;
  let position = 0;
  document.descendants((noeud, pos) => {
    if (bloc && debut) return false;
    if (noeud.isTextblock) {
      bloc = noeud;
      position = pos + 1;
      return false;
    }
    return true;
  });
  if (!bloc) return document;
  const texte = bloc.textBetween(0, bloc.content.size, '\uFFFC', '\uFFFC');
  const caracteres = [...texte];
  let n = 0;
  if (debut) while (n < caracteres.length && BLANC.test(caracteres[n])) n += 1;
  else while (n < caracteres.length && BLANC.test(caracteres[caracteres.length - 1 - n])) n += 1;
  if (n === 0) return document;
  const longueur = (debut ? caracteres.slice(0, n) : caracteres.slice(-n)).join('').length;
  const de = debut ? position : position + bloc.content.size - longueur;
  return document.replace(de, de + longueur, document.slice(0, 0));
}

/**
 * The document cut at `position`: from its start to the position, then from the position to its
 * end, each half serialised and stripped of white space at both ends. The library's cut keeps
 * the blocks it goes through open, so a paragraph cut in its middle gives each half its part of
 * that paragraph, and a cut at the very start gives an empty first half.
 *
 * @param {object} document the editor library's document node
 * @param {number} position a position in that document
 * @param {{ serialize(document: object): string }} serialiseur
 * @returns {[string, string]} [mdAvant, mdApres]
 */
export function couperMarkdown(document, position, serialiseur) {
  const avant = sansBlancAuBord(document.cut(0, position), false);
  const apres = sansBlancAuBord(document.cut(position), true);
  return [serialiseur.serialize(avant).trim(), serialiseur.serialize(apres).trim()];
}
