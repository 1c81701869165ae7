// The story bible through the bench, as the scene card and the plot view call it: characters,
// places and objects, threads and their links, the hover cards, on a book the bench makes.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';

import { demarrerBanc } from './pilote.mjs';

async function bancAvecRoman() {
  const banc = await demarrerBanc();
  const chemin = join(banc.dossiers.racine, 'Roman.korvex');
  const cree = await banc.cmd('nouveau_livre', {
    chemin,
    nouveau: { titre: 'Roman', genre: 'roman', chaine: ['Partie 1', 'Chapitre 1', 'Scène 1'] },
  });
  assert.ok('ok' in cree, JSON.stringify(cree));
  const { ok: arbre } = await banc.cmd('arbre_livre');
  return { banc, chemin, scene: arbre.find((n) => n.niveau === 2).id };
}

test('the scene card lists and creates characters, places, objects and threads', async () => {
  const { banc, chemin } = await bancAvecRoman();
  for (const nom of ['personnages_courts', 'elements_courts', 'fils_intrigue', 'liens_fils', 'fiches_survol'])
    assert.deepEqual(await banc.cmd(nom), { ok: [] }, nom);

  const { ok: ana } = await banc.cmd('ajouter_personnage', { chemin, nom: '  Ana <b>Lune</b> ' });
  const { ok: port } = await banc.cmd('ajouter_element', { chemin, sorte: 'lieu', nom: '\tLe port\n' });
  const { ok: lanterne } = await banc.cmd('ajouter_element', { chemin, sorte: 'objet', nom: 'La lanterne' });
  const { ok: fil } = await banc.cmd('ajouter_fil', { chemin, nom: ' La vengeance ', couleur: '' });
  assert.deepEqual(await banc.cmd('ajouter_element', { chemin, sorte: 'Lieu', nom: 'Quai' }), { erreur: 'Sorte de fiche inconnue.' });

  assert.deepEqual(await banc.cmd('personnages_courts'), { ok: [{ id: ana, nom: 'Ana <b>Lune</b>' }] });
  assert.deepEqual(await banc.cmd('elements_courts', { sorte: 'lieu' }), { ok: [{ id: port, sorte: 'lieu', nom: 'Le port' }] });
  assert.deepEqual(await banc.cmd('elements_courts', { sorte: 'objet' }), { ok: [{ id: lanterne, sorte: 'objet', nom: 'La lanterne' }] });
  assert.deepEqual(await banc.cmd('elements_courts', { sorte: null }), {
    ok: [
      { id: port, sorte: 'lieu', nom: 'Le port' },
      { id: lanterne, sorte: 'objet', nom: 'La lanterne' },
    ],
  });
  assert.deepEqual(await banc.cmd('fils_intrigue'), { ok: [{ id: fil, nom: 'La vengeance', couleur: '', ordre: 1 }] });
  assert.deepEqual(await banc.cmd('lire_element', { id: lanterne }), {
    ok: { id: lanterne, sorte: 'objet', nom: 'La lanterne', surnoms: [], image: null, description: '', champs_libres: [] },
  });
  assert.deepEqual(await banc.cmd('lire_element', { id: 999 }), { erreur: 'Fiche introuvable.' });
  assert.deepEqual(await banc.cmd('fiches_survol'), {
    ok: [
      { sorte: 'personnage', id: ana, nom: 'Ana <b>Lune</b>', termes: ['Ana <b>Lune</b>'], image: null, resume: '' },
      { sorte: 'lieu', id: port, nom: 'Le port', termes: ['Le port'], image: null, resume: '' },
      { sorte: 'objet', id: lanterne, nom: 'La lanterne', termes: ['La lanterne'], image: null, resume: '' },
    ],
  });
  assert.equal(await banc.fermer(), 0);
});

test('the plot view links, renames and deletes a thread', async () => {
  const { banc, chemin, scene } = await bancAvecRoman();
  const { ok: a } = await banc.cmd('ajouter_fil', { chemin, nom: 'Vengeance', couleur: 'jaune' });
  const { ok: b } = await banc.cmd('ajouter_fil', { chemin, nom: 'Trésor', couleur: '' });
  const { ok: fiche } = await banc.cmd('lire_fiche', { id: scene });
  assert.deepEqual(await banc.cmd('modifier_fiche', { chemin, id: scene, fiche: { ...fiche, fils: [b, a] } }), { ok: null });
  const { ok: liens } = await banc.cmd('liens_fils');
  assert.deepEqual(liens.sort((x, y) => x[1] - y[1]), [[scene, a], [scene, b]]);

  assert.deepEqual(await banc.cmd('modifier_fil', { chemin, id: a, nom: ' La vengeance ', couleur: 'jaune' }), { ok: null });
  assert.deepEqual(await banc.cmd('supprimer_fil', { chemin, id: b }), { ok: null });
  assert.deepEqual(await banc.cmd('supprimer_fil', { chemin, id: b }), { ok: null });
  assert.deepEqual(await banc.cmd('fils_intrigue'), { ok: [{ id: a, nom: 'La vengeance', couleur: 'jaune', ordre: 1 }] });
  assert.deepEqual(await banc.cmd('liens_fils'), { ok: [[scene, a]] });
  assert.deepEqual(await banc.cmd('ajouter_fil', { chemin: join(banc.dossiers.racine, 'Autre.korvex'), nom: 'x', couleur: '' }), {
    erreur: "Ce texte appartient à un autre livre que celui ouvert : il n'a pas été enregistré ici.",
  });

  assert.deepEqual(await banc.cmd('definir_langue', { langue: 'en' }), { ok: null });
  assert.deepEqual(await banc.cmd('fermer_livre'), { ok: null });
  assert.deepEqual(await banc.cmd('fils_intrigue'), { erreur: 'No book open.' });
  assert.equal(await banc.fermer(), 0);
});
