// The statistics report and the goals through the bench, as the statistics screen and the goals
// dialog call them: JSON in, JSON out, on a book the bench makes, on the bench's frozen clock.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';

import { demarrerBanc } from './pilote.mjs';

const zeros = () => Array(24).fill(0);
const sansObjectifs = { total: null, date_limite: null, jour: null, seance: null };

async function bancAvecRoman() {
  const banc = await demarrerBanc();
  const chemin = join(banc.dossiers.racine, 'Roman.korvex');
  assert.deepEqual((await banc.envoyer({ banc: 'horloge', maintenant: '2025-03-14T09:00:00' })).reponse, { ok: null });
  const cree = await banc.cmd('nouveau_livre', {
    chemin,
    nouveau: { titre: 'Roman', genre: 'roman', chaine: ['Partie 1', 'Chapitre 1', 'Scène 1'] },
  });
  assert.ok('ok' in cree, JSON.stringify(cree));
  return { banc, chemin };
}

test('the report follows the saves of the day and hands back the goals as they were stored', async () => {
  const { banc, chemin } = await bancAvecRoman();
  assert.deepEqual(await banc.cmd('statistiques'), {
    ok: {
      aujourdhui: '2025-03-14',
      mots_total: 0,
      par_jour: [],
      seances: [],
      heures: zeros(),
      par_conteneur: [{ id: 2, titre: 'Chapitre 1', niveau: 1, mots: 0, objectif: null, echeance: null }],
      par_statut: [{ statut: 'brouillon', scenes: 1, mots: 0 }],
      par_point_de_vue: [{ nom: null, mots: 0 }],
      objectifs: sansObjectifs,
    },
  });

  for (const [heure, texteMd] of [
    ['2025-03-14T09:00:00', 'Jonas quitta le port'],
    ['2025-03-14T09:08:20', 'Jonas quitta le port avant l’aube'],
    ['2025-03-14T23:55:00', 'Jonas quitta le port'],
  ]) {
    await banc.envoyer({ banc: 'horloge', maintenant: heure });
    assert.ok('ok' in (await banc.cmd('enregistrer_texte', { chemin, id: 3, titre: 'Le départ', texteMd })));
  }
  assert.deepEqual(await banc.cmd('modifier_objectifs', { chemin, objectifs: { total: 80000, date_limite: '2025-12-31', jour: 500, seance: -5 } }), { ok: null });
  assert.deepEqual(await banc.cmd('modifier_objectif_noeud', { chemin, id: 2, objectif: 4000, echeance: 'fin juin <b>!</b>' }), { ok: null });
  await banc.envoyer({ banc: 'horloge', maintenant: '2025-03-15T00:01:00' });
  const { ok: rapport } = await banc.cmd('statistiques');
  assert.deepEqual(rapport, {
    aujourdhui: '2025-03-15',
    mots_total: 4,
    par_jour: [{ date: '2025-03-14', ajoutes: 6, retires: 2, minutes: 8 }],
    seances: [
      { debut: '2025-03-14T23:55:00', fin: '2025-03-14T23:55:00', ajoutes: 0, retires: 2 },
      { debut: '2025-03-14T09:00:00', fin: '2025-03-14T09:08:20', ajoutes: 6, retires: 0 },
    ],
    heures: zeros().map((n, h) => (h === 9 ? 6 : n)),
    par_conteneur: [{ id: 2, titre: 'Chapitre 1', niveau: 1, mots: 4, objectif: 4000, echeance: 'fin juin <b>!</b>' }],
    par_statut: [{ statut: 'brouillon', scenes: 1, mots: 4 }],
    par_point_de_vue: [{ nom: null, mots: 4 }],
    objectifs: { total: 80000, date_limite: '2025-12-31', jour: 500, seance: -5 },
  });

  // The array form, then the node's goals cleared by leaving them out.
  assert.deepEqual(await banc.cmd('modifier_objectifs', { chemin, objectifs: [80000, null, 1000, null] }), { ok: null });
  assert.deepEqual(await banc.cmd('modifier_objectif_noeud', { chemin, id: 2 }), { ok: null });
  const { ok: ensuite } = await banc.cmd('statistiques');
  assert.deepEqual(ensuite.objectifs, { total: 80000, date_limite: null, jour: 1000, seance: null });
  assert.deepEqual(ensuite.par_conteneur[0], { id: 2, titre: 'Chapitre 1', niveau: 1, mots: 4, objectif: null, echeance: null });
  assert.equal(await banc.fermer(), 0);
});

