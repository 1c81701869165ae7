// The backups of the open book: the dialog that lists them (restore, back up now, change folder),
// the alert in the workshop's footer, the warning when the folder cannot be found and the
// same-disk advice, given once.
//
// The module never touches a file: the backend makes, lists and restores the copies. The footer
// alert is hidden exactly when the folder is found and lies on another disk than the book; it is
// red ("grave") when the folder cannot be found, in the accent colour when it shares the book's
// disk. The advice is recorded as seen before it is asked, so whatever the answer it is asked once
// and only the alert remains.

import { $, dialogue, erreur, invoke } from '../commun/pont.js';
import { locale, t } from '../commun/i18n.js';
import { element } from '../commun/dom.js';

/** The entry module's routine that opens a book path; nothing until wired. */
let ouvrirLivre = () => {};
/** The open book's `InfosLivre`, or null; null until wired. */
let livreCourant = () => null;

let elements = null;
function page() {
  if (!elements) {
    const fenetre = $('fenetre-sauvegardes');
    const dans = (id) => fenetre.querySelector(`#${id}`);
    elements = {
      fenetre,
      dossier: dans('sauvegardes-dossier'),
      etat: dans('sauvegardes-etat'),
      liste: dans('sauvegardes-liste'),
      maintenant: dans('btn-sauvegarde-maintenant'),
      changer: dans('btn-changer-dossier'),
      // The two footer elements belong to this module, not to the workshop that shows them.
      alerte: $('alerte-sauvegarde'),
      bouton: $('btn-sauvegarder'),
    };
  }
  return elements;
}

/**
 * A backup's date ("2024-05-01T14:03:07", local time) in the interface's locale, long date and
 * short time. A text that is not such a date is shown as it is.
 *
 * @param {string} date
 * @returns {string}
 */
export function dateLisible(date) {
  const m = /^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})$/.exec(String(date));
  if (!m) return String(date);
  const [an, mois, jour, heure, minute, seconde] = m.slice(1).map(Number);
  const quand = new Date(an, mois - 1, jour, heure, minute, seconde);
  return new Intl.DateTimeFormat(locale(), { dateStyle: 'long', timeStyle: 'short' }).format(quand);
}

/**
 * A backup's size in kilobytes, rounded up (one byte is 1 Ko), with the locale's grouping.
 *
 * @param {number} octets
 * @returns {string}
 */
export function texteTaille(octets) {
  return t('sauvegardes.taille', { ko: new Intl.NumberFormat(locale()).format(Math.ceil(octets / 1024)) });
}

function ligneSauvegarde(sauvegarde) {
  const bouton = element('button', 'discret', t('sauvegardes.restaurer'));
  bouton.type = 'button';
  bouton.addEventListener('click', () => restaurer(sauvegarde));
  const li = element('li');
  li.append(element('span', 'date', dateLisible(sauvegarde.date)), element('span', 'taille', texteTaille(sauvegarde.octets)), bouton);
  return li;
}

/**
 * Fills the dialog: the folder, its state and the list of copies (not asked for when the folder
 * cannot be found). A failing command rejects, and the dialog is then not opened.
 */
async function remplir() {
  const { dossier, etat: ligneEtat, liste } = page();
  const etat = await invoke('etat_sauvegardes', {});
  dossier.textContent = etat.dossier;
  ligneEtat.textContent = t(
    !etat.accessible ? 'sauvegardes.introuvables' : etat.meme_disque ? 'sauvegardes.meme_disque' : 'sauvegardes.autre_disque',
  );
  ligneEtat.classList.toggle('grave', !etat.accessible);
  liste.replaceChildren();
  const copies = etat.accessible ? await invoke('liste_sauvegardes', {}) : [];
  // Replaced, not appended: two fillings in flight never show a copy twice.
  liste.replaceChildren(
    ...(copies.length === 0 ? [element('li', 'vide', t('sauvegardes.aucune'))] : copies.map(ligneSauvegarde)),
  );
}

