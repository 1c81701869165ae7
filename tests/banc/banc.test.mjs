import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFile, stat } from 'node:fs/promises';
import { join } from 'node:path';

import { demarrerBanc } from './pilote.mjs';

test('requests are answered in order, one line each; bad lines do not stop the bench', async () => {
  const banc = await demarrerBanc();
  assert.deepEqual(await banc.cmd('definir_langue', { langue: 'en' }), { ok: null });
  assert.deepEqual((await banc.envoyer('pas du JSON')).reponse.erreur !== undefined, true);
  assert.deepEqual((await banc.envoyer('{"cmd":"journaliser","args":{"message":"a","message":"b"}}')).reponse.erreur.includes('duplicate key'), true);
  assert.deepEqual(await banc.cmd('definir_Langue', { langue: 'en' }), { erreur: 'Command definir_Langue not found' });
  assert.deepEqual(await banc.envoyer({ cmd: 'journaliser', args: [1] }), {
    reponse: { erreur: 'invalid args `message` for command `journaliser`: command journaliser missing required key message' },
    evenements: [],
  });
  assert.deepEqual(await banc.envoyer({ cmd: 'journaliser' }), {
    reponse: { erreur: 'invalid args `message` for command `journaliser`: command journaliser missing required key message' },
    evenements: [],
  });
  assert.deepEqual(await banc.cmd('rapport_erreur', { inutile: 1 }).then((r) => typeof r.ok), 'string');
  assert.equal(await banc.fermer(), 0);
});

test('the frozen clock dates the log and the report; paths never reach the log', async () => {
  const banc = await demarrerBanc();
  assert.deepEqual(await banc.envoyer({ banc: 'horloge', maintenant: '2025-03-14T09:05:30.500' }), { reponse: { ok: null }, evenements: [] });
  assert.deepEqual(await banc.cmd('journaliser', { message: "Impossible d'ouvrir /home/ana/Roman.korvex : refusé" }), { ok: null });
  const journal = await readFile(join(banc.dossiers.donnees, 'app.korvex', 'journal.txt'), 'utf8');
  assert.equal(journal, "[2025-03-14 09:05:30] Impossible d'ouvrir <chemin> : refusé");
  const { ok: rapport } = await banc.cmd('rapport_erreur');
  assert.match(rapport, /^Rapport d'erreur Korvex\nVersion : 1\.0\.0\nSystème : linux \S.* \(.+\)\nDate : 2025-03-14 09:05\n\n--- Journal \(dernières erreurs\) ---\n\[2025-03-14 09:05:30\] Impossible d'ouvrir <chemin> : refusé\n$/);
  assert.deepEqual(await banc.envoyer({ banc: 'horloge', maintenant: null }), { reponse: { ok: null }, evenements: [] });
  assert.equal(await banc.fermer(), 0);
});

test('bench controls refuse malformed values', async () => {
  const banc = await demarrerBanc();
  for (const requete of [
    { banc: 'horloge', maintenant: '2025-02-30T10:00:00' },
    { banc: 'horloge' },
    { banc: 'machine', nom: 3 },
    { banc: 'second-lancement', args: ['korvex', 2], dossier: '/d' },
    { banc: 'second-lancement', args: ['korvex'] },
    { banc: 'inconnu' },
    { ni: 'cmd ni banc' },
  ]) {
    const { reponse } = await banc.envoyer(requete);
    assert.equal(typeof reponse.erreur, 'string', JSON.stringify(requete));
  }
  assert.deepEqual(await banc.envoyer({ banc: 'machine', nom: 'poste-2' }), { reponse: { ok: null }, evenements: [] });
  assert.deepEqual(await banc.envoyer({ banc: 'fermeture-fenetre' }), { reponse: { ok: null }, evenements: [] });
  assert.equal(await banc.fermer(), 0);
});

test('start-up file from the command line, then a second launch through its event', async () => {
  const banc = await demarrerBanc({ arguments: ['notes.txt', '/livres/Roman.KORVEX', 'autre.korvex'] });
  assert.deepEqual(await banc.cmd('fichier_demarrage'), { ok: '/livres/Roman.KORVEX' });
  const lancement = await banc.envoyer({ banc: 'second-lancement', args: ['/usr/bin/korvex', '-x', 'Suite.korvex'], dossier: '/home/ana' });
  assert.deepEqual(lancement, {
    evenements: [{ evenement: 'ouvrir-fichier', charge: '/home/ana/Suite.korvex' }],
    reponse: { ok: null },
  });
  assert.deepEqual(await banc.cmd('fichier_demarrage'), { ok: '/home/ana/Suite.korvex' });
  assert.deepEqual(await banc.cmd('fichier_demarrage'), { ok: '/livres/Roman.KORVEX' });
  assert.deepEqual(await banc.envoyer({ banc: 'second-lancement', args: ['/usr/bin/korvex'], dossier: '/d' }), { reponse: { ok: null }, evenements: [] });
  assert.equal(await banc.fermer(), 0);
});

test('settings and the books folder land in the folders the environment names', async () => {
  const banc = await demarrerBanc();
  assert.deepEqual(await banc.cmd('verifier_mises_a_jour', { actif: null }), { ok: true });
  await assert.rejects(stat(join(banc.dossiers.config, 'app.korvex', 'config.json')));
  assert.deepEqual(await banc.cmd('verifier_mises_a_jour', { actif: false }), { ok: false });
  assert.equal(
    await readFile(join(banc.dossiers.config, 'app.korvex', 'config.json'), 'utf8'),
    '{\n  "dossier_sauvegardes": null,\n  "conseil_disque_vu": false,\n  "verifier_mises_a_jour": false\n}',
  );
  assert.deepEqual(await banc.cmd('verifier_mises_a_jour'), { ok: false });
  const livres = join(banc.dossiers.home, 'Documents', 'Korvex');
  assert.deepEqual(await banc.cmd('dossier_livres'), { ok: livres });
  assert.ok((await stat(livres)).isDirectory());
  assert.equal(await banc.fermer(), 0);
});
