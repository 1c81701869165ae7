// The scene editor in Chromium, against the bench: typing with the keyboard under the French and
// English rules, undo, the formatting bar and its shortcuts, pasting from a word processor,
// comment highlights and occurrence selection, freezing, per-scene histories, the text under the
// pointer, the autosave with its retry, and the editor's area as the author sees it.
//
// Each test creates a real book, reads its scene with `lire_noeud`, and builds the editor on the
// page's own `#editeur` inside the workshop screen. The pictures are written to KORVEX_CAPTURES
// (/tmp/korvex-captures by default), outside the repository, to be looked at.

import { after, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdir } from 'node:fs/promises';
import { join } from 'node:path';

import { CAPTURES, lancerChromium, ouvrirPourTest, verifierPropre } from './harnais.mjs';

const navigateur = await lancerChromium();
after(() => navigateur.close());

const LOCALES = { fr: 'fr-FR', en: 'en-GB' };

/**
 * The page in `langue` with a new novel whose scene holds `md`, and the editor built on
 * `#editeur` showing that scene. In the page, `window.__t` holds { ed, r (the display settings
 * the editor reads), modifications, id, chemin, surModification }.
 */
async function ouvrir(t, { langue = 'fr', md = '', contexte = {} } = {}) {
  const k = await ouvrirPourTest(navigateur, t, { cadreSeul: true, locale: LOCALES[langue], animations: true, contexte });
  await k.evaluer(async (texte) => {
    const chemin = `${await korvex.invoke('dossier_livres', {})}/Essai.korvex`;
    const nouveau = { titre: 'Essai', genre: 'roman', objectif_total: null, objectif_niveau0: null, chaine: ['Partie 1', 'Chapitre 1', 'Scène 1'] };
    await korvex.invoke('nouveau_livre', { chemin, nouveau });
    const { id } = (await korvex.invoke('arbre_livre', {})).find((n) => n.niveau === 2);
    if (texte) await korvex.invoke('enregistrer_texte', { chemin, id, titre: 'Scène 1', texteMd: texte });
    document.getElementById('accueil').hidden = true;
    document.getElementById('atelier').hidden = false;
    const { creerEditeur } = await import('/manuscrit/editeur.js');
    const s = { r: { typographie: true, machineAEcrire: false, paragraphe: false }, modifications: 0, id, chemin };
    s.ed = creerEditeur(document.getElementById('editeur'), {
      surModification: () => {
        s.modifications++;
        s.surModification?.();
      },
      reglages: () => s.r,
    });
    s.ed.charger(id, (await korvex.invoke('lire_noeud', { id })).texte_md);
    window.__t = s;
  }, md);
  return k;
}

const markdown = (k) => k.evaluer(() => window.__t.ed.markdown());

/** Focuses the text and puts the caret at its very end. */
async function alaFin(k) {
  await k.evaluer(() => window.__t.ed.focus());
  await k.page.keyboard.press('Control+End');
  await k.page.waitForFunction(() => window.__t.ed.couper()[1] === '');
}

// The editor reads a selection that the keyboard moved when the browser reports the change,
// a moment later: the tests wait for it, as an author's next action always comes after it.

/** Shows `md` as the scene `id` (a new state unless that scene's kept text is `md`). */
const charger = (k, id, md) => k.evaluer(([i, m]) => window.__t.ed.charger(i, m), [id, md]);

test('typing applies the French typography: dialogue dash, narrow spaces, guillemets, apostrophe, ellipsis', async (t) => {
  const k = await ouvrir(t);
  await alaFin(k);
  await k.page.keyboard.type('- Ça va? Il dit "oui" et c\'est tout... Heure: 10:30! Voir https://x.be?a=1');
  assert.equal(
    await markdown(k),
    '—\u00A0Ça va\u202F? Il dit «\u00A0oui\u00A0» et c’est tout… Heure\u00A0: 10:30\u202F! Voir https://x.be?a=1',
  );
  assert.ok((await k.evaluer(() => window.__t.modifications)) > 0);
  await verifierPropre(k);
});

