// The help, in Chromium against the bench, on the whole page as the author meets it: the help
// menu by mouse and keyboard and where it stands, the guide window on the page of its language
// (its contents and links, light and dark), the error report saved to a real file, the e-mail to
// support, the about box with the program's version, and the welcome screens of a first start.
//
// The harness marks the welcome screens as seen before the page starts; the tests of a first
// start ask for them (`bienvenue: true`). System dialogs are answered with `k.repondre`.

import { after, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdir, readFile } from 'node:fs/promises';
import { join } from 'node:path';

import { CAPTURES, LANGUES, MOMENT, lancerChromium, lireTextes, ouvrirPourTest, verifierPropre } from './harnais.mjs';

const navigateur = await lancerChromium();
after(() => navigateur.close());

const TEXTES = await lireTextes();
const CHAINE = ['Partie 1', 'Chapitre 1', 'Scène 1'];
const captures = join(CAPTURES, 'aide');
await mkdir(captures, { recursive: true });
const texteAxe = readFile(new URL('../../../node_modules/axe-core/axe.min.js', import.meta.url), 'utf8');

const LARGEUR = 1280;
const HAUTEUR = 860;

async function demarrer(t, locale, options = {}) {
  const k = await ouvrirPourTest(navigateur, t, {
    locale,
    contexte: { viewport: { width: LARGEUR, height: HAUTEUR } },
    horloge: MOMENT,
    conseilVu: true,
    ...options,
  });
  await k.page.waitForSelector('#ouverture', { state: 'detached' });
  return k;
}

/** A book made through the bench and closed, holding `texte` in its scene: its path. */
async function livreFait(k, titre, texte) {
  const chemin = join(k.banc.dossiers.home, `${titre}.korvex`);
  await k.bancOk('nouveau_livre', { chemin, nouveau: { titre, genre: 'roman', chaine: CHAINE } });
  const { id } = (await k.bancOk('arbre_livre')).find((n) => n.niveau === 2);
  await k.bancOk('enregistrer_texte', { chemin, id, titre: 'Scène 1', texteMd: texte });
  await k.bancOk('fermer_livre');
  return chemin;
}

const entreesMenu = (k) =>
  k.evaluer(() => {
    const menu = document.querySelector('.menu-aide');
    if (!menu) return null;
    return {
      textes: [...menu.querySelectorAll('[role=menuitem]')].map((b) => b.textContent),
      focus: document.activeElement.textContent,
      // The style keeps three decimals of the button's place.
      left: Math.round(parseFloat(menu.style.left)),
      top: Math.round(parseFloat(menu.style.top)),
    };
  });

const focus = (k) => k.evaluer(() => document.activeElement?.id || document.activeElement?.textContent);

/** Shows the page in the three schemes, saves the pictures and audits `selecteur` in each. */
async function troisThemes(k, selecteur, nom) {
  for (const theme of ['clair', 'sombre', 'sepia']) {
    await k.evaluer((theme) => {
      document.documentElement.dataset.theme = theme;
    }, theme);
    await k.page.screenshot({ path: join(captures, `${nom}-${theme}.png`) });
    assert.deepEqual(await k.auditer(selecteur), [], `${nom} ${theme}`);
  }
}

