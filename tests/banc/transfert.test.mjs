// Files and import through the bench, as the workshop and the export dialog call them: the bytes
// of a document go to the page as Base64 and come back the same way; an import lands in the book
// and can be undone from the trash.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdir, readFile, readdir, rm, truncate, writeFile } from 'node:fs/promises';
import { join } from 'node:path';

import { demarrerBanc } from './pilote.mjs';

async function bancAvecRoman(chaine = ['Partie 1', 'Chapitre 1', 'Scène 1']) {
  const banc = await demarrerBanc();
  const chemin = join(banc.dossiers.racine, 'Roman.korvex');
  const cree = await banc.cmd('nouveau_livre', { chemin, nouveau: { titre: 'Roman', genre: 'roman', chaine } });
  assert.ok('ok' in cree, JSON.stringify(cree));
  return { banc, chemin };
}

test('a document read as Base64 comes back byte for byte, and a write replaces the file whole', async () => {
  const banc = await demarrerBanc();
  const dossier = join(banc.dossiers.racine, 'documents');
  await mkdir(dossier, { recursive: true });
  const octets = Buffer.from([0x50, 0x4b, 0x03, 0x04, 0x00, 0xff, 0xc3, 0xa9, 0x0d, 0x0a]);
  await writeFile(join(dossier, 'Manuscrit.docx'), octets);
  assert.deepEqual(await banc.cmd('lire_fichier', { chemin: join(dossier, 'Manuscrit.docx') }), { ok: octets.toString('base64') });
  await writeFile(join(dossier, 'vide.txt'), '');
  assert.deepEqual(await banc.cmd('lire_fichier', { chemin: join(dossier, 'vide.txt') }), { ok: '' });

  const cible = join(dossier, 'Export.md');
  await writeFile(cible, 'ancien contenu bien plus long que le nouveau');
  assert.deepEqual(await banc.cmd('ecrire_fichier', { chemin: cible, contenu: Buffer.from('# Titre\n').toString('base64') }), { ok: null });
  assert.equal(await readFile(cible, 'utf8'), '# Titre\n');
  assert.deepEqual((await readdir(dossier)).sort(), ['Export.md', 'Manuscrit.docx', 'vide.txt']);
  assert.equal(await banc.fermer(), 0);
});

test('refusals: a file too big, a folder, a pipe, Base64 that is not strict, a missing folder; in both languages', async () => {
  const banc = await demarrerBanc();
  const dossier = join(banc.dossiers.racine, 'documents');
  await mkdir(join(dossier, 'dossier.docx'), { recursive: true });
  await writeFile(join(dossier, 'gros.docx'), '');
  await truncate(join(dossier, 'gros.docx'), 52_428_801);
  assert.equal(spawnSync('mkfifo', [join(dossier, 'tube.txt')]).status, 0);
  const cas = [
    ['lire_fichier', { chemin: join(dossier, 'gros.docx') },
      'Ce fichier est trop gros pour être importé (50 Mo au plus).', 'This file is too big to import (50 MB at most).'],
    ['lire_fichier', { chemin: join(dossier, 'dossier.docx') },
      'Fichier illisible (est-il ouvert dans Word ?) : Is a directory', 'Unreadable file (is it open in Word?): Is a directory'],
    // No writer at the other end: the bench answers at once.
    ['lire_fichier', { chemin: join(dossier, 'tube.txt') },
      'Fichier illisible (est-il ouvert dans Word ?) : ce n\'est pas un fichier ordinaire',
      'Unreadable file (is it open in Word?): not a regular file'],
    ['lire_fichier', { chemin: join(dossier, 'absent.md') },
      'Fichier illisible : No such file or directory', 'Unreadable file: No such file or directory'],
    ['ecrire_fichier', { chemin: join(dossier, 'Export.md'), contenu: 'YQ' }, 'Contenu d\'export invalide.', 'Invalid export content.'],
    ['ecrire_fichier', { chemin: join(dossier, 'Export.md'), contenu: 'YWJj\nYWJj' }, 'Contenu d\'export invalide.', 'Invalid export content.'],
    ['ecrire_fichier', { chemin: join(dossier, 'Absent', 'Export.md'), contenu: 'YWJj' },
      'Écriture impossible : No such file or directory', 'Cannot write: No such file or directory'],
  ];
  for (const [langue, rang] of [['fr', 2], ['en', 3]]) {
    await banc.cmd('definir_langue', { langue });
    for (const k of cas) assert.deepEqual(await banc.cmd(k[0], k[1]), { erreur: k[rang] }, `${k[0]} ${JSON.stringify(k[1])} (${langue})`);
  }
  // Nothing written, no temporary file, no folder made.
  assert.deepEqual((await readdir(dossier)).sort(), ['dossier.docx', 'gros.docx', 'tube.txt']);
  await rm(join(dossier, 'tube.txt'));
  assert.equal(await banc.fermer(), 0);
});

