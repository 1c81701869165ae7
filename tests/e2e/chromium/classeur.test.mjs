// The binder in Chromium, on real books of the bench.
//
// Each test creates a book with `nouveau_livre`, shows the workshop screen and loads the binder
// into the page. A small stand-in for the workshop (`window.__atelier`, below) carries the
// binder's actions to the real commands (`ajouter_noeud`, `renommer_noeud`, `deplacer_noeud`,
// `supprimer_noeud`), reloads the tree with `arbre_livre` and redraws, the way the workshop does.
// The novel's tree at the start of every test:
//
//   Partie 1
//     Chapitre 1
//       Scène 1   (12 words)
//       Scène 2
//     Chapitre 2
//       Scène 3   (1234 words)
//
// The pictures of the three schemes go to KORVEX_CAPTURES (/tmp/korvex-captures by default).

import { after, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdir } from 'node:fs/promises';
import { join } from 'node:path';

import { CAPTURES, lancerChromium, ouvrirPourTest, verifierPropre } from './harnais.mjs';

const navigateur = await lancerChromium();
after(() => navigateur.close());

const ROMAN = {
  genre: 'roman',
  chaine: ['Partie 1', 'Chapitre 1', 'Scène 1'],
  ajouts: [
    // [parent title, title to insert after, titles]
    ['Chapitre 1', 'Scène 1', ['Scène 2']],
    ['Partie 1', 'Chapitre 1', ['Chapitre 2', 'Scène 3']],
  ],
  textes: { 'Scène 1': 'mot '.repeat(12), 'Scène 3': 'mot '.repeat(1234) },
};

async function ouvrir(t, { langue = 'fr', livre = ROMAN, lectureSeule = false } = {}) {
  const k = await ouvrirPourTest(navigateur, t, { cadreSeul: true, locale: langue === 'en' ? 'en-GB' : 'fr-FR', animations: true });
  const chemin = join(k.banc.dossiers.home, 'Livre.korvex');
  await k.evaluer(preparerAtelier, { chemin, livre, lectureSeule });
  return k;
}

// Runs in the page: creates the book, shows the workshop and installs the stand-in.
async function preparerAtelier({ chemin, livre, lectureSeule }) {
  const { dessinerClasseur } = await import('/manuscrit/classeur.js');
  const { invoke } = await import('/commun/pont.js');
  const { vocabulaire } = await import('/commun/i18n.js');
  const { numeroSuivant } = await import('/manuscrit/arbre.js');

  await invoke('nouveau_livre', { chemin, nouveau: { titre: 'Le Phare', genre: livre.genre, chaine: livre.chaine, objectif_niveau0: livre.objectif_niveau0 } });
  const a = { chemin, liste: [], livre: null, sceneId: null, appels: [], enCours: [] };
  a.idDe = (titre) => a.liste.find((n) => n.titre === titre)?.id;
  a.recharger = async () => {
    [a.liste, a.livre] = await Promise.all([invoke('arbre_livre', {}), invoke('infos_livre', {})]);
    a.dessiner();
  };
  a.attendre = async () => {
    while (a.enCours.length) await a.enCours.shift();
  };
  const suivre = (nom, faire) => (...args) => {
    a.appels.push([nom, ...args]);
    a.enCours.push(Promise.resolve(faire?.(...args)));
  };
  a.actions = {
    choisir: suivre('choisir', (id) => {
      a.sceneId = id;
      a.dessiner();
    }),
    // A new branch from level `niveau` down, right after the open scene's branch of that level.
    ajouter: suivre('ajouter', async (niveau) => {
      let reference = a.liste.find((n) => n.id === a.sceneId) ?? null;
      while (reference && reference.niveau > niveau) reference = a.liste.find((n) => n.id === reference.parent_id);
      const titres = [];
      for (let k = niveau; k < a.livre.niveaux; k++) titres.push(`${vocabulaire(a.livre.genre, k)} ${numeroSuivant(a.liste, k)}`);
      await invoke('ajouter_noeud', { chemin, parentId: reference?.parent_id ?? null, apresId: reference?.id ?? null, titres });
      await a.recharger();
    }),
    renommer: suivre('renommer', async (id, titre) => {
      await invoke('renommer_noeud', { chemin, id, titre });
      await a.recharger();
    }),
    deplacer: suivre('deplacer', async (id, { parentId, index }) => {
      await invoke('deplacer_noeud', { chemin, id, parentId, index });
      await a.recharger();
    }),
    supprimer: suivre('supprimer', async (id) => {
      await invoke('supprimer_noeud', { chemin, id });
      await a.recharger();
    }),
    fusionner: suivre('fusionner'),
  };
  a.dessiner = () => dessinerClasseur({ liste: a.liste, livre: a.livre, sceneId: a.sceneId, actions: a.actions });
  window.__atelier = a;

  [a.liste, a.livre] = await Promise.all([invoke('arbre_livre', {}), invoke('infos_livre', {})]);
  for (const [parent, apres, titres] of livre.ajouts ?? []) {
    await invoke('ajouter_noeud', { chemin, parentId: a.idDe(parent), apresId: a.idDe(apres), titres });
    a.liste = await invoke('arbre_livre', {});
  }
  for (const [titre, texteMd] of Object.entries(livre.textes ?? {})) {
    await invoke('enregistrer_texte', { chemin, id: a.idDe(titre), titre, texteMd });
  }
  if (lectureSeule) a.livre = await invoke('ouvrir_livre', { chemin, mode: 'lecture_seule' });
  document.body.classList.toggle('lecture-seule', lectureSeule);
  document.getElementById('ouverture')?.remove();
  document.getElementById('accueil').hidden = true;
  document.getElementById('atelier').hidden = false;
  await a.recharger();
  a.sceneId = a.idDe(livre.chaine.at(-1));
  a.dessiner();
}

