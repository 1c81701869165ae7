// The help menu, the guide, the error report, the about box, the sample book and the welcome
// screens.
//
// Every help window is a modal dialog of class "fenetre-aide" plus its own class: a heading, its
// content, then a row with "Close". Opening one removes any window of the same kind first, and a
// closed window leaves the page. The module keeps nothing else but the welcome flag in local
// storage.

import { application, dialogue, enBase64, erreur, invoke, opener } from '../commun/pont.js';
import { langue, t } from '../commun/i18n.js';
import { bouton, element, ouvrirMenuContextuel } from '../commun/dom.js';

/** Where the report window and the about box send the author's questions. */
export const ADRESSE_SUPPORT = 'support@korvex.app';

// "1" under this key once the welcome screens were closed, in any way.
const CLE_BIENVENUE = 'korvex.bienvenue';

// Where the help menu stands: at most this far left of the window's right border, this far above
// its button, and never closer than the margin to the window's top.
const MENU_RETRAIT_DROITE = 230;
const MENU_HAUTEUR = 210;
const MENU_MARGE_HAUT = 8;

// ---------------------------------------------------------------------------------------------
// The windows

let numeroFenetre = 0;

/**
 * Opens a help window of class `classe` titled `titre` around `contenu` (elements), after removing
 * any window of that class. `quandFermee` runs once the window is closed, in any way.
 *
 * @param {string} classe
 * @param {string} titre
 * @param {Node[]} contenu
 * @param {() => void} [quandFermee]
 * @returns {HTMLDialogElement}
 */
function ouvrirFenetre(classe, titre, contenu, quandFermee) {
  for (const ancienne of document.querySelectorAll(`.${classe}`)) ancienne.remove();
  const fenetre = element('dialog', `fenetre-aide ${classe}`);
  const entete = element('h2', '', titre);
  entete.id = `titre-aide-${++numeroFenetre}`;
  fenetre.setAttribute('aria-labelledby', entete.id);
  const fermer = bouton(t('reglages.fermer'));
  fermer.addEventListener('click', () => fenetre.close());
  const actions = element('div', 'actions');
  actions.append(element('span', 'espace'), fermer);
  fenetre.append(entete, ...contenu, actions);
  // Escape closes the dialog by itself; every way out ends here.
  fenetre.addEventListener('close', () => {
    fenetre.remove();
    quandFermee?.();
  });
  document.body.append(fenetre);
  fenetre.showModal();
  return fenetre;
}

// ---------------------------------------------------------------------------------------------
// The help menu

/**
 * Opens the help menu above `ancre`, the help button it belongs to; `ouvrir` opens a book by its
 * path (for the sample book).
 *
 * @param {HTMLElement} ancre
 * @param {(chemin: string) => Promise<void>} ouvrir
 */
export function menuAide(ancre, ouvrir) {
  document.querySelector('.menu-aide')?.remove();
  const entrees = [
    ['aide.guide', ouvrirGuide],
    ['aide.exemple', () => ouvrirExemple(ouvrir)],
    ['rapport.titre', ouvrirRapport],
    ['apropos.titre', ouvrirAPropos],
  ];
  const cadre = ancre.getBoundingClientRect();
  ouvrirMenuContextuel({
    classe: 'menu-aide',
    etiquette: t('aide.titre'),
    entrees: entrees.map(([cle, faire]) => [t(cle), faire]),
    parent: document.body,
    gauche: Math.max(0, Math.min(cadre.left, innerWidth - MENU_RETRAIT_DROITE)),
    haut: Math.max(MENU_MARGE_HAUT, cadre.top - MENU_HAUTEUR),
    apresEchap: () => ancre.focus(),
  });
}

// ---------------------------------------------------------------------------------------------
// The guide, the sample book, the report and the about box

/** Opens the guide window on the page of the interface's language. */
export function ouvrirGuide() {
  const cadre = element('iframe', 'cadre-guide');
  cadre.title = t('aide.guide');
  cadre.src = langue() === 'en' ? 'aide/guide-en.html' : 'aide/guide.html';
  ouvrirFenetre('fenetre-guide', t('aide.guide'), [cadre]);
}

/**
 * Creates a sample book in the books folder and opens it with `ouvrir`.
 *
 * @param {(chemin: string) => Promise<void>} ouvrir
 */
export async function ouvrirExemple(ouvrir) {
  try {
    const chemin = await invoke('creer_livre_exemple', {});
    await ouvrir(chemin);
  } catch (e) {
    await erreur(e);
  }
}

/**
 * The bytes of `texte` as UTF-8 without a byte-order mark, line ends CR LF, in Base64.
 *
 * @param {string} texte
 * @returns {string}
 */
export function rapportEnBase64(texte) {
  return enBase64(new TextEncoder().encode(texte.replace(/\r?\n/g, '\r\n')));
}

/**
 * Opens the error-report window on the backend's report. The report holds the version, the system
 * and the log's last lines, whose paths the log has already hidden; the page adds nothing to it.
 * When the report cannot be had, no window opens.
 */
