// The workshop: the open book on the page's side.
//
// It shows the workshop screen for a book, keeps the book's node list and the open scene, loads a
// scene into the editor, saves the scene text by itself and tries again until it is written,
// keeps the word counters, and carries out the binder's actions, the split and the merge, the
// search hits, the trash, the import, the export, the closing and the focus mode. It keeps no
// text of its own: every change goes to the backend at once, and every view is drawn again from
// the backend's answers.
//
// What the module keeps (one workshop per page):
//   livre          the InfosLivre of the open book, or null; its `mots_total` follows the saves
//   liste          the node rows of `arbre_livre`
//   sceneId        the scene in the editor, or null
//   minuterie      the one pending timer: the save delay or the retry delay
//   enregistreur   the scene save queue of the book shown (a new one for every book)
//   motsOuverture  the book's total when it was shown: the base of the session counter
//   ouvertLe       when the book was shown
//
// What must hold, so that nothing the author typed is ever lost without a question:
//  (1) There is one timer. A keystroke replaces a retry with the save delay, a failed save
//      replaces the save delay with the retry delay; a failed save always leaves a retry behind.
//  (2) The editor and the title field are frozen from before the open scene is flushed until the
//      next scene is shown, so no keystroke lands in a scene the queue can no longer read.
//  (3) Leaving a scene (another scene, a tree change, a split, a merge, an import) first writes
//      every pending text; when that fails, the author is told and the scene stays.
//  (4) `toutEnregistrer` answers true only when nothing is pending any more, typing that came
//      while the cards were being sent included; closing the book and opening another one rely
//      on it, and ask the loss question only when a save really failed.
//  (5) A read-only book sends nothing: the editor stays frozen and the tree actions do nothing.

import { $, deBase64, dialogue, erreur, fenetre, invoke, journaliser } from '../commun/pont.js';
import { locale, t, vocabulaire } from '../commun/i18n.js';
import { brancheParId, construireArbre, feuilles, numeroSuivant, totalMots } from '../manuscrit/arbre.js';
import { noterRecent } from '../livre/accueil.js';
import { lireReglages } from '../commun/reglages.js';
import { dessinerClasseur, renommageEnCours } from '../manuscrit/classeur.js';
import { creerEditeur } from '../manuscrit/editeur.js';
import { creerEnregistreur } from '../manuscrit/enregistreur.js';
import { afficherFiche, enregistrerFiche, preparerInspecteur, reinitialiserFiche } from '../manuscrit/inspecteur.js';
import { afficherVue, preparerVues, rafraichirVue, reinitialiserVues, vueCourante } from './vues.js';
import { ouvrirCorbeille } from '../manuscrit/corbeille.js';
import { enregistrerPersonnage, montrerElement, montrerPersonnage } from '../bible/bible.js';
import { preparerSurvol } from '../bible/survol.js';
import { enregistrerNote, montrerNote } from '../notes/notes.js';
import { preparerRecherche, reinitialiserRecherche } from '../recherche/panneau.js';
import { majProgression } from '../statistiques/statistiques.js';
import { analyserFichier, bilan } from '../transfert/import.js';
import { ouvrirExport } from '../transfert/export/dialogue.js';

// Milliseconds: the save after the last keystroke, the retry after a failed save, and the least
// time between two refreshes of the daily-goal bar that nothing forces.
export const DELAI_ENREGISTREMENT = 1000;
export const DELAI_NOUVEL_ESSAI = 3000;
export const DELAI_PROGRESSION = 5000;

let delais = { enregistrement: DELAI_ENREGISTREMENT, nouvelEssai: DELAI_NOUVEL_ESSAI, progression: DELAI_PROGRESSION };

let livre = null;
let liste = [];
let sceneId = null;
let minuterie = null;
let editeur = null;
let enregistreur = null;
let dossierLivres = () => '';
let ecritDepuisSauvegarde = false;
let motsOuverture = 0;
let ouvertLe = new Date();
let reglages = lireReglages();
let survol = { oublier() {} };
let derniereProgression = -Infinity;
let progressionDifferee = null;
let fige = false;
// Each scene load is numbered: only the newest one shows its scene and frees the editor.
let chargement = 0;

const titreScene = $('titre-scene');
const statut = $('statut');