// The binder as lines of text: two spaces per level, the arrow, the title and the word figure.
const plan = (k) =>
  k.evaluer(() =>
    [...document.querySelectorAll('#arbre .ligne')].map((l) => {
      const fleche = l.querySelector('.fleche').textContent;
      const titre = l.querySelector('.titre')?.textContent ?? `[${l.querySelector('.renommer').value}]`;
      const mots = l.querySelector('.mots').textContent;
      return `${'  '.repeat(l.dataset.niveau)}${fleche || '·'} ${titre} ${mots}`;
    }),
  );

// The titles of each chapter's scenes, chapters in the binder's order.
const scenesParChapitre = (k) =>
  k.evaluer(() =>
    [...document.querySelectorAll('#arbre .ligne[data-niveau="1"]')].map((l) =>
      [...l.parentElement.querySelectorAll(':scope > ul .titre')].map((e) => e.textContent),
    ),
  );

const ligne = (k, titre) => k.page.locator('#arbre .ligne', { has: k.page.locator('.titre', { hasText: titre }) });
const attendre = (k) => k.evaluer(() => window.__atelier.attendre());
const appels = (k) => k.evaluer(() => window.__atelier.appels);
const envoyees = async (k, nom) => (await k.commandes()).filter((c) => c.nom === nom).map((c) => c.args);
const focalisee = (k) => k.evaluer(() => document.activeElement.closest?.('.ligne')?.querySelector('.titre')?.textContent ?? null);

const finir = (k, selecteur = '.classeur') => verifierPropre(k, selecteur);

const ESPACE_FINE = '\u202f';

test('the rows: tree roles, levels, indentation, the open scene, arrows, dots, words, add buttons', async (t) => {
  for (const [langue, attendu] of [
    ['fr', { ajouts: ['+ Scène', '+ Chapitre', '+ Partie'], aides: 'Ajouter : Scène', statut: 'Brouillon', mille: `1${ESPACE_FINE}234` }],
    ['en', { ajouts: ['+ Scene', '+ Chapter', '+ Part'], aides: 'Add: Scene', statut: 'Draft', mille: '1,234' }],
  ]) {
    await t.test(langue, async (t) => {
      const k = await ouvrir(t, { langue });
      const { mille } = attendu;
      assert.deepEqual(await plan(k), [
        `▾ Partie 1 ${mille === '1,234' ? '1,246' : `1${ESPACE_FINE}246`}`,
        `  ▾ Chapitre 1 12`,
        `    · Scène 1 12`,
        `    · Scène 2 0`,
        `  ▾ Chapitre 2 ${mille}`,
        `    · Scène 3 ${mille}`,
      ]);
      const vu = await k.evaluer(() => {
        const arbre = document.getElementById('arbre');
        const lignes = [...arbre.querySelectorAll('.ligne')];
        return {
          racines: [...arbre.children].map((li) => li.getAttribute('role')),
          items: lignes.map((l) => {
            const li = l.parentElement;
            return [li.getAttribute('role'), li.parentElement.getAttribute('role'), li.getAttribute('aria-expanded'), li.getAttribute('aria-selected')];
          }),
          lignes: lignes.map((l) => [l.dataset.niveau, l.style.paddingLeft, l.tabIndex, l.draggable, l.classList.contains('actif')]),
          retraits: lignes.map((l) => Math.round(l.querySelector('.fleche').getBoundingClientRect().left - arbre.getBoundingClientRect().left)),
          pastilles: lignes.map((l) => {
            const p = l.querySelector('.pastille-classeur');
            return p && [p.className, p.title, p.nextElementSibling.className, p.previousElementSibling.className];
          }),
          gras: lignes.map((l) => getComputedStyle(l.querySelector('.titre')).fontWeight),
          ajouts: [...document.querySelectorAll('#ajouts button')].map((b) => [b.textContent, b.className]),
          aide: document.querySelector('#ajouts button').title,
        };
      });
      assert.deepEqual(vu.racines, ['treeitem']);
      assert.deepEqual(vu.items, [
        ['treeitem', 'tree', 'true', null],
        ['treeitem', 'group', 'true', null],
        ['treeitem', 'group', null, 'true'],
        ['treeitem', 'group', null, null],
        ['treeitem', 'group', 'true', null],
        ['treeitem', 'group', null, null],
      ]);
      assert.deepEqual(vu.lignes, [
        ['0', '8px', 0, true, false],
        ['1', '22px', 0, true, false],
        ['2', '36px', 0, true, true],
        ['2', '36px', 0, true, false],
        ['1', '22px', 0, true, false],
        ['2', '36px', 0, true, false],
      ]);
      // The row's own padding is the whole indentation: 14 pixels a level, nothing added by the groups.
      assert.deepEqual(vu.retraits.map((r) => r - vu.retraits[0]), [0, 14, 28, 28, 14, 28]);
      const point = ['pastille-classeur couleur-aucune statut-brouillon', attendu.statut, 'titre', 'fleche'];
      assert.deepEqual(vu.pastilles, [null, null, point, point, null, point]);
      assert.deepEqual(vu.gras, ['600', '400', '600', '400', '400', '400']);
      assert.deepEqual(vu.ajouts.map(([texte]) => texte), attendu.ajouts);
      assert.ok(vu.ajouts.every(([, classe]) => classe === 'discret'));
      assert.equal(vu.aide, attendu.aides);
      await finir(k);
    });
  }
});

