// The bench's HTTP mode ends whatever a book makes a command do (no browser).

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { copyFile, mkdir } from 'node:fs/promises';
import { join } from 'node:path';

import { demarrerBancHttp } from './harnais.mjs';

// Checking this book reads a generated column that takes a tenth of a second or more a row, on
// 10,000 rows (see tests/fixtures/livres/README.md).
const livreSansFin = new URL('../../fixtures/livres/roman-sans-fin.korvex', import.meta.url);

test('the bench stops with 0 on SIGTERM or at the end of its input while an opening checks a book without end', async () => {
  for (const signal of ['SIGTERM', undefined]) {
    const banc = await demarrerBancHttp();
    const livres = join(banc.dossiers.racine, 'livres');
    await mkdir(livres);
    const chemin = join(livres, 'Roman.korvex');
    await copyFile(livreSansFin, chemin);
    // Its answer never comes: the bench ends first, and the request with it.
    const ouverture = banc.invoquer('ouvrir_livre', { chemin, mode: 'lecture_seule' }).catch(() => null);
    // Sent after it, this command answers once the opening is in the core's hands.
    assert.equal(typeof (await banc.invoquer('dossier_livres')).ok, 'string');
    assert.equal(await banc.arreter({ signal }), 0, String(signal));
    await ouverture;
  }
});