const niveauScene = () => (livre?.niveaux ?? 1) - 1;
const lectureSeule = () => Boolean(livre?.lecture_seule);
const ligne = (id) => liste.find((n) => n.id === id) ?? null;
const nombre = (n) => new Intl.NumberFormat(locale()).format(n);

/** The scenes of the node list in reading order. */
const scenesEnOrdre = () => feuilles(construireArbre(liste), niveauScene());

// ---------------------------------------------------------------------------------------------
// Timer, freezing, status

function annulerMinuterie() {
  if (minuterie !== null) clearTimeout(minuterie);
  minuterie = null;
}

function programmer(delai) {
  annulerMinuterie();
  minuterie = setTimeout(() => {
    minuterie = null;
    enregistrer();
  }, delai);
}

function titrerFenetre(titre) {
  Promise.resolve()
    .then(() => fenetre.setTitle(titre))
    .catch(() => {});
}

function poserStatut(cle) {
  statut.textContent = t(`statut.${cle}`);
  statut.classList.toggle('erreur', cle === 'erreur');
}

/**
 * Freezes (true) or frees (false) the editor and the scene title field; a read-only book always
 * stays frozen.
 *
 * @param {boolean} oui
 */
export function figerAtelier(oui) {
  fige = Boolean(oui) || lectureSeule();
  editeur?.figer(fige);
  titreScene.readOnly = fige;
}

// ---------------------------------------------------------------------------------------------
// Messages

/** The save-failure message. */
function avertirEchec() {
  return dialogue
    .message(t('enregistrement.echec'), { title: t('enregistrement.perte_titre'), kind: 'error' })
    .catch(() => {});
}

/**
 * Asks whether to go on and lose the changes that could not be saved.
 *
 * @returns {Promise<boolean>}
 */
export async function accepterPerte() {
  try {
    return await dialogue.ask(t('enregistrement.perte_question'), {
      title: t('enregistrement.perte_titre'),
      kind: 'warning',
      okLabel: t('enregistrement.quitter'),
      cancelLabel: t('annuler'),
    });
  } catch {
    return false;
  }
}

async function demander(texte, titre, kind, oui) {
  try {
    return await dialogue.ask(texte, { title: titre, kind, okLabel: oui, cancelLabel: t('annuler') });
  } catch {
    return false;
  }
}

// ---------------------------------------------------------------------------------------------
// Counters and the daily-goal bar

function majCompteur() {
  if (!livre) {
    for (const id of ['mots-scene', 'mots-chapitre', 'mots-livre', 'mots-seance']) $(id).textContent = '';
    return;
  }
  const scene = sceneId === null ? null : ligne(sceneId);
  const vivant = scene && editeur ? editeur.mots() : 0;
  const ecart = scene ? vivant - (scene.mots ?? 0) : 0;
  $('mots-scene').textContent = scene ? t('atelier.mots', { n: nombre(vivant) }) : '';

  const parent = scene && scene.parent_id != null ? ligne(scene.parent_id) : null;
  if (parent) {
    const freres = liste.filter((n) => n.parent_id === parent.id).reduce((s, n) => s + (n.mots ?? 0), 0);
    $('mots-chapitre').textContent = t('atelier.mots_parent', { nom: parent.titre, n: nombre(freres + ecart) });
  } else {
    $('mots-chapitre').textContent = '';
  }

  const total = (livre.mots_total ?? 0) + ecart;
  $('mots-livre').textContent = t('atelier.mots_livre', { n: nombre(total) });
  const seance = total - motsOuverture;
  const signe = seance >= 0 ? `+${nombre(seance)}` : `\u2212${nombre(-seance)}`;
  $('mots-seance').textContent = t('atelier.seance', { n: signe });
}

// A refresh asked within the window of the previous one waits for the window's end rather than
// being dropped: the last save of a burst must still reach the bar and its celebration.
function progression(force = false) {
  const maintenant = performance.now();
  const attente = derniereProgression + delais.progression - maintenant;
  if (!force && attente > 0) {
    progressionDifferee ??= setTimeout(() => {
      progressionDifferee = null;
      progression();
    }, attente);
    return;
  }
  clearTimeout(progressionDifferee);
  progressionDifferee = null;
  derniereProgression = maintenant;
  Promise.resolve()
    .then(() => majProgression({ celebrer: Boolean(reglages.celebrations) }))
    .catch(() => {});
}

// ---------------------------------------------------------------------------------------------
// Drawing and reloading

