// The statistics screen, the goals dialog and the daily-goal bar in the assembled page, in
// Chromium against the bench with a real book whose writing activity comes from real saves.
//
// The book "<b>Roman</b>": chapter "Chapitre 1" with "Scène 1", chapter "<img src=x onerror=alert(1)>"
// with "Scène 2". Its activity, made by saves with the bench's clock moved: 300 words on
// 28 February 2025 at 10:00; 100 more on 1 March at 10:00 and 100 more at 10:06 (one session of
// six minutes); today, 2 March, the second scene gets 100 words at 14:05:09 and then loses 40.
//
// The pictures are written to KORVEX_CAPTURES (/tmp/korvex-captures by default), outside the
// repository, to be looked at.

import { after, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdir } from 'node:fs/promises';
import { join } from 'node:path';

import { CAPTURES, LANGUES, MOMENT, lancerChromium, lireTextes, ouvrirPourTest, tenirAilleurs, verifierPropre } from './harnais.mjs';

const navigateur = await lancerChromium();
after(() => navigateur.close());

const captures = join(CAPTURES, 'statistiques');
const TEXTES = await lireTextes();
const TITRE = '<b>Roman</b>';
const MARQUE = '<img src=x onerror=alert(1)>';
const mots = (n, mot = 'mot') => Array.from({ length: n }, () => mot).join(' ');
const ECRAN = { viewport: { width: 1280, height: 900 } };

/** The text of `cle` in `langue`, its placeholders filled. */
const tr = (langue, cle, vars = {}) => TEXTES[langue][cle].replace(/\{(\w+)\}/g, (_, n) => String(vars[n]));

/**
 * The page started by its entry module with the book above given at start; `objectifs` are the
 * book's goals; `ecrireAujourdhui` false leaves today without activity; `maintenant` is the
 * bench's time once the book is made; `lectureSeule` has another computer hold the book, so that
 * the page opens it read-only. `avant(s)` runs before the page loads. Every celebration shown is
 * noted in `window.__celebrations`. Answers the session, its `chemin` and the node ids.
 */
async function demarrer(t, locale, { objectifs, ecrireAujourdhui = true, maintenant = MOMENT, lectureSeule = false, avant } = {}) {
  let livre;
  const k = await ouvrirPourTest(navigateur, t, {
    locale,
    contexte: ECRAN,
    conseilVu: true,
    async avant(s) {
      const { bancOk } = s;
      const horloge = (maintenant) => s.banc.controler({ banc: 'horloge', maintenant });
      const chemin = join(s.banc.dossiers.home, 'Roman.korvex');
      await horloge('2025-02-28T10:00:00');
      await bancOk('nouveau_livre', { chemin, nouveau: { titre: TITRE, genre: 'roman', chaine: ['Partie 1', 'Chapitre 1', 'Scène 1'] } });
      const arbre = await bancOk('arbre_livre');
      const partie = arbre.find((n) => n.niveau === 0).id;
      const chapitre1 = arbre.find((n) => n.niveau === 1).id;
      const scene1 = arbre.find((n) => n.niveau === 2).id;
      await bancOk('ajouter_noeud', { chemin, parentId: partie, apresId: chapitre1, titres: [MARQUE, 'Scène 2'] });
      const noeuds = await bancOk('arbre_livre');
      const chapitre2 = noeuds.find((n) => n.titre === MARQUE).id;
      const scene2 = noeuds.find((n) => n.titre === 'Scène 2').id;
      const ecrire = (id, titre, n) => bancOk('enregistrer_texte', { chemin, id, titre, texteMd: mots(n) });
      await ecrire(scene1, 'Scène 1', 300);
      await horloge('2025-03-01T10:00:00');
      await ecrire(scene1, 'Scène 1', 400);
      await horloge('2025-03-01T10:06:00');
      await ecrire(scene1, 'Scène 1', 500);
      await horloge(MOMENT);
      if (ecrireAujourdhui) {
        await ecrire(scene2, 'Scène 2', 100);
        await ecrire(scene2, 'Scène 2', 60);
      }
      if (objectifs) await bancOk('modifier_objectifs', { chemin, objectifs: { total: null, date_limite: null, jour: null, seance: null, ...objectifs } });
      await horloge(maintenant);
      await bancOk('fermer_livre');
      if (lectureSeule) {
        await tenirAilleurs(t, chemin);
      }
      await s.page.addInitScript(() => {
        window.__celebrations = [];
        new MutationObserver((changes) => {
          for (const c of changes) for (const n of c.addedNodes) if (n.classList?.contains('celebration')) window.__celebrations.push(n.textContent);
        }).observe(document, { childList: true, subtree: true });
      });
      // Held elsewhere, the book is opened from the opening screen, where the lock's question comes.
      if (!lectureSeule) await s.banc.controler({ banc: 'second-lancement', args: ['korvex', chemin], dossier: '/' });
      livre = { chemin, chapitre1, chapitre2, scene1, scene2 };
      await avant?.(s);
    },
  });
  if (lectureSeule) {
    await k.repondre(livre.chemin);
    await k.page.click('#btn-ouvrir');
    await k.page.click(`dialog.fenetre-choix button:text-is("${TEXTES[locale.slice(0, 2)]['verrou.lecture_seule']}")`);
  }
  await k.page.waitForFunction(() => document.getElementById('titre-scene').value === 'Scène 1');
  await k.page.waitForSelector('#ouverture', { state: 'detached' });
  await k.auRepos();
  return { k, ...livre };
}

