// Small builders of page elements shared by the screens. Text always goes in as text, never as
// markup: book titles and names may hold anything.

/**
 * A new element with an optional class and text.
 *
 * @param {string} balise
 * @param {string} [classe]
 * @param {string} [texte]
 */
export function element(balise, classe, texte) {
  const el = document.createElement(balise);
  if (classe) el.className = classe;
  if (texte !== undefined) el.textContent = texte;
  return el;
}

/**
 * A button that submits nothing, with its label and an optional class.
 *
 * @param {string} texte
 * @param {string} [classe]
 */
export function bouton(texte, classe) {
  const b = element('button', classe, texte);
  b.type = 'button';
  return b;
}

/**
 * Opens a menu of buttons (role "menu") in `parent`, at `gauche` and `haut` (pixels), with the
 * focus on its first entry; each entry is a label and what it does. A click on an entry closes
 * the menu, then runs it; the arrows walk the entries, round the ends; Escape closes it and calls
 * `apresEchap` (to give the focus back). A mouse button pressed outside closes it, listened to
 * only once the current event is over, so that the click that opened the menu does not close it.
 * `horsTabulation` keeps the entries out of the Tab order (the arrows still reach them).
 * Answers the function that closes the menu (closing twice does nothing more).
 *
 * @param {{ classe?: string, etiquette: string, entrees: Array<[string, () => void]>,
 *   parent: HTMLElement, gauche: number, haut: number, apresEchap: () => void,
 *   horsTabulation?: boolean }} menuDemande
 * @returns {() => void}
 */
export function ouvrirMenuContextuel(menuDemande) {
  const { classe, etiquette, entrees, parent, gauche, haut, apresEchap, horsTabulation = false } = menuDemande;
  const menu = element('ul', classe ? `menu-contextuel ${classe}` : 'menu-contextuel');
  menu.setAttribute('role', 'menu');
  menu.setAttribute('aria-label', etiquette);
  menu.style.left = `${gauche}px`;
  menu.style.top = `${haut}px`;

  let ouvert = true;
  const dehors = (ev) => {
    if (!menu.contains(ev.target)) fermer();
  };
  const clavier = (ev) => {
    if (ev.key === 'Escape') {
      ev.preventDefault();
      fermer();
      apresEchap();
    } else if ((ev.key === 'ArrowDown' || ev.key === 'ArrowUp') && menu.contains(document.activeElement)) {
      ev.preventDefault();
      const i = boutons.indexOf(document.activeElement);
      const pas = ev.key === 'ArrowDown' ? 1 : -1;
      boutons[(i + pas + boutons.length) % boutons.length].focus();
    }
  };
  function fermer() {
    if (!ouvert) return;
    ouvert = false;
    menu.remove();
    document.removeEventListener('mousedown', dehors, true);
    document.removeEventListener('keydown', clavier, true);
  }

  const boutons = entrees.map(([libelle, faire]) => {
    const item = element('li');
    item.setAttribute('role', 'none');
    const b = bouton(libelle);
    b.setAttribute('role', 'menuitem');
    if (horsTabulation) b.tabIndex = -1;
    b.addEventListener('click', () => {
      fermer();
      faire();
    });
    item.append(b);
    menu.append(item);
    return b;
  });

  parent.append(menu);
  boutons[0].focus();
  document.addEventListener('keydown', clavier, true);
  setTimeout(() => {
    if (ouvert) document.addEventListener('mousedown', dehors, true);
  });
  return fermer;
}
