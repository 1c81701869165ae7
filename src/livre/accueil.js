// The home screen, with its list of recent books, and the three-step wizard that creates a book.
//
// Recent books live in local storage under "korvex.recents": a JSON array, newest first, of at
// most 8 entries { chemin, titre, mots, objectif }. The workshop records each book it shows
// (`noterRecent`); what is stored is only ever a memory of the last showing, so an entry whose book
// has gone is still listed, and opening it gets the usual missing-file answer.
//
// The wizard's states are its steps:
//   1 title → 2 kind of book → 3 word goal → (save dialog) → created
// Next (or Enter before step 3) moves on, Back moves back; step 1 does not let a blank title pass.
// Leaving is by Cancel, by the dialog's own close (Escape), or by creating. Step 3 always starts
// from the chosen kind's default goal, so going back to change the kind never leaves the goal of
// the previous kind in the field.

import { $, EXTENSION, dialogue, erreur, invoke } from '../commun/pont.js';
import { locale, t } from '../commun/i18n.js';
import { cheminDans, nomDeFichier } from '../manuscrit/arbre.js';
import { GENRES, chaineInitiale, genreDe } from './genres.js';
import { element } from '../commun/dom.js';

export const CLE_RECENTS = 'korvex.recents';
export const MAX_RECENTS = 8;

// ---------------------------------------------------------------------------------------------
// Recent books

