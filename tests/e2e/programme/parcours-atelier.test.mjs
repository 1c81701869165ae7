// The workshop's main journeys in the real program, one launch for all: a book opened, a scene
// typed, found again through the search panel, the statistics view, an import and the PDF and
// EPUB exports, each ending with no page error and no policy violation.
//
// The native file dialogs and questions of the import and the export cannot be answered from
// here (GTK's own dialogs, outside the web view): those journeys are driven from the moment the
// dialog would have answered, through the same modules and commands the workshop uses.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

import { attendreQue, curseurEnFinDeTexte, delaiTest, livreDEssai, nouveauxDossiers, ouvrirProgramme } from './outils.mjs';

// Records the page's uncaught errors, rejected promises and policy violations in
// `window.incidents`, and every worker the page starts (address, messages, failures) in
// `window.ouvriers`.
const ecouterIncidents = `
  window.incidents = [];
  window.addEventListener('error', (e) => window.incidents.push('erreur : ' + e.message));
  window.addEventListener('unhandledrejection', (e) => window.incidents.push('rejet : ' + String(e.reason)));
  document.addEventListener('securitypolicyviolation', (e) =>
    window.incidents.push('politique : ' + e.effectiveDirective + ' ' + e.blockedURI));
  window.ouvriers = [];
  const Ouvrier = window.Worker;
  window.Worker = class extends Ouvrier {
    constructor(adresse, options) {
      const suivi = { adresse: String(adresse), messages: 0, echecs: [] };
      window.ouvriers.push(suivi);
      try {
        super(adresse, options);
      } catch (e) {
        suivi.echecs.push('refusé : ' + e.message);
        throw e;
      }
      this.addEventListener('message', () => { suivi.messages++; });
      this.addEventListener('error', (e) => { suivi.echecs.push('erreur : ' + (e.message || '(sans message)')); });
    }
  };`;

// Ctrl+Shift+F, pressed as the author presses it.
const CTRL = '\uE009';
const MAJ = '\uE008';
const raccourci = (touche) => ({
  actions: [{
    type: 'key',
    id: 'clavier',
    actions: [
      { type: 'keyDown', value: CTRL }, { type: 'keyDown', value: MAJ }, { type: 'keyDown', value: touche },
      { type: 'keyUp', value: touche }, { type: 'keyUp', value: MAJ }, { type: 'keyUp', value: CTRL },
    ],
  }],
});

// Two chapters: the first with two titled scenes, the second cut in two by a scene break.
const MANUSCRIT = [
  '# Le Phare', '## La lanterne', 'La lanterne tourne sur la mer.', '## Le matin', 'Le jour vient enfin.',
  '# La Côte', 'Les barques rentrent.', '***', 'Le port dort.', '',
].join('\n\n');

// Builds a document in the page as the export dialog does once its save dialog answered, and
// writes it with `ecrire_fichier`: { absents } or { echec }.
const exporterVers = `
  const [format, chemin, fini] = arguments;
  (async () => {
    const { construire } = await import('korvex://app/transfert/export/dialogue.js');
    const k = window.korvex;
    const [liste, livre] = await Promise.all([k.invoke('arbre_livre', {}), k.invoke('infos_livre', {})]);
    const options = {
      portee: null,
      seulementTerminees: false,
      titres: Array.from({ length: livre.niveaux }, (_, n) => n < livre.niveaux - 1),
      separateur: '* * *',
    };
    const { contenu, absents } = await construire({ livre, liste }, format, options, { etape: async () => {}, progres: () => {} });
    await k.invoke('ecrire_fichier', { chemin, contenu });
    return { absents };
  })().then(fini, (e) => fini({ echec: String(e?.message ?? e) }));`;

