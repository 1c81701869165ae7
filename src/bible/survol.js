// Hover cards: a character's, place's or object's card shown when the pointer rests on its name
// in the scene text.
//
// A name counts in any case, with or without its French accents, under any of the entry's terms
// (its name, then its other names), and, for a term that begins with an article, without the
// article: "La lanterne" is found in "sa lanterne". Only the occurrences that contain the pointed
// character are tried, so the comparisons of a hover do not grow with the length of the paragraph.
//
// What `preparerSurvol` keeps for its editor, and the rules it holds:
//  (1) The cards are loaded once, at the first hover over text, and kept until `oublier`. A load
//      that fails keeps an empty list: no card, and nothing reported, until the next `oublier`.
//  (2) A load still running when `oublier` comes is dropped: its entries may be the ones the
//      workshop forgets them for. The next hover loads them again.
//  (3) Every mouse move restarts the one timer; the work happens 350 ms after the pointer rests.
//  (4) Leaving the editor, a key, a scroll anywhere and `oublier` hide the card and cancel the
//      timer; a hover whose cards arrive after any of them, or after another move, shows nothing
//      (`tour` counts them).
//  (5) Nothing from the book goes into the page as markup: names and summaries are text, and the
//      picture is shown only when the card's `image` is an image data URL, so a book cannot make
//      the page fetch anything.
//  (6) One card element and one set of listeners per editor: preparing the same editor again
//      takes the new context and keeps them. The element joins the page at the first card shown.

import { normaliser } from '../recherche/recherche.js';

