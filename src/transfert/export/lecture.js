// The reading of a scene that every export renders: the scene's Markdown parsed once, by the
// editor's own parser, into a flat list of paragraphs, each with its runs and its place in the
// scene's quotes and lists. The Word, PDF, EPUB and plain-text builders only lay this list out, so
// that no format reads the text otherwise than the editor shows it, and none can skip a block
// that another keeps.
//
// (1) A paragraph is any block that holds text or stands for a break: "paragraphe", "titre" (with
//     its `niveau`), "code" (a code block, one run per line with a line break between) and
//     "rupture" (a scene break written inside the scene).
// (2) Its runs are { texte, italique, gras, code } or { saut: true } for a line break. A link
//     keeps its text and loses its address; a picture holds no word of the text and gives
//     nothing. Neighbouring runs of the same look are one run.
// (3) Its `cadres` are the quotes, lists and list items that hold it, outside in; the same object
//     stands for one quote, list or item in every paragraph it holds, so that a format that nests
//     (the EPUB) can open and close them. `nouveaux` is the index of the first of them that begins
//     with this paragraph: the frames that begin at a paragraph are always the innermost ones.
//     `citation` (the quote depth) and `liste` (the innermost item: ordered or not, its number,
//     how deep, whether this is its first paragraph) spare the flat formats that walk.
// (4) A node or a mark that this reading does not know fails the export with a message that
//     names it: a format that left it out would drop the author's words without a sign.

import { t } from '../../commun/i18n.js';

/**
 * @typedef {{ texte: string, italique: boolean, gras: boolean, code: boolean } | { saut: true }} Run
 * @typedef {{ sorte: 'citation' } | { sorte: 'liste', ordonnee: boolean, debut: number }
 *   | { sorte: 'element', liste: object, numero: number | null }} Cadre
 * @typedef {{
 *   sorte: 'paragraphe' | 'titre' | 'code' | 'rupture', niveau?: number, runs: Run[],
 *   cadres: Cadre[], nouveaux: number, citation: number,
 *   liste: { ordonnee: boolean, numero: number | null, profondeur: number, premier: boolean } | null,
 * }} Paragraphe
 */

const MARQUES = new Set(['em', 'strong', 'code', 'link']);

const inconnu = (nom) => new Error(t('export.inconnu', { nom }));

/**
 * The paragraphs of a scene, in reading order (above).
 *
 * @param {string | undefined} md the scene's Markdown ("" when absent)
 * @param {any} parser the editor's Markdown parser
 * @returns {Paragraphe[]}
 */
export function lireScene(md, parser) {
  const paragraphes = [];
  const vus = new Set(); // the frames that an earlier paragraph already stands in
  const ajouter = (cadres, p) => {
    const elements = cadres.filter((c) => c.sorte === 'element');
    const dernier = elements.at(-1);
    const premierNouveau = cadres.findIndex((c) => !vus.has(c));
    const nouveaux = premierNouveau < 0 ? cadres.length : premierNouveau;
    for (const c of cadres) vus.add(c);
    paragraphes.push({
      ...p,
      cadres,
      nouveaux,
      citation: cadres.filter((c) => c.sorte === 'citation').length,
      liste: dernier
        ? {
            ordonnee: dernier.liste.ordonnee,
            numero: dernier.numero,
            profondeur: elements.length,
            premier: cadres.indexOf(dernier) >= nouveaux,
          }
        : null,
    });
  };

  const bloc = (noeud, cadres) => {
    const nom = noeud.type.name;
    if (nom === 'paragraph') ajouter(cadres, { sorte: 'paragraphe', runs: runsEnLigne(noeud) });
    else if (nom === 'heading') ajouter(cadres, { sorte: 'titre', niveau: noeud.attrs.level, runs: runsEnLigne(noeud) });
    else if (nom === 'code_block') ajouter(cadres, { sorte: 'code', runs: runsCode(noeud.textContent) });
    else if (nom === 'horizontal_rule') ajouter(cadres, { sorte: 'rupture', runs: [] });
    else if (nom === 'blockquote') {
      const dansCitation = [...cadres, { sorte: 'citation' }];
      noeud.forEach((enfant) => bloc(enfant, dansCitation));
    } else if (nom === 'bullet_list' || nom === 'ordered_list') {
      const ordonnee = nom === 'ordered_list';
      const liste = { sorte: 'liste', ordonnee, debut: ordonnee ? (noeud.attrs.order ?? 1) : 1 };
      noeud.forEach((item, _decalage, i) => {
        if (item.type.name !== 'list_item') throw inconnu(item.type.name);
        const element = { sorte: 'element', liste, numero: ordonnee ? liste.debut + i : null };
        const dansElement = [...cadres, liste, element];
        item.forEach((enfant) => bloc(enfant, dansElement));
      });
    } else throw inconnu(nom);
  };

  parser.parse(md ?? '').forEach((noeud) => bloc(noeud, []));
  return paragraphes;
}

/** The runs of an inline parent (2 above). */
function runsEnLigne(noeud) {
  const runs = [];
  noeud.forEach((enfant) => {
    const nom = enfant.type.name;
    if (enfant.isText) {
      for (const marque of enfant.marks) if (!MARQUES.has(marque.type.name)) throw inconnu(marque.type.name);
      const a = (m) => enfant.marks.some((x) => x.type.name === m);
      const run = { texte: enfant.text, italique: a('em'), gras: a('strong'), code: a('code') };
      const avant = runs.at(-1);
      if (avant && !avant.saut && avant.italique === run.italique && avant.gras === run.gras && avant.code === run.code) {
        avant.texte += run.texte;
      } else runs.push(run);
    } else if (nom === 'hard_break') runs.push({ saut: true });
    else if (nom !== 'image') throw inconnu(nom);
  });
  return runs;
}

/** A code block's lines as code runs with line breaks between them. */
function runsCode(texte) {
  const runs = [];
  texte.split('\n').forEach((ligne, i) => {
    if (i > 0) runs.push({ saut: true });
    if (ligne !== '') runs.push({ texte: ligne, italique: false, gras: false, code: true });
  });
  return runs;
}

/**
 * A paragraph's text: its runs' texts, "\n" for each line break.
 *
 * @param {Paragraphe} p
 * @returns {string}
 */
export function texteDuParagraphe(p) {
  return p.runs.map((r) => (r.saut ? '\n' : r.texte)).join('');
}