/** Shows the statistics view and waits for its drawing. */
async function montrerStats(k) {
  await k.page.click('#onglet-stats');
  await k.page.waitForSelector('#vue-stats .tuiles');
  await k.auRepos();
}

/** What the view shows, read from the page. */
function lireVue(k) {
  return k.evaluer(() => {
    const vue = document.getElementById('vue-stats');
    const texte = (el) => el?.textContent ?? null;
    return {
      titre: texte(vue.querySelector('.entete-stats h2')),
      objectifsDansEntete: document.getElementById('btn-objectifs').parentElement.className,
      tuiles: [...vue.querySelectorAll('.tuile')].map((d) => [...d.children].map(texte)),
      periodes: [...vue.querySelectorAll('.choix-periode button')].map((b) => [b.textContent, b.getAttribute('aria-checked'), b.classList.contains('choisi')]),
      figures: [...vue.querySelectorAll('figure')].map((f) => ({
        titre: texte(f.querySelector('figcaption span')),
        image: f.querySelector('svg')?.getAttribute('aria-label') ?? null,
        role: f.querySelector('svg')?.getAttribute('role') ?? null,
        cibles: f.querySelectorAll('svg .cible').length,
        barres: f.querySelectorAll('svg .barre-donnee').length,
        lignes: [...f.querySelectorAll('.tableau-donnees tr')].map((l) => [...l.children].map(texte)),
        listes: [...f.querySelectorAll('.ligne-barre')].map((l) => [texte(l.querySelector('.nom')), texte(l.querySelector('.valeur'))]),
      })),
      seances: [...vue.querySelectorAll('.tableau-seances tbody tr')].map((l) => [...l.children].slice(1).map(texte)),
    };
  });
}

