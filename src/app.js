// The page's entry module: the one script module index.html loads, after the library scripts.
//
// It starts the interface (texts in the chosen language, display settings, the home screen or the
// book given at start, the buttons of both screens, the keyboard map, the two palettes, the
// settings dialog, the theme button, the logging of the page's own failures), saves before the
// window closes or loses the focus, backs the book up every 30 minutes and takes the books a
// second launch hands over. It owns the one function that opens a book, `ouvrir`, which turns the
// backend's coded refusals into the author's choices. When the start is done the body carries
// data-pret="oui" ("erreur" when it failed): the tests wait for it.
//
// The page shows the home screen or the workshop, never both:
//   start ──(book given at start opened)──▶ workshop
//     └──(otherwise)──▶ home ──ouvrir / wizard──▶ workshop ──revenirAccueil──▶ home
// A refused opening leaves the screen as it was; a coded refusal asks the author once and may
// call `ouvrir` again with the chosen mode.
//
// What must hold, so that nothing typed is lost without a question:
//  (1) Before another book is opened, before the window closes, the open book's pending changes
//      are written; the loss question comes only when a write really failed, and never for a
//      read-only book, which has nothing to write.
//  (2) From the moment `ouvrir_livre` is sent until it answers, the workshop is frozen, so no
//      keystroke reaches the old book while the backend swaps it; a refusal frees it again.

import { $, EXTENSION, dialogue, erreur, fenetre, invoke, journaliser, listen } from './commun/pont.js';
import { chargerLangue, locale, resoudreLangue, t } from './commun/i18n.js';
import { appliquerReglages, ecrireReglages, lireReglages } from './commun/reglages.js';
import { construireArbre, feuilles } from './manuscrit/arbre.js';
import { choisir } from './commun/choix.js';
import { ouvrirPalette } from './atelier/palette.js';
import {
  accepterPerte,
  afficherLivre,
  ajouterScene,
  basculerConcentration,
  choisirScene,
  decouper,
  ecritureDepuisSauvegarde,
  enregistrer,
  etatAtelier,
  exporter,
  fermerLivre,
  figerAtelier,
  fusionner,
  importerManuscrit,
  livreOuvert,
  ouvrirLaCorbeille,
  preparerAtelier,
  reglagesChanges,
  toutEnregistrer,
} from './atelier/atelier.js';
import { afficherAccueil, preparerAssistant } from './livre/accueil.js';
import { preparerSauvegardes, verifierSauvegardes } from './livre/sauvegardes.js';
import { commenterSelection } from './manuscrit/inspecteur.js';
import { afficherVue } from './atelier/vues.js';
import { ouvrirRecherche } from './recherche/panneau.js';
import { basculerACote } from './notes/notes.js';
import { bienvenueDejaVue, menuAide, ouvrirAPropos, ouvrirBienvenue, ouvrirExemple, ouvrirGuide, ouvrirRapport } from './aide/aide.js';

// How long the opening screen stays, in milliseconds, with and without reduced motion.
const DUREE_OUVERTURE = 2700;
const DUREE_OUVERTURE_REDUITE = 900;

// The backup of the open book, when something was written since the previous one.
const PERIODE_SAUVEGARDE = 30 * 60 * 1000;

// The beginnings of the coded refusals of `ouvrir_livre`; the rest of the text is their detail.
const OUVERT_AILLEURS = 'OUVERT_AILLEURS:';
const ABIME = 'ABIME:';
const PROTEGE = 'PROTEGE:';

// The local time in a backup's name, just before the book extension.
const DATE_DE_SAUVEGARDE = new RegExp(`(\\d{4})-(\\d{2})-(\\d{2}) (\\d{2})-(\\d{2})-(\\d{2})\\.${EXTENSION}$`);

const sombreDuSysteme = matchMedia('(prefers-color-scheme: dark)');
const mouvementReduit = matchMedia('(prefers-reduced-motion: reduce)');

/** The display settings in force (reglages.js). */
let reglages = lireReglages();

