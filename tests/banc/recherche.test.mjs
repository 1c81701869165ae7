// Search and replace through the bench, as the search panel calls them: the hits of a whole
// book, a replace of the ticked ones and what the scene reads afterwards, the argument errors,
// and a search after each kind of write, which must see the change.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { join } from 'node:path';

import { demarrerBanc } from './pilote.mjs';

const aveugle = { casse: false, mot_entier: false, sans_accents: false };
const sqlite3 = process.env.KORVEX_SQLITE3 ?? 'sqlite3';

async function bancAvecRoman() {
  const banc = await demarrerBanc();
  const chemin = join(banc.dossiers.racine, 'Roman.korvex');
  const cree = await banc.cmd('nouveau_livre', {
    chemin,
    nouveau: { titre: 'Roman', genre: 'roman', chaine: ['Partie 1', 'Chapitre 1', 'Scène 1'] },
  });
  assert.ok('ok' in cree, JSON.stringify(cree));
  const { ok: arbre } = await banc.cmd('arbre_livre');
  return { banc, chemin, scene: arbre.find((n) => n.niveau === 2).id, arbre };
}

const trouves = async (banc, requete, options = aveugle) =>
  (await banc.cmd('rechercher', { requete, options })).ok.map((t) => `${t.champ}:${t.trouve}`);

test('the ticked hits are replaced, the scene reads back as typed and its old text is a version', async () => {
  const { banc, chemin, scene } = await bancAvecRoman();
  const texteMd = '# Le *phare*\n\nLe phare brille. Un phare, \\*phare\\*.';
  assert.ok('ok' in (await banc.cmd('enregistrer_texte', { chemin, id: scene, titre: 'Phare', texteMd })));
  const { ok: coups } = await banc.cmd('rechercher', { requete: 'phare', options: aveugle });
  assert.deepEqual(
    coups.map((t) => [t.champ, t.occurrence, t.avant, t.trouve, t.remplacable]),
    [
      ['titre', 0, '', 'Phare', true],
      ['texte', 0, 'Le ', 'phare', true],
      ['texte', 1, 'Le phare\nLe ', 'phare', true],
      ['texte', 2, 'Le phare\nLe phare brille. Un ', 'phare', true],
      ['texte', 3, 'Le phare\nLe phare brille. Un phare, *', 'phare', true],
    ],
  );
  const choix = coups.filter((t) => t.champ === 'texte' && t.occurrence !== 1).map(({ noeud_id, champ, occurrence, trouve, avant }) => ({ noeud_id, champ, occurrence, trouve, avant }));
  assert.deepEqual(
    await banc.cmd('remplacer', { chemin, requete: 'phare', remplacement: '*feu* [1]', options: aveugle, choix }),
    { ok: { remplaces: 3, ignores: 0 } },
  );
  const { ok: noeud } = await banc.cmd('lire_noeud', { id: scene });
  assert.equal(noeud.texte_md, '# Le *\\*feu\\* \\[1\\]*\n\nLe phare brille. Un \\*feu\\* \\[1\\], \\*\\*feu\\* \\[1\\]\\*.');
  assert.deepEqual(await trouves(banc, '*feu* [1]'), ['texte:*feu* [1]', 'texte:*feu* [1]', 'texte:*feu* [1]']);
  const reponseVersions = await banc.cmd('versions_scene', { noeudId: scene });
  console.log(JSON.stringify(reponseVersions));
  const { ok: versions } = reponseVersions;
  assert.deepEqual(versions.map((v) => v.nom), ['Avant le remplacement de « phare »']);
  assert.equal(await banc.fermer(), 0);
});

test('options are three booleans; a missing one is the bridge argument error', async () => {
  const { banc } = await bancAvecRoman();
  assert.deepEqual(await banc.cmd('rechercher', { requete: 'x', options: { casse: false, mot_entier: false } }), {
    erreur: 'invalid args `options` for command `rechercher`: missing field `sans_accents`',
  });
  assert.deepEqual(await banc.cmd('rechercher', { requete: 'x', options: [false, false, 'non'] }), {
    erreur: 'invalid args `options` for command `rechercher`: invalid type: string, expected a boolean',
  });
  assert.deepEqual(await banc.cmd('rechercher', { requete: 'Scène', options: [true, true, false] }), {
    ok: [
      {
        noeud_id: 3, personnage_id: null, element_id: null, note_id: null, titre: 'Scène 1', champ: 'titre',
        occurrence: 0, avant: '', trouve: 'Scène', apres: ' 1', remplacable: true,
      },
    ],
  });
  assert.equal(await banc.fermer(), 0);
});

