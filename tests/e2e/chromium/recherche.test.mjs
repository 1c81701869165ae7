// The search panel in the assembled page, in Chromium against the bench with a real book: the
// entry module opens the book, Ctrl+Shift+F opens the panel, and every replace is checked in the
// book as the bench reads it.
//
// The book, made through the bench before the page opens it (a novel):
//
//   Partie 1 ── Chapitre 1 ── Scène 1   "Le chat dort."  (open in the editor)
//                         └── Scène 2   (a title holding HTML) two paragraphs, four "chat"
//   a character "Gros chat", a place "Château", a note without title and a note whose title
//   holds HTML, each naming a "chat".
//
// A save that fails is a save the bench answers with an error: the test intercepts the page's
// `enregistrer_texte` requests while `panne` is on. Screenshots go to KORVEX_CAPTURES
// (/tmp/korvex-captures by default), outside the repository.

import { after, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdir } from 'node:fs/promises';
import { join } from 'node:path';

import { CAPTURES, LANGUES, MOMENT, lancerChromium, lireTextes, ouvrirPourTest, tenirAilleurs, verifierPropre } from './harnais.mjs';

const navigateur = await lancerChromium();
after(() => navigateur.close());

const TEXTES = await lireTextes();
const HTML = '<img src=x onerror=alert(1)>';
const GRAS = '<b>x</b>';
const TITRE2 = `Scène ${GRAS} ${HTML}`;
const PARAGRAPHE1 = 'Un chat noir passe devant la fenêtre du salon.';
const PARAGRAPHE2 = 'Le chat revient, puis le chaton. Château.';
const TEXTE2 = `${PARAGRAPHE1}\n\n${PARAGRAPHE2}`;

/**
 * The page started by its entry module, with the book above opened through the open button;
 * `texte1` stands in place of scene 1's text; `lectureSeule` opens it read-only, as held by
 * another computer. Answers { k, chemin, ids, T, banc, panne(oui) }.
 */
async function ouvrirLivre(t, locale = 'fr-FR', { hauteur = 860, texte1 = 'Le chat dort.', lectureSeule = false } = {}) {
  const k = await ouvrirPourTest(navigateur, t, { locale, contexte: { viewport: { width: 1280, height: hauteur } }, horloge: MOMENT, conseilVu: true });
  const banc = k.bancOk;
  const T = TEXTES[locale.slice(0, 2)];
  const chemin = join(k.banc.dossiers.home, 'Roman.korvex');
  await banc('nouveau_livre', { chemin, nouveau: { titre: 'Roman', genre: 'roman', chaine: ['Partie 1', 'Chapitre 1', 'Scène 1'] } });
  const depart = await banc('arbre_livre');
  const chapitre = depart.find((n) => n.titre === 'Chapitre 1').id;
  const scene1 = depart.find((n) => n.titre === 'Scène 1').id;
  const scene2 = await banc('ajouter_noeud', { chemin, parentId: chapitre, apresId: scene1, titres: [TITRE2] });
  await banc('enregistrer_texte', { chemin, id: scene1, titre: 'Scène 1', texteMd: texte1 });
  await banc('enregistrer_texte', { chemin, id: scene2, titre: TITRE2, texteMd: TEXTE2 });
  await banc('ajouter_personnage', { chemin, nom: 'Gros chat' });
  await banc('ajouter_element', { chemin, sorte: 'lieu', nom: 'Château' });
  for (const [titre, texte] of [['', 'Nourrir le chat.'], [`Carnet ${GRAS}`, `Un chat ${HTML}.`]]) {
    const id = await banc('ajouter_note', { chemin, titre });
    await banc('modifier_note', { chemin, note: { id, titre, texte, etiquettes: [], liens: [] } });
  }
  await banc('fermer_livre');

  let panne = false;
  await k.page.route('**/invoke/enregistrer_texte', (route) =>
    panne
      ? route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify({ erreur: 'disque plein' }) })
      : route.continue(),
  );
  if (lectureSeule) {
    // Another computer holds the book: it opens read-only.
    await tenirAilleurs(t, chemin);
  }
  await k.repondre(chemin);
  await k.page.click('#btn-ouvrir');
  if (lectureSeule) await k.page.click(`dialog.fenetre-choix button:text-is("${T['verrou.lecture_seule']}")`);
  await k.page.waitForFunction(() => document.getElementById('titre-scene').value === 'Scène 1' && !document.getElementById('atelier').hidden);
  await k.auRepos();
  return {
    k,
    chemin,
    ids: { scene1, scene2 },
    T,
    banc,
    panne: (oui) => {
      panne = oui;
    },
  };
}

