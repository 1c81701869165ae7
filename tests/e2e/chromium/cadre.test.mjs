// The interface's frame in Chromium, against the bench: the page and its ids, the display
// settings applied at start, the three schemes as pictures, the palette and the choice dialog at
// the keyboard, the common failure report, and the libraries under the content security policy.
//
// The pictures are written to KORVEX_CAPTURES (/tmp/korvex-captures by default), outside the
// repository, to be looked at.

import { after, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdir, readFile } from 'node:fs/promises';
import { join } from 'node:path';

import { CAPTURES, lancerChromium, ouvrirPourTest, verifierPropre } from './harnais.mjs';

const navigateur = await lancerChromium();
after(() => navigateur.close());

const fr = JSON.parse(await readFile(new URL('../../../src/i18n/fr.json', import.meta.url), 'utf8'));

const ouvrir = (t, options = {}) => ouvrirPourTest(navigateur, t, { locale: 'fr-FR', animations: true, ...options });

// Settings stored before the page loads, as a previous run would have left them.
const avecReglages = (reglages) => (k) =>
  k.contexte.addInitScript((r) => localStorage.setItem('korvex.reglages', r), JSON.stringify(reglages));

// Imports one of the page's modules ("commun/pont") into the page, as window.__modules[its name].
const importer = (k, chemin) =>
  k.evaluer(async (c) => {
    window.__modules ??= {};
    window.__modules[c.split('/').pop()] = await import(`/${c}.js`);
  }, chemin);

const IDS = [
  'ouverture', 'accueil', 'btn-nouveau', 'btn-ouvrir', 'recents', 'btn-aide-accueil',
  'atelier', 'livre-titre', 'livre-genre', 'arbre', 'ajouts', 'btn-corbeille', 'btn-importer',
  'btn-replier-classeur', 'onglet-ecrire', 'onglet-tableau', 'onglet-intrigues', 'onglet-bible', 'onglet-notes',
  'onglet-stats', 'onglet-lecture', 'btn-replier-inspecteur', 'vue-ecrire', 'titre-scene', 'editeur',
  'panneau-note', 'btn-fermer-note', 'panneau-note-contenu', 'vue-tableau', 'vue-intrigues', 'vue-bible', 'vue-notes',
  'vue-stats', 'btn-objectifs', 'vue-lecture', 'inspecteur', 'inspecteur-contenu',
  'mots-scene', 'mots-chapitre', 'mots-livre', 'mots-seance', 'progression-jour', 'statut', 'bandeau-lecture-seule',
  'alerte-sauvegarde', 'btn-theme', 'btn-aide', 'btn-reglages', 'btn-concentration', 'btn-sauvegarder', 'btn-exporter',
  'btn-fermer',
  'panneau-recherche', 'btn-fermer-recherche', 'recherche-texte', 'recherche-casse', 'recherche-mot', 'recherche-accents',
  'remplacer-texte', 'btn-remplacer', 'recherche-resume', 'recherche-resultats',
  'fenetre-nouveau', 'form-nouveau', 'nouveau-etape', 'nouveau-titre', 'genres', 'nouveau-objectif',
  'nouveau-objectif-unite', 'btn-annuler', 'btn-precedent', 'btn-suivant', 'btn-creer',
  'fenetre-reglages', 'form-reglages', 'reglage-theme', 'reglage-police', 'reglage-taille', 'reglage-interligne',
  'reglage-largeur', 'reglage-typographie', 'reglage-machineAEcrire', 'reglage-paragraphe', 'reglage-compteur',
  'reglage-celebrations', 'reglage-mises-a-jour', 'reglage-langue', 'reglage-langue-note',
  'fenetre-sauvegardes', 'sauvegardes-dossier', 'sauvegardes-etat', 'btn-sauvegarde-maintenant', 'btn-changer-dossier',
  'sauvegardes-liste',
];

