// The scene editor: the text the author writes, shown with its italics, bold, headings,
// quotations and scene breaks, and kept in the book as Markdown that the author never sees.
//
// It is built on the editor library that the page loads as the global `KorvexEditeur` (its
// default Markdown schema and parser, unchanged). The text stored in the book is the document as
// written by ecriture.js, which the parser reads back as exactly that document. One editor lives as long as the page; it keeps one
// editor state (document, selection, undo history) per scene visited while a book is open, so
// that coming back to a scene whose stored text has not changed continues its history.
//
// The character sequence of a document is what comments and occurrence selection match against:
// the document's text as a list of characters, each with its document position, where the start
// of every text block but the first and every hard break is a line feed without position, and
// images add nothing. Occurrences are found by the page's matcher (recherche.js), so that a
// passage the backend's search found is selected here by the same rules.

import { langue, t } from '../commun/i18n.js';
import { CONTEXTE_RECHERCHE, trouver } from '../recherche/recherche.js';
import { typographier } from './typographie.js';
import { nettoyerCollage } from './collage.js';
import { couperMarkdown } from './decoupe.js';
import { creerEcriture } from './ecriture.js';

/** Undo events kept per scene, for as long as the book stays open. */
export const PROFONDEUR_HISTORIQUE = 10000;

/** Matching as written: case matters, parts of words count, accents count. */
const EXACT = Object.freeze({ casse: true, mot_entier: false, sans_accents: false });

// The backend's word count splits at Unicode White_Space and counts the pieces that hold an
// Alphabetic or numeric character; the same classes here, so that the live count and the count
// the backend stores agree (JavaScript's \s would differ on U+0085 and U+FEFF).
const BLANCS = /[\t-\r \u0085\u00A0\u1680\u2000-\u200A\u2028\u2029\u202F\u205F\u3000]+/u;
const LETTRE_OU_CHIFFRE = /[\p{Alphabetic}\p{N}]/u;

/**
 * The number of pieces of `texte`, split at runs of white space (the no-break spaces included),
 * that hold at least one letter or digit of any script.
 *
 * @param {string} texte
 * @returns {number}
 */
export function compterMots(texte) {
  let mots = 0;
  for (const piece of String(texte ?? '').split(BLANCS)) if (LETTRE_OU_CHIFFRE.test(piece)) mots++;
  return mots;
}

/**
 * Words per top-level block. Blocks never change (a change makes new ones), and a line feed
 * separates two blocks' texts, so the document's count is the sum of its blocks' counts: a
 * keystroke recounts only the block it changed.
 */
const motsParBloc = new WeakMap();

/** `compterMots` of the document's text, a line feed between blocks, a space for a leaf. */
export function motsDuDocument(doc) {
  let mots = 0;
  doc.forEach((bloc) => {
    let n = motsParBloc.get(bloc);
    if (n === undefined) {
      n = compterMots(bloc.textBetween(0, bloc.content.size, '\n', ' '));
      motsParBloc.set(bloc, n);
    }
    mots += n;
  });
  return mots;
}

/**
 * The character sequence of a document, kept compact: `texte` is its characters as one string,
 * cut into segments, one per text node and one per line feed that stands for a block start or a
 * hard break. Segment k starts at UTF-16 offset `debuts[k]` of `texte`; `positions[k]` is the
 * document position of its first unit, or -1 for a line feed without position. Inside a text
 * node the characters are its code points and positions advance by their UTF-16 length, as the
 * library counts; a segment's start is always the start of a character. Nothing is made per
 * character: the comment highlights build this at every keystroke.
 */
export function sequence(doc) {
  const morceaux = [];
  const debuts = [];
  const positions = [];
  let longueur = 0;
  const segment = (texte, position) => {
    debuts.push(longueur);
    positions.push(position);
    morceaux.push(texte);
    longueur += texte.length;
  };
  doc.descendants((noeud, pos) => {
    if (noeud.isTextblock) {
      if (longueur > 0) segment('\n', -1);
    } else if (noeud.isText) {
      segment(noeud.text, pos);
    } else if (noeud.type.name === 'hard_break') {
      segment('\n', -1);
    }
    return true;
  });
  return { texte: morceaux.join(''), debuts, positions };
}

const estHaute = (u) => u >= 0xd800 && u <= 0xdbff;
const estBasse = (u) => u >= 0xdc00 && u <= 0xdfff;

