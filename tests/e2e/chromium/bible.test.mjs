// The story bible screen in the assembled page, in Chromium against the bench with real books:
// the workshop opens the book, the Bible tab shows the screen, and every change is checked in
// the book as the bench reads it.
//
// The book, made through the bench before the page opens it (a novel):
//
//   Partie 1 ── Chapitre 1 ── Scène 1  (open in the editor)
//                         └── Scène 2  "Alba regarde le Phare. La Clé brille."
//
// Pictures are made in the page with a canvas and handed to the file chooser. Screenshots go to
// KORVEX_CAPTURES (/tmp/korvex-captures by default), outside the repository.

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

/**
 * The page started by its entry module, with the book above opened through the open button and
 * the Bible view shown. `avant({ banc, chemin, ids })` fills the book first; `lectureSeule`
 * opens it read-only, as held by another computer. Answers { k, chemin, ids, T, banc }.
 */
async function ouvrirBible(t, locale, { avant, lectureSeule = false } = {}) {
  const k = await ouvrirPourTest(navigateur, t, { locale, contexte: { viewport: { width: 1280, height: 900 } }, horloge: MOMENT, conseilVu: true });
  const banc = k.bancOk;
  const T = TEXTES[locale.slice(0, 2)];
  const chemin = join(k.banc.dossiers.home, 'Roman.korvex');
  await banc('nouveau_livre', { chemin, nouveau: { titre: 'Roman', genre: 'roman', chaine: ['Partie 1', 'Chapitre 1', 'Scène 1'] } });
  const depart = await banc('arbre_livre');
  const chapitre = depart.find((n) => n.titre === 'Chapitre 1').id;
  const scene1 = depart.find((n) => n.titre === 'Scène 1').id;
  const scene2 = await banc('ajouter_noeud', { chemin, parentId: chapitre, apresId: scene1, titres: ['Scène 2'] });
  await banc('enregistrer_texte', { chemin, id: scene2, titre: 'Scène 2', texteMd: 'Alba regarde le Phare. La Clé brille.' });
  const ids = { scene1, scene2 };
  await avant?.({ banc, chemin, ids });
  await banc('fermer_livre');

  let voisin;
  if (lectureSeule) {
    voisin = await tenirAilleurs(t, chemin);
  }
  await k.repondre(chemin);
  await k.page.click('#btn-ouvrir');
  if (lectureSeule) await k.page.click(`dialog.fenetre-choix button:text-is("${T['verrou.lecture_seule']}")`);
  await k.page.waitForFunction(() => document.getElementById('titre-scene').value === 'Scène 1' && !document.getElementById('atelier').hidden);
  await k.auRepos();
  await k.page.click('#onglet-bible');
  await k.page.waitForSelector('#vue-bible .onglets-bible');
  await k.auRepos();
  return { k, chemin, ids, T, banc };
}

/** Waits until the page's command `nom` has been answered `n` times in all. */
const attendreReponses = (k, nom, n) =>
  k.page.waitForFunction(([nom, n]) => window.__banc.commandes.filter((c) => c.nom === nom && ('ok' in c || 'erreur' in c)).length >= n, [nom, n]);

/** The list of the tab shown, as the author reads it: [name, chosen]. */
const liste = (k) =>
  k.evaluer(() => [...document.querySelectorAll('#vue-bible .liste-personnages button')].map((b) => [b.textContent, b.classList.contains('actif')]));

/** The card's field whose label is `libelle`. */
const champ = (k, libelle) => k.page.locator('#vue-bible .champ-bible', { hasText: libelle }).locator('input, textarea').first();

/** Types a name in the add field and waits for the new card to be shown. */
async function ajouter(k, nom) {
  const avant = (await liste(k)).length;
  await k.page.fill('#vue-bible input.ajout', nom);
  await k.page.press('#vue-bible input.ajout', 'Enter');
  await k.page.waitForFunction(
    ([n, nom]) => {
      const actif = document.querySelector('#vue-bible .liste-personnages button.actif');
      return document.querySelectorAll('#vue-bible .liste-personnages button').length === n && actif?.textContent === nom && document.querySelector('#vue-bible .entete-personnage');
    },
    [avant + 1, nom.trim()],
  );
}

/** Clicks the tab `libelle` of the screen and waits for its drawing to end. */
async function onglet(k, libelle) {
  await k.page.click(`#vue-bible .onglets-bible button:text-is("${libelle}")`);
  await k.page.waitForFunction(
    (l) => document.querySelector('#vue-bible [role="tab"][aria-selected="true"]')?.textContent === l && document.querySelector('#vue-bible .fiche-personnage')?.childElementCount > 0,
    libelle,
  );
}

