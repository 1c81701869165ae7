// Writing in the real program's web view: the French typing rules apply to what the driver's
// keyboard types into the open scene, and the text reaches the book as typed.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

import { attendreQue, delaiTest, nouveauxDossiers, ouvrirProgramme } from './outils.mjs';

const sqlite = (livre, requete) => execFileSync('sqlite3', [livre, requete], { encoding: 'utf8' }).trim();

test('on écrit dans une scène avec les règles typographiques, et le texte va dans le livre', { timeout: delaiTest }, async () => {
  const dossiers = nouveauxDossiers();
  try {
    const livre = path.join(dossiers.home, 'Livres', 'Traversée.korvex');
    fs.mkdirSync(path.dirname(livre), { recursive: true });
    fs.copyFileSync(new URL('../../fixtures/livres/roman-v2.korvex', import.meta.url), livre);
    // The backups advice counts as given: no native question comes after the opening.
    fs.mkdirSync(path.join(dossiers.config, 'app.korvex'), { recursive: true });
    fs.writeFileSync(path.join(dossiers.config, 'app.korvex', 'config.json'), JSON.stringify({ conseil_disque_vu: true }));

    const p = await ouvrirProgramme(dossiers, { args: [livre] });
    try {
      const { session } = p;
      await session.attendre("document.getElementById('titre-scene').value !== ''");
      const texte = await session.element('#editeur .ProseMirror');
      await session.commande('POST', `/element/${texte}/value`, { text: ' Vraiment? c\'est tout...' });
      const attendu = ' Vraiment\u202F? c’est tout…';
      const titre = await session.executer("return document.getElementById('titre-scene').value");
      const { id } = (await session.invoquer('arbre_livre')).ok.find((n) => n.niveau === 2 && n.titre === titre);
      // Saved by the workshop a second after the last key.
      await attendreQue(async () => (await session.invoquer('lire_noeud', { id })).ok.texte_md.includes(attendu));
    } finally {
      await p.fermer();
    }
    assert.equal(sqlite(livre, "SELECT COUNT(*) FROM noeud WHERE instr(texte_md, ' Vraiment' || char(8239) || '? c’est tout…') > 0"), '1');
  } finally {
    dossiers.supprimer();
  }
});