/** The books folder, as `dossier_livres` answered it at start. */
let dossierLivres = '';

// ---------------------------------------------------------------------------------------------
// The opening screen: removed when clicked, or once its animation is over.

function retirerOuverture() {
  $('ouverture')?.remove();
}
$('ouverture')?.addEventListener('click', retirerOuverture);
setTimeout(retirerOuverture, mouvementReduit.matches ? DUREE_OUVERTURE_REDUITE : DUREE_OUVERTURE);

// ---------------------------------------------------------------------------------------------
// The page's own failures go to the program's log. (Messages only: a script error's message
// never holds text of the book.)

window.addEventListener('error', (ev) => {
  const fichier = String(ev.filename ?? '').split('/').pop();
  journaliser(`Interface : ${ev.message} (${fichier}:${ev.lineno})`);
});
window.addEventListener('unhandledrejection', (ev) => {
  const raison = ev.reason instanceof Error ? ev.reason.message : ev.reason;
  journaliser(`Interface : ${raison}`);
});

// ---------------------------------------------------------------------------------------------
// Texts and settings.

/** Fills every element that names a text key with its text, and every placeholder. */
function traduirePage() {
  for (const el of document.querySelectorAll('[data-t]')) el.textContent = t(el.dataset.t);
  for (const el of document.querySelectorAll('[data-t-placeholder]')) el.placeholder = t(el.dataset.tPlaceholder);
  $('nouveau-titre').placeholder = t('nouveau.exemple_titre');
}

/** Whether the page shows a dark scheme: chosen, or followed from the system. */
function estSombre() {
  return reglages.theme === 'sombre' || (reglages.theme === 'systeme' && sombreDuSysteme.matches);
}

function rafraichirBoutonTheme() {
  const bouton = $('btn-theme');
  const sombre = estSombre();
  const libelle = t(sombre ? 'reglages.passer_clair' : 'reglages.passer_sombre');
  bouton.textContent = sombre ? '☀' : '☾';
  bouton.title = libelle;
  bouton.setAttribute('aria-label', libelle);
}

/**
 * A change of the display settings: merged into the settings in force, stored, applied to the
 * page, handed to the workshop.
 *
 * @param {Partial<typeof reglages>} changement
 */
function changerReglages(changement) {
  reglages = { ...reglages, ...changement };
  ecrireReglages(reglages);
  appliquerReglages(reglages);
  reglagesChanges(reglages);
  rafraichirBoutonTheme();
}

const basculerTheme = () => changerReglages({ theme: estSombre() ? 'clair' : 'sombre' });
const basculerReglage = (nom) => changerReglages({ [nom]: !reglages[nom] });

// The settings each have a control "reglage-<name>".
const NOMS_REGLAGES = ['theme', 'police', 'taille', 'interligne', 'largeur', 'typographie', 'machineAEcrire', 'paragraphe', 'compteur', 'celebrations', 'langue'];

/** The settings dialog: filled from the settings in force when shown; any input applies at once. */
function preparerReglages() {
  const fenetreReglages = $('fenetre-reglages');
  const controle = (nom) => fenetreReglages.querySelector(`#reglage-${nom}`);
  const note = fenetreReglages.querySelector('#reglage-langue-note');

  $('btn-reglages').addEventListener('click', () => {
    for (const nom of NOMS_REGLAGES) {
      const c = controle(nom);
      if (c.type === 'checkbox') c.checked = Boolean(reglages[nom]);
      else c.value = String(reglages[nom]);
    }
    if (!fenetreReglages.open) fenetreReglages.showModal();
  });

  for (const nom of NOMS_REGLAGES) {
    const c = controle(nom);
    c.addEventListener('input', () => {
      const valeur = c.type === 'checkbox' ? c.checked : c.type === 'range' ? c.valueAsNumber : c.value;
      changerReglages({ [nom]: valeur });
      if (nom !== 'langue') return;
      // The texts are read once, at start: without a book the page starts again in the new
      // language; with one, the author is not made to leave it.
      if (livreOuvert()) note.hidden = false;
      else location.reload();
    });
  }
}

