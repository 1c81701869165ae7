// The scene editor and the inspector together, wired as the workshop wires them: a passage
// selected in the text becomes a comment that the text shows highlighted, the comment's passage
// button selects it again, resolving it takes the highlight away, and going back to a version
// shows the old text in the editor. Against the bench, with a real book.

import { after, test } from 'node:test';
import assert from 'node:assert/strict';

import { lancerChromium, ouvrirPourTest, verifierPropre } from './harnais.mjs';

const navigateur = await lancerChromium();
after(() => navigateur.close());

const TEXTE = 'Le chat dort. Le chien veille.\n\nLe chat se réveille.';

test('a comment on a selected passage is highlighted in the text, found again, resolved; a version comes back into the editor', async (t) => {
  const k = await ouvrirPourTest(navigateur, t, { cadreSeul: true, locale: 'fr-FR' });

  await k.evaluer(async (texte) => {
    const chemin = `${await korvex.invoke('dossier_livres', {})}/Essai.korvex`;
    const nouveau = { titre: 'Essai', genre: 'roman', objectif_total: null, objectif_niveau0: null, chaine: ['Partie 1', 'Chapitre 1', 'Scène 1'] };
    await korvex.invoke('nouveau_livre', { chemin, nouveau });
    const { id } = (await korvex.invoke('arbre_livre', {})).find((n) => n.niveau === 2);
    await korvex.invoke('enregistrer_texte', { chemin, id, titre: 'Scène 1', texteMd: texte });
    document.getElementById('ouverture')?.remove();
    document.getElementById('accueil').hidden = true;
    document.getElementById('atelier').hidden = false;

    const { creerEditeur } = await import('/manuscrit/editeur.js');
    const inspecteur = await import('/manuscrit/inspecteur.js');
    const ed = creerEditeur(document.getElementById('editeur'), { reglages: () => ({}) });
    const ouvrirScene = async () => {
      ed.charger(id, (await korvex.invoke('lire_noeud', { id })).texte_md);
      await inspecteur.afficherFiche(id, { chemin, lecture_seule: false });
    };
    inspecteur.preparerInspecteur({
      async enregistrerTexte() {
        await korvex.invoke('enregistrer_texte', { chemin, id, titre: 'Scène 1', texteMd: ed.markdown() });
        return true;
      },
      texteActuel: () => ed.markdown(),
      selection: () => ed.selectionPourCommentaire(),
      surligner: (liste) => ed.commentaires(liste),
      allerA: (c) => ed.selectionnerOccurrence(c.extrait, undefined, c.rang) || ed.selectionnerOccurrence(c.extrait),
      // The workshop reads the scene anew after a return to a version.
      apresRetour: () => ouvrirScene(),
    });
    window.__t = { ed, inspecteur, id, chemin };
    await ouvrirScene();
  }, TEXTE);

  const surlignes = () =>
    k.evaluer(() => [...document.querySelectorAll('#editeur .commente')].map((e) => [e.textContent, e.dataset.commentaire]));

  // The second "Le chat", selected in the text, is commented on.
  assert.equal(await k.evaluer(() => window.__t.ed.selectionnerOccurrence('Le chat', undefined, 1)), true);
  await k.evaluer(() => window.__t.inspecteur.commenterSelection());
  await k.page.waitForSelector('#inspecteur-contenu .commentaire textarea:focus');
  const [commentaire] = await k.banc.invoquer('commentaires', { noeudId: await k.evaluer(() => window.__t.id) }).then((r) => r.ok);
  assert.deepEqual([commentaire.extrait, commentaire.rang], ['Le chat', 1]);
  assert.deepEqual(await surlignes(), [['Le chat', String(commentaire.id)]]);
  // It sits in the second paragraph: the highlight is there, not on the first "Le chat".
  assert.equal(await k.evaluer(() => document.querySelector('#editeur .commente').closest('p').textContent), 'Le chat se réveille.');

  // The passage button selects it in the text.
  await k.evaluer(() => window.__t.ed.selectionnerOccurrence('Le chien'));
  await k.page.click('#inspecteur-contenu .extrait-commente');
  assert.deepEqual(
    await k.evaluer(() => {
      const s = getSelection();
      return [s.toString(), s.anchorNode.parentElement.closest('p').textContent];
    }),
    ['Le chat', 'Le chat se réveille.'],
  );

  // Resolved: the highlight goes.
  await k.page.check('#inspecteur-contenu .commentaire input[type="checkbox"]');
  await k.page.waitForFunction(() => document.querySelectorAll('#editeur .commente').length === 0);

  // A version kept, the text changed in the editor and saved, then the version comes back.
  await k.page.fill('#inspecteur-contenu .ligne-version input', 'Avant');
  await k.page.press('#inspecteur-contenu .ligne-version input', 'Enter');
  await k.page.waitForSelector('#inspecteur-contenu .versions li');
  await k.evaluer(async () => {
    const { ed, chemin, id } = window.__t;
    ed.focus();
  });
  await k.page.keyboard.press('Control+End');
  await k.page.keyboard.type(' Fin.');
  await k.evaluer(async () => {
    const { ed, chemin, id } = window.__t;
    await korvex.invoke('enregistrer_texte', { chemin, id, titre: 'Scène 1', texteMd: ed.markdown() });
  });
  assert.equal(await k.evaluer(() => window.__t.ed.markdown()), `${TEXTE} Fin.`);
  await k.repondre(true);
  await k.page.click('#inspecteur-contenu .versions li >> text=Avant');
  await k.page.waitForSelector('dialog.fenetre-comparaison[open]');
  assert.deepEqual(await k.evaluer(() => [...document.querySelectorAll('.fenetre-comparaison ins')].map((e) => e.textContent)), [' Fin.']);
  await k.page.click('dialog.fenetre-comparaison .principal');
  await k.page.waitForFunction((texte) => window.__t.ed.markdown() === texte, TEXTE);

  await verifierPropre(k, '#atelier');
});
