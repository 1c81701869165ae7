// The libraries that the page loads only when first needed: the PDF builder with its font data,
// and the Word builder. Both are classic scripts under lib/ (built by
// scripts/construire-bibliotheques.mjs) that set a global; loading them at start would cost every
// start several hundred milliseconds for an export the author may never make. The editor
// library (`KorvexEditeur`) is loaded by index.html before the modules.

/** @type {Map<string, Promise<void>>} script address → its loading, once per page */
const chargements = new Map();

/**
 * Loads a classic script of the page once; resolves when it has run, rejects when it cannot be
 * loaded (a later call tries again).
 *
 * @param {string} chemin relative to the page, such as "lib/docx.js"
 * @returns {Promise<void>}
 */
export function chargerScript(chemin) {
  let chargement = chargements.get(chemin);
  if (!chargement) {
    chargement = new Promise((resoudre, rejeter) => {
      const script = document.createElement('script');
      script.src = chemin;
      script.async = false;
      script.addEventListener('load', () => resoudre());
      script.addEventListener('error', () => {
        chargements.delete(chemin);
        script.remove();
        rejeter(new Error(`${chemin} : chargement impossible`));
      });
      document.head.append(script);
    });
    chargements.set(chemin, chargement);
  }
  return chargement;
}

/**
 * pdfmake (`window.pdfMake`) with its Roboto fonts registered.
 *
 * @returns {Promise<any>}
 */
export async function chargerPdfMake() {
  await chargerScript('lib/pdfmake.js');
  // The font data registers itself with the builder that has already run.
  await chargerScript('lib/vfs_fonts.js');
  return window.pdfMake;
}

/**
 * The docx package (`window.docx`): Document, Paragraph, TextRun, Packer…
 *
 * @returns {Promise<any>}
 */
export async function chargerDocx() {
  await chargerScript('lib/docx.js');
  return window.docx;
}
