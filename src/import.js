// Reading a manuscript to import: a Word, Markdown or text document becomes chapters and scenes.
//
// Not built yet: the workshop's import already calls these. Until the reading comes, every file
// is answered as a format Korvex cannot import ("IMPORT_FORMAT"), which the workshop explains.

/**
 * @param {string} _nom the file's path
 * @param {Uint8Array} _octets its bytes
 * @returns {Promise<{ titre: string, scenes: { titre: string, texte_md: string }[] }[]>}
 */
export async function analyserFichier(_nom, _octets) {
  throw new Error('IMPORT_FORMAT');
}

/** The numbers of chapters, scenes and words of an analysed manuscript. */
export function bilan(chapitres) {
  return {
    chapitres: chapitres.length,
    scenes: chapitres.reduce((n, c) => n + c.scenes.length, 0),
    mots: 0,
  };
}