/** Clicks the card `nom` in the list and waits for its card. */
async function choisir(k, nom) {
  await k.page.click(`#vue-bible .liste-personnages button:text-is("${nom}")`);
  await k.page.waitForFunction(
    (n) => document.querySelector('#vue-bible .liste-personnages button.actif')?.textContent === n && document.querySelector('#vue-bible .entete-personnage'),
    nom,
  );
}

/** The heading of the appearances and their rows, as the author reads them. */
const apparitions = (k) =>
  k.evaluer(() => {
    const liste = document.querySelector('#vue-bible .apparitions');
    const vide = [...document.querySelectorAll('#vue-bible .fiche-personnage > p.doux')];
    return {
      titre: (liste ?? vide[0])?.previousElementSibling?.textContent,
      lignes: liste ? [...liste.querySelectorAll('li')].map((li) => li.textContent) : vide.map((p) => p.textContent),
    };
  });

const propre = (k) => verifierPropre(k, '#vue-bible');

for (const [langue, locale] of LANGUES) {
  test(`characters: added, edited through the queue, related, given arc steps, shown in their scenes and deleted after the question (${langue})`, async (t) => {
    const { k, chemin, ids, T, banc } = await ouvrirBible(t, locale);

    // A book without characters: the tabs, an empty list, the add field and the help text.
    assert.deepEqual(
      await k.evaluer(() => [...document.querySelectorAll('#vue-bible [role="tab"]')].map((b) => [b.textContent, b.getAttribute('aria-selected')])),
      [[T['bible.onglet_personnage'], 'true'], [T['bible.onglet_lieu'], 'false'], [T['bible.onglet_objet'], 'false']],
    );
    assert.deepEqual(await liste(k), []);
    assert.equal(await k.evaluer(() => document.querySelector('#vue-bible input.ajout').placeholder), T['inspecteur.nouveau_personnage']);
    assert.equal(await k.evaluer(() => document.querySelector('#vue-bible .fiche-personnage').textContent), T['bible.vide']);
    await propre(k);

    // Enter on a blank name adds nothing; names holding HTML show as text.
    await k.page.fill('#vue-bible input.ajout', '   ');
    await k.page.press('#vue-bible input.ajout', 'Enter');
    await ajouter(k, '  Alba ');
    // Alone, Alba has no one to be related to.
    assert.deepEqual(await k.evaluer(() => ['relation-avec', 'ajouter-relation', 'ajouter-etape'].map((c) => document.querySelector(`#vue-bible [data-cle="${c}"]`).disabled)), [true, true, false]);
    await ajouter(k, HTML);
    await ajouter(k, GRAS);
    assert.deepEqual((await k.envoyes('ajouter_personnage')).map((c) => c.args.nom), ['Alba', HTML, GRAS]);
    assert.deepEqual(await liste(k), [['Alba', false], [HTML, false], [GRAS, true]]);
    assert.equal(await k.evaluer(() => document.querySelectorAll('#vue-bible img, #vue-bible .liste-personnages b').length), 0);
    const personnages = await banc('personnages_courts');
    const id = (nom) => personnages.find((p) => p.nom === nom).id;

    // Fields typed on Alba's card are written whole, once, 600 ms after the last keystroke.
    await choisir(k, 'Alba');
    const ecritures = (await k.envoyes('modifier_personnage')).length;
    await champ(k, T['bible.role']).fill('Gardienne');
    await champ(k, T['bible.description']).fill('Grande, <i>calme</i>.');
    await champ(k, T['bible.surnoms']).fill(' Al , ,La gardienne, ');
    await champ(k, T['bible.motivation']).fill('Garder le feu');
    await champ(k, T['bible.arc_fin']).fill('Libre');
    // A free field left empty and one filled.
    await k.page.click(`#vue-bible button:text-is("${T['bible.ajouter_champ']}")`);
    await k.page.waitForFunction(() => document.activeElement?.dataset.cle === 'libre-0-nom');
    await k.page.click(`#vue-bible button:text-is("${T['bible.ajouter_champ']}")`);
    await k.page.waitForFunction(() => document.activeElement?.dataset.cle === 'libre-1-nom');
    await k.page.keyboard.type('Âge');
    await k.page.fill('#vue-bible [data-cle="libre-1-valeur"]', '34');
    await attendreReponses(k, 'modifier_personnage', ecritures + 3);
    await k.auRepos();
    assert.deepEqual(await banc('lire_personnage', { id: id('Alba') }), {
      id: id('Alba'),
      nom: 'Alba',
      surnoms: ['Al', 'La gardienne'],
      role: 'Gardienne',
      image: null,
      description: 'Grande, <i>calme</i>.',
      passe: '',
      motivation: 'Garder le feu',
      peur: '',
      objectif: '',
      arc_debut: '',
      arc_fin: 'Libre',
      champs_libres: [{ nom: '', valeur: '' }, { nom: 'Âge', valeur: '34' }],
    });
    // The queue wrote the typing once, after the two drawings of the free fields.
    assert.equal((await k.envoyes('modifier_personnage')).length, ecritures + 3);

    // Typed, then another character chosen at once: the first card is written before the second is read.
    await champ(k, T['bible.peur']).fill('Le noir');
    await choisir(k, HTML);
    const ordre = (await k.commandes()).map((c) => c.nom);
    assert.ok(ordre.lastIndexOf('modifier_personnage') < ordre.lastIndexOf('lire_personnage'));
    assert.equal((await banc('lire_personnage', { id: id('Alba') })).peur, 'Le noir');
    await choisir(k, 'Alba');
    assert.equal(await champ(k, T['bible.surnoms']).inputValue(), 'Al, La gardienne');
    assert.equal(await champ(k, T['bible.description']).inputValue(), 'Grande, <i>calme</i>.');

    // A relation with each of the others; the selector offers the others only, names as text.
    assert.deepEqual(await k.evaluer(() => [...document.querySelectorAll('#vue-bible [data-cle="relation-avec"] option')].map((o) => o.textContent)), [HTML, GRAS]);
    await k.page.selectOption('#vue-bible [data-cle="relation-avec"]', String(id(GRAS)));
    await k.page.click(`#vue-bible button:text-is("${T['bible.ajouter_relation']}")`);
    await k.page.waitForSelector('#vue-bible .relations .ligne-bible b.autre');
    assert.equal(await k.evaluer(() => document.querySelector('#vue-bible .relations b.autre').textContent), GRAS);
    const [relation] = await banc('relations_personnage', { personnageId: id('Alba') });
    assert.deepEqual(relation, { id: relation.id, a_id: id('Alba'), b_id: id(GRAS), type_relation: '', description: '' });

    // The link typed, then Tab to the details: written at once, the focus follows the author.
    await k.page.fill(`#vue-bible [data-cle="relation-${relation.id}-type"]`, 'sœur');
    await k.page.press(`#vue-bible [data-cle="relation-${relation.id}-type"]`, 'Tab');
    await attendreReponses(k, 'modifier_relation', 1);
    await k.auRepos();
    assert.deepEqual(await k.evaluer(() => [document.activeElement?.dataset.cle, document.activeElement?.isConnected]), [`relation-${relation.id}-description`, true]);
    // The details typed and, the focus still in them, saved by Ctrl+S: sent, never dropped.
    await k.page.keyboard.type('aînée');
    await k.page.keyboard.press('Control+s');
    await attendreReponses(k, 'modifier_relation', 2);
    assert.deepEqual((await banc('relations_personnage', { personnageId: id('Alba') }))[0], { ...relation, type_relation: 'sœur', description: 'aînée' });

    // An arc step lands on the scene open in the editor; its note, still in its field, is sent
    // when another card is shown.
    await k.page.click(`#vue-bible button:text-is("${T['bible.ajouter_etape']}")`);
    await k.page.waitForSelector('#vue-bible .etapes-arc .ligne-bible');
    const [etape] = await banc('etapes_arc', { personnageId: id('Alba') });
    assert.deepEqual(etape, { id: etape.id, personnage_id: id('Alba'), noeud_id: ids.scene1, note: '' });
    await k.page.fill(`#vue-bible [data-cle="etape-${etape.id}-note"]`, 'Elle doute');
    // (Shown as a search hit shows it: the page's own module, its hook called.)
    await k.evaluer(async (autre) => (await import('/bible/bible.js')).montrerPersonnage(autre), id(GRAS));
    assert.deepEqual(await banc('etapes_arc', { personnageId: id('Alba') }), [{ ...etape, note: 'Elle doute' }]);
    // The relation shows on the other side too.
    assert.equal(await k.evaluer(() => document.querySelector('#vue-bible .relations b.autre').textContent), 'Alba');
    // The step moved to the second scene by its selector.
    await choisir(k, 'Alba');
    await k.page.selectOption(`#vue-bible [data-cle="etape-${etape.id}-scene"]`, String(ids.scene2));
    await attendreReponses(k, 'modifier_etape_arc', 2);
    assert.deepEqual(await banc('etapes_arc', { personnageId: id('Alba') }), [{ ...etape, noeud_id: ids.scene2, note: 'Elle doute' }]);

    // Appearances: named once in Scène 2 and ticked on Scène 1's card.
    const fiche = await banc('lire_fiche', { id: ids.scene1 });
    await banc('modifier_fiche', { chemin, id: ids.scene1, fiche: { ...fiche, personnages: [id('Alba')] } });
    await choisir(k, HTML);
    await choisir(k, 'Alba');
    assert.deepEqual(await apparitions(k), {
      titre: T['bible.apparitions'].replace('{n}', '2'),
      lignes: [`Scène 1 — ${T['bible.cochee']}`, `Scène 2 — ${T['bible.nomme'].replace('{n}', '1')}`],
    });
    await propre(k);

    // The step and the relation deleted by their "×".
    for (const [bouton, nom] of [[`etape-${etape.id}-supprimer`, 'supprimer_etape_arc'], [`relation-${relation.id}-supprimer`, 'supprimer_relation']]) {
      await k.page.click(`#vue-bible [data-cle="${bouton}"]`);
      await attendreReponses(k, nom, 1);
      await k.page.waitForSelector(`#vue-bible [data-cle="${bouton}"]`, { state: 'detached' });
    }
    assert.deepEqual([await banc('etapes_arc', { personnageId: id('Alba') }), await banc('relations_personnage', { personnageId: id('Alba') })], [[], []]);
    await k.page.click('#vue-bible .apparitions button.lien:text-is("Scène 2")');
    await k.page.waitForFunction(() => document.getElementById('titre-scene').value === 'Scène 2' && document.getElementById('vue-bible').hidden);

    // Deleted after the question: not when refused, then for good; a change still pending is dropped.
    await k.page.click('#onglet-bible');
    await k.page.waitForSelector('#vue-bible .entete-personnage');
    await k.auRepos();
    await k.repondre(false);
    await k.page.click(`#vue-bible button:text-is("${T['bible.supprimer']}")`);
    await k.page.waitForFunction(() => window.__banc.reponses.length === 0);
    await champ(k, T['bible.role']).fill('Partie');
    await k.repondre(true);
    await k.page.click(`#vue-bible button:text-is("${T['bible.supprimer']}")`);
    await k.page.waitForFunction((n) => document.querySelectorAll('#vue-bible .liste-personnages button').length === n, 2);
    await k.auRepos();
    const questions = (await k.journal()).filter((e) => e.op === 'dialogue.ask').map((e) => e.args);
    const question = [
      T['bible.supprimer_question'].replace('{nom}', 'Alba'),
      { title: T['bible.supprimer'], kind: 'warning', okLabel: T['classeur.supprimer'], cancelLabel: T['annuler'] },
    ];
    assert.deepEqual(questions, [question, question]);
    assert.deepEqual((await banc('personnages_courts')).map((p) => p.nom), [HTML, GRAS]);
    assert.equal((await k.envoyes('modifier_personnage')).some((c) => c.args.personnage.role === 'Partie'), false);
    // The first of the list is shown, also in place of a character deleted elsewhere.
    assert.deepEqual(await liste(k), [[HTML, true], [GRAS, false]]);
    await choisir(k, GRAS);
    await banc('supprimer_personnage', { chemin, id: id(GRAS) });
    await onglet(k, T['bible.onglet_objet']);
    await onglet(k, T['bible.onglet_personnage']);
    assert.deepEqual(await liste(k), [[HTML, true]]);
    await propre(k);
  });
}