test('a search after each kind of write sees the change', async () => {
  const { banc, chemin, scene, arbre } = await bancAvecRoman();
  const chapitre = arbre.find((n) => n.niveau === 1).id;
  const etapes = [
    ['enregistrer_texte', { id: scene, titre: 'Scène 1', texteMd: 'Une mouette.' }, 'mouette', ['texte:mouette']],
    ['renommer_noeud', { id: chapitre, titre: 'La mouette' }, 'mouette', ['titre:mouette', 'texte:mouette']],
    ['ajouter_personnage', { nom: 'Mouette' }, 'mouette', ['titre:mouette', 'texte:mouette', 'nom:Mouette']],
    ['ajouter_element', { sorte: 'lieu', nom: 'Goéland' }, 'goéland', ['nom:Goéland']],
  ];
  for (const [cmd, args, requete, attendu] of etapes) {
    assert.ok('ok' in (await banc.cmd(cmd, { chemin, ...args })), cmd);
    assert.deepEqual(await trouves(banc, requete), attendu, cmd);
  }
  const { ok: personnages } = await banc.cmd('personnages_courts');
  const { ok: perso } = await banc.cmd('lire_personnage', { id: personnages[0].id });
  assert.ok('ok' in (await banc.cmd('modifier_personnage', { chemin, personnage: { ...perso, role: 'Une mouette rieuse' } })));
  assert.deepEqual(await trouves(banc, 'rieuse'), ['role:rieuse']);
  const { ok: elements } = await banc.cmd('elements_courts', { sorte: null });
  const { ok: fiche } = await banc.cmd('lire_element', { id: elements[0].id });
  assert.ok('ok' in (await banc.cmd('modifier_element', { chemin, element: { ...fiche, description: 'Un cri rauque' } })));
  assert.deepEqual(await trouves(banc, 'rauque'), ['description:rauque']);

  const { ok: coups } = await banc.cmd('rechercher', { requete: 'mouette', options: aveugle });
  const choix = coups.filter((t) => t.noeud_id !== null).map(({ noeud_id, champ, occurrence, trouve, avant }) => ({ noeud_id, champ, occurrence, trouve, avant }));
  assert.deepEqual(await banc.cmd('remplacer', { chemin, requete: 'mouette', remplacement: 'sterne', options: aveugle, choix }), {
    ok: { remplaces: 2, ignores: 0 },
  });
  assert.deepEqual(await trouves(banc, 'sterne'), ['titre:sterne', 'texte:sterne']);

  // A second branch, so that the first can go to the trash and come back.
  assert.ok('ok' in (await banc.cmd('ajouter_noeud', { chemin, parentId: null, apresId: null, titres: ['Partie 2', 'Chapitre 2', 'Scène 2'] })));
  assert.ok('ok' in (await banc.cmd('supprimer_noeud', { chemin, id: chapitre })));
  assert.deepEqual(await trouves(banc, 'sterne'), []);
  const { ok: corbeille } = await banc.cmd('corbeille');
  assert.ok('ok' in (await banc.cmd('restaurer_corbeille', { chemin, id: corbeille[0].id })));
  assert.deepEqual(await trouves(banc, 'sterne'), ['titre:sterne', 'texte:sterne']);

  // A version brought back (the scene came back from the trash under a new id).
  const { ok: coupsSterne } = await banc.cmd('rechercher', { requete: 'sterne', options: aveugle });
  const revenue = coupsSterne.find((t) => t.champ === 'texte').noeud_id;
  assert.ok('ok' in (await banc.cmd('garder_version', { chemin, noeudId: revenue, nom: 'Sterne' })));
  assert.ok('ok' in (await banc.cmd('enregistrer_texte', { chemin, id: revenue, titre: 'Scène 1', texteMd: 'Une mouette.' })));
  assert.deepEqual(await trouves(banc, 'sterne'), ['titre:sterne']);
  const { ok: versions } = await banc.cmd('versions_scene', { noeudId: revenue });
  assert.ok('ok' in (await banc.cmd('revenir_a_version', { chemin, id: versions.find((v) => v.nom === 'Sterne').id })));
  assert.deepEqual(await trouves(banc, 'sterne'), ['titre:sterne', 'texte:sterne']);

  // Notes.
  const { ok: note } = await banc.cmd('ajouter_note', { chemin, titre: 'Carnet' });
  assert.deepEqual(await trouves(banc, 'carnet'), ['note_titre:Carnet']);
  const { ok: lue } = await banc.cmd('lire_note', { id: note.id ?? note });
  assert.ok('ok' in (await banc.cmd('modifier_note', { chemin, note: { ...lue, texte: 'Un albatros passe.' } })));
  assert.deepEqual(await trouves(banc, 'albatros'), ['note_texte:albatros']);

  // A write from another program to the file, while the book stays open here.
  const ecrit = spawnSync(sqlite3, [chemin, `UPDATE noeud SET texte_md = 'Un cormoran.' WHERE id = ${revenue}`], { encoding: 'utf8' });
  assert.equal(ecrit.status, 0, ecrit.stderr);
  assert.deepEqual(await trouves(banc, 'cormoran'), ['texte:cormoran']);
  assert.deepEqual(await trouves(banc, 'mouette'), ['nom:Mouette', 'role:mouette']);
  assert.equal(await banc.fermer(), 0);
});