const actions = {
  choisir: (id) => choisirScene(id),
  ajouter: (niveau) => ajouter(niveau),
  renommer: (id, titre) => renommer(id, titre),
  supprimer: (id) => supprimer(id),
  deplacer: (id, cible) => deplacer(id, cible),
  fusionner: (id) => fusionner(id),
};

function dessiner() {
  dessinerClasseur({ liste, livre, sceneId, actions });
  majCompteur();
}

/** The goal of the recent-books entry: the book's, else the sum of its top-level goals. */
function objectifDuLivre() {
  if (typeof livre.objectif_total === 'number' && livre.objectif_total > 0) return livre.objectif_total;
  const buts = liste.filter((n) => n.parent_id == null && typeof n.objectif === 'number');
  return buts.length === 0 ? null : buts.reduce((s, n) => s + n.objectif, 0);
}

function noterLivre() {
  if (!livre) return;
  noterRecent({ chemin: livre.chemin, titre: livre.titre, mots: livre.mots_total, objectif: objectifDuLivre() });
}

/** The node list and the book information again from the backend, and every view with them. */
async function recharger() {
  if (!livre) return;
  const chemin = livre.chemin;
  const [arbre, infos] = await Promise.all([invoke('arbre_livre'), invoke('infos_livre')]);
  // Another book came meanwhile: these answers are not its own.
  if (livre?.chemin !== chemin) return;
  liste = arbre;
  livre = { ...livre, ...infos };
  dessiner();
  noterLivre();
  if (vueCourante() !== 'ecrire') await rafraichirVue();
  progression(true);
}

// ---------------------------------------------------------------------------------------------
// Saving

function surModification() {
  if (sceneId === null || !livre || lectureSeule() || !enregistreur) return;
  enregistreur.marquer(sceneId);
  majCompteur();
  poserStatut('modifie');
  programmer(delais.enregistrement);
}

function noterEnregistrement(id, titre, mots) {
  ecritDepuisSauvegarde = true;
  progression();
  const n = ligne(id);
  if (n && livre) {
    livre.mots_total = (livre.mots_total ?? 0) + (mots - (n.mots ?? 0));
    n.mots = mots;
    n.titre = titre;
  }
  dessiner();
  noterLivre();
}

/**
 * Sends every pending scene text.
 *
 * @returns {Promise<boolean>} true when everything is written
 */
export async function enregistrer() {
  annulerMinuterie();
  if (!livre || !enregistreur) return true;
  const file = enregistreur;
  const ok = await file.vider();
  // The book changed meanwhile: its own queue and status are not this one's.
  if (file !== enregistreur) return ok;
  if (!ok) {
    poserStatut('erreur');
    programmer(delais.nouvelEssai);
  } else if (!file.enAttente()) {
    poserStatut('enregistre');
  }
  return ok;
}

/** `enregistrer`, and the save-failure message when it fails. */
async function enregistrerOuAvertir() {
  const ok = await enregistrer();
  if (!ok) await avertirEchec();
  return ok;
}

/**
 * Sends the scene text, the scene card, the bible card and the note.
 *
 * @returns {Promise<boolean>} true when everything is written
 */
export async function toutEnregistrer() {
  const texte = await enregistrer();
  const autres = await Promise.all([
    enregistrerFiche().catch(() => false),
    enregistrerPersonnage().catch(() => false),
    enregistrerNote().catch(() => false),
  ]);
  if (!texte || autres.includes(false)) return false;
  // Typing that came while the cards were sent is pending again: it is written too, so that a
  // true answer always means nothing is left for the caller to drop.
  let ok = true;
  while (ok && enregistreur?.enAttente()) ok = await enregistrer();
  return ok;
}

/** `toutEnregistrer`, and the save-failure message when it fails. */
async function toutEnregistrerOuAvertir() {
  const ok = await toutEnregistrer();
  if (!ok) await avertirEchec();
  return ok;
}

/**
 * Whether a scene text was saved since the previous call; resets that mark.
 *
 * @returns {boolean}
 */
export function ecritureDepuisSauvegarde() {
  const oui = ecritDepuisSauvegarde;
  ecritDepuisSauvegarde = false;
  return oui;
}