/** The update preference's box: shows the stored choice, and stores each change. */
async function preparerMisesAJour() {
  const misesAJour = $('reglage-mises-a-jour');
  misesAJour.checked = Boolean(await invoke('verifier_mises_a_jour', { actif: null }));
  misesAJour.addEventListener('change', () => {
    invoke('verifier_mises_a_jour', { actif: misesAJour.checked }).catch(erreur);
  });
}

// ---------------------------------------------------------------------------------------------
// Opening a book

/**
 * Writes the open book's pending changes before it gives way to another; answers false when a
 * write failed and the author chose to keep the book. A read-only book has nothing to write.
 *
 * @returns {Promise<boolean>}
 */
async function quitterLivreOuvert() {
  const livre = livreOuvert();
  if (!livre || livre.lecture_seule) return true;
  return (await toutEnregistrer()) || (await accepterPerte());
}

/** A book was just opened or created: the workshop shows it, then the backups folder is checked. */
async function montrerLivre(infos) {
  await afficherLivre(infos);
  await verifierSauvegardes({ conseiller: true });
}

/**
 * Opens the book at `chemin` and shows it, or turns the backend's refusal into the author's
 * choices. The open book stays open when the new one is refused.
 *
 * @param {string} chemin
 * @param {'normal'|'lecture_seule'|'forcer'} [mode]
 */
async function ouvrir(chemin, mode = 'normal') {
  if (!(await quitterLivreOuvert())) return;
  if (livreOuvert()) figerAtelier(true);
  let infos;
  try {
    infos = await invoke('ouvrir_livre', { chemin, mode });
  } catch (e) {
    if (livreOuvert()) figerAtelier(false);
    await refusee(chemin, e);
    return;
  }
  await montrerLivre(infos);
}

/** The author's answer to a refused opening. */
async function refusee(chemin, e) {
  const texte = typeof e === 'string' ? e : e instanceof Error ? e.message : String(e);
  if (texte.startsWith(OUVERT_AILLEURS)) {
    const mode = await choisir({
      titre: t('verrou.titre'),
      texte: t('verrou.question', { pc: texte.slice(OUVERT_AILLEURS.length) }),
      choix: [
        { valeur: 'lecture_seule', libelle: t('verrou.lecture_seule'), principal: true },
        { valeur: 'forcer', libelle: t('verrou.ouvrir') },
      ],
    });
    if (mode) await ouvrir(chemin, mode);
  } else if (texte.startsWith(ABIME)) {
    await proposerCopie(chemin, texte.slice(ABIME.length));
  } else if (texte.startsWith(PROTEGE)) {
    const oui = await demander(texte.slice(PROTEGE.length), t('verrou.titre_protege'), t('verrou.lecture_seule'));
    if (oui) await ouvrir(chemin, 'lecture_seule');
  } else {
    await erreur(texte);
  }
}

/** The system's yes/no question, as a warning; a dialog that cannot be shown counts as no. */
async function demander(texte, titre, oui) {
  try {
    return await dialogue.ask(texte, { title: titre, kind: 'warning', okLabel: oui, cancelLabel: t('annuler') });
  } catch {
    return false;
  }
}

/**
 * The date of a backup from its name, in the interface's locale (short date, short time), or "?"
 * when the name does not carry one.
 *
 * @param {string} chemin
 */
function dateDeSauvegarde(chemin) {
  const m = DATE_DE_SAUVEGARDE.exec(chemin);
  if (!m) return '?';
  const [annee, mois, jour, heure, minute] = m.slice(1, 6).map(Number);
  const date = new Date(annee, mois - 1, jour, heure, minute);
  return new Intl.DateTimeFormat(locale(), { dateStyle: 'short', timeStyle: 'short' }).format(date);
}