/** Makes a picture of `largeur` × `hauteur` pixels in the page: a PNG, green or transparent. */
const png = (k, largeur, hauteur, transparente = false) =>
  k
    .evaluer(
      async ([l, h, vide]) => {
        const toile = new OffscreenCanvas(l, h);
        const g = toile.getContext('2d');
        if (!vide) {
          g.fillStyle = '#2a7a4a';
          g.fillRect(0, 0, l, h);
        }
        const octets = new Uint8Array(await (await toile.convertToBlob({ type: 'image/png' })).arrayBuffer());
        let binaire = '';
        for (const o of octets) binaire += String.fromCharCode(o);
        return btoa(binaire);
      },
      [largeur, hauteur, transparente],
    )
    .then((b64) => Buffer.from(b64, 'base64'));

/** Chooses a file through the card's button, as the author does in the system's chooser. */
async function choisirFichier(k, T, fichier) {
  const [selecteur] = await Promise.all([k.page.waitForEvent('filechooser'), k.page.click(`#vue-bible button:text-is("${T['bible.choisir_image']}")`)]);
  await selecteur.setFiles(fichier);
}

/** A stored picture as the page decodes it: its type, size and the colour of its middle pixel. */
const lireImage = (k, url) =>
  k.evaluer(async (u) => {
    const image = new Image();
    image.src = u;
    await image.decode();
    const toile = new OffscreenCanvas(image.naturalWidth, image.naturalHeight);
    const g = toile.getContext('2d');
    g.drawImage(image, 0, 0);
    const [r, v, b] = g.getImageData(Math.floor(image.naturalWidth / 2), Math.floor(image.naturalHeight / 2), 1, 1).data;
    return { type: u.slice(0, u.indexOf(';')), largeur: image.naturalWidth, hauteur: image.naturalHeight, couleur: [r, v, b] };
  }, url);