test('the frame: every screen and dialog under its id, in French, hidden until needed', async (t) => {
  const k = await ouvrir(t);
  t.diagnostic(`load to ready: ${k.pret.ms.toFixed(0)} ms (document received at ${k.pret.document.toFixed(0)} ms)`);
  const page = await k.evaluer((ids) => {
    const $ = (id) => document.getElementById(id);
    const cachees = [...document.querySelectorAll('[hidden]')].map((e) => e.id || `${e.tagName}[data-pas=${e.dataset.pas}]`);
    return {
      titre: document.title,
      absents: ids.filter((id) => !$(id)),
      doubles: ids.filter((id) => document.querySelectorAll(`[id="${id}"]`).length > 1),
      cachees,
      onglets: [...document.querySelectorAll('[role=tab]')].map((o) => [o.id, o.getAttribute('aria-selected')]),
      textes: [...document.querySelectorAll('[data-t]')].map((e) => [e.dataset.t, e.textContent]),
      placeholders: [...document.querySelectorAll('[data-t-placeholder]')].map((e) => [e.dataset.tPlaceholder, e.placeholder]),
      exemple: $('nouveau-titre').placeholder,
      accents: $('recherche-accents').checked,
      casse: $('recherche-casse').checked || $('recherche-mot').checked,
      remplacer: $('btn-remplacer').disabled,
      titreMax: $('nouveau-titre').maxLength,
      objectif: [$('nouveau-objectif').type, $('nouveau-objectif').min, $('nouveau-objectif').step],
      curseurs: ['taille', 'interligne', 'largeur'].map((r) => [$(`reglage-${r}`).min, $(`reglage-${r}`).max, $(`reglage-${r}`).step]),
      polices: [...$('reglage-police').options].map((o) => [o.value, o.textContent]),
      themes: [...$('reglage-theme').options].map((o) => o.value),
      langues: [...$('reglage-langue').options].map((o) => [o.value, o.textContent]),
      ouverture: $('ouverture').getAttribute('aria-hidden'),
      editeur: typeof window.KorvexEditeur?.view?.EditorView,
      pdf: typeof window.pdfMake,
    };
  }, IDS);
  assert.equal(page.titre, 'Korvex');
  assert.deepEqual(page.absents, []);
  assert.deepEqual(page.doubles, []);
  assert.deepEqual(page.cachees.sort(), [
    'alerte-sauvegarde', 'atelier', 'btn-creer', 'panneau-recherche', 'progression-jour', 'reglage-langue-note',
    'SECTION[data-pas=2]', 'SECTION[data-pas=3]',
    'vue-bible', 'vue-intrigues', 'vue-lecture', 'vue-notes', 'vue-stats', 'vue-tableau',
  ].sort());
  assert.deepEqual(page.onglets, [
    ['onglet-ecrire', 'true'], ['onglet-tableau', 'false'], ['onglet-intrigues', 'false'], ['onglet-bible', 'false'],
    ['onglet-notes', 'false'], ['onglet-stats', 'false'], ['onglet-lecture', 'false'],
  ]);
  // Every text key is one of the table's, and shows its French text.
  for (const [cle, texte] of [...page.textes, ...page.placeholders]) assert.equal(texte, fr[cle], cle);
  assert.equal(page.exemple, fr['nouveau.exemple_titre']);
  assert.deepEqual([page.accents, page.casse, page.remplacer], [true, false, true]);
  assert.equal(page.titreMax, 120);
  assert.deepEqual(page.objectif, ['number', '100', '100']);
  assert.deepEqual(page.curseurs, [['14', '28', '1'], ['1.2', '2.2', '0.1'], ['480', '960', '20']]);
  assert.deepEqual(page.polices, [
    ['literata', 'Literata'], ['garamond', 'EB Garamond'], ['source-serif', 'Source Serif'],
    ['atkinson', 'Atkinson Hyperlegible'], ['georgia', 'Georgia'],
  ]);
  assert.deepEqual(page.themes, ['systeme', 'clair', 'sombre', 'sepia']);
  assert.deepEqual(page.langues, [['auto', 'Comme le système'], ['fr', 'Français'], ['en', 'English']]);
  assert.equal(page.ouverture, 'true');
  // The editor library is there from the start; the PDF builder only when asked for.
  assert.deepEqual([page.editeur, page.pdf], ['function', 'undefined']);
  await verifierPropre(k);
});

test('the opening screen goes by itself, sooner when the system asks for less motion', async (t) => {
  const k = await ouvrir(t, { contexte: { reducedMotion: 'reduce' } });
  await k.page.waitForSelector('#ouverture', { state: 'detached' });
  // With the page's clock stopped, the screen is still there however slow the start was.
  const k2 = await ouvrir(t, {
    async avant(s) {
      await s.page.clock.install();
      await s.page.clock.pauseAt(Date.now() + 1000);
    },
  });
  assert.notEqual(await k2.evaluer(() => document.getElementById('ouverture')), null);
  // Its fading is drawn by the style sheet, which the stopped clock does not hold: after a slow
  // start it may already be hidden from the pointer, so the click is handed to it directly.
  await k2.page.dispatchEvent('#ouverture', 'click');
  assert.equal(await k2.evaluer(() => document.getElementById('ouverture')), null);
});

