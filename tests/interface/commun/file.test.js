// The send queue, driven by a hand-wound clock: no test waits for real time.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { setImmediate as tourDeBoucle } from 'node:timers/promises';

import { creerFileEnvoi } from '../../../src/commun/file.js';

/** Timers that fire only when the test moves the clock forward. */
function horloge() {
  let maintenant = 0;
  let prochainId = 1;
  const minuteries = new Map();
  return {
    set(fonction, delai) {
      const id = prochainId++;
      minuteries.set(id, { fonction, echeance: maintenant + delai });
      return id;
    },
    clear(id) {
      minuteries.delete(id);
    },
    get actives() {
      return minuteries.size;
    },
    /** Moves the clock forward, firing what falls due in order, and lets the sends settle. */
    async avancer(ms) {
      const fin = maintenant + ms;
      for (;;) {
        const dues = [...minuteries].filter(([, m]) => m.echeance <= fin).sort((a, b) => a[1].echeance - b[1].echeance);
        if (dues.length === 0) break;
        const [id, m] = dues[0];
        minuteries.delete(id);
        maintenant = m.echeance;
        m.fonction();
        await reposer();
      }
      maintenant = fin;
      await reposer();
    },
  };
}

/** Lets every promise that can settle do so (a few turns of the event loop, no real delay). */
async function reposer() {
  for (let i = 0; i < 5; i++) await tourDeBoucle();
}

/** A promise settled by the test. */
function differe() {
  let resoudre;
  let rejeter;
  const promesse = new Promise((r, j) => {
    resoudre = r;
    rejeter = j;
  });
  return { promesse, resoudre, rejeter };
}

/**
 * A queue whose `envoyer` records each call. `reponses` decides each call's fate, by call number
 * (from 1): "echec" rejects at once, a `differe()` is returned as is; anything else succeeds.
 */
function banc(reponses = {}) {
  const h = horloge();
  const envois = [];
  const erreurs = [];
  let enVol = 0;
  let enVolMax = 0;
  const file = creerFileEnvoi({
    envoyer: async (cible, valeur) => {
      envois.push([cible, valeur]);
      const reponse = reponses[envois.length];
      enVol++;
      enVolMax = Math.max(enVolMax, enVol);
      try {
        if (reponse === 'echec') throw new Error(`échec ${envois.length}`);
        if (reponse?.promesse) await reponse.promesse;
      } finally {
        enVol--;
      }
    },
    surErreur: (e) => erreurs.push(e.message),
    minuteur: h,
  });
  return { h, file, envois, erreurs, enVolMax: () => enVolMax };
}

const A = { chemin: '/livres/a.korvex', id: 1 };
const B = { chemin: '/livres/a.korvex', id: 2 };

test('two edits of one target within the delay send the second value once, 600 ms after it', async () => {
  const { h, file, envois } = banc();
  file.planifier(A, { resume: 'un' });
  await h.avancer(300);
  file.planifier(A, { resume: 'deux' });
  await h.avancer(599);
  assert.deepEqual(envois, []);
  assert.equal(file.enAttente(), true);
  await h.avancer(1);
  assert.deepEqual(envois, [[A, { resume: 'deux' }]]);
  await h.avancer(60_000);
  assert.equal(envois.length, 1);
  assert.equal(file.enAttente(), false);
  assert.equal(h.actives, 0);
});

test('edits of two targets are both sent, in the order the targets first became pending', async () => {
  const { h, file, envois } = banc();
  file.planifier(A, 'a1');
  file.planifier(B, 'b1');
  file.planifier(A, 'a2');
  assert.equal(h.actives, 1);
  await h.avancer(600);
  assert.deepEqual(envois, [[A, 'a2'], [B, 'b1']]);
});

test('a target is the JSON text of its object: the same fields in another order are another target', async () => {
  const { h, file, envois } = banc();
  file.planifier({ chemin: 'x', id: 1 }, 'premier');
  file.planifier({ id: 1, chemin: 'x' }, 'second');
  file.planifier({ chemin: 'x', id: 1 }, 'troisième');
  await h.avancer(600);
  assert.deepEqual(envois.map(([, v]) => v), ['troisième', 'second']);
});

test('a failed send keeps its value until the next edit of another target flushes both, the failed one first', async () => {
  const { h, file, envois, erreurs } = banc({ 1: 'echec' });
  file.planifier(A, 'a1');
  await h.avancer(600);
  assert.deepEqual(envois, [[A, 'a1']]);
  assert.deepEqual(erreurs, ['échec 1']);
  assert.equal(file.enAttente(), true);
  await h.avancer(60_000);
  assert.equal(envois.length, 1, 'never retried on its own');
  file.planifier(B, 'b1');
  await h.avancer(600);
  assert.deepEqual(envois, [[A, 'a1'], [A, 'a1'], [B, 'b1']]);
  assert.deepEqual(erreurs, ['échec 1']);
  assert.equal(file.enAttente(), false);
});