/** The number of `rechercher` the page sent that have been answered. */
const repondues = (k) => k.evaluer(() => window.__banc.commandes.filter((c) => c.nom === 'rechercher' && ('ok' in c || 'erreur' in c)).length);

/** Waits until `n` searches have been answered and the page has drawn what came back. */
async function attendreRecherches(k, n) {
  await k.page.waitForFunction((n) => window.__banc.commandes.filter((c) => c.nom === 'rechercher' && ('ok' in c || 'erreur' in c)).length >= n, n);
  await k.evaluer(() => new Promise((r) => setTimeout(r, 0)));
}

/** Opens the panel with the keyboard, from the editor. */
async function ouvrirPanneau(k) {
  await k.page.keyboard.press('Control+Shift+F');
  await k.page.waitForFunction(() => !document.getElementById('panneau-recherche').hidden);
}

/** Types `texte` as the query (one input event) and waits for the delayed search's answer. */
async function chercher(k, texte) {
  const n = await repondues(k);
  await k.page.fill('#recherche-texte', texte);
  await attendreRecherches(k, n + 1);
}

/** Ticks or unticks an option box and waits for the search it starts. */
async function basculer(k, id) {
  const n = await repondues(k);
  await k.page.click(`#${id}`);
  await attendreRecherches(k, n + 1);
}

/**
 * The panel as the author reads it: the status line, the groups as [heading, rows] where a row
 * is its left mark ("☑", "☐" or "·" with its tooltip) and its button's text with the hit as
 * [hit] or, replaced, as -hit-+replacement+; and the replace button as [text, disabled].
 */
const lirePanneau = (k) =>
  k.evaluer(() => {
    const texte = (n) => {
      if (n.nodeType === Node.TEXT_NODE) return n.textContent;
      const dedans = [...n.childNodes].map(texte).join('');
      return { MARK: `[${dedans}]`, DEL: `-${dedans}-`, INS: `+${dedans}+` }[n.nodeName] ?? dedans;
    };
    const gauche = (li) => {
      const c = li.querySelector('input[type="checkbox"]');
      if (c) return c.checked ? '☑' : '☐';
      const p = li.querySelector('.fixe');
      return `${p.textContent} ${p.title}`;
    };
    const bouton = document.getElementById('btn-remplacer');
    return {
      resume: document.getElementById('recherche-resume').textContent,
      groupes: [...document.querySelectorAll('#recherche-resultats section')].map((s) => [
        s.querySelector('h3').textContent,
        [...s.querySelectorAll('li')].map((li) => [gauche(li), texte(li.querySelector('button.coup'))]),
      ]),
      bouton: [bouton.textContent, bouton.disabled],
    };
  });

/** The editor's selected text and the number of characters of the text before it. */
const selectionEditeur = (k) =>
  k.evaluer(() => {
    const s = getSelection();
    const texte = document.querySelector('#editeur .texte');
    if (s.rangeCount === 0 || !texte.contains(s.anchorNode)) return null;
    const r = s.getRangeAt(0);
    const avant = document.createRange();
    avant.setStart(texte, 0);
    avant.setEnd(r.startContainer, r.startOffset);
    return [s.toString(), avant.toString().length];
  });

const texteEditeur = (k) => k.evaluer(() => document.querySelector('#editeur .texte').textContent);
const editeurFige = (k) =>
  k.evaluer(() => document.querySelector('#editeur [contenteditable]').getAttribute('contenteditable') === 'false' && document.getElementById('titre-scene').readOnly);
const dialogues = async (k, op) => (await k.journal()).filter((j) => j.op === op).map((j) => j.args);