test('typing applies the English quotes and dashes, and nothing when the setting is off', async (t) => {
  const k = await ouvrir(t, { langue: 'en' });
  await alaFin(k);
  await k.page.keyboard.type('"Hello," she said. It\'s \'fine\'--really...');
  assert.equal(await markdown(k), '“Hello,” she said. It’s ‘fine’—really…');

  await k.evaluer(() => {
    window.__t.r.typographie = false;
  });
  await k.page.keyboard.press('Enter');
  await k.page.keyboard.type('"Plain"--as typed...');
  assert.equal(await markdown(k), '“Hello,” she said. It’s ‘fine’—really…\n\n"Plain"--as typed...');
  await verifierPropre(k);
});

test('one undo takes back an automatic replacement whole, and redo gives it again', async (t) => {
  // A no-break space that ends a paragraph is written as a reference, which the parser keeps.
  const cas = [
    ['fr', '\\-', ' ', '—&#160;'],
    ['fr', 'Vraiment', '?', 'Vraiment\u202F?'],
    ['en', 'word-', '-', 'word—'],
  ];
  for (const [langue, md, touche, apres] of cas) {
    const k = await ouvrir(t, { langue, md });
    await alaFin(k);
    await k.page.keyboard.type(touche);
    assert.equal(await markdown(k), apres, `${langue} ${md}`);
    await k.page.keyboard.press('Control+z');
    assert.equal(await markdown(k), md, `${langue} ${md}`);
    await k.page.keyboard.press('Control+y');
    assert.equal(await markdown(k), apres, `${langue} ${md}`);
    await verifierPropre(k);
  }
});

test('the formatting bar and the shortcuts give italics, bold, headings, quotations and scene breaks', async (t) => {
  for (const langue of ['fr', 'en']) {
    const k = await ouvrir(t, { langue });
    const barre = await k.evaluer(() => {
      const b = document.querySelector('#editeur > .barre-format');
      return {
        role: b.getAttribute('role'),
        nom: b.getAttribute('aria-label'),
        ordre: [...b.children].map((e) => e === document.querySelector('#editeur > .texte')),
        boutons: [...b.querySelectorAll('button.discret')].map((x) => [x.dataset.commande, x.title, x.getAttribute('aria-label'), x.textContent]),
        suivant: b.nextElementSibling.className,
      };
    });
    const etiquettes = langue === 'fr' ? ['I', 'G', 'T', '¶', '«»', '⁂'] : ['I', 'B', 'T', '¶', '“”', '⁂'];
    const titres =
      langue === 'fr'
        ? ['Italique (Ctrl+I)', 'Gras (Ctrl+B)', 'Titre (Ctrl+Alt+2)', 'Texte normal (Ctrl+Alt+0)', 'Citation (Ctrl+Maj+Q)', 'Séparateur de scène (Ctrl+Maj+Entrée)']
        : ['Italic (Ctrl+I)', 'Bold (Ctrl+B)', 'Heading (Ctrl+Alt+2)', 'Normal text (Ctrl+Alt+0)', 'Quote (Ctrl+Shift+Q)', 'Scene break (Ctrl+Shift+Enter)'];
    const noms = ['italique', 'gras', 'titre', 'paragraphe', 'citation', 'separateur'];
    assert.deepEqual(barre, {
      role: 'toolbar',
      nom: langue === 'fr' ? 'Mise en forme' : 'Formatting',
      ordre: [false, false, false, false, false, false],
      boutons: noms.map((n, i) => [n, titres[i], titres[i], etiquettes[i]]),
      suivant: 'texte',
    });

    // Each case starts from "Un deux trois" with "deux" selected, and acts once by the bar and
    // once by the key.
    const cas = [
      ['italique', 'Control+i', 'Un deux trois', 'Un *deux* trois'],
      ['gras', 'Control+b', 'Un deux trois', 'Un **deux** trois'],
      ['titre', 'Control+Alt+2', 'Un deux trois', '## Un deux trois'],
      ['paragraphe', 'Control+Alt+0', '## Un deux trois', 'Un deux trois'],
      ['citation', 'Control+Shift+Q', 'Un deux trois', '> Un deux trois'],
    ];
    let id = 100;
    for (const [nom, touches, md, attendu] of cas) {
      for (const par of ['barre', 'touches']) {
        await charger(k, ++id, md);
        assert.ok(await k.evaluer(() => window.__t.ed.selectionnerOccurrence('deux')));
        if (par === 'barre') await k.page.dispatchEvent(`.barre-format button[data-commande="${nom}"]`, 'mousedown');
        else await k.page.keyboard.press(touches);
        assert.equal(await markdown(k), attendu, `${nom} ${par}`);
        // The text keeps the focus and the selection.
        assert.deepEqual(
          await k.evaluer(() => [document.activeElement.classList.contains('prose'), window.getSelection().toString()]),
          [true, 'deux'],
          `${nom} ${par}`,
        );
      }
    }
    // The scene break at the end of the text, then typing goes on below it.
    for (const par of ['barre', 'touches']) {
      await charger(k, ++id, 'Fin du passage.');
      await alaFin(k);
      if (par === 'barre') await k.page.dispatchEvent('.barre-format button[data-commande="separateur"]', 'mousedown');
      else await k.page.keyboard.press('Control+Shift+Enter');
      await k.page.keyboard.type('Suite');
      assert.equal(await markdown(k), 'Fin du passage.\n\n---\n\nSuite', par);
    }
    // In the middle of a paragraph, the break cuts it in two.
    await charger(k, ++id, 'Avant.Après.');
    await k.evaluer(() => window.__t.ed.selectionnerOccurrence('Après'));
    await k.page.keyboard.press('Control+Shift+Enter');
    assert.equal(await markdown(k), 'Avant.\n\n---\n\n.');
    await verifierPropre(k);
  }
});

