// The PDF export: the book as a pdfmake document definition in A5, a title page, each part or
// chapter on a new page, page numbers from the second page on. `contenuPdf` only describes the
// document; the export dialog hands the definition to pdfmake (loaded on demand, see
// bibliotheques.js), which draws it with its bundled Roboto faces.
//
// (1) Roboto has no glyph for the narrow no-break space (U+202F) that French typography puts
//     before ? ! ; and inside « »: it is drawn as a no-break space (U+00A0), which the font has
//     and which keeps the mark from starting a line. A vertical tab (a line break pasted from
//     another program) is a line end; the other controls and U+FFFE, U+FFFF carry no text and
//     are removed, as the Word and EPUB exports remove them.
// (2) No character may vanish without a word: the characters that Roboto cannot draw (Chinese,
//     Arabic, emoji…) are gathered while the document is described and answered beside it, so
//     that the dialog can name them to the author. `COUVERTURE_ROBOTO` lists the characters that
//     all four bundled faces hold (the tests check it against the font files).
// (3) An untitled book, part, chapter or scene is named after its kind (commun.js).
// (4) The scenes are described in slices that hand the event loop back (commun.js, 2).
// (5) A scene is described from its reading (lecture.js). Its paragraphs are justified, and
//     the runs of one paragraph meet wherever a mark begins or ends, often inside a word or
//     before a punctuation mark ("*Évidemment*,"): the pdfmake that the page carries stretches
//     only the text's own spaces (scripts/construire-bibliotheques.mjs), never the seams
//     between runs nor the places where a word may break (after the hyphens of "dit-elle").

import { t } from '../../commun/i18n.js';
import { genreDe } from '../../livre/genres.js';
import { blocsExport, parcourirParTranches, titreDuBloc, titreDuLivre } from './commun.js';
import { lireScene, texteDuParagraphe } from './lecture.js';

/**
 * The code points that the four bundled Roboto faces all hold, as single points and inclusive
 * [first, last] ranges (2 above).
 */
export const COUVERTURE_ROBOTO = Object.freeze([
  0, 2, 13, [32, 126], [160, 383], 399, 402, [416, 417], [431, 432], 496, [506, 511], [536, 539], 567,
  601, 700, [710, 711], 713, [728, 733], 755, [768, 769], 771, 777, 783, 803, [900, 906], 908,
  [910, 929], [931, 974], [977, 978], 982, [1024, 1158], [1160, 1299], [7680, 7681], [7742, 7743],
  [7808, 7813], 7838, [7840, 7929], 8013, [8192, 8203], [8208, 8209], [8211, 8213], [8215, 8222],
  [8224, 8226], [8229, 8231], 8240, [8242, 8243], [8249, 8250], 8252, 8260, 8304, [8308, 8334],
  [8355, 8356], [8358, 8364], 8369, [8377, 8378], [8380, 8381], 8453, 8467, 8470, 8482, 8486, 8494,
  [8539, 8542], 8706, 8710, 8719, [8721, 8722], 8730, 8734, 8747, 8776, 8800, [8804, 8805], 9674,
  [60929, 60930], 63171, [64257, 64260], 65279, [65532, 65533], 65535,
]);

const couverts = new Set(
  COUVERTURE_ROBOTO.flatMap((x) => (Array.isArray(x) ? Array.from({ length: x[1] - x[0] + 1 }, (_, i) => x[0] + i) : [x])),
);

/** Characters that pdfmake lays out itself rather than drawing: line ends and tabs. */
const MISE_EN_PAGE = new Set([0x09, 0x0a]);

/** Controls and non-characters: no text to draw, removed as the other formats remove them. */
const INVISIBLES = /[\u0000-\u0008\u000C\u000E-\u001F\uFFFE\uFFFF]/g;

/** Characters that Roboto lacks but that have a drawable stand-in of the same meaning (1 above). */
const SUBSTITUTS = new Map([
  ['\u202F', '\u00A0'],
  ['\u000B', '\n'],
]);

/**
 * A text as Roboto can draw it (1 above); the characters left that it cannot draw are added to
 * `manquants` (2 above).
 *
 * @param {string} texte
 * @param {Set<string>} [manquants]
 * @returns {string}
 */
