// Reading a manuscript to import: a Word (.docx), Markdown (.md, .markdown) or text (.txt)
// document becomes chapters and scenes for the command `importer`, or one of three bare codes.
//
// (1) Every format first becomes blocks, in document order: a title { type: 'titre', niveau,
//     texte } (level 0 is Word's document-title style), a paragraph { type: 'texte', md } or a
//     scene break { type: 'separateur' }. `structurer` then cuts the blocks into chapters and
//     scenes: the smallest title level left makes chapters, the next one scenes, deeper titles
//     stay in the text as "## " lines.
// (2) Pure: no screen, no backend, no disk. Failures are thrown as errors whose message is the
//     bare code: "IMPORT_FORMAT" (not .docx, .md or .txt), "IMPORT_ILLISIBLE" (a Word document
//     that cannot be read, whatever the reason), "IMPORT_VIDE" (nothing to import).
// (3) Word's XML is scanned as text, tag by tag, never handed to an XML parser: nothing is ever
//     fetched or expanded. Only the five XML entities and character references are decoded; a
//     document that declares a DOCTYPE or entities of its own is refused as unreadable rather
//     than read half-expanded.
// (4) Every scan is linear in its input: a hostile document of 50 MB takes time in proportion,
//     never the square (no pattern here backtracks over a run of white space).
// (5) A Word document's XML may inflate to 200 MB, which takes seconds to read: `analyserFichier`
//     reads it in slices and lets the page draw and answer between them. The long scans are
//     generators that yield now and then; `docxEnBlocs` and `structurer` run them through at once.

import { lireZip } from './zip.js';
import { ecrireTexteSeul } from '../manuscrit/ecriture.js';
import { t } from '../commun/i18n.js';

// ---------------------------------------------------------------------------------------------
// White space, scene breaks, chapter lines

// The module's white space (tab to carriage return, space, the Unicode spaces, U+FEFF).
const BLANCS = '\\t\\n\\v\\f\\r \\u00a0\\u1680\\u2000-\\u200a\\u2028\\u2029\\u202f\\u205f\\u3000\\ufeff';
const BLANC = new RegExp(`[${BLANCS}]`);
const SUITE_DE_BLANCS = new RegExp(`[${BLANCS}]+`, 'g');
const estBlancCar = (c) => BLANC.test(c);

/** The text without white space at either end (linear, unlike a `\s+$` pattern). */
function rogner(texte) {
  let debut = 0;
  let fin = texte.length;
  while (debut < fin && estBlancCar(texte[debut])) debut++;
  while (fin > debut && estBlancCar(texte[fin - 1])) fin--;
  return texte.slice(debut, fin);
}

const estBlanc = (texte) => rogner(texte) === '';

// The heart of a scene-break line, once trimmed.
const SEPARATEUR = new RegExp(
  `^(?:\\*[${BLANCS}]*\\*[${BLANCS}]*\\*|\\*{3,}|-{3,}|_{3,}|#|\u2042|~{3,}|\\\\\\*[${BLANCS}]*\\\\\\*[${BLANCS}]*\\\\\\*|&nbsp;)$`,
);

/** Whether a line is a scene break: "* * *", "***", "---", "___", "#", "⁂", "~~~", "\*\*\*", "&nbsp;". */
export function estSeparateur(ligne) {
  return SEPARATEUR.test(rogner(ligne));
}

const CHAPITRE = /^(?:chapitre|chapter|partie|prologue|épilogue|epilogue)(?![A-Za-z0-9_])/iu;

/** Whether a line of plain text is a chapter heading ("Chapitre 3", "PROLOGUE", "Partie II : …"). */
function estLigneDeChapitre(ligne) {
  let debut = 0;
  while (debut < ligne.length && estBlancCar(ligne[debut])) debut++;
  const reste = ligne.slice(debut);
  const mot = CHAPITRE.exec(reste);
  return mot !== null && reste.length - mot[0].length <= 80;
}

// Lines at "\r\n", "\n" or a lone "\r" (the old Mac line end).
const enLignes = (texte) => texte.replace(/^\ufeff/, '').split(/\r\n|\n|\r/);

/**
 * The text with Markdown's characters escaped, so that it reads back as typed. With `debutLigne`,
 * a first "#", ">", "+" or "-" and a leading "1. " are escaped too: at the start of a line they
 * would make a heading, a quote or a list.
 * @param {string} texte
 * @param {boolean} [debutLigne]
 */