test('goals that are not 64-bit integers are refused as the page sent them, and nothing changes', async () => {
  const { banc, chemin } = await bancAvecRoman();
  const objectifs = { total: 80000, date_limite: '2026-06-30', jour: 1000, seance: 300 };
  assert.deepEqual(await banc.cmd('modifier_objectifs', { chemin, objectifs }), { ok: null });
  const enTete = `{"cmd":"modifier_objectifs","args":{"chemin":${JSON.stringify(chemin)},"objectifs":`;
  const refus = (raison) => `invalid args \`objectifs\` for command \`modifier_objectifs\`: ${raison}`;
  for (const langue of ['fr', 'en']) {
    assert.deepEqual(await banc.cmd('definir_langue', { langue }), { ok: null });
    for (const [ligne, erreur] of [
      [`${enTete}{"total":1.5}}}`, refus('invalid type: floating point, expected i64')],
      [`${enTete}{"total":80000.0}}}`, refus('invalid type: floating point, expected i64')],
      [`${enTete}{"jour":9223372036854775808}}}`, refus('invalid value: integer, expected i64')],
      [`${enTete}[80000,null,1000]}}`, refus('invalid length 3, expected struct Objectifs with 4 elements')],
      [`${enTete}{"total":"80000"}}}`, refus('invalid type: string, expected i64')],
    ]) {
      assert.deepEqual((await banc.envoyer(ligne)).reponse, { erreur }, ligne);
    }
    // The reader refuses these lines whole, before any command.
    for (const ligne of [
      `${enTete}{"jour":1,"jour":2}}}`,
      `${enTete}{"total":18446744073709551616}}}`,
      `${enTete}{"seance":-9223372036854775809}}}`,
    ]) {
      const { reponse } = await banc.envoyer(ligne);
      assert.ok('erreur' in reponse, `${ligne}: ${JSON.stringify(reponse)}`);
    }
    const noeud = `{"cmd":"modifier_objectif_noeud","args":{"chemin":${JSON.stringify(chemin)},"id":2,"objectif":2999.5}}`;
    assert.deepEqual((await banc.envoyer(noeud)).reponse, {
      erreur: 'invalid args `objectif` for command `modifier_objectif_noeud`: invalid type: floating point, expected i64',
    });
  }
  const { ok: rapport } = await banc.cmd('statistiques');
  assert.deepEqual(rapport.objectifs, objectifs);
  assert.equal(rapport.par_conteneur[0].objectif, null);
  assert.equal(await banc.fermer(), 0);
});

test('a book opened read-only gets its report and refuses every goal change', async () => {
  const { banc, chemin } = await bancAvecRoman();
  assert.deepEqual(await banc.cmd('modifier_objectifs', { chemin, objectifs: { total: 50000 } }), { ok: null });
  assert.deepEqual(await banc.cmd('fermer_livre'), { ok: null });
  assert.deepEqual(await banc.cmd('statistiques'), { erreur: 'Aucun livre ouvert.' });
  assert.ok('ok' in (await banc.cmd('ouvrir_livre', { chemin, mode: 'lecture_seule' })));
  assert.deepEqual(await banc.cmd('modifier_objectifs', { chemin, objectifs: {} }), { erreur: 'LECTURE_SEULE' });
  assert.deepEqual(await banc.cmd('modifier_objectif_noeud', { chemin, id: 2, objectif: 1 }), { erreur: 'LECTURE_SEULE' });
  const { ok: rapport } = await banc.cmd('statistiques');
  assert.deepEqual(rapport.objectifs, { ...sansObjectifs, total: 50000 });
  assert.equal(rapport.par_conteneur[0].objectif, null);
  assert.equal(await banc.fermer(), 0);
});
