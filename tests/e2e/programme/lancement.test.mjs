// Start-up, second launches and the end of the program.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

import { attendreQue, avecProgramme, curseurEnFinDeTexte, delaiTest, livreDEssai, nouveauxDossiers, ouvrirProgramme, processusProgramme, secondLancement, verrouTenu } from './outils.mjs';

const sqlite = (livre, requete) => execFileSync('sqlite3', [livre, requete], { encoding: 'utf8' }).trim();

// Records every `ouvrir-fichier` the page receives in `window.recus`.
const ecouterOuvertures = `
  const fini = arguments[0];
  window.recus = [];
  window.korvex.evenements.listen('ouvrir-fichier', (e) => window.recus.push(e)).then(() => fini(true));`;

test('un second lancement transmet son livre, joint à son dossier, une seule fois', { timeout: delaiTest }, () =>
  avecProgramme(async ({ session, dossiers }) => {
    await session.executerAsync(ecouterOuvertures);
    const travail = path.join(dossiers.racine, 'travail');
    const attendu = path.join(travail, 'Livres/Roman.korvex');
    fs.mkdirSync(path.dirname(attendu), { recursive: true });
    // A real book, closed again, which the page opens when it is handed over; the backups advice
    // counts as given, so that no question stops the opening.
    const nouveau = { titre: 'Roman', genre: 'roman', objectif_total: null, objectif_niveau0: null, chaine: ['Partie 1', 'Chapitre 1', 'Scène 1'] };
    assert.equal('erreur' in (await session.invoquer('nouveau_livre', { chemin: attendu, nouveau })), false);
    assert.deepEqual(await session.invoquer('fermer_livre'), { ok: null });
    assert.deepEqual(await session.invoquer('conseil_disque_vu'), { ok: null });

    // Without a book the window is only brought forward: no event. It is handled whole before
    // the next launch is answered, so its event, had there been one, would come first.
    assert.deepEqual(await secondLancement(dossiers, [], travail), { code: 0, sortie: '' });
    assert.deepEqual(await secondLancement(dossiers, ['notes.txt', 'Livres/Roman.korvex', 'b.korvex'], travail),
      { code: 0, sortie: '' });

    await session.attendre('window.recus.length > 0');
    assert.deepEqual(await session.executer('return window.recus'), [{ event: 'ouvrir-fichier', payload: attendu }]);
    // The page opened it in the workshop.
    await session.attendre("document.getElementById('livre-titre').textContent === 'Roman' && document.getElementById('accueil').hidden");
    // Taken once; then the program's own command line, which names no book.
    assert.deepEqual(await session.invoquer('fichier_demarrage'), { ok: attendu });
    assert.deepEqual(await session.invoquer('fichier_demarrage'), { ok: null });
  }));

test('le dossier temporaire des pièces jointes est vidé au démarrage', { timeout: delaiTest }, () => {
  let pieces;
  return avecProgramme(async () => {
    assert.equal(fs.existsSync(pieces), false);
  }, {
    preparer(dossiers) {
      pieces = path.join(dossiers.runtime, 'Korvex', 'pieces');
      fs.mkdirSync(pieces, { recursive: true, mode: 0o700 });
      fs.writeFileSync(path.join(pieces, 'ancienne-copie.txt'), 'x');
    },
  });
});

test('la fenêtre fermée pendant l\'ouverture d\'un livre sans fin : le programme se termine quand même', { timeout: delaiTest }, async () => {
  const dossiers = nouveauxDossiers();
  try {
    // Checking this book takes a quarter of an hour or more (tests/fixtures/livres/README.md).
    const chemin = path.join(dossiers.racine, 'Roman.korvex');
    fs.copyFileSync(new URL('../../fixtures/livres/roman-sans-fin.korvex', import.meta.url), chemin);
    const premier = await ouvrirProgramme(dossiers);
    try {
      await premier.session.executer(
        "window.korvex.invoke('ouvrir_livre', { chemin: arguments[0], mode: 'lecture_seule' }).catch(() => {});", chemin);
      // Sent after it, this command answers once the opening is in the core's hands.
      assert.equal(typeof (await premier.session.invoquer('dossier_livres')).ok, 'string');
      // The window's destruction closes the book, which the opening holds: it must not wait on it.
      await premier.session.executer('window.korvex.fenetre.destroy()').catch(() => {});
      await attendreQue(() => !verrouTenu(dossiers));
    } finally {
      await premier.fermer();
    }
  } finally {
    dossiers.supprimer();
  }
});

