// The readable folder through the bench, as the export dialog calls it: every file written opens
// as UTF-8, the whole-book file is the book's headings and scene texts in reading order, and a
// folder appears only whole.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdir, readFile, readdir, writeFile } from 'node:fs/promises';
import { join, relative } from 'node:path';

import { demarrerBanc } from './pilote.mjs';

async function bancAvecRoman() {
  const banc = await demarrerBanc();
  const chemin = join(banc.dossiers.racine, 'Roman.korvex');
  const cree = await banc.cmd('nouveau_livre', {
    chemin, nouveau: { titre: 'Roman <b>x</b>', genre: 'roman', chaine: ['Partie 1', 'Chapitre 1', 'Scène 1'] },
  });
  assert.ok('ok' in cree, JSON.stringify(cree));
  await banc.envoyer({ banc: 'horloge', maintenant: '2025-03-14T09:05:30' });
  return { banc, chemin };
}

async function ok(banc, nom, args) {
  const r = await banc.cmd(nom, args);
  assert.ok('ok' in r, `${nom}: ${JSON.stringify(r)}`);
  return r.ok;
}

// Every file under `racine`, by its path relative to it.
async function fichiers(racine) {
  const trouves = [];
  for (const entree of await readdir(racine, { withFileTypes: true, recursive: true })) {
    if (entree.isFile()) trouves.push(relative(racine, join(entree.parentPath ?? entree.path, entree.name)));
  }
  return trouves.sort();
}

