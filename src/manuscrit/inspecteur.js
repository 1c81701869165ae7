// The scene inspector: the right-hand column of the workshop. For the scene open in the editor it
// shows the scene's card as a form that saves itself, its comments, and its kept versions with a
// window that compares a version with the current text.
//
// The workshop prepares it once with its links (`preparerInspecteur`), shows the card of every
// scene it opens (`afficherFiche`), flushes it before leaving a scene (`enregistrerFiche`) and
// resets it when a book is opened or closed (`reinitialiserFiche`).
//
// What the module keeps:
//  (1) Edits go through two send queues, one for the card and one for the comments, each 600 ms
//      after the last change. Showing a card first flushes both, so the previous scene's edits are
//      written before anything of the next one is read.
//  (2) Every load is numbered; an answer that arrives after another load began (another scene
//      chosen, or the same one shown again) is dropped, so the column never shows stale data.
//  (3) The column is emptied as soon as another scene's card is asked for: a keystroke during the
//      loading has no form of the previous scene to land in. The card of the scene shown, drawn
//      again (after an addition, a comment resolved…), stays and keeps taking what is typed until
//      the new one is complete; the two are swapped in one step. The changes made meanwhile are
//      made again on the card read, and the text typed meanwhile in a comment or an add field is
//      carried into the new form, focus and selection with it (see reprise.js).
//  (4) Every text of the book goes into the page as text, never as HTML.

import { $, dialogue, erreur, invoke } from '../commun/pont.js';
import { locale, t } from '../commun/i18n.js';
import { creerFileEnvoi } from '../commun/file.js';
import { comparer } from './diff.js';
import { element, bouton } from '../commun/dom.js';
import { creerReprise } from '../commun/reprise.js';

/** The scene statuses, in the order every list shows them. */
export const STATUTS = Object.freeze(['idee', 'brouillon', 'a_relire', 'termine']);

/** The scene colours, "no colour" (the empty text) first. */
export const COULEURS = Object.freeze(['', 'rouge', 'orange', 'jaune', 'vert', 'bleu', 'violet', 'rose', 'gris']);

// Quiet time before a card or a comment is written, in milliseconds.
const DELAI_ENVOI = 600;

// The longest passage a comment shows, in UTF-16 code units, before "…".
const LONGUEUR_EXTRAIT = 80;

const etat = {
  /** The node whose card is shown, or null. */
  sceneId: null,
  /** The book the shown card belongs to; every write carries it. */
  chemin: '',
  /** The card being edited (a `Fiche`), or null. */
  fiche: null,
  lectureSeule: false,
  /** Called after each successful card write (the workshop reloads its tree). */
  apresChangement: () => {},
  /** The workshop links: enregistrerTexte, texteActuel, selection, surligner, allerA, apresRetour. */
  liens: null,
  /** What the last load brought besides the card: the lists the form offers, comments, versions. */
  donnees: null,
  /** The number of the latest load (2). */
  chargement: 0,
  /** The changes made in the card on the screen while the same card is read again (3), or null. */
  pendantLecture: null,
};

let racine = null;
/** The inspector's content, looked up once. */
function contenu() {
  racine ??= $('inspecteur-contenu');
  return racine;
}
/** The focused control and what was typed while the card was drawn again (3). */
const reprise = creerReprise(contenu);

// Runs the after-change action without letting its failure count as a failed write.
function signalerChangement() {
  Promise.resolve()
    .then(() => etat.apresChangement())
    .catch(erreur);
}

const fileFiche = creerFileEnvoi({
  delai: DELAI_ENVOI,
  surErreur: erreur,
  async envoyer({ chemin, id }, fiche) {
    await invoke('modifier_fiche', { chemin, id, fiche });
    signalerChangement();
  },
});

const fileCommentaires = creerFileEnvoi({
  delai: DELAI_ENVOI,
  surErreur: erreur,
  envoyer: ({ chemin, id }, { texte, resolu }) => invoke('modifier_commentaire', { chemin, id, texte, resolu }),
});

// ---------------------------------------------------------------------------------------------
// Small builders.

/** An element with its class and, when given, its text. */
/** A section of the column under its heading. */
function section(cle, ...enfants) {
  const s = element('section', 'champ-inspecteur');
  s.append(element('h3', '', t(cle)), ...enfants);
  return s;
}