/** A damaged book: offers a copy of its last sound backup, when there is one. */
async function proposerCopie(chemin, sauvegarde) {
  if (sauvegarde === '') {
    await erreur(t('abime.sans_sauvegarde'));
    return;
  }
  const oui = await demander(t('abime.question', { date: dateDeSauvegarde(sauvegarde) }), t('abime.titre'), t('abime.ouvrir_copie'));
  if (!oui) return;
  let copie;
  try {
    copie = await invoke('restaurer_sauvegarde', { sauvegarde, original: chemin });
  } catch (e) {
    await erreur(e);
    return;
  }
  await ouvrir(copie, 'normal');
}

/** The system's open dialog for a book, in the books folder. */
async function choisirEtOuvrir() {
  const chemin = await dialogue.open({
    defaultPath: dossierLivres,
    directory: false,
    multiple: false,
    filters: [{ name: t('fichier.livre'), extensions: [EXTENSION] }],
  });
  if (chemin) await ouvrir(chemin, 'normal');
}

/** Closes the book, leaving the focus mode first, and shows the home screen once it is closed. */
async function revenirAccueil() {
  if (document.body.classList.contains('concentration')) await basculerConcentration();
  if (await fermerLivre()) afficherAccueil(ouvrir);
}

// ---------------------------------------------------------------------------------------------
// The actions of the workshop: one table that the command palette and the keyboard map read.
//
// An action is { id, libelle, raccourci, touche, possible, faire }: the key of its label, the
// combination shown beside it (the same in both languages), the keys that run it (a test of the
// keydown event, or null), whether it can run now, and what it does. `dansPalette` false keeps an
// action out of the palette (the keys that only the keyboard has).

const avecLivre = () => livreOuvert() !== null;
const toujours = () => true;

const ctrl = (ev) => ev.ctrlKey || ev.metaKey;
const ctrlMaj = (code) => (ev) => ctrl(ev) && ev.shiftKey && ev.code === code;
const ctrlSeul = (code) => (ev) => ctrl(ev) && !ev.shiftKey && ev.code === code;

const basculerClasse = (classe) => () => document.body.classList.toggle(classe);
const vue = (nom) => ({ id: `vue-${nom}`, libelle: `vues.${nom}`, possible: avecLivre, faire: () => afficherVue(nom) });
const presser = (id) => () => $(id)?.click();

