// The EPUB 3 export, from the export blocks (commun.js): a title page, a navigation document, an
// NCX table for older readers and one XHTML file per container of the highest titled level.
// `fichiersEpub` answers the package's files as texts, `versEpub` packs them with `creerZip`
// (stored entries, "mimetype" first, as the format requires).
//
// (1) Every text that goes into the package passes `xml`: the characters XML 1.0 forbids are
//     removed, then & < > and the double quote are escaped.
// (2) Readers and checkers refuse an empty document title and an empty table-of-contents entry:
//     an untitled book is named after its kind, an untitled part, chapter or scene after its
//     level and number (commun.js, `titreDuLivre` and `titreDuBloc`).
// (3) The scenes are turned into XHTML in slices that hand the event loop back (commun.js, 2).
// (4) A scene is written from its reading (lecture.js): its quotes, lists and items are opened
//     and closed around the paragraphs they hold, so a nested list stands inside its item.

import { creerZip } from '../zip.js';
import { parcourirParTranches, titreDuBloc, titreDuLivre } from './commun.js';
import { lireScene, texteDuParagraphe } from './lecture.js';

const INTERDITS = /[\u0000-\u0008\u000B\u000C\u000E-\u001F\uFFFE\uFFFF]/g;
const ENTITES = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' };