export async function ouvrirRapport() {
  let rapport;
  try {
    rapport = String(await invoke('rapport_erreur', {}));
  } catch (e) {
    await erreur(e);
    return;
  }
  const aide = element('p', 'aide', t('rapport.aide'));
  const zone = element('textarea', 'rapport');
  zone.readOnly = true;
  zone.rows = 14;
  zone.value = rapport;
  zone.setAttribute('aria-label', t('rapport.titre'));

  const enregistrer = bouton(t('rapport.enregistrer'), 'principal');
  enregistrer.addEventListener('click', () => enregistrerRapport(rapport));
  const ecrire = bouton(t('rapport.ecrire'));
  ecrire.addEventListener('click', ecrireAuSupport);
  const ligne = element('div', 'ligne-boutons');
  ligne.append(enregistrer, ecrire);
  ouvrirFenetre('fenetre-rapport', t('rapport.titre'), [aide, zone, ligne]);
}

async function enregistrerRapport(rapport) {
  try {
    const chemin = await dialogue.save({
      title: t('rapport.enregistrer'),
      defaultPath: t('rapport.fichier'),
      filters: [{ name: t('fichier.texte'), extensions: ['txt'] }],
    });
    if (!chemin) return;
    await invoke('ecrire_fichier', { chemin, contenu: rapportEnBase64(rapport) });
  } catch (e) {
    await erreur(e);
  }
}

async function ecrireAuSupport() {
  const sujet = encodeURIComponent(t('rapport.sujet'));
  const corps = encodeURIComponent(t('rapport.corps'));
  try {
    await opener.openUrl(`mailto:${ADRESSE_SUPPORT}?subject=${sujet}&body=${corps}`);
  } catch (e) {
    await erreur(e);
  }
}

/** Opens the about box with the program's version. */
export async function ouvrirAPropos() {
  let version;
  try {
    version = String(await application.getVersion());
  } catch (e) {
    await erreur(e);
    return;
  }
  const credits = element('ul', 'credits');
  for (const ligne of t('apropos.credits').split('\n')) credits.append(element('li', '', ligne));
  ouvrirFenetre('fenetre-apropos', t('apropos.titre'), [
    element('p', 'version', t('apropos.version', { version })),
    element('p', 'aide', t('apropos.promesse')),
    element('h3', '', t('apropos.bibliotheques')),
    credits,
    element('p', 'aide', t('apropos.support', { email: ADRESSE_SUPPORT })),
  ]);
}

// ---------------------------------------------------------------------------------------------
// The welcome screens

/** Whether the welcome screens were closed once (or local storage cannot be read). */
export function bienvenueDejaVue() {
  try {
    return localStorage.getItem(CLE_BIENVENUE) === '1';
  } catch {
    return true;
  }
}

function noterBienvenueVue() {
  try {
    localStorage.setItem(CLE_BIENVENUE, '1');
  } catch {
    // Not stored: they may show again at the next start, which does no harm.
  }
}

const ECRANS_BIENVENUE = [
  ['✎', 'bienvenue.titre1', 'bienvenue.texte1'],
  ['⌂', 'bienvenue.titre2', 'bienvenue.texte2'],
  ['⛉', 'bienvenue.titre3', 'bienvenue.texte3'],
];

/**
 * Opens the three welcome screens. The last one's buttons close them, then run `creer` (the
 * new-book wizard) or `exemple` (the sample book).
 *
 * @param {{ creer: () => void, exemple: () => void }} actions
 */
export function ouvrirBienvenue({ creer, exemple }) {
  const ecrans = ECRANS_BIENVENUE.map(([image, titre, texte]) => {
    const ecran = element('section', 'ecran-bienvenue');
    const illustration = element('div', 'illustration', image);
    illustration.setAttribute('aria-hidden', 'true');
    ecran.append(illustration, element('h3', '', t(titre)), element('p', '', t(texte)));
    return ecran;
  });
  let suite = null;
  const fin = element('div', 'ligne-boutons fin-bienvenue');
  for (const [cle, faire, classe] of [['bienvenue.creer', creer, 'principal'], ['bienvenue.exemple', exemple]]) {
    const b = bouton(t(cle), classe);
    b.addEventListener('click', () => {
      suite = faire;
      fenetre.close();
    });
    fin.append(b);
  }
  ecrans.at(-1).append(fin);

  const points = element('div', 'points');
  points.setAttribute('aria-hidden', 'true');
  const lesPoints = ecrans.map(() => points.appendChild(element('span', 'point')));
  const precedent = bouton(t('nouveau.precedent'));
  const suivant = bouton(t('nouveau.suivant'), 'principal');
  const navigation = element('div', 'ligne-boutons navigation-bienvenue');
  navigation.append(precedent, suivant);

  let courant = 0;
  const montrer = (k) => {
    courant = k;
    ecrans.forEach((ecran, i) => (ecran.hidden = i !== k));
    lesPoints.forEach((point, i) => point.classList.toggle('actif', i === k));
    precedent.hidden = k === 0;
    suivant.hidden = k === ecrans.length - 1;
    // On the last screen "Next" is gone: the focus goes to the first of the final buttons.
    (suivant.hidden ? fin.querySelector('button') : suivant).focus();
  };
  precedent.addEventListener('click', () => montrer(Math.max(0, courant - 1)));
  suivant.addEventListener('click', () => montrer(Math.min(ecrans.length - 1, courant + 1)));

  const fenetre = ouvrirFenetre('fenetre-bienvenue', t('bienvenue.titre'), [...ecrans, points, navigation], () => {
    noterBienvenueVue();
    suite?.();
  });
  montrer(0);
}