test('a goal shows beside the words, in the language', async (t) => {
  const NOUVELLES = { genre: 'nouvelle', objectif_niveau0: 7000, chaine: ['Le Phare', 'Arrivée'], textes: { Arrivée: 'mot '.repeat(1500) } };
  for (const [langue, figure, ajouts] of [
    ['fr', `1${ESPACE_FINE}500 / 7${ESPACE_FINE}000`, ['+ Scène', '+ Nouvelle']],
    ['en', '1,500 / 7,000', ['+ Scene', '+ Story']],
  ]) {
    const k = await ouvrir(t, { langue, livre: NOUVELLES });
    assert.deepEqual(await plan(k), [`▾ Le Phare ${figure}`, `  · Arrivée 1${langue === 'en' ? ',' : ESPACE_FINE}500`]);
    assert.deepEqual(await k.evaluer(() => [...document.querySelectorAll('#ajouts button')].map((b) => b.textContent)), ajouts);
  }
});

test('an empty title shows the level name, and titles holding HTML show as text', async (t) => {
  const k = await ouvrir(t);
  const piege = '<img src=x onerror=alert(1)>';
  await k.evaluer(
    async ([piege]) => {
      const a = window.__atelier;
      const { invoke } = await import('/commun/pont.js');
      await invoke('ajouter_noeud', { chemin: a.chemin, parentId: a.idDe('Partie 1'), apresId: a.idDe('Chapitre 2'), titres: ['', piege] });
      await invoke('renommer_noeud', { chemin: a.chemin, id: a.idDe('Scène 2'), titre: '<b>x</b>' });
      await a.recharger();
    },
    [piege],
  );
  const mille = `1${ESPACE_FINE}234`;
  assert.deepEqual(await plan(k), [
    `▾ Partie 1 1${ESPACE_FINE}246`,
    '  ▾ Chapitre 1 12',
    '    · Scène 1 12',
    '    · <b>x</b> 0',
    `  ▾ Chapitre 2 ${mille}`,
    `    · Scène 3 ${mille}`,
    '  ▾ Chapitre 0',
    `    · ${piege} 0`,
  ]);
  assert.equal(await k.evaluer(() => document.querySelectorAll('#arbre img, #arbre b').length), 0);
  // The item's name is its own row, without its children's.
  const noms = await k.page.locator('#arbre').ariaSnapshot();
  assert.match(noms, /treeitem "Chapitre 0" \[expanded\]/);
  await finir(k);
});

test('the add buttons hand on their level; the workshop adds after the open scene’s branch', async (t) => {
  const k = await ouvrir(t);
  await k.page.getByRole('button', { name: '+ Scène' }).click();
  await attendre(k);
  await k.page.getByRole('button', { name: '+ Chapitre' }).click();
  await attendre(k);
  assert.deepEqual(await appels(k), [['ajouter', 2], ['ajouter', 1]]);
  assert.deepEqual((await envoyees(k, 'ajouter_noeud')).slice(-2).map((a) => a.titres), [['Scène 4'], ['Chapitre 3', 'Scène 5']]);
  assert.deepEqual(await plan(k), [
    `▾ Partie 1 1${ESPACE_FINE}246`,
    '  ▾ Chapitre 1 12',
    '    · Scène 1 12',
    '    · Scène 4 0',
    '    · Scène 2 0',
    '  ▾ Chapitre 3 0',
    '    · Scène 5 0',
    `  ▾ Chapitre 2 1${ESPACE_FINE}234`,
    `    · Scène 3 1${ESPACE_FINE}234`,
  ]);
  await finir(k);
});

