// Scene documents drawn from a seeded grammar, for the tests that hold the Markdown writer to
// what the editor shows: blocks (paragraphs, headings, quotations, bullet, numbered and nested
// lists, code, scene breaks, hard breaks), marks (italics, bold, code, links) and the characters
// that Markdown may read as syntax, at line starts, at edges and around marks.

import { generateur } from './hasard.mjs';

/** Pieces of text that an author may type or paste and Markdown may misread. */
export const PIECES_RISQUEES = [
  '1) Acheter du pain', '2.', '2. ', '12)', '1986. Une année', 'Tom &amp; Jerry', '&copy; 2024 Marie &#38; fils',
  '&#x41;', '&nbsp;', '&zz;', 'A & B < C', '__init__', 'snake_case', '_x_', '*x*', '**x**', '<http://exemple.org>',
  'Écrivez à <marie@exemple.org> demain', 'http://exemple.org', 'marie@exemple.org', '===', '---', '***', '___',
  '- - -', '# titre', '## ', '#', '-', '+', '+ x', '*', '>', '> cité', '~~~', '```', '`', '``', '\\', 'a\\b', '\\*',
  '[a](b)', '[x]: http://x', '![i](j)', '!', '[', ']', 'anti-', '-héros', '«\u00a0', '\u00a0»', '?', 'l’été', 'C#',
  ' ## ', '    ', '  ', ' ', '\t', '\t\t', '\u00a0', '😀', 'é', 'x_', '_', '<', '>x', '&', ';', '(', ')', '.', '|',
];
/**
 * What an author types or pastes, one entry after another in one scene, that Markdown could
 * misread, and the paragraphs the editor then shows (a forced line break as "\n"). `frappes` are
 * taken in order: a string is typed key by key; `{ touche }` is a key combination ('Control+i');
 * `{ inserer }` is text put in at once, as an input method would (a Tab key would leave the
 * editor); `{ coller }` is HTML pasted. `typographie` is the typing rules' setting while the entry
 * is typed; `marques` lists the text runs that carry a mark once it is typed. Entries are
 * separated by Enter.
 */
export const SAISIES_RISQUEES = [
  { frappes: ['1) Acheter du pain'], typographie: true, paragraphes: ['1) Acheter du pain'] },
  { frappes: ['2.'], typographie: true, paragraphes: ['2.'] },
  { frappes: ['Tom &amp; Jerry'], typographie: true, paragraphes: ['Tom &amp; Jerry'] },
  { frappes: ['&copy; 2024 Marie &#38; fils'], typographie: true, paragraphes: ['&copy; 2024 Marie &#38; fils'] },
  { frappes: ['__init__'], typographie: true, paragraphes: ['__init__'] },
  { frappes: ['<http://exemple.org>'], typographie: false, paragraphes: ['<http://exemple.org>'] },
  { frappes: ['Écrivez à <marie@exemple.org> demain'], typographie: false, paragraphes: ['Écrivez à <marie@exemple.org> demain'] },
  // Spaces and a tab at a paragraph's start, a space at its end, a paragraph of spaces alone.
  { frappes: ['  deux espaces'], typographie: false, paragraphes: ['  deux espaces'] },
  { frappes: ['    quatre espaces '], typographie: false, paragraphes: ['    quatre espaces '] },
  { frappes: [{ inserer: '\tune tabulation' }], typographie: false, paragraphes: ['\tune tabulation'] },
  { frappes: ['   '], typographie: false, paragraphes: ['   '] },
  {
    frappes: ['les ', { touche: 'Control+i' }, 'anti-', { touche: 'Control+i' }, 'héros'],
    typographie: true,
    paragraphes: ['les anti-héros'],
    marques: [['anti-', ['em']]],
  },
  // A forced line break followed by what would start a block; the editor has no key for one,
  // so it comes pasted.
  {
    frappes: ['Avant', { coller: '<br># titre' }],
    typographie: true,
    paragraphes: ['Avant\n# titre'],
  },
  // Pasted: each line break followed by what would start a block, and text holding marks.
  {
    frappes: [{ coller: '<p>Avant<br>===<br>---<br># titre<br>- tiret<br>1. un<br>2) deux<br>> cité</p><p>1) du pain, __lait__ &amp;amp; beurre</p>' }],
    typographie: true,
    paragraphes: [['Avant', '===', '---', '# titre', '- tiret', '1. un', '2) deux', '> cité'].join('\n'), '1) du pain, __lait__ &amp; beurre'],
  },
];

const MOTS = ['mot', 'Été', 'chat', 'l’eau', 'deux', 'ça', '42', 'héros', 'a', 'Z'];
const ADRESSES = ['http://exemple.org', 'https://exemple.org/a_b?c=1&d=2', 'mailto:marie@exemple.org', 'http://x.fr/(p)'];

/**
 * A random document of the schema `schema` (the editor library's default Markdown schema),
 * drawn from `graine`. Every text block holds text (an empty paragraph has no Markdown form).
 * `liens: false` leaves links out.
 */