test('pasting from a word processor keeps the text, italics and bold, and nothing reaches the page', async (t) => {
  for (const langue of ['fr', 'en']) {
    const k = await ouvrir(t, { langue });
    const demandes = [];
    k.page.on('request', (r) => demandes.push(r.url()));
    await alaFin(k);
    const html =
      '<html><head><style>p { color: red }</style><meta charset="utf-8"></head><body><!--StartFragment-->' +
      '<p class="MsoNormal">Il <span style="font-style: italic">marchait</span> vers ' +
      '<span style="font-weight:700">la mer</span>.<img src="/fuite-image.png" onerror="window.__fuite = 1"></p>' +
      '<table><tbody><tr><td>Cellule un</td><td>Cellule deux</td></tr></tbody></table>' +
      '<p><a href="javascript:window.__fuite = 2">Un lien</a> et <a href="https://exemple.org/">un autre</a>.</p>' +
      '<script>window.__fuite = 3</script><!--EndFragment--></body></html>';
    await k.evaluer((h) => {
      const donnees = new DataTransfer();
      donnees.setData('text/html', h);
      donnees.setData('text/plain', 'texte seul');
      const e = new ClipboardEvent('paste', { clipboardData: donnees, bubbles: true, cancelable: true });
      window.__t.ed.racine().dispatchEvent(e);
    }, html);
    assert.equal(
      await markdown(k),
      'Il *marchait* vers **la mer**.\n\nCellule un\n\nCellule deux\n\nUn lien et [un autre](https://exemple.org/).',
      langue,
    );
    assert.deepEqual(
      await k.evaluer(() => [window.__fuite ?? null, document.querySelectorAll('.prose img, .prose table, .prose a[href^="javascript"]').length]),
      [null, 0],
    );
    assert.deepEqual(demandes.filter((u) => u.includes('fuite')), []);
    await verifierPropre(k);
  }
});