for (const [langue, locale] of LANGUES) {
  test(`${langue}: the view draws tiles, charts named by their titles and the latest sessions; the period switches`, async (t) => {
    const { k } = await demarrer(t, locale, { objectifs: { total: 80000, date_limite: '2025-03-11', jour: 5 } });
    await montrerStats(k);
    const T = (cle, vars) => tr(langue, cle, vars);
    const nombre = (n) => new Intl.NumberFormat(langue === 'fr' ? 'fr-BE' : 'en-GB').format(n);
    const vue = await lireVue(k);

    // The title is the book's, as text; the goals button moved into the header.
    assert.equal(vue.titre, T('stats.titre', { titre: TITRE }));
    assert.equal(vue.objectifsDansEntete, 'entete-stats');
    assert.deepEqual(vue.tuiles, [
      // Today: 100 then 60 words, so +100 / −40 and 60 net, 1,200 % of a goal of 5, shown as 999.
      [T('stats.aujourdhui'), T('stats.net', { n: nombre(60) }), T('stats.objectif_jour_pct', { pct: 999, objectif: nombre(5) })],
      [T('stats.seance'), '—', ''],
      [T('stats.serie'), T('stats.jours', { n: 3 }), ''],
      [T('stats.livre'), T('atelier.mots', { n: nombre(560) }), T('stats.sur', { objectif: nombre(80000) })],
      // 79,440 words left over 10 days, today included: 7,944 a day.
      [T('stats.rythme'), T('stats.par_jour', { n: nombre(7944) }), T('stats.reste', { n: nombre(79440), jours: 10 })],
      // The six-minute session of 1 March: 200 net words in 6 minutes; the others are too short.
      [T('stats.vitesse'), T('stats.mots_heure', { n: nombre(2000) }), ''],
    ]);
    // The bar is full and its tooltip is not capped.
    assert.deepEqual(
      await k.evaluer(() => ['aria-valuenow', 'aria-valuemax', 'title'].map((a) => document.getElementById('progression-jour').getAttribute(a))),
      ['5', '5', T('stats.objectif_jour_pct', { pct: 1200, objectif: nombre(5) })],
    );
    assert.deepEqual(vue.periodes, [
      [T('stats.periode_jours'), 'true', true],
      [T('stats.periode_semaines'), 'false', false],
      [T('stats.periode_mois'), 'false', false],
    ]);

    const [jours, heures, statuts, conteneurs, pdv] = vue.figures;
    assert.deepEqual(
      vue.figures.map((f) => [f.titre, f.image, f.role]),
      [
        [T('stats.mots_par_jours'), T('stats.mots_par_jours'), 'img'],
        [T('stats.heures'), T('stats.heures'), 'img'],
        [T('stats.par_statut'), null, null],
        [T('stats.par_conteneur'), null, null],
        [T('stats.par_pdv'), null, null],
      ],
    );
    // 30 day slots, three of them with words; their table gives every day's detail.
    assert.equal(jours.cibles, 30);
    assert.equal(jours.barres, 3);
    const jourFormat = (d) => new Date(`${d}T12:00:00`).toLocaleDateString(langue === 'fr' ? 'fr-BE' : 'en-GB', { day: 'numeric', month: 'short' });
    assert.deepEqual(jours.lignes.slice(-4), [
      [jourFormat('2025-02-27'), T('stats.detail_jour', { net: 0, a: 0, r: 0, m: 0 })],
      [jourFormat('2025-02-28'), T('stats.detail_jour', { net: 300, a: 300, r: 0, m: 0 })],
      [jourFormat('2025-03-01'), T('stats.detail_jour', { net: 200, a: 200, r: 0, m: 6 })],
      [jourFormat('2025-03-02'), T('stats.detail_jour', { net: 60, a: 100, r: 40, m: 0 })],
    ]);
    // 24 hours, words at 10 h and 14 h.
    assert.equal(heures.cibles, 24);
    assert.equal(heures.barres, 2);
    assert.deepEqual(heures.lignes[10], ['10 h', nombre(500)]);
    assert.deepEqual(heures.lignes[14], ['14 h', nombre(100)]);
    assert.deepEqual(statuts.listes, [[T('statut.brouillon'), T('stats.scenes_mots', { s: 2, n: nombre(560) })]]);
    // The chapter named with markup shows as text.
    assert.deepEqual(conteneurs.listes, [['Chapitre 1', nombre(500)], [MARQUE, nombre(60)]]);
    assert.deepEqual(pdv.listes, [[T('inspecteur.aucun'), nombre(560)]]);
    assert.equal(await k.evaluer(() => document.querySelectorAll('#vue-stats img, #vue-stats b').length), 0);
    // Sessions, newest first: today's, then the one of 1 March, then 28 February's.
    assert.deepEqual(vue.seances, [
      [T('stats.minutes', { n: 0 }), nombre(100), nombre(40)],
      [T('stats.minutes', { n: 6 }), nombre(200), nombre(0)],
      [T('stats.minutes', { n: 0 }), nombre(300), nombre(0)],
    ]);

    // Pointing at today's slot shows its bubble; leaving it hides it.
    const cible = k.page.locator('#vue-stats figure').first().locator('svg .cible').last();
    await cible.hover();
    assert.equal(await k.page.locator('#vue-stats .bulle').first().textContent(), `${jourFormat('2025-03-02')} : ${T('stats.detail_jour', { net: 60, a: 100, r: 40, m: 0 })}`);
    await k.page.mouse.move(5, 5);
    assert.equal(await k.page.locator('#vue-stats .bulle').first().isHidden(), true);

    // The table toggle: the table instead of the chart, and back.
    const figure = k.page.locator('#vue-stats figure').first();
    await figure.locator('figcaption button').click();
    assert.deepEqual(
      [await figure.locator('figcaption button').textContent(), await figure.locator('.tableau-donnees').isVisible(), await figure.locator('.zone-graphique').isVisible()],
      [T('stats.voir_graphique'), true, false],
    );
    await figure.locator('figcaption button').click();
    assert.equal(await figure.locator('.zone-graphique').isVisible(), true);

    // Weeks, then months: the chart and its choice follow, each a fresh report.
    const avant = (await k.envoyes('statistiques')).length;
    const cas = [
      ['semaines', T('stats.mots_par_semaines'), [[T('stats.semaine_du', { date: jourFormat('2025-02-24') }), T('stats.detail_groupe', { net: 560, a: 600, r: 40 })]]],
      [
        'mois',
        T('stats.mots_par_mois'),
        [
          [new Date(2025, 1, 15, 12).toLocaleDateString(langue === 'fr' ? 'fr-BE' : 'en-GB', { month: 'short', year: 'numeric' }), T('stats.detail_groupe', { net: 300, a: 300, r: 0 })],
          [new Date(2025, 2, 15, 12).toLocaleDateString(langue === 'fr' ? 'fr-BE' : 'en-GB', { month: 'short', year: 'numeric' }), T('stats.detail_groupe', { net: 260, a: 300, r: 40 })],
        ],
      ],
    ];
    for (const [periode, titre, lignes] of cas) {
      await k.page.click(`#vue-stats .choix-periode [data-periode="${periode}"]`);
      await k.page.waitForFunction((titre) => document.querySelector('#vue-stats figure svg')?.getAttribute('aria-label') === titre, titre);
      const apres = await lireVue(k);
      assert.equal(apres.periodes.filter(([, coche]) => coche === 'true').length, 1, periode);
      assert.equal(await k.evaluer(() => document.querySelector('#vue-stats .choix-periode [aria-checked="true"]').dataset.periode), periode);
      assert.equal(apres.figures[0].titre, titre);
      assert.equal(apres.figures[0].cibles, lignes.length);
      assert.deepEqual(apres.figures[0].lignes, lignes, periode);
      // The chosen button keeps the focus through the redrawing.
      assert.equal(await k.evaluer(() => document.activeElement?.dataset.periode), periode);
    }
    assert.equal((await k.envoyes('statistiques')).length, avant + 2);

    // The period lives on while another view is shown.
    await k.page.click('#onglet-ecrire');
    await montrerStats(k);
    assert.equal((await lireVue(k)).figures[0].titre, T('stats.mots_par_mois'));

    await mkdir(captures, { recursive: true });
    await k.page.click('#vue-stats .choix-periode [data-periode="jours"]');
    await k.page.waitForFunction((titre) => document.querySelector('#vue-stats figure svg')?.getAttribute('aria-label') === titre, T('stats.mots_par_jours'));
    for (const theme of ['clair', 'sombre', 'sepia']) {
      await k.evaluer((theme) => {
        document.documentElement.dataset.theme = theme;
      }, theme);
      await cible.hover();
      await k.page.screenshot({ path: join(captures, `vue-${langue}-${theme}.png`) });
      await k.evaluer(() => {
        document.getElementById('vue-stats').scrollTop = 10_000;
      });
      await k.page.screenshot({ path: join(captures, `vue-bas-${langue}-${theme}.png`) });
      await k.evaluer(() => {
        document.getElementById('vue-stats').scrollTop = 0;
      });
      assert.deepEqual(await k.auditer('#vue-stats'), [], theme);
    }
    await verifierPropre(k, '#vue-stats');
  });
}