test('la page ferme la fenêtre : le programme se termine et le stockage local demeure', { timeout: delaiTest }, async () => {
  const dossiers = nouveauxDossiers();
  try {
    const premier = await ouvrirProgramme(dossiers);
    try {
      const reglages = await premier.session.executerAsync(`
        const fini = arguments[0];
        localStorage.setItem('korvex.reglages', JSON.stringify({ police: 'Literata' }));
        window.korvex.fenetre.onCloseRequested(() => {}).then((arreter) => fini(typeof arreter));`);
      assert.equal(reglages, 'function');
      // The driver's own answer may not outlive the window, or may never come: only the effect is
      // checked, without waiting for it.
      premier.session.executer('window.korvex.fenetre.destroy()').catch(() => {});
      // The window's destruction ends the program, which lets go of its data folder.
      await attendreQue(() => !verrouTenu(dossiers));
    } finally {
      await premier.fermer();
    }

    const second = await ouvrirProgramme(dossiers);
    try {
      assert.equal(await second.session.executer("return localStorage.getItem('korvex.reglages')"),
        '{"police":"Literata"}');
    } finally {
      await second.fermer();
    }
  } finally {
    dossiers.supprimer();
  }
});

// What a log-out or a shutdown does: a signal, with the author's last keys still inside the save
// delay. The page is asked to write them before the book is closed; a page that cannot answer
// holds the end back a few seconds at most.
const finsDeSession = [
  {
    cas: 'la page écrit ce qui vient d\'être tapé',
    page: null,
    ecrit: true,
  },
  {
    cas: 'une page qui ne répond plus n\'empêche pas la fin',
    // Once the file is written, the page's thread is never given back.
    page: `window.korvex.invoke('ecrire_fichier', { chemin: arguments[0], contenu: '' }).then(() => { for (;;) {} });`,
    ecrit: false,
  },
];

for (const { cas, page, ecrit } of finsDeSession) {
  test(`la fin de la session : ${cas} ; le livre est libéré`, { timeout: delaiTest }, async () => {
    const dossiers = nouveauxDossiers();
    try {
      const livre = livreDEssai(dossiers);
      const p = await ouvrirProgramme(dossiers, { args: [livre] });
      try {
        const { session } = p;
        await session.attendre("document.getElementById('livre-titre').textContent === 'La Traversée' && document.getElementById('titre-scene').value !== '' && !document.getElementById('ouverture')");
        const pid = processusProgramme(p.pilote);
        await session.executer(curseurEnFinDeTexte);
        const texte = await session.element('#editeur .ProseMirror');
        await session.commande('POST', `/element/${texte}/value`, { text: ' Ultimes mots avant la nuit.' });
        if (page) {
          // Not waited for: the driver's own answer may never come from a page that hangs.
          const bloquee = path.join(dossiers.racine, 'bloquee');
          session.executer(page, bloquee).catch(() => {});
          await attendreQue(() => fs.existsSync(bloquee));
        }
        // At once: the workshop writes a second after the last key, and the signal comes first.
        process.kill(pid, 'SIGTERM');
        await attendreQue(() => !verrouTenu(dossiers));
      } finally {
        await p.fermer();
      }
      assert.equal(sqlite(livre, 'SELECT ouvert_par IS NULL FROM livre'), '1');
      if (ecrit) {
        assert.equal(sqlite(livre, "SELECT COUNT(*) FROM noeud WHERE instr(texte_md, ' Ultimes mots avant la nuit.') > 0"), '1');
      }
    } finally {
      dossiers.supprimer();
    }
  });
}