/** The controls that change something are disabled on a read-only book. */
function modifiant(controle) {
  controle.disabled = etat.lectureSeule;
  return controle;
}

/**
 * A passage cut to its first 80 UTF-16 code units and "…" when it is longer; a cut that would
 * fall between the two halves of a surrogate pair is made before the pair.
 */
function abreger(extrait) {
  if (extrait.length <= LONGUEUR_EXTRAIT) return extrait;
  let fin = LONGUEUR_EXTRAIT;
  const c = extrait.charCodeAt(fin - 1);
  if (c >= 0xd800 && c <= 0xdbff) fin--;
  return `${extrait.slice(0, fin)}…`;
}

/** "2025-03-02T14:05:09" as "02/03/2025 14 h 05", in both languages. */
function dateCourte(creeLe) {
  const [jour, heure = ''] = String(creeLe).split('T');
  const [annee, mois, quantieme] = jour.split('-');
  return `${quantieme}/${mois}/${annee} ${heure.slice(0, 5).replace(':', ' h ')}`;
}

/** The name a version is shown by: its own, or its short date. */
function nomVersion(version) {
  return version.nom || dateCourte(version.cree_le);
}

// ---------------------------------------------------------------------------------------------
// Showing a card.

/**
 * Keeps the workshop links (see `etat.liens`).
 *
 * @param {{ enregistrerTexte: () => Promise<boolean>, texteActuel: () => string,
 *           selection: () => ({ extrait: string, rang: number } | null),
 *           surligner: (commentaires: object[]) => void, allerA: (commentaire: object) => void,
 *           apresRetour: (id: number) => unknown }} contexte
 */
export function preparerInspecteur(contexte) {
  etat.liens = contexte;
}

/**
 * Shows the card of node `id`, or an empty column for null, after writing what the previous card
 * and its comments still held.
 *
 * @param {number | null} id
 * @param {{ lecture_seule?: boolean, apresChangement?: () => unknown, chemin?: string }} [options]
 * @returns {Promise<void>} resolved once the column is drawn (or left empty); never rejects
 */
export function afficherFiche(id, options = {}) {
  return charger(id, options, reprise.debut());
}

/** `afficherFiche`, the text typed in the card shown since the mark `depuis` carried over (3). */
async function charger(id, options, depuis) {
  const changements = [];
  const garder = etat.fiche !== null && etat.sceneId === (id ?? null) && (options.chemin ?? etat.chemin) === etat.chemin;
  if (garder) etat.pendantLecture = changements;
  await Promise.all([fileFiche.vider(), fileCommentaires.vider()]);
  const numero = ++etat.chargement;
  etat.sceneId = id ?? null;
  if (options.lecture_seule !== undefined) etat.lectureSeule = Boolean(options.lecture_seule);
  if (options.chemin !== undefined) etat.chemin = options.chemin;
  if (options.apresChangement) etat.apresChangement = options.apresChangement;
  if (!garder) {
    etat.pendantLecture = null;
    etat.fiche = null;
    etat.donnees = null;
    contenu().replaceChildren();
    reprise.oublier();
  }
  if (etat.sceneId === null) return;

  let reponses;
  try {
    reponses = await Promise.all([
      invoke('lire_fiche', { id }),
      invoke('personnages_courts', {}),
      invoke('fils_intrigue', {}),
      invoke('elements_courts', { sorte: 'lieu' }),
      invoke('elements_courts', { sorte: 'objet' }),
      invoke('commentaires', { noeudId: id }),
      invoke('versions_scene', { noeudId: id }),
    ]);
  } catch (e) {
    if (numero === etat.chargement) etat.pendantLecture = null;
    erreur(e);
    return;
  }
  if (numero !== etat.chargement || etat.sceneId !== id) return;
  const [fiche, personnages, fils, lieux, objets, commentaires, versions] = reponses;
  // What was changed in the card on the screen after the read began is not in what was read (3).
  if (garder && etat.pendantLecture === changements) {
    for (const [cle, valeur] of changements) fiche[cle] = valeur;
    if (changements.length > 0) fileFiche.planifier({ chemin: etat.chemin, id }, fiche);
  }
  etat.pendantLecture = null;
  etat.fiche = fiche;
  etat.donnees = { personnages, fils, lieux, objets, commentaires, versions };
  try {
    etat.liens?.surligner(commentaires);
  } catch (e) {
    erreur(e);
  }
  dessiner(garder ? depuis : undefined);
}

