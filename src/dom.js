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
