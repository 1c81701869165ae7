// The export blocks: the one list that every exported document but the readable folder is built
// from. `blocsExport` walks the book's tree with the export options and answers the titles, the
// kept scenes and the breaks between them, in reading order; each format turns that list into its
// own document (markdown.js, docx.js, epub.js, pdf.js).
//
// Pure: no storage, no screen, no backend. The only shared service is the text table (`t`,
// `vocabulaire`), for the message of an empty export and the names given to untitled nodes.
//
// (1) A "titre" block also carries `numero`, the node's rank among the nodes of its level in the
//     whole book (1 for the first), the number the binder gives a new node of that level. The
//     formats whose readers refuse an empty heading (a table of contents entry, a document
//     title) name an untitled node after its kind and that number: "Chapitre 3".
// (2) The builders of long documents are asynchronous: they work in slices and hand the event
//     loop back between two (`parcourirParTranches`), so that a book of several hundred thousand
//     words never freezes the page, and report how far they are through `progres(fait, total)`.

import { t, vocabulaire } from '../../commun/i18n.js';
import { brancheParId } from '../../manuscrit/arbre.js';

/** The default export options; the options a caller gives replace them key by key. */
export const OPTIONS_DEFAUT = Object.freeze({
  portee: null,
  seulementTerminees: false,
  titres: null,
  separateur: '* * *',
});

/**
 * The block list of an export.
 *
 * @param {{ niveaux: number }} livre
 * @param {object[]} racines the book's tree (`construireArbre`)
 * @param {Map<number, string> | Record<string, string>} textes scene id → Markdown
 * @param {Partial<typeof OPTIONS_DEFAUT>} [options]
 * @returns {object[]}
 */
export function blocsExport(livre, racines, textes, options = {}) {
  const o = { ...OPTIONS_DEFAUT, ...options };
  const niveauScene = livre.niveaux - 1;
  const titres = o.titres ?? Array.from({ length: livre.niveaux }, (_, n) => n < niveauScene);
  const numeros = numeroter(racines);
  const texteDe = (id) => (textes instanceof Map ? textes.get(id) : textes?.[id]) ?? '';
  const gardee = (b) => b.niveau === niveauScene && (!o.seulementTerminees || b.statut === 'termine');

  const parcourir = (branches) => {
    const liste = [];
    let gardees = 0;
    for (const b of branches) {
      if (b.niveau === niveauScene) {
        if (!gardee(b)) continue;
        if (gardees > 0 && o.separateur !== null) liste.push({ type: 'separateur', texte: o.separateur });
        if (titres[b.niveau]) liste.push(blocTitre(b, numeros));
        liste.push({ type: 'scene', id: b.id, titre: b.titre, md: texteDe(b.id) });
        gardees++;
      } else {
        const contenu = parcourir(b.enfants ?? []);
        if (!contenu.some((x) => x.type === 'scene')) continue;
        if (titres[b.niveau]) liste.push(blocTitre(b, numeros));
        liste.push(...contenu);
      }
    }
    return liste;
  };

  const depart = o.portee === null ? racines : [brancheParId(racines, o.portee)].filter(Boolean);
  const liste = parcourir(depart);
  return liste.some((x) => x.type === 'scene') ? liste : [{ type: 'vide', texte: t('export.vide') }];
}

const blocTitre = (b, numeros) => ({ type: 'titre', niveau: b.niveau, texte: b.titre, numero: numeros.get(b) });

/** Each branch's rank among the branches of its level, in reading order (1 above). */
function numeroter(racines) {
  const numeros = new Map();
  const parNiveau = new Map();
  const visiter = (branches) => {
    for (const b of branches) {
      const n = (parNiveau.get(b.niveau) ?? 0) + 1;
      parNiveau.set(b.niveau, n);
      numeros.set(b, n);
      visiter(b.enfants ?? []);
    }
  };
  visiter(racines);
  return numeros;
}

// Blank once the controls that the documents drop are gone: such a title would still be empty.
const vide = (texte) => String(texte ?? '').replace(/[\u0000-\u001F\uFFFE\uFFFF]/g, '').trim() === '';

/**
 * The book's title as a document names it: its own, or, when it is empty or blank, the name of
 * its kind ("Roman", "Novel").
 *
 * @param {{ titre?: string, genre?: string }} livre
 * @returns {string}
 */
export function titreDuLivre(livre) {
  return vide(livre?.titre) ? t(`genres.${livre?.genre ?? 'roman'}.nom`) : String(livre.titre);
}

/**
 * A "titre" block's text as a heading shows it: its own, or, when it is empty or blank, the
 * name of its level and its number (1 above): "Chapitre 3", "Scene 12".
 *
 * @param {{ genre?: string }} livre
 * @param {{ niveau: number, texte: string, numero?: number }} bloc
 * @returns {string}
 */
export function titreDuBloc(livre, bloc) {
  if (!vide(bloc.texte)) return String(bloc.texte);
  return `${vocabulaire(livre?.genre ?? 'roman', bloc.niveau)} ${bloc.numero ?? 1}`;
}

/**
 * How much a builder handles between two pauses (2 above): at most `PAS` blocks, and at most
 * `TEXTE_PAR_TRANCHE` characters of scene text (some 15,000 words), so that a book of few long
 * scenes pauses as often as a book of many short ones.
 */
export const PAS = 200;
export const TEXTE_PAR_TRANCHE = 100_000;

/** Hands the event loop back for one turn (2 above). */
export function respirer() {
  return new Promise((fin) => setTimeout(fin, 0));
}

/**
 * Calls `traiter` on every block of `blocs`, in order, pausing between slices (above) and
 * reporting the count of blocks done to `progres` at each pause and at the end (2 above).
 *
 * @param {{ md?: string }[]} blocs
 * @param {(bloc: any, index: number) => void} traiter
 * @param {((fait: number, total: number) => void) | undefined} progres
 */
export async function parcourirParTranches(blocs, traiter, progres) {
  let nombre = 0;
  let texte = 0;
  for (let i = 0; i < blocs.length; i++) {
    traiter(blocs[i], i);
    nombre++;
    texte += typeof blocs[i]?.md === 'string' ? blocs[i].md.length : 0;
    if (nombre >= PAS || texte >= TEXTE_PAR_TRANCHE) {
      progres?.(i + 1, blocs.length);
      await respirer();
      nombre = 0;
      texte = 0;
    }
  }
  progres?.(blocs.length, blocs.length);
}
