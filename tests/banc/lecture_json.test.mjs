import { test } from 'node:test';
import assert from 'node:assert/strict';

import { demarrerBanc } from './pilote.mjs';

// Arrays nested far deeper than any request: the reader refuses them at its bound, before it has
// built them, and nothing later copies or writes a value that deep.
const profond = '['.repeat(100_000) + ']'.repeat(100_000);
const tropProfond = { erreur: 'nesting deeper than 512 levels' };

test('a line nested 100,000 deep is refused and the bench answers the next line', async () => {
  const banc = await demarrerBanc();
  for (const ligne of [
    `{"cmd":"infos_livre","args":${profond}}`,
    `{"banc":"machine","nom":${profond}}`,
    profond,
    '['.repeat(100_000),
  ]) {
    assert.deepEqual(await banc.envoyer(ligne), { reponse: tropProfond, evenements: [] }, ligne.slice(0, 40));
  }
  assert.deepEqual(await banc.cmd('definir_langue', { langue: 'en' }), { ok: null });
  assert.equal(await banc.fermer(), 0);
});
