// An author's first start in the real program, with an empty home: the welcome screens show,
// are walked through with the keyboard, and their "sample book" button makes the sample book and
// opens it (its chapters in the binder, its characters in the bible). The program is closed and
// started again on the same home: no welcome screens this time, and the book is among the recent
// books. No native dialog comes in this journey.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

import { attendreQue, delaiTest, ecouterIncidents, nouveauxDossiers, ouvrirProgramme, verrouTenu } from './outils.mjs';

const ENTREE = '\uE007';
const TAB = '\uE004';
const touche = (valeur) => ({
  actions: [{ type: 'key', id: 'clavier', actions: [{ type: 'keyDown', value: valeur }, { type: 'keyUp', value: valeur }] }],
});

async function appuyer(session, valeur) {
  await session.commande('POST', '/actions', touche(valeur));
  await session.commande('DELETE', '/actions');
}

// Under LANG=C.UTF-8 the program speaks its first language, French: the French sample book.
const TITRE = 'La Lanterne de Kerlys (exemple)';
const CHAPITRES = ['Le bac', 'Le phare', 'La lande', 'La nuit de la lanterne'];
const PERSONNAGES = ['Élise', 'Maud', 'Tomas'];

const fenetreBienvenue = "document.querySelector('dialog.fenetre-bienvenue[open]')";

test('a first start: the welcome screens make the sample book; the next start lists it and welcomes no more', { timeout: delaiTest }, async () => {
  const dossiers = nouveauxDossiers();
  // The backups advice counts as given: no native question comes after the opening.
  fs.mkdirSync(path.join(dossiers.config, 'app.korvex'), { recursive: true });
  fs.writeFileSync(path.join(dossiers.config, 'app.korvex', 'config.json'), JSON.stringify({ conseil_disque_vu: true }));
  try {
    let cheminLivre;
    const premier = await ouvrirProgramme(dossiers);
    try {
      const { session } = premier;
      await session.executer(ecouterIncidents);
      assert.equal(await session.executer("return localStorage.getItem('korvex.bienvenue')"), null);
      // The page opens them before it says it is ready.
      assert.equal(await session.executer(`return ${fenetreBienvenue} !== null`), true);
      const texteFocus = "return document.activeElement.textContent";
      const suivant = await session.executer(texteFocus);
      await appuyer(session, ENTREE);
      await appuyer(session, ENTREE);
      // The last screen, its "create" button focused.
      await session.attendre("[...document.querySelectorAll('.fenetre-bienvenue .ecran-bienvenue')].at(-1)?.hidden === false && document.activeElement.closest('.fin-bienvenue') !== null");
      await appuyer(session, TAB);
      const exemple = await session.executer(texteFocus);
      assert.equal(exemple, await session.executer("return document.querySelectorAll('.fin-bienvenue button')[1].textContent"));
      assert.notEqual(exemple, suivant);
      await appuyer(session, ENTREE);
      await session.attendre(`document.getElementById('livre-titre').textContent === ${JSON.stringify(TITRE)} && !document.getElementById('atelier').hidden && !document.getElementById('ouverture')`);
      assert.equal(await session.executer(`return ${fenetreBienvenue}`), null);
      assert.equal(await session.executer("return localStorage.getItem('korvex.bienvenue')"), '1');

      const livre = (await session.invoquer('infos_livre')).ok;
      cheminLivre = livre.chemin;
      assert.ok(fs.existsSync(cheminLivre), cheminLivre);
      assert.ok(cheminLivre.startsWith(path.join(dossiers.home, 'Documents', 'Korvex')), cheminLivre);

      // The binder shows the chapters; the bible has the characters.
      await session.attendre("document.querySelectorAll('#arbre .ligne .titre').length >= 14");
      const lignes = await session.executer("return [...document.querySelectorAll('#arbre .ligne .titre')].map((e) => e.textContent)");
      for (const chapitre of CHAPITRES) assert.ok(lignes.includes(chapitre), JSON.stringify(lignes));
      await session.cliquer(await session.element('#onglet-bible'));
      await session.attendre("document.querySelectorAll('#vue-bible .liste-personnages button').length === 3");
      assert.deepEqual(await session.executer("return [...document.querySelectorAll('#vue-bible .liste-personnages button')].map((b) => b.textContent)"), PERSONNAGES);
      assert.deepEqual(await session.executer('return window.incidents'), []);
    } finally {
      await premier.fermer();
    }
    // The first program has let go of the data folder before the second starts.
    await attendreQue(async () => !verrouTenu(dossiers));

    const second = await ouvrirProgramme(dossiers);
    try {
      const { session } = second;
      await session.executer(ecouterIncidents);
      assert.equal(await session.executer("return localStorage.getItem('korvex.bienvenue')"), '1');
      await session.attendre("!document.getElementById('accueil').hidden && !document.getElementById('ouverture')");
      await session.attendre("document.querySelector('#recents li .titre') !== null");
      const recents = await session.executer("return [...document.querySelectorAll('#recents li')].map((li) => [li.querySelector('.titre')?.textContent, li.querySelector('.chemin')?.textContent])");
      assert.equal(recents.length, 1, JSON.stringify(recents));
      assert.equal(recents[0][0], TITRE);
      assert.ok(recents[0][1].includes('Kerlys'), JSON.stringify(recents));
      // They would have been opened before the page said it was ready.
      assert.equal(await session.executer(`return ${fenetreBienvenue}`), null);
      assert.deepEqual(await session.executer('return window.incidents'), []);
    } finally {
      await second.fermer();
    }
  } finally {
    dossiers.supprimer();
  }
});
