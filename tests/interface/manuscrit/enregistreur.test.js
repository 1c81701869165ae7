// The save queue of scene texts, with sends the test settles by hand: no timer, no real wait.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { setImmediate as tourDeBoucle } from 'node:timers/promises';

import { creerEnregistreur } from '../../../src/manuscrit/enregistreur.js';

/** Lets every promise that can settle do so. */
async function reposer() {
  for (let i = 0; i < 5; i++) await tourDeBoucle();
}

/**
 * A queue wired to a fake editor and a fake book. `editeur` maps the shown scene's id to its
 * text (one scene shown at a time, like the workshop); every send waits until the test settles
 * it with `reussir(mots)` or `echouer()`, in the order they were made, once the sends under way
 * have been made.
 */
function banc() {
  const editeur = { id: null, titre: '', md: '' };
  const envois = [];
  const succes = [];
  const q = creerEnregistreur({
    envoyer(id, titre, md) {
      let resoudre;
      let rejeter;
      const promesse = new Promise((r, j) => {
        resoudre = r;
        rejeter = j;
      });
      envois.push({ id, titre, md, resoudre, rejeter });
      return promesse;
    },
    lireScene: (id) => (id === editeur.id ? { titre: editeur.titre, md: editeur.md } : undefined),
    surSucces: (id, titre, mots) => succes.push([id, titre, mots]),
  });
  let regles = 0;
  return {
    q,
    envois,
    succes,
    montrer(id, md, titre = `Scène ${id}`) {
      Object.assign(editeur, { id, titre, md });
    },
    /** The sends made so far, as [id, md]. */
    get faits() {
      return envois.map((e) => [e.id, e.md]);
    },
    async reussir(mots = 1) {
      await reposer();
      envois[regles++].resoudre(mots);
      await reposer();
    },
    async echouer() {
      await reposer();
      envois[regles++].rejeter('Erreur du fichier : disk I/O error');
      await reposer();
    },
  };
}

/** The settled value of a promise, or 'en cours'. */
async function issue(promesse) {
  const marque = {};
  const r = await Promise.race([promesse, reposer().then(() => marque)]);
  return r === marque ? 'en cours' : r;
}

test('a marked scene is sent with the editor text, and the answer is true', async () => {
  const b = banc();
  b.montrer(1, 'Il pleut.', 'Ouverture');
  assert.equal(b.q.enAttente(), false);
  b.q.marquer(1);
  assert.equal(b.q.enAttente(), true);
  const fin = b.q.vider();
  await reposer();
  assert.deepEqual(b.faits, [[1, 'Il pleut.']]);
  assert.equal(b.q.enAttente(), true, 'the scene being sent is still pending');
  await b.reussir(2);
  assert.equal(await fin, true);
  assert.deepEqual(b.succes, [[1, 'Ouverture', 2]]);
  assert.equal(b.q.enAttente(), false);
});

test('an empty queue answers true without sending', async () => {
  const b = banc();
  assert.equal(await b.q.vider(), true);
  assert.deepEqual(b.faits, []);
});

test('a save that fails while the author keeps typing sends the newest text next time', async () => {
  const b = banc();
  b.montrer(1, 'v1');
  b.q.marquer(1);
  const premier = b.q.vider();
  await reposer();
  b.montrer(1, 'v2');
  b.q.marquer(1);
  await b.echouer();
  assert.equal(await premier, false);
  assert.equal(b.q.enAttente(), true);
  b.montrer(1, 'v3');
  const second = b.q.vider();
  await b.reussir();
  assert.equal(await second, true);
  assert.deepEqual(b.faits, [[1, 'v1'], [1, 'v3']]);
});

test('a failed text is frozen: it is sent unchanged once its scene is no longer shown', async () => {
  const b = banc();
  b.montrer(1, 'texte de A');
  b.q.marquer(1);
  const premier = b.q.vider();
  await b.echouer();
  assert.equal(await premier, false);
  b.montrer(2, 'texte de B');
  const second = b.q.vider();
  await b.reussir(3);
  assert.equal(await second, true);
  assert.deepEqual(b.faits, [[1, 'texte de A'], [1, 'texte de A']]);
  assert.deepEqual(b.succes, [[1, 'Scène 1', 3]]);
});

test('a frozen text is also kept over a newer one the editor shows until the scene is marked again', async () => {
  const b = banc();
  b.montrer(1, 'v1');
  b.q.marquer(1);
  const premier = b.q.vider();
  await b.echouer();
  await premier;
  b.montrer(1, 'v2');
  b.q.vider();
  await reposer();
  assert.deepEqual(b.faits.at(-1), [1, 'v1'], 'not marked again: the frozen text goes');
  await b.echouer();
  b.q.marquer(1);
  b.q.vider();
  await reposer();
  assert.deepEqual(b.faits.at(-1), [1, 'v2'], 'marked again: the editor text goes');
  await b.reussir();
  assert.equal(b.q.enAttente(), false);
});