/** The rows of the panel for the default query "chat", as `lirePanneau` reads them. */
function lignesChat(T, { casse = false, mot = false, accents = true } = {}) {
  const champ = (cle) => T[`recherche.champ_${cle}`];
  const garder = (mot_, majuscule, accentue) => !(mot && !mot_) && !(casse && majuscule) && !(!accents && accentue);
  const coupsScene2 = [
    // Forty characters of context at most on each side, "…" when there may be more.
    [`${champ('texte')} Un [chat] noir passe devant la fenêtre du salon.\n…`, true, false, false],
    [`${champ('texte')} …ir passe devant la fenêtre du salon.\nLe [chat] revient, puis le chaton. Château.`, true, false, false],
    [`${champ('texte')} …être du salon.\nLe chat revient, puis le [chat]on. Château.`, false, false, false],
    [`${champ('texte')} …salon.\nLe chat revient, puis le chaton. [Chât]eau.`, false, true, true],
  ];
  const groupes = [
    ['Scène 1', [['☑', `${champ('texte')} Le [chat] dort.`]]],
    [TITRE2, coupsScene2.filter(([, m, c, a]) => garder(m, c, a)).map(([l]) => ['☑', l])],
    [T['recherche.personnage'].replace('{nom}', 'Gros chat'), [[`· ${T['recherche.fiche_seule']}`, `${champ('nom')} Gros [chat]`]]],
    [T['recherche.element'].replace('{nom}', 'Château'), garder(false, true, true) ? [[`· ${T['recherche.fiche_seule']}`, `${champ('nom')} [Chât]eau`]] : []],
    [T['recherche.note'].replace('{nom}', T['notes.sans_titre']), [[`· ${T['recherche.note_seule']}`, `${champ('note_texte')} Nourrir le [chat].`]]],
    [T['recherche.note'].replace('{nom}', `Carnet ${GRAS}`), [[`· ${T['recherche.note_seule']}`, `${champ('note_texte')} Un [chat] ${HTML}.`]]],
  ];
  return groupes.filter(([, lignes]) => lignes.length > 0);
}

for (const [langue, locale] of LANGUES) {
  test(`a query shows the hits grouped by owner, as text; the options change them; a blank query clears them (${langue})`, async (t) => {
    const { k, T } = await ouvrirLivre(t, locale);
    await ouvrirPanneau(k);
    assert.equal(await k.evaluer(() => document.activeElement.id), 'recherche-texte');
    assert.equal(await k.evaluer(() => document.body.classList.contains('avec-recherche')), true);
    await chercher(k, 'chat');
    const nombre = (n) => T['recherche.nombre'].replace('{n}', String(n));
    const bouton = (n) => [T['recherche.remplacer_n'].replace('{n}', String(n)), n === 0];
    assert.deepEqual(await lirePanneau(k), { resume: nombre(9), groupes: lignesChat(T), bouton: bouton(5) });
    // Titles, names and context holding markup are shown as text.
    assert.equal(await k.evaluer(() => document.querySelector('#recherche-resultats img, #recherche-resultats b')), null);

    const cas = [
      ['recherche-casse', { casse: true }, 7, 4],
      ['recherche-casse', {}, 9, 5],
      ['recherche-mot', { mot: true }, 6, 3],
      ['recherche-accents', { mot: true, accents: false }, 6, 3],
      ['recherche-mot', { accents: false }, 7, 4],
    ];
    for (const [id, options, n, remplacables] of cas) {
      await basculer(k, id);
      assert.deepEqual(await lirePanneau(k), { resume: nombre(n), groupes: lignesChat(T, options), bouton: bouton(remplacables) }, `${id} ${JSON.stringify(options)}`);
    }
    const envoyees = (await k.envoyes('rechercher')).map((c) => c.args);
    assert.deepEqual(envoyees.at(-1), { requete: 'chat', options: { casse: false, mot_entier: false, sans_accents: false } });

    await chercher(k, 'zèbre');
    assert.deepEqual(await lirePanneau(k), { resume: T['recherche.aucun'], groupes: [], bouton: bouton(0) });

    // A blank query clears the list and the status line without asking the backend.
    const avant = (await k.envoyes('rechercher')).length;
    await k.page.fill('#recherche-texte', '   ');
    await k.page.press('#recherche-texte', 'Enter');
    await k.page.waitForFunction(() => document.getElementById('recherche-resume').textContent === '');
    assert.deepEqual(await lirePanneau(k), { resume: '', groupes: [], bouton: bouton(0) });
    assert.equal((await k.envoyes('rechercher')).length, avant);
    await verifierPropre(k, '#panneau-recherche');
  });
}

/** The button of the `i`-th hit shown (from 0). */
const coup = (k, i) => k.page.locator('#recherche-resultats button.coup').nth(i);