test('the stored display settings are applied at start, and the theme button switches the scheme', async (t) => {
  const k = await ouvrir(t, {
    avant: avecReglages({ theme: 'sepia', police: 'garamond', taille: 40, interligne: 1.5, largeur: 700, compteur: false, x: 1 }),
  });
  const lire = () =>
    k.evaluer(() => {
      const racine = document.documentElement;
      const style = getComputedStyle(racine);
      const bouton = document.getElementById('btn-theme');
      return {
        theme: racine.dataset.theme ?? null,
        fond: getComputedStyle(document.body).backgroundColor,
        variables: ['--police-texte', '--taille-texte', '--interligne', '--largeur-texte'].map((v) => style.getPropertyValue(v).trim()),
        sansCompteur: document.body.classList.contains('sans-compteur'),
        bouton: [bouton.textContent, bouton.title, bouton.getAttribute('aria-label')],
        stocke: JSON.parse(localStorage.getItem('korvex.reglages')),
      };
    });
  const avant = await lire();
  assert.deepEqual(avant, {
    theme: 'sepia',
    fond: 'rgb(243, 234, 214)',
    variables: ['"EB Garamond", Georgia, serif', '28px', '1.5', '700px'],
    sansCompteur: true,
    bouton: ['☾', 'Passer en mode sombre', 'Passer en mode sombre'],
    stocke: { theme: 'sepia', police: 'garamond', taille: 40, interligne: 1.5, largeur: 700, compteur: false, x: 1 },
  });
  await k.page.evaluate(() => {
    document.getElementById('atelier').hidden = false;
    document.getElementById('accueil').hidden = true;
  });
  // The counter is invisible but keeps its place: the status line does not move.
  const position = () => k.evaluer(() => document.getElementById('statut').getBoundingClientRect().left);
  const gauche = await position();
  assert.equal(await k.evaluer(() => getComputedStyle(document.querySelector('.compteur')).visibility), 'hidden');
  await k.evaluer(() => document.body.classList.remove('sans-compteur'));
  assert.equal(await position(), gauche);

  await k.page.click('#btn-theme');
  const apres = await lire();
  assert.equal(apres.theme, 'sombre');
  assert.equal(apres.fond, 'rgb(29, 28, 33)');
  assert.deepEqual(apres.bouton, ['☀', 'Passer en mode clair', 'Passer en mode clair']);
  // The whole settings object is stored, normalised.
  assert.deepEqual(apres.stocke, {
    theme: 'sombre', police: 'garamond', taille: 28, interligne: 1.5, largeur: 700, machineAEcrire: false,
    paragraphe: false, typographie: true, compteur: false, celebrations: true, langue: 'auto',
  });
  await k.page.click('#btn-theme');
  assert.equal((await lire()).theme, 'clair');
  assert.deepEqual(k.erreurs, []);
});

test('without a chosen scheme the page follows the system, and so does the theme button', async (t) => {
  const k = await ouvrir(t, { contexte: { colorScheme: 'dark' } });
  const etat = () =>
    k.evaluer(() => [
      document.documentElement.dataset.theme ?? null,
      getComputedStyle(document.body).backgroundColor,
      document.getElementById('btn-theme').textContent,
    ]);
  assert.deepEqual(await etat(), [null, 'rgb(29, 28, 33)', '☀']);
  await k.page.emulateMedia({ colorScheme: 'light' });
  await k.page.waitForFunction(() => document.getElementById('btn-theme').textContent === '☾');
  assert.deepEqual(await etat(), [null, 'rgb(246, 243, 236)', '☾']);
});