export function documentAuHasard(schema, graine, { liens = true } = {}) {
  const { entier, parmi, pile } = generateur(graine);
  const marque = (nom, attrs) => schema.marks[nom].create(attrs);

  const morceau = () => {
    if (pile(0.45)) return parmi(PIECES_RISQUEES);
    if (pile(0.3)) return parmi(MOTS) + parmi([' ', ' ', '', ', ', '. ', '-']);
    return parmi(MOTS);
  };
  const texte = () => {
    let t = '';
    for (let k = 1 + entier(4); k > 0; k--) t += morceau() + (pile(0.6) ? ' ' : '');
    return t === '' ? 'x' : t;
  };
  const jeuDeMarques = () => {
    const m = [];
    if (pile(0.3)) m.push(marque('em'));
    if (pile(0.25)) m.push(marque('strong'));
    if (liens && pile(0.12)) m.push(marque('link', { href: parmi(ADRESSES), title: pile(0.2) ? 'un "titre"' : null }));
    if (pile(0.1)) m.push(marque('code'));
    return m;
  };

  /** Inline content: runs of text with marks, hard breaks between runs (never last). */
  const enLigne = ({ coupures = true } = {}) => {
    const noeuds = [];
    for (let k = 1 + entier(4); k > 0; k--) {
      const marques = jeuDeMarques();
      if (liens && pile(0.1) && !marques.some((m) => m.type.name === 'code')) {
        // A link written as its own address.
        const adresse = parmi(ADRESSES.slice(0, 2));
        noeuds.push(schema.text(adresse, [...marques.filter((m) => m.type.name !== 'link'), marque('link', { href: adresse })]));
      } else {
        noeuds.push(schema.text(texte(), marques));
      }
      if (coupures && k > 1 && pile(0.2)) {
        const avant = noeuds[noeuds.length - 1].marks;
        noeuds.push(schema.nodes.hard_break.create(null, null, avant.filter((m) => m.type.name !== 'code' && pile(0.5))));
      }
    }
    // A hard break carries the marks that go on across it, as the parser gives them.
    const justes = noeuds.map((n, i) => {
      if (n.type.name !== 'hard_break') return n;
      const apres = noeuds[i + 1];
      const avant = noeuds[i - 1];
      return n.mark(n.marks.filter((m) => m.isInSet(apres.marks) && m.isInSet(avant.marks)));
    });
    return justes;
  };

  const paragraphe = () => schema.nodes.paragraph.create(null, enLigne());
  const liste = (profondeur) => {
    const ordonnee = pile(0.5);
    const items = [];
    for (let k = 1 + entier(3); k > 0; k--) {
      const contenu = [paragraphe()];
      if (profondeur < 2 && pile(0.25)) contenu.push(liste(profondeur + 1));
      items.push(schema.nodes.list_item.create(null, contenu));
    }
    const tight = pile(0.5);
    return ordonnee
      ? schema.nodes.ordered_list.create({ order: parmi([1, 1, 2, 9, 10]), tight }, items)
      : schema.nodes.bullet_list.create({ tight }, items);
  };
  const bloc = (profondeur) => {
    const tirage = entier(12);
    if (tirage < 5) return paragraphe();
    if (tirage === 5) return schema.nodes.heading.create({ level: parmi([1, 2, 2, 3]) }, enLigne({ coupures: false }));
    if (tirage === 6 && profondeur < 2) {
      const contenu = [];
      for (let k = 1 + entier(2); k > 0; k--) contenu.push(bloc(profondeur + 1));
      return schema.nodes.blockquote.create(null, contenu);
    }
    if (tirage === 7 || tirage === 8) return liste(0);
    if (tirage === 9) return schema.nodes.code_block.create(null, schema.text(parmi(['x = 1', 'a *b*\n  c &amp;', '```\nfin', '\tretrait'])));
    if (tirage === 10) return schema.nodes.horizontal_rule.create();
    return paragraphe();
  };

  const blocs = [];
  for (let k = 1 + entier(5); k > 0; k--) blocs.push(bloc(0));
  return schema.nodes.doc.create(null, blocs);
}

/**
 * Whether two documents are the same but for empty paragraphs (which have no Markdown form) and
 * a list's spacing (`tight`, which nothing on the page shows, and which a list of one item
 * cannot keep): the same blocks, attributes, text and marks.
 */
export function memesDocuments(a, b) {
  const sansVides = (json) => {
    let r = json;
    if (r.attrs && 'tight' in r.attrs) {
      const { tight: _, ...attrs } = r.attrs;
      r = { ...r, attrs };
    }
    if (!r.content) return r;
    const content = r.content.filter((n) => !(n.type === 'paragraph' && !n.content?.length)).map(sansVides);
    return { ...r, content };
  };
  return JSON.stringify(sansVides(a.toJSON())) === JSON.stringify(sansVides(b.toJSON()));
}
