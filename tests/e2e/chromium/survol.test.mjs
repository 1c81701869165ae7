// The hover cards in the assembled page, in Chromium against the bench: the pointer resting on a
// name of the scene text shows that entry's card; a key, leaving the editor and another scene
// take it away.
//
// The book, made through the bench and given at start: "Scène 1" says TEXTE and "Scène 2" names
// Élise again. Its bible: Élise (other name Lili, a picture, a role and a description whose 280th
// UTF-16 unit is the first half of an emoji), a character whose name is markup (other name
// Oscar, role markup too, no picture) and the place "Le port".
//
// The pictures are written to KORVEX_CAPTURES (/tmp/korvex-captures by default), outside the
// repository, to be looked at.

import { after, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdir } from 'node:fs/promises';
import { join } from 'node:path';

import { CAPTURES, LANGUES, lancerChromium, lireTextes, ouvrirPourTest, verifierPropre } from './harnais.mjs';

const navigateur = await lancerChromium();
after(() => navigateur.close());

const captures = join(CAPTURES, 'survol');
const TEXTES = await lireTextes();
const CHAINE = ['Partie 1', 'Chapitre 1', 'Scène 1'];
const TEXTE = 'Élise regarde le port. Lili sourit à Oscar.';

// A red 2×2 PNG, as a data URL.
const IMAGE =
  'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAIAAAD91JpzAAAAEklEQVR4nGP4z8AARAwQCoQBAI6yC/VZ4orvAAAAAElFTkSuQmCC';
const ROLE = 'Gardienne du phare';
const MARQUE = '<img src=x onerror=alert(1)>';
// The summary is "role — description"; the emoji starts at unit 279, so the cut goes before it.
const DESCRIPTION = (() => {
  const avant = 279 - `${ROLE} — `.length;
  return `${'Elle veille sur la lanterne et sur les bateaux du port. '.repeat(6).slice(0, avant)}🌊 et la mer.`;
})();
const RESUME = `${ROLE} — ${DESCRIPTION}`;

/**
 * The page started by its entry module with the book above given at start, its first scene in
 * the editor. `avant(s)` runs before the page loads. Answers the session with `bancOk`.
 */
async function demarrer(t, locale, { avant } = {}) {
  const k = await ouvrirPourTest(navigateur, t, {
    locale,
    contexte: { viewport: { width: 1280, height: 860 } },
    conseilVu: true,
    async avant(s) {
      const { bancOk } = s;
      const chemin = join(s.banc.dossiers.home, 'Phare.korvex');
      await bancOk('nouveau_livre', { chemin, nouveau: { titre: 'Phare', genre: 'roman', chaine: CHAINE } });
      const arbre = await bancOk('arbre_livre');
      const scene1 = arbre.find((n) => n.niveau === 2).id;
      const chapitre = arbre.find((n) => n.niveau === 1).id;
      const scene2 = await bancOk('ajouter_noeud', { chemin, parentId: chapitre, apresId: scene1, titres: ['Scène 2'] });
      await bancOk('enregistrer_texte', { chemin, id: scene1, titre: 'Scène 1', texteMd: TEXTE });
      await bancOk('enregistrer_texte', { chemin, id: scene2, titre: 'Scène 2', texteMd: 'Élise dort.' });
      const fiches = [
        { nom: 'Élise', surnoms: ['Lili'], role: `  ${ROLE} `, description: DESCRIPTION, image: IMAGE },
        { nom: MARQUE, surnoms: ['Oscar'], role: '<b>gras</b>', description: '', image: null },
      ];
      for (const { nom, ...reste } of fiches) {
        const id = await bancOk('ajouter_personnage', { chemin, nom });
        const personnage = await bancOk('lire_personnage', { id });
        await bancOk('modifier_personnage', { chemin, personnage: { ...personnage, ...reste } });
      }
      await bancOk('ajouter_element', { chemin, sorte: 'lieu', nom: 'Le port' });
      await bancOk('fermer_livre');
      await s.banc.controler({ banc: 'second-lancement', args: ['korvex', chemin], dossier: '/' });
      await avant?.(s);
    },
  });
  await k.page.waitForFunction(() => document.getElementById('titre-scene').value === 'Scène 1' && !document.getElementById('titre-scene').readOnly);
  await k.page.waitForSelector('#ouverture', { state: 'detached' });
  await k.auRepos();
  return k;
}

/** The middle of the `rang`th occurrence of `mot` in the editor, in window coordinates. */
const milieu = (k, mot, rang = 0) =>
  k.evaluer(
    ([mot, rang]) => {
      const racine = document.querySelector('#editeur .ProseMirror');
      const marcheur = document.createTreeWalker(racine, NodeFilter.SHOW_TEXT);
      for (let noeud, vus = 0; (noeud = marcheur.nextNode()); ) {
        for (let i = noeud.data.indexOf(mot); i >= 0; i = noeud.data.indexOf(mot, i + 1)) {
          if (vus++ < rang) continue;
          const plage = document.createRange();
          plage.setStart(noeud, i);
          plage.setEnd(noeud, i + mot.length);
          const r = plage.getBoundingClientRect();
          return { x: r.left + r.width / 2, y: r.top + r.height / 2 };
        }
      }
      return null;
    },
    [mot, rang],
  );

/** Rests the pointer on `mot`, coming from just beside it so that the editor sees a move. */
async function survoler(k, mot) {
  const { x, y } = await milieu(k, mot);
  await k.page.mouse.move(x - 2, y);
  await k.page.mouse.move(x, y);
}