test('scenes marked A, B, then A again are sent A then B', async () => {
  const b = banc();
  const textes = { 1: 'A', 2: 'B' };
  const q = creerEnregistreur({
    envoyer: (id, titre, md) => {
      b.envois.push({ id, md });
      return Promise.resolve(1);
    },
    lireScene: (id) => ({ titre: '', md: textes[id] }),
  });
  q.marquer(1);
  q.marquer(2);
  q.marquer(1);
  assert.equal(await q.vider(), true);
  assert.deepEqual(b.faits, [[1, 'A'], [2, 'B']]);
});

test('a scene marked during its own send is sent again after the others', async () => {
  const b = banc();
  b.montrer(1, 'v1');
  b.q.marquer(1);
  b.q.marquer(2);
  const fin = b.q.vider();
  await reposer();
  b.montrer(1, 'v2');
  b.q.marquer(1);
  await b.reussir();
  // Scene 2 is no longer shown and nothing was frozen for it: it is passed over.
  assert.deepEqual(b.faits, [[1, 'v1'], [1, 'v2']]);
  await b.reussir();
  assert.equal(await fin, true);
  assert.equal(b.q.enAttente(), false);
});

test('the first failure stops the drain and leaves the later scenes pending, in their order', async () => {
  const b = banc();
  const textes = { 1: 'A', 2: 'B', 3: 'C' };
  const essais = [];
  let echecs = 1;
  const q = creerEnregistreur({
    envoyer: (id) => {
      essais.push(id);
      return echecs-- > 0 ? Promise.reject(new Error('verrou')) : Promise.resolve(1);
    },
    lireScene: (id) => ({ titre: '', md: textes[id] }),
  });
  q.marquer(1);
  q.marquer(2);
  q.marquer(3);
  assert.equal(await q.vider(), false);
  assert.deepEqual(essais, [1]);
  assert.equal(q.enAttente(), true);
  assert.equal(await q.vider(), true);
  assert.deepEqual(essais, [1, 2, 3, 1], 'the failed scene went to the end');
});

test('a send that throws at once counts as a failure', async () => {
  let appels = 0;
  const q = creerEnregistreur({
    envoyer: () => {
      if (appels++ === 0) throw new Error('pas de pont');
      return Promise.resolve(1);
    },
    lireScene: () => ({ titre: 't', md: 'm' }),
  });
  q.marquer(1);
  assert.equal(await q.vider(), false);
  assert.equal(q.enAttente(), true);
  assert.equal(await q.vider(), true);
});

test('vider runs after the drain under way, whatever it answered', async () => {
  const b = banc();
  b.montrer(1, 'v1');
  b.q.marquer(1);
  const premier = b.q.vider();
  await reposer();
  const second = b.q.vider();
  await reposer();
  assert.deepEqual(b.faits, [[1, 'v1']], 'one send at a time');
  await b.echouer();
  assert.equal(await premier, false);
  // The second drain starts only now, and sends the frozen text again.
  assert.deepEqual(b.faits, [[1, 'v1'], [1, 'v1']]);
  assert.equal(await issue(second), 'en cours');
  await b.reussir();
  assert.equal(await second, true);
});

test('a drain that started when the queue was empty still sends what was marked before it ran', async () => {
  const b = banc();
  b.montrer(1, 'v1');
  b.q.marquer(1);
  const premier = b.q.vider();
  await reposer();
  const second = b.q.vider();
  b.montrer(2, 'autre');
  b.q.marquer(2);
  await b.reussir();
  // The first drain takes scene 2 too (it was pending when its loop looked again).
  assert.deepEqual(b.faits, [[1, 'v1'], [2, 'autre']]);
  await b.reussir();
  assert.equal(await premier, true);
  assert.equal(await second, true);
});

test('oublier drops a pending scene, frozen or not', async () => {
  const b = banc();
  b.montrer(1, 'A');
  b.q.marquer(1);
  const premier = b.q.vider();
  await b.echouer();
  await premier;
  b.q.oublier(1);
  assert.equal(b.q.enAttente(), false);
  b.q.marquer(2);
  b.q.oublier(2);
  assert.equal(await b.q.vider(), true);
  assert.deepEqual(b.faits, [[1, 'A']]);
  b.q.oublier(99);
});

test('a scene forgotten during its failing send is not put back', async () => {
  const b = banc();
  b.montrer(1, 'A');
  b.q.marquer(1);
  const premier = b.q.vider();
  await reposer();
  b.q.oublier(1);
  assert.equal(b.q.enAttente(), false);
  await b.echouer();
  assert.equal(await premier, false);
  assert.equal(b.q.enAttente(), false);
  assert.equal(await b.q.vider(), true);
  assert.deepEqual(b.faits, [[1, 'A']]);
});

test('a text that cannot be read keeps the scene pending', async () => {
  let lisible = false;
  const envoyes = [];
  const q = creerEnregistreur({
    envoyer: (id, titre, md) => {
      envoyes.push(md);
      return Promise.resolve(1);
    },
    lireScene: () => {
      if (!lisible) throw new Error('éditeur détruit');
      return { titre: '', md: 'texte' };
    },
  });
  q.marquer(1);
  assert.equal(await q.vider(), false);
  assert.equal(q.enAttente(), true);
  lisible = true;
  assert.equal(await q.vider(), true);
  assert.deepEqual(envoyes, ['texte']);
});