function nouvelEnregistreur() {
  const chemin = livre?.chemin ?? '';
  enregistreur = creerEnregistreur({
    envoyer: (id, titre, texteMd) => invoke('enregistrer_texte', { chemin, id, titre, texteMd }),
    lireScene: (id) => (id === sceneId && editeur ? { titre: titreScene.value, md: editeur.markdown() } : null),
    surSucces: noterEnregistrement,
  });
}

// ---------------------------------------------------------------------------------------------
// Preparing and showing a book

/**
 * Once at page start: builds the editor and wires the modules the workshop drives.
 *
 * @param {() => string} dossier gives the books folder
 * @param {{ enregistrement?: number, nouvelEssai?: number, progression?: number }} [options]
 *   other delays in milliseconds (the tests' own); the constants above by default
 */
export function preparerAtelier(dossier, options = {}) {
  dossierLivres = dossier;
  delais = { ...delais, ...options };
  editeur = creerEditeur($('editeur'), { surModification, reglages: () => reglages });
  nouvelEnregistreur();

  titreScene.addEventListener('input', surModification);
  titreScene.addEventListener('keydown', (ev) => {
    if (ev.key !== 'Enter' || ev.isComposing) return;
    ev.preventDefault();
    editeur.focus();
  });

  preparerVues({ etat: etatAtelier, ouvrirScene: choisirScene, deplacer, recharger });
  preparerRecherche({
    etat: () => ({ livre }),
    toutEnregistrer,
    aller: allerAuResultat,
    apresRemplacement,
    figer: figerAtelier,
  });
  survol = preparerSurvol(editeur, {
    fiches: () => invoke('fiches_survol'),
    libelle: (sorte) => t(`survol.${sorte}`),
  });
  preparerInspecteur({
    enregistrerTexte: enregistrerOuAvertir,
    texteActuel: () => editeur.markdown(),
    selection: () => editeur.selectionPourCommentaire(),
    surligner: (commentaires) => editeur.commentaires(commentaires),
    allerA: async (commentaire) => {
      await afficherVue('ecrire');
      if (!editeur.selectionnerOccurrence(commentaire.extrait, undefined, commentaire.rang))
        editeur.selectionnerOccurrence(commentaire.extrait, undefined, 0);
    },
    apresRetour: apresRemplacement,
  });
  majCompteur();
}

/**
 * Shows a book that was just opened or created.
 *
 * @param {object} infos its InfosLivre
 */
export async function afficherLivre(infos) {
  annulerMinuterie();
  reinitialiserVues();
  reinitialiserRecherche();
  reinitialiserFiche();
  survol.oublier();

  livre = { ...infos };
  liste = [];
  sceneId = null;
  chargement++;
  nouvelEnregistreur();
  editeur.oublier(null);
  titreScene.value = '';
  motsOuverture = livre.mots_total ?? 0;
  ouvertLe = new Date();
  ecritDepuisSauvegarde = false;

  document.body.classList.toggle('lecture-seule', lectureSeule());
  figerAtelier(lectureSeule());

  $('accueil').hidden = true;
  $('atelier').hidden = false;
  $('livre-titre').textContent = livre.titre;
  $('livre-genre').textContent = t(`genres.${livre.genre}.nom`);
  titrerFenetre(`${livre.titre} — ${t('app.nom')}`);
  statut.textContent = '';
  statut.classList.remove('erreur');

  try {
    liste = await invoke('arbre_livre');
  } catch (e) {
    await erreur(e);
    return;
  }
  dessiner();
  const premiere = scenesEnOrdre()[0];
  if (premiere) await choisirScene(premiere.id);
  noterLivre();
  progression(true);
}

/**
 * Opens a scene in the editor, once every pending text is written.
 *
 * @param {number|null} id
 */
