// Notes and attachments through the bench, as the notes screen calls them: JSON in, JSON out, on
// a book the bench makes. The bench opens no attachment for real: it records each copy the core
// hands to the desktop, and the control {"banc": "ouvertures"} lists them.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { copyFile, mkdir, readFile, stat, truncate, writeFile } from 'node:fs/promises';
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
  return { banc, chemin };
}

const controler = async (banc, controle) => (await banc.envoyer(controle)).reponse;

test('a note is added, saved with its tags and web links, listed, read and deleted', async () => {
  const { banc, chemin } = await bancAvecRoman();
  await banc.envoyer({ banc: 'horloge', maintenant: '2025-03-14T09:05:30' });
  assert.deepEqual(await banc.cmd('notes'), { ok: [] });
  const { ok: id } = await banc.cmd('ajouter_note', { chemin, titre: '  Carnet <b>de bord</b> ' });
  assert.deepEqual(await banc.cmd('lire_note', { id }), {
    ok: { id, titre: 'Carnet <b>de bord</b>', texte: '', etiquettes: [], liens: [] },
  });
  const note = {
    id,
    titre: ' Carnet ',
    texte: 'Marées\n',
    etiquettes: [' port ', '', 'Phare'],
    liens: [
      { titre: 'Carte', url: 'https://cartes.example/port' },
      { titre: 'Script', url: 'javascript:alert(1)' },
      { titre: '', url: 'HTTP://CAPITALES.EXAMPLE' },
    ],
  };
  assert.deepEqual(await banc.cmd('modifier_note', { chemin, note }), { ok: null });
  assert.deepEqual(await banc.cmd('lire_note', { id }), {
    ok: { id, titre: ' Carnet ', texte: 'Marées\n', etiquettes: ['port', 'Phare'], liens: [{ titre: 'Carte', url: 'https://cartes.example/port' }] },
  });
  assert.deepEqual(await banc.cmd('notes'), {
    ok: [{ id, titre: ' Carnet ', etiquettes: ['port', 'Phare'], pieces: 0, modifie_le: '2025-03-14T09:05:30' }],
  });

  const { liens: _, ...sansLiens } = note;
  const refus = await banc.cmd('modifier_note', { chemin, note: sansLiens });
  assert.match(refus.erreur, /^invalid args `note` for command `modifier_note`: missing field `liens`/);
  assert.deepEqual(await banc.cmd('modifier_note', { chemin: join(banc.dossiers.racine, 'Autre.korvex'), note }), {
    erreur: 'Ce texte appartient à un autre livre que celui ouvert : il n\'a pas été enregistré ici.',
  });
  assert.deepEqual(await banc.cmd('supprimer_note', { chemin, id }), { ok: null });
  assert.deepEqual(await banc.cmd('supprimer_note', { chemin, id }), { ok: null });
  assert.deepEqual(await banc.cmd('lire_note', { id }), { erreur: 'Cette note n\'existe plus.' });
  assert.deepEqual(await banc.cmd('modifier_note', { chemin, note }), {
    erreur: 'Cette note n\'existe plus : elle n\'a pas été enregistrée.',
  });
  assert.deepEqual(await banc.cmd('fermer_livre'), { ok: null });
  assert.deepEqual(await banc.cmd('notes'), { erreur: 'Aucun livre ouvert.' });
  assert.equal(await banc.fermer(), 0);
});