test('a scene hit selects exactly its occurrence; once the text changed there it says so and selects nothing', async (t) => {
  const { k, T } = await ouvrirLivre(t);
  await ouvrirPanneau(k);
  await chercher(k, 'chat');
  // Hit 2 is the second "chat" of scene 2, after a paragraph break, its context cut at 40 characters.
  await coup(k, 2).click();
  await k.page.waitForFunction(() => getSelection().toString() === 'chat');
  assert.equal(await k.evaluer(() => document.getElementById('titre-scene').value), TITRE2);
  const rang1 = PARAGRAPHE1.length + 'Le '.length;
  assert.deepEqual(await selectionEditeur(k), ['chat', rang1]);

  const original = await texteEditeur(k);
  const changeMessages = async () => (await dialogues(k, 'dialogue.message')).filter(([texte]) => texte === T['recherche.texte_change']);
  // [what the author does in the editor after the search, what opening hit 2 then gives]
  const cas = [
    ['a "chat" typed before it: that rank is now another passage', ['Control+Home', 'Un chat. '], null],
    ['the hit itself retyped in capitals', ['sélection', 'CHAT'], null],
    ['words typed long before it, beyond its context', ['Control+Home', 'Ah. '], ['chat', rang1 + 'Ah. '.length]],
    ['words typed after it', ['Control+End', ' Fin'], ['chat', rang1]],
  ];
  for (const [nom, [ou, texte], attendu] of cas) {
    if (ou === 'sélection') {
      await coup(k, 2).click();
      await k.page.waitForFunction(() => getSelection().toString() === 'chat');
    } else {
      await k.page.click('#editeur .texte');
      await k.page.keyboard.press(ou);
    }
    await k.page.keyboard.type(texte);
    await k.page.click('#editeur .texte p');
    const avant = (await changeMessages()).length;
    if (attendu === null) await k.repondre(null);
    await coup(k, 2).click();
    if (attendu === null) {
      await k.page.waitForFunction(
        ([n, texte]) => window.__banc.journal.filter((j) => j.op === 'dialogue.message' && j.args[0] === texte).length > n,
        [avant, T['recherche.texte_change']],
      );
      assert.deepEqual((await changeMessages()).at(-1), [T['recherche.texte_change'], { title: T['recherche.titre'], kind: 'info' }], nom);
      assert.equal((await selectionEditeur(k))?.[0] ?? '', '', nom);
    } else {
      await k.page.waitForFunction(() => getSelection().toString() === 'chat');
      assert.deepEqual(await selectionEditeur(k), attendu, nom);
      assert.equal((await changeMessages()).length, avant, nom);
    }
    // Back to the text as searched.
    await k.page.click('#editeur .texte');
    for (let i = 0; i < 30 && (await texteEditeur(k)) !== original; i++) await k.page.keyboard.press('Control+z');
    assert.equal(await texteEditeur(k), original, nom);
  }

  // Hits of a character, a card and a note show them in their views.
  for (const [i, vue] of [[5, 'vue-bible'], [6, 'vue-bible'], [7, 'vue-notes']]) {
    await coup(k, i).click();
    await k.page.waitForFunction((v) => !document.getElementById(v).hidden, vue);
    await k.auRepos();
  }
  await verifierPropre(k, '#panneau-recherche');
});

test('every hit of a scene written with headings, lists, quotations, breaks and marks selects its own occurrence', async (t) => {
  const texte1 = [
    '# Le chat',
    'Un *chat* noir.\\\nLe chat **dort**, \\*chat\\*.',
    '- un chat\n- deux chats',
    '> Le chat, cité.',
    '1. chat',
    '***',
    'Fin du chat.',
  ].join('\n\n');
  const { k } = await ouvrirLivre(t, 'fr-FR', { texte1 });
  const debuts = await k.evaluer(() => [...document.querySelector('#editeur .texte').textContent.matchAll(/chat/g)].map((m) => m.index));
  assert.equal(debuts.length, 9);
  await ouvrirPanneau(k);
  await chercher(k, 'chat');
  for (const [i, debut] of debuts.entries()) {
    await k.evaluer(() => getSelection().removeAllRanges());
    await coup(k, i).click();
    await k.page.waitForFunction(() => getSelection().toString() === 'chat');
    assert.deepEqual(await selectionEditeur(k), ['chat', debut], `hit ${i}`);
  }
  assert.deepEqual(await dialogues(k, 'dialogue.message'), []);
  await verifierPropre(k);
});