export async function choisirScene(id) {
  if (id === null || id === undefined || !livre) return;
  const numero = ++chargement;
  const chemin = livre.chemin;
  figerAtelier(true);
  try {
    if (!(await enregistrer())) {
      await avertirEchec();
      return;
    }
    await enregistrerFiche().catch(() => false);
    survol.oublier();
    const noeud = await invoke('lire_noeud', { id });
    if (numero !== chargement || livre?.chemin !== chemin) return;
    // Typing cannot reach the editor now; a scene still pending here is written first.
    if (enregistreur.enAttente() && !(await enregistrer())) {
      await avertirEchec();
      return;
    }
    if (numero !== chargement) return;
    sceneId = id;
    titreScene.value = noeud.titre ?? '';
    editeur.charger(id, noeud.texte_md ?? '');
    poserStatut('enregistre');
    dessiner();
    afficherFiche(id, { lecture_seule: lectureSeule(), apresChangement: recharger, chemin });
  } catch (e) {
    await erreur(e);
  } finally {
    if (numero === chargement) {
      figerAtelier(false);
      // A double click on a scene's row opens it and then renames it: the name typed meanwhile
      // belongs to the title field, never to the text.
      if (!renommageEnCours()) editeur.focus();
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Tree actions

/** Adds a node of level `niveau` with the nodes under it down to a scene, after the open branch. */
async function ajouter(niveau) {
  if (!livre || lectureSeule()) return;
  if (!(await enregistrerOuAvertir())) return;
  let reference = sceneId === null ? null : ligne(sceneId);
  while (reference && reference.niveau > niveau && reference.parent_id != null) reference = ligne(reference.parent_id) ?? null;
  const titres = [];
  for (let k = niveau; k <= niveauScene(); k++) titres.push(`${vocabulaire(livre.genre, k)} ${numeroSuivant(liste, k)}`);
  try {
    const id = await invoke('ajouter_noeud', {
      chemin: livre.chemin,
      parentId: reference?.parent_id ?? null,
      apresId: reference?.id ?? null,
      titres,
    });
    await recharger();
    await choisirScene(id);
  } catch (e) {
    await erreur(e);
  }
}

/** A new scene right after the open scene. */
export function ajouterScene() {
  return ajouter(niveauScene());
}

async function renommer(id, titre) {
  if (!livre) return;
  const nouveau = String(titre ?? '').trim();
  const ancien = ligne(id)?.titre;
  if (lectureSeule()) {
    dessiner();
    return;
  }
  if (nouveau === '' || nouveau === ancien) return;
  if (!(await enregistrerOuAvertir())) {
    dessiner();
    return;
  }
  try {
    await invoke('renommer_noeud', { chemin: livre.chemin, id, titre: nouveau });
    if (id === sceneId) titreScene.value = nouveau;
    await recharger();
  } catch (e) {
    await erreur(e);
  }
}

async function deplacer(id, cible) {
  if (!livre || lectureSeule() || !cible) return;
  if (!(await enregistrerOuAvertir())) return;
  try {
    await invoke('deplacer_noeud', { chemin: livre.chemin, id, parentId: cible.parentId ?? null, index: cible.index });
    await recharger();
  } catch (e) {
    await erreur(e);
  }
}

/** The branch of a node in the nested tree, or null. */
function brancheDe(id) {
  return brancheParId(construireArbre(liste), id);
}

async function supprimer(id) {
  if (!livre || lectureSeule()) return;
  const branche = brancheDe(id);
  if (!branche) return;
  if (!(await toutEnregistrerOuAvertir())) return;
  const question = t('classeur.supprimer_question', { titre: branche.titre, mots: nombre(totalMots(branche)) });
  if (!(await demander(question, t('classeur.supprimer'), 'warning', t('classeur.supprimer')))) return;

  const supprimees = new Set(feuilles([branche], niveauScene()).map((b) => b.id));
  const ordre = scenesEnOrdre();
  let suivante = null;
  const ici = ordre.findIndex((s) => s.id === sceneId);
  if (ici >= 0 && supprimees.has(sceneId)) {
    suivante =
      ordre.slice(ici + 1).find((s) => !supprimees.has(s.id)) ??
      ordre
        .slice(0, ici)
        .reverse()
        .find((s) => !supprimees.has(s.id)) ??
      null;
  }
  try {
    await invoke('supprimer_noeud', { chemin: livre.chemin, id });
    for (const s of supprimees) {
      enregistreur.oublier(s);
      editeur.oublier(s);
    }
    if (supprimees.has(sceneId)) {
      sceneId = null;
      titreScene.value = '';
    }
    await recharger();
    if (sceneId === null && suivante) await choisirScene(suivante.id);
  } catch (e) {
    await erreur(e);
  }
}

/** Splits the open scene at the cursor: what follows becomes a new scene after it. */
export async function decouper() {
  if (!livre || lectureSeule() || sceneId === null) return;
  if (!(await enregistrerOuAvertir())) return;
  await enregistrerFiche().catch(() => false);
  const id = sceneId;
  const [avant, apres] = editeur.couper();
  figerAtelier(true);
  try {
    const nouvelle = await invoke('decouper_scene', { chemin: livre.chemin, id, mdAvant: avant, mdApres: apres });
    editeur.oublier(id);
    await recharger();
    await choisirScene(nouvelle);
  } catch (e) {
    figerAtelier(false);
    await erreur(e);
  }
}

/**
 * Merges a scene with the next one in reading order, after asking.
 *
 * @param {number} [id] the open scene by default
 */
export async function fusionner(id = sceneId) {
  if (!livre || lectureSeule() || id === null || id === undefined) return;
  const ordre = scenesEnOrdre();
  const ici = ordre.findIndex((s) => s.id === id);
  const suivante = ici >= 0 ? ordre[ici + 1] : undefined;
  if (!suivante) {
    await dialogue.message(t('decoupe.pas_de_suivante'), { title: t('decoupe.fusionner'), kind: 'info' }).catch(() => {});
    return;
  }
  const question = t('decoupe.fusionner_question', { a: ordre[ici].titre, b: suivante.titre });
  if (!(await demander(question, t('decoupe.fusionner'), 'info', t('decoupe.fusionner')))) return;
  if (!(await enregistrerOuAvertir())) return;
  await enregistrerFiche().catch(() => false);
  try {
    await invoke('fusionner_scene', { chemin: livre.chemin, id });
    editeur.oublier(id);
    editeur.oublier(suivante.id);
    enregistreur.oublier(suivante.id);
    const aRouvrir = sceneId === suivante.id ? id : sceneId;
    sceneId = null;
    await recharger();
    await choisirScene(aRouvrir);
  } catch (e) {
    await erreur(e);
  }
}

// ---------------------------------------------------------------------------------------------
// Search hits, replacements, trash

/** Shows what a search hit names: a card of the bible, a note, or a place in the manuscript. */
async function allerAuResultat(resultat, texte, options) {
  try {
    if (resultat.personnage_id != null) {
      await afficherVue('bible');
      await montrerPersonnage(resultat.personnage_id);
      return;
    }
    if (resultat.element_id != null) {
      const element = await invoke('lire_element', { id: resultat.element_id });
      await afficherVue('bible');
      await montrerElement(element.id, element.sorte);
      return;
    }
    if (resultat.note_id != null) {
      await montrerNote(resultat.note_id);
      await afficherVue('notes');
      return;
    }
    const noeud = ligne(resultat.noeud_id);
    if (!noeud) return;
    await afficherVue('ecrire');
    if (noeud.niveau < niveauScene()) {
      document.querySelector(`#arbre .ligne[data-id="${noeud.id}"]`)?.focus();
      return;
    }
    if (noeud.id !== sceneId) await choisirScene(noeud.id);
    if (noeud.id !== sceneId) return;
    if (resultat.champ === 'texte') {
      // The occurrence of that rank is the hit only if it still reads as the search saw it.
      const vu = { trouve: resultat.trouve, avant: resultat.avant };
      if (!editeur.selectionnerOccurrence(texte, options, resultat.occurrence ?? 0, vu)) {
        await dialogue.message(t('recherche.texte_change'), { title: t('recherche.titre'), kind: 'info' });
      }
    } else if (resultat.champ === 'resume') $('inspecteur-contenu').querySelector('textarea')?.focus();
    else if (resultat.champ === 'titre') titreScene.focus();
  } catch (e) {
    await erreur(e);
  }
}

/**
 * After a replace or a return to a version: the open scene read anew from the book. The editor,
 * frozen by the caller, is free again once it is (or at once when no scene was open).
 */
async function apresRemplacement() {
  const id = sceneId;
  sceneId = null;
  if (id !== null) editeur.oublier(id);
  try {
    await recharger();
  } catch (e) {
    await erreur(e);
  }
  if (id === null) figerAtelier(false);
  await choisirScene(id);
}

/** Opens the trash dialog of the open book. */
export function ouvrirLaCorbeille() {
  if (!livre) return;
  ouvrirCorbeille({
    livre,
    toutEnregistrer: toutEnregistrerOuAvertir,
    apresRestauration: async (id, mots, supprimeLe) => {
      // Restored text was not written in this session.
      if (supprimeLe < ouvertLe) motsOuverture += mots;
      try {
        await recharger();
        await afficherVue('ecrire');
      } catch (e) {
        await erreur(e);
      }
      await choisirScene(id);
    },
  });
}

// ---------------------------------------------------------------------------------------------
// Import and export

/** The author's text for an import failure: an IMPORT_ code's own text, else the error itself. */
function texteImport(e) {
  const message = e instanceof Error ? e.message : String(e);
  const code = /IMPORT_([A-Z]+)/.exec(message);
  return code ? t(`import.${code[1].toLowerCase()}`) : e;
}

/** Imports a Word, Markdown or text manuscript at the end of the book. */
export async function importerManuscrit() {
  if (!livre || lectureSeule()) return;
  let fichier;
  try {
    fichier = await dialogue.open({
      multiple: false,
      directory: false,
      defaultPath: dossierLivres(),
      title: t('import.titre'),
      filters: [{ name: t('import.fichiers'), extensions: ['docx', 'md', 'txt'] }],
    });
  } catch (e) {
    await erreur(e);
    return;
  }
  if (Array.isArray(fichier)) fichier = fichier[0];
  if (!fichier) return;
  if (!(await toutEnregistrerOuAvertir())) return;

  let chapitres;
  try {
    chapitres = await analyserFichier(fichier, deBase64(await invoke('lire_fichier', { chemin: fichier })));
  } catch (e) {
    await erreur(texteImport(e));
    return;
  }
  const compte = bilan(chapitres);
  const valeurs = {
    chapitres: nombre(compte.chapitres),
    scenes: nombre(compte.scenes),
    mots: nombre(compte.mots),
    chapitre: vocabulaire(livre.genre, Math.max(0, livre.niveaux - 2)).toLowerCase(),
  };
  const question = t(livre.niveaux >= 2 ? 'import.question' : 'import.question_scenes', valeurs);
  if (!(await demander(question, t('import.titre'), 'info', t('import.importer')))) return;

  figerAtelier(true);
  try {
    const reponse = await invoke('importer', { chemin: livre.chemin, chapitres });
    // Imported text is not writing of this session.
    motsOuverture += reponse.mots ?? 0;
    if (sceneId !== null) editeur.oublier(sceneId);
    sceneId = null;
    await recharger();
    await afficherVue('ecrire');
    await choisirScene(reponse.premiere);
  } catch (e) {
    figerAtelier(false);
    await erreur(e);
  }
}

/** Opens the export dialog. */
export function exporter() {
  if (!livre) return;
  ouvrirExport({ livre, liste, dossierLivres: dossierLivres(), toutEnregistrer });
}

// ---------------------------------------------------------------------------------------------
// Closing, focus mode, settings, state

/**
 * Closes the book, after writing everything or with the author's leave to lose what failed.
 *
 * @returns {Promise<boolean>} false when the author chose to stay
 */
export async function fermerLivre() {
  if (livre && !(await toutEnregistrer()) && !(await accepterPerte())) return false;
  reinitialiserFiche();
  reinitialiserVues();
  reinitialiserRecherche();
  annulerMinuterie();
  chargement++;
  figerAtelier(true);
  if (livre) {
    try {
      await invoke('fermer_livre');
    } catch (e) {
      journaliser(e instanceof Error ? e.message : String(e));
    }
  }
  livre = null;
  liste = [];
  sceneId = null;
  document.body.classList.remove('lecture-seule');
  figerAtelier(false);
  nouvelEnregistreur();
  editeur?.oublier(null);
  titreScene.value = '';
  statut.textContent = '';
  statut.classList.remove('erreur');
  majCompteur();
  titrerFenetre(t('app.nom'));
  return true;
}

/** Switches the focus mode: the text alone, full screen when the window allows it. */
export async function basculerConcentration() {
  const oui = document.body.classList.toggle('concentration');
  try {
    await fenetre.setFullscreen(oui);
  } catch {
    // The mode works without full screen.
  }
  editeur?.focus();
}

/**
 * New display settings: the editor and the counters follow them.
 *
 * @param {object} r
 */
export function reglagesChanges(r) {
  reglages = { ...r };
  editeur?.actualiser();
  majCompteur();
}

/** The open book's InfosLivre, or null. */
export function livreOuvert() {
  return livre;
}

/** What the palette and the views read: { livre, liste, sceneId }. */
export function etatAtelier() {
  return { livre, liste, sceneId };
}