const ACTIONS = [
  { id: 'nouvelle-scene', libelle: 'palette.nouvelle_scene', raccourci: 'Ctrl+Entrée', touche: (ev) => ctrl(ev) && !ev.shiftKey && ev.key === 'Enter', possible: avecLivre, faire: ajouterScene },
  { id: 'decouper', libelle: 'palette.decouper', raccourci: 'Ctrl+Maj+D', touche: ctrlMaj('KeyD'), possible: avecLivre, faire: decouper },
  { id: 'fusionner', libelle: 'palette.fusionner', raccourci: 'Ctrl+Maj+J', touche: ctrlMaj('KeyJ'), possible: avecLivre, faire: () => fusionner() },
  { id: 'rechercher', libelle: 'palette.rechercher', raccourci: 'Ctrl+Maj+F', touche: ctrlMaj('KeyF'), possible: avecLivre, faire: ouvrirRecherche },
  { id: 'aller', libelle: 'palette.aller', raccourci: 'Ctrl+P', touche: ctrlSeul('KeyP'), possible: avecLivre, faire: allerAScene },
  { id: 'theme', libelle: 'palette.theme', possible: toujours, faire: basculerTheme },
  { id: 'commenter', libelle: 'palette.commenter', raccourci: 'Ctrl+Maj+M', touche: ctrlMaj('KeyM'), possible: avecLivre, faire: commenterSelection },
  { id: 'note-a-cote', libelle: 'palette.note_a_cote', raccourci: 'Ctrl+Maj+N', touche: ctrlMaj('KeyN'), possible: avecLivre, faire: basculerACote },
  { id: 'corbeille', libelle: 'corbeille.titre', possible: avecLivre, faire: ouvrirLaCorbeille },
  { id: 'importer', libelle: 'import.titre', possible: avecLivre, faire: importerManuscrit },
  { id: 'concentration', libelle: 'palette.concentration', raccourci: 'F11', touche: (ev) => ev.key === 'F11', possible: avecLivre, faire: basculerConcentration },
  { id: 'machine', libelle: 'palette.machine', raccourci: 'Ctrl+Maj+T', touche: ctrlMaj('KeyT'), possible: toujours, faire: () => basculerReglage('machineAEcrire') },
  { id: 'paragraphe', libelle: 'palette.paragraphe', raccourci: 'Ctrl+Maj+P', touche: ctrlMaj('KeyP'), possible: toujours, faire: () => basculerReglage('paragraphe') },
  { id: 'classeur', libelle: 'palette.classeur', raccourci: 'Ctrl+\\', touche: (ev) => ctrl(ev) && !ev.altKey && ev.code === 'Backslash', possible: avecLivre, faire: basculerClasse('sans-classeur') },
  { id: 'inspecteur', libelle: 'palette.inspecteur', raccourci: 'Ctrl+Alt+\\', touche: (ev) => ctrl(ev) && ev.altKey && ev.code === 'Backslash', possible: avecLivre, faire: basculerClasse('sans-inspecteur') },
  ...['ecrire', 'tableau', 'intrigues', 'bible', 'notes', 'stats', 'lecture'].map(vue),
  {
    id: 'objectifs',
    libelle: 'objectifs.titre',
    possible: avecLivre,
    faire: async () => {
      await afficherVue('stats');
      $('btn-objectifs')?.click();
    },
  },
  { id: 'sauvegardes', libelle: 'sauvegardes.titre', possible: avecLivre, faire: presser('btn-sauvegarder') },
  { id: 'exporter', libelle: 'export.titre', possible: avecLivre, faire: exporter },
  { id: 'reglages', libelle: 'reglages.titre', possible: toujours, faire: presser('btn-reglages') },
  { id: 'fermer', libelle: 'atelier.fermer', possible: avecLivre, faire: revenirAccueil },
  { id: 'guide', libelle: 'aide.guide', raccourci: 'F1', possible: toujours, faire: ouvrirGuide },
  { id: 'rapport', libelle: 'rapport.titre', possible: toujours, faire: ouvrirRapport },
  { id: 'apropos', libelle: 'apropos.titre', possible: toujours, faire: ouvrirAPropos },
  { id: 'exemple', libelle: 'aide.exemple', possible: toujours, faire: () => ouvrirExemple(ouvrir) },
  // The keyboard's own.
  { id: 'enregistrer', touche: (ev) => ctrl(ev) && ev.key === 's', possible: avecLivre, faire: toutEnregistrer, dansPalette: false },
  { id: 'commandes', touche: ctrlSeul('KeyK'), possible: avecLivre, faire: ouvrirCommandes, dansPalette: false },
];

/** The command palette: every action of the table that can run now, in the table's order. */
function ouvrirCommandes() {
  ouvrirPalette({
    titre: t('palette.commandes'),
    aide: t('palette.aide_commandes'),
    elements: ACTIONS.filter((a) => a.dansPalette !== false && a.possible()).map((a) => ({
      libelle: t(a.libelle),
      raccourci: a.raccourci,
      action: () => a.faire(),
    })),
  });
}

/** The scene palette: the scenes in reading order, each with its parent's title. */
function allerAScene() {
  const { livre, liste } = etatAtelier();
  if (!livre) return;
  const titreDe = (id) => liste.find((n) => n.id === id)?.titre ?? '';
  ouvrirPalette({
    titre: t('palette.aller'),
    aide: t('palette.aide_aller'),
    elements: feuilles(construireArbre(liste), livre.niveaux - 1).map((scene) => ({
      libelle: scene.titre,
      detail: scene.parent_id == null ? '' : titreDe(scene.parent_id),
      action: async () => {
        await afficherVue('ecrire');
        await choisirScene(scene.id);
      },
    })),
  });
}