/**
 * Holds the page's `nom` requests at the bench's door: `suivante()` answers the next one held,
 * `lacher()` lets every one held and every later one through.
 */
async function retenir(k, nom) {
  const tenues = [];
  let prevenir = null;
  let lachees = false;
  await k.page.route(`**/invoke/${nom}`, (route) => {
    if (lachees) return route.continue();
    tenues.push(route);
    prevenir?.();
  });
  return {
    async suivante() {
      while (tenues.length === 0) await new Promise((r) => (prevenir = r));
      return tenues.shift();
    },
    async lacher() {
      lachees = true;
      for (const route of tenues.splice(0)) await route.continue();
    },
  };
}

/** The book's scene texts as the bench reads them. */
const textesDuLivre = async (banc, ids) => [(await banc('lire_noeud', { id: ids.scene1 })).texte_md, (await banc('lire_noeud', { id: ids.scene2 })).texte_md];

test('the ticked hits are replaced with the editor frozen until the scene is read again; the others and changed ones stay', async (t) => {
  const { k, T, ids, banc, chemin } = await ouvrirLivre(t, 'en-GB');
  await ouvrirPanneau(k);
  await chercher(k, 'chat');
  // Hits 2 and 3 (the second "chat" of scene 2 and "chaton") are spared.
  for (const i of [2, 3]) await k.page.locator('#recherche-resultats input[type="checkbox"]').nth(i).uncheck();
  await k.page.fill('#remplacer-texte', 'chien');
  const lignes = lignesChat(T);
  const remplace = (l) => ['☑', l[1].replace(/\[(.*?)\]/, '-$1-+chien+')];
  lignes[0][1] = lignes[0][1].map(remplace);
  lignes[1][1] = lignes[1][1].map((l, i) => (i === 0 || i === 3 ? remplace(l) : ['☐', l[1]]));
  assert.deepEqual(await lirePanneau(k), {
    resume: T['recherche.nombre'].replace('{n}', '9'),
    groupes: lignes,
    bouton: [T['recherche.remplacer_n'].replace('{n}', '3'), false],
  });

  const remplacer = await retenir(k, 'remplacer');
  await k.repondre(true, null);
  await k.page.click('#btn-remplacer');
  const requete = await remplacer.suivante();
  assert.equal(await editeurFige(k), true);
  // A keystroke meanwhile reaches nothing.
  await k.page.click('#editeur .texte');
  await k.page.keyboard.type('zzz');
  assert.equal(await texteEditeur(k), 'Le chat dort.');
  await requete.continue();
  await remplacer.lacher();
  await k.page.waitForFunction(() => document.querySelector('#editeur .texte').textContent === 'Le chien dort.');
  await attendreRecherches(k, 2);
  await k.auRepos();
  assert.equal(await editeurFige(k), false);

  const [ask] = await dialogues(k, 'dialogue.ask');
  assert.deepEqual(ask, [
    T['recherche.confirmer'].replace('{n}', '3').replace('{a}', 'chat').replace('{b}', 'chien'),
    { title: T['recherche.remplacer'], kind: 'warning', okLabel: T['recherche.remplacer'], cancelLabel: T['annuler'] },
  ]);
  assert.deepEqual(await dialogues(k, 'dialogue.message'), [[T['recherche.fait'].replace('{n}', '3'), { title: T['recherche.remplacer'], kind: 'info' }]]);
  const [envoye] = (await k.envoyes('remplacer')).map((c) => c.args);
  assert.deepEqual(envoye, {
    chemin,
    requete: 'chat',
    remplacement: 'chien',
    options: { casse: false, mot_entier: false, sans_accents: true },
    choix: [
      { noeud_id: ids.scene1, champ: 'texte', occurrence: 0, trouve: 'chat', avant: 'Le ' },
      { noeud_id: ids.scene2, champ: 'texte', occurrence: 0, trouve: 'chat', avant: 'Un ' },
      { noeud_id: ids.scene2, champ: 'texte', occurrence: 3, trouve: 'Chât', avant: 'salon.\nLe chat revient, puis le chaton. ' },
    ],
  });
  assert.deepEqual(await textesDuLivre(banc, ids), ['Le chien dort.', `Un chien noir passe devant la fenêtre du salon.\n\n${PARAGRAPHE2.replace('Chât', 'chien')}`]);
  // The list was searched again: the spared hits are the ones left in the scenes.
  assert.deepEqual((await lirePanneau(k)).groupes.slice(0, 1), [[TITRE2, lignes[1][1].slice(1, 3).map((l) => remplace([l[0], l[1].replace(' Château.', ' chieneau.')]))]]);

  // Scene 2 changes behind the search's back: its two ticked hits are left as they are.
  await k.page.fill('#remplacer-texte', 'loup');
  await chercher(k, 'chien');
  assert.equal((await lirePanneau(k)).bouton[0], T['recherche.remplacer_n'].replace('{n}', '3'));
  const changee = 'Un CHIEN noir passe devant la fenêtre du salon.\n\nLe chat revient, puis le chaton. Vieux chieneau.';
  await banc('enregistrer_texte', { chemin, id: ids.scene2, titre: TITRE2, texteMd: changee });
  await k.repondre(true, null);
  const n = await repondues(k);
  await k.page.click('#btn-remplacer');
  await attendreRecherches(k, n + 1);
  assert.deepEqual((await dialogues(k, 'dialogue.message')).at(-1), [
    T['recherche.fait_ignores'].replace('{n}', '1').replace('{i}', '2'),
    { title: T['recherche.remplacer'], kind: 'info' },
  ]);
  assert.deepEqual(await textesDuLivre(banc, ids), ['Le loup dort.', changee]);
  await verifierPropre(k, '#panneau-recherche');
});