test('an import takes the place of a new book, opens on its first scene and is undone from the trash', async () => {
  const { banc, chemin } = await bancAvecRoman();
  await banc.envoyer({ banc: 'horloge', maintenant: '2025-03-14T09:05:30' });
  const chapitres = [
    { titre: ' Un ', scenes: [{ titre: ' A ', texte_md: 'Il était *une* fois.' }, ['B', '**Deux** mots']] },
    { titre: 'Vide', scenes: [] },
    ['Deux', [{ titre: 'C', texte_md: 'Fin' }]],
  ];
  const { ok: bilan } = await banc.cmd('importer', { chemin, chapitres });
  const { ok: arbre } = await banc.cmd('arbre_livre');
  const titre = (id) => arbre.find((n) => n.id === id)?.titre;
  assert.deepEqual({ ...bilan, premiere: titre(bilan.premiere) }, { premiere: 'A', chapitres: 2, scenes: 3, mots: 7 });
  // In the order they were made: each chapter, then its scenes.
  const parId = [...arbre].sort((a, b) => a.id - b.id);
  assert.deepEqual(parId.map((n) => `${n.niveau} ${n.titre} ${titre(n.parent_id) ?? '-'}`),
    ['0 Partie 1 -', '1 Un Partie 1', '2 A Un', '2 B Un', '1 Deux Partie 1', '2 C Deux']);
  const { ok: corbeille } = await banc.cmd('corbeille');
  assert.equal(corbeille.length, 1);
  assert.equal(corbeille[0].titre, 'Chapitre 1');
  assert.equal(corbeille[0].mots, 0);
  assert.ok('ok' in (await banc.cmd('restaurer_corbeille', { chemin, id: corbeille[0].id })));
  const { ok: rendu } = await banc.cmd('arbre_livre');
  assert.deepEqual(rendu.filter((n) => n.niveau === 1).map((n) => n.titre), ['Chapitre 1', 'Un', 'Deux']);

  // The second import follows what is there now.
  const { ok: encore } = await banc.cmd('importer', { chemin, chapitres: [['Trois', [['D', 'Encore']]]] });
  assert.equal(encore.chapitres, 1);
  assert.equal((await banc.cmd('corbeille')).ok.length, 0);

  assert.deepEqual(await banc.cmd('importer', { chemin, chapitres: [{ titre: 'Vide', scenes: [] }] }), {
    erreur: 'Ce fichier ne contient aucun texte à importer.',
  });
  assert.deepEqual(await banc.cmd('fermer_livre'), { ok: null });
  assert.deepEqual(await banc.cmd('ouvrir_livre', { chemin, mode: 'lecture_seule' }).then((r) => 'ok' in r), true);
  assert.deepEqual(await banc.cmd('importer', { chemin, chapitres }), { erreur: 'LECTURE_SEULE' });
  assert.equal(await banc.fermer(), 0);
});