test('le parcours de l\'atelier : écrire, chercher, les statistiques, importer, exporter en PDF et en EPUB', { timeout: delaiTest }, async (t) => {
  const dossiers = nouveauxDossiers();
  const livre = livreDEssai(dossiers);
  const p = await ouvrirProgramme(dossiers, { args: [livre] }).catch((e) => {
    dossiers.supprimer();
    throw e;
  });
  try {
    const { session } = p;
    await session.executer(ecouterIncidents);
    const propre = async (etape) =>
      assert.deepEqual(await session.executer('return window.incidents'), [], `incidents après : ${etape}`);

    await session.attendre("document.getElementById('livre-titre').textContent === 'La Traversée' && document.getElementById('titre-scene').value !== '' && !document.getElementById('ouverture')");
    const titre = await session.executer("return document.getElementById('titre-scene').value");
    const { id } = (await session.invoquer('arbre_livre')).ok.find((n) => n.niveau === 2 && n.titre === titre);

    await t.test('une scène tapée est enregistrée', async () => {
      // Typed after the text: a space typed at a paragraph's start is stored as a reference.
      await session.executer(curseurEnFinDeTexte);
      const texte = await session.element('#editeur .ProseMirror');
      await session.commande('POST', `/element/${texte}/value`, { text: ' Zéphyrin veille.' });
      await attendreQue(async () => (await session.invoquer('lire_noeud', { id })).ok.texte_md.includes(' Zéphyrin veille.'));
      await propre('la frappe');
    });

    await t.test('le panneau de recherche la trouve, et le résultat choisi est sélectionné dans l\'éditeur', async () => {
      await session.commande('POST', '/actions', raccourci('f'));
      await session.commande('DELETE', '/actions');
      await session.attendre("!document.getElementById('panneau-recherche').hidden");
      const champ = await session.element('#recherche-texte');
      await session.commande('POST', `/element/${champ}/value`, { text: 'Zéphyrin' });
      await session.attendre("document.querySelectorAll('#recherche-resultats button.coup').length > 0");
      const coups = await session.executer("return [...document.querySelectorAll('#recherche-resultats button.coup')].map((b) => b.textContent)");
      assert.equal(coups.length, 1, JSON.stringify(coups));
      assert.match(coups[0], /Zéphyrin/);
      // The selection is cleared first: the one checked after is the hit's, in the editor.
      await session.executer("document.getElementById('editeur').querySelector('.ProseMirror').blur(); getSelection().removeAllRanges()");
      await session.cliquer(await session.element('#recherche-resultats button.coup'));
      await session.attendre("getSelection().toString() === 'Zéphyrin'");
      assert.equal(await session.executer("return document.getElementById('titre-scene').value"), titre);
      assert.equal(await session.executer("return document.getElementById('editeur').contains(getSelection().anchorNode)"), true);
      await propre('la recherche');
    });

    await t.test('la vue des statistiques dessine ses tuiles et ses graphiques', async () => {
      // The search panel, closed, uncovers the tabs.
      await session.cliquer(await session.element('#btn-fermer-recherche'));
      await session.attendre("document.getElementById('panneau-recherche').hidden");
      // A click as the driver gives it: the tab must be in view and take the mouse at its middle
      // (a tab row that scrolled sideways once hid the lower half of its tabs in this web view).
      await session.cliquer(await session.element('#onglet-stats'));
      await session.attendre("document.querySelector('#vue-stats .tuiles') !== null");
      const vue = await session.executer(`
        const vue = document.getElementById('vue-stats');
        return {
          visible: !vue.hidden,
          tuiles: vue.querySelectorAll('.tuiles .tuile').length,
          valeurs: [...vue.querySelectorAll('.tuiles .tuile strong')].map((s) => s.textContent),
          graphiques: vue.querySelectorAll('figure svg').length,
        };`);
      assert.equal(vue.visible, true);
      assert.equal(vue.tuiles, 6);
      assert.equal(vue.valeurs.length, 6);
      assert.ok(vue.graphiques >= 1, JSON.stringify(vue));
      await propre('les statistiques');
    });

    await t.test('un manuscrit Markdown lu sur le disque est importé en chapitres et scènes', async () => {
      const fichier = path.join(dossiers.home, 'Le Phare.md');
      fs.writeFileSync(fichier, MANUSCRIT);
      const reponse = await session.executerAsync(`
        const [fichier, fini] = arguments;
        (async () => {
          const { analyserFichier, bilan } = await import('korvex://app/transfert/import.js');
          const k = window.korvex;
          const brut = atob(await k.invoke('lire_fichier', { chemin: fichier }));
          const octets = Uint8Array.from(brut, (c) => c.charCodeAt(0));
          const chapitres = await analyserFichier(fichier, octets);
          const { chemin } = await k.invoke('infos_livre', {});
          const reponse = await k.invoke('importer', { chemin, chapitres });
          return { bilan: bilan(chapitres), premiere: await k.invoke('lire_noeud', { id: reponse.premiere }) };
        })().then(fini, (e) => fini({ echec: String(e?.message ?? e) }));`, fichier);
      assert.deepEqual(reponse.bilan, { chapitres: 2, scenes: 4, mots: 16 }, JSON.stringify(reponse));
      assert.equal(reponse.premiere.titre, 'La lanterne');
      assert.match(reponse.premiere.texte_md, /La lanterne tourne sur la mer\./);
      const arbre = (await session.invoquer('arbre_livre')).ok;
      const titres = arbre.map((n) => n.titre);
      for (const chapitre of ['Le Phare', 'La Côte']) assert.ok(titres.includes(chapitre), JSON.stringify(titres));
      await propre('l\'import');
    });

    await t.test('le PDF est écrit sur le disque ; on dit qui l\'a dessiné', async (st) => {
      const pdf = path.join(dossiers.home, 'La Traversée.pdf');
      const resultat = await session.executerAsync(exporterVers, 'pdf', pdf);
      assert.equal(resultat.echec, undefined, resultat.echec);
      assert.equal(fs.readFileSync(pdf).subarray(0, 5).toString('latin1'), '%PDF-');
      const ouvriers = await session.executer('return window.ouvriers');
      // The page loads pdfmake itself only when it draws the PDF on its own thread.
      const surLaPage = await session.executer("return typeof window.pdfMake === 'object'");
      st.diagnostic(`ouvriers : ${JSON.stringify(ouvriers)} ; pdfmake chargé dans la page : ${surLaPage}`);
      assert.equal(ouvriers.length, 1);
      assert.equal(new URL(ouvriers[0].adresse).pathname, '/transfert/export/ouvrier-pdf.js');
      // Drawn by the worker: it answered, and the page never needed pdfmake.
      assert.deepEqual({ ...ouvriers[0], adresse: undefined, surLaPage }, { adresse: undefined, messages: 1, echecs: [], surLaPage: false });
      await propre('l\'export PDF');
    });

    await t.test('sans ouvrier, la page dessine le PDF elle-même sous la politique du programme', async () => {
      // How the worker fails, put in place of the page's Worker for one export; `window.voie`
      // says that the export met that failure.
      const cas = [
        ['un ouvrier refusé à sa création', 'window.voie = "refusé"; throw new DOMException("refusé", "SecurityError");', 'refusé'],
        ['un script d\'ouvrier absent, qui finit en événement d\'erreur',
          'const o = new Ouvrier("korvex://app/export/absent.js"); o.addEventListener("error", (e) => { window.voie = "erreur : " + (e.message || "(sans message)"); }); return o;',
          'erreur : (sans message)'],
      ];
      for (const [nom, corps, voie] of cas) {
        const pdf = path.join(dossiers.home, `${nom}.pdf`);
        await session.executer(`
          window.voie = null;
          const Ouvrier = window.Worker;
          window.Worker = function () { window.Worker = Ouvrier; ${corps} };`);
        const resultat = await session.executerAsync(exporterVers, 'pdf', pdf);
        assert.equal(resultat.echec, undefined, `${nom} : ${resultat.echec}`);
        assert.equal(await session.executer('return window.voie'), voie, nom);
        assert.equal(fs.readFileSync(pdf).subarray(0, 5).toString('latin1'), '%PDF-', nom);
        // pdfmake is now in the page: the page drew it.
        assert.equal(await session.executer("return typeof window.pdfMake === 'object'"), true, nom);
        await propre(nom);
      }
    });

    await t.test('l\'EPUB est écrit sur le disque', async () => {
      const epub = path.join(dossiers.home, 'La Traversée.epub');
      const resultat = await session.executerAsync(exporterVers, 'epub', epub);
      assert.equal(resultat.echec, undefined, resultat.echec);
      const octets = fs.readFileSync(epub);
      // A ZIP whose first entry is the uncompressed "mimetype".
      assert.equal(octets.subarray(0, 4).toString('latin1'), 'PK\x03\x04');
      assert.equal(octets.subarray(30, 58).toString('latin1'), 'mimetypeapplication/epub+zip');
      await propre('l\'export EPUB');
    });
  } finally {
    await p.fermer();
    dossiers.supprimer();
  }
});