test('three months later: 30 empty slots on a scale of 1, no streak, the deadline passed; a goal reached whatever the deadline', async (t) => {
  const { k, chemin } = await demarrer(t, 'en-GB', { ecrireAujourdhui: false, maintenant: '2025-06-02T09:00:00', objectifs: { total: 80000, date_limite: '2025-03-01' } });
  await montrerStats(k);
  const vue = await lireVue(k);
  assert.deepEqual(vue.tuiles, [
    [tr('en', 'stats.aujourdhui'), tr('en', 'stats.net', { n: 0 }), tr('en', 'stats.ajoutes_retires', { a: 0, r: 0 })],
    [tr('en', 'stats.seance'), '—', ''],
    [tr('en', 'stats.serie'), tr('en', 'stats.jours', { n: 0 }), ''],
    [tr('en', 'stats.livre'), tr('en', 'atelier.mots', { n: 500 }), tr('en', 'stats.sur', { objectif: '80,000' })],
    [tr('en', 'stats.rythme'), tr('en', 'stats.echeance_passee'), ''],
    // Every session counts, not only the last days'.
    [tr('en', 'stats.vitesse'), tr('en', 'stats.mots_heure', { n: '2,000' }), ''],
  ]);
  assert.deepEqual([vue.figures[0].cibles, vue.figures[0].barres], [30, 0]);
  assert.equal(await k.evaluer(() => document.querySelector('#vue-stats figure svg text').textContent), '1');

  await k.bancOk('modifier_objectifs', { chemin, objectifs: { total: 500, date_limite: '2025-03-01' } });
  await k.page.click('#onglet-ecrire');
  await montrerStats(k);
  assert.deepEqual((await lireVue(k)).tuiles[4], [tr('en', 'stats.rythme'), tr('en', 'stats.atteint'), '']);
  await verifierPropre(k, '#vue-stats');
});