test('comments are highlighted at their rank, and an occurrence can be selected under the search options', async (t) => {
  const k = await ouvrir(t, { md: 'le chat et le chat et le chat\n\nFin.' });
  const surlignes = () =>
    k.evaluer(() =>
      [...document.querySelectorAll('.prose .commente')].map((e) => {
        const r = document.createRange();
        r.setStart(e.closest('p'), 0);
        r.setEndBefore(e);
        return [e.dataset.commentaire, r.toString().length, e.textContent];
      }),
    );
  await k.evaluer(() =>
    window.__t.ed.commentaires([
      { id: 7, extrait: 'le chat', rang: 1, resolu: false },
      { id: 8, extrait: 'et', rang: 5, resolu: false },
      { id: 9, extrait: 'et', rang: 0, resolu: true },
      { id: 10, extrait: 'le chien', rang: 0, resolu: false },
      { id: 11, extrait: 'chat\nFin', rang: 0, resolu: false },
    ]),
  );
  assert.deepEqual(await surlignes(), [
    ['7', 11, 'le chat'],
    ['8', 19, 'et'],
    ['11', 25, 'chat'],
    ['11', 0, 'Fin'],
  ]);
  // The highlights do not enter the text, its history or its changes.
  assert.equal(await markdown(k), 'le chat et le chat et le chat\n\nFin.');
  assert.equal(await k.evaluer(() => window.__t.modifications), 0);

  // Typing before a passage moves its highlight with it.
  await k.evaluer(() => window.__t.ed.focus());
  await k.page.keyboard.press('Control+Home');
  await k.page.keyboard.type('Oui, ');
  assert.deepEqual((await surlignes()).slice(0, 2), [['7', 16, 'le chat'], ['8', 24, 'et']]);
  await k.page.keyboard.press('Control+z');
  assert.deepEqual((await surlignes()).slice(0, 2), [['7', 11, 'le chat'], ['8', 19, 'et']]);

  const selection = () => k.evaluer(() => [window.getSelection().toString(), window.__t.ed.selectionPourCommentaire()]);
  const options = { casse: false, mot_entier: true, sans_accents: false };
  assert.equal(await k.evaluer((o) => window.__t.ed.selectionnerOccurrence('LE CHAT', o, 2), options), true);
  assert.deepEqual(await selection(), ['le chat', { extrait: 'le chat', rang: 2 }]);
  for (const [motif, o, rang] of [['chien', undefined, 0], ['chat', undefined, 3], ['Le chat', undefined, 0], ['cha', options, 0]]) {
    assert.equal(await k.evaluer(([m, x, r]) => window.__t.ed.selectionnerOccurrence(m, x, r), [motif, o, rang]), false, motif);
    assert.deepEqual(await selection(), ['le chat', { extrait: 'le chat', rang: 2 }], motif);
  }
  // Across two blocks, the passage holds a line feed; an empty selection gives nothing.
  await k.page.keyboard.press('Control+a');
  assert.deepEqual((await selection())[1], { extrait: 'le chat et le chat et le chat\nFin.', rang: 0 });
  await k.page.keyboard.press('End');
  await k.page.waitForFunction(() => window.__t.ed.selectionPourCommentaire() === null);
  await verifierPropre(k);
});

test('a frozen editor refuses typing and the bar, and takes them again once freed', async (t) => {
  const k = await ouvrir(t, { md: 'Texte' });
  await alaFin(k);
  await k.evaluer(() => window.__t.ed.figer(true));
  await k.page.keyboard.type('abc');
  await k.page.keyboard.press('Control+b');
  await k.page.dispatchEvent('.barre-format button[data-commande="titre"]', 'mousedown');
  assert.deepEqual(
    [await markdown(k), await k.evaluer(() => [window.__t.modifications, window.__t.ed.racine().contentEditable])],
    ['Texte', [0, 'false']],
  );
  await k.evaluer(() => window.__t.ed.figer(false));
  await alaFin(k);
  await k.page.keyboard.type(' suite');
  assert.equal(await markdown(k), 'Texte suite');
  await verifierPropre(k);
});

test('each scene keeps its undo history while its stored text is unchanged, and starts anew otherwise', async (t) => {
  const k = await ouvrir(t, { md: 'Première scène.' });
  const id = await k.evaluer(() => window.__t.id);
  await alaFin(k);
  await k.page.keyboard.type(' Ajout.');
  const ecrit = await markdown(k);
  assert.equal(ecrit, 'Première scène. Ajout.');

  await charger(k, 999, 'Autre scène.');
  assert.equal(await markdown(k), 'Autre scène.');
  // Back with the text as it was stored: the history goes on.
  await charger(k, id, ecrit);
  await alaFin(k);
  await k.page.keyboard.press('Control+z');
  assert.equal(await markdown(k), 'Première scène.');
  // Back with a text changed meanwhile (a return to a version): a new history.
  await charger(k, 999, 'Autre scène.');
  await charger(k, id, 'Texte revenu.');
  await alaFin(k);
  await k.page.keyboard.press('Control+z');
  assert.equal(await markdown(k), 'Texte revenu.');
  // A forgotten scene starts anew even with the same text.
  await k.page.keyboard.type(' Encore.');
  await k.evaluer((i) => window.__t.ed.oublier(i), id);
  await charger(k, 999, 'Autre scène.');
  await charger(k, id, 'Texte revenu. Encore.');
  await alaFin(k);
  await k.page.keyboard.press('Control+z');
  assert.equal(await markdown(k), 'Texte revenu. Encore.');
  // Without Markdown, the empty text.
  await charger(k, 1000, null);
  assert.equal(await markdown(k), '');
  await verifierPropre(k);
});