// One picture per scheme, each with another text face: the home screen, then the workshop with a
// little of everything it will hold.
for (const [theme, police, famille, fond] of [
  ['clair', 'literata', 'Literata', 'rgb(246, 243, 236)'],
  ['sombre', 'garamond', 'EB Garamond', 'rgb(29, 28, 33)'],
  ['sepia', 'atkinson', 'Atkinson Hyperlegible', 'rgb(243, 234, 214)'],
]) {
  test(`the ${theme} scheme with ${famille}, as pictures`, async (t) => {
    const k = await ouvrir(t, {
      avant: avecReglages({ theme, police }),
      contexte: { viewport: { width: 1280, height: 800 }, reducedMotion: 'reduce' },
    });
    await k.page.waitForSelector('#ouverture', { state: 'detached' });
    await mkdir(CAPTURES, { recursive: true });
    const polices = await k.evaluer(async (f) => {
      await document.fonts.ready;
      return {
        titre: getComputedStyle(document.querySelector('#accueil h1')).fontFamily,
        chargees: [`700 34px "${f}"`, `italic 400 15px "${f}"`].map((p) => document.fonts.check(p, 'Korvex é')),
      };
    }, famille);
    assert.equal(polices.titre.split(',')[0].replaceAll('"', ''), famille);
    assert.deepEqual(polices.chargees, [true, true]);
    assert.equal(await k.evaluer(() => getComputedStyle(document.body).backgroundColor), fond);
    await k.page.screenshot({ path: join(CAPTURES, `accueil-${theme}.png`) });

    await k.evaluer(() => {
      const $ = (id) => document.getElementById(id);
      const el = (tag, classe, texte) => {
        const e = document.createElement(tag);
        if (classe) e.className = classe;
        if (texte !== undefined) e.textContent = texte;
        return e;
      };
      $('accueil').hidden = true;
      $('atelier').hidden = false;
      $('livre-titre').textContent = 'Les Jardins d’hiver';
      $('livre-genre').textContent = 'Roman';
      const lignes = [
        ['▾', 'Partie 1', '3 412', 0, ''], ['▾', 'Chapitre 1', '2 104', 1, ''], ['', 'Le départ', '1 250', 2, 'couleur-vert'],
        ['', 'La gare', '854', 2, 'couleur-bleu actif'], ['▸', 'Chapitre 2', '1 308', 1, ''],
      ];
      for (const [fleche, titre, mots, niveau, classes] of lignes) {
        const li = el('li');
        li.setAttribute('role', 'treeitem');
        const ligne = el('div', `ligne ${classes}`);
        ligne.style.paddingLeft = `${6 + niveau * 14}px`;
        ligne.append(el('span', 'fleche', fleche), el('span', 'titre', titre), el('span', 'mots', mots));
        li.append(ligne);
        $('arbre').append(li);
      }
      $('ajouts').append(el('button', 'discret', '+ Scène'), el('button', 'discret', '+ Chapitre'));
      $('titre-scene').value = 'La gare';
      const prose = el('div', 'prose');
      prose.append(
        el('p', '', 'Le train entra en gare à l’heure où la ville s’éveillait encore. « Tu es sûre ? » demanda-t-elle, les mains serrées sur sa valise.'),
        el('p', '', 'Œuvre, cœur, naïveté : Ångström, Łódź, Dvořák — les accents passent tous.'),
        el('hr'),
        el('p', '', 'Plus tard, dans le silence du quai, il ne resta que l’écho de leurs pas.'),
      );
      prose.children[1].append(' ', el('em', '', 'Italique'), ' et ', el('strong', '', 'gras'), '.');
      $('editeur').append(prose);
      $('inspecteur-contenu').append(el('p', 'aide', 'Résumé, statut, point de vue…'));
      $('mots-scene').textContent = '854 mots';
      $('mots-chapitre').textContent = 'Chapitre 1 : 2 104';
      $('mots-livre').textContent = 'Livre : 3 412 mots';
      $('mots-seance').textContent = 'Séance : +120';
      $('statut').textContent = 'Enregistré';
    });
    await k.evaluer(() => document.fonts.ready);
    assert.equal(
      await k.evaluer(() => getComputedStyle(document.querySelector('.prose')).fontFamily.split(',')[0].replaceAll('"', '')),
      famille,
    );
    await k.page.screenshot({ path: join(CAPTURES, `atelier-${theme}.png`) });

    // A dialog over the workshop: the display settings, filled as the settings dialog will be.
    await k.evaluer(() => {
      const r = JSON.parse(localStorage.getItem('korvex.reglages'));
      for (const [cle, valeur] of Object.entries({ taille: 19, interligne: 1.7, largeur: 680, ...r })) {
        const champ = document.getElementById(`reglage-${cle}`);
        if (champ) champ.value = valeur;
      }
      for (const cle of ['typographie', 'compteur', 'celebrations', 'mises-a-jour']) document.getElementById(`reglage-${cle}`).checked = true;
      document.getElementById('fenetre-reglages').showModal();
    });
    await k.page.screenshot({ path: join(CAPTURES, `reglages-${theme}.png`) });
    await verifierPropre(k);
  });
}