test('a redraw after a save shows the new counts, and makes again only the rows that changed', async (t) => {
  const k = await ouvrir(t);
  await k.evaluer(() => {
    for (const l of document.querySelectorAll('#arbre .ligne')) l.dataset.avant = 'oui';
  });
  // Scene 1 saved with 20 more words, as the workshop's row update after a save does.
  await k.evaluer(() => {
    const a = window.__atelier;
    a.liste = a.liste.map((n) => (n.titre === 'Scène 1' ? { ...n, mots: n.mots + 20 } : n));
    a.dessiner();
  });
  assert.deepEqual(await plan(k), [
    `▾ Partie 1 1${ESPACE_FINE}266`,
    '  ▾ Chapitre 1 32',
    '    · Scène 1 32',
    '    · Scène 2 0',
    `  ▾ Chapitre 2 1${ESPACE_FINE}234`,
    `    · Scène 3 1${ESPACE_FINE}234`,
  ]);
  const refaites = () =>
    k.evaluer(() => [...document.querySelectorAll('#arbre .ligne:not([data-avant])')].map((l) => l.querySelector('.titre').textContent));
  assert.deepEqual(await refaites(), ['Partie 1', 'Chapitre 1', 'Scène 1']);
  // Another open scene: its row and the one it leaves.
  await k.evaluer(() => {
    for (const l of document.querySelectorAll('#arbre .ligne')) l.dataset.avant = 'oui';
    window.__atelier.sceneId = window.__atelier.idDe('Scène 3');
    window.__atelier.dessiner();
  });
  assert.deepEqual(await refaites(), ['Scène 1', 'Scène 3']);
  assert.equal(await k.evaluer(() => document.querySelector('#arbre .actif .titre').textContent), 'Scène 3');
  await finir(k);
});

test('renaming in place: Enter or leaving the field sends the trimmed title once; the rest sends nothing', async (t) => {
  const k = await ouvrir(t);
  const champ = k.page.locator('#arbre .renommer');

  // Started by F2: the field holds the title, selected, and the row no longer drags.
  await ligne(k, 'Scène 2').focus();
  await k.page.keyboard.press('F2');
  assert.deepEqual(
    await k.evaluer(() => {
      const c = document.activeElement;
      return [c.className, c.value, c.selectionStart, c.selectionEnd, c.getAttribute('aria-label'), c.closest('.ligne').draggable];
    }),
    ['renommer', 'Scène 2', 0, 7, 'Renommer', false],
  );
  // Keys in the field stay in it: no deletion, no move, no fold.
  for (const touche of ['Delete', 'Alt+ArrowUp', 'Space', 'F2']) await k.page.keyboard.press(touche);
  await champ.fill('  Le retour  ');
  await k.page.keyboard.press('Enter');
  await attendre(k);
  // Started by a double click, left by a click elsewhere.
  await ligne(k, 'Scène 1').dblclick();
  await champ.fill('Au large');
  await k.page.locator('#titre-scene').click();
  await attendre(k);
  assert.deepEqual((await envoyees(k, 'renommer_noeud')).map((a) => a.titre), ['Le retour', 'Au large']);
  assert.deepEqual(
    (await appels(k)).filter(([nom]) => nom !== 'choisir'),
    [['renommer', await k.evaluer(() => window.__atelier.idDe('Le retour')), 'Le retour'], ['renommer', await k.evaluer(() => window.__atelier.idDe('Au large')), 'Au large']],
  );

  for (const [cas, saisie, fin] of [
    ['Escape', 'Autre chose', 'Escape'],
    ['spaces only', '   ', 'Enter'],
    ['the same title', 'Scène 3', 'Enter'],
    ['the same title, padded', ' Scène 3 ', 'Enter'],
  ]) {
    await ligne(k, 'Scène 3').focus();
    await k.page.keyboard.press('F2');
    await champ.fill(saisie);
    await k.page.keyboard.press(fin);
    await attendre(k);
    assert.equal(await champ.count(), 0, cas);
    assert.equal(await focalisee(k), 'Scène 3', cas);
  }
  assert.equal((await envoyees(k, 'renommer_noeud')).length, 2);
  assert.deepEqual(await plan(k), [
    `▾ Partie 1 1${ESPACE_FINE}246`,
    '  ▾ Chapitre 1 12',
    '    · Au large 12',
    '    · Le retour 0',
    `  ▾ Chapitre 2 1${ESPACE_FINE}234`,
    `    · Scène 3 1${ESPACE_FINE}234`,
  ]);
  await finir(k);
});

