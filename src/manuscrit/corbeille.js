// The trash dialog: the branches deleted from the open book, each with its kind, its words, when
// it was deleted and how many days it has left, to restore or to delete for good.
//
// The dialog exists only while it is open: `ouvrirCorbeille` builds it, closing it in any way
// removes it, and a second opening replaces one still present. Its list is read from the book when
// it opens and after every delete for good or failed restore; nothing is kept between openings.

import { t, vocabulaire, locale } from '../commun/i18n.js';
import { invoke, dialogue, erreur } from '../commun/pont.js';
import { element, bouton } from '../commun/dom.js';

/** Days an entry stays in the trash; the purge at opening uses the same span. */
export const JOURS_CORBEILLE = 30;

const JOUR_MS = 86_400_000;
const HORODATAGE = /^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})$/;

/**
 * A moment written "%Y-%m-%dT%H:%M:%S" by the backend, read as local time (the book stores no
 * zone). An unreadable text gives an invalid date.
 *
 * @param {string} texte
 * @returns {Date}
 */
function lireHorodatage(texte) {
  const m = HORODATAGE.exec(String(texte));
  if (!m) return new Date(NaN);
  const [an, mois, jour, heure, minute, seconde] = m.slice(1).map(Number);
  return new Date(an, mois - 1, jour, heure, minute, seconde);
}

/**
 * The days left before a trash entry is purged: 30 less the whole days (spans of 24 hours, not
 * calendar days) since its deletion, and never less than 1, since an older entry stays until the
 * next opening of the book purges it.
 *
 * @param {string} supprimeLe the entry's deletion time, "%Y-%m-%dT%H:%M:%S", local
 * @param {Date | number} [maintenant] now by default
 * @returns {number}
 */
export function joursRestants(supprimeLe, maintenant = new Date()) {
  const ecoules = Math.floor((Number(maintenant) - lireHorodatage(supprimeLe).getTime()) / JOUR_MS);
  return Math.max(1, JOURS_CORBEILLE - ecoules);
}

/** The line under an entry's title: kind, words, deletion date and days left. */
function detail(entree, genre) {
  const date = new Intl.DateTimeFormat(locale(), {
    day: 'numeric',
    month: 'long',
    hour: '2-digit',
    minute: '2-digit',
  }).format(lireHorodatage(entree.supprime_le));
  return t('corbeille.detail', {
    sorte: vocabulaire(genre, entree.niveau),
    mots: new Intl.NumberFormat(locale()).format(entree.mots),
    date,
    jours: joursRestants(entree.supprime_le),
  });
}

/** Removes every trash dialog from the page: only one may exist at a time. */
function retirerFenetres() {
  for (const ancienne of document.querySelectorAll('dialog.fenetre-corbeille')) {
    if (ancienne.open) ancienne.close();
    ancienne.remove();
  }
}

/**
 * Opens the trash dialog of the open book, in place of one still present, and resolves once it
 * is shown.
 *
 * @param {{ livre: { chemin: string, genre: string, lecture_seule: boolean },
 *           toutEnregistrer: () => Promise<boolean>,
 *           apresRestauration: (idScene: number, mots: number, supprimeLe: Date) => unknown }} contexte
 *   `toutEnregistrer` saves every pending change of the workshop (true when all is written);
 *   `apresRestauration` is called after a restore with the scene to open
 * @returns {Promise<void>}
 */
export async function ouvrirCorbeille(contexte) {
  const { livre } = contexte;
  retirerFenetres();

  const fenetre = element('dialog', 'fenetre-corbeille');
  fenetre.tabIndex = -1;
  const titre = element('h2', null, t('corbeille.titre'));
  titre.id = 'corbeille-titre';
  fenetre.setAttribute('aria-labelledby', titre.id);
  const liste = element('ul', 'sauvegardes-liste');
  const actions = element('div', 'actions');
  const fermer = bouton(t('reglages.fermer'));
  actions.append(element('span', 'espace'), fermer);
  fenetre.append(titre, element('p', 'aide', t('corbeille.explication')), liste, actions);

  const clore = () => {
    if (fenetre.open) fenetre.close();
    fenetre.remove();
  };
  fermer.addEventListener('click', clore);
  // Escape closes the dialog too; whatever closed it, it leaves the page.
  fenetre.addEventListener('close', () => fenetre.remove());

  /** Runs an action of a button; a failure nobody expected goes to the error report. */
  // One action at a time: a second click on "Restaurer" while the first restore runs would ask
  // for an entry that is no longer in the bin.
  let occupe = false;
  const agir = (action) => async () => {
    if (occupe) return;
    occupe = true;
    try {
      await action();
    } catch (e) {
      await erreur(e);
    } finally {
      occupe = false;
    }
  };

  async function dessiner() {
    let entrees;
    try {
      entrees = await invoke('corbeille');
    } catch (e) {
      await erreur(e);
      return;
    }
    if (entrees.length === 0) {
      liste.replaceChildren(element('li', 'vide', t('corbeille.vide')));
      return;
    }
    liste.replaceChildren(...entrees.map(ligne));
  }

  function ligne(entree) {
    const li = element('li');
    const texte = element('div', 'entree');
    texte.append(element('b', null, entree.titre), element('span', 'aide', detail(entree, livre.genre)));
    const restaurer = bouton(t('corbeille.restaurer'));
    const supprimer = bouton(t('corbeille.supprimer'), 'discret grave');
    restaurer.disabled = supprimer.disabled = Boolean(livre.lecture_seule);
    restaurer.addEventListener('click', agir(() => restaurerEntree(entree)));
    supprimer.addEventListener('click', agir(() => supprimerEntree(entree)));
    li.append(texte, restaurer, supprimer);
    return li;
  }

  async function restaurerEntree(entree) {
    // What the workshop still holds goes to the book first, so the restored branch lands in
    // the tree as the author last saw it; when that fails the workshop has warned already.
    if (!(await contexte.toutEnregistrer())) return;
    let idScene;
    try {
      idScene = await invoke('restaurer_corbeille', { chemin: livre.chemin, id: entree.id });
    } catch (e) {
      await erreur(e);
      await dessiner();
      return;
    }
    clore();
    await contexte.apresRestauration(idScene, entree.mots, lireHorodatage(entree.supprime_le));
  }

  async function supprimerEntree(entree) {
    const oui = await dialogue.ask(t('corbeille.supprimer_question', { titre: entree.titre }), {
      title: t('corbeille.titre'),
      kind: 'warning',
      okLabel: t('corbeille.supprimer'),
      cancelLabel: t('annuler'),
    });
    if (!oui) return;
    try {
      await invoke('supprimer_de_corbeille', { chemin: livre.chemin, id: entree.id });
    } catch (e) {
      await erreur(e);
    }
    await dessiner();
  }

  await dessiner();
  // Another opening may have shown its dialog while this one was reading the list.
  retirerFenetres();
  document.body.append(fenetre);
  fenetre.showModal();
  // The dialog itself takes the focus, not its first "Restore": Enter must not restore by chance.
  fenetre.focus();
}
