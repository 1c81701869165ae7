// The Markdown and plain-text exports, from the export blocks (commun.js).
//
// (1) Markdown: the scene texts go out as the book stores them; the book title, the titles and
//     the separator are escaped so that a reader gives them back as typed: a backslash before
//     every character that Markdown would read as a mark (\ * _ # ` [ ] >), and before "&" and
//     "<", which would otherwise start a character reference ("Tom &amp; Jerry" would read as
//     "Tom & Jerry") or an HTML tag.
// (2) Plain text: each scene is read as every format reads it (lecture.js) and only its words
//     are kept; titles are upper-cased. Parsing a whole book is the slow part: it runs in slices
//     that hand the event loop back (commun.js, 2).

import { parcourirParTranches } from './commun.js';
import { lireScene, texteDuParagraphe } from './lecture.js';

/** A title or separator with every Markdown mark escaped (1 above). */
export function echapperMd(texte) {
  return String(texte ?? '').replace(/[\\*_#`[\]>&<]/g, '\\$&');
}

/**
 * The Markdown document.
 *
 * @param {{ titre: string }} livre
 * @param {object[]} blocs
 * @returns {string}
 */
export function versMarkdown(livre, blocs) {
  const parties = [`# ${echapperMd(livre.titre)}`];
  for (const bloc of blocs) {
    if (bloc.type === 'titre') parties.push(`${'#'.repeat(Math.min(6, bloc.niveau + 2))} ${echapperMd(bloc.texte)}`);
    else if (bloc.type === 'scene') parties.push(String(bloc.md ?? '').trim());
    else if (bloc.type === 'separateur') parties.push(bloc.texte === '' ? '&nbsp;' : echapperMd(bloc.texte));
    else if (bloc.type === 'vide') parties.push(bloc.texte);
  }
  return `${parties.filter((p) => p !== '').join('\n\n')}\n`;
}

/**
 * The plain-text document (2 above).
 *
 * @param {{ titre: string }} livre
 * @param {object[]} blocs
 * @param {any} parser the editor's Markdown parser
 * @param {{ progres?: (fait: number, total: number) => void }} [suivi]
 * @returns {Promise<string>}
 */
export async function versTexte(livre, blocs, parser, suivi = {}) {
  const parties = [majuscules(livre.titre)];
  await parcourirParTranches(
    blocs,
    (bloc) => {
      if (bloc.type === 'titre') parties.push(majuscules(bloc.texte));
      else if (bloc.type === 'scene') parties.push(paragraphesTexte(bloc.md, parser).join('\n\n'));
      else parties.push(bloc.texte);
    },
    suivi.progres,
  );
  return `${parties.join('\n\n')}\n`;
}

const majuscules = (texte) => String(texte ?? '').toUpperCase();

/**
 * The paragraphs of a scene, as plain text (2 above): each item's first paragraph carries its
 * dash or number, its further paragraphs three blanks, once per list around it.
 */
function paragraphesTexte(md, parser) {
  return lireScene(md, parser).map((p) => {
    if (p.sorte === 'rupture') return '* * *';
    const marques = p.cadres.map((cadre, k) => {
      if (cadre.sorte !== 'element') return '';
      if (k < p.nouveaux) return '   ';
      return cadre.numero === null ? '– ' : `${cadre.numero}. `;
    });
    return marques.join('') + texteDuParagraphe(p);
  });
}