test('a redraw during a renaming keeps the field and what was typed', async (t) => {
  const k = await ouvrir(t);
  await ligne(k, 'Scène 2').focus();
  await k.page.keyboard.press('F2');
  await k.page.keyboard.type('Bro');
  await k.evaluer(() => window.__atelier.dessiner());
  assert.deepEqual(
    await k.evaluer(() => [document.activeElement.className, document.activeElement.value, document.querySelectorAll('#arbre .renommer').length]),
    ['renommer', 'Bro', 1],
  );
  await k.page.keyboard.type('uillard');
  await k.page.keyboard.press('Enter');
  await attendre(k);
  assert.deepEqual((await envoyees(k, 'renommer_noeud')).map((a) => a.titre), ['Brouillard']);
  await finir(k);
});

test('Alt+Down and Alt+Up move a scene among its siblings and across chapters, never past the book’s edge', async (t) => {
  const k = await ouvrir(t);
  const ids = await k.evaluer(() => Object.fromEntries(window.__atelier.liste.map((n) => [n.titre, n.id])));
  await ligne(k, 'Scène 1').focus();
  const etapes = [
    // [key, the move sent, the scenes of each chapter after it]
    ['Alt+ArrowDown', { parentId: ids['Chapitre 1'], index: 1 }, [['Scène 2', 'Scène 1'], ['Scène 3']]],
    ['Alt+ArrowDown', { parentId: ids['Chapitre 2'], index: 0 }, [['Scène 2'], ['Scène 1', 'Scène 3']]],
    ['Alt+ArrowUp', { parentId: ids['Chapitre 1'], index: 1 }, [['Scène 2', 'Scène 1'], ['Scène 3']]],
    ['Alt+ArrowUp', { parentId: ids['Chapitre 1'], index: 0 }, [['Scène 1', 'Scène 2'], ['Scène 3']]],
    ['Alt+ArrowUp', null, [['Scène 1', 'Scène 2'], ['Scène 3']]],
  ];
  for (const [touche, deplacement, scenes] of etapes) {
    const avant = (await envoyees(k, 'deplacer_noeud')).length;
    await k.page.keyboard.press(touche);
    await attendre(k);
    const envoyes = (await envoyees(k, 'deplacer_noeud')).slice(avant);
    assert.deepEqual(envoyes, deplacement ? [{ chemin: await k.evaluer(() => window.__atelier.chemin), id: ids['Scène 1'], ...deplacement }] : []);
    assert.deepEqual(await scenesParChapitre(k), scenes, touche);
    // The moved row keeps the focus through the redraw.
    assert.equal(await focalisee(k), 'Scène 1');
  }
  // At the last scene of the book, Alt+Down does nothing either.
  await ligne(k, 'Scène 3').focus();
  await k.page.keyboard.press('Alt+ArrowDown');
  assert.deepEqual((await appels(k)).filter(([nom]) => nom === 'deplacer').length, 4);
  await finir(k);
});