export function textePdf(texte, manquants) {
  let sortie = '';
  for (const c of String(texte ?? '').replace(INVISIBLES, '')) {
    const substitut = SUBSTITUTS.get(c);
    if (substitut !== undefined) {
      sortie += substitut;
      continue;
    }
    const point = c.codePointAt(0);
    if (!couverts.has(point) && !MISE_EN_PAGE.has(point)) manquants?.add(c);
    sortie += c;
  }
  return sortie;
}

const STYLES = {
  titreLivre: { fontSize: 26, alignment: 'center', margin: [0, 160, 0, 12] },
  genre: { fontSize: 12, alignment: 'center', color: '#666666' },
  titrePartie: { fontSize: 20, alignment: 'center', margin: [0, 140, 0, 0] },
  titreChapitre: { fontSize: 16, alignment: 'center', margin: [0, 40, 0, 24] },
  intertitre: { fontSize: 13, bold: true, margin: [0, 12, 0, 6] },
  paragraphe: { alignment: 'justify', leadingIndent: 16, margin: [0, 0, 0, 4] },
  citation: { italics: true, margin: [24, 4, 24, 4] },
  separateur: { alignment: 'center', margin: [0, 10, 0, 10] },
};

/**
 * The PDF's document definition, and the characters of the book that no bundled face can draw.
 *
 * @param {{ titre: string, genre: string, niveaux: number }} livre
 * @param {object[]} racines the book's tree (`construireArbre`)
 * @param {Map<number, string> | Record<string, string>} textes scene id → Markdown
 * @param {any} parser the editor's Markdown parser
 * @param {object} [options] the export options (commun.js), with `progres(fait, total)`
 * @returns {Promise<{ definition: object, manquants: string[] }>} `manquants` in order of first
 *   appearance, each once
 */
export async function contenuPdf(livre, racines, textes, parser, options = {}) {
  const { progres, ...optionsExport } = options ?? {};
  const manquants = new Set();
  const texte = (x) => textePdf(x, manquants);
  const niveauScene = livre.niveaux - 1;
  const titre = titreDuLivre(livre);

  const runs = (p) =>
    p.runs.map((r) => {
      if (r.saut) return { text: '\n' };
      const run = { text: texte(r.texte) };
      if (r.italique) run.italics = true;
      if (r.gras) run.bold = true;
      return run;
    });

  // Lists go bare (no bullet, no number); quotes, whatever they hold, in the quote's style.
  const itemScene = (p) => {
    const style = p.citation > 0 ? 'citation' : 'paragraphe';
    if (p.sorte === 'titre') return { text: runs(p), style: 'intertitre' };
    if (p.sorte === 'rupture') return { text: t('export.separateur'), style: 'separateur' };
    if (p.sorte === 'code') return { text: texte(texteDuParagraphe(p)), style };
    return { text: runs(p), style };
  };
  const itemsScene = (md) => lireScene(md, parser).map(itemScene);

  const genre = genreDe(livre.genre) ? livre.genre : 'roman';
  const content = [
    { text: texte(titre), style: 'titreLivre' },
    { text: t(`genres.${genre}.nom`), style: 'genre' },
  ];
  const blocs = blocsExport(livre, racines, textes, optionsExport);
  await parcourirParTranches(
    blocs,
    (bloc) => {
      if (bloc.type === 'titre' && bloc.niveau < niveauScene) {
        const style = bloc.niveau === 0 && livre.niveaux > 2 ? 'titrePartie' : 'titreChapitre';
        content.push({ text: texte(titreDuBloc(livre, bloc)), style, pageBreak: 'before' });
      } else if (bloc.type === 'titre') content.push({ text: texte(titreDuBloc(livre, bloc)), style: 'intertitre' });
      else if (bloc.type === 'scene') content.push(...itemsScene(bloc.md));
      else if (bloc.type === 'separateur') content.push({ text: bloc.texte === '' ? ' ' : texte(bloc.texte), style: 'separateur' });
      else if (bloc.type === 'vide') content.push({ text: bloc.texte, italics: true });
    },
    progres,
  );

  const definition = {
    pageSize: 'A5',
    pageMargins: [50, 60, 50, 60],
    info: { title: titre, creator: t('app.nom') },
    content,
    footer: (page) => (page === 1 ? null : { text: String(page), alignment: 'center', fontSize: 9, margin: [0, 24, 0, 0] }),
    defaultStyle: { fontSize: 11, lineHeight: 1.3 },
    styles: STYLES,
  };
  return { definition, manquants: [...manquants] };
}