/** The page's local storage, or null when the web view refuses it. */
function stockageDeLaPage() {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

const estEntree = (e) => e !== null && typeof e === 'object' && typeof e.chemin === 'string';

/**
 * The stored recent books, newest first. Storage that is missing, unreadable or holds anything but
 * a JSON array reads as an empty list; items that do not name a book path are left out.
 *
 * @param {Storage|null} [stockage]
 * @returns {{ chemin: string, titre: string, mots: number|null, objectif: number|null }[]}
 */
export function lireRecents(stockage = stockageDeLaPage()) {
  try {
    const liste = JSON.parse(stockage?.getItem(CLE_RECENTS) ?? 'null');
    return Array.isArray(liste) ? liste.filter(estEntree) : [];
  } catch {
    return [];
  }
}

/**
 * The list with this book first: any entry with the same path (the same text) is dropped, and only
 * the first 8 are kept. Pure.
 *
 * @param {object[]} liste
 * @param {{ chemin: string, titre: string, mots: number|null, objectif: number|null }} entree
 */
export function ajouterRecent(liste, { chemin, titre, mots, objectif }) {
  const autres = liste.filter((e) => e.chemin !== chemin);
  return [{ chemin, titre, mots, objectif }, ...autres].slice(0, MAX_RECENTS);
}

/**
 * Records a shown book at the top of the recent list. A storage that cannot be written is ignored.
 *
 * @param {{ chemin: string, titre: string, mots: number|null, objectif: number|null }} entree
 * @param {Storage|null} [stockage]
 */
export function noterRecent(entree, stockage = stockageDeLaPage()) {
  try {
    stockage?.setItem(CLE_RECENTS, JSON.stringify(ajouterRecent(lireRecents(stockage), entree)));
  } catch {
    // Full or refused storage: the list stays as it was.
  }
}

const nombre = (n) => new Intl.NumberFormat(locale()).format(n);
const aUnObjectif = (e) => typeof e.objectif === 'number' && e.objectif !== 0;

/**
 * The progress line of an entry ("12 000 / 80 000 mots", or "0 mots" without a goal), or null when
 * its word count is unknown.
 *
 * @param {{ mots: number|null, objectif: number|null }} entree
 * @returns {string|null}
 */
export function texteProgression(entree) {
  if (entree.mots == null) return null;
  const mots = nombre(entree.mots);
  return aUnObjectif(entree) ? t('accueil.progression', { mots, objectif: nombre(entree.objectif) }) : t('accueil.mots', { mots });
}

function ligneRecente(entree, ouvrir) {
  const bouton = element('button');
  bouton.type = 'button';
  bouton.append(element('span', 'titre', String(entree.titre ?? '')), element('span', 'chemin', entree.chemin));
  const progression = texteProgression(entree);
  if (progression !== null) {
    bouton.append(element('span', 'progression', progression));
    if (aUnObjectif(entree)) {
      const barre = element('progress');
      barre.max = entree.objectif;
      barre.value = Math.min(entree.mots, entree.objectif);
      // The line above says the same in words.
      barre.setAttribute('aria-hidden', 'true');
      bouton.append(barre);
    }
  }
  bouton.addEventListener('click', () => ouvrir(entree.chemin, 'normal'));
  const li = element('li');
  li.append(bouton);
  return li;
}

/**
 * Shows the home screen in place of the workshop and draws the recent books; a click on one calls
 * `ouvrir` with its path.
 *
 * @param {(chemin: string, mode?: string) => unknown} ouvrir
 */
export function afficherAccueil(ouvrir) {
  $('atelier').hidden = true;
  const { accueil, recents } = ecranAccueil();
  accueil.hidden = false;
  const liste = lireRecents();
  recents.replaceChildren(
    ...(liste.length === 0 ? [element('li', 'vide', t('accueil.aucun'))] : liste.map((e) => ligneRecente(e, ouvrir))),
  );
}

let accueilTrouve = null;
function ecranAccueil() {
  if (!accueilTrouve) {
    const accueil = $('accueil');
    accueilTrouve = { accueil, recents: accueil.querySelector('#recents') };
  }
  return accueilTrouve;
}

// ---------------------------------------------------------------------------------------------
// The new-book wizard

/**
 * The goal typed in step 3 as the backend takes it: rounded to the nearest integer, raised to 0
 * when negative; 0, an empty field or anything that is not a number gives null.
 *
 * @param {number} valeur the field's `valueAsNumber`
 * @returns {number|null}
 */
export function lireObjectif(valeur) {
  if (!Number.isFinite(valeur)) return null;
  const objectif = Math.max(0, Math.round(valeur));
  return objectif === 0 ? null : objectif;
}

/**
 * The save dialog's proposal: the books folder, then the file name made from the title.
 *
 * @param {string} dossier
 * @param {string} titre
 */
export function cheminPropose(dossier, titre) {
  return cheminDans(dossier, `${nomDeFichier(titre)}.${EXTENSION}`);
}

/**
 * What `nouveau_livre` receives for a title, a kind and a goal: the goal goes to the book, or to
 * each top-level node for a kind whose goal is one story's.
 *
 * @param {string} titre already trimmed
 * @param {string} genre
 * @param {number|null} objectif
 */
export function nouveauLivre(titre, genre, objectif) {
  const parNiveau0 = genreDe(genre)?.objectifParNiveau0 ?? false;
  return {
    titre,
    genre,
    objectif_total: parNiveau0 ? null : objectif,
    objectif_niveau0: parNiveau0 ? objectif : null,
    chaine: chaineInitiale(genre),
  };
}

/**
 * Builds the list of kinds and wires the wizard. `dossierLivres` answers the books folder at the
 * moment of creating; `surCree` receives the created book's `InfosLivre`.
 *
 * @param {() => string} dossierLivres
 * @param {(infos: object) => unknown} surCree
 */
export function preparerAssistant(dossierLivres, surCree) {
  const fenetre = $('fenetre-nouveau');
  const dans = (id) => fenetre.querySelector(`#${id}`);
  const form = dans('form-nouveau');
  const titre = dans('nouveau-titre');
  const objectif = dans('nouveau-objectif');
  const unite = dans('nouveau-objectif-unite');
  const etape = dans('nouveau-etape');
  const precedent = dans('btn-precedent');
  const suivant = dans('btn-suivant');
  const creer = dans('btn-creer');
  let pas = 1;

  const zone = dans('genres');
  zone.replaceChildren(
    ...GENRES.map((g, i) => {
      const choix = element('input');
      choix.type = 'radio';
      choix.name = 'genre';
      choix.value = g.id;
      choix.checked = i === 0;
      const label = element('label');
      label.append(choix, ' ', element('b', '', t(`genres.${g.id}.nom`)), element('small', '', t(`genres.${g.id}.aide`)));
      return label;
    }),
  );
  const choisi = () => zone.querySelector('input[name="genre"]:checked');

  function montrer(n) {
    pas = n;
    for (const section of form.querySelectorAll('section[data-pas]')) section.hidden = section.dataset.pas !== String(n);
    etape.textContent = t('nouveau.etape', { n });
    precedent.hidden = n === 1;
    suivant.hidden = n === 3;
    creer.hidden = n !== 3;
    if (n === 1) titre.focus();
    else if (n === 2) choisi()?.focus();
    else {
      const g = genreDe(choisi()?.value) ?? GENRES[0];
      objectif.value = String(g.objectif);
      unite.textContent = t(g.objectifParNiveau0 ? 'nouveau.objectif_niveau0' : 'nouveau.objectif_total');
      objectif.focus();
    }
  }

  function avancer() {
    if (pas === 1 && titre.value.trim() === '') {
      titre.focus();
      return;
    }
    if (pas < 3) montrer(pas + 1);
  }

  ecranAccueil().accueil.querySelector('#btn-nouveau').addEventListener('click', () => {
    titre.value = '';
    fenetre.showModal();
    montrer(1);
  });
  suivant.addEventListener('click', avancer);
  precedent.addEventListener('click', () => montrer(Math.max(1, pas - 1)));
  dans('btn-annuler').addEventListener('click', () => fenetre.close());
  form.addEventListener('keydown', (ev) => {
    if (ev.key !== 'Enter' || pas === 3) return;
    ev.preventDefault();
    avancer();
  });

  // Reached only once the form's own checks have let the goal pass (at least 100, a multiple of
  // 100, or empty). The form's default would close the dialog: the wizard stays open until a file
  // is chosen.
  form.addEventListener('submit', async (ev) => {
    ev.preventDefault();
    const nouveau = nouveauLivre(titre.value.trim(), choisi()?.value ?? GENRES[0].id, lireObjectif(objectif.valueAsNumber));
    const chemin = await dialogue.save({
      defaultPath: cheminPropose(dossierLivres(), nouveau.titre),
      filters: [{ name: t('fichier.livre'), extensions: [EXTENSION] }],
    });
    if (!chemin) return;
    fenetre.close();
    let infos;
    try {
      infos = await invoke('nouveau_livre', { chemin, nouveau });
    } catch (e) {
      await erreur(e);
      return;
    }
    await surCree(infos);
  });
}