const echapper = (t) => t.replace(/[#*>[\\\]_`]/g, (c) => `\\${c}`);

test('every file of the folder reads as UTF-8 and the whole-book file follows the tree', async () => {
  const { banc, chemin } = await bancAvecRoman();
  const arbre0 = await ok(banc, 'arbre_livre', {});
  const id = (titre) => arbre0.find((n) => n.titre === titre).id;
  const textes = {
    'Scène 1': '  Il était une *fois*, 😀 — « ça » commence.\n\nSecond paragraphe.  ',
    'e\u0301te\u0301': 'Deux.',
    'Été': 'Trois\u00a0!',
  };
  const s2 = await ok(banc, 'ajouter_noeud', { chemin, parentId: id('Chapitre 1'), apresId: id('Scène 1'), titres: ['e\u0301te\u0301'] });
  const s3 = await ok(banc, 'ajouter_noeud', { chemin, parentId: id('Partie 1'), apresId: id('Chapitre 1'), titres: ['Chapitre_2 *', 'Été'] });
  for (const [noeud, titre] of [[id('Scène 1'), 'Scène 1'], [s2, 'e\u0301te\u0301'], [s3, 'Été']])
    await ok(banc, 'enregistrer_texte', { chemin, id: noeud, titre, texteMd: textes[titre] });
  for (const nom of ['Été', 'été', 'ÉTÉ']) await ok(banc, 'ajouter_personnage', { chemin, nom });
  const note = await ok(banc, 'ajouter_note', { chemin, titre: 'Sources' });
  const joint = join(banc.dossiers.racine, 'carte.png');
  await writeFile(joint, Buffer.from([0x89, 0x50, 0x4e, 0x47, 0xff, 0x00]));
  await ok(banc, 'ajouter_piece', { chemin, noteId: note, fichier: joint });

  const parent = join(banc.dossiers.racine, 'exports');
  const dossier = await ok(banc, 'exporter_dossier', { dossier: parent });
  // The characters Windows refuses are gone from the folder's name.
  assert.equal(dossier, join(parent, 'Roman bxb (export 2025-03-14)'));
  assert.deepEqual(await readdir(parent), ['Roman bxb (export 2025-03-14)']);

  const liste = await fichiers(dossier);
  assert.deepEqual(liste, [
    '01 Partie 1/01 Chapitre 1/01 Scène 1.md',
    '01 Partie 1/01 Chapitre 1/02 e\u0301te\u0301.md',
    '01 Partie 1/02 Chapitre_2/01 Été.md',
    'LISEZ-MOI.txt',
    'Livre.md',
    'Notes/Sources - pièces jointes/carte.png',
    'Notes/Sources.md',
    'Personnages/ÉTÉ (3).md',
    'Personnages/Été.md',
    'Personnages/été (2).md',
  ]);
  const utf8 = new TextDecoder('utf-8', { fatal: true });
  for (const f of liste) {
    if (f.endsWith('.png')) continue;
    const octets = await readFile(join(dossier, f));
    assert.doesNotThrow(() => utf8.decode(octets), `${f} is not UTF-8`);
    assert.notDeepEqual([...octets.subarray(0, 3)], [0xef, 0xbb, 0xbf], `${f} starts with a byte-order mark`);
  }
  assert.deepEqual(await readFile(join(dossier, 'Notes/Sources - pièces jointes/carte.png')),
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0xff, 0x00]));

  // The whole-book file rebuilt from what the bench tells of the book: headings by level, the
  // scene texts trimmed, a separator between scenes of one container.
  const arbre = await ok(banc, 'arbre_livre', {});
  const scenes = new Map((await ok(banc, 'textes_feuilles', {})).map((s) => [s.id, s.texte_md]));
  const { niveaux, titre } = await ok(banc, 'infos_livre', {});
  let attendu = `# ${echapper(titre)}\n\n`;
  const enfants = (parent) => arbre.filter((n) => n.parent_id === parent).sort((a, b) => a.ordre - b.ordre);
  const parcourir = (parent) => {
    let premiere = true;
    for (const n of enfants(parent)) {
      if (n.niveau === niveaux - 1) {
        if (!premiere) attendu += '\\* \\* \\*\n\n';
        premiere = false;
        attendu += `${(scenes.get(n.id) ?? '').trim()}\n\n`;
      } else {
        attendu += `${'#'.repeat(Math.min(n.niveau + 2, 6))} ${echapper(n.titre)}\n\n`;
        parcourir(n.id);
      }
    }
  };
  parcourir(null);
  assert.equal(await readFile(join(dossier, 'Livre.md'), 'utf8'), attendu);
  assert.match(attendu, /Second paragraphe\.\n\n\\\* \\\* \\\*\n\nDeux\.\n\n### Chapitre\\_2 \\\*\n\nTrois\u00a0!\n\n$/);
  assert.equal(await readFile(join(dossier, '01 Partie 1/01 Chapitre 1/01 Scène 1.md'), 'utf8'),
    `# Scène 1\n\n${textes['Scène 1'].trim()}\n`);
  const lisezMoi = await readFile(join(dossier, 'LISEZ-MOI.txt'), 'utf8');
  assert.equal(lisezMoi.split('\r\n').length, 9);
  assert.ok(lisezMoi.startsWith('Export du livre « Roman <b>x</b> » par Korvex, le 14/03/2025.\r\n'));
  assert.equal(await banc.fermer(), 0);
});

test('a refused export leaves nothing and says why, in both languages', async () => {
  const { banc } = await bancAvecRoman();
  const enTravers = join(banc.dossiers.racine, 'en travers');
  await writeFile(enTravers, 'x');
  const cible = join(enTravers, 'Roman bxb (export 2025-03-14)');
  for (const [langue, debut] of [['fr', `Export impossible (${cible}) : `], ['en', `Export failed (${cible}): `]]) {
    await banc.cmd('definir_langue', { langue });
    const r = await banc.cmd('exporter_dossier', { dossier: enTravers });
    assert.ok(r.erreur?.startsWith(debut), JSON.stringify(r));
  }
  assert.equal(await readFile(enTravers, 'utf8'), 'x');

  await ok(banc, 'fermer_livre', {});
  const vide = join(banc.dossiers.racine, 'vide');
  await mkdir(vide);
  for (const [langue, texte] of [['fr', 'Aucun livre ouvert.'], ['en', 'No book open.']]) {
    await banc.cmd('definir_langue', { langue });
    assert.deepEqual(await banc.cmd('exporter_dossier', { dossier: vide }), { erreur: texte });
  }
  assert.deepEqual(await readdir(vide), []);
  assert.equal(await banc.fermer(), 0);
});