for (const [sorte, langue, locale] of [
  ['lieu', 'fr', 'fr-FR'],
  ['objet', 'en', 'en-GB'],
]) {
  test(`${sorte === 'lieu' ? 'places' : 'objects'}: added, edited through the queue, shown in their scenes, kept chosen across tabs and deleted after the question (${langue})`, async (t) => {
    const { k, chemin, ids, T, banc } = await ouvrirBible(t, locale);
    const nom = sorte === 'lieu' ? 'Phare' : 'Clé';
    await onglet(k, T[`bible.onglet_${sorte}`]);
    assert.equal(await k.evaluer(() => document.querySelector('#vue-bible .fiche-personnage').textContent), T[`bible.vide_${sorte}`]);
    assert.equal(await k.evaluer(() => document.querySelector('#vue-bible input.ajout').getAttribute('aria-label')), T[`bible.nouveau_${sorte}`]);

    await ajouter(k, nom);
    await ajouter(k, HTML);
    assert.deepEqual((await k.envoyes('ajouter_element')).map((c) => [c.args.sorte, c.args.nom]), [[sorte, nom], [sorte, HTML]]);
    const cartes = await banc('elements_courts', { sorte });
    const id = (n) => cartes.find((c) => c.nom === n).id;

    // Edited: written whole by the queue.
    await choisir(k, nom);
    assert.deepEqual(await apparitions(k), { titre: T['bible.apparitions'].replace('{n}', '1'), lignes: [`Scène 2 — ${T['bible.nomme'].replace('{n}', '1')}`] });
    await champ(k, T['bible.autres_noms']).fill('Tour, , Vigie,');
    await champ(k, T['bible.description']).fill('Au bout de la jetée.');
    await k.page.click(`#vue-bible button:text-is("${T['bible.ajouter_champ']}")`);
    await k.page.waitForFunction(() => document.activeElement?.dataset.cle === 'libre-0-nom');
    assert.equal(await k.evaluer(() => document.activeElement.placeholder), T[`bible.champ_nom_${sorte}`]);
    await k.page.keyboard.type('Époque');
    await k.page.fill('#vue-bible [data-cle="libre-0-valeur"]', '1900');
    await attendreReponses(k, 'modifier_element', 2);
    await k.auRepos();
    assert.deepEqual(await banc('lire_element', { id: id(nom) }), {
      id: id(nom),
      sorte,
      nom,
      surnoms: ['Tour', 'Vigie'],
      image: null,
      description: 'Au bout de la jetée.',
      champs_libres: [{ nom: 'Époque', valeur: '1900' }],
    });
    assert.equal((await k.envoyes('modifier_element')).length, 2);

    // Linked on Scène 1's card: ticked there, named in Scène 2 (its other names count too).
    const fiche = await banc('lire_fiche', { id: ids.scene1 });
    await banc('modifier_fiche', { chemin, id: ids.scene1, fiche: sorte === 'lieu' ? { ...fiche, lieu_id: id(nom) } : { ...fiche, objets: [id(nom)] } });
    // The tab keeps its choice while the author visits another.
    await choisir(k, HTML);
    await onglet(k, T['bible.onglet_personnage']);
    await onglet(k, T[`bible.onglet_${sorte}`]);
    assert.deepEqual(await liste(k), [[nom, false], [HTML, true]]);
    assert.deepEqual(await apparitions(k), { titre: T['bible.apparitions'].replace('{n}', '0'), lignes: [T[`bible.aucune_apparition_${sorte}`]] });
    await choisir(k, nom);
    assert.deepEqual(await apparitions(k), {
      titre: T['bible.apparitions'].replace('{n}', '2'),
      lignes: [`Scène 1 — ${T[`bible.choisi_${sorte}`]}`, `Scène 2 — ${T['bible.nomme'].replace('{n}', '1')}`],
    });
    await propre(k);

    // Deleted after the question; the scene loses its link.
    await k.repondre(true);
    await k.page.click(`#vue-bible button:text-is("${T[`bible.supprimer_${sorte}`]}")`);
    await k.page.waitForFunction((n) => document.querySelector('#vue-bible .liste-personnages button.actif')?.textContent === n, HTML);
    await k.auRepos();
    const [question] = (await k.journal()).filter((e) => e.op === 'dialogue.ask').map((e) => e.args);
    assert.deepEqual(question, [
      T[`bible.supprimer_question_${sorte}`].replace('{nom}', nom),
      { title: T[`bible.supprimer_${sorte}`], kind: 'warning', okLabel: T['classeur.supprimer'], cancelLabel: T['annuler'] },
    ]);
    assert.deepEqual((await banc('elements_courts', { sorte })).map((c) => c.nom), [HTML]);
    const apres = await banc('lire_fiche', { id: ids.scene1 });
    assert.deepEqual([apres.lieu_id, apres.objets], [null, []]);
    await propre(k);
  });
}