test('the goals dialog: the preset fills any whole number, saves the book goals and only the changed chapters, and the book holds them', async (t) => {
  const { k, chemin, chapitre1, chapitre2 } = await demarrer(t, 'fr-FR', {
    async avant(s) {
      await s.page.clock.install({ time: new Date('2025-03-02T14:06:00') });
    },
  });
  await montrerStats(k);
  await k.page.click('#btn-objectifs');
  const fenetre = k.page.locator('dialog.fenetre-objectifs');
  await fenetre.waitFor();
  const T = (cle, vars) => tr('fr', cle, vars);
  const champ = (nom) => fenetre.getByLabel(nom, { exact: true });
  assert.deepEqual(
    await Promise.all([T('objectifs.total'), T('objectifs.date_limite'), T('objectifs.jour'), T('objectifs.seance')].map((n) => champ(n).inputValue())),
    ['', '', '', ''],
  );
  // The chapters, one row each, their fields named after them (the markup as text).
  assert.equal(await fenetre.locator('.tableau-objectifs tbody tr').count(), 2);
  assert.equal(await champ(T('objectifs.objectif_de', { titre: MARQUE })).count(), 1);

  // The November preset on 2 March: 50,000 words by 30 November, 1,667 a day; nothing saved yet.
  await fenetre.getByRole('button', { name: T('objectifs.nanowrimo') }).click();
  assert.deepEqual(
    await Promise.all([T('objectifs.total'), T('objectifs.date_limite'), T('objectifs.jour'), T('objectifs.seance')].map((n) => champ(n).inputValue())),
    ['50000', '2025-11-30', '1667', ''],
  );
  assert.equal((await k.envoyes('modifier_objectifs')).length, 0);
  // Goals off a step of 100 are whole numbers like any other: the form takes them.
  await champ(T('objectifs.seance')).fill('333');
  await champ(T('objectifs.objectif_de', { titre: MARQUE })).fill('1234');
  await champ(T('objectifs.echeance_de', { titre: MARQUE })).fill('2025-06-01');
  assert.deepEqual(await k.evaluer(() => [...document.querySelectorAll('dialog.fenetre-objectifs input')].map((c) => c.checkValidity())), [true, true, true, true, true, true, true, true]);
  // A part of a word is no whole number: the form stops it and sends nothing.
  await champ(T('objectifs.total')).fill('50000.5');
  await fenetre.getByRole('button', { name: T('objectifs.enregistrer') }).click();
  assert.equal(await fenetre.isVisible(), true);
  assert.equal((await k.envoyes('modifier_objectifs')).length, 0);
  await champ(T('objectifs.total')).fill('50000');

  await fenetre.getByRole('button', { name: T('objectifs.enregistrer') }).click();
  await fenetre.waitFor({ state: 'detached' });
  await k.auRepos();
  assert.deepEqual(
    (await k.envoyes('modifier_objectifs', 'modifier_objectif_noeud')).map((c) => [c.nom, c.args]),
    [
      ['modifier_objectifs', { chemin, objectifs: { total: 50000, date_limite: '2025-11-30', jour: 1667, seance: 333 } }],
      ['modifier_objectif_noeud', { chemin, id: chapitre2, objectif: 1234, echeance: '2025-06-01' }],
    ],
  );
  // The book holds them, as the bench reads it.
  const rapport = await k.bancOk('statistiques');
  assert.deepEqual(rapport.objectifs, { total: 50000, date_limite: '2025-11-30', jour: 1667, seance: 333 });
  assert.deepEqual(
    rapport.par_conteneur.map((c) => [c.id, c.objectif, c.echeance]),
    [
      [chapitre1, null, null],
      [chapitre2, 1234, '2025-06-01'],
    ],
  );
  // The workshop reloaded: the view and the bar show the new goals.
  await k.page.waitForFunction(() => document.getElementById('progression-jour').getAttribute('aria-valuemax') === '1667');
  const detail = `${T('stats.sur_objectif', { n: '60', objectif: new Intl.NumberFormat('fr-BE').format(1234) })}${T('stats.pour_le', { date: new Date(2025, 5, 1, 12).toLocaleDateString('fr-BE', { dateStyle: 'medium' }) })}`;
  await k.page.waitForFunction((d) => [...document.querySelectorAll('#vue-stats .ligne-barre .valeur')].some((v) => v.textContent === d), detail);
  assert.deepEqual((await lireVue(k)).figures[3].listes, [['Chapitre 1', '500'], [MARQUE, detail]]);

  // Opened again without a change, then saved: the book goals alone are sent.
  await k.page.click('#btn-objectifs');
  await fenetre.waitFor();
  assert.equal(await champ(T('objectifs.objectif_de', { titre: MARQUE })).inputValue(), '1234');
  await fenetre.getByRole('button', { name: T('objectifs.enregistrer') }).click();
  await fenetre.waitFor({ state: 'detached' });
  await k.auRepos();
  assert.deepEqual((await k.envoyes('modifier_objectifs', 'modifier_objectif_noeud')).map((c) => c.nom), ['modifier_objectifs', 'modifier_objectif_noeud', 'modifier_objectifs']);

  // Cancel and Escape close without saving; the dialog leaves the page.
  for (const fermer of [() => fenetre.getByRole('button', { name: T('annuler') }).click(), () => k.page.keyboard.press('Escape')]) {
    await k.page.click('#btn-objectifs');
    await fenetre.waitFor();
    assert.deepEqual(await k.auditer('dialog.fenetre-objectifs'), []);
    await fermer();
    await fenetre.waitFor({ state: 'detached' });
  }
  assert.equal((await k.envoyes('modifier_objectifs')).length, 2);
  await verifierPropre(k);
});