export function echapperMd(texte, debutLigne = true) {
  let sortie = texte.replace(/[\\*_`[\]<>]/g, (c) => `\\${c}`);
  if (!debutLigne) return sortie;
  let i = 0;
  while (i < sortie.length && estBlancCar(sortie[i])) i++;
  if ('#+-'.includes(sortie[i] ?? '\\')) return `${sortie.slice(0, i)}\\${sortie.slice(i)}`;
  let j = i;
  while (j < sortie.length && sortie[j] >= '0' && sortie[j] <= '9') j++;
  if (j > i && sortie.startsWith('. ', j)) sortie = `${sortie.slice(0, j)}\\${sortie.slice(j)}`;
  return sortie;
}

// ---------------------------------------------------------------------------------------------
// Markdown and plain text

// A heading line: up to three blanks, one to six "#", at least one blank, the title.
function titreMarkdown(ligne) {
  let i = 0;
  while (i < 3 && i < ligne.length && estBlancCar(ligne[i])) i++;
  let n = 0;
  while (ligne[i + n] === '#') n++;
  if (n < 1 || n > 6 || i + n >= ligne.length || !estBlancCar(ligne[i + n])) return null;
  let titre = rogner(ligne.slice(i + n));
  // A final run of "#" goes, with the white space before it, even when nothing separates it.
  let fin = titre.length;
  while (fin > 0 && titre[fin - 1] === '#') fin--;
  titre = rogner(titre.slice(0, fin));
  return { niveau: n, texte: titre.replace(/\\(.)/gsu, '$1') };
}

const CLOTURE = /^[\t\n\v\f\r \u00a0\u1680\u2000-\u200a\u2028\u2029\u202f\u205f\u3000\ufeff]*(?:```|~~~)/;

/**
 * The blocks of a Markdown text: headings, breaks and paragraphs (blank lines between), code
 * fences kept as text.
 * @param {string} texte
 */
export function markdownEnBlocs(texte) {
  const blocs = [];
  let paragraphe = [];
  const finir = () => {
    if (paragraphe.length > 0) blocs.push({ type: 'texte', md: paragraphe.join('\n') });
    paragraphe = [];
  };
  let enCode = false;
  for (const ligne of enLignes(texte)) {
    if (CLOTURE.test(ligne)) enCode = !enCode;
    if (enCode) {
      paragraphe.push(ligne);
      continue;
    }
    const titre = titreMarkdown(ligne);
    if (titre !== null) {
      finir();
      blocs.push({ type: 'titre', ...titre });
    } else if (estSeparateur(ligne)) {
      finir();
      blocs.push({ type: 'separateur' });
    } else if (estBlanc(ligne)) {
      finir();
    } else {
      paragraphe.push(ligne);
    }
  }
  finir();
  return blocs;
}

/**
 * The blocks of a plain text: one paragraph a non-blank line, chapter lines as titles of level 1.
 * @param {string} texte
 */
export function texteEnBlocs(texte) {
  const blocs = [];
  for (const ligne of enLignes(texte)) {
    if (estBlanc(ligne)) continue;
    if (estSeparateur(ligne)) blocs.push({ type: 'separateur' });
    else if (estLigneDeChapitre(ligne)) blocs.push({ type: 'titre', niveau: 1, texte: rogner(ligne) });
    else blocs.push({ type: 'texte', md: ecrireTexteSeul(rogner(ligne)) });
  }
  return blocs;
}

// ---------------------------------------------------------------------------------------------
// Slices (5 in the header)

// The longest stretch of work between two returns to the event loop, and the number of tags or
// paragraphs between two looks at the clock.
const TRANCHE_MS = 25;
const PAS = 1024;

/** The value a pausing generator returns, run through without pause. */
function sansPause(generateur) {
  for (;;) {
    const { done, value } = generateur.next();
    if (done) return value;
  }
}

/** The value a pausing generator returns, the event loop let in after each slice of work. */
async function avecPauses(generateur) {
  let debut = performance.now();
  for (;;) {
    const { done, value } = generateur.next();
    if (done) return value;
    if (performance.now() - debut >= TRANCHE_MS) {
      await new Promise((r) => setTimeout(r));
      debut = performance.now();
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Word's XML, as text

const ENTITES = { amp: '&', lt: '<', gt: '>', quot: '"', apos: "'" };

// The five entities and character references; any other named entity stays as written.
function decoderEntites(texte) {
  return texte.replace(/&(#x[0-9A-Fa-f]{1,8}|#[0-9]{1,9}|[A-Za-z]{1,8});/g, (tout, nom) => {
    if (nom[0] !== '#') return ENTITES[nom] ?? tout;
    const code = nom[1] === 'x' ? parseInt(nom.slice(2), 16) : parseInt(nom.slice(1), 10);
    return code <= 0x10ffff ? String.fromCodePoint(code) : tout;
  });
}

// Tags, one at a time: `<`, an optional "/", the name, the rest up to ">". The look-ahead keeps
// the name whole, so that a long name without its ">" fails in one pass instead of trying every
// split of the name (4 in the header).
const BALISE = /<(\/?)([A-Za-z_][\w.:-]*)(?![\w.:-])([^<>]*)>/g;

const MOTIFS_ATTRIBUT = new Map();

/** The value of attribute `nom` in the text of a start tag, or null. */
function attribut(balise, nom) {
  let motif = MOTIFS_ATTRIBUT.get(nom);
  if (motif === undefined) {
    motif = new RegExp(`(?:^|\\s)${nom}\\s*=\\s*(?:"([^"]*)"|'([^']*)')`);
    MOTIFS_ATTRIBUT.set(nom, motif);
  }
  const m = motif.exec(balise);
  return m === null ? null : decoderEntites(m[1] ?? m[2]);
}

/**
 * Every element named `nom` in `xml`: its start tag's attributes and its content (empty for a
 * self-closing one), the content running to the first closing tag of that name. Elements are
 * matched by exact name ("w:p" never takes "w:pPr").
 */
function* elements(xml, nom) {
  const balise = new RegExp(BALISE.source, 'g');
  const fermeture = `</${nom}>`;
  let m;
  while ((m = balise.exec(xml)) !== null) {
    if (m[1] === '/' || m[2] !== nom) continue;
    const attributs = m[3];
    if (attributs.endsWith('/')) {
      yield { attributs, contenu: '' };
      continue;
    }
    const debut = balise.lastIndex;
    const fin = xml.indexOf(fermeture, debut);
    const bout = fin < 0 ? xml.length : fin;
    yield { attributs, contenu: xml.slice(debut, bout) };
    balise.lastIndex = fin < 0 ? xml.length : fin + fermeture.length;
  }
}

const premier = (xml, nom) => elements(xml, nom).next().value ?? null;

// Removes every element `nom` with its content; pauses every PAS tags (see `sansElements`).
function* sansElementsPas(xml, nom) {
  const balise = new RegExp(BALISE.source, 'g');
  const fermeture = `</${nom}>`;
  let sortie = '';
  let depuis = 0;
  let vues = 0;
  let m;
  while ((m = balise.exec(xml)) !== null) {
    if (++vues % PAS === 0) yield;
    if (m[1] === '/' || m[2] !== nom) continue;
    sortie += xml.slice(depuis, m.index);
    if (m[3].endsWith('/')) {
      depuis = balise.lastIndex;
      continue;
    }
    const fin = xml.indexOf(fermeture, balise.lastIndex);
    depuis = fin < 0 ? xml.length : fin + fermeture.length;
    balise.lastIndex = depuis;
  }
  return sortie + xml.slice(depuis);
}

/** The XML without any element `nom`, content included. */
const sansElements = (xml, nom) => sansPause(sansElementsPas(xml, nom));

// A document that declares its own entities would want them expanded (3 in the header).
const DECLARATION = /<!(?:DOCTYPE|ENTITY)/i;
const refuserDeclarations = (xml) => sansPause(refuserDeclarationsPas(xml));

// The same, a slice of 1 MiB at a time; each slice runs into the next by eight characters, one
// less than the longest declaration mark, so that none is missed.
function* refuserDeclarationsPas(xml) {
  for (let i = 0; i < xml.length; i += 1_048_576) {
    if (DECLARATION.test(xml.slice(i, i + 1_048_576 + 8))) throw new Error('IMPORT_ILLISIBLE');
    yield;
  }
}

const chiffreDe = (valeur) => (valeur !== null && /^[0-9]$/.test(valeur) ? Number(valeur) : null);
const NOM_DE_TITRE = new RegExp(`^(?:heading|titre)[${BLANCS}]*([0-9])$`);

/**
 * The heading level of each paragraph style of "word/styles.xml", by style id.
 * @param {string} [styles]
 * @returns {Map<string, number>}
 */
export function niveauxDesStyles(styles = '') {
  refuserDeclarations(styles);
  const niveaux = new Map();
  for (const { attributs, contenu } of elements(styles, 'w:style')) {
    const id = attribut(attributs, 'w:styleId');
    if (id === null) continue;
    const nom = premier(contenu, 'w:name');
    const valeur = nom === null ? '' : (attribut(nom.attributs, 'w:val') ?? '').toLowerCase();
    const plan = premier(contenu, 'w:outlineLvl');
    const niveauPlan = plan === null ? null : chiffreDe(attribut(plan.attributs, 'w:val'));
    const titre = NOM_DE_TITRE.exec(valeur);
    if (valeur === 'title' || valeur === 'titre') niveaux.set(id, 0);
    else if (titre !== null) niveaux.set(id, Number(titre[1]));
    else if (niveauPlan !== null && niveauPlan < 9) niveaux.set(id, niveauPlan + 1);
  }
  return niveaux;
}

// A run property that is on: present, and not switched off by its value.
function proprieteActive(rPr, nom) {
  const element = premier(rPr, nom);
  if (element === null) return false;
  const valeur = attribut(element.attributs, 'w:val');
  return !['0', 'false', 'none'].includes(valeur ?? '');
}

// The text of one run: its "w:t" contents, tabs as spaces, breaks and carriage returns as line
// breaks (a page break adds nothing).
function texteDuRun(contenu) {
  const balise = new RegExp(BALISE.source, 'g');
  let texte = '';
  let m;
  while ((m = balise.exec(contenu)) !== null) {
    if (m[1] === '/') continue;
    const nom = m[2];
    const fermee = m[3].endsWith('/');
    if (nom === 'w:t' && !fermee) {
      const fin = contenu.indexOf('</w:t>', balise.lastIndex);
      const bout = fin < 0 ? contenu.length : fin;
      texte += decoderEntites(contenu.slice(balise.lastIndex, bout));
      balise.lastIndex = fin < 0 ? contenu.length : fin + 6;
    } else if (nom === 'w:tab') {
      texte += ' ';
    } else if (nom === 'w:br') {
      if (attribut(m[3], 'w:type') !== 'page') texte += '\n';
    } else if (nom === 'w:cr') {
      texte += '\n';
    }
  }
  return texte;
}

// The Markdown of a piece of one formatting: its lines escaped, the marks around each line's core.
function markdownDuMorceau(morceau, premierDuParagraphe) {
  const marques = (morceau.gras ? '**' : '') + (morceau.italique ? '*' : '');
  return morceau.texte
    .split('\n')
    .map((ligne, k) => {
      const md = echapperMd(ligne, k > 0 || premierDuParagraphe);
      if (marques === '' || estBlanc(md)) return md;
      const coeur = rogner(md);
      const debut = md.indexOf(coeur);
      return `${md.slice(0, debut)}${marques}${coeur}${[...marques].reverse().join('')}${md.slice(debut + coeur.length)}`;
    })
    .join('\\\n');
}

/**
 * The blocks of a Word document: "word/document.xml" and "word/styles.xml" as text. Tracked
 * deletions are left out; headings come from the styles and outline levels; bold and italic
 * become Markdown.
 * @param {string} document
 * @param {string} [styles]
 */
export function docxEnBlocs(document, styles = '') {
  return sansPause(docxEnBlocsPas(document, styles));
}

// `docxEnBlocs`, pausing between slices of tags and of paragraphs.
function* docxEnBlocsPas(document, styles) {
  yield* refuserDeclarationsPas(document);
  const niveaux = niveauxDesStyles(styles);
  const texte = yield* sansElementsPas(yield* sansElementsPas(document, 'w:del'), 'w:delText');
  const blocs = [];
  let vus = 0;
  for (const { contenu } of elements(texte, 'w:p')) {
    if (++vus % 16 === 0) yield;
    const pPr = premier(contenu, 'w:pPr')?.contenu ?? '';
    const style = premier(pPr, 'w:pStyle');
    const id = style === null ? null : attribut(style.attributs, 'w:val');
    let niveau = id === null ? undefined : niveaux.get(id);
    if (niveau === undefined && id !== null) {
      const bas = id.toLowerCase();
      const titre = /^(?:heading|titre)([0-9])$/.exec(bas);
      if (titre !== null) niveau = Number(titre[1]);
      else if (bas === 'title' || bas === 'titre') niveau = 0;
    }
    const plan = premier(pPr, 'w:outlineLvl');
    const niveauPlan = plan === null ? null : chiffreDe(attribut(plan.attributs, 'w:val'));
    if (niveauPlan !== null && niveauPlan < 9) niveau = niveauPlan + 1;

    // The runs, outside the paragraph's own properties, joined by formatting.
    const morceaux = [];
    for (const run of elements(pPr === '' ? contenu : sansElements(contenu, 'w:pPr'), 'w:r')) {
      const rPr = premier(run.contenu, 'w:rPr')?.contenu ?? '';
      const texteRun = texteDuRun(sansElements(run.contenu, 'w:rPr'));
      if (texteRun === '') continue;
      const gras = proprieteActive(rPr, 'w:b');
      const italique = proprieteActive(rPr, 'w:i');
      const dernier = morceaux.at(-1);
      if (dernier && dernier.gras === gras && dernier.italique === italique) dernier.texte += texteRun;
      else morceaux.push({ texte: texteRun, gras, italique });
    }
    const brut = morceaux.map((m) => m.texte).join('');
    if (estBlanc(brut)) continue;
    if (niveau !== undefined) blocs.push({ type: 'titre', niveau, texte: brut.replace(SUITE_DE_BLANCS, ' ') });
    else if (estSeparateur(brut)) blocs.push({ type: 'separateur' });
    else blocs.push({ type: 'texte', md: rogner(morceaux.map((m, i) => markdownDuMorceau(m, i === 0)).join('')) });
  }
  return blocs;
}

// ---------------------------------------------------------------------------------------------
// Chapters and scenes

/**
 * The chapters and scenes of a list of blocks (1 in the header); possibly none.
 * @param {{ type: string, niveau?: number, texte?: string, md?: string }[]} entree
 * @returns {{ titre: string, scenes: { titre: string, texte_md: string }[] }[]}
 */
export function structurer(entree) {
  return sansPause(structurerPas(entree));
}

// `structurer`, pausing between slices of blocks and between chapters.
function* structurerPas(entree) {
  let blocs = entree.filter((b) => b.type !== 'titre' || !estBlanc(b.texte));
  const titres = blocs.filter((b) => b.type === 'titre');
  // A lone title of its level at the very top, above other titles: the book's own title.
  const tete = blocs.find((b) => b.type !== 'texte' || !estBlanc(b.md));
  if (tete?.type === 'titre' && titres.length > 1 && titres.filter((b) => b.niveau === tete.niveau).length === 1)
    blocs = blocs.filter((b) => b !== tete);
  blocs = blocs.filter((b) => b.type !== 'titre' || b.niveau !== 0);
  const niveaux = [...new Set(blocs.filter((b) => b.type === 'titre').map((b) => b.niveau))].sort((a, b) => a - b);
  const [niveauChapitre, niveauScene] = niveaux;

  const chapitres = [];
  let chapitre = null;
  let scene = null;
  const nouveauChapitre = (titre) => {
    chapitre = { titre, scenes: [] };
    chapitres.push(chapitre);
    scene = null;
  };
  const nouvelleScene = (titre) => {
    if (chapitre === null) nouveauChapitre('');
    scene = { titre, lignes: [] };
    chapitre.scenes.push(scene);
  };
  let vus = 0;
  for (const b of blocs) {
    if (++vus % PAS === 0) yield;
    if (b.type === 'titre' && b.niveau === niveauChapitre) nouveauChapitre(rogner(b.texte));
    else if (b.type === 'titre' && b.niveau === niveauScene) nouvelleScene(rogner(b.texte));
    else if (b.type === 'separateur') {
      if (scene !== null && scene.lignes.length > 0) nouvelleScene('');
    } else {
      if (scene === null) nouvelleScene('');
      scene.lignes.push(b.type === 'titre' ? `## ${echapperMd(rogner(b.texte), false)}` : b.md);
    }
  }

  const gardes = [];
  for (const c of chapitres) {
    yield;
    const scenes = c.scenes
      .map((s) => ({ titre: s.titre, texte_md: rogner(s.lignes.join('\n\n').replace(/\n{3,}/g, '\n\n')) }))
      .filter((s) => s.titre !== '' || s.texte_md !== '');
    if (scenes.length === 0) continue;
    scenes.forEach((s, i) => {
      if (s.titre === '') s.titre = t('import.scene_n', { n: i + 1 });
    });
    gardes.push({ titre: c.titre || t('import.chapitre_n', { n: gardes.length + 1 }), scenes });
  }
  return gardes;
}

/** The words of a text as the backend counts them: pieces between white space holding a letter or a digit. */
function compterMots(texte) {
  return texte.split(SUITE_DE_BLANCS).filter((m) => /[\p{L}\p{N}]/u.test(m)).length;
}

/** The numbers of chapters, scenes and (about) words of an analysed manuscript. */
export function bilan(chapitres) {
  let scenes = 0;
  let mots = 0;
  for (const c of chapitres) {
    scenes += c.scenes.length;
    for (const s of c.scenes) mots += compterMots(s.texte_md.replace(/[\\*_#>]/g, ' '));
  }
  return { chapitres: chapitres.length, scenes, mots };
}

// ---------------------------------------------------------------------------------------------
// A document

const DOCUMENT = 'word/document.xml';
const STYLES = 'word/styles.xml';

async function blocsWord(octets) {
  let entrees;
  try {
    entrees = await lireZip(octets, (nom) => nom === DOCUMENT || nom === STYLES);
  } catch {
    throw new Error('IMPORT_ILLISIBLE');
  }
  if (!entrees.has(DOCUMENT)) throw new Error('IMPORT_ILLISIBLE');
  try {
    const document = await avecPauses(decoderPas(entrees.get(DOCUMENT)));
    return await avecPauses(docxEnBlocsPas(document, sansPause(decoderPas(entrees.get(STYLES)))));
  } catch {
    throw new Error('IMPORT_ILLISIBLE');
  }
}

// UTF-8 bytes as text, a slice of 1 MiB at a time: the streaming decoder gives the same text as
// one call, replacing broken sequences (those cut between slices included) and dropping a
// leading byte-order mark.
function* decoderPas(octets) {
  if (octets === undefined) return '';
  const decodeur = new TextDecoder('utf-8');
  const morceaux = [];
  for (let i = 0; i < octets.length; i += 1_048_576) {
    morceaux.push(decodeur.decode(octets.subarray(i, i + 1_048_576), { stream: true }));
    yield;
  }
  morceaux.push(decodeur.decode());
  return morceaux.join('');
}

// Windows-1252's bytes 0x80 to 0x9F (the five it leaves undefined stand for themselves). Decoded
// here rather than by a 'windows-1252' TextDecoder: some engines give Latin-1 under that label.
const CP1252 = '\u20ac\u0081\u201a\u0192\u201e\u2026\u2020\u2021\u02c6\u2030\u0160\u2039\u0152\u008d\u017d\u008f' +
  '\u0090\u2018\u2019\u201c\u201d\u2022\u2013\u2014\u02dc\u2122\u0161\u203a\u0153\u009d\u017e\u0178';

function windows1252(octets) {
  let texte = '';
  for (let i = 0; i < octets.length; i += 8192) {
    const morceau = octets.subarray(i, i + 8192);
    texte += String.fromCharCode(...Array.from(morceau, (o) => (o >= 0x80 && o < 0xa0 ? CP1252.charCodeAt(o - 0x80) : o)));
  }
  return texte;
}

// Strict UTF-8 first; a text that is not UTF-8 was written in Windows-1252.
function texteBrut(octets) {
  try {
    return new TextDecoder('utf-8', { fatal: true }).decode(octets);
  } catch {
    return windows1252(octets);
  }
}

/**
 * The chapters of a document, by its extension (2 in the header).
 * @param {string} nom the file's name or path
 * @param {Uint8Array} octets its bytes
 * @returns {Promise<{ titre: string, scenes: { titre: string, texte_md: string }[] }[]>}
 */
export async function analyserFichier(nom, octets) {
  const bas = String(nom).toLowerCase();
  const extension = bas.slice(bas.lastIndexOf('.') + 1);
  let blocs;
  if (extension === 'docx') blocs = await blocsWord(octets);
  else if (extension === 'md' || extension === 'markdown') blocs = markdownEnBlocs(new TextDecoder('utf-8').decode(octets));
  else if (extension === 'txt') blocs = texteEnBlocs(texteBrut(octets));
  else throw new Error('IMPORT_FORMAT');
  const chapitres = await avecPauses(structurerPas(blocs));
  if (chapitres.length === 0) throw new Error('IMPORT_VIDE');
  return chapitres;
}