test('pictures: reduced to 512 pixels at most as JPEG, transparency painted white, a thin one kept at one pixel, an unreadable file refused, and removed', async (t) => {
  const { k, T, banc } = await ouvrirBible(t, 'en-GB');
  await ajouter(k, 'Alba');
  const [{ id }] = await banc('personnages_courts');
  const image = async () => (await banc('lire_personnage', { id })).image;

  const cas = [
    { largeur: 2000, hauteur: 1000, attendu: [512, 256] },
    { largeur: 1000, hauteur: 3000, attendu: [171, 512] },
    { largeur: 3000, hauteur: 1, attendu: [512, 1] },
    { largeur: 300, hauteur: 200, attendu: [300, 200] },
    { largeur: 40, hauteur: 40, transparente: true, attendu: [40, 40] },
  ];
  for (const [i, { largeur, hauteur, transparente, attendu }] of cas.entries()) {
    await choisirFichier(k, T, { name: 'portrait.png', mimeType: 'image/png', buffer: await png(k, largeur, hauteur, transparente) });
    await attendreReponses(k, 'modifier_personnage', i + 1);
    const lue = await lireImage(k, await image());
    assert.deepEqual([lue.type, lue.largeur, lue.hauteur], ['data:image/jpeg', ...attendu], `${largeur} × ${hauteur}`);
    // White where transparent; the green stays green (JPEG rounds a little).
    const attendue = transparente ? [255, 255, 255] : [42, 122, 74];
    assert.ok(lue.couleur.every((c, j) => Math.abs(c - attendue[j]) <= 4), `${largeur} × ${hauteur}: ${lue.couleur}`);
  }
  await k.page.waitForFunction(() => document.querySelector('#vue-bible .image-personnage img')?.alt === 'Alba');
  assert.equal(await k.evaluer(() => document.querySelector('#vue-bible .image-personnage img').src.startsWith('data:image/jpeg')), true);

  // A file that is not a picture: the error in the author's language, the card unchanged.
  const avant = await image();
  await k.repondre(undefined);
  await choisirFichier(k, T, { name: 'portrait.png', mimeType: 'image/png', buffer: Buffer.from('pas une image') });
  await k.page.waitForFunction(() => window.__banc.journal.some((e) => e.op === 'dialogue.message'));
  const messages = (await k.journal()).filter((e) => e.op === 'dialogue.message').map((e) => e.args);
  assert.deepEqual(messages, [[T['bible.image_illisible'], { title: T['erreur.titre'], kind: 'error' }]]);
  await k.auRepos();
  assert.equal((await k.envoyes('modifier_personnage')).length, cas.length);
  assert.equal(await image(), avant);

  // Removed: written at once.
  await k.page.click(`#vue-bible button:text-is("${T['bible.retirer_image']}")`);
  await attendreReponses(k, 'modifier_personnage', cas.length + 1);
  assert.equal(await image(), null);
  await k.page.waitForSelector('#vue-bible .image-personnage .sans-image');
  assert.equal(await k.evaluer(() => document.querySelector(`#vue-bible [data-cle="retirer-image"]`).disabled), true);
  await propre(k);
});