/**
 * The card of the current scene shown again with fresh data (after an addition, a comment…);
 * what is typed after the mark `depuis` (now by default) is carried over (3).
 */
function montrerDeNouveau(depuis = reprise.debut()) {
  return charger(etat.sceneId, {}, depuis);
}

/**
 * Takes the name just used out of an add field, keeping what was typed after it: the card drawn
 * again carries that over (3).
 */
function retirerNom(champ, nom) {
  champ.value = champ.value.startsWith(nom) ? champ.value.slice(nom.length) : champ.value;
}

/**
 * Writes every pending card and comment now.
 *
 * @returns {Promise<boolean>} true when everything pending was written
 */
export async function enregistrerFiche() {
  const [fiche, commentaires] = await Promise.all([fileFiche.vider(), fileCommentaires.vider()]);
  return fiche && commentaires;
}

/** Drops every pending write, forgets the scene and its card, and empties the column. */
export function reinitialiserFiche() {
  fileFiche.oublier();
  fileCommentaires.oublier();
  etat.chargement++;
  etat.sceneId = null;
  etat.fiche = null;
  etat.donnees = null;
  etat.pendantLecture = null;
  contenu().replaceChildren();
  reprise.oublier();
}

/** Shows the current scene's card again with fresh data; nothing when no scene is shown. */
export async function redessinerFiche() {
  if (etat.sceneId !== null) await montrerDeNouveau();
}

// ---------------------------------------------------------------------------------------------
// Drawing the column.

/**
 * Draws the column from the loaded card and data (no command is sent), in one step; the text
 * typed in the card shown since the mark `depuis`, when one is given, is carried over (3).
 */
function dessiner(depuis = Infinity) {
  const fiche = etat.fiche;
  const donnees = etat.donnees;
  if (!fiche || !donnees) return;
  const cible = { chemin: etat.chemin, id: etat.sceneId };
  const changer = (cle, valeur) => {
    fiche[cle] = valeur;
    etat.pendantLecture?.push([cle, valeur]);
    fileFiche.planifier(cible, fiche);
  };
  const sections = [
    sectionResume(fiche, changer),
    sectionStatut(fiche, changer),
    sectionChoix('inspecteur.point_de_vue', donnees.personnages, fiche.point_de_vue_id, (v) => changer('point_de_vue_id', v)),
    sectionCases('inspecteur.personnages', donnees.personnages, fiche, 'personnages', changer,
      champAjout('inspecteur.nouveau_personnage', (nom) => invoke('ajouter_personnage', { chemin: cible.chemin, nom }))),
    sectionChoix('inspecteur.lieu', donnees.lieux, fiche.lieu_id, (v) => changer('lieu_id', v),
      champAjout('inspecteur.nouveau_lieu', async (nom) => {
        const id = await invoke('ajouter_element', { chemin: cible.chemin, sorte: 'lieu', nom });
        changer('lieu_id', id);
      })),
    sectionCases('inspecteur.objets', donnees.objets, fiche, 'objets', changer,
      champAjout('inspecteur.nouvel_objet', async (nom) => {
        const id = await invoke('ajouter_element', { chemin: cible.chemin, sorte: 'objet', nom });
        changer('objets', [...new Set([...fiche.objets, id])]);
      })),
    sectionCases('inspecteur.fils', donnees.fils, fiche, 'fils', changer,
      champAjout('inspecteur.nouveau_fil', (nom) => invoke('ajouter_fil', { chemin: cible.chemin, nom, couleur: '' }))),
    sectionDate(fiche, changer),
    sectionCouleur(fiche, changer),
    sectionCommentaires(donnees.commentaires),
    sectionVersions(donnees.versions),
  ];
  reprise.poser(`${cible.chemin}:${cible.id}`, depuis, () => contenu().replaceChildren(...sections));
}

// Controls named across drawings, so that the author's place is found again (3).
const nommer = (controle, cle) => {
  controle.dataset.cle = cle;
  return controle;
};