test('the palette answers the keyboard', async (t) => {
  const k = await ouvrir(t);
  await importer(k, 'atelier/palette');
  const ouvrirPalette = (n, titre = 'Commandes') =>
    k.evaluer(
      ([nombre, titrePalette]) => {
        window.choisis = [];
        const elements = [
          { libelle: 'Chapitre épilogue', detail: 'Partie 2', raccourci: 'Ctrl+P' },
          ...Array.from({ length: nombre }, (_, i) => ({ libelle: `Scène ${i + 1}`, detail: 'Premier chapitre' })),
        ].map((e) => ({ ...e, action: () => window.choisis.push(e.libelle) }));
        window.__modules.palette.ouvrirPalette({ titre: titrePalette, aide: 'Tapez une commande…', elements });
      },
      [n, titre],
    );
  const etat = () =>
    k.evaluer(() => {
      const d = document.querySelector('dialog.palette');
      if (!d) return null;
      const lignes = [...d.querySelectorAll('li')];
      return {
        ouverte: d.open,
        focus: document.activeElement === d.querySelector('input'),
        lignes: lignes.length,
        choisi: lignes.filter((l) => l.classList.contains('choisi')).map((l) => l.querySelector('.libelle').textContent),
        selection: lignes.filter((l) => l.getAttribute('aria-selected') === 'true').length,
        premiere: lignes[0]?.textContent,
      };
    });

  await ouvrirPalette(60);
  assert.deepEqual(await etat(), {
    ouverte: true, focus: true, lignes: 50, choisi: ['Chapitre épilogue'], selection: 1, premiere: 'Chapitre épiloguePartie 2Ctrl+P',
  });
  // Up at the top stays; Down moves one row.
  await k.page.keyboard.press('ArrowUp');
  assert.deepEqual((await etat()).choisi, ['Chapitre épilogue']);
  await k.page.keyboard.press('ArrowDown');
  await k.page.keyboard.press('ArrowDown');
  assert.deepEqual((await etat()).choisi, ['Scène 2']);
  // Typing filters (every word, accents and case ignored) and brings the choice back to the top:
  // Scène 1, 10 to 19, 21, 31, 41 and 51.
  await k.page.keyboard.type('SCE 1');
  assert.deepEqual(await etat(), {
    ouverte: true, focus: true, lignes: 15, choisi: ['Scène 1'], selection: 1, premiere: 'Scène 1Premier chapitre',
  });
  // Down does not go past the last row.
  for (let i = 0; i < 20; i++) await k.page.keyboard.press('ArrowDown');
  assert.deepEqual((await etat()).choisi, ['Scène 51']);
  await k.page.keyboard.press('Enter');
  assert.equal(await etat(), null);
  assert.deepEqual(await k.evaluer(() => window.choisis), ['Scène 51']);

  // Nothing matches: one row says so; Enter only closes.
  await ouvrirPalette(3);
  await k.page.keyboard.type('cha ep zz');
  assert.deepEqual(await k.evaluer(() => [...document.querySelectorAll('.palette li')].map((l) => [l.className, l.textContent])),
    [['vide', 'Rien ne correspond.']]);
  await k.page.keyboard.press('Enter');
  assert.equal(await etat(), null);
  assert.deepEqual(await k.evaluer(() => window.choisis), []);

  // "cha ep" finds the epilogue; Escape closes without acting.
  await ouvrirPalette(3);
  await k.page.keyboard.type('cha ep');
  assert.deepEqual((await etat()).choisi, ['Chapitre épilogue']);
  await k.page.keyboard.press('Escape');
  assert.equal(await etat(), null);
  assert.deepEqual(await k.evaluer(() => window.choisis), []);

  // Pressing the mouse button on a row acts at once; a new palette replaces an open one.
  await ouvrirPalette(3);
  await ouvrirPalette(3, 'Aller à une scène');
  assert.deepEqual(await k.evaluer(() => [...document.querySelectorAll('dialog.palette h2')].map((h) => h.textContent)),
    ['Aller à une scène']);
  await k.page.locator('.palette li', { hasText: 'Scène 3' }).dispatchEvent('mousedown');
  assert.equal(await etat(), null);
  assert.deepEqual(await k.evaluer(() => window.choisis), ['Scène 3']);
  await verifierPropre(k);
});