/**
 * Refreshes the footer alert; warns when the folder cannot be found (at every call), and, when
 * `conseiller` is true, gives the same-disk advice if it was never given.
 *
 * @param {{ conseiller?: boolean }} [options]
 */
export async function verifierSauvegardes({ conseiller = false } = {}) {
  let etat;
  try {
    etat = await invoke('etat_sauvegardes', {});
  } catch {
    return;
  }
  const { alerte } = page();
  alerte.hidden = etat.accessible && !etat.meme_disque;
  alerte.textContent = t(etat.accessible ? 'sauvegardes.meme_disque_court' : 'sauvegardes.introuvables');
  alerte.classList.toggle('grave', !etat.accessible);

  if (!etat.accessible) {
    await dialogue.message(t('sauvegardes.introuvables_long', { dossier: etat.dossier }), {
      title: t('sauvegardes.titre'),
      kind: 'warning',
    });
    return;
  }
  if (conseiller && etat.meme_disque && !etat.conseil_vu) {
    await invoke('conseil_disque_vu', {});
    const changer = await dialogue.ask(t('sauvegardes.conseil'), {
      title: t('sauvegardes.titre'),
      kind: 'info',
      okLabel: t('sauvegardes.changer_dossier'),
      cancelLabel: t('sauvegardes.plus_tard'),
    });
    if (changer) await changerDossier();
  }
}

/**
 * Lets the author choose another backups folder, makes a first copy there, then refreshes the
 * dialog and the alert. Cancelling the folder chooser changes nothing.
 */
async function changerDossier() {
  const dossier = await dialogue.open({ title: t('sauvegardes.choisir_dossier'), directory: true, multiple: false });
  if (!dossier) return;
  try {
    await invoke('choisir_dossier_sauvegardes', { dossier });
    await invoke('sauvegarder_livre', {});
  } catch (e) {
    await erreur(e);
  }
  await remplir();
  await verifierSauvegardes();
}

/**
 * Restores one copy, after asking: the backend copies it beside the book, and the copy is opened
 * in place of the open book. The backup and the book stay as they are.
 *
 * @param {{ chemin: string, date: string }} sauvegarde
 */
async function restaurer(sauvegarde) {
  const oui = await dialogue.ask(t('sauvegardes.restaurer_question', { date: dateLisible(sauvegarde.date) }), {
    title: t('sauvegardes.restaurer'),
    kind: 'info',
    okLabel: t('sauvegardes.restaurer'),
    cancelLabel: t('annuler'),
  });
  if (!oui) return;
  let copie;
  try {
    copie = await invoke('restaurer_sauvegarde', { sauvegarde: sauvegarde.chemin, original: livreCourant()?.chemin ?? '' });
  } catch (e) {
    await erreur(e);
    return;
  }
  page().fenetre.close();
  await ouvrirLivre(copie);
}

/**
 * Wires the backups: `ouvrir` opens a book path, `livre` answers the open book's `InfosLivre` (or
 * null), `enregistrer` sends the pending scene text before the dialog shows the copies.
 *
 * @param {{ ouvrir: (chemin: string) => unknown, livre: () => object|null, enregistrer: () => unknown }} contexte
 */
export function preparerSauvegardes({ ouvrir, livre, enregistrer }) {
  ouvrirLivre = ouvrir;
  livreCourant = livre;
  const { fenetre, alerte, bouton, maintenant, changer } = page();

  const ouvrirFenetre = async () => {
    await enregistrer();
    await remplir();
    if (!fenetre.open) fenetre.showModal();
  };
  bouton.addEventListener('click', ouvrirFenetre);
  alerte.addEventListener('click', ouvrirFenetre);
  maintenant.addEventListener('click', async () => {
    try {
      await invoke('sauvegarder_livre', {});
    } catch (e) {
      await erreur(e);
    }
    await remplir();
    await verifierSauvegardes();
  });
  changer.addEventListener('click', changerDossier);
}