/** A cast for the book: Alba (with a free field), Bruno, their relation, an arc step and a place. */
async function distribution({ banc, chemin, ids }) {
  const alba = await banc('ajouter_personnage', { chemin, nom: 'Alba' });
  const bruno = await banc('ajouter_personnage', { chemin, nom: 'Bruno' });
  await banc('modifier_personnage', {
    chemin,
    personnage: {
      id: alba, nom: 'Alba', surnoms: ['Al'], role: 'Gardienne du phare', description: 'Grande, calme, les mains abîmées par le sel.',
      passe: 'Née sur l’île.', motivation: 'Garder le feu allumé', peur: 'Le noir', objectif: 'Retrouver son frère',
      arc_debut: 'Seule', arc_fin: 'Entourée', champs_libres: [{ nom: 'Âge', valeur: '34' }],
    },
  });
  await banc('ajouter_relation', { chemin, a: alba, b: bruno, typeRelation: 'frère', description: 'Parti en mer' });
  await banc('ajouter_etape_arc', { chemin, personnageId: alba, noeudId: ids.scene2, note: 'Elle doute' });
  const phare = await banc('ajouter_element', { chemin, sorte: 'lieu', nom: 'Phare' });
  const fiche = await banc('lire_fiche', { id: ids.scene1 });
  await banc('modifier_fiche', { chemin, id: ids.scene1, fiche: { ...fiche, personnages: [alba], lieu_id: phare } });
  return { alba, bruno, phare };
}