/** The index of the segment that holds offset `u` (the last one for the end of the text). */
function segmentDe({ debuts }, u) {
  let bas = 0;
  let haut = debuts.length - 1;
  while (bas < haut) {
    const milieu = (bas + haut + 1) >> 1;
    if (debuts[milieu] <= u) bas = milieu;
    else haut = milieu - 1;
  }
  return bas;
}

/** Whether offset `u` is the start of a character of the sequence (or its end). */
function estDebutDeCaractere(seq, u) {
  if (u <= 0 || u >= seq.texte.length) return true;
  const k = segmentDe(seq, u);
  if (seq.debuts[k] === u) return true;
  return !(estBasse(seq.texte.charCodeAt(u)) && estHaute(seq.texte.charCodeAt(u - 1)));
}

/** The number of characters of the sequence between two character starts. */
function caracteresEntre(seq, de, a) {
  let n = 0;
  for (let k = segmentDe(seq, de); k < seq.debuts.length && seq.debuts[k] < a; k++) {
    const fin = Math.min(a, seq.debuts[k + 1] ?? seq.texte.length);
    for (const _ of seq.texte.slice(Math.max(de, seq.debuts[k]), fin)) n++;
  }
  return n;
}

/** The document position of the character that starts at offset `u`, or null for a line feed. */
function positionDe(seq, u) {
  const k = segmentDe(seq, u);
  return seq.positions[k] < 0 ? null : seq.positions[k] + (u - seq.debuts[k]);
}

/** The characters of the sequence and their offsets, for the matcher's folding options. */
function caracteresDe(seq) {
  const caracteres = [];
  const offsets = [];
  for (let k = 0; k < seq.debuts.length; k++) {
    let u = seq.debuts[k];
    for (const c of seq.texte.slice(u, seq.debuts[k + 1] ?? seq.texte.length)) {
      caracteres.push(c);
      offsets.push(u);
      u += c.length;
    }
  }
  return { caracteres, offsets };
}

const estExact = (o) => Boolean(o.casse) && !o.mot_entier && !o.sans_accents;

/**
 * The occurrences of `motif` (an array of characters) in a sequence, as the page's matcher
 * `trouver` finds them, each as [start offset, end offset] in the sequence's text. Under the
 * exact options the matcher compares characters as they are, so the search runs on the text
 * itself: an occurrence must start and end on character starts and hold as many characters as
 * the motif (two halves of a pair that sit in two text nodes are two characters, not the pair),
 * and the next one is looked for after its end, as `trouver` does. Other options go through the
 * matcher.
 */
function occurrences(seq, motif, options) {
  if (!estExact(options)) {
    const { caracteres, offsets } = caracteresDe(seq);
    return trouver(caracteres, motif, options).map((i) => {
      const fin = i + motif.length;
      return [offsets[i], fin < offsets.length ? offsets[fin] : seq.texte.length];
    });
  }
  const m = motif.join('');
  if (motif.length === 0 || /^\s*$/.test(m)) return [];
  const trouvees = [];
  let de = 0;
  for (;;) {
    const u = seq.texte.indexOf(m, de);
    if (u < 0) return trouvees;
    const v = u + m.length;
    if (estDebutDeCaractere(seq, u) && estDebutDeCaractere(seq, v) && caracteresEntre(seq, u, v) === motif.length) {
      trouvees.push([u, v]);
      de = v;
    } else {
      de = u + 1;
    }
  }
}

/**
 * `occurrences` on a plain list of characters, as the start index of each (for the tests that
 * hold it against `trouver`): each character is a segment of its own.
 */
export function trouverDans(caracteres, motif, options = EXACT) {
  const debuts = [];
  let u = 0;
  for (const c of caracteres) {
    debuts.push(u);
    u += c.length;
  }
  const seq = { texte: caracteres.join(''), debuts, positions: debuts };
  return occurrences(seq, motif, options).map(([de]) => debuts.indexOf(de));
}

// A line of the book's visible text may begin with marks that the editor shows as the block's
// kind, not as characters: a list's bullet or number (a star is already gone), and indentation.
const DEBUT_DE_LIGNE = /^\s*(?:(?:[-+]|\d{1,9}[.)])(?=\s|$))?\s*/u;

