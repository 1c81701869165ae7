// The export dialog: the book as Word, EPUB, PDF, Markdown, text or a readable folder.
//
// Not built yet: the workshop's export already calls it with its context
// ({ livre, liste, dossierLivres, toutEnregistrer }); until then nothing opens.

export function ouvrirExport(_contexte) {}
