// A question with more than two answers, where the system's yes/no dialog is not enough (the
// book held by another computer, for one).

import { t } from './i18n.js';

/**
 * Shows a modal dialog with a title, a text (its line breaks kept) and a row of buttons: "Annuler"
 * first, then one button per choice in the given order. The first choice marked `principal` takes
 * the focus; with none, no button does. A choice closes the dialog with its value; "Annuler" or
 * Escape closes it with null. The dialog is removed from the page before the promise resolves.
 *
 * @param {{ titre: string, texte: string,
 *           choix: { valeur: unknown, libelle: string, principal?: boolean }[] }} options
 * @returns {Promise<unknown>} the chosen `valeur`, or null
 */
export function choisir({ titre, texte, choix }) {
  return new Promise((resoudre) => {
    const dialogue = document.createElement('dialog');
    dialogue.className = 'fenetre-choix';
    dialogue.tabIndex = -1;

    const entete = document.createElement('h2');
    entete.textContent = titre;
    const paragraphe = document.createElement('p');
    paragraphe.className = 'texte';
    paragraphe.style.whiteSpace = 'pre-line';
    paragraphe.textContent = texte;

    const actions = document.createElement('div');
    actions.className = 'actions';
    let fini = false;
    const fermer = (valeur) => {
      if (fini) return;
      fini = true;
      if (dialogue.open) dialogue.close();
      dialogue.remove();
      resoudre(valeur);
    };

    const bouton = (libelle, valeur, principal) => {
      const b = document.createElement('button');
      b.type = 'button';
      b.textContent = libelle;
      if (principal) b.classList.add('principal');
      b.addEventListener('click', () => fermer(valeur));
      return b;
    };

    const espace = document.createElement('span');
    espace.className = 'espace';
    actions.append(bouton(t('annuler'), null, false), espace);
    let premierPrincipal = null;
    for (const c of choix) {
      const b = bouton(c.libelle, c.valeur, c.principal);
      if (c.principal && !premierPrincipal) premierPrincipal = b;
      actions.append(b);
    }

    dialogue.addEventListener('cancel', (ev) => {
      ev.preventDefault();
      fermer(null);
    });

    dialogue.append(entete, paragraphe, actions);
    document.body.append(dialogue);
    dialogue.showModal();
    // Engines differ on what showModal focuses (the first button, or the dialog): decide here.
    if (premierPrincipal) premierPrincipal.focus();
    else dialogue.focus();
  });
}