function sectionResume(fiche, changer) {
  const zone = nommer(modifiant(element('textarea')), 'resume');
  zone.rows = 4;
  zone.value = fiche.resume;
  zone.placeholder = t('inspecteur.resume_aide');
  zone.setAttribute('aria-label', t('inspecteur.resume'));
  zone.addEventListener('input', () => changer('resume', zone.value));
  return section('inspecteur.resume', zone);
}

/**
 * A row of choices as a radio group: one button per value, `choisi` on the current one; the arrow
 * keys move between them as in any radio group.
 */
function groupeRadio({ classe, libelle, valeurs, courante, dessinerBouton, choisir }) {
  const groupe = element('div', classe);
  groupe.setAttribute('role', 'radiogroup');
  groupe.setAttribute('aria-label', libelle);
  const boutons = valeurs.map((valeur) => {
    const b = modifiant(dessinerBouton(valeur));
    const coche = valeur === courante;
    b.setAttribute('role', 'radio');
    b.setAttribute('aria-checked', String(coche));
    b.classList.toggle('choisi', coche);
    b.tabIndex = coche || (!valeurs.includes(courante) && valeur === valeurs[0]) ? 0 : -1;
    b.addEventListener('click', () => choisir(valeur));
    return b;
  });
  groupe.addEventListener('keydown', (ev) => {
    const pas = { ArrowRight: 1, ArrowDown: 1, ArrowLeft: -1, ArrowUp: -1 }[ev.key];
    const i = boutons.indexOf(ev.target);
    if (!pas || i < 0 || etat.lectureSeule) return;
    ev.preventDefault();
    choisir(valeurs[(i + pas + valeurs.length) % valeurs.length]);
  });
  groupe.append(...boutons);
  return groupe;
}

/**
 * Draws the form again from the loaded data and puts the focus back on the chosen button. What
 * the author typed in the fields that act only on Enter (a new name, a version's name) is not
 * part of the card: it is carried over, field by field, rather than dropped by the redraw.
 */
function redessinerEtRetrouver(selecteur) {
  const saisies = [...contenu().querySelectorAll('input.ajout')].map((champ) => champ.value);
  dessiner();
  const champs = contenu().querySelectorAll('input.ajout');
  if (champs.length === saisies.length) champs.forEach((champ, i) => (champ.value = saisies[i]));
  contenu().querySelector(selecteur)?.focus();
}

function sectionStatut(fiche, changer) {
  return section(
    'inspecteur.statut',
    groupeRadio({
      classe: 'statuts',
      libelle: t('inspecteur.statut'),
      valeurs: STATUTS,
      courante: fiche.statut,
      dessinerBouton: (statut) => bouton(t(`statut.${statut}`), `statut-${statut}`),
      choisir(statut) {
        changer('statut', statut);
        redessinerEtRetrouver(`.statuts .statut-${statut}`);
      },
    }),
  );
}

function sectionCouleur(fiche, changer) {
  return section(
    'inspecteur.couleur',
    groupeRadio({
      classe: 'couleurs',
      libelle: t('inspecteur.couleur'),
      valeurs: COULEURS,
      courante: fiche.couleur,
      dessinerBouton(couleur) {
        const b = bouton(undefined, `pastille couleur-${couleur || 'aucune'}`);
        b.title = t(`couleur.${couleur || 'aucune'}`);
        return b;
      },
      choisir(couleur) {
        changer('couleur', couleur);
        redessinerEtRetrouver(`.couleurs .couleur-${couleur || 'aucune'}`);
      },
    }),
  );
}

/** A select over `elements` with "— none —" first; the chosen id, or null for the first option. */
function sectionChoix(cle, elements, courant, choisir, ajout) {
  const liste = nommer(modifiant(element('select')), cle);
  liste.setAttribute('aria-label', t(cle));
  const aucun = element('option', '', t('inspecteur.aucun'));
  aucun.value = '';
  liste.append(aucun);
  for (const { id, nom } of elements) {
    const option = element('option', '', nom);
    option.value = String(id);
    liste.append(option);
  }
  liste.value = courant === null || courant === undefined ? '' : String(courant);
  liste.addEventListener('change', () => choisir(liste.value === '' ? null : Number(liste.value)));
  return ajout ? section(cle, liste, ajout) : section(cle, liste);
}

