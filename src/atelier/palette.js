// The keyboard palette: a field and a filtered list, used for the commands (Ctrl+K) and for going
// to a scene (Ctrl+P).
//
// An element is { libelle, detail?, raccourci?, action }: the text of the row, a smaller text
// beside it, the text of a key combination shown at the right (never acted upon here), and what
// to run when it is chosen. Every text goes into the page as text.

import { normaliser } from '../recherche/recherche.js';
import { t } from '../commun/i18n.js';

/** The most rows the palette shows, whatever the number of elements. */
export const LIGNES_MAX = 50;

const REPLI = { casse: false, sans_accents: true, mot_entier: false };

/** A text folded character by character: lower case, French accents removed. */
export function replier(texte) {
  let r = '';
  for (const c of String(texte ?? '')) r += normaliser(c, REPLI);
  return r;
}

/**
 * The elements to show for what is typed in the field: those whose label, a space and detail
 * contain every word of the field, all folded; in their given order; at most `max` of them.
 *
 * @param {{ libelle: string, detail?: string }[]} elements
 * @param {string} saisie the field's text
 * @param {number} [max]
 * @returns {object[]}
 */
export function filtrerElements(elements, saisie, max = LIGNES_MAX) {
  const mots = replier(saisie).split(/\s+/).filter((m) => m !== '');
  const resultat = [];
  for (const e of elements) {
    if (resultat.length >= max) break;
    const texte = replier(`${e.libelle ?? ''} ${e.detail ?? ''}`);
    if (mots.every((m) => texte.includes(m))) resultat.push(e);
  }
  return resultat;
}

let fermerOuverte = null;

/**
 * Shows the palette over the page, the field focused. Down and Up move the chosen row; Enter, or
 * pressing the mouse button on a row, closes the palette and then runs that element's action;
 * Escape closes it. Typing brings the choice back to the first row. A palette already open is
 * removed first.
 *
 * @param {{ titre: string, aide: string, elements: object[] }} options
 */
export function ouvrirPalette({ titre, aide, elements }) {
  fermerOuverte?.();

  const dialogue = document.createElement('dialog');
  dialogue.className = 'palette';
  const titreId = `palette-titre-${Date.now().toString(36)}`;
  dialogue.setAttribute('aria-labelledby', titreId);

  const entete = document.createElement('h2');
  entete.id = titreId;
  entete.textContent = titre;

  const champ = document.createElement('input');
  champ.type = 'text';
  champ.placeholder = aide;
  champ.setAttribute('aria-label', aide);
  champ.autocomplete = 'off';
  champ.spellcheck = false;

  const liste = document.createElement('ul');
  liste.id = `${titreId}-liste`;
  liste.setAttribute('role', 'listbox');
  liste.setAttribute('aria-label', titre);
  // The list scrolls: it can take the focus, though the field drives it.
  liste.tabIndex = -1;
  champ.setAttribute('role', 'combobox');
  champ.setAttribute('aria-controls', liste.id);
  champ.setAttribute('aria-expanded', 'true');

  dialogue.append(entete, champ, liste);

  let montres = [];
  let choisi = 0;
  let fermee = false;

  function fermer() {
    if (fermee) return;
    fermee = true;
    if (fermerOuverte === fermer) fermerOuverte = null;
    if (dialogue.open) dialogue.close();
    dialogue.remove();
  }

  function lancer(element) {
    fermer();
    element?.action?.();
  }

  function dessiner() {
    montres = filtrerElements(elements, champ.value);
    choisi = Math.max(0, Math.min(choisi, montres.length - 1));
    liste.replaceChildren();
    if (montres.length === 0) {
      champ.removeAttribute('aria-activedescendant');
      const vide = document.createElement('li');
      vide.className = 'vide';
      vide.textContent = t('palette.rien');
      liste.append(vide);
      return;
    }
    montres.forEach((element, i) => {
      const ligne = document.createElement('li');
      ligne.setAttribute('role', 'option');
      const libelle = document.createElement('span');
      libelle.className = 'libelle';
      libelle.textContent = element.libelle;
      ligne.append(libelle);
      if (element.detail) {
        const detail = document.createElement('small');
        detail.className = 'detail';
        detail.textContent = element.detail;
        ligne.append(detail);
      }
      if (element.raccourci) {
        const raccourci = document.createElement('kbd');
        raccourci.className = 'raccourci';
        raccourci.textContent = element.raccourci;
        ligne.append(raccourci);
      }
      const estChoisi = i === choisi;
      ligne.id = `${liste.id}-${i}`;
      ligne.classList.toggle('choisi', estChoisi);
      ligne.setAttribute('aria-selected', String(estChoisi));
      if (estChoisi) champ.setAttribute('aria-activedescendant', ligne.id);
      ligne.addEventListener('mousedown', (ev) => {
        ev.preventDefault();
        lancer(element);
      });
      liste.append(ligne);
      if (estChoisi) ligne.scrollIntoView?.({ block: 'nearest' });
    });
  }

  champ.addEventListener('input', () => {
    choisi = 0;
    dessiner();
  });
  champ.addEventListener('keydown', (ev) => {
    if (ev.key === 'ArrowDown' || ev.key === 'ArrowUp') {
      ev.preventDefault();
      choisi += ev.key === 'ArrowDown' ? 1 : -1;
      dessiner();
    } else if (ev.key === 'Enter') {
      ev.preventDefault();
      lancer(montres[choisi]);
    } else if (ev.key === 'Escape') {
      ev.preventDefault();
      fermer();
    }
  });
  // Escape reaching the dialog itself (the focus elsewhere in it).
  dialogue.addEventListener('cancel', (ev) => {
    ev.preventDefault();
    fermer();
  });

  fermerOuverte = fermer;
  document.body.append(dialogue);
  dessiner();
  dialogue.showModal();
  champ.focus();
}