for (const [langue, locale] of LANGUES) {
  const T = TEXTES[langue];

  test(`the help menu by mouse and keyboard, and the guide in its language (${langue})`, async (t) => {
    const k = await demarrer(t, locale);
    const MENU = [T['aide.guide'], T['aide.exemple'], T['rapport.titre'], T['apropos.titre']];

    // By mouse: above the button, the first entry focused; a press outside closes it.
    await k.page.click('#btn-aide-accueil');
    const bouton = await k.page.locator('#btn-aide-accueil').boundingBox();
    assert.deepEqual(await entreesMenu(k), {
      textes: MENU,
      focus: MENU[0],
      left: Math.round(Math.min(bouton.x, LARGEUR - 230)),
      top: Math.round(Math.max(8, bouton.y - 210)),
    });
    assert.deepEqual(await k.auditer('.menu-aide'), []);
    await k.page.mouse.click(5, HAUTEUR - 5);
    assert.equal(await entreesMenu(k), null);

    // By keyboard: the arrows walk round the entries, Escape gives the focus back to the button.
    await k.page.focus('#btn-aide-accueil');
    await k.page.keyboard.press('Enter');
    const parcours = [];
    for (const touche of ['ArrowDown', 'ArrowDown', 'ArrowDown', 'ArrowDown', 'ArrowUp']) {
      await k.page.keyboard.press(touche);
      parcours.push(await focus(k));
    }
    assert.deepEqual(parcours, [MENU[1], MENU[2], MENU[3], MENU[0], MENU[3]]);
    await k.page.keyboard.press('Escape');
    assert.equal(await entreesMenu(k), null);
    assert.equal(await focus(k), 'btn-aide-accueil');

    // The guide, from the menu's first entry.
    await k.page.keyboard.press('Enter');
    await k.page.keyboard.press('Enter');
    assert.equal(await entreesMenu(k), null);
    const page = langue === 'en' ? 'aide/guide-en.html' : 'aide/guide.html';
    const guide = k.page.frameLocator('.cadre-guide');
    await guide.locator('h1').waitFor();
    const cadre = k.page.frames().find((f) => f.url().endsWith(page));
    assert.ok(cadre, page);
    const contenu = await cadre.evaluate(() => ({
      langue: document.documentElement.lang,
      titre: document.title,
      h1: document.querySelector('h1').textContent,
      sections: [...document.querySelectorAll('h2')].map((h) => h.id),
      // Every link of the table of contents leads to a section of the page.
      liens: [...document.querySelectorAll('nav a')].map((a) => Boolean(document.getElementById(a.hash.slice(1)))),
    }));
    const titreGuide = langue === 'en' ? 'Korvex guide' : 'Guide de Korvex';
    assert.deepEqual(contenu, {
      langue,
      titre: titreGuide,
      h1: titreGuide,
      sections: ['livre', 'ecrire', 'classeur', 'vues', 'bible', 'notes', 'objectifs', 'chercher', 'exporter', 'securite', 'raccourcis'],
      liens: Array(11).fill(true),
    });
    assert.deepEqual(
      await k.evaluer(() => {
        const f = document.querySelector('dialog.fenetre-guide');
        return [f.open, f.querySelector('h2').textContent, f.querySelector('iframe').title];
      }),
      [true, T['aide.guide'], T['aide.guide']],
    );
    await guide.locator('nav a[href="#raccourcis"]').click();
    await k.page.waitForFunction(() => document.querySelector('.cadre-guide').contentWindow.location.hash === '#raccourcis');
    assert.ok(await cadre.evaluate(() => document.getElementById('raccourcis').getBoundingClientRect().top < 40));

    // F1 opens it again: still one guide window.
    await k.page.keyboard.press('F1');
    await k.page.waitForFunction(() => document.querySelector('.fenetre-guide iframe'));
    assert.equal(await k.evaluer(() => document.querySelectorAll('.fenetre-guide').length), 1);
    await k.page.frameLocator('.cadre-guide').locator('h1').waitFor();
    await troisThemes(k, '.fenetre-guide', `guide-${langue}`);

    // Closed, it leaves the page.
    await k.page.click(`.fenetre-guide .actions button:text-is("${T['reglages.fermer']}")`);
    await k.page.waitForSelector('.fenetre-guide', { state: 'detached' });
    await verifierPropre(k, { page: true });
  });

  test(`the guide page alone, light and dark, has no accessibility fault and breaks no policy (${langue})`, async (t) => {
    const k = await demarrer(t, locale);
    const page = await k.contexte.newPage();
    const erreurs = [];
    page.on('console', (m) => m.type() === 'error' && erreurs.push(m.text()));
    await page.goto(new URL(langue === 'en' ? 'aide/guide-en.html' : 'aide/guide.html', k.banc.adresse).href);
    await page.evaluate(await texteAxe);
    for (const colorScheme of ['light', 'dark']) {
      await page.emulateMedia({ colorScheme });
      await page.screenshot({ path: join(captures, `page-guide-${langue}-${colorScheme}.png`), fullPage: false });
      const fautes = await page.evaluate(async () => {
        const { violations } = await window.axe.run(document, { resultTypes: ['violations'] });
        return violations.filter((v) => v.impact === 'serious' || v.impact === 'critical').map((v) => v.id);
      });
      assert.deepEqual(fautes, [], colorScheme);
    }
    assert.deepEqual(await page.evaluate(() => window.__banc.violations), []);
    assert.deepEqual(erreurs, []);
    await page.close();
    await verifierPropre(k);
  });

  test(`the error report: saved as CRLF UTF-8 without a mark, with no book text nor hidden path; e-mail to support (${langue})`, async (t) => {
    const SECRET = 'La clé est sous le tilleul de Mme Vérane';
    const k = await demarrer(t, locale);
    const chemin = await livreFait(k, 'Carnet secret', SECRET);
    // A failure whose text names the book, logged the way the page logs its failures.
    await k.bancOk('journaliser', { message: `Échec de l'ouverture : ${chemin}` });
    await k.bancOk('ouvrir_livre', { chemin, mode: 'normal' });
    await k.bancOk('fermer_livre');
    await k.evaluer(() => import('/commun/pont.js').then((m) => m.journaliser('Erreur : ./Carnet secret.korvex illisible')));
    await k.auRepos();

    // From the workshop's help button, the book open.
    await k.repondre(chemin);
    await k.page.click('#btn-ouvrir');
    await k.page.waitForFunction(() => !document.getElementById('atelier').hidden && document.getElementById('titre-scene').value !== '');
    await k.auRepos();
    await k.page.click('#btn-aide');
    await k.page.click(`.menu-aide button:text-is("${T['rapport.titre']}")`);
    await k.page.waitForSelector('dialog.fenetre-rapport[open]');
    const fenetre = await k.evaluer(() => {
      const f = document.querySelector('.fenetre-rapport');
      const zone = f.querySelector('textarea.rapport');
      return {
        titre: f.querySelector('h2').textContent,
        aide: f.querySelector('p.aide').textContent,
        rangs: zone.rows,
        lecture: zone.readOnly,
        etiquette: zone.getAttribute('aria-label'),
        boutons: [...f.querySelectorAll('button')].map((b) => [b.textContent, b.classList.contains('principal')]),
        texte: zone.value,
      };
    });
    const { texte, ...reste } = fenetre;
    assert.deepEqual(reste, {
      titre: T['rapport.titre'],
      aide: T['rapport.aide'],
      rangs: 14,
      lecture: true,
      etiquette: T['rapport.titre'],
      boutons: [
        [T['rapport.enregistrer'], true],
        [T['rapport.ecrire'], false],
        [T['reglages.fermer'], false],
      ],
    });
    assert.match(texte, /^Rapport d'erreur Korvex\nVersion : /);
    assert.match(texte, /Échec de l'ouverture : <chemin>/);
    await troisThemes(k, '.fenetre-rapport', `rapport-${langue}`);

    // Cancelled: nothing written.
    await k.repondre(null);
    await k.page.click(`.fenetre-rapport button:text-is("${T['rapport.enregistrer']}")`);
    await k.auRepos();
    assert.deepEqual(await k.envoyes('ecrire_fichier'), []);

    // Saved: the file on disk.
    const fichier = join(k.banc.dossiers.home, T['rapport.fichier']);
    await k.repondre(fichier);
    await k.page.click(`.fenetre-rapport button:text-is("${T['rapport.enregistrer']}")`);
    await k.auRepos();
    const demandes = (await k.journal()).filter((e) => e.op === 'dialogue.save').map((e) => e.args[0]);
    assert.deepEqual(demandes.map((d) => [d.defaultPath, d.filters]), Array(2).fill([T['rapport.fichier'], [{ name: T['fichier.texte'], extensions: ['txt'] }]]));
    const octets = await readFile(fichier);
    assert.notDeepEqual([...octets.subarray(0, 3)], [0xef, 0xbb, 0xbf]);
    const lu = octets.toString('utf8');
    assert.equal(lu, texte.replace(/\n/g, '\r\n'));
    assert.doesNotMatch(lu, /[^\r]\n/);
    assert.ok(lu.includes('Rapport d’erreur') || lu.includes("Rapport d'erreur"));
    for (const interdit of [SECRET, 'tilleul', chemin, k.banc.dossiers.racine, 'Carnet secret']) assert.ok(!lu.includes(interdit), interdit);
    assert.equal(await k.evaluer(() => document.querySelector('dialog.fenetre-rapport')?.open), true);

    // A write that fails is shown, the window stays.
    await k.repondre(join(k.banc.dossiers.home, 'absent', 'r.txt'), null);
    await k.page.click(`.fenetre-rapport button:text-is("${T['rapport.enregistrer']}")`);
    await k.page.waitForFunction(() => window.__banc.journal.some((e) => e.op === 'dialogue.message'));
    const message = (await k.journal()).find((e) => e.op === 'dialogue.message').args;
    assert.equal(message[1].kind, 'error');
    assert.equal(await k.evaluer(() => document.querySelector('dialog.fenetre-rapport')?.open), true);

    // The e-mail: to support, with the subject and body of the language.
    await k.page.click(`.fenetre-rapport button:text-is("${T['rapport.ecrire']}")`);
    await k.page.waitForFunction(() => window.__banc.journal.some((e) => e.op === 'opener.openUrl'));
    const [url] = (await k.journal()).find((e) => e.op === 'opener.openUrl').args;
    const adresse = new URL(url);
    assert.equal(adresse.protocol, 'mailto:');
    assert.match(adresse.pathname, /^[^@\s]+@[^@\s]+$/);
    assert.deepEqual(
      [decodeURIComponent(/subject=([^&]*)/.exec(url)[1]), decodeURIComponent(/body=([^&]*)/.exec(url)[1])],
      [T['rapport.sujet'], T['rapport.corps']],
    );

    // Escape closes it; it leaves the page.
    await k.page.keyboard.press('Escape');
    await k.page.waitForSelector('.fenetre-rapport', { state: 'detached' });
    await verifierPropre(k, { page: true });
  });

  test(`the about box shows the version, the credits and the support address (${langue})`, async (t) => {
    const k = await demarrer(t, locale);
    await k.page.click('#btn-aide-accueil');
    await k.page.click(`.menu-aide button:text-is("${T['apropos.titre']}")`);
    await k.page.waitForSelector('dialog.fenetre-apropos[open]');
    const contenu = await k.evaluer(() => {
      const f = document.querySelector('.fenetre-apropos');
      return [...f.children].map((e) => [e.tagName.toLowerCase(), e.tagName === 'UL' ? [...e.children].map((li) => li.textContent) : e.textContent]);
    });
    const email = /\S+@\S+$/.exec(contenu[5][1])?.[0];
    assert.ok(email);
    assert.deepEqual(contenu, [
      ['h2', T['apropos.titre']],
      ['p', T['apropos.version'].replace('{version}', k.banc.version)],
      ['p', T['apropos.promesse']],
      ['h3', T['apropos.bibliotheques']],
      ['ul', T['apropos.credits'].split('\n')],
      ['p', T['apropos.support'].replace('{email}', email)],
      ['div', T['reglages.fermer']],
    ]);
    assert.ok(k.banc.version);
    await troisThemes(k, '.fenetre-apropos', `apropos-${langue}`);
    // Opened again from the palette's table: still one.
    await k.evaluer(() => import('/aide/aide.js').then((m) => m.ouvrirAPropos()));
    await k.page.waitForFunction(() => document.querySelectorAll('.fenetre-apropos').length === 1 && document.querySelector('.fenetre-apropos').open);
    await k.page.click(`.fenetre-apropos button:text-is("${T['reglages.fermer']}")`);
    await k.page.waitForSelector('.fenetre-apropos', { state: 'detached' });
    await verifierPropre(k, { page: true });
  });

  test(`the welcome screens of a first start, by keyboard, then never again (${langue})`, async (t) => {
    const k = await demarrer(t, locale, { bienvenue: true });
    await k.page.waitForSelector('dialog.fenetre-bienvenue[open]');
    assert.equal(await k.evaluer(() => document.getElementById('accueil').hidden), false);
    const etat = () =>
      k.evaluer(() => {
        const f = document.querySelector('.fenetre-bienvenue');
        if (!f) return null;
        const ecrans = [...f.querySelectorAll('.ecran-bienvenue')];
        const nav = f.querySelector('.navigation-bienvenue').children;
        return {
          visible: ecrans.findIndex((e) => !e.hidden),
          nombre: ecrans.filter((e) => !e.hidden).length,
          point: [...f.querySelectorAll('.points .point')].findIndex((p) => p.classList.contains('actif')),
          precedent: !nav[0].hidden,
          suivant: !nav[1].hidden,
          fin: ecrans.at(-1).querySelector('.fin-bienvenue') !== null && !ecrans.at(-1).hidden,
          titre: ecrans.find((e) => !e.hidden).querySelector('h3').textContent,
          focus: document.activeElement.textContent,
        };
      });
    const ecran = (i, focus) => ({
      visible: i,
      nombre: 1,
      point: i,
      precedent: i > 0,
      suivant: i < 2,
      fin: i === 2,
      titre: T[`bienvenue.titre${i + 1}`],
      focus,
    });
    assert.equal(await k.evaluer(() => document.querySelector('.fenetre-bienvenue h2').textContent), T['bienvenue.titre']);
    assert.deepEqual(await etat(), ecran(0, T['nouveau.suivant']));
    assert.deepEqual(await k.auditer('.fenetre-bienvenue'), []);
    await k.page.keyboard.press('Enter');
    assert.deepEqual(await etat(), ecran(1, T['nouveau.suivant']));
    await k.page.keyboard.press('Enter');
    assert.deepEqual(await etat(), ecran(2, T['bienvenue.creer']));
    assert.deepEqual(
      await k.evaluer(() => [...document.querySelectorAll('.fin-bienvenue button')].map((b) => [b.textContent, b.classList.contains('principal')])),
      [
        [T['bienvenue.creer'], true],
        [T['bienvenue.exemple'], false],
      ],
    );
    await troisThemes(k, '.fenetre-bienvenue', `bienvenue-${langue}`);
    // Tab past the two final buttons to "Back".
    await k.page.keyboard.press('Tab');
    await k.page.keyboard.press('Tab');
    assert.equal(await focus(k), T['nouveau.precedent']);
    await k.page.keyboard.press('Enter');
    assert.deepEqual(await etat(), ecran(1, T['nouveau.suivant']));
    assert.equal(await k.evaluer(() => localStorage.getItem('korvex.bienvenue')), null);

    await k.page.keyboard.press('Escape');
    await k.page.waitForSelector('.fenetre-bienvenue', { state: 'detached' });
    assert.equal(await k.evaluer(() => localStorage.getItem('korvex.bienvenue')), '1');
    await verifierPropre(k, { page: true });

    // The next start: the home screen alone.
    await k.page.reload();
    await k.page.waitForFunction(() => document.body.dataset.pret === 'oui');
    await k.page.waitForSelector('#ouverture', { state: 'detached' });
    assert.equal(await etat(), null);
    assert.equal(await k.evaluer(() => document.getElementById('accueil').hidden), false);
  });
}

for (const [langue, locale] of LANGUES) {
  const T = TEXTES[langue];
  const TITRE = langue === 'en' ? 'The Lantern of Kerlys (sample)' : 'La Lanterne de Kerlys (exemple)';

  test(`the sample book, from the welcome screens and from the help menu, opens in the workshop (${langue})`, async (t) => {
    const k = await demarrer(t, locale, { bienvenue: true });
    await k.page.waitForSelector('dialog.fenetre-bienvenue[open]');
    for (let i = 0; i < 2; i++) await k.page.click(`.fenetre-bienvenue button:text-is("${T['nouveau.suivant']}")`);
    await k.page.click(`.fenetre-bienvenue button:text-is("${T['bienvenue.exemple']}")`);
    await k.page.waitForSelector('.fenetre-bienvenue', { state: 'detached' });
    const montre = () =>
      k.page.waitForFunction((t) => document.getElementById('livre-titre').textContent === t && !document.getElementById('atelier').hidden, TITRE);
    await montre();
    await k.auRepos();
    assert.equal(await k.evaluer(() => localStorage.getItem('korvex.bienvenue')), '1');

    // Once more from the workshop's help menu: a second book, beside the first.
    await k.page.click('#btn-aide');
    await k.page.click(`.menu-aide button:text-is("${T['aide.exemple']}")`);
    await k.page.waitForFunction(() => window.__banc.commandes.filter((c) => c.nom === 'ouvrir_livre' && 'ok' in c).length === 2);
    await montre();
    await k.auRepos();
    const chemins = (await k.envoyes('creer_livre_exemple')).map((c) => c.ok);
    const ouverts = (await k.envoyes('ouvrir_livre')).map((c) => c.args.chemin);
    assert.equal(chemins.length, 2);
    assert.notEqual(chemins[0], chemins[1]);
    assert.deepEqual(ouverts, chemins);
    for (const chemin of chemins) assert.ok(chemin.startsWith(join(k.banc.dossiers.home, 'Documents', 'Korvex')), chemin);
    await verifierPropre(k, { page: true });
  });
}

test('the help menu stays 230 pixels from the right border and 8 pixels below the top', async (t) => {
  const k = await demarrer(t, 'fr-FR');
  const cas = [
    { x: 100, y: 500, left: 100, top: 290 },
    { x: LARGEUR - 40, y: 500, left: LARGEUR - 230, top: 290 },
    { x: 300, y: 30, left: 300, top: 8 },
    { x: LARGEUR - 10, y: 5, left: LARGEUR - 230, top: 8 },
  ];
  for (const { x, y, left, top } of cas) {
    const place = await k.evaluer(async ({ x, y }) => {
      const ancre = document.createElement('button');
      ancre.textContent = 'ancre';
      ancre.style.cssText = `position: fixed; left: ${x}px; top: ${y}px; width: 10px; height: 10px;`;
      document.body.append(ancre);
      const { menuAide } = await import('/aide/aide.js');
      menuAide(ancre, () => {});
      const menu = document.querySelector('.menu-aide');
      const r = [parseFloat(menu.style.left), parseFloat(menu.style.top), document.querySelectorAll('.menu-aide').length];
      ancre.remove();
      return r;
    }, { x, y });
    assert.deepEqual(place, [left, top, 1], JSON.stringify({ x, y }));
  }
  await k.page.keyboard.press('Escape');
  assert.equal(await k.evaluer(() => document.querySelector('.menu-aide')), null);
  await verifierPropre(k);
});

test('the welcome screens: every way out stores the flag and runs what it says', async (t) => {
  const T = TEXTES.fr;
  const cas = [
    { nom: 'close at the first screen', ecran: 0, bouton: T['reglages.fermer'], wizard: false },
    { nom: 'create at the last screen', ecran: 2, bouton: T['bienvenue.creer'], wizard: true },
  ];
  for (const { nom, ecran, bouton, wizard } of cas) {
    await t.test(nom, async (t) => {
      const k = await demarrer(t, 'fr-FR', { bienvenue: true });
      await k.page.waitForSelector('dialog.fenetre-bienvenue[open]');
      for (let i = 0; i < ecran; i++) await k.page.click(`.fenetre-bienvenue button:text-is("${T['nouveau.suivant']}")`);
      await k.page.click(`.fenetre-bienvenue button:text-is("${bouton}")`);
      await k.page.waitForSelector('.fenetre-bienvenue', { state: 'detached' });
      assert.equal(await k.evaluer(() => localStorage.getItem('korvex.bienvenue')), '1');
      assert.equal(await k.evaluer(() => document.getElementById('fenetre-nouveau').open), wizard);
      await verifierPropre(k, { page: true });
    });
  }

  await t.test('a book handed over at start shows none, even on a first start', async (t) => {
    const k0 = await demarrer(t, 'fr-FR');
    const chemin = await livreFait(k0, 'Donné', 'Un texte.');
    // The book lives in the first bench's folders: the second opens it from there.
    const k = await ouvrirPourTest(navigateur, t, { locale: 'fr-FR', horloge: MOMENT, conseilVu: true, bienvenue: true, arguments: [chemin] });
    await k.page.waitForFunction(() => !document.getElementById('atelier').hidden);
    await k.auRepos();
    assert.equal(await k.evaluer(() => document.querySelector('.fenetre-bienvenue')), null);
    assert.equal(await k.evaluer(() => localStorage.getItem('korvex.bienvenue')), null);
    await verifierPropre(k);
  });

  await t.test('local storage that cannot be read counts as seen', async (t) => {
    const k = await demarrer(t, 'fr-FR', {
      bienvenue: true,
      avant: (s) =>
        s.contexte.addInitScript(() => {
          Storage.prototype.getItem = () => {
            throw new Error('storage refused');
          };
        }),
    });
    await k.auRepos();
    assert.equal(await k.evaluer(() => document.querySelector('.fenetre-bienvenue')), null);
  });

  await t.test('the sample book fails: the error is shown, nothing opens', async (t) => {
    const k = await demarrer(t, 'fr-FR', { bienvenue: true });
    await k.page.route('**/invoke/creer_livre_exemple', (route) =>
      route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify({ erreur: 'Le livre d’exemple n’a pas pu être créé.' }) }),
    );
    await k.page.waitForSelector('dialog.fenetre-bienvenue[open]');
    for (let i = 0; i < 2; i++) await k.page.click(`.fenetre-bienvenue button:text-is("${T['nouveau.suivant']}")`);
    await k.repondre(null);
    await k.page.click(`.fenetre-bienvenue button:text-is("${T['bienvenue.exemple']}")`);
    await k.page.waitForFunction(() => window.__banc.journal.some((e) => e.op === 'dialogue.message'));
    const message = (await k.journal()).find((e) => e.op === 'dialogue.message').args;
    assert.deepEqual(message, ['Le livre d’exemple n’a pas pu être créé.', { title: T['erreur.titre'], kind: 'error' }]);
    assert.equal(await k.evaluer(() => localStorage.getItem('korvex.bienvenue')), '1');
    assert.equal(await k.evaluer(() => document.getElementById('atelier').hidden), true);
    await verifierPropre(k);
  });
});