test('a replace sends nothing when saving fails; one the backend refuses frees the editor and says why', async (t) => {
  const { k, T, ids, banc, panne } = await ouvrirLivre(t);
  await ouvrirPanneau(k);
  await chercher(k, 'chat');
  // The author writes in the scene; the save of that text fails.
  await k.page.click('#editeur .texte');
  await k.page.keyboard.press('Control+End');
  await k.page.keyboard.type(' Encore');
  panne(true);
  const echecs = (await k.envoyes('enregistrer_texte')).filter((c) => 'erreur' in c).length;
  await k.repondre(true);
  await k.page.click('#btn-remplacer');
  await k.page.waitForFunction((n) => window.__banc.commandes.filter((c) => c.nom === 'enregistrer_texte' && 'erreur' in c).length > n, echecs);
  await k.auRepos();
  assert.deepEqual(await k.envoyes('remplacer'), []);
  assert.equal((await dialogues(k, 'dialogue.ask')).length, 1);
  assert.deepEqual(await dialogues(k, 'dialogue.message'), []);
  assert.equal(await editeurFige(k), false);
  assert.equal(await k.evaluer(() => document.getElementById('btn-remplacer').disabled), false);

  // Saving works again; the backend refuses the replace itself.
  panne(false);
  const remplacer = await retenir(k, 'remplacer');
  await k.repondre(true, null);
  await k.page.click('#btn-remplacer');
  const requete = await remplacer.suivante();
  assert.equal(await editeurFige(k), true);
  await requete.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify({ erreur: 'disque plein' }) });
  await k.page.waitForFunction(() => window.__banc.journal.some((j) => j.op === 'dialogue.message'));
  assert.deepEqual(await dialogues(k, 'dialogue.message'), [['disque plein', { title: T['erreur.titre'], kind: 'error' }]]);
  await k.auRepos();
  assert.equal(await editeurFige(k), false);
  assert.equal(await texteEditeur(k), 'Le chat dort. Encore');
  assert.deepEqual(await textesDuLivre(banc, ids), ['Le chat dort. Encore', TEXTE2]);
  // The hits shown before stay.
  assert.equal((await lirePanneau(k)).resume, T['recherche.nombre'].replace('{n}', '9'));
  await verifierPropre(k, '#panneau-recherche');
});