/**
 * One check box per element, ticked when the card's list `cle` holds its id. The new list keeps
 * the existing ids in their order, appends a ticked id and removes a cleared one.
 */
function sectionCases(cle, elements, fiche, champ, changer, ajout) {
  const cases = element('div', 'cases-inspecteur');
  for (const { id, nom } of elements) {
    const etiquette = element('label');
    const caseACocher = nommer(modifiant(element('input')), `${champ}-${id}`);
    caseACocher.type = 'checkbox';
    caseACocher.checked = fiche[champ].includes(id);
    caseACocher.addEventListener('change', () => {
      const ids = new Set(fiche[champ]);
      if (caseACocher.checked) ids.add(id);
      else ids.delete(id);
      changer(champ, [...ids]);
    });
    etiquette.append(caseACocher, ` ${nom}`);
    cases.append(etiquette);
  }
  return section(cle, cases, ajout);
}

/**
 * A one-line field that creates an item on Enter, from its value trimmed, then shows the card
 * again (whose first step writes the card: a new place or object link is written before the
 * reload). A blank value does nothing.
 */
function champAjout(cle, creer) {
  const champ = nommer(modifiant(element('input', 'ajout')), cle);
  champ.type = 'text';
  champ.autocomplete = 'off';
  champ.placeholder = t(cle);
  champ.setAttribute('aria-label', t(cle));
  // One creation at a time: Enter pressed again before the first one is written would create
  // the item twice.
  let enCours = false;
  champ.addEventListener('keydown', async (ev) => {
    if (ev.key !== 'Enter' || ev.isComposing) return;
    ev.preventDefault();
    const saisi = champ.value;
    const nom = saisi.trim();
    if (!nom || enCours) return;
    enCours = true;
    const depuis = reprise.debut();
    try {
      await creer(nom);
    } catch (e) {
      enCours = false;
      erreur(e);
      return;
    }
    retirerNom(champ, saisi);
    await montrerDeNouveau(depuis);
  });
  return champ;
}

function sectionDate(fiche, changer) {
  const champ = nommer(modifiant(element('input')), 'date');
  champ.type = 'text';
  champ.autocomplete = 'off';
  champ.value = fiche.date_histoire;
  champ.setAttribute('aria-label', t('inspecteur.date'));
  champ.addEventListener('input', () => changer('date_histoire', champ.value));
  return section('inspecteur.date', champ);
}

// ---------------------------------------------------------------------------------------------
// Comments.

function sectionCommentaires(commentaires) {
  const chemin = etat.chemin;
  const blocs = commentaires.map((c) => {
    const cible = { chemin, id: c.id };
    // The loaded comment itself carries the edits, so that a redraw of the form shows them.
    const planifier = () => fileCommentaires.planifier(cible, { texte: c.texte, resolu: c.resolu });

    const bloc = element('div', c.resolu ? 'commentaire resolu' : 'commentaire');
    bloc.dataset.commentaire = String(c.id);

    const passage = bouton(`« ${abreger(c.extrait)} »`, 'extrait-commente');
    passage.title = t('commentaires.aller');
    passage.addEventListener('click', () => etat.liens?.allerA(c));

    const supprimer = modifiant(bouton('×', 'discret supprimer'));
    supprimer.title = t('commentaires.supprimer');
    supprimer.setAttribute('aria-label', t('commentaires.supprimer'));
    supprimer.addEventListener('click', async () => {
      fileCommentaires.oublier(cible);
      try {
        await invoke('supprimer_commentaire', cible);
      } catch (e) {
        erreur(e);
      }
      await montrerDeNouveau();
    });

    const remarque = nommer(modifiant(element('textarea')), `commentaire-${c.id}`);
    remarque.rows = 2;
    remarque.value = c.texte;
    remarque.placeholder = t('commentaires.aide');
    remarque.setAttribute('aria-label', t('commentaires.aide'));
    remarque.addEventListener('input', () => {
      c.texte = remarque.value;
      planifier();
    });

    const etiquette = element('label', 'resolu');
    const resolu = nommer(modifiant(element('input')), `resolu-${c.id}`);
    resolu.type = 'checkbox';
    resolu.checked = c.resolu;
    resolu.addEventListener('change', () => {
      c.resolu = resolu.checked;
      planifier();
      montrerDeNouveau();
    });
    etiquette.append(resolu, ` ${t('commentaires.resolu')}`);

    const entete = element('div', 'entete-commentaire');
    entete.append(passage, supprimer);
    bloc.append(entete, remarque, etiquette);
    return bloc;
  });

  const ajouter = modifiant(bouton(t('commentaires.ajouter'), 'ajouter-commentaire'));
  // The selection in the text must survive the click.
  ajouter.addEventListener('mousedown', (ev) => ev.preventDefault());
  ajouter.addEventListener('click', () => commenterSelection());
  return section('commentaires.titre', ...blocs, ajouter);
}