test('folding by click and keys, moving the focus over the visible rows, and an emptied chapter', async (t) => {
  const k = await ouvrir(t);
  const replies = () => k.evaluer(() => [...document.querySelectorAll('#arbre [aria-expanded=false] > .ligne .titre')].map((e) => e.textContent));
  // A click on a container folds or unfolds it and opens nothing.
  await ligne(k, 'Chapitre 1').click();
  assert.deepEqual(await plan(k), [
    `▾ Partie 1 1${ESPACE_FINE}246`,
    '  ▸ Chapitre 1 12',
    `  ▾ Chapitre 2 1${ESPACE_FINE}234`,
    `    · Scène 3 1${ESPACE_FINE}234`,
  ]);
  assert.equal(await focalisee(k), 'Chapitre 1');
  // Folding lasts through the workshop's reloads.
  await k.evaluer(() => window.__atelier.recharger());
  assert.deepEqual(await replies(), ['Chapitre 1']);
  await ligne(k, 'Chapitre 1').click();
  assert.deepEqual(await replies(), []);
  assert.deepEqual(await appels(k), []);

  await ligne(k, 'Partie 1').focus();
  const etapes = [
    // [key, focused row after it, folded rows]
    ['ArrowDown', 'Chapitre 1', []],
    ['ArrowDown', 'Scène 1', []],
    ['ArrowLeft', 'Scène 1', []], // a scene does not fold
    ['ArrowUp', 'Chapitre 1', []],
    ['ArrowRight', 'Chapitre 1', []], // already unfolded
    ['ArrowLeft', 'Chapitre 1', ['Chapitre 1']],
    ['ArrowLeft', 'Chapitre 1', ['Chapitre 1']],
    ['ArrowDown', 'Chapitre 2', ['Chapitre 1']], // its scenes are not visible any more
    ['ArrowUp', 'Chapitre 1', ['Chapitre 1']],
    ['ArrowRight', 'Chapitre 1', []],
    ['Enter', 'Chapitre 1', ['Chapitre 1']],
    ['Space', 'Chapitre 1', []],
    ['ArrowUp', 'Partie 1', []],
    ['ArrowUp', 'Partie 1', []], // the first row
    ['Enter', 'Partie 1', ['Partie 1']],
    ['ArrowDown', 'Partie 1', ['Partie 1']], // the last visible row
    ['Space', 'Partie 1', []],
  ];
  for (const [touche, focus, plies] of etapes) {
    await k.page.keyboard.press(touche);
    assert.deepEqual([await focalisee(k), await replies()], [focus, plies], touche);
  }
  assert.deepEqual(await appels(k), []);
  // Enter and Space on a scene open it.
  await ligne(k, 'Scène 2').focus();
  await k.page.keyboard.press('Enter');
  await ligne(k, 'Scène 3').focus();
  await k.page.keyboard.press('Space');
  await ligne(k, 'Scène 1').click();
  const id = (titre) => k.evaluer((t) => window.__atelier.idDe(t), titre);
  assert.deepEqual(await appels(k), [['choisir', await id('Scène 2')], ['choisir', await id('Scène 3')], ['choisir', await id('Scène 1')]]);
  assert.deepEqual(
    await k.evaluer(() =>
      ['#arbre .actif .titre', '#arbre [aria-selected=true] > .ligne .titre'].map((s) => [...document.querySelectorAll(s)].map((e) => e.textContent)),
    ),
    [['Scène 1'], ['Scène 1']],
  );

  // A chapter emptied of its scenes keeps its arrow and a total of 0, and a click folds it.
  await k.evaluer(async () => {
    const a = window.__atelier;
    const { invoke } = await import('/commun/pont.js');
    await invoke('deplacer_noeud', { chemin: a.chemin, id: a.idDe('Scène 3'), parentId: a.idDe('Chapitre 1'), index: 2 });
    await a.recharger();
  });
  assert.equal((await plan(k)).at(-1), '  ▾ Chapitre 2 0');
  await ligne(k, 'Chapitre 2').click();
  assert.equal((await plan(k)).at(-1), '  ▸ Chapitre 2 0');
  assert.equal((await appels(k)).length, 3);
  await finir(k);
});

const menu = (k) =>
  k.evaluer(() => {
    const menus = document.querySelectorAll('.menu-contextuel');
    const m = menus[0];
    if (!m) return null;
    const cadre = m.getBoundingClientRect();
    return {
      nombre: menus.length,
      role: m.getAttribute('role'),
      entrees: [...m.querySelectorAll('[role=menuitem]')].map((b) => b.textContent),
      focus: document.activeElement.getAttribute('role') === 'menuitem' ? document.activeElement.textContent : null,
      cadre: [cadre.left, cadre.top, cadre.right, cadre.bottom].map(Math.round),
      fenetre: [innerWidth, innerHeight],
    };
  });

const ENTREES = {
  fr: ['Renommer', 'Monter (Alt+↑)', 'Descendre (Alt+↓)', 'Fusionner avec la suivante (Ctrl+Maj+J)', 'Supprimer'],
  en: ['Rename', 'Move up (Alt+↑)', 'Move down (Alt+↓)', 'Merge with the next one (Ctrl+Shift+J)', 'Delete'],
};

test('the context menu: at the pointer, kept inside the window, closed by Escape or a press outside', async (t) => {
  for (const langue of ['fr', 'en']) {
    await t.test(langue, async (t) => {
      const k = await ouvrir(t, { langue });
      const boite = await ligne(k, 'Scène 2').boundingBox();
      await k.page.mouse.click(boite.x + 20, boite.y + 5, { button: 'right' });
      let vu = await menu(k);
      assert.deepEqual([vu.nombre, vu.role, vu.entrees, vu.focus], [1, 'menu', ENTREES[langue], ENTREES[langue][0]]);
      assert.deepEqual(vu.cadre.slice(0, 2), [Math.round(boite.x + 20), Math.round(boite.y + 5)]);
      assert.deepEqual(await k.auditer('.classeur'), []);
      // The arrows go round the entries; Escape closes and gives the row its focus back.
      await k.page.keyboard.press('ArrowUp');
      assert.equal((await menu(k)).focus, ENTREES[langue][4]);
      await k.page.keyboard.press('ArrowDown');
      await k.page.keyboard.press('ArrowDown');
      assert.equal((await menu(k)).focus, ENTREES[langue][1]);
      await k.page.keyboard.press('Escape');
      assert.equal(await menu(k), null);
      assert.equal(await focalisee(k), 'Scène 2');

      // Opened at the bottom right corner of the window: moved in, and only one at a time. A
      // container has no merge entry.
      for (const titre of ['Scène 3', 'Chapitre 2']) {
        await k.evaluer((titre) => {
          const l = [...document.querySelectorAll('#arbre .ligne')].find((e) => e.querySelector('.titre').textContent === titre);
          l.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: innerWidth - 3, clientY: innerHeight - 3 }));
        }, titre);
      }
      vu = await menu(k);
      assert.equal(vu.nombre, 1);
      assert.deepEqual(vu.entrees, ENTREES[langue].filter((_, i) => i !== 3));
      const [largeur, hauteur] = vu.fenetre;
      assert.deepEqual(vu.cadre.slice(0, 2), [largeur - 200, hauteur - 160]);
      assert.ok(vu.cadre[2] <= largeur && vu.cadre[3] <= hauteur, `${vu.cadre} in ${vu.fenetre}`);
      const ailleurs = await k.page.locator('#livre-titre').boundingBox();
      await k.page.mouse.click(ailleurs.x + 5, ailleurs.y + 5);
      assert.equal(await menu(k), null);
      assert.deepEqual(await appels(k), []);
      await finir(k);
    });
  }
});