test('the text under the pointer, the word count, the split at the caret and the current block', async (t) => {
  const k = await ouvrir(t, { md: 'Première ligne.\n\nUne *seconde*\\\nligne ici.' });
  const point = await k.evaluer(() => {
    const p = document.querySelectorAll('.prose p')[1].getBoundingClientRect();
    return { x: p.left + 1, y: p.top + p.height / 4 };
  });
  assert.deepEqual(await k.evaluer(({ x, y }) => window.__t.ed.texteAuPoint(x, y), point), {
    texte: 'Une seconde\nligne ici.',
    decalage: 0,
  });
  assert.equal(await k.evaluer(() => window.__t.ed.texteAuPoint(1, 1)), null);
  // Over either half of a character, the offset is the one before that character ("e" of "Une").
  for (const part of [0.25, 0.75]) {
    const surE = await k.evaluer((part) => {
      const texte = document.querySelectorAll('.prose p')[1].firstChild;
      const r = document.createRange();
      r.setStart(texte, 2);
      r.setEnd(texte, 3);
      const b = r.getBoundingClientRect();
      return { x: b.left + b.width * part, y: b.top + b.height / 2 };
    }, part);
    assert.equal((await k.evaluer(({ x, y }) => window.__t.ed.texteAuPoint(x, y), surE)).decalage, 2, `part ${part}`);
  }
  assert.equal(await k.evaluer(() => window.__t.ed.mots()), 6);

  await k.evaluer(() => window.__t.ed.selectionnerOccurrence('conde'));
  assert.deepEqual(await k.evaluer(() => window.__t.ed.couper()), ['Première ligne.\n\nUne *se*', '*conde*\\\nligne ici.']);
  const courants = () => k.evaluer(() => [...document.querySelectorAll('.prose > .courant')].map((e) => e.textContent));
  assert.deepEqual(await courants(), ['Une secondeligne ici.']);
  await k.page.click('.prose p >> nth=0');
  await k.page.waitForFunction(() => !window.__t.ed.couper()[0].includes('Une'));
  assert.deepEqual(await courants(), ['Première ligne.']);

  const attributs = () =>
    k.evaluer(() => {
      const r = window.__t.ed.racine();
      const noms = ['spellcheck', 'lang', 'aria-multiline', 'role'];
      return [r.classList.contains('prose'), r.classList.contains('focus-paragraphe'), ...noms.map((n) => r.getAttribute(n))];
    });
  assert.deepEqual(await attributs(), [true, false, 'true', 'fr', 'true', 'textbox']);
  await k.evaluer(() => {
    window.__t.r.paragraphe = true;
    window.__t.ed.actualiser();
  });
  assert.deepEqual(await attributs(), [true, true, 'true', 'fr', 'true', 'textbox']);
  await verifierPropre(k);
});

test('typewriter mode keeps the caret line in the middle of the page', async (t) => {
  const paragraphes = Array.from({ length: 60 }, (_, i) => `Paragraphe ${i + 1} de la scène.`).join('\n\n');
  const k = await ouvrir(t, { md: paragraphes });
  await k.evaluer(() => {
    window.__t.r.machineAEcrire = true;
  });
  await alaFin(k);
  await k.page.keyboard.type(' Fin');
  const ecart = await k.evaluer(() => {
    const page = document.querySelector('#vue-ecrire');
    const s = window.getSelection().getRangeAt(0).getBoundingClientRect();
    return Math.abs(s.top - (page.getBoundingClientRect().top + page.clientHeight / 2));
  });
  assert.ok(ecart < 2, `the caret is ${ecart} px from the middle`);
  await verifierPropre(k);
});

