// The page's entry module: the one script module index.html loads, after the library scripts.
//
// For now it sets up the frame only: the texts in the chosen language, the display settings,
// the theme button, the opening screen and the logging of the page's own failures. It tells the
// backend the language before any other command and takes the start-up file, which it does not
// open yet. When it is done the body carries data-pret="oui" ("erreur" when the start failed):
// the tests wait for it.

import { $, erreur, invoke, journaliser } from './pont.js';
import { chargerLangue, resoudreLangue, t } from './i18n.js';
import { appliquerReglages, ecrireReglages, lireReglages } from './reglages.js';

// How long the opening screen stays, in milliseconds, with and without reduced motion.
const DUREE_OUVERTURE = 2700;
const DUREE_OUVERTURE_REDUITE = 900;

const sombreDuSysteme = matchMedia('(prefers-color-scheme: dark)');
const mouvementReduit = matchMedia('(prefers-reduced-motion: reduce)');

/** The display settings in force (reglages.js). */
let reglages = lireReglages();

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
 * page.
 *
 * @param {Partial<typeof reglages>} changement
 */
function changerReglages(changement) {
  reglages = { ...reglages, ...changement };
  ecrireReglages(reglages);
  appliquerReglages(reglages);
  rafraichirBoutonTheme();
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
  $('btn-theme').addEventListener('click', () => changerReglages({ theme: estSombre() ? 'clair' : 'sombre' }));
  sombreDuSysteme.addEventListener('change', rafraichirBoutonTheme);

  // The book named at start (command line or second launch) is taken now; opening it belongs to
  // the screens still to come.
  await invoke('fichier_demarrage', {});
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
