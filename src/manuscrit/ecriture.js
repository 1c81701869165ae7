// The writing of a scene's document as the Markdown kept in the book, such that the page's own
// parser reads it back as exactly that document: the same blocks, the same text, the same marks.
//
// The editor library's serialiser escapes each text node on its own, so what it writes may read
// back otherwise: `1) du pain` as a list, `__init__` with italics, `&amp;` as `&`, a paragraph's
// edge spaces dropped, `*anti-*héros` as literal stars. Here the text of a block is first laid
// out as a line of units (the author's characters, and the syntax around them: emphasis
// delimiters, links, code spans, images, hard breaks), then every character is written in the
// plainest form that its neighbours in the written line leave unambiguous: as itself, after a
// backslash, or as a numeric character reference. A character reference is never syntax, and
// counts as punctuation beside an emphasis delimiter: that is how edge spaces survive and how a
// delimiter that would not read as one is made to (the outside letter next to it is written as
// a reference). Text with nothing ambiguous stays as readable as before (`A & B < C`,
// `snake_case`, bare addresses), and older texts read as they always did.
//
// One empty paragraph between two others has no Markdown form: it is not kept.

/** White space as the parser's emphasis rules see it. */
const BLANC_MD = /[\t-\r \u00A0\u1680\u2000-\u200A\u202F\u205F\u3000]/;
/** Punctuation as the parser's emphasis rules see it: Unicode P and S. */
const PONCTUATION = /[\p{P}\p{S}]/u;
/** What the parser trims at a line's edges (a paragraph's text is trimmed as JavaScript does). */
const BLANC_DE_BORD = /\s/u;