test('the choice dialog answers the keyboard', async (t) => {
  const k = await ouvrir(t);
  await importer(k, 'commun/choix');
  const demander = (principal) =>
    k.evaluer((p) => {
      window.reponse = undefined;
      window.__modules.choix
        .choisir({
          titre: 'Livre déjà ouvert',
          texte: 'Ce livre est marqué comme ouvert.\n\nVous pouvez l’ouvrir en lecture seule.',
          choix: [
            { valeur: 'lecture_seule', libelle: 'Ouvrir en lecture seule', principal: p },
            { valeur: 'forcer', libelle: 'Ouvrir quand même' },
          ],
        })
        .then((v) => {
          window.reponse = v;
        });
    }, principal);
  const reponse = async () => {
    await k.page.waitForFunction(() => window.reponse !== undefined);
    return k.evaluer(() => [window.reponse, document.querySelectorAll('dialog.fenetre-choix').length]);
  };
  const focus = () => k.evaluer(() => [document.activeElement.tagName, document.activeElement.textContent.slice(0, 24)]);

  // The main choice has the focus: Enter takes it.
  await demander(true);
  assert.deepEqual(await focus(), ['BUTTON', 'Ouvrir en lecture seule']);
  assert.deepEqual(
    await k.evaluer(() => {
      const d = document.querySelector('dialog.fenetre-choix');
      return [d.open, d.querySelector('h2').textContent, getComputedStyle(d.querySelector('.texte')).whiteSpace,
        [...d.querySelectorAll('button')].map((b) => [b.textContent, b.classList.contains('principal')])];
    }),
    [true, 'Livre déjà ouvert', 'pre-line', [['Annuler', false], ['Ouvrir en lecture seule', true], ['Ouvrir quand même', false]]],
  );
  await k.page.keyboard.press('Enter');
  assert.deepEqual(await reponse(), ['lecture_seule', 0]);

  // Tab goes to the next button; Space presses it.
  await demander(true);
  await k.page.keyboard.press('Tab');
  assert.deepEqual(await focus(), ['BUTTON', 'Ouvrir quand même']);
  await k.page.keyboard.press(' ');
  assert.deepEqual(await reponse(), ['forcer', 0]);

  // Escape cancels.
  await demander(true);
  await k.page.keyboard.press('Escape');
  assert.deepEqual(await reponse(), [null, 0]);

  // Without a main choice no button has the focus; Escape still cancels, and "Annuler" too.
  await demander(false);
  assert.deepEqual(await focus(), ['DIALOG', 'Livre déjà ouvertCe livr']);
  await k.page.keyboard.press('Escape');
  assert.deepEqual(await reponse(), [null, 0]);
  await demander(false);
  await k.page.keyboard.press('Tab');
  assert.deepEqual(await focus(), ['BUTTON', 'Annuler']);
  await k.page.keyboard.press('Enter');
  assert.deepEqual(await reponse(), [null, 0]);
  assert.deepEqual(k.erreurs, []);
});

// The lines of the bench's log, once the page's `journaliser` calls have all been answered.
async function lignesDuJournal(k, nombre) {
  await k.page.waitForFunction(
    (n) => window.__banc.commandes.filter((c) => c.nom === 'journaliser' && ('ok' in c || 'erreur' in c)).length >= n,
    nombre,
  );
  const texte = await readFile(join(k.banc.dossiers.donnees, 'app.korvex', 'journal.txt'), 'utf8');
  return texte.split('\n').filter(Boolean).map((l) => l.replace(/^\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\] /, ''));
}