test('typing quickly sends one search once the typing stops; an answer overtaken by a newer search is never drawn', async (t) => {
  const { k, T, ids } = await ouvrirLivre(t);
  await ouvrirPanneau(k);
  // The page's clock stands still: the delayed search starts only when the test moves it on.
  await k.page.clock.install();
  await k.page.clock.pauseAt(Date.now() + 1000);
  await k.page.keyboard.type('chat');
  await k.page.clock.runFor(249);
  assert.deepEqual(await k.envoyes('rechercher'), []);
  await k.page.clock.runFor(1);
  await k.page.clock.resume();
  await attendreRecherches(k, 1);
  assert.deepEqual((await k.envoyes('rechercher')).map((c) => c.args.requete), ['chat']);

  // "chien" goes out first and is held; "noir", sent after it, answers first.
  const rechercher = await retenir(k, 'rechercher');
  await k.page.fill('#recherche-texte', 'chien');
  await k.page.press('#recherche-texte', 'Enter');
  const ancienne = await rechercher.suivante();
  await k.page.fill('#recherche-texte', 'noir');
  await k.page.press('#recherche-texte', 'Enter');
  await (await rechercher.suivante()).continue();
  await attendreRecherches(k, 2);
  const noir = await lirePanneau(k);
  assert.deepEqual(noir.groupes, [[TITRE2, [['☑', `${T['recherche.champ_texte']} Un chat [noir] passe devant la fenêtre du salon.\nLe ch…`]]]]);
  await ancienne.continue();
  await attendreRecherches(k, 3);
  assert.deepEqual(await lirePanneau(k), noir);
  // The delayed search of the last fill, held meanwhile or still to come, draws "noir" again.
  await rechercher.lacher();
  await k.auRepos();
  assert.deepEqual(await lirePanneau(k), noir);

  // A full answer (the backend stops at 1000 hits) asks the author to narrow the search.
  const coupE = { noeud_id: ids.scene1, personnage_id: null, element_id: null, note_id: null, titre: 'Scène 1', champ: 'texte', avant: '', trouve: 'e', apres: '', remplacable: true };
  const mille = Array.from({ length: 1000 }, (_, occurrence) => ({ ...coupE, occurrence }));
  await k.page.route('**/invoke/rechercher', (route) => route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify({ ok: mille }) }), { times: 1 });
  await chercher(k, 'e');
  const plein = await lirePanneau(k);
  assert.deepEqual([plein.resume, plein.groupes.length, plein.groupes[0][1].length], [T['recherche.trop'].replace('{n}', '1000'), 1, 1000]);
  await verifierPropre(k, '#panneau-recherche');
});

/** The element that has the focus, as `tag#id` or `tag[data-i]` for a hit's controls. */
const focus = (k) =>
  k.evaluer(() => {
    const e = document.activeElement;
    if (e.dataset.i !== undefined) return `${e.localName}[${e.dataset.i}]`;
    return `${e.localName}#${e.id}`;
  });