const ENTITE = /&(?:#[xX][0-9a-fA-F]{1,6};|#[0-9]{1,7};|[A-Za-z][A-Za-z0-9]{1,31};)/y;
const LIEN_AUTO = /<[a-zA-Z][a-zA-Z0-9+.-]{1,31}:[^<>\x00-\x20]*>/y;
const COURRIEL_AUTO =
  /<[a-zA-Z0-9.!#$%&'*+/=?^_`{|}~-]+@[a-zA-Z0-9](?:[a-zA-Z0-9-]{0,61}[a-zA-Z0-9])?(?:\.[a-zA-Z0-9](?:[a-zA-Z0-9-]{0,61}[a-zA-Z0-9])?)*>/y;
/** A number that would start an ordered list item: the mark after it is escaped. */
const NUMERO_DE_LISTE = /[0-9]{1,9}[.)](?:[ \t]|$)/y;

/** Characters always written after a backslash: they are syntax wherever they stand. */
const TOUJOURS_ECHAPPES = new Set(['\\', '`', '*', '[', ']']);
/** Characters written after a backslash when they begin a line. */
const ECHAPPES_EN_DEBUT = new Set(['#', '>', '-', '+', '=', '~']);

const reference = (c) => `&#${c.codePointAt(0)};`;

/** 'blanc', 'ponctuation' or 'mot' for one character, as the emphasis rules class it. */
function classe(caractere) {
  if (caractere === undefined || BLANC_MD.test(caractere)) return 'blanc';
  return PONCTUATION.test(caractere) ? 'ponctuation' : 'mot';
}

// ---- A line of units ---------------------------------------------------------------------------
//
// A unit is either one character of the author's text { c, forme } (forme: 'brut', 'echappe' or
// 'reference', decided below) or a piece of syntax { s, delim } (delim: the emphasis character
// for a delimiter, else absent). A line ends at a hard break.

const estCaractere = (u) => u.c !== undefined;

/** The characters the unit puts in the written line, escapes left out. */
function ecritSansEchappement(u) {
  if (!estCaractere(u)) return u.s;
  return u.forme === 'reference' ? reference(u.c) : u.c;
}

/** The first and last characters that a unit writes (a backslash does not change the class). */
function premierCaractere(u) {
  return String.fromCodePoint(ecritSansEchappement(u).codePointAt(0));
}
function dernierCaractere(u) {
  const s = ecritSansEchappement(u);
  const fin = s.codePointAt(s.length - 1);
  return fin >= 0xdc00 && fin <= 0xdfff && s.length > 1 ? String.fromCodePoint(s.codePointAt(s.length - 2)) : s[s.length - 1];
}

/**
 * The written form of one line of units (a block's text up to a hard break, or after one).
 * `titre`: the line is a heading's.
 */
function ecrireLigne(ligne, { titre = false } = {}) {
  const n = ligne.length;

  // 1. The edges: white space at a line's start or end would be trimmed.
  for (let i = 0; i < n && estCaractere(ligne[i]) && BLANC_DE_BORD.test(ligne[i].c); i++) ligne[i].forme = 'reference';
  for (let i = n - 1; i >= 0 && estCaractere(ligne[i]) && BLANC_DE_BORD.test(ligne[i].c); i--) ligne[i].forme = 'reference';
  // A line feed or carriage return inside the text would end the line.
  for (const u of ligne) if (estCaractere(u) && (u.c === '\n' || u.c === '\r')) u.forme = 'reference';

  // 2. Emphasis delimiters: every run must read as the opener or closer it is. A white space
  //    inside the mark next to its delimiter is written as a reference; then a delimiter between
  //    punctuation inside and a letter outside gets that letter written as a reference. A
  //    reference changes its neighbours' classes, so the pass runs until nothing changes.
  for (let change = true; change; ) {
    change = false;
    for (let i = 0; i < n; ) {
      if (!ligne[i].delim) {
        i++;
        continue;
      }
      let j = i;
      let ouvre = false;
      let ferme = false;
      while (j < n && ligne[j].delim === ligne[i].delim) {
        if (ligne[j].ouvre) ouvre = true;
        else ferme = true;
        j++;
      }
      const avant = i > 0 ? ligne[i - 1] : null;
      const apres = j < n ? ligne[j] : null;
      const classeAvant = () => classe(avant ? dernierCaractere(avant) : undefined);
      const classeApres = () => classe(apres ? premierCaractere(apres) : undefined);
      const enReference = (u) => {
        if (u && estCaractere(u) && u.forme !== 'reference') {
          u.forme = 'reference';
          change = true;
          return true;
        }
        return false;
      };
      if (ferme && classeAvant() === 'blanc') enReference(avant);
      if (ouvre && classeApres() === 'blanc') enReference(apres);
      if (ferme && classeAvant() === 'ponctuation' && classeApres() === 'mot') enReference(apres);
      if (ouvre && classeApres() === 'ponctuation' && classeAvant() === 'mot') enReference(avant);
      // An underscore may not open or close inside a word.
      if (ligne[i].delim === '_') {
        if (ferme && classeApres() === 'mot') enReference(apres);
        if (ouvre && classeAvant() === 'mot') enReference(avant);
      }
      i = j;
    }
  }

  // 3. Each character's own escape, knowing what the written line holds after it.
  // What the line holds from a unit on, read by sticky patterns at that unit's offset.
  const ecrits = ligne.map(ecritSansEchappement);
  const texteLigne = ecrits.join('');
  const decalages = [];
  for (let i = 0, d = 0; i < n; d += ecrits[i++].length) decalages.push(d);
  const lit = (motif, i) => {
    motif.lastIndex = decalages[i];
    return motif.exec(texteLigne);
  };
  let premier = 0;
  while (premier < n && estCaractere(ligne[premier]) && ligne[premier].forme === 'reference') premier++;
  const debutDeLigne = premier === 0 && n > 0 && estCaractere(ligne[0]);
  if (debutDeLigne) {
    const u = ligne[0];
    if (u.forme === 'brut' && ECHAPPES_EN_DEBUT.has(u.c)) u.forme = 'echappe';
    const numero = lit(NUMERO_DE_LISTE, 0);
    if (numero) {
      // The digits are characters of the text (a syntax piece holds no digit first).
      let k = 0;
      let longueur = 0;
      while (k < n && longueur < numero[0].trimEnd().length - 1) longueur += ecrits[k++].length;
      if (k < n && estCaractere(ligne[k])) ligne[k].forme = 'echappe';
    }
  }
  if (titre) {
    // A run of # at a heading's end, after a space or alone, would be read as its closing marks.
    let k = n - 1;
    while (k >= 0 && estCaractere(ligne[k]) && ligne[k].c === '#' && ligne[k].forme === 'brut') k--;
    if (k < n - 1 && (k < 0 || classe(dernierCaractere(ligne[k])) === 'blanc' || !estCaractere(ligne[k]))) {
      ligne[k + 1].forme = 'echappe';
    }
  }
  for (let i = 0; i < n; i++) {
    const u = ligne[i];
    if (!estCaractere(u) || u.forme !== 'brut') continue;
    const c = u.c;
    if (TOUJOURS_ECHAPPES.has(c)) u.forme = 'echappe';
    else if (c === '&' && lit(ENTITE, i)) u.forme = 'echappe';
    else if (c === '<' && (lit(LIEN_AUTO, i) || lit(COURRIEL_AUTO, i))) u.forme = 'echappe';
    else if (c === '!' && i + 1 < n && !estCaractere(ligne[i + 1]) && ligne[i + 1].s.startsWith('[')) u.forme = 'echappe';
    else if (c === '_') {
      // A run of underscores between two letters is never emphasis; anywhere else it may be.
      let j = i;
      while (j < n && estCaractere(ligne[j]) && ligne[j].c === '_' && ligne[j].forme === 'brut') j++;
      const entreLettres =
        i > 0 && j < n && estCaractere(ligne[i - 1]) && estCaractere(ligne[j]) &&
        classe(dernierCaractere(ligne[i - 1])) === 'mot' && classe(premierCaractere(ligne[j])) === 'mot';
      if (!entreLettres) for (let k = i; k < j; k++) ligne[k].forme = 'echappe';
      i = j - 1;
    }
  }

  return ligne.map((u) => (estCaractere(u) && u.forme === 'echappe' ? '\\' + u.c : ecritSansEchappement(u))).join('');
}

/**
 * The Markdown of a paragraph that holds `texte` alone (one line, no marks), for the writers of
 * text that has no document: it reads back as exactly `texte`.
 *
 * @param {string} texte
 * @returns {string}
 */
export function ecrireTexteSeul(texte) {
  return ecrireLigne(Array.from(String(texte ?? ''), (c) => ({ c, forme: 'brut' })));
}

// ---- Inline content as lines of units -----------------------------------------------------------

/** The backtick fence and padding of a code span holding `texte`. */
function spanDeCode(texte) {
  let plusLongue = 0;
  for (const m of texte.matchAll(/`+/g)) plusLongue = Math.max(plusLongue, m[0].length);
  const fence = '`'.repeat(plusLongue + 1);
  // The parser strips one space at both ends when both are there around at least one
  // character (spaces alone included); a backtick at an end would join the fence.
  const pad = texte.startsWith('`') || texte.endsWith('`') || /^ [^]+ $/.test(texte) ? ' ' : '';
  return fence + pad + texte + pad + fence;
}

/** An address written inside a link's or a picture's parentheses. */
function ecrireDestination(adresse) {
  const a = (adresse ?? '').replace(/\\/g, '\\\\').replace(/&(?=#?[A-Za-z0-9]+;)/g, '\\&');
  // An address holding white space is only one between angle brackets.
  if (a === '' || /\s/.test(a)) return `<${a.replace(/[<>]/g, '\\$&')}>`;
  return a.replace(/[()<>]/g, '\\$&');
}
function echapperTitre(titre) {
  return titre.replace(/[\\"]/g, '\\$&').replace(/&(?=#?[A-Za-z0-9]+;)/g, '\\&');
}

function fermetureLien(mark) {
  const titre = mark.attrs.title ? ` "${echapperTitre(mark.attrs.title)}"` : '';
  return `](${ecrireDestination(mark.attrs.href)}${titre})`;
}

/**
 * The lines of units of a text block's inline content. Marks open and close as a stack: a
 * node keeps the open marks it shares from the bottom of the stack, the others close, and its
 * new marks open outermost first when they run further. A code span, an image and a link
 * written as a bare address are one piece of syntax each.
 */
function lignesDuBloc(bloc, lecteur) {
  const lignes = [[]];
  const ligne = () => lignes[lignes.length - 1];
  const actives = [];
  const noeuds = [];
  bloc.forEach((n) => noeuds.push(n));

  const marquesDe = (i) => {
    const n = noeuds[i];
    let marques = n.marks.filter((m) => m.type.name !== 'code');
    // A hard break keeps only the marks that go on after it: a delimiter cannot close at a
    // line's start.
    if (n.type.name === 'hard_break') {
      const suivant = noeuds[i + 1];
      marques = suivant ? marques.filter((m) => m.isInSet(suivant.marks)) : [];
    }
    return marques;
  };
  const portee = (marque, i) => {
    let k = i;
    while (k + 1 < noeuds.length && marque.isInSet(marquesDe(k + 1))) k++;
    return k - i;
  };
  // Emphasis reads back as written when no two open marks share a delimiter character and no
  // closing run touches an opening one of the same character: then every closer can only meet
  // its own opener. Italics and bold take `*` and `**`, and `_` and `__` where that would break.
  const caracteres = [];
  const ouvrir = (marque) => {
    const nom = marque.type.name;
    const derniere = ligne()[ligne().length - 1];
    const etoileOuverte = caracteres.includes('*');
    const etoileFermee = derniere?.delim === '*' && !derniere.ouvre;
    const c = etoileOuverte || etoileFermee ? '_' : '*';
    if (nom === 'em') ligne().push({ s: c, delim: c, ouvre: true });
    else if (nom === 'strong') ligne().push({ s: c + c, delim: c, ouvre: true });
    else if (nom === 'link') ligne().push({ s: '[' });
    else throw new Error(`Marque inconnue : ${nom}`);
    actives.push(marque);
    caracteres.push(nom === 'link' ? '' : c);
  };
  const fermer = () => {
    const marque = actives.pop();
    const c = caracteres.pop();
    const nom = marque.type.name;
    if (nom === 'em') ligne().push({ s: c, delim: c });
    else if (nom === 'strong') ligne().push({ s: c + c, delim: c });
    else ligne().push({ s: fermetureLien(marque) });
  };

  const adresseNue = (n, i, marques) => {
    const lien = marques.find((m) => m.type.name === 'link');
    if (!lien || !n.isText || lien.attrs.title || n.text !== lien.attrs.href || n.marks.some((m) => m.type.name === 'code')) return null;
    if (portee(lien, i) > 0 || (i > 0 && lien.isInSet(marquesDe(i - 1)))) return null;
    LIEN_AUTO.lastIndex = 0;
    const seul = LIEN_AUTO.exec(`<${n.text}>`);
    if (!seul || seul[0].length !== n.text.length + 2) return null;
    // The parser must give back the same address and text.
    const lu = lecteur.tokenizer.normalizeLink(n.text);
    if (lu !== n.text || lecteur.tokenizer.normalizeLinkText(n.text) !== n.text) return null;
    return lien;
  };

  for (let i = 0; i <= noeuds.length; i++) {
    const n = noeuds[i];
    let marques = n ? marquesDe(i) : [];
    const nue = n ? adresseNue(n, i, marques) : null;
    if (nue) marques = marques.filter((m) => m !== nue);
    let garde = 0;
    while (garde < actives.length && actives[garde].isInSet(marques)) garde++;
    while (actives.length > garde) fermer();
    if (!n) break;
    const nouvelles = marques.filter((m) => !m.isInSet(actives)).sort((a, b) => portee(b, i) - portee(a, i));
    for (const m of nouvelles) ouvrir(m);

    if (n.type.name === 'hard_break') {
      if (i === noeuds.length - 1) continue; // nothing follows it: no Markdown form
      ligne().push({ s: '\\' });
      lignes.push([]);
    } else if (n.type.name === 'image') {
      const alt = (n.attrs.alt ?? '').replace(/[\\`*_[\]<&]/g, '\\$&');
      const titre = n.attrs.title ? ` "${echapperTitre(n.attrs.title)}"` : '';
      ligne().push({ s: `![${alt}](${ecrireDestination(n.attrs.src)}${titre})` });
    } else if (n.isText && n.marks.some((m) => m.type.name === 'code')) {
      ligne().push({ s: spanDeCode(n.text) });
    } else if (nue) {
      ligne().push({ s: `<${n.text}>` });
    } else if (n.isText) {
      for (const c of n.text) ligne().push({ c, forme: 'brut' });
    } else {
      throw new Error(`Nœud inconnu : ${n.type.name}`);
    }
  }
  return lignes;
}

/** The Markdown of a text block's inline content, its lines joined by a line feed. */
function ecrireInline(bloc, lecteur, options) {
  return lignesDuBloc(bloc, lecteur)
    .map((ligne) => ecrireLigne(ligne, options))
    .join('\n');
}

/** How many lists of the same kind stand right before this one among its siblings. */
function rangParmiSemblables(node, parent, index) {
  let k = 0;
  while (index - k - 1 >= 0 && parent.child(index - k - 1).type === node.type) k++;
  return k;
}

// ---- The writer ----------------------------------------------------------------------------------

/**
 * The writer of a scene's Markdown for the editor library `B` (the page's `KorvexEditeur`):
 * an object with `serialize(doc)`, like the library's serialiser that it replaces.
 */
export function creerEcriture(B) {
  const { MarkdownSerializer, defaultMarkdownSerializer: base, defaultMarkdownParser: lecteur } = B.markdown;

  const ecrireTexte = (state, texte) => {
    // Each line goes through the state so that quotations and list items prefix it.
    state.text(texte, false);
  };

  const nodes = {
    ...base.nodes,
    paragraph(state, node) {
      ecrireTexte(state, ecrireInline(node, lecteur, {}));
      state.closeBlock(node);
    },
    heading(state, node) {
      state.write('#'.repeat(node.attrs.level) + ' ');
      ecrireTexte(state, ecrireInline(node, lecteur, { titre: true }));
      state.closeBlock(node);
    },
    bullet_list(state, node, parent, index) {
      // Two lists of one kind side by side would read as one: each takes the other mark than
      // the list before it.
      const puce = rangParmiSemblables(node, parent, index) % 2 ? '-' : '*';
      state.renderList(node, '  ', () => `${puce} `);
    },
    ordered_list(state, node, parent, index) {
      const marque = rangParmiSemblables(node, parent, index) % 2 ? ')' : '.';
      const debut = node.attrs.order ?? 1;
      // A numbered list that does not start at 1 cannot interrupt a paragraph: a blank line
      // before it, even in a tight list.
      if (debut !== 1 && state.closed?.type.name === 'paragraph') state.flushClose(2);
      const largeur = String(debut + node.childCount - 1).length;
      state.renderList(node, ' '.repeat(largeur + 2), (i) => {
        const nombre = String(debut + i);
        return ' '.repeat(largeur - nombre.length) + nombre + marque + ' ';
      });
    },
    text() {
      throw new Error('Un texte s’écrit avec son bloc.');
    },
  };
  return new MarkdownSerializer(nodes, base.marks);
}