/**
 * Comments the passage selected in the editor: saves the scene text, adds the comment, unfolds
 * the column and puts the focus in the new comment's remark. Without a selection, says how to
 * make one. Nothing on a read-only book, without a scene or without the workshop links.
 *
 * @returns {Promise<void>} never rejects
 */
export async function commenterSelection() {
  const liens = etat.liens;
  if (etat.sceneId === null || etat.lectureSeule || !liens) return;
  try {
    const choisi = liens.selection();
    if (!choisi) {
      await dialogue.message(t('commentaires.selectionner'), { title: t('commentaires.titre'), kind: 'info' });
      return;
    }
    const { sceneId, chemin } = etat;
    // When the text cannot be written the workshop has already warned the author.
    if (!(await liens.enregistrerTexte())) return;
    const id = await invoke('ajouter_commentaire', {
      chemin,
      noeudId: sceneId,
      extrait: choisi.extrait,
      rang: choisi.rang,
      texte: '',
    });
    document.body.classList.remove('sans-inspecteur');
    await montrerDeNouveau();
    contenu().querySelector(`.commentaire[data-commentaire="${id}"] textarea`)?.focus();
  } catch (e) {
    erreur(e);
  }
}

// ---------------------------------------------------------------------------------------------
// Versions.

function sectionVersions(versions) {
  const ligne = element('div', 'ligne-version');
  const nom = nommer(modifiant(element('input', 'ajout')), 'version');
  nom.type = 'text';
  nom.autocomplete = 'off';
  nom.placeholder = t('versions.nom_aide');
  nom.setAttribute('aria-label', t('versions.nom_aide'));
  const garder = modifiant(bouton(t('versions.garder')));
  garder.addEventListener('click', () => garderVersion(nom));
  nom.addEventListener('keydown', (ev) => {
    if (ev.key !== 'Enter' || ev.isComposing) return;
    ev.preventDefault();
    garderVersion(nom);
  });
  ligne.append(nom, garder);

  if (versions.length === 0) return section('versions.titre', ligne, element('p', 'aide', t('versions.aucune')));
  const liste = element('ul', 'versions');
  for (const version of versions) liste.append(elementVersion(version));
  return section('versions.titre', ligne, liste);
}

function elementVersion(version) {
  const li = element('li');
  const nom = nomVersion(version);
  const ouvrir = bouton(nom, 'nom-version');
  ouvrir.title = t('versions.comparer');
  ouvrir.addEventListener('click', () => ouvrirComparaison(version));

  const parties = [
    version.nom ? dateCourte(version.cree_le) : '',
    t('atelier.mots', { n: version.mots.toLocaleString(locale()) }),
    version.automatique ? t('versions.auto') : '',
  ].filter(Boolean);
  const detail = element('small', 'detail', ` ${parties.join(' · ')}`);

  const supprimer = modifiant(bouton('×', 'discret supprimer'));
  supprimer.title = t('versions.supprimer');
  supprimer.setAttribute('aria-label', t('versions.supprimer'));
  supprimer.addEventListener('click', () => supprimerVersion(version));

  const texte = element('div', 'texte-version');
  texte.append(ouvrir, detail);
  li.append(texte, supprimer);
  return li;
}

// Set while a version is being kept: a second click or Enter meanwhile would keep it twice.
let versionEnCours = false;

/**
 * Saves the scene text, keeps it as a version under the trimmed name of the field `champ`, and
 * shows the card again, the name taken out of the field.
 */