test('keys typed at once after leaving a field that draws the card again all reach the book: relations, arc steps, and a place drawn again while typed in', async (t) => {
  const { k, T, banc } = await ouvrirBible(t, 'fr-FR', { avant: distribution });
  const personnages = await banc('personnages_courts');
  const alba = personnages.find((p) => p.nom === 'Alba').id;
  const [relation] = await banc('relations_personnage', { personnageId: alba });
  const [etape] = await banc('etapes_arc', { personnageId: alba });
  const valeur = (cle) => k.evaluer((c) => document.querySelector(`#vue-bible [data-cle="${c}"]`).value, cle);
  /** Sends what the page holds once the screen is at rest. */
  const envoyer = async () => {
    await k.auRepos();
    await k.evaluer(async () => (await import('/bible/bible.js')).enregistrerPersonnage());
    await k.auRepos();
  };

  // A relation's field left by Tab or Shift+Tab is written at once and the card drawn again; the
  // keys that follow, sent without a pause, replace the other field's text (selected when
  // reached), three times over.
  const lien = `relation-${relation.id}-type`;
  const precisions = `relation-${relation.id}-description`;
  for (const [de, touche, vers, premier, second] of [
    [lien, 'Tab', precisions, 'demi-frère', 'Parti en mer un matin de novembre, sans un mot'],
    [lien, 'Tab', precisions, 'frère cadet', 'Revenu au port après trois hivers'],
    [lien, 'Tab', precisions, 'frère aîné', 'Gardien du phare avant elle, jusqu’à la tempête'],
    [precisions, 'Shift+Tab', lien, 'Jamais revenu du large', 'frère perdu'],
  ]) {
    await k.page.click(`#vue-bible [data-cle="${de}"]`);
    await k.page.keyboard.press('Control+A');
    await k.page.keyboard.type(premier);
    await k.page.keyboard.press(touche);
    await k.page.keyboard.type(second);
    await envoyer();
    const attendu = de === lien ? { type_relation: premier, description: second } : { type_relation: second, description: premier };
    assert.deepEqual((await banc('relations_personnage', { personnageId: alba }))[0], { ...relation, ...attendu }, `${de} ${touche}`);
    assert.deepEqual([await valeur(lien), await valeur(precisions)], [attendu.type_relation, attendu.description]);
    assert.equal(await k.evaluer(() => document.activeElement?.dataset.cle), vers);
  }

  // An arc step moved to another scene by the arrow key is written at once; its note, reached by
  // Tab and typed at once, keeps every key.
  const scene = `etape-${etape.id}-scene`;
  await k.page.focus(`#vue-bible [data-cle="${scene}"]`);
  await k.page.keyboard.press('ArrowUp');
  await k.page.keyboard.press('Tab');
  await k.page.keyboard.type('Elle doute encore, puis elle rallume la lanterne');
  await envoyer();
  const [apres] = await banc('etapes_arc', { personnageId: alba });
  assert.notEqual(apres.noeud_id, etape.noeud_id);
  assert.deepEqual(apres, { ...etape, noeud_id: apres.noeud_id, note: 'Elle doute encore, puis elle rallume la lanterne' });
  assert.deepEqual([await valeur(scene), await valeur(`etape-${etape.id}-note`)], [String(apres.noeud_id), apres.note]);

  // A place's card drawn again while its description is typed: the field stays, no key is lost.
  await onglet(k, T['bible.onglet_lieu']);
  const phare = (await banc('elements_courts', { sorte: 'lieu' }))[0].id;
  await champ(k, T['bible.description']).click();
  await k.page.keyboard.type('Une tour blanche');
  await k.evaluer(() => {
    import('/bible/bible.js').then((m) => m.dessinerBible());
  });
  await k.page.keyboard.type(' sur un rocher, battue par les vagues.');
  await envoyer();
  const description = 'Une tour blanche sur un rocher, battue par les vagues.';
  assert.equal((await banc('lire_element', { id: phare })).description, description);
  assert.deepEqual(
    await k.evaluer(() => [document.activeElement?.dataset.cle, document.activeElement?.value, document.activeElement?.selectionStart]),
    ['bible.description', description, description.length],
  );
  await propre(k);
});