/** Any value as escaped XML text (1 above). */
export function xml(valeur) {
  return String(valeur ?? '')
    .replace(INTERDITS, '')
    .replace(/[&<>"]/g, (c) => ENTITES[c]);
}

const DECLARATION = '<?xml version="1.0" encoding="UTF-8"?>';

const FEUILLE_DE_STYLE = [
  'body { font-family: serif; line-height: 1.5; margin: 0 5%; }',
  'h1, h2, h3 { text-align: center; font-weight: normal; margin: 2em 0 1.5em; page-break-after: avoid; }',
  'h1 { font-size: 1.8em; } h2 { font-size: 1.5em; } h3 { font-size: 1.25em; }',
  'p { margin: 0; text-indent: 1.5em; text-align: justify; }',
  'h1 + p, h2 + p, h3 + p, h4 + p, .separateur + p { text-indent: 0; }',
  '.separateur { text-align: center; text-indent: 0; margin: 1em 0; }',
  'blockquote { margin: 1em 2em; font-style: italic; }',
  '.titre-livre { margin-top: 30%; font-size: 2em; text-align: center; }',
  '.auteur { text-align: center; text-indent: 0; margin-top: 2em; font-size: 1.2em; }',
].join('\n');

/**
 * A scene as XHTML lines joined by "\n".
 *
 * @param {string} md
 * @param {any} parser
 * @returns {string}
 */
export function sceneEnXhtml(md, parser) {
  const lignes = [];
  const ouverts = [];
  const fermer = (cadre) => {
    if (cadre.sorte === 'citation') lignes.push('</blockquote>');
    else if (cadre.sorte === 'liste') lignes.push(cadre.ordonnee ? '</ol>' : '</ul>');
    else lignes.push('</li>');
  };
  for (const p of lireScene(md, parser)) {
    // The frames this paragraph leaves are closed, those it enters opened (lecture.js, 3).
    let commun = 0;
    while (commun < ouverts.length && ouverts[commun] === p.cadres[commun]) commun++;
    while (ouverts.length > commun) fermer(ouverts.pop());
    for (const cadre of p.cadres.slice(commun)) {
      if (cadre.sorte === 'citation') lignes.push('<blockquote>');
      else if (cadre.sorte === 'liste') lignes.push(cadre.ordonnee ? '<ol>' : '<ul>');
      else lignes.push('<li>');
      ouverts.push(cadre);
    }
    if (p.sorte === 'paragraphe') lignes.push(`<p>${enLigne(p)}</p>`);
    else if (p.sorte === 'titre') lignes.push(`<h4>${enLigne(p)}</h4>`);
    else if (p.sorte === 'rupture') lignes.push('<p class="separateur">* * *</p>');
    else lignes.push(`<p>${xml(texteDuParagraphe(p))}</p>`);
  }
  while (ouverts.length > 0) fermer(ouverts.pop());
  return lignes.join('\n');
}

function enLigne(p) {
  let html = '';
  for (const r of p.runs) {
    if (r.saut) {
      html += '<br/>';
      continue;
    }
    let morceau = xml(r.texte);
    if (r.italique) morceau = `<em>${morceau}</em>`;
    if (r.gras) morceau = `<strong>${morceau}</strong>`;
    html += morceau;
  }
  return html;
}

/** The chapter files: { nom, titre, entrees: [{ titre, ancre }], lignes } (split as described above). */
async function chapitres(livre, blocs, parser, progres) {
  const niveauxTitres = blocs.filter((b) => b.type === 'titre').map((b) => b.niveau);
  const coupe = niveauxTitres.length ? Math.min(...niveauxTitres) : null;
  const fichiers = [];
  let courant = null;
  const ouvrir = (titre) => {
    const n = fichiers.length + 1;
    courant = { nom: `chapitre-${String(n).padStart(3, '0')}.xhtml`, titre, entrees: [], lignes: [] };
    fichiers.push(courant);
  };
  await parcourirParTranches(
    blocs,
    (bloc) => {
      const auCoupe = bloc.type === 'titre' && bloc.niveau === coupe;
      if (auCoupe || !courant) {
        ouvrir(auCoupe ? titreDuBloc(livre, bloc) : titreDuLivre(livre));
        if (auCoupe) {
          courant.lignes.push(`<h1 id="t0">${xml(courant.titre)}</h1>`);
          return;
        }
      }
      if (bloc.type === 'titre') {
        const rang = Math.min(3, bloc.niveau - coupe + 1);
        const ancre = `t${courant.lignes.length}`;
        const titre = titreDuBloc(livre, bloc);
        courant.lignes.push(`<h${rang} id="${ancre}">${xml(titre)}</h${rang}>`);
        courant.entrees.push({ titre, ancre });
      } else if (bloc.type === 'scene') {
        const xhtml = sceneEnXhtml(bloc.md, parser);
        if (xhtml !== '') courant.lignes.push(xhtml);
      } else if (bloc.type === 'separateur') {
        courant.lignes.push(`<p class="separateur">${bloc.texte === '' ? '&#160;' : xml(bloc.texte)}</p>`);
      } else if (bloc.type === 'vide') courant.lignes.push(`<p>${xml(bloc.texte)}</p>`);
    },
    progres,
  );
  return fichiers;
}

function page(langue, titre, corps) {
  return [
    DECLARATION,
    '<!DOCTYPE html>',
    `<html xmlns="http://www.w3.org/1999/xhtml" xmlns:epub="http://www.idpf.org/2007/ops" xml:lang="${langue}" lang="${langue}">`,
    `<head><meta charset="UTF-8"/><title>${titre}</title><link rel="stylesheet" type="text/css" href="style.css"/></head>`,
    '<body>',
    ...corps,
    '</body>',
    '</html>',
    '',
  ].join('\n');
}

/**
 * The package's files, in archive order.
 *
 * @param {{ titre: string, auteur?: string, genre?: string }} livre
 * @param {object[]} blocs
 * @param {any} parser
 * @param {{ id: string, date: string, langue?: "fr"|"en", progres?: (fait: number, total: number) => void }} meta
 * @returns {Promise<{ nom: string, contenu: string }[]>}
 */
export async function fichiersEpub(livre, blocs, parser, meta) {
  const L = meta.langue === 'en' ? 'en' : 'fr';
  const T = xml(titreDuLivre(livre));
  const A = xml(String(livre.auteur ?? '').trim());
  const id = xml(meta.id);
  const fichiers = await chapitres(livre, blocs, parser, meta.progres);

  const titrePage = page(L, T, [`<h1 class="titre-livre">${T}</h1>`, ...(A ? [`<p class="auteur">${A}</p>`] : [])]);
  const entreeNav = (f) => {
    const sous = f.entrees.length
      ? `<ol>${f.entrees.map((e) => `<li><a href="${f.nom}#${e.ancre}">${xml(e.titre)}</a></li>`).join('')}</ol>`
      : '';
    return `<li><a href="${f.nom}">${xml(f.titre)}</a>${sous}</li>`;
  };
  const nav = page(L, T, [
    `<nav epub:type="toc" id="toc"><h1>${L === 'en' ? 'Contents' : 'Table des matières'}</h1>`,
    '<ol>',
    ...fichiers.map(entreeNav),
    '</ol>',
    '</nav>',
  ]);
  const ncx = [
    DECLARATION,
    '<ncx xmlns="http://www.daisy.org/z3986/2005/ncx/" version="2005-1">',
    `<head><meta name="dtb:uid" content="${id}"/></head>`,
    `<docTitle><text>${T}</text></docTitle>`,
    '<navMap>',
    ...fichiers.map(
      (f, i) =>
        `<navPoint id="n${i + 1}" playOrder="${i + 1}"><navLabel><text>${xml(f.titre)}</text></navLabel><content src="${f.nom}"/></navPoint>`,
    ),
    '</navMap>',
    '</ncx>',
    '',
  ].join('\n');
  const opf = [
    DECLARATION,
    `<package xmlns="http://www.idpf.org/2007/opf" version="3.0" unique-identifier="uid" xml:lang="${L}">`,
    '<metadata xmlns:dc="http://purl.org/dc/elements/1.1/">',
    `<dc:identifier id="uid">${id}</dc:identifier>`,
    `<dc:title>${T}</dc:title>`,
    ...(A ? [`<dc:creator>${A}</dc:creator>`] : []),
    `<dc:language>${L}</dc:language>`,
    `<meta property="dcterms:modified">${meta.date}</meta>`,
    '</metadata>',
    '<manifest>',
    '<item id="nav" href="nav.xhtml" media-type="application/xhtml+xml" properties="nav"/>',
    '<item id="ncx" href="toc.ncx" media-type="application/x-dtbncx+xml"/>',
    '<item id="style" href="style.css" media-type="text/css"/>',
    '<item id="titre" href="titre.xhtml" media-type="application/xhtml+xml"/>',
    ...fichiers.map((f, i) => `<item id="c${i + 1}" href="${f.nom}" media-type="application/xhtml+xml"/>`),
    '</manifest>',
    '<spine toc="ncx">',
    '<itemref idref="titre"/>',
    ...fichiers.map((_, i) => `<itemref idref="c${i + 1}"/>`),
    '</spine>',
    '</package>',
    '',
  ].join('\n');
  const container = [
    DECLARATION,
    '<container version="1.0" xmlns="urn:oasis:names:tc:opendocument:xmlns:container">',
    '<rootfiles><rootfile full-path="OEBPS/content.opf" media-type="application/oebps-package+xml"/></rootfiles>',
    '</container>',
    '',
  ].join('\n');

  return [
    { nom: 'mimetype', contenu: 'application/epub+zip' },
    { nom: 'META-INF/container.xml', contenu: container },
    { nom: 'OEBPS/content.opf', contenu: opf },
    { nom: 'OEBPS/nav.xhtml', contenu: nav },
    { nom: 'OEBPS/toc.ncx', contenu: ncx },
    { nom: 'OEBPS/style.css', contenu: `${FEUILLE_DE_STYLE}\n` },
    { nom: 'OEBPS/titre.xhtml', contenu: titrePage },
    ...fichiers.map((f) => ({ nom: `OEBPS/${f.nom}`, contenu: page(L, xml(f.titre), f.lignes) })),
  ];
}

/**
 * The EPUB archive's bytes.
 *
 * @param {Parameters<typeof fichiersEpub>} args
 * @returns {Promise<Uint8Array>}
 */
export async function versEpub(...args) {
  return creerZip(await fichiersEpub(...args));
}