test('attachments are stored, previewed, and opened as private copies that the bench records', async () => {
  const { banc, chemin } = await bancAvecRoman();
  const { ok: note } = await banc.cmd('ajouter_note', { chemin, titre: 'Carnet' });
  const fichiers = join(banc.dossiers.racine, 'fichiers');
  await mkdir(join(fichiers, 'autre'), { recursive: true });
  await writeFile(join(fichiers, 'Plan.PNG'), Buffer.from([0x89, 0x50, 0x4e, 0x47]));
  await writeFile(join(fichiers, 'autre', 'Plan.PNG'), 'second');
  await copyFile('/bin/true', join(fichiers, 'true.txt'));

  const joindre = (fichier) => banc.cmd('ajouter_piece', { chemin, noteId: note, fichier: join(fichiers, fichier) });
  const { ok: a } = await joindre('Plan.PNG');
  assert.deepEqual(a, { id: a.id, note_id: note, nom: 'Plan.PNG', type_mime: 'image/png', taille: 4 });
  const { ok: b } = await joindre('autre/Plan.PNG');
  const { ok: programme } = await joindre('true.txt');
  assert.deepEqual((await banc.cmd('pieces', { noteId: note })).ok.map((p) => p.id), [a.id, b.id, programme.id]);
  assert.equal((await banc.cmd('notes')).ok[0].pieces, 3);
  assert.deepEqual(await banc.cmd('apercu_piece', { id: a.id }), { ok: 'data:image/png;base64,iVBORw==' });
  assert.deepEqual(await banc.cmd('apercu_piece', { id: programme.id }), { erreur: 'Pas d\'aperçu pour ce fichier.' });

  // Two attachments of one name: two copies side by side, each the author's alone.
  assert.deepEqual(await controler(banc, { banc: 'ouvertures' }), { ok: [] });
  assert.deepEqual(await banc.cmd('ouvrir_piece', { id: a.id }), { ok: null });
  assert.deepEqual(await banc.cmd('ouvrir_piece', { id: b.id }), { ok: null });
  const dossier = join(banc.dossiers.runtime, 'Korvex', 'pieces');
  const copies = [join(dossier, `${a.id} Plan.png`), join(dossier, `${b.id} Plan.png`)];
  assert.deepEqual(await controler(banc, { banc: 'ouvertures' }), { ok: copies.map((c) => ({ chemin: c })) });
  assert.deepEqual(await readFile(copies[0]), Buffer.from([0x89, 0x50, 0x4e, 0x47]));
  assert.equal(await readFile(copies[1], 'utf8'), 'second');
  for (const c of copies) assert.equal((await stat(c)).mode & 0o777, 0o600);
  assert.equal((await stat(dossier)).mode & 0o777, 0o700);

  // A program is never handed to the desktop, whatever its name says.
  assert.deepEqual(await banc.cmd('ouvrir_piece', { id: programme.id }), {
    erreur: 'Ce fichier est un programme ou un script : Korvex ne l\'ouvre pas. Pour le récupérer, exportez le livre en « dossier lisible ».',
  });
  assert.deepEqual(await controler(banc, { banc: 'echec-ouverture', texte: 'No application is registered' }), { ok: null });
  assert.deepEqual(await banc.cmd('ouvrir_piece', { id: a.id }), { erreur: 'Ouverture impossible : No application is registered' });
  assert.deepEqual(await controler(banc, { banc: 'echec-ouverture', texte: null }), { ok: null });
  assert.equal((await controler(banc, { banc: 'ouvertures' })).ok.length, 3);

  assert.deepEqual(await banc.cmd('supprimer_piece', { chemin, id: b.id }), { ok: null });
  assert.deepEqual(await banc.cmd('apercu_piece', { id: b.id }), { erreur: 'Cette pièce jointe n\'existe plus.' });
  assert.deepEqual(await banc.cmd('supprimer_note', { chemin, id: note }), { ok: null });
  assert.deepEqual(await banc.cmd('pieces', { noteId: note }), { ok: [] });
  assert.deepEqual(await banc.cmd('ouvrir_piece', { id: a.id }), { erreur: 'Cette pièce jointe n\'existe plus.' });
  assert.equal(await banc.fermer(), 0);
});

test('a file too big, a folder or a pipe is refused at once and nothing is stored', async () => {
  const { banc, chemin } = await bancAvecRoman();
  await banc.cmd('definir_langue', { langue: 'en' });
  const { ok: note } = await banc.cmd('ajouter_note', { chemin, titre: 'Carnet' });
  const fichiers = join(banc.dossiers.racine, 'fichiers');
  await mkdir(join(fichiers, 'dossier.pdf'), { recursive: true });
  await writeFile(join(fichiers, 'gros.pdf'), '');
  await truncate(join(fichiers, 'gros.pdf'), 26_214_401);
  assert.equal(spawnSync('mkfifo', [join(fichiers, 'tube.txt')]).status, 0);
  const cas = [
    ['gros.pdf', 'This file is too big (25 MB): 25 MB at most per attachment.'],
    ['dossier.pdf', 'Unreadable file: Is a directory'],
    ['tube.txt', 'Unreadable file: not a regular file'],
    ['parti.pdf', 'Unreadable file: No such file or directory'],
  ];
  for (const [fichier, erreur] of cas)
    assert.deepEqual(await banc.cmd('ajouter_piece', { chemin, noteId: note, fichier: join(fichiers, fichier) }), { erreur }, fichier);
  assert.deepEqual(await banc.cmd('pieces', { noteId: note }), { ok: [] });
  assert.equal(await banc.fermer(), 0);
});