test('a book opened read-only: the goals dialog opens with every field disabled and saves nothing', async (t) => {
  const { k } = await demarrer(t, 'en-GB', { lectureSeule: true, objectifs: { total: 1000 } });
  await montrerStats(k);
  await k.page.click('#btn-objectifs');
  const fenetre = k.page.locator('dialog.fenetre-objectifs');
  await fenetre.waitFor();
  const etat = await k.evaluer(() =>
    [...document.querySelectorAll('dialog.fenetre-objectifs input, dialog.fenetre-objectifs button')].map((c) => [c.textContent || c.type, c.disabled]),
  );
  assert.deepEqual(etat.filter(([, inactif]) => !inactif).map(([nom]) => nom), [tr('en', 'annuler')]);
  assert.equal(await k.evaluer(() => document.activeElement?.textContent), tr('en', 'annuler'));
  await k.page.keyboard.press('Enter');
  await fenetre.waitFor({ state: 'detached' });
  assert.equal((await k.envoyes('modifier_objectifs', 'modifier_objectif_noeud')).length, 0);
  await verifierPropre(k);
});

test('the keyboard reaches the goals button, the periods and every chart toggle, in order', async (t) => {
  const { k } = await demarrer(t, 'en-GB');
  await montrerStats(k);
  await k.page.focus('#onglet-stats');
  // Tab from the view's tab until the focus has gone through the view and out of it.
  const atteints = [];
  for (let i = 0; i < 40; i++) {
    await k.page.keyboard.press('Tab');
    const nom = await k.evaluer(() => {
      const el = document.activeElement;
      if (!el?.closest('#vue-stats')) return null;
      return el.id || el.dataset.periode || el.closest('figure')?.querySelector('figcaption span')?.textContent;
    });
    if (nom !== null) atteints.push(nom);
    else if (atteints.length > 0) break;
  }
  const T = (cle) => tr('en', cle);
  assert.deepEqual(atteints, ['btn-objectifs', 'jours', 'semaines', 'mois', T('stats.mots_par_jours'), T('stats.heures'), T('stats.par_statut'), T('stats.par_conteneur'), T('stats.par_pdv')]);
  // Space on a period chooses it.
  await k.page.focus('#vue-stats [data-periode="semaines"]');
  await k.page.keyboard.press('Space');
  await k.page.waitForFunction(() => document.querySelector('#vue-stats [aria-checked="true"]')?.dataset.periode === 'semaines');
  // Enter on the goals button opens the dialog, its first field focused.
  await k.page.focus('#btn-objectifs');
  await k.page.keyboard.press('Enter');
  await k.page.locator('dialog.fenetre-objectifs').waitFor();
  assert.equal(await k.evaluer(() => document.activeElement?.closest('label')?.textContent), T('objectifs.total'));
  await k.page.keyboard.press('Escape');
  await verifierPropre(k, '#vue-stats');
});