test('an edit of the same target during a failing send wins over the failed value', async () => {
  const envoi = differe();
  const { h, file, envois, erreurs } = banc({ 1: envoi });
  file.planifier(A, 'ancien');
  await h.avancer(600);
  assert.equal(file.enAttente(), false, 'a value being sent no longer counts');
  file.planifier(A, 'nouveau');
  envoi.rejeter(new Error('verrouillé'));
  await reposer();
  assert.deepEqual(erreurs, ['verrouillé']);
  assert.equal(file.enAttente(), true);
  await h.avancer(600);
  assert.deepEqual(envois, [[A, 'ancien'], [A, 'nouveau']]);
  assert.equal(file.enAttente(), false);
});

test('a value that fails counts as pending again', async () => {
  const envoi = differe();
  const { h, file } = banc({ 1: envoi });
  file.planifier(A, 'a');
  await h.avancer(600);
  assert.equal(file.enAttente(), false);
  envoi.rejeter(new Error('non'));
  await reposer();
  assert.equal(file.enAttente(), true);
});

test('an edit during a flush waits for the next flush, even for a target of that flush', async () => {
  const envoi = differe();
  const { h, file, envois } = banc({ 1: envoi });
  file.planifier(A, 'a1');
  file.planifier(B, 'b1');
  await h.avancer(600);
  assert.deepEqual(envois, [[A, 'a1']]);
  file.planifier(B, 'b2');
  envoi.resoudre();
  await reposer();
  assert.deepEqual(envois, [[A, 'a1']], 'b1 is skipped, b2 waits');
  await h.avancer(600);
  assert.deepEqual(envois, [[A, 'a1'], [B, 'b2']]);
});

test('oublier with a target drops only that value; without one it drops all and stops the timer', async () => {
  const un = banc();
  un.file.planifier(A, 'a');
  un.file.planifier(B, 'b');
  un.file.oublier({ chemin: '/livres/a.korvex', id: 1 });
  await un.h.avancer(600);
  assert.deepEqual(un.envois, [[B, 'b']]);

  const tous = banc();
  tous.file.planifier(A, 'a');
  tous.file.planifier(B, 'b');
  tous.file.oublier();
  assert.equal(tous.file.enAttente(), false);
  assert.equal(tous.h.actives, 0);
  await tous.h.avancer(60_000);
  assert.deepEqual(tous.envois, []);
});

test('vider with nothing pending resolves true, after the flush in progress', async () => {
  const envoi = differe();
  const { h, file } = banc({ 1: envoi });
  assert.equal(await file.vider(), true);

  file.planifier(A, 'a');
  await h.avancer(600);
  let fini = null;
  file.vider().then((r) => (fini = r));
  await reposer();
  assert.equal(fini, null, 'waits for the send in progress');
  envoi.resoudre();
  await reposer();
  assert.equal(fini, true);
});

test('vider sends at once, stops the timer, resolves false on a failure and never rejects', async () => {
  const { h, file, envois, erreurs } = banc({ 2: 'echec' });
  file.planifier(A, 'a');
  file.planifier(B, 'b');
  assert.equal(await file.vider(), false);
  assert.equal(h.actives, 0);
  assert.deepEqual(envois, [[A, 'a'], [B, 'b']]);
  assert.deepEqual(erreurs, ['échec 2']);
  assert.equal(await file.vider(), true);
  assert.deepEqual(envois.at(-1), [B, 'b']);
  assert.equal(file.enAttente(), false);
});

test('sends never overlap, across flushes', async () => {
  const lent = differe();
  const { h, file, envois, enVolMax } = banc({ 1: lent });
  file.planifier(A, 'a');
  await h.avancer(600);
  file.planifier(B, 'b');
  const second = file.vider();
  await reposer();
  assert.deepEqual(envois, [[A, 'a']]);
  lent.resoudre();
  assert.equal(await second, true);
  assert.deepEqual(envois, [[A, 'a'], [B, 'b']]);
  assert.equal(enVolMax(), 1);
});

test('the target and the value are copied when queued', async () => {
  const { h, file, envois } = banc();
  const cible = { chemin: 'x', id: 1 };
  const valeur = { resume: 'avant', fils: [1, 2] };
  file.planifier(cible, valeur);
  cible.id = 2;
  valeur.resume = 'après';
  valeur.fils.push(3);
  await h.avancer(600);
  assert.deepEqual(envois, [[{ chemin: 'x', id: 1 }, { resume: 'avant', fils: [1, 2] }]]);
});

test('a failure report that throws does not stop the flush', async () => {
  const h = horloge();
  const envois = [];
  const file = creerFileEnvoi({
    envoyer: async (c, v) => {
      envois.push(v);
      if (v === 'a') throw new Error('non');
    },
    surErreur: () => {
      throw new Error('rapport en panne');
    },
    minuteur: h,
  });
  file.planifier(A, 'a');
  file.planifier(B, 'b');
  assert.equal(await file.vider(), false);
  assert.deepEqual(envois, ['a', 'b']);
});

test('the delay can be changed', async () => {
  const h = horloge();
  const envois = [];
  const file = creerFileEnvoi({ envoyer: async (c, v) => envois.push(v), delai: 1000, minuteur: h });
  file.planifier(A, 'a');
  await h.avancer(999);
  assert.deepEqual(envois, []);
  await h.avancer(1);
  assert.deepEqual(envois, ['a']);
});
