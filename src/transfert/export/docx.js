// The Word export, from the export blocks (commun.js), in two layouts: "manuscrit", the
// submission layout publishers expect (Times New Roman 12, double spacing, each part or chapter
// on a new page, "#" between scenes, author / TITLE / page in the header), and "libre", a free
// layout for reading. `versDocx` answers a `Document` of the docx library, which the caller packs.
//
// (1) Word refuses a document whose XML holds a character that XML 1.0 forbids, and the library
//     writes text as it gets it: every run's text is cleaned first. A vertical tab (U+000B, what
//     some programs paste for a line break inside a paragraph) becomes a line break; the other
//     forbidden characters (C0 controls but tab, line feed and carriage return; U+FFFE, U+FFFF;
//     unpaired surrogates) are removed.
// (2) An empty heading would leave a blank title page or an empty chapter opening: an untitled
//     book, part, chapter or scene is named after its kind (commun.js, `titreDuLivre`,
//     `titreDuBloc`).
// (3) The scenes are turned into paragraphs in slices that hand the event loop back (commun.js, 2).
// (4) A scene is laid out from its reading (lecture.js). Every paragraph inside a list item, at
//     any depth, becomes a paragraph whose first run is "– ", numbered or not, indented by one
//     step per level of list; so the text of a nested item stands under its parent's.

import { parcourirParTranches, titreDuBloc, titreDuLivre } from './commun.js';
import { lireScene } from './lecture.js';

/** First-line indent of body paragraphs, left indent of quotes and lists (1.25 cm, in twips). */
export const RETRAIT = 709;
/** Each page margin (2.5 cm, in twips). */
export const MARGE = 1418;

const MISES_EN_PAGE = {
  manuscrit: {
    police: 'Times New Roman',
    taille: 24,
    interligne: 480,
    titreLivre: { size: 32, bold: false },
    avantTitre: 2400,
    titre: { size: 24, bold: false },
    rupture: () => '#',
    ligne: '#',
  },
  libre: {
    police: 'Georgia',
    taille: 22,
    interligne: 276,
    titreLivre: { size: 48, bold: true },
    avantTitre: 1200,
    titre: { size: 32, bold: true },
    rupture: (texte) => texte,
    ligne: '* * *',
  },
};