test('the daily-goal bar follows the last save of a burst and celebrates once, for 6 seconds', async (t) => {
  const { k, chemin } = await demarrer(t, 'fr-FR', {
    ecrireAujourdhui: false,
    objectifs: { jour: 20 },
    async avant(s) {
      await s.page.clock.install({ time: new Date('2025-03-02T14:06:00') });
    },
  });
  const barre = () => k.evaluer(() => {
    const b = document.getElementById('progression-jour');
    return { cache: b.hidden, valeur: b.getAttribute('aria-valuenow'), max: b.getAttribute('aria-valuemax'), info: b.title };
  });
  await k.page.waitForFunction(() => !document.getElementById('progression-jour').hidden);
  assert.deepEqual(await barre(), { cache: false, valeur: '0', max: '20', info: tr('fr', 'stats.objectif_jour_pct', { pct: 0, objectif: 20 }) });

  // The clock stands still from here: the saves come when it is moved on.
  await k.page.clock.pauseAt(new Date('2025-03-02T14:10:00'));
  const statistiques = async () => (await k.envoyes('statistiques')).length;
  const enregistrer = async (texte) => {
    const n = (await k.envoyes('enregistrer_texte')).length;
    await k.page.click('#editeur .ProseMirror');
    await k.page.keyboard.press('Control+End');
    await k.page.keyboard.type(texte);
    await k.page.clock.runFor(1000);
    await k.page.waitForFunction((n) => window.__banc.commandes.filter((c) => c.nom === 'enregistrer_texte' && 'ok' in c).length === n + 1, n);
  };
  const attendreRapports = (n) => k.page.waitForFunction((n) => window.__banc.commandes.filter((c) => c.nom === 'statistiques' && ('ok' in c || 'erreur' in c)).length === n, n);

  // The first save refreshes the bar at once: 12 words of 20.
  let n = await statistiques();
  await enregistrer(` ${mots(12, 'vent')}`);
  await attendreRapports(n + 1);
  await k.page.waitForFunction(() => document.getElementById('progression-jour').getAttribute('aria-valuenow') === '12');

  // The next save comes within 5 s: its refresh waits for the end of the window, and then comes.
  n = await statistiques();
  await enregistrer(` ${mots(10, 'mer')}`);
  assert.equal(await statistiques(), n);
  assert.equal(await k.page.locator('.celebration').count(), 0);
  await k.page.clock.runFor(5000);
  await attendreRapports(n + 1);
  await k.page.locator('.celebration').waitFor();
  assert.deepEqual(await barre(), { cache: false, valeur: '20', max: '20', info: tr('fr', 'stats.objectif_jour_pct', { pct: 110, objectif: 20 }) });
  assert.deepEqual(await k.evaluer(() => [...document.querySelectorAll('.celebration')].map((c) => [c.textContent, c.getAttribute('role')])), [
    [`✦ ${tr('fr', 'celebration.jour', { n: 22 })}`, 'status'],
  ]);
  assert.equal(await k.evaluer((c) => localStorage.getItem(`korvex.celebre.jour.${c}`), chemin), '2025-03-02');
  await mkdir(captures, { recursive: true });
  await k.page.screenshot({ path: join(captures, 'celebration.png') });

  // The message stays 6000 ms, not one more.
  await k.page.clock.runFor(5999);
  assert.equal(await k.page.locator('.celebration').count(), 1);
  await k.page.clock.runFor(1);
  assert.equal(await k.page.locator('.celebration').count(), 0);

  // More words the same day: the bar moves on, nothing is celebrated again.
  n = await statistiques();
  await enregistrer(` ${mots(5, 'sel')}`);
  await k.page.clock.runFor(5000);
  await attendreRapports(n + 1);
  assert.equal((await barre()).info, tr('fr', 'stats.objectif_jour_pct', { pct: 135, objectif: 20 }));
  assert.equal(await k.page.locator('.celebration').count(), 0);
  await k.page.clock.resume();
  await verifierPropre(k);
});

