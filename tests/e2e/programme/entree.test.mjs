// The entry module in the real program: a book given on the command line opens in the workshop,
// what the author types (with the typing rules) is in the file once the window is gone, and the
// window's end releases the book's hold.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { test } from 'node:test';

import { attendreQue, curseurEnFinDeTexte, delaiTest, livreDEssai, nouveauxDossiers, ouvrirProgramme, verrouTenu } from './outils.mjs';

// What the typing gives under the French rules: a narrow no-break space before "?", the
// typographic apostrophe and the ellipsis.
const TAPE = ' Zéphyr\u202F? c’est tout…';

const sqlite = (livre, requete) => execFileSync('sqlite3', [livre, requete], { encoding: 'utf8' }).trim();

test('un livre donné au lancement s\'ouvre, la frappe est dans le fichier une fois la fenêtre fermée, et le livre est libéré', { timeout: delaiTest }, async () => {
  const dossiers = nouveauxDossiers();
  try {
    const livre = livreDEssai(dossiers);

    const p = await ouvrirProgramme(dossiers, { args: [livre] });
    try {
      const { session } = p;
      await session.attendre("document.getElementById('livre-titre').textContent === 'La Traversée' && document.getElementById('titre-scene').value !== ''");
      assert.equal(await session.executer("return document.getElementById('accueil').hidden"), true);
      assert.equal(sqlite(livre, 'SELECT ouvert_par IS NOT NULL FROM livre'), '1');
      // Typed after the text: a space typed at a paragraph's start is stored as a reference.
      await session.executer(curseurEnFinDeTexte);
      const texte = await session.element('#editeur .ProseMirror');
      // Typed as the author types it: the French rules apply in the program's web view too.
      await session.commande('POST', `/element/${texte}/value`, { text: ' Zéphyr? c\'est tout...' });
      // The workshop writes it by itself, a second after the last key (asked of the program: it
      // holds the file while it writes).
      const titre = await session.executer("return document.getElementById('titre-scene').value");
      const { id } = (await session.invoquer('arbre_livre')).ok.find((n) => n.niveau === 2 && n.titre === titre);
      await attendreQue(async () => (await session.invoquer('lire_noeud', { id })).ok.texte_md.includes(TAPE));
    } finally {
      await p.fermer();
    }
    // The window is gone with the session: the program ends, and the book is no longer held.
    await attendreQue(() => !verrouTenu(dossiers));
    assert.equal(sqlite(livre, 'SELECT ouvert_par IS NULL FROM livre'), '1');
    assert.equal(sqlite(livre, "SELECT COUNT(*) FROM noeud WHERE instr(texte_md, ' Zéphyr' || char(8239) || '? c’est tout…') > 0"), '1');
  } finally {
    dossiers.supprimer();
  }
});
