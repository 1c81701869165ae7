// A scene cut in two at the caret, as the two Markdown texts that the split command stores.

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
  const avant = document.cut(0, position);
  const apres = document.cut(position);
  return [serialiseur.serialize(avant).trim(), serialiseur.serialize(apres).trim()];
}