test('typing is saved after the delay, and a failed save is retried until nothing is lost', async (t) => {
  const k = await ouvrir(t);
  // The workshop's autosave: one timer, 1000 ms after the last change, 3000 ms after a failure.
  // The sends go first to a path that is not the open book's, which the backend refuses.
  await k.evaluer(async () => {
    const { creerEnregistreur } = await import('/manuscrit/enregistreur.js');
    const s = window.__t;
    s.cheminEnvoi = `${s.chemin}.ailleurs`;
    s.statut = 'enregistre';
    const file = creerEnregistreur({
      envoyer: (id, titre, md) => korvex.invoke('enregistrer_texte', { chemin: s.cheminEnvoi, id, titre, texteMd: md }),
      lireScene: (id) => (id === s.id ? { titre: 'Scène 1', md: s.ed.markdown() } : null),
    });
    let minuterie = null;
    async function enregistrer() {
      clearTimeout(minuterie);
      if (await file.vider()) {
        if (!file.enAttente()) s.statut = 'enregistre';
      } else {
        s.statut = 'erreur';
        minuterie = setTimeout(enregistrer, 3000);
      }
    }
    s.surModification = () => {
      file.marquer(s.id);
      s.statut = 'modifie';
      clearTimeout(minuterie);
      minuterie = setTimeout(enregistrer, 1000);
    };
  });
  const statut = (attendu) => k.page.waitForFunction((a) => window.__t.statut === a, attendu);
  const envois = async () =>
    (await k.commandes()).filter((c) => c.nom === 'enregistrer_texte' && c.args.titre === 'Scène 1').map((c) => ('ok' in c ? c.args.texteMd : 'échec'));

  await alaFin(k);
  await k.page.keyboard.type('Premier jet');
  assert.equal(await k.evaluer(() => window.__t.statut), 'modifie');
  await statut('erreur');
  // Typing on during the failure: the next send carries the newest text.
  await k.page.keyboard.type(', et la suite');
  await statut('modifie');
  await statut('erreur');
  await k.evaluer(() => {
    window.__t.cheminEnvoi = window.__t.chemin;
  });
  await statut('enregistre');
  assert.deepEqual(await envois(), ['échec', 'échec', 'Premier jet, et la suite']);
  const id = await k.evaluer(() => window.__t.id);
  assert.deepEqual(await k.banc.invoquer('lire_noeud', { id }).then((r) => r.ok.texte_md), 'Premier jet, et la suite');
  await verifierPropre(k);
});

test('the editor area: book text holding HTML shows as text, no accessibility fault, in the three schemes', async (t) => {
  await mkdir(CAPTURES, { recursive: true });
  for (const langue of ['fr', 'en']) {
    const md =
      '## Chapitre premier\n\nIl *marchait* vers **la mer**, <b>x</b> <img src=x onerror=alert(1)>.\n\n' +
      '> Une citation du vieux marin.\n\n---\n\nLe chat dormait.';
    // Without motion: the bar's fade would otherwise be measured half-way.
    const k = await ouvrir(t, { langue, md, contexte: { reducedMotion: 'reduce' } });
    assert.deepEqual(
      await k.evaluer(() => {
        const p = document.querySelectorAll('.prose p')[0];
        return [p.textContent, document.querySelectorAll('.prose b, .prose img').length];
      }),
      ['Il marchait vers la mer, <b>x</b> <img src=x onerror=alert(1)>.', 0],
    );
    await k.evaluer(() => window.__t.ed.commentaires([{ id: 1, extrait: 'Le chat', rang: 0, resolu: false }]));
    await k.evaluer(() => window.__t.ed.selectionnerOccurrence('mer'));
    assert.deepEqual(await k.auditer('#editeur'), [], langue);
    for (const theme of ['clair', 'sombre', 'sepia']) {
      await k.evaluer((th) => {
        document.documentElement.dataset.theme = th;
      }, theme);
      assert.deepEqual(await k.auditer('#editeur'), [], `${langue} ${theme}`);
      await k.page.hover('#vue-ecrire');
      await k.page.screenshot({ path: join(CAPTURES, `editeur-${langue}-${theme}.png`) });
    }
    await verifierPropre(k);
  }
});
