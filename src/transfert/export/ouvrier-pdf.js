// The PDF drawing, away from the page's thread. pdfmake lays a whole book out in one go: on a
// 500,000-word novel that is several seconds during which the page could not draw its progress
// nor answer a click. The export dialog hands the document definition to this worker, which
// loads pdfmake with its fonts and answers the PDF as Base64.
//
// A definition crosses as a structured clone, which carries no function: the footer, the one
// function of the definition, comes as what it answers for the first page and for any other
// page (`pied`), and is rebuilt here with the page number as its text.
//
//   in:  { definition, pied: { premiere, autre } | null }
//   out: { contenu } or { echec: the failure's text }

/* global pdfMake */
importScripts('../../lib/pdfmake.js', '../../lib/vfs_fonts.js');

self.addEventListener('message', ({ data }) => {
  const { definition, pied } = data;
  if (pied) definition.footer = (page) => (page === 1 ? pied.premiere : pied.autre && { ...pied.autre, text: String(page) });
  try {
    pdfMake.createPdf(definition).getBase64((contenu) => self.postMessage({ contenu }));
  } catch (e) {
    self.postMessage({ echec: e instanceof Error ? e.message : String(e) });
  }
});