test('a book opened read-only: the cards are read and the scenes opened, nothing can be changed', async (t) => {
  const { k, T } = await ouvrirBible(t, 'fr-FR', { lectureSeule: true, avant: distribution });
  // What stays active: the tabs, the list, the buttons that open a scene; every other control of
  // the card (fields, selectors, pictures, adding, deleting) is disabled.
  const controles = () =>
    k.evaluer(() => {
      const tous = [...document.querySelectorAll('#vue-bible input, #vue-bible select, #vue-bible textarea, #vue-bible button')];
      const sortes = (liste) => [...new Set(liste.map((c) => (c.dataset.cle ?? c.type).replace(/\d+/g, 'N')))];
      return { actifs: sortes(tous.filter((c) => !c.disabled)), inactifs: sortes(tous.filter((c) => c.disabled)) };
    });
  assert.equal(await k.evaluer(() => document.querySelector('#vue-bible .liste-personnages button.actif').textContent), 'Alba');
  assert.deepEqual(await controles(), {
    actifs: ['onglet-personnage', 'onglet-lieu', 'onglet-objet', 'liste-N', 'etape-N-ouvrir', 'apparition-N'],
    inactifs: [
      'ajout', 'file', 'choisir-image', 'retirer-image', 'bible.nom', 'bible.surnoms', 'bible.role', 'bible.description', 'bible.passe',
      'bible.motivation', 'bible.peur', 'bible.objectif', 'bible.arc_debut', 'bible.arc_fin', 'etape-N-scene', 'etape-N-note', 'etape-N-supprimer',
      'ajouter-etape', 'relation-N-type', 'relation-N-description', 'relation-N-supprimer', 'relation-avec', 'ajouter-relation',
      'libre-N-nom', 'libre-N-valeur', 'libre-N-supprimer', 'ajouter-champ', 'supprimer-carte',
    ],
  });
  assert.equal(await champ(k, T['bible.role']).inputValue(), 'Gardienne du phare');
  // The next tab by the arrow key; the focus goes with it.
  await k.page.focus('#vue-bible [data-cle="onglet-personnage"]');
  await k.page.keyboard.press('ArrowRight');
  await k.page.waitForFunction(() => document.querySelector('#vue-bible .entete-personnage [data-cle="bible.autres_noms"]'));
  assert.deepEqual(
    await k.evaluer(() => [document.activeElement.dataset.cle, document.querySelector('#vue-bible [aria-selected="true"]').dataset.cle]),
    ['onglet-lieu', 'onglet-lieu'],
  );
  assert.deepEqual(await controles(), {
    actifs: ['onglet-personnage', 'onglet-lieu', 'onglet-objet', 'liste-N', 'apparition-N'],
    inactifs: ['ajout', 'file', 'choisir-image', 'retirer-image', 'bible.nom', 'bible.autres_noms', 'bible.description', 'ajouter-champ', 'supprimer-carte'],
  });
  await propre(k);

  // The scene opens from the card.
  await k.page.click('#vue-bible .apparitions button.lien');
  await k.page.waitForFunction(() => document.getElementById('vue-bible').hidden && document.getElementById('titre-scene').value === 'Scène 1');
  const changements = (await k.commandes()).filter((c) => /^(ajouter|modifier|supprimer)_/.test(c.nom));
  assert.deepEqual(changements, []);
  await propre(k);
});

test('the screen in the light, dark and sepia schemes', async (t) => {
  const { k, T } = await ouvrirBible(t, 'fr-FR', { avant: distribution });
  await choisirFichier(k, T, { name: 'portrait.png', mimeType: 'image/png', buffer: await png(k, 600, 800) });
  await k.page.waitForSelector('#vue-bible .image-personnage img');
  await k.auRepos();
  await mkdir(CAPTURES, { recursive: true });
  for (const theme of ['clair', 'sombre', 'sepia']) {
    await k.evaluer((th) => (document.documentElement.dataset.theme = th), theme);
    await k.page.screenshot({ path: join(CAPTURES, `bible-${theme}.png`) });
    assert.deepEqual(await k.auditer('#vue-bible'), [], theme);
  }
  await k.page.evaluate(() => document.getElementById('vue-bible').scrollTo(0, 10000));
  await k.page.screenshot({ path: join(CAPTURES, 'bible-bas.png') });
  await onglet(k, T['bible.onglet_lieu']);
  await k.page.screenshot({ path: join(CAPTURES, 'bible-lieu.png') });
  await propre(k);
});