test('the context menu’s entries act on their node; Delete sends the branch to the trash', async (t) => {
  const k = await ouvrir(t);
  const id = (titre) => k.evaluer((t) => window.__atelier.idDe(t), titre);
  const choisirDansMenu = async (titre, entree) => {
    await ligne(k, titre).click({ button: 'right' });
    await k.page.getByRole('menuitem', { name: entree }).click();
    assert.equal(await menu(k), null, entree);
    await attendre(k);
  };
  const [s1, s2, c2] = [await id('Scène 1'), await id('Scène 2'), await id('Chapitre 2')];
  await choisirDansMenu('Scène 1', 'Descendre (Alt+↓)');
  await choisirDansMenu('Scène 1', 'Monter (Alt+↑)');
  await choisirDansMenu('Scène 2', 'Fusionner avec la suivante (Ctrl+Maj+J)');
  await choisirDansMenu('Scène 2', 'Renommer');
  assert.equal(await k.evaluer(() => document.activeElement.className), 'renommer');
  await k.page.keyboard.press('Escape');
  await choisirDansMenu('Chapitre 2', 'Supprimer');
  await ligne(k, 'Scène 2').focus();
  await k.page.keyboard.press('Delete');
  await attendre(k);
  assert.deepEqual((await appels(k)).map(([nom]) => nom), ['deplacer', 'deplacer', 'fusionner', 'supprimer', 'supprimer']);
  assert.deepEqual((await appels(k)).slice(2, 3), [['fusionner', s2]]);
  assert.deepEqual((await envoyees(k, 'supprimer_noeud')).map((a) => a.id), [c2, s2]);
  const corbeille = await k.evaluer(() => window.korvex.invoke('corbeille', {}));
  assert.deepEqual(corbeille.map((e) => [e.titre, e.mots]).sort(), [['Chapitre 2', 1234], ['Scène 2', 0]]);
  assert.deepEqual(await plan(k), ['▾ Partie 1 12', '  ▾ Chapitre 1 12', '    · Scène 1 12']);
  assert.equal(s1, await id('Scène 1'));
  await finir(k);
});

// Drags the row `de` with the mouse to `vers` (in its upper or lower quarter), reads the marks
// shown over the target, and drops there.
async function glisser(k, de, vers, moitie = 'haut') {
  const source = await ligne(k, de).boundingBox();
  const cible = await ligne(k, vers).boundingBox();
  await k.page.mouse.move(source.x + 40, source.y + source.height / 2);
  await k.page.mouse.down();
  const y = cible.y + (moitie === 'haut' ? cible.height / 4 : (cible.height * 3) / 4);
  await k.page.mouse.move(cible.x + 40, y, { steps: 5 });
  await k.page.mouse.move(cible.x + 41, y);
  const marques = await k.evaluer(() =>
    [...document.querySelectorAll('#arbre .ligne')]
      .filter((l) => ['avant', 'apres', 'dans', 'glisse'].some((c) => l.classList.contains(c)))
      .map((l) => `${l.querySelector('.titre').textContent}: ${l.className.replace(/ligne|actif/g, '').trim()}`),
  );
  await k.page.mouse.up();
  await attendre(k);
  return marques;
}