/**
 * The keyboard map, while a book is open: the actions' keys, and Escape to leave the focus mode.
 * F1 opens the guide at any time. A handled key cancels the web view's own action, except Escape.
 */
function surTouche(ev) {
  if (ev.key === 'F1') {
    ev.preventDefault();
    ouvrirGuide();
    return;
  }
  if (!livreOuvert()) return;
  if (ev.key === 'Escape') {
    if (document.body.classList.contains('concentration')) basculerConcentration();
    return;
  }
  const action = ACTIONS.find((a) => a.touche?.(ev));
  if (!action) return;
  ev.preventDefault();
  if (action.possible()) action.faire();
}

// ---------------------------------------------------------------------------------------------
// The window: saves on blur and before closing, the periodic backup.

/** The close button: everything written first, or the author's leave to lose what failed. */
async function surDemandeDeFermeture() {
  if (!(await quitterLivreOuvert())) return;
  await fenetre.destroy();
}

/** Every 30 minutes: a backup, when a scene text was written since the previous one. */
async function sauvegardePeriodique() {
  if (!livreOuvert() || !ecritureDepuisSauvegarde()) return;
  try {
    await invoke('sauvegarder_livre', {});
  } catch {
    // Not shown as an error: the footer's alert says what is wrong with the backups.
    await verifierSauvegardes();
  }
}

// ---------------------------------------------------------------------------------------------

async function demarrer() {
  const langue = resoudreLangue(reglages.langue);
  await chargerLangue(langue);
  document.documentElement.lang = langue;
  await invoke('definir_langue', { langue });

  traduirePage();
  appliquerReglages(reglages);
  rafraichirBoutonTheme();
  sombreDuSysteme.addEventListener('change', rafraichirBoutonTheme);

  dossierLivres = await invoke('dossier_livres', {});
  const dossier = () => dossierLivres;
  preparerAtelier(dossier);
  preparerAssistant(dossier, async (infos) => {
    // The wizard lives on the home screen, so no book gives way to this one.
    await montrerLivre(infos);
  });
  preparerReglages();
  $('btn-replier-classeur').addEventListener('click', basculerClasse('sans-classeur'));
  $('btn-replier-inspecteur').addEventListener('click', basculerClasse('sans-inspecteur'));
  reglagesChanges(reglages);

  $('btn-ouvrir').addEventListener('click', choisirEtOuvrir);
  preparerSauvegardes({ ouvrir, livre: livreOuvert, enregistrer });
  $('btn-exporter').addEventListener('click', exporter);
  $('btn-fermer').addEventListener('click', revenirAccueil);
  $('btn-concentration').addEventListener('click', basculerConcentration);
  $('btn-corbeille').addEventListener('click', ouvrirLaCorbeille);
  $('btn-importer').addEventListener('click', importerManuscrit);
  $('btn-theme').addEventListener('click', basculerTheme);
  for (const id of ['btn-aide', 'btn-aide-accueil']) {
    const bouton = $(id);
    bouton.addEventListener('click', () => menuAide(bouton, ouvrir));
  }

  await preparerMisesAJour();
  document.addEventListener('keydown', surTouche);
  window.addEventListener('blur', () => {
    if (livreOuvert()) toutEnregistrer();
  });
  await fenetre.onCloseRequested(surDemandeDeFermeture);
  await listen('ouvrir-fichier', (ev) => ouvrir(String(ev.payload), 'normal'));
  setInterval(sauvegardePeriodique, PERIODE_SAUVEGARDE);

  const demarrage = await invoke('fichier_demarrage', {});
  if (demarrage) await ouvrir(demarrage, 'normal');
  if (!livreOuvert()) afficherAccueil(ouvrir);
  if (!demarrage && !bienvenueDejaVue()) {
    ouvrirBienvenue({ creer: presser('btn-nouveau'), exemple: () => ouvrirExemple(ouvrir) });
  }
}

demarrer().then(
  () => {
    document.body.dataset.pret = 'oui';
  },
  (e) => {
    document.body.dataset.pret = 'erreur';
    erreur(e);
  },
);
