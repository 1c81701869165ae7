// The sample book through the bench, as the help window and the welcome screens ask for it: the
// command answers a path in the books folder, and that file then opens like any book, in the
// language the interface had when it was made, with none of its words counted as written by the
// author.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readdir } from 'node:fs/promises';
import { join } from 'node:path';

import { demarrerBanc } from './pilote.mjs';

const langues = [
  { langue: 'fr', fichier: 'La Lanterne de Kerlys (exemple).korvex', partie: 'Le retour', lieu: 'Le port de Kerlys' },
  { langue: 'en', fichier: 'The Lantern of Kerlys (sample).korvex', partie: 'The return', lieu: 'Kerlys harbour' },
];

for (const { langue, fichier, partie, lieu } of langues) {
  test(`the sample book is made in the books folder and opens (${langue})`, async () => {
    const banc = await demarrerBanc();
    try {
      assert.deepEqual(await banc.cmd('definir_langue', { langue }), { ok: null });
      const { ok: dossier } = await banc.cmd('dossier_livres');
      const { ok: chemin } = await banc.cmd('creer_livre_exemple');
      assert.equal(chemin, join(dossier, fichier));
      assert.deepEqual(await readdir(dossier), [fichier], 'nothing but the book in the folder');
      // Nothing is open until the page opens the new book.
      assert.ok('erreur' in (await banc.cmd('infos_livre')));

      const ouvert = await banc.cmd('ouvrir_livre', { chemin, mode: 'normal' });
      assert.ok('ok' in ouvert, JSON.stringify(ouvert));
      assert.equal(ouvert.ok.genre, 'roman');
      assert.equal(ouvert.ok.auteur, 'Korvex');
      assert.equal(ouvert.ok.objectif_total, 5000);
      assert.ok(ouvert.ok.mots_total > 1500);

      const { ok: arbre } = await banc.cmd('arbre_livre');
      assert.deepEqual([0, 1, 2].map((n) => arbre.filter((l) => l.niveau === n).length), [2, 4, 8]);
      assert.ok(arbre.some((l) => l.niveau === 0 && l.titre === partie));
      const { ok: elements } = await banc.cmd('elements_courts', {});
      assert.ok(elements.some((e) => e.nom === lieu), JSON.stringify(elements));
      const { ok: fils } = await banc.cmd('fils_intrigue');
      assert.deepEqual(fils.map((f) => f.couleur), ['jaune', 'bleu']);

      // The author wrote none of these words: no writing day, no session, nothing towards today's
      // goal. The first words the author types are the day's only ones.
      const { ok: avant } = await banc.cmd('statistiques');
      assert.equal(avant.mots_total, ouvert.ok.mots_total);
      assert.deepEqual({ par_jour: avant.par_jour, seances: avant.seances, heures: avant.heures.filter((n) => n !== 0) },
        { par_jour: [], seances: [], heures: [] });
      const scene = arbre.find((l) => l.niveau === 2);
      const { ok: lu } = await banc.cmd('lire_noeud', { id: scene.id });
      const texteMd = `${lu.texte_md}\n\nTrois mots tapés.`;
      assert.ok('ok' in (await banc.cmd('enregistrer_texte', { chemin, id: scene.id, titre: lu.titre, texteMd })));
      const { ok: apres } = await banc.cmd('statistiques');
      assert.deepEqual(apres.par_jour.map(({ date, ajoutes, retires }) => ({ date, ajoutes, retires })),
        [{ date: apres.aujourdhui, ajoutes: 3, retires: 0 }]);
      assert.deepEqual(apres.seances.map(({ ajoutes, retires }) => ({ ajoutes, retires })), [{ ajoutes: 3, retires: 0 }]);

      // A second request takes the next free name.
      const { ok: second } = await banc.cmd('creer_livre_exemple');
      assert.equal(second, join(dossier, fichier.replace('.korvex', ' 2.korvex')));
    } finally {
      await banc.fermer();
    }
  });
}