const DELAI = 350;
const LONGUEUR_RESUME = 280;
const ACCENTS_IGNORES = { sans_accents: true };
const LETTRE_OU_CHIFFRE = /^[\p{L}\p{N}]$/u;
// "le", "la" or "les" and at least one blank, or "l'" / "l’" and any blanks; the rest follows.
const ARTICLE = /^(?:(?:le|la|les)\s+|l['’]\s*)(.*)$/isu;
const IMAGE = /^data:image\//i;

/** The forms under which a term is recognised: the trimmed term, and its rest after an article. */
function formes(terme) {
  const entier = terme.trim();
  const article = ARTICLE.exec(entier);
  if (article && [...article[1]].length >= 3) return [entier, article[1]];
  return [entier];
}

/** The characters of a text, folded as the cards compare them. */
const plier = (texte) => [...texte].map((c) => normaliser(c, ACCENTS_IGNORES));

/**
 * The card whose name covers the character at `decalage` of `texte`, or null. When several match,
 * the longest occurrence wins; at equal length, the earlier card, then the earlier term, the full
 * form before the shortened one, then the leftmost start.
 *
 * @param {string} texte the text of one block
 * @param {number} decalage a position in it, in UTF-16 units
 * @param {object[]} fiches the hover cards ({ termes, … })
 * @returns {object|null}
 */
export function ficheSous(texte, decalage, fiches) {
  if (typeof texte !== 'string' || !Array.isArray(fiches)) return null;
  const index = [...texte.slice(0, Math.max(0, Number(decalage) || 0))].length;
  const brut = [...texte];
  const plie = plier(texte);
  const colle = (j) => j >= 0 && j < brut.length && LETTRE_OU_CHIFFRE.test(brut[j]);
  let gagnante = null;
  let longueur = 0;
  for (const fiche of fiches) {
    const termes = Array.isArray(fiche?.termes) ? fiche.termes : [];
    for (const terme of termes) {
      if (typeof terme !== 'string') continue;
      for (const forme of formes(terme)) {
        const motif = plier(forme);
        const n = motif.length;
        if (n < 2 || n <= longueur) continue;
        for (let debut = Math.max(0, index - n + 1); debut <= index && debut + n <= plie.length; debut++) {
          if (colle(debut - 1) || colle(debut + n)) continue;
          let k = 0;
          while (k < n && plie[debut + k] === motif[k]) k++;
          if (k === n) {
            gagnante = fiche;
            longueur = n;
            break;
          }
        }
      }
    }
  }
  return gagnante;
}

/**
 * A summary as the card shows it: whole up to 280 UTF-16 units, else its first 280 and "…". The
 * cut never splits a character: an emoji that would straddle it goes whole to the cut-off part.
 *
 * @param {string} resume
 * @returns {string}
 */
export function couperResume(resume) {
  if (resume.length <= LONGUEUR_RESUME) return resume;
  let fin = LONGUEUR_RESUME;
  const avant = resume.charCodeAt(fin - 1);
  if (avant >= 0xd800 && avant <= 0xdbff) fin -= 1;
  return `${resume.slice(0, fin)}…`;
}

const texteDe = (valeur) => (typeof valeur === 'string' ? valeur : '');

/** Fills the card element with `fiche`: picture, kind label, name, summary. */
function remplir(bulle, fiche, libelle) {
  const contenu = [];
  const image = texteDe(fiche.image);
  if (IMAGE.test(image)) {
    const img = document.createElement('img');
    img.alt = '';
    img.src = image;
    contenu.push(img);
  }
  const texte = document.createElement('div');
  const sorte = document.createElement('small');
  sorte.textContent = libelle(texteDe(fiche.sorte));
  const nom = document.createElement('strong');
  nom.textContent = texteDe(fiche.nom);
  texte.append(sorte, nom);
  const resume = texteDe(fiche.resume);
  if (resume !== '') {
    const p = document.createElement('p');
    p.textContent = couperResume(resume);
    texte.append(p);
  }
  contenu.push(texte);
  bulle.replaceChildren(...contenu);
}

/** Places the shown card near the pointer, inside the window. */
function placer(bulle, x, y) {
  const { width, height } = bulle.getBoundingClientRect();
  const gauche = Math.min(x + 14, innerWidth - width - 8);
  const haut = y + 20 + height > innerHeight ? y - height - 12 : y + 20;
  bulle.style.left = `${Math.max(8, gauche)}px`;
  bulle.style.top = `${Math.max(8, haut)}px`;
}

/** @type {WeakMap<object, { contexte: object, survol: { oublier: () => void } }>} */
const preparees = new WeakMap();

/**
 * Watches the mouse over the editor and shows the card of the name the pointer rests on.
 *
 * @param {{ texteAuPoint: (x: number, y: number) => ({ texte: string, decalage: number }|null), racine: () => HTMLElement }} editeur
 * @param {{ fiches: () => Promise<object[]>, libelle: (sorte: string) => string }} contexte
 * @returns {{ oublier: () => void }}
 */
export function preparerSurvol(editeur, contexte) {
  const deja = preparees.get(editeur);
  if (deja) {
    deja.contexte = contexte;
    deja.survol.oublier();
    return deja.survol;
  }
  const etat = { contexte, survol: null };

  /** @type {HTMLElement|null} made at the first card shown, so the frame holds it only once used */
  let bulle = null;
  /** @type {object[]|null} */
  let fiches = null;
  /** @type {Promise<object[]>|null} the load under way, for this cache only */
  let chargement = null;
  let minuterie = null;
  let tour = 0;

  const masquer = () => {
    if (bulle) bulle.hidden = true;
  };

  function cacher() {
    tour++;
    clearTimeout(minuterie);
    minuterie = null;
    masquer();
  }

  function laBulle() {
    if (!bulle) {
      bulle = document.createElement('div');
      bulle.className = 'bulle-fiche';
      bulle.setAttribute('role', 'tooltip');
      bulle.hidden = true;
      document.body.append(bulle);
    }
    return bulle;
  }

  function charger() {
    if (fiches) return Promise.resolve(fiches);
    if (!chargement) {
      const ce = (chargement = Promise.resolve()
        .then(() => etat.contexte.fiches())
        .then((liste) => (Array.isArray(liste) ? liste : []), () => [])
        .then((liste) => {
          if (chargement === ce) {
            fiches = liste;
            chargement = null;
          }
          return liste;
        }));
    }
    return chargement;
  }

  async function montrer(x, y) {
    const monTour = tour;
    let point = null;
    try {
      point = editeur.texteAuPoint(x, y);
    } catch {
      point = null;
    }
    if (!point) {
      masquer();
      return;
    }
    const liste = await charger();
    if (monTour !== tour) return;
    const fiche = ficheSous(point.texte, point.decalage, liste);
    if (!fiche) {
      masquer();
      return;
    }
    const b = laBulle();
    remplir(b, fiche, etat.contexte.libelle);
    b.hidden = false;
    placer(b, x, y);
  }

  const racine = editeur.racine();
  racine.addEventListener('mousemove', (ev) => {
    clearTimeout(minuterie);
    const { clientX: x, clientY: y } = ev;
    tour++;
    minuterie = setTimeout(() => {
      minuterie = null;
      montrer(x, y).catch(cacher);
    }, DELAI);
  });
  racine.addEventListener('mouseleave', cacher);
  racine.addEventListener('keydown', cacher);
  window.addEventListener('scroll', cacher, { capture: true, passive: true });

  etat.survol = {
    oublier() {
      fiches = null;
      chargement = null;
      cacher();
      // The hidden card lets go of the last entry too, its picture included.
      bulle?.replaceChildren();
    },
  };
  preparees.set(editeur, etat);
  return etat.survol;
}
