// Writing in the real program's web view: the scene editor built on a real book, typed into by
// the driver's keyboard, with the French typing rules, and the text saved into the book.

import assert from 'node:assert/strict';
import { test } from 'node:test';

import { avecProgramme, delaiTest } from './outils.mjs';

test('on écrit dans une scène avec les règles typographiques, et le texte va dans le livre', { timeout: delaiTest }, () =>
  avecProgramme(async ({ session }) => {
    const prepare = await session.executerAsync(`
      const fini = arguments[0];
      (async () => {
        const chemin = (await korvex.invoke('dossier_livres', {})) + '/Essai.korvex';
        const nouveau = { titre: 'Essai', genre: 'roman', objectif_total: null, objectif_niveau0: null, chaine: ['Partie 1', 'Chapitre 1', 'Scène 1'] };
        await korvex.invoke('nouveau_livre', { chemin, nouveau });
        const { id } = (await korvex.invoke('arbre_livre', {})).find((n) => n.niveau === 2);
        document.getElementById('ouverture')?.remove();
        document.getElementById('accueil').hidden = true;
        document.getElementById('atelier').hidden = false;
        const { creerEditeur } = await import('./editeur.js');
        const ed = creerEditeur(document.getElementById('editeur'), { reglages: () => ({}) });
        ed.charger(id, '');
        ed.focus();
        window.__t = { ed, id, chemin };
        return { id, chemin };
      })().then(fini, (e) => fini({ erreur: String(e) }));`);
    assert.equal(prepare.erreur, undefined, prepare.erreur);

    const texte = await session.element('#editeur .prose');
    await session.commande('POST', `/element/${texte}/value`, { text: '- Vraiment? Il dit "oui" et c\'est tout...' });
    await session.attendre(`window.__t.ed.markdown().endsWith('…')`);
    const attendu = '—\u00A0Vraiment\u202F? Il dit «\u00A0oui\u00A0» et c’est tout…';
    assert.equal(await session.executer('return window.__t.ed.markdown()'), attendu);
    assert.equal(await session.executer('return window.__t.ed.mots()'), 7);

    const enregistre = await session.executerAsync(`
      const fini = arguments[0];
      const { ed, id, chemin } = window.__t;
      korvex.invoke('enregistrer_texte', { chemin, id, titre: 'Scène 1', texteMd: ed.markdown() })
        .then(() => korvex.invoke('lire_noeud', { id }))
        .then((n) => fini([n.texte_md, n.mots]), (e) => fini(String(e)));`);
    assert.deepEqual(enregistre, [attendu, 7]);
  }));