test('celebrations: the book goal again once raised and reached, none while they are off, and the bar without a daily goal hidden', async (t) => {
  const { k, chemin } = await demarrer(t, 'en-GB', { objectifs: { total: 500 } });
  // The book has 560 words: its goal of 500 was celebrated at the opening.
  await k.page.waitForFunction(() => window.__celebrations.length === 1);
  assert.deepEqual(await k.evaluer(() => window.__celebrations), [`✦ ${tr('en', 'celebration.livre', { n: 500 })}`]);
  assert.equal(await k.evaluer(() => document.getElementById('progression-jour').hidden), true);
  const cle = `korvex.celebre.livre.${chemin}`;
  const majProgression = (celebrer) =>
    k.evaluer(async (celebrer) => {
      const { majProgression } = await import('/statistiques/statistiques.js');
      await majProgression({ celebrer });
      return window.__celebrations.length;
    }, celebrer);
  const objectifs = (o) => k.bancOk('modifier_objectifs', { chemin, objectifs: { total: null, date_limite: null, jour: null, seance: null, ...o } });

  const cas = [
    // [goals then, celebrations on, messages shown after the refresh, key stored]
    [{ total: 500 }, true, 1, '500'], // already celebrated: nothing new
    [{ total: 560 }, false, 1, '500'], // reached, but celebrations off: nothing shown, nothing stored
    [{ total: 560 }, true, 2, '560'], // raised and reached: once more
    [{ total: 560 }, true, 2, '560'],
    [{ total: 600 }, true, 2, '560'], // not reached
    [{ total: 560, jour: 50 }, true, 3, '560'], // today's 60 words reach a daily goal of 50
  ];
  for (const [o, celebrer, messages, stocke] of cas) {
    await objectifs(o);
    assert.equal(await majProgression(celebrer), messages, JSON.stringify([o, celebrer]));
    assert.equal(await k.evaluer((c) => localStorage.getItem(c), cle), stocke, JSON.stringify([o, celebrer]));
  }
  assert.equal(await k.evaluer(() => document.getElementById('progression-jour').hidden), false);
  await verifierPropre(k);
});

test('deadlines and days that name no day give no pace and no countdown, never NaN nor Infinity', async (t) => {
  const { k, chemin } = await demarrer(t, 'en-GB', { objectifs: { total: 80000 } });
  const T = (cle, vars) => tr('en', cle, vars);
  const redessiner = async () => {
    await k.page.click('#onglet-ecrire');
    await montrerStats(k);
    assert.doesNotMatch(await k.texte('vue-stats'), /NaN|Infinity|undefined|null/);
    return lireVue(k);
  };
  // The backend stores any deadline text: none of these gives a pace, and the dialog shows none.
  for (const date_limite of ['', '2025-02-30', '31/12/2025', '2025-12-31T00:00:00', '2025-3-5']) {
    await k.bancOk('modifier_objectifs', { chemin, objectifs: { total: 80000, date_limite } });
    assert.deepEqual((await redessiner()).tuiles[4], [T('stats.rythme'), '—', ''], date_limite);
    await k.page.click('#btn-objectifs');
    await k.page.locator('dialog.fenetre-objectifs').waitFor();
    assert.equal(await k.page.getByLabel(T('objectifs.date_limite'), { exact: true }).inputValue(), '', date_limite);
    await k.page.keyboard.press('Escape');
  }

  // Day rows holding such texts, and then a today that names no day, in the report on its way.
  let aujourdhui = null;
  await k.page.route('**/invoke/statistiques', async (route) => {
    const reponse = await route.fetch();
    const corps = await reponse.json();
    const mauvais = ['', '2025-02-30', '31/12/2025', '2025-03-02T10:00:00', '0000-00-00'];
    corps.ok.par_jour.push(...mauvais.map((date) => ({ date, ajoutes: 999, retires: 1, minutes: 5 })));
    corps.ok.par_conteneur[0].echeance = '2025-02-30';
    corps.ok.par_conteneur[0].objectif = 100;
    if (aujourdhui !== null) corps.ok.aujourdhui = aujourdhui;
    await route.fulfill({ response: reponse, json: corps });
  });
  const vue = await redessiner();
  assert.deepEqual(vue.tuiles.map((tuile) => tuile[1]).slice(0, 3), [T('stats.net', { n: 60 }), '—', T('stats.jours', { n: 3 })]);
  assert.equal(vue.figures[0].barres, 3);
  assert.equal(vue.figures[3].listes[0][1], T('stats.sur_objectif', { n: 500, objectif: 100 }));
  for (const [periode, groupes] of [['semaines', 1], ['mois', 2]]) {
    await k.page.click(`#vue-stats .choix-periode [data-periode="${periode}"]`);
    await k.page.waitForFunction((p) => document.querySelector('#vue-stats [aria-checked="true"]')?.dataset.periode === p, periode);
    assert.equal((await lireVue(k)).figures[0].cibles, groupes, periode);
  }
  await k.page.click('#vue-stats .choix-periode [data-periode="jours"]');
  for (const texte of ['', '2025-02-30', '02/03/2025']) {
    aujourdhui = texte;
    const sansJour = await redessiner();
    assert.equal(sansJour.figures[0].cibles, 30, texte);
    assert.equal(sansJour.tuiles[4][1], '—', texte);
  }
  await verifierPropre(k, '#vue-stats');
});