/** A text's lines without their leading marks, blank lines left out, joined by one line feed. */
function lignesComparables(texte) {
  return texte
    .split('\n')
    .map((ligne) => ligne.replace(DEBUT_DE_LIGNE, ''))
    .filter((ligne) => ligne !== '')
    .join('\n');
}

/**
 * Whether `avant`, the context a search gave before a hit (at most `CONTEXTE_RECHERCHE`
 * characters of the book's visible text), still stands before it in the editor, whose text up
 * to the hit is `texteAvant`. The two texts differ in their lines only: the visible text keeps a
 * blank line between paragraphs and a list's bullets, the editor has one line feed between
 * blocks. A context shorter than the limit runs from the text's start, so it must be the whole
 * of `texteAvant`; a full one only its end.
 *
 * @param {string} texteAvant
 * @param {string} avant
 * @returns {boolean}
 */
export function contexteConcorde(texteAvant, avant) {
  const attendu = lignesComparables(avant);
  const present = lignesComparables(texteAvant);
  if ([...avant].length < CONTEXTE_RECHERCHE) return present === attendu;
  return present.endsWith(attendu);
}

/**
 * Whether an occurrence still holds what a search saw there: its characters are `trouve` and
 * the context `avant` precedes it. A check left out (not a text) passes.
 */
function resteLeMeme(seq, [de, a], { trouve, avant } = {}) {
  if (typeof trouve === 'string' && seq.texte.slice(de, a) !== trouve) return false;
  return typeof avant !== 'string' || contexteConcorde(seq.texte.slice(0, de), avant);
}

/**
 * The document range of an occurrence, or null when its first or last character is a line feed
 * without position.
 */
function etendue(seq, [de, a]) {
  const debut = positionDe(seq, de);
  let dernier = a - 1;
  if (dernier > de && !estDebutDeCaractere(seq, dernier)) dernier--;
  const fin = positionDe(seq, dernier);
  if (debut === null || fin === null) return null;
  return { de: debut, a: fin + (a - dernier) };
}

/**
 * The comment passages to highlight in a document: for every unresolved comment, its `extrait`
 * at its `rang` (the last occurrence when there are fewer), as inline decorations.
 */
function decorationsCommentaires(B, doc, commentaires) {
  const aMontrer = commentaires.filter((c) => !c.resolu && typeof c.extrait === 'string');
  if (aMontrer.length === 0) return B.view.DecorationSet.empty;
  const seq = sequence(doc);
  const decorations = [];
  for (const c of aMontrer) {
    const motif = [...c.extrait];
    const trouvees = occurrences(seq, motif, EXACT);
    if (trouvees.length === 0) continue;
    const rang = Math.min(Math.max(0, Number(c.rang) || 0), trouvees.length - 1);
    const e = etendue(seq, trouvees[rang]);
    if (!e) continue;
    decorations.push(B.view.Decoration.inline(e.de, e.a, { class: 'commente', 'data-commentaire': String(c.id) }));
  }
  return B.view.DecorationSet.create(doc, decorations);
}

/**
 * The editor, built inside `element` (the page's `#editeur`): the formatting bar, then a div of
 * class `texte` holding the editable text.
 *
 * @param {HTMLElement} element
 * @param {{ surModification?: () => void, reglages?: () => object }} options `surModification` is
 *   called after every transaction that changed the document; `reglages` gives the display
 *   settings, of which `typographie`, `machineAEcrire` and `paragraphe` are read at every use
 */
