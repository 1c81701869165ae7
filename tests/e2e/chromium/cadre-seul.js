// A stand-in for the page's entry module, served in place of app.js to the tests that drive one
// screen module by themselves (`ouvrirKorvex(navigateur, { cadreSeul: true })`): the frame alone,
// as the entry module builds it before it wires any screen. It sets the texts in the chosen
// language and the display settings, tells the backend the language before any other command,
// takes the start-up file without opening it, lets the opening screen go, and marks the body ready. No screen, button, key
// or window listener is wired, so the test's own wiring is the only one.

import { $, erreur, invoke } from '/commun/pont.js';
import { chargerLangue, resoudreLangue, t } from '/commun/i18n.js';
import { appliquerReglages, lireReglages } from '/commun/reglages.js';

const reglages = lireReglages();

// The opening screen goes as the entry module lets it go: clicked, or once its animation is over.
$('ouverture')?.addEventListener('click', () => $('ouverture')?.remove());
setTimeout(() => $('ouverture')?.remove(), matchMedia('(prefers-reduced-motion: reduce)').matches ? 900 : 2700);

async function demarrer() {
  const langue = resoudreLangue(reglages.langue);
  await chargerLangue(langue);
  document.documentElement.lang = langue;
  await invoke('definir_langue', { langue });
  for (const el of document.querySelectorAll('[data-t]')) el.textContent = t(el.dataset.t);
  for (const el of document.querySelectorAll('[data-t-placeholder]')) el.placeholder = t(el.dataset.tPlaceholder);
  $('nouveau-titre').placeholder = t('nouveau.exemple_titre');
  appliquerReglages(reglages);
  const sombre = reglages.theme === 'sombre' || (reglages.theme === 'systeme' && matchMedia('(prefers-color-scheme: dark)').matches);
  const bouton = $('btn-theme');
  bouton.textContent = sombre ? '☀' : '☾';
  bouton.title = t(sombre ? 'reglages.passer_clair' : 'reglages.passer_sombre');
  bouton.setAttribute('aria-label', bouton.title);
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
