// The story bible through the bench, as the scene card, the plot view and the bible screen call
// it: characters, places and objects, threads and their links, the hover cards, relations, arc
// steps and appearances, on a book the bench makes.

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

test('the bible screen reads, changes and deletes a character, its relations, arc steps and appearances', async () => {
  const { banc, chemin, scene } = await bancAvecRoman();
  const { ok: ana } = await banc.cmd('ajouter_personnage', { chemin, nom: 'Ana' });
  const { ok: bruno } = await banc.cmd('ajouter_personnage', { chemin, nom: 'Bruno' });
  const { ok: lu } = await banc.cmd('lire_personnage', { id: ana });
  assert.deepEqual(lu, {
    id: ana, nom: 'Ana', surnoms: [], role: '', image: null, description: '', passe: '', motivation: '', peur: '',
    objectif: '', arc_debut: '', arc_fin: '', champs_libres: [],
  });
  const change = { ...lu, surnoms: ['Nana'], role: ' Capitaine ', champs_libres: [['Âge', '40']] };
  assert.deepEqual(await banc.cmd('modifier_personnage', { chemin, personnage: change }), { ok: null });
  assert.deepEqual((await banc.cmd('lire_personnage', { id: ana })).ok, {
    ...change, champs_libres: [{ nom: 'Âge', valeur: '40' }],
  });

  const { ok: relation } = await banc.cmd('ajouter_relation', { chemin, a: bruno, b: ana, typeRelation: 'frère', description: '' });
  assert.deepEqual(await banc.cmd('modifier_relation', {
    chemin, relation: { id: relation, a_id: ana, b_id: bruno, type_relation: 'sœur', description: ' ' },
  }), { ok: null });
  assert.deepEqual(await banc.cmd('relations_personnage', { personnageId: bruno }), {
    ok: [{ id: relation, a_id: ana, b_id: bruno, type_relation: 'sœur', description: ' ' }],
  });
  const { ok: etape } = await banc.cmd('ajouter_etape_arc', { chemin, personnageId: ana, noeudId: scene, note: 'Elle doute.' });
  assert.deepEqual(await banc.cmd('modifier_etape_arc', { chemin, id: etape, noeudId: scene, note: 'Elle ose.' }), { ok: null });
  assert.deepEqual(await banc.cmd('etapes_arc', { personnageId: ana }), {
    ok: [{ id: etape, personnage_id: ana, noeud_id: scene, note: 'Elle ose.' }],
  });

  await banc.cmd('enregistrer_texte', { chemin, id: scene, titre: 'Scène 1', texteMd: 'ANA et Nana. Anatole. Elise.' });
  assert.deepEqual(await banc.cmd('apparitions', { personnageId: ana }), {
    ok: [{ noeud_id: scene, titre: 'Scène 1', cochee: false, mentions: 2 }],
  });
  const { ok: lieu } = await banc.cmd('ajouter_element', { chemin, sorte: 'lieu', nom: 'Élise' });
  assert.deepEqual(await banc.cmd('apparitions_element', { id: lieu }), { ok: [] });
  const { ok: carte } = await banc.cmd('lire_element', { id: lieu });
  assert.deepEqual(await banc.cmd('modifier_element', { chemin, element: { ...carte, nom: 'Le port', surnoms: ['Elise'] } }), { ok: null });
  assert.deepEqual(await banc.cmd('apparitions_element', { id: lieu }), {
    ok: [{ noeud_id: scene, titre: 'Scène 1', cochee: false, mentions: 1 }],
  });

  assert.deepEqual(await banc.cmd('supprimer_personnage', { chemin, id: ana }), { ok: null });
  assert.deepEqual(await banc.cmd('relations_personnage', { personnageId: bruno }), { ok: [] });
  assert.deepEqual(await banc.cmd('etapes_arc', { personnageId: ana }), { ok: [] });
  assert.deepEqual(await banc.cmd('lire_personnage', { id: ana }), { erreur: 'Personnage introuvable.' });
  assert.deepEqual(await banc.cmd('apparitions', { personnageId: ana }), { erreur: 'Personnage introuvable.' });
  assert.deepEqual(await banc.cmd('supprimer_element', { chemin, id: lieu }), { ok: null });
  assert.deepEqual(await banc.cmd('definir_langue', { langue: 'en' }), { ok: null });
  assert.deepEqual(await banc.cmd('modifier_element', { chemin, element: carte }), { erreur: 'Card not found.' });
  assert.equal(await banc.fermer(), 0);
});
