// The binder in the real program: a double click on a row, with the program's own mouse, opens
// the renaming in place, which keeps the focus once the scene is shown; the name then typed goes
// to the row's title, never into the text.

import assert from 'node:assert/strict';
import { test } from 'node:test';

import { attendreQue, delaiTest, livreDEssai, nouveauxDossiers, ouvrirProgramme } from './outils.mjs';

// A double click on `element` with the program's mouse.
const doubleClic = (element) => ({
  actions: [{
    type: 'pointer',
    id: 'souris',
    parameters: { pointerType: 'mouse' },
    actions: [
      { type: 'pointerMove', origin: { 'element-6066-11e4-a52e-4f735466cecf': element }, x: 0, y: 0 },
      { type: 'pointerDown', button: 0 }, { type: 'pointerUp', button: 0 },
      { type: 'pointerDown', button: 0 }, { type: 'pointerUp', button: 0 },
    ],
  }],
});

// The keys of `texte`, then Enter, typed wherever the focus is.
const frappe = (texte) => ({
  actions: [{
    type: 'key',
    id: 'clavier',
    actions: [...texte, '\uE007'].flatMap((c) => [{ type: 'keyDown', value: c }, { type: 'keyUp', value: c }]),
  }],
});

const champOuvert = "return document.activeElement?.classList.contains('renommer') ?? false";

test('un double clic renomme une scène et un chapitre du classeur ; le nom tapé ne va jamais dans le texte', { timeout: delaiTest }, async () => {
  const dossiers = nouveauxDossiers();
  try {
    const livre = livreDEssai(dossiers);

    const p = await ouvrirProgramme(dossiers, { args: [livre] });
    try {
      const { session } = p;
      await session.attendre("document.getElementById('titre-scene').value !== '' && document.querySelector('#arbre .ligne')");
      const avant = (await session.invoquer('arbre_livre')).ok;
      const textes = new Map();
      for (const n of avant) textes.set(n.id, (await session.invoquer('lire_noeud', { id: n.id })).ok.texte_md);
      const ouverte = await session.executer("return document.getElementById('titre-scene').value");
      const scene = avant.find((n) => n.niveau === 2 && n.titre !== ouverte);
      const chapitre = avant.find((n) => n.niveau === 1);
      for (const [noeud, nom] of [[scene, 'Le retour au port'], [chapitre, 'La marée']]) {
        // The actions are over once the page has handled them. On a loaded machine the two presses
        // may come too far apart to make a double click: the gesture is made again.
        for (let essai = 0; essai < 5 && !(await session.executer(champOuvert)); essai++) {
          const ligne = await session.element(`#arbre .ligne[data-id="${noeud.id}"]`);
          await session.commande('POST', '/actions', doubleClic(ligne));
          await session.commande('DELETE', '/actions');
        }
        // The scene opened by the first click is shown: the title field still has the focus.
        if (noeud === scene) {
          await session.attendre(`document.getElementById('titre-scene').value === ${JSON.stringify(scene.titre)} && !document.getElementById('titre-scene').readOnly`);
        }
        assert.equal(await session.executer(champOuvert), true, noeud.titre);
        await session.commande('POST', '/actions', frappe(nom));
        await session.commande('DELETE', '/actions');
        await attendreQue(async () => (await session.invoquer('arbre_livre')).ok.find((n) => n.id === noeud.id).titre === nom);
      }
      assert.equal(await session.executer("return document.getElementById('titre-scene').value"), 'Le retour au port');
      assert.equal(await session.executer("return document.querySelectorAll('#arbre .renommer').length"), 0);
      const editeur = await session.executer("return document.querySelector('#editeur .ProseMirror').textContent");
      assert.ok(!editeur.includes('retour') && !editeur.includes('marée'), editeur);
      for (const [id, texte] of textes) assert.equal((await session.invoquer('lire_noeud', { id })).ok.texte_md, texte);
    } finally {
      await p.fermer();
    }
  } finally {
    dossiers.supprimer();
  }
});