async function garderVersion(champ) {
  const { liens, sceneId, chemin } = etat;
  if (!liens || sceneId === null || etat.lectureSeule || versionEnCours) return;
  versionEnCours = true;
  const nom = champ.value;
  const depuis = reprise.debut();
  try {
    try {
      if (!(await liens.enregistrerTexte())) return;
    } catch (e) {
      erreur(e);
      return;
    }
    try {
      await invoke('garder_version', { chemin, noeudId: sceneId, nom: nom.trim() });
      retirerNom(champ, nom);
    } catch (e) {
      erreur(e);
    }
  } finally {
    versionEnCours = false;
  }
  await montrerDeNouveau(depuis);
}

async function supprimerVersion(version) {
  const chemin = etat.chemin;
  try {
    const oui = await dialogue.ask(t('versions.supprimer_question', { nom: nomVersion(version) }), {
      title: t('versions.titre'),
      kind: 'warning',
      okLabel: t('classeur.supprimer'),
      cancelLabel: t('annuler'),
    });
    if (!oui) return;
    await invoke('supprimer_version', { chemin, id: version.id });
  } catch (e) {
    erreur(e);
  }
  await montrerDeNouveau();
}

/** After a yes: saves the scene text, puts the version's text back and lets the workshop reload. */
async function revenirAVersion(version) {
  const { liens, chemin } = etat;
  if (!liens || etat.lectureSeule) return;
  try {
    const oui = await dialogue.ask(t('versions.revenir_question', { nom: nomVersion(version) }), {
      title: t('versions.titre'),
      kind: 'warning',
      okLabel: t('versions.revenir'),
      cancelLabel: t('annuler'),
    });
    if (!oui || !(await liens.enregistrerTexte())) return;
    const id = await invoke('revenir_a_version', { chemin, id: version.id });
    await liens.apresRetour(id);
  } catch (e) {
    erreur(e);
  }
}

/**
 * The plain text of Markdown as the comparison reads it: parsed by the editor library, an empty
 * line between blocks and a line feed for each inline leaf (a forced line break, an image).
 */
function texteBrut(markdown) {
  const document_ = window.KorvexEditeur.markdown.defaultMarkdownParser.parse(markdown);
  return document_.textBetween(0, document_.content.size, '\n\n', '\n');
}

/** Opens the window comparing a version (old) with the editor's current text (new). */
async function ouvrirComparaison(version) {
  let pieces;
  try {
    const ancien = await invoke('texte_version', { id: version.id });
    pieces = comparer(texteBrut(ancien), texteBrut(etat.liens?.texteActuel() ?? ''));
  } catch (e) {
    erreur(e);
    return;
  }
  const differe = pieces.some((p) => p.type !== 'egal');

  const fenetre = element('dialog', 'fenetre-comparaison');
  const titre = element('h2', '', t('versions.comparer_titre', { nom: nomVersion(version) }));
  titre.id = 'comparaison-titre';
  fenetre.setAttribute('aria-labelledby', titre.id);
  const legende = element('p', 'aide', t(differe ? 'versions.legende' : 'versions.identique'));

  const texte = element('div', 'comparaison');
  // The text may be longer than the window: it scrolls, and the keyboard can scroll it.
  texte.tabIndex = 0;
  texte.setAttribute('role', 'region');
  texte.setAttribute('aria-label', titre.textContent);
  for (const { type, texte: morceau } of pieces) {
    if (type === 'egal') texte.append(morceau);
    else texte.append(element(type === 'ajoute' ? 'ins' : 'del', '', morceau));
  }

  const fermer = bouton(t('reglages.fermer'));
  fermer.addEventListener('click', () => fenetre.close());
  const revenir = bouton(t('versions.revenir'), 'principal');
  revenir.disabled = etat.lectureSeule || !differe;
  revenir.addEventListener('click', () => {
    fenetre.close();
    revenirAVersion(version);
  });
  const actions = element('div', 'actions');
  actions.append(element('span', 'espace'), fermer, revenir);

  fenetre.addEventListener('close', () => fenetre.remove());
  fenetre.append(titre, legende, texte, actions);
  document.body.append(fenetre);
  fenetre.showModal();
  fermer.focus();
}
