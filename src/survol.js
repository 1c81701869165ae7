// Hover cards: a character's, place's or object's card shown when the pointer rests on its name
// in the scene text.
//
// Not built yet: the workshop already hands it the editor and its context, and forgets the cached
// cards through the answer; nothing is shown until the cards come.

/**
 * @param {{ texteAuPoint: Function, racine: Function }} _editeur
 * @param {{ fiches: () => Promise<object[]>, libelle: (sorte: string) => string }} _contexte
 * @returns {{ oublier: () => void }}
 */
export function preparerSurvol(_editeur, _contexte) {
  return { oublier() {} };
}