export function creerEditeur(element, { surModification = () => {}, reglages = () => ({}) } = {}) {
  const B = globalThis.KorvexEditeur;
  const { schema, defaultMarkdownParser: lecteur } = B.markdown;
  const serialiseur = creerEcriture(B);
  const { EditorState, Plugin, PluginKey, TextSelection, Selection } = B.state;
  const { Decoration, DecorationSet, EditorView } = B.view;
  const { toggleMark, setBlockType, wrapIn, baseKeymap } = B.commands;
  const { undo, redo } = B.history;

  const reglage = (nom, defaut) => {
    const valeur = reglages()?.[nom];
    return typeof valeur === 'boolean' ? valeur : defaut;
  };

  /** Per scene id, the editor state left when another scene was shown. */
  const etats = new Map();
  let sceneId = null;
  let fige = false;

  // --- Commands -------------------------------------------------------------------------------

  /**
   * The scene break: the selection replaced by a horizontal rule, a paragraph after the rule when
   * none follows it, the caret at the first text position after it. Always applies.
   */
  function separateur(state, dispatch) {
    if (!dispatch) return true;
    const regle = schema.nodes.horizontal_rule;
    const tr = state.tr.replaceSelectionWith(regle.create());
    // The rule ends where the inserted content ends, or just before the block that the insertion
    // opened after it (a paragraph cut in two).
    let fin = null;
    tr.mapping.maps[tr.mapping.maps.length - 1].forEach((_a, _b, _de, a) => {
      if (fin === null) fin = a;
    });
    let $p = tr.doc.resolve(fin);
    while ($p.nodeBefore?.type !== regle && $p.parentOffset === 0 && $p.depth > 0) $p = tr.doc.resolve($p.before());
    if ($p.nodeBefore?.type === regle) {
      fin = $p.pos;
      if ($p.nodeAfter?.type !== schema.nodes.paragraph) tr.insert(fin, schema.nodes.paragraph.create());
      tr.setSelection(Selection.near(tr.doc.resolve(fin), 1));
    }
    dispatch(tr.scrollIntoView());
    return true;
  }

  const COMMANDES = {
    italique: toggleMark(schema.marks.em),
    gras: toggleMark(schema.marks.strong),
    titre: setBlockType(schema.nodes.heading, { level: 2 }),
    paragraphe: setBlockType(schema.nodes.paragraph),
    citation: wrapIn(schema.nodes.blockquote),
    separateur,
  };

  // --- Plugins --------------------------------------------------------------------------------

  // Typing rules: one typed character may replace what precedes it (a space before "?" in
  // French, a straight quote…). The replacement is one transaction, so one undo takes back the
  // inserted characters and gives back the deleted ones together.
  const typographie = new Plugin({
    props: {
      handleTextInput(view, de, a, saisi) {
        if (!reglage('typographie', true) || view.composing || [...saisi].length !== 1) return false;
        const $de = view.state.doc.resolve(de);
        if (!$de.parent.isTextblock) return false;
        const avant = $de.parent.textBetween(0, $de.parentOffset, null, '\uFFFC');
        const r = typographier(avant, saisi, langue());
        if (!r) return false;
        // `supprimer` counts characters; positions count UTF-16 units (a leaf counts 1, as U+FFFC).
        const supprimes = r.supprimer > 0 ? [...avant].slice(-r.supprimer).join('') : '';
        const debut = de - supprimes.length;
        const tr = view.state.tr.insertText(r.inserer, debut, a);
        tr.setSelection(TextSelection.create(tr.doc, debut + r.inserer.length));
        view.dispatch(tr.scrollIntoView());
        return true;
      },
    },
  });

  const raccourcis = B.keymap.keymap({
    'Mod-i': COMMANDES.italique,
    'Mod-b': COMMANDES.gras,
    'Mod-Alt-2': COMMANDES.titre,
    'Mod-Alt-0': COMMANDES.paragraphe,
    'Mod-Shift-q': COMMANDES.citation,
    'Mod-Shift-Enter': COMMANDES.separateur,
    'Mod-z': undo,
    'Mod-y': redo,
    'Mod-Shift-z': redo,
  });

  // The top-level block that holds the selection's head is marked `courant` (the style sheet
  // dims the others in the current-paragraph mode). Resolving the head is enough: the rest of the
  // document is never walked.
  const blocCourant = new Plugin({
    props: {
      decorations(state) {
        const $tete = state.selection.$head;
        if ($tete.depth < 1) return null;
        const debut = $tete.before(1);
        const bloc = state.doc.child($tete.index(0));
        return DecorationSet.create(state.doc, [Decoration.node(debut, debut + bloc.nodeSize, { class: 'courant' })]);
      },
    },
  });

  // Comment highlights: rebuilt when the text changes or a new list arrives (a transaction that
  // carries the list under this plugin's key, kept out of the undo history).
  const cleCommentaires = new PluginKey('commentaires');
  const commentaires = new Plugin({
    key: cleCommentaires,
    state: {
      init: () => ({ commentaires: [], decorations: DecorationSet.empty }),
      apply(tr, valeur) {
        const liste = tr.getMeta(cleCommentaires);
        if (liste) return { commentaires: liste, decorations: decorationsCommentaires(B, tr.doc, liste) };
        if (!tr.docChanged) return valeur;
        return { commentaires: valeur.commentaires, decorations: decorationsCommentaires(B, tr.doc, valeur.commentaires) };
      },
    },
    props: {
      decorations: (state) => cleCommentaires.getState(state).decorations,
    },
  });

  // Typewriter mode: the caret's line kept at the middle of the page's visible height.
  const machineAEcrire = new Plugin({
    view: () => ({
      update(view, precedent) {
        if (!reglage('machineAEcrire', false)) return;
        if (view.state.doc === precedent.doc && view.state.selection.eq(precedent.selection)) return;
        const page = view.dom.closest('.page');
        if (!page) return;
        const curseur = view.coordsAtPos(view.state.selection.head);
        const cadre = page.getBoundingClientRect();
        page.scrollTop += curseur.top - (cadre.top + page.clientHeight / 2);
      },
    }),
  });

  const plugins = [
    typographie,
    B.history.history({ depth: PROFONDEUR_HISTORIQUE }),
    raccourcis,
    B.keymap.keymap(baseKeymap),
    blocCourant,
    commentaires,
    machineAEcrire,
  ];

  const nouvelEtat = (md) => EditorState.create({ doc: lecteur.parse(md), plugins });

  // --- Paste ----------------------------------------------------------------------------------

  // A link the Markdown reader would refuse (javascript:, vbscript:, file:, most data:) could
  // not come back from the book as a link: its text stays, its link goes.
  const lienLisible = (marque) => marque.type !== schema.marks.link || lecteur.tokenizer.validateLink(marque.attrs.href);

  function sansLiensIllisibles(fragment) {
    const noeuds = [];
    fragment.forEach((noeud) => {
      if (noeud.isText) noeuds.push(noeud.mark(noeud.marks.filter(lienLisible)));
      else noeuds.push(noeud.copy(sansLiensIllisibles(noeud.content)).mark(noeud.marks.filter(lienLisible)));
    });
    return B.model.Fragment.from(noeuds);
  }

  // --- The page -------------------------------------------------------------------------------

  const barre = document.createElement('div');
  barre.className = 'barre-format';
  barre.setAttribute('role', 'toolbar');
  barre.setAttribute('aria-label', t('editeur.barre'));
  const anglais = langue() === 'en';
  const BOUTONS = [
    ['italique', 'em', 'I'],
    ['gras', 'strong', anglais ? 'B' : 'G'],
    ['titre', 'span', 'T'],
    ['paragraphe', 'span', '¶'],
    ['citation', 'span', anglais ? '“”' : '«»'],
    ['separateur', 'span', '⁂'],
  ];
  for (const [nom, balise, texte] of BOUTONS) {
    const bouton = document.createElement('button');
    bouton.type = 'button';
    bouton.className = 'discret';
    bouton.dataset.commande = nom;
    bouton.title = t(`editeur.${nom}`);
    bouton.setAttribute('aria-label', t(`editeur.${nom}`));
    const etiquette = document.createElement(balise);
    etiquette.textContent = texte;
    etiquette.setAttribute('aria-hidden', 'true');
    bouton.append(etiquette);
    // On mouse-down, so that neither the focus nor the selection leaves the text; a click from
    // the keyboard (no mouse-down before it) acts too.
    bouton.addEventListener('mousedown', (e) => {
      e.preventDefault();
      appliquer(nom);
    });
    bouton.addEventListener('click', (e) => {
      if (e.detail === 0) appliquer(nom);
    });
    barre.append(bouton);
  }

  const texte = document.createElement('div');
  texte.className = 'texte';
  element.replaceChildren(barre, texte);

  const view = new EditorView(texte, {
    state: nouvelEtat(''),
    editable: () => !fige,
    attributes: () => ({
      spellcheck: 'true',
      lang: langue(),
      'aria-multiline': 'true',
      role: 'textbox',
      // A text box needs a name; the view's own ("Écrire", "Write") says what the text is for.
      'aria-label': t('vues.ecrire'),
      class: reglage('paragraphe', false) ? 'prose focus-paragraphe' : 'prose',
    }),
    // The cleaned HTML goes to the library's clipboard reader only, which parses it in a document
    // of its own, never in the page.
    transformPastedHTML: (html) => nettoyerCollage(html),
    transformPasted: (slice) => new B.model.Slice(sansLiensIllisibles(slice.content), slice.openStart, slice.openEnd),
    dispatchTransaction(tr) {
      view.updateState(view.state.apply(tr));
      if (tr.docChanged) surModification();
    },
  });

  function appliquer(nom) {
    if (fige) return;
    COMMANDES[nom](view.state, view.dispatch, view);
    view.focus();
  }

  return {
    /** Shows a scene: its kept state when its text is still `md`, else a new one from `md`. */
    charger(id, md) {
      if (sceneId !== null) etats.set(sceneId, view.state);
      const attendu = md ?? '';
      const garde = etats.get(id);
      const etat = garde && serialiseur.serialize(garde.doc) === attendu ? garde : nouvelEtat(attendu);
      sceneId = id;
      view.updateState(etat);
    },

    /** null: forgets every scene and the one shown (another book); an id: forgets that scene. */
    oublier(id) {
      if (id === null || id === undefined) {
        etats.clear();
        sceneId = null;
        view.updateState(nouvelEtat(''));
        return;
      }
      etats.delete(id);
      if (id === sceneId) sceneId = null;
    },

    markdown: () => serialiseur.serialize(view.state.doc),

    couper: () => couperMarkdown(view.state.doc, view.state.selection.from, serialiseur),

    mots: () => motsDuDocument(view.state.doc),

    focus: () => view.focus(),

    /**
     * Selects the `rang`-th occurrence (from 0) of `motif` under `options`, scrolls it into view
     * and focuses the text; false, and nothing changes, when there is no such occurrence. With
     * `vu` ({ trouve, avant } of a search hit), also false when that occurrence no longer holds
     * those characters or no longer follows that context: the text changed since the search,
     * and the occurrence of that rank is another passage.
     */
    selectionnerOccurrence(motif, options = EXACT, rang = 0, vu = undefined) {
      const seq = sequence(view.state.doc);
      const caracteres = [...String(motif ?? '')];
      const trouvees = occurrences(seq, caracteres, options ?? EXACT);
      if (!(rang >= 0 && rang < trouvees.length)) return false;
      if (vu && !resteLeMeme(seq, trouvees[rang], vu)) return false;
      const e = etendue(seq, trouvees[rang]);
      if (!e) return false;
      view.dispatch(view.state.tr.setSelection(TextSelection.create(view.state.doc, e.de, e.a)).scrollIntoView());
      view.focus();
      return true;
    },

    /** The selected passage as { extrait, rang } for a new comment, or null. */
    selectionPourCommentaire() {
      const { doc, selection } = view.state;
      if (selection.empty) return null;
      const extrait = doc.textBetween(selection.from, selection.to, '\n', '\n').trim();
      if (extrait === '') return null;
      const seq = sequence(doc);
      const trouvees = occurrences(seq, [...extrait], EXACT);
      const rang = trouvees.findIndex(([de]) => (positionDe(seq, de) ?? -1) >= selection.from);
      return { extrait, rang: Math.max(rang, 0) };
    },

    /** Shows the highlights of these comments; the undo history does not see it. */
    commentaires(liste) {
      const tr = view.state.tr.setMeta(cleCommentaires, Array.isArray(liste) ? liste : []);
      view.dispatch(tr.setMeta('addToHistory', false));
    },

    /** The text block under a point of the window, with the offset of that point in it, or null. */
    texteAuPoint(x, y) {
      const trouve = view.posAtCoords({ left: x, top: y });
      if (!trouve) return null;
      let $pos = view.state.doc.resolve(trouve.pos);
      if (!$pos.parent.isTextblock) return null;
      // The library answers the caret position nearest the point, which over the right half of a
      // character is the one after it: the character under the pointer starts one before.
      if ($pos.parentOffset > 0 && x < view.coordsAtPos($pos.pos, -1).left) $pos = view.state.doc.resolve($pos.pos - 1);
      return { texte: $pos.parent.textBetween(0, $pos.parent.content.size, null, '\n'), decalage: $pos.parentOffset };
    },

    racine: () => view.dom,

    /** true: the text cannot be changed (a scene loading, a read-only book); false: it can. */
    figer(oui) {
      fige = Boolean(oui);
      view.setProps({});
    },

    /** Applies the display settings again after they changed. */
    actualiser() {
      view.setProps({});
    },
  };
}