test('drag and drop: into a chapter one level up, before or after a row of the same level, nowhere else', async (t) => {
  const k = await ouvrir(t);
  const ids = await k.evaluer(() => Object.fromEntries(window.__atelier.liste.map((n) => [n.titre, n.id])));
  const cas = [
    // [dragged, target, half, marks while over it, move sent, the scenes of each chapter after it]
    ['Scène 1', 'Chapitre 2', 'haut', ['Scène 1: glisse', 'Chapitre 2: dans'], { parentId: ids['Chapitre 2'], index: 1 }, [['Scène 2'], ['Scène 3', 'Scène 1']]],
    ['Scène 1', 'Scène 2', 'haut', ['Scène 2: avant', 'Scène 1: glisse'], { parentId: ids['Chapitre 1'], index: 0 }, [['Scène 1', 'Scène 2'], ['Scène 3']]],
    ['Scène 3', 'Scène 2', 'bas', ['Scène 2: apres', 'Scène 3: glisse'], { parentId: ids['Chapitre 1'], index: 2 }, [['Scène 1', 'Scène 2', 'Scène 3'], []]],
    ['Chapitre 2', 'Chapitre 1', 'haut', ['Chapitre 2: glisse', 'Chapitre 1: avant'], { parentId: ids['Partie 1'], index: 0 }, [[], ['Scène 1', 'Scène 2', 'Scène 3']]],
    // Refused: a chapter onto a scene, a scene onto itself, a scene onto the part.
    ['Chapitre 1', 'Scène 2', 'haut', ['Chapitre 1: glisse'], null, [[], ['Scène 1', 'Scène 2', 'Scène 3']]],
    ['Scène 2', 'Scène 2', 'bas', ['Scène 2: glisse'], null, [[], ['Scène 1', 'Scène 2', 'Scène 3']]],
    ['Scène 2', 'Partie 1', 'bas', ['Scène 2: glisse'], null, [[], ['Scène 1', 'Scène 2', 'Scène 3']]],
  ];
  for (const [de, vers, moitie, marques, deplacement, scenes] of cas) {
    const avant = (await envoyees(k, 'deplacer_noeud')).length;
    const vues = await glisser(k, de, vers, moitie);
    assert.deepEqual(vues.sort(), marques.sort(), `${de} → ${vers}`);
    const envoyes = (await envoyees(k, 'deplacer_noeud')).slice(avant).map(({ id, parentId, index }) => ({ id, parentId, index }));
    assert.deepEqual(envoyes, deplacement ? [{ id: ids[de], ...deplacement }] : [], `${de} → ${vers}`);
    assert.deepEqual(await scenesParChapitre(k), scenes, `${de} → ${vers}`);
    // Nothing stays marked after the drop.
    assert.equal(await k.evaluer(() => document.querySelectorAll('#arbre .avant, #arbre .apres, #arbre .dans, #arbre .glisse').length), 0);
  }
  await finir(k);
});

test('a read-only book: no add buttons, the tree still folds and opens its menu', async (t) => {
  const k = await ouvrir(t, { lectureSeule: true });
  assert.equal(await k.evaluer(() => window.__atelier.livre.lecture_seule), true);
  assert.equal(await k.page.locator('#ajouts').isVisible(), false);
  assert.equal(await k.page.locator('#ajouts button').count(), 3);
  await ligne(k, 'Chapitre 1').click();
  assert.equal((await plan(k))[1], '  ▸ Chapitre 1 12');
  await ligne(k, 'Scène 3').click({ button: 'right' });
  assert.equal((await menu(k)).entrees.length, 5);
  await finir(k);
});

test('pictures of the binder in the three schemes, with a drop mark, the renaming field and the menu', async (t) => {
  const k = await ouvrir(t);
  await mkdir(CAPTURES, { recursive: true });
  await k.evaluer(async () => {
    const a = window.__atelier;
    const { invoke } = await import('/commun/pont.js');
    for (const [titre, statut, couleur] of [['Scène 3', 'termine', 'vert'], ['Scène 1', 'a_relire', 'rouge']]) {
      const fiche = await invoke('lire_fiche', { id: a.idDe(titre) });
      await invoke('modifier_fiche', { chemin: a.chemin, id: a.idDe(titre), fiche: { ...fiche, statut, couleur } });
    }
    await invoke('renommer_noeud', { chemin: a.chemin, id: a.idDe('Scène 2'), titre: 'Une scène au titre bien trop long pour la colonne du classeur' });
    await a.recharger();
  });
  await ligne(k, 'Chapitre 2').focus();
  for (const theme of ['clair', 'sombre', 'sepia']) {
    await k.evaluer((th) => (document.documentElement.dataset.theme = th), theme);
    await ligne(k, 'Scène 1').focus();
    await k.page.keyboard.press('F2');
    await k.evaluer(() => document.querySelector('#arbre .ligne[data-niveau="1"]').classList.add('dans'));
    await k.page.locator('.classeur').screenshot({ path: join(CAPTURES, `classeur-${theme}.png`) });
    await k.page.keyboard.press('Escape');
    await ligne(k, 'Scène 3').click({ button: 'right' });
    await k.page.screenshot({ path: join(CAPTURES, `classeur-menu-${theme}.png`), clip: { x: 0, y: 0, width: 520, height: 400 } });
    await k.page.keyboard.press('Escape');
  }
  await finir(k);
});