test('erreur logs the failure through journaliser and shows it whole in an error dialog', async (t) => {
  const k = await ouvrir(t);
  await importer(k, 'commun/pont');
  const long = `Échec ${'é'.repeat(40)} ${'x'.repeat(600)}`;
  await k.repondre(undefined, undefined);
  // (One after the other: the log's order is the order in which the bench answers.)
  assert.equal(await k.evaluer((texte) => window.__modules.pont.erreur(new Error(texte)).then(() => 'fermé'), long), 'fermé');
  assert.deepEqual(await lignesDuJournal(k, 1), [long.slice(0, 500)]);
  assert.equal(await k.evaluer(() => window.__modules.pont.erreur('Aucun livre ouvert.').then(() => 'fermé')), 'fermé');
  // The log keeps the first 500 UTF-16 code units; the dialog shows all.
  assert.deepEqual(await lignesDuJournal(k, 2), [long.slice(0, 500), 'Aucun livre ouvert.']);
  assert.deepEqual(await k.journal(), [
    { op: 'fenetre.onCloseRequested', args: [] },
    { op: 'dialogue.message', args: [long, { title: 'Korvex', kind: 'error' }] },
    { op: 'dialogue.message', args: ['Aucun livre ouvert.', { title: 'Korvex', kind: 'error' }] },
  ]);
  // A dialog that cannot be shown does not make erreur fail: the failure is in the log.
  assert.equal(await k.evaluer(() => window.__modules.pont.erreur('Sans réponse').then(() => 'résolue')), 'résolue');
  assert.deepEqual((await lignesDuJournal(k, 3)).at(-1), 'Sans réponse');
  assert.deepEqual(k.erreurs, ['dialogue.message: no answer queued in window.__banc.reponses']);
});

test("the page's own failures are logged", async (t) => {
  const k = await ouvrir(t);
  // (One after the other: the log's order is the order in which the bench answers.)
  await k.evaluer(() =>
    window.dispatchEvent(new ErrorEvent('error', { message: 'x is not defined', filename: `${location.origin}/atelier.js`, lineno: 42 })));
  assert.deepEqual(await lignesDuJournal(k, 1), ['Interface : x is not defined (atelier.js:42)']);
  await k.evaluer(() => {
    Promise.reject(new Error('refus sans suite'));
  });
  assert.deepEqual(await lignesDuJournal(k, 2), ['Interface : x is not defined (atelier.js:42)', 'Interface : refus sans suite']);
});

test('the libraries run under the policy: editor, Markdown, and the PDF and Word builders on demand', async (t) => {
  const k = await ouvrir(t);
  await importer(k, 'commun/bibliotheques');
  const r = await k.evaluer(async () => {
    const { model, state, view, markdown, MarkdownIt, history, keymap, commands } = window.KorvexEditeur;
    const doc = markdown.defaultMarkdownParser.parse('Il *pleut* sur **Nantes**.\n\n* * *\n\nFin.');
    const hote = document.createElement('div');
    const vue = new view.EditorView(hote, {
      state: state.EditorState.create({ doc, plugins: [history.history(), keymap.keymap(commands.baseKeymap)] }),
    });
    const rendu = hote.querySelector('.ProseMirror').innerHTML;
    vue.destroy();

    const { chargerPdfMake, chargerDocx } = window.__modules.bibliotheques;
    const pdfMake = await chargerPdfMake();
    const pdf = await new Promise((ok) =>
      pdfMake.createPdf({ content: [{ text: 'Les Jardins d’hiver', bold: true }, 'Œuvre, cœur, été — « fin ».'] }).getBase64(ok));
    const docx = await chargerDocx();
    const document_ = new docx.Document({
      sections: [{ children: [new docx.Paragraph({ children: [new docx.TextRun({ text: 'Œuvre', italics: true })] })] }],
    });
    const blob = await docx.Packer.toBlob(document_);
    const debut = new Uint8Array(await blob.slice(0, 2).arrayBuffer());
    return {
      markdown: markdown.defaultMarkdownSerializer.serialize(doc),
      schema: doc.type.schema instanceof model.Schema,
      rendu,
      html: new MarkdownIt().render('« *Bonjour* »'),
      pdf: atob(pdf.slice(0, 12)).slice(0, 5),
      docx: String.fromCharCode(...debut),
      encore: (await chargerPdfMake()) === pdfMake && window.pdfMake === pdfMake,
      scripts: [...document.querySelectorAll('script[src^="lib/"]')].map((s) => s.getAttribute('src')),
    };
  });
  assert.deepEqual(r, {
    markdown: 'Il *pleut* sur **Nantes**.\n\n---\n\nFin.',
    schema: true,
    rendu: '<p>Il <em>pleut</em> sur <strong>Nantes</strong>.</p><div contenteditable="false"><hr></div><p>Fin.</p>',
    html: '<p>« <em>Bonjour</em> »</p>\n',
    pdf: '%PDF-',
    docx: 'PK',
    encore: true,
    scripts: ['lib/editeur.js', 'lib/pdfmake.js', 'lib/vfs_fonts.js', 'lib/docx.js'],
  });
  await verifierPropre(k);
});