test('the panel is used with the keyboard: the selection as query, options, hits, replace, and Escape', async (t) => {
  const { k, T } = await ouvrirLivre(t);
  await k.page.click('#editeur .texte');
  await k.page.keyboard.press('Control+Home');
  for (const touche of ['ArrowRight', 'ArrowRight', 'ArrowRight', 'Shift+ArrowRight', 'Shift+ArrowRight', 'Shift+ArrowRight', 'Shift+ArrowRight']) await k.page.keyboard.press(touche);
  assert.equal(await k.evaluer(() => getSelection().toString()), 'chat');
  await ouvrirPanneau(k);
  await attendreRecherches(k, 1);
  assert.equal(await focus(k), 'input#recherche-texte');
  assert.deepEqual(await k.evaluer(() => { const c = document.getElementById('recherche-texte'); return [c.value, c.selectionStart, c.selectionEnd]; }), ['chat', 0, 4]);

  const ordre = [];
  for (let i = 0; i < 7; i++) {
    await k.page.keyboard.press('Tab');
    ordre.push(await focus(k));
  }
  assert.deepEqual(ordre, ['input#recherche-casse', 'input#recherche-mot', 'input#recherche-accents', 'input#remplacer-texte', 'button#btn-remplacer', 'input[0]', 'button[0]']);
  // Space on "whole word" searches again at once.
  for (let i = 0; i < 5; i++) await k.page.keyboard.press('Shift+Tab');
  assert.equal(await focus(k), 'input#recherche-mot');
  await k.page.keyboard.press('Space');
  await attendreRecherches(k, 2);
  assert.equal((await lirePanneau(k)).resume, T['recherche.nombre'].replace('{n}', '6'));

  // Unticking a hit with Space keeps the focus on its box, which the list drew anew.
  await k.page.focus('#recherche-resultats input[data-i="1"]');
  await k.page.keyboard.press('Space');
  assert.equal(await focus(k), 'input[1]');
  assert.equal(await k.evaluer(() => document.querySelector('#recherche-resultats input[data-i="1"]').checked), false);
  assert.equal((await lirePanneau(k)).bouton[0], T['recherche.remplacer_n'].replace('{n}', '2'));

  // The replace button answers Enter; the author cancels.
  await k.page.focus('#btn-remplacer');
  await k.repondre(false);
  await k.page.keyboard.press('Enter');
  await k.page.waitForFunction(() => window.__banc.journal.some((j) => j.op === 'dialogue.ask'));
  await k.auRepos();
  assert.deepEqual(await k.envoyes('remplacer'), []);

  // Enter on a hit opens it in the editor.
  await k.page.focus('#recherche-resultats button[data-i="2"]');
  await k.page.keyboard.press('Enter');
  await k.page.waitForFunction((titre) => document.getElementById('titre-scene').value === titre && getSelection().toString() === 'chat', TITRE2);
  assert.deepEqual(await selectionEditeur(k), ['chat', PARAGRAPHE1.length + 'Le '.length]);

  // Escape closes the panel, keeps its query and hits, and gives the focus back.
  await ouvrirPanneau(k);
  await attendreRecherches(k, 3);
  await k.page.keyboard.press('Escape');
  assert.equal(await k.evaluer(() => document.getElementById('panneau-recherche').hidden), true);
  assert.equal(await k.evaluer(() => document.body.classList.contains('avec-recherche')), false);
  assert.equal(await k.evaluer(() => document.activeElement.closest('#editeur') !== null), true);
  assert.equal(await k.evaluer(() => document.getElementById('recherche-texte').value), 'chat');
  assert.equal((await lirePanneau(k)).resume, T['recherche.nombre'].replace('{n}', '6'));

  // A selection over two paragraphs is not a query: the field keeps its own.
  await k.page.click('#editeur .texte');
  await k.page.keyboard.press('Control+a');
  assert.match(await k.evaluer(() => getSelection().toString()), /salon\.\n+Le chat/);
  await ouvrirPanneau(k);
  assert.equal(await k.evaluer(() => document.getElementById('recherche-texte').value), 'chat');
  await attendreRecherches(k, 4);
  await verifierPropre(k);
});

test('in a read-only book no hit can be ticked and nothing can be replaced', async (t) => {
  const { k, T } = await ouvrirLivre(t, 'en-GB', { lectureSeule: true });
  await ouvrirPanneau(k);
  await chercher(k, 'chat');
  await k.page.fill('#remplacer-texte', 'chien');
  const lignes = lignesChat(T).map(([titre, rangees]) => [titre, rangees.map(([gauche, l]) => [gauche === '☑' ? `· ${T['recherche.a_la_main']}` : gauche, l])]);
  assert.deepEqual(await lirePanneau(k), {
    resume: T['recherche.nombre'].replace('{n}', '9'),
    groupes: lignes,
    bouton: [T['recherche.remplacer_n'].replace('{n}', '0'), true],
  });
  await verifierPropre(k, '#panneau-recherche');
});

test('the panel in the light, dark and sepia schemes', async (t) => {
  await mkdir(CAPTURES, { recursive: true });
  const { k, T } = await ouvrirLivre(t, 'fr-FR', { hauteur: 720 });
  await ouvrirPanneau(k);
  await chercher(k, 'chat');
  await k.page.locator('#recherche-resultats input[type="checkbox"]').nth(2).uncheck();
  await k.page.fill('#remplacer-texte', 'chien');
  await k.page.hover('#recherche-resultats button[data-i="1"]');
  const panneau = await k.evaluer(() => {
    const r = document.getElementById('panneau-recherche').getBoundingClientRect();
    const liste = document.getElementById('recherche-resultats');
    return { droite: r.right, largeur: r.width, deborde: liste.scrollWidth > liste.clientWidth };
  });
  assert.deepEqual(panneau, { droite: 1280, largeur: 380, deborde: false });
  for (const theme of ['clair', 'sombre', 'sepia']) {
    await k.evaluer((th) => (document.documentElement.dataset.theme = th), theme);
    await k.page.screenshot({ path: join(CAPTURES, `recherche-${theme}.png`) });
    assert.deepEqual(await k.auditer('#panneau-recherche'), [], theme);
  }
  assert.equal((await lirePanneau(k)).bouton[0], T['recherche.remplacer_n'].replace('{n}', '4'));
  await verifierPropre(k);
});