const INTERDITS_XML = /[\u0000-\u0008\u000C\u000E-\u001F\uFFFE\uFFFF]|[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/g;

/**
 * A text as Word may hold it: the characters XML forbids removed, the vertical tab kept as a
 * line break (1 above). Answers the pieces between line breaks.
 *
 * @param {string} texte
 * @returns {string[]} at least one piece
 */
export function nettoyerPourWord(texte) {
  return String(texte ?? '')
    .replace(INTERDITS_XML, '')
    .split('\u000B');
}

/**
 * The Word document.
 *
 * @param {{ titre: string, niveaux: number, auteur?: string, genre?: string }} livre
 * @param {object[]} blocs
 * @param {{ format?: string, progres?: (fait: number, total: number) => void }} options
 * @param {any} docx the docx library
 * @param {any} parser the editor's Markdown parser
 * @returns {Promise<any>} a docx `Document`
 */
export async function versDocx(livre, blocs, options, docx, parser) {
  const { Document, Paragraph, TextRun, AlignmentType, Header, Footer, PageNumber } = docx;
  const manuscrit = options?.format === 'manuscrit';
  const m = MISES_EN_PAGE[manuscrit ? 'manuscrit' : 'libre'];
  const niveauScene = livre.niveaux - 1;
  const titre = titreDuLivre(livre);

  // The runs of one text, a line break where the text held a vertical tab (1 above).
  const runs = (texte, style = {}) =>
    nettoyerPourWord(texte).map((morceau, i) => new TextRun({ ...style, text: morceau, ...(i > 0 ? { break: 1 } : {}) }));

  const rupture = (texte) =>
    new Paragraph({ alignment: AlignmentType.CENTER, spacing: { before: 240, after: 240 }, children: runs(texte) });

  // The runs of a paragraph of the reading, italic or bold throughout when `force` says so.
  const runsParagraphe = (p, force = {}) =>
    p.runs.flatMap((r) => {
      if (r.saut) return [new TextRun({ text: '', break: 1 })];
      const style = {};
      if (r.italique || force.italics) style.italics = true;
      if (r.gras || force.bold) style.bold = true;
      return runs(r.texte, style);
    });

  // A list's paragraphs are dashed and indented by their depth (4 above); everything else as
  // the body, a heading or a plain paragraph.
  const paragrapheScene = (p) => {
    const citation = p.citation > 0;
    if (p.sorte === 'rupture') return rupture(m.ligne);
    const force = { italics: citation && p.sorte !== 'code', bold: p.sorte === 'titre' };
    if (p.liste) {
      return new Paragraph({
        indent: { left: RETRAIT * p.liste.profondeur },
        children: [new TextRun({ text: '– ', italics: force.italics || undefined }), ...runsParagraphe(p, force)],
      });
    }
    if (p.sorte === 'titre') return new Paragraph({ spacing: { before: 240 }, children: runsParagraphe(p, force) });
    if (p.sorte === 'code') return new Paragraph({ children: runsParagraphe(p) });
    return new Paragraph({ indent: { firstLine: RETRAIT, left: citation ? RETRAIT : 0 }, children: runsParagraphe(p, force) });
  };

  const paragraphesScene = (md) => lireScene(md, parser).map(paragrapheScene);

  const enfants = [
    new Paragraph({
      alignment: AlignmentType.CENTER,
      spacing: { before: 3600, after: 480 },
      children: runs(titre, m.titreLivre),
    }),
  ];
  await parcourirParTranches(
    blocs,
    (bloc) => {
      if (bloc.type === 'titre' && bloc.niveau < niveauScene) {
        enfants.push(
          new Paragraph({
            alignment: AlignmentType.CENTER,
            pageBreakBefore: true,
            spacing: { before: m.avantTitre, after: 480 },
            children: runs(titreDuBloc(livre, bloc), m.titre),
          }),
        );
      } else if (bloc.type === 'titre') {
        enfants.push(new Paragraph({ spacing: { before: 240 }, children: runs(titreDuBloc(livre, bloc), { bold: true }) }));
      } else if (bloc.type === 'scene') enfants.push(...paragraphesScene(bloc.md));
      else if (bloc.type === 'separateur') enfants.push(rupture(m.rupture(bloc.texte)));
      else if (bloc.type === 'vide') enfants.push(new Paragraph({ children: runs(bloc.texte, { italics: true }) }));
    },
    options?.progres,
  );

  const auteur = String(livre.auteur ?? '').trim();
  const numero = manuscrit
    ? new Paragraph({
        alignment: AlignmentType.RIGHT,
        children: [
          ...runs(`${auteur ? `${auteur} / ` : ''}${titre.toUpperCase()} / `),
          new TextRun({ children: [PageNumber.CURRENT] }),
        ],
      })
    : new Paragraph({
        alignment: AlignmentType.CENTER,
        children: [new TextRun(''), new TextRun({ children: [PageNumber.CURRENT] })],
      });

  return new Document({
    creator: 'Korvex',
    title: nettoyerPourWord(titre).join(' '),
    styles: {
      default: {
        document: {
          run: { font: m.police, size: m.taille },
          paragraph: { spacing: { line: m.interligne } },
        },
      },
    },
    sections: [
      {
        properties: { page: { margin: { top: MARGE, bottom: MARGE, left: MARGE, right: MARGE } } },
        ...(manuscrit
          ? { headers: { default: new Header({ children: [numero] }) } }
          : { footers: { default: new Footer({ children: [numero] }) } }),
        children: enfants,
      },
    ],
  });
}