/** What the card shows, or null while it is hidden. */
const bulle = (k) =>
  k.evaluer(() => {
    const b = document.querySelector('.bulle-fiche');
    if (!b || b.hidden) return null;
    return {
      role: b.getAttribute('role'),
      images: [...b.querySelectorAll('img')].map((i) => [i.getAttribute('src'), i.alt]),
      sorte: b.querySelector('small')?.textContent,
      nom: b.querySelector('strong')?.textContent,
      resume: b.querySelector('p')?.textContent ?? null,
      balises: b.querySelectorAll('b, img[src="x"]').length,
    };
  });

const attendreBulle = (k, nom) =>
  k.page.waitForFunction((n) => {
    const b = document.querySelector('.bulle-fiche');
    return b && !b.hidden && b.querySelector('strong')?.textContent === n;
  }, nom);
const attendreCachee = (k) => k.page.waitForFunction(() => document.querySelector('.bulle-fiche')?.hidden === true);

for (const [langue, locale] of LANGUES) {
  const T = TEXTES[langue];

  test(`the card of the name under the resting pointer, by name and by other name, with its markup as text (${langue})`, async (t) => {
    const k = await demarrer(t, locale);
    assert.equal(await bulle(k), null);

    await survoler(k, 'Élise');
    await attendreBulle(k, 'Élise');
    assert.deepEqual(await bulle(k), {
      role: 'tooltip',
      images: [[IMAGE, '']],
      sorte: T['survol.personnage'],
      nom: 'Élise',
      resume: `${RESUME.slice(0, 279)}…`,
      balises: 0,
    });
    // The card stays inside the window and never takes the pointer.
    const { boite, pointeur } = await k.evaluer(() => {
      const b = document.querySelector('.bulle-fiche');
      return { boite: b.getBoundingClientRect().toJSON(), pointeur: getComputedStyle(b).pointerEvents };
    });
    assert.equal(pointeur, 'none');
    assert.ok(boite.left >= 8 && boite.right <= 1280 - 8 && boite.width <= 340, JSON.stringify(boite));
    if (langue === 'fr') {
      await mkdir(captures, { recursive: true });
      for (const theme of ['clair', 'sombre', 'sepia']) {
        await k.evaluer((th) => (document.documentElement.dataset.theme = th), theme);
        const clip = { x: boite.left - 60, y: boite.top - 60, width: boite.width + 120, height: boite.height + 90 };
        await k.page.screenshot({ path: join(captures, `fiche-${theme}.png`), clip });
        assert.deepEqual(await k.auditer('.bulle-fiche'), [], theme);
      }
    }

    // A key in the editor takes it away.
    await k.page.keyboard.press('ArrowRight');
    await attendreCachee(k);

    // By an other name; then the pointer leaves the editor.
    await survoler(k, 'Lili');
    await attendreBulle(k, 'Élise');
    await k.page.mouse.move(5, 5);
    await attendreCachee(k);

    // A place, found without its article; a name and a role holding markup show as text.
    await survoler(k, 'port');
    await attendreBulle(k, 'Le port');
    assert.deepEqual(await bulle(k), { role: 'tooltip', images: [], sorte: T['survol.lieu'], nom: 'Le port', resume: null, balises: 0 });
    await survoler(k, 'Oscar');
    await attendreBulle(k, MARQUE);
    assert.deepEqual(await bulle(k), { role: 'tooltip', images: [], sorte: T['survol.personnage'], nom: MARQUE, resume: '<b>gras</b>', balises: 0 });

    // The cards were read once for all these hovers.
    assert.equal((await k.commandes()).filter((c) => c.nom === 'fiches_survol').length, 1);
    await verifierPropre(k);
  });
}

test('the card waits 350 ms of rest; a failed load shows none until another scene opens, which reads the cards again', async (t) => {
  let panne = true;
  const k = await demarrer(t, 'fr-FR', {
    async avant(s) {
      await s.page.clock.install();
      await s.page.route('**/invoke/fiches_survol', (route) =>
        panne ? route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify({ erreur: 'disque illisible' }) }) : route.continue(),
      );
    },
  });
  const reponses = (n) =>
    k.page.waitForFunction((n) => window.__banc.commandes.filter((c) => c.nom === 'fiches_survol' && ('ok' in c || 'erreur' in c)).length === n, n);

  // The page's clock stands still: the card comes only once 350 ms have passed after the last move.
  await k.page.clock.pauseAt(Date.now() + 60_000);
  await survoler(k, 'Élise');
  await k.page.clock.runFor(349);
  assert.equal((await k.commandes()).filter((c) => c.nom === 'fiches_survol').length, 0);
  await k.page.clock.runFor(1);
  // The load fails: no card, now or at the next hover, and the cards are not asked for again.
  await reponses(1);
  await survoler(k, 'Lili');
  await k.page.clock.runFor(350);
  await k.auRepos();
  assert.equal(await bulle(k), null);
  assert.equal((await k.commandes()).filter((c) => c.nom === 'fiches_survol').length, 1);
  await k.page.clock.resume();

  // Another scene: the cards are read again, and this time they come.
  panne = false;
  await k.page.click('#arbre .ligne:has-text("Scène 2")');
  await k.page.waitForFunction(() => document.getElementById('titre-scene').value === 'Scène 2' && !document.getElementById('titre-scene').readOnly);
  await survoler(k, 'Élise');
  await attendreBulle(k, 'Élise');
  await reponses(2);
  // The refused load was reported nowhere.
  await verifierPropre(k);
});
