// The story bible's screen: the cards of the book's characters, places and objects, in the
// workshop's row of views.
//
// Three tabs (characters, places, objects); each shows on the left the list of its cards with a
// field that adds one, and on the right the chosen card as a form that saves itself. A card's
// fields are written as one whole record through a send queue, 600 ms after the last change.
// Relations and arc steps are records of their own, written at once through their commands,
// after the card; appearances are computed by the backend and only shown. The workshop calls
// `preparerBible` once, `dessinerBible` whenever the view is shown, `enregistrerPersonnage` when
// the view is left and when everything is saved, `montrerPersonnage` / `montrerElement` for a
// search hit and `reinitialiserBible` when a book is opened or closed.
//
// Notes on the design:
//
// (1) Nothing typed is dropped. A card's form writes into the record it was drawn for and queues
//     it under the target {chemin, id} frozen at that drawing, so a late keystroke in a card that
//     is leaving the screen still reaches its own card, never another one nor another book. Only
//     a confirmed deletion and a book opened or closed (`reinitialiserBible`, after the workshop
//     has saved or the author agreed to lose) make a form inert.
// (2) A relation's or an arc step's input that was changed and not yet sent is kept in
//     `saisies`, its arguments frozen at each change. Every sending of the queues sends them too,
//     after the cards: before a drawing, before another card or tab is shown, before any other
//     relation or step action and when everything is saved. A failed one is reported and
//     dropped: the drawing that follows shows what the book holds.
// (3) One drawing at a time. Every drawing takes a number; a drawing that finds, after one of its
//     awaits, that a newer one began gives up without touching the page, and its failures are
//     not reported. The form on the screen stays, and keeps taking what is typed, until the new
//     one is complete: the two are swapped in one step, and what was typed meanwhile is carried
//     into the new form, which sends it (see reprise.js). The queues are sent again just before
//     the card is read, so that the read mostly holds it already.
// (4) A drawing of the card already shown keeps the author's place: the scroll position and the
//     focused control (with its selection) are taken back once the new form is drawn. Controls
//     carry a `data-cle` that names them across drawings.
// (5) Names and texts of the book go into the page as text only.

import { $, dialogue, erreur, invoke } from '../commun/pont.js';
import { locale, t } from '../commun/i18n.js';
import { creerFileEnvoi } from '../commun/file.js';
import { construireArbre, feuilles } from '../manuscrit/arbre.js';
import { element, bouton } from '../commun/dom.js';
import { creerReprise } from '../commun/reprise.js';

// Quiet time before a card is written, in milliseconds.
const DELAI = 600;

/** The longest side, in pixels, of a stored picture. */
const COTE_IMAGE = 512;
const QUALITE_IMAGE = 0.85;

const SORTES_ELEMENT = Object.freeze(['lieu', 'objet']);

/** The workshop's context: { etat, ouvrir }. */
let ctx = null;
/** The tab shown: "personnage", "lieu" or "objet". */
let onglet = 'personnage';
/** The character shown, or null. */
let choisi = null;
/** The card chosen in each of the other two tabs. */
let elementChoisi = { lieu: null, objet: null };
/** The book whose cards are shown; every change carries it. */
let chemin = '';
/** The number of the latest drawing (3). */
let dessin = 0;
/** Raised when a book is opened or closed: the forms drawn before it are inert (1). */
let generation = 0;

/** Relation and arc-step changes not yet sent (2): key → { commande, args }. */
const saisies = new Map();
/** The sends of `saisies` and of the queues, one after another. */
let envois = Promise.resolve(true);

const file = creerFileEnvoi({
  delai: DELAI,
  surErreur: erreur,
  envoyer: (cible, personnage) => invoke('modifier_personnage', { chemin: cible.chemin, personnage }),
});

const fileElement = creerFileEnvoi({
  delai: DELAI,
  surErreur: erreur,
  envoyer: (cible, element) => invoke('modifier_element', { chemin: cible.chemin, element }),
});

let racineVue = null;
/** The view's section, looked up once. */
function vue() {
  racineVue ??= $('vue-bible');
  return racineVue;
}
/** The focused control and scroll position, kept across drawings (4). */
const reprise = creerReprise(vue);

const etatAtelier = () => ctx?.etat() ?? { livre: null, liste: [], sceneId: null };
/** True when the book was opened read-only. */
const lectureSeule = () => Boolean(etatAtelier().livre?.lecture_seule);
const nombre = (n) => new Intl.NumberFormat(locale()).format(n);
const nomAffiche = (nom) => (nom === '' ? t('bible.sans_nom') : nom);

// ---------------------------------------------------------------------------------------------
// The interface the workshop calls.

/** Keeps the workshop's context ({ etat, ouvrir }); draws nothing. */
export function preparerBible(contexte) {
  ctx = contexte;
}

/**
 * Sends what the queues and the relation and step inputs hold, then draws the tab shown into
 * `vue-bible`. Rejects with the failing command's text when a request of the drawing fails.
 */
export async function dessinerBible() {
  const numero = ++dessin;
  const depuis = reprise.debut();
  try {
    await enregistrerPersonnage();
    if (numero !== dessin) return;
    const livre = etatAtelier().livre;
    if (!livre) return;
    chemin = livre.chemin;
    if (SORTES_ELEMENT.includes(onglet)) await dessinerElements(numero, depuis, onglet);
    else await dessinerPersonnages(numero, depuis);
  } catch (e) {
    // A drawing overtaken by a newer one has nothing left to say.
    if (numero === dessin) throw e;
  }
}

/**
 * Sends the pending character and card, after the sends under way, then the pending relation and
 * arc-step changes.
 *
 * @returns {Promise<boolean>} true when everything was written; never rejects
 */
export function enregistrerPersonnage() {
  const tour = envois.then(async () => {
    const [personnage, carte] = await Promise.all([file.vider(), fileElement.vider()]);
    const autres = await envoyerSaisies();
    return personnage && carte && autres;
  });
  envois = tour.catch(() => false);
  return envois;
}

/**
 * Forgets every pending value and goes back to the characters tab with nothing chosen; the forms
 * on the screen become inert. The book's path and the workshop's context are kept.
 */
export function reinitialiserBible() {
  file.oublier();
  fileElement.oublier();
  saisies.clear();
  generation++;
  dessin++;
  onglet = 'personnage';
  choisi = null;
  elementChoisi = { lieu: null, objet: null };
  reprise.oublier();
}

/** Sends what is pending, then shows the character `id` on the characters tab. */
export async function montrerPersonnage(id) {
  await enregistrerPersonnage();
  onglet = 'personnage';
  choisi = id;
  await dessinerBible();
}

/** Sends what is pending, then shows the card `id` on the tab `sorte` ("lieu" or "objet"). */
export async function montrerElement(id, sorte) {
  await enregistrerPersonnage();
  if (!SORTES_ELEMENT.includes(sorte)) return;
  onglet = sorte;
  elementChoisi = { ...elementChoisi, [sorte]: id };
  await dessinerBible();
}

// ---------------------------------------------------------------------------------------------
// Sending.

/** Sends the relation and step changes kept in `saisies` (2); false when one failed. */
async function envoyerSaisies() {
  let reussi = true;
  for (const [cle, { commande, args }] of [...saisies]) {
    if (saisies.get(cle)?.args !== args) continue;
    saisies.delete(cle);
    try {
      await invoke(commande, args);
    } catch (e) {
      reussi = false;
      erreur(e);
    }
  }
  return reussi;
}

/** A drawing asked by the screen itself: its failure is reported here. */
function redessiner() {
  return dessinerBible().catch(erreur);
}

/**
 * A change to a relation or an arc step: sends what is pending, then the command with the
 * card's book, then draws again from the book; a failure is reported.
 */
async function action(cheminCarte, commande, args) {
  await enregistrerPersonnage();
  try {
    await invoke(commande, { chemin: cheminCarte, ...args });
  } catch (e) {
    erreur(e);
  }
  await redessiner();
}

/** Asks a yes-or-no question of the warning kind; a dialog that cannot be shown answers no. */
async function demander(texte, titre) {
  try {
    return await dialogue.ask(texte, { title: titre, kind: 'warning', okLabel: t('classeur.supprimer'), cancelLabel: t('annuler') });
  } catch {
    return false;
  }
}

// ---------------------------------------------------------------------------------------------
// Controls named across drawings, so that the author's place is found again (4).

const nommer = (controle, cle) => {
  controle.dataset.cle = cle;
  return controle;
};

/** A one-line text field of a card's row: its value, its label as placeholder and name. */
function saisieDeLigne(cle, valeur, cleTexte, seule) {
  const saisie = nommer(element('input'), cle);
  saisie.type = 'text';
  saisie.autocomplete = 'off';
  saisie.value = valeur;
  saisie.placeholder = t(cleTexte);
  saisie.setAttribute('aria-label', t(cleTexte));
  saisie.disabled = seule;
  return saisie;
}

// ---------------------------------------------------------------------------------------------
// The frame: tabs, list, add field.

const TABS = Object.freeze([
  ['personnage', 'bible.onglet_personnage'],
  ['lieu', 'bible.onglet_lieu'],
  ['objet', 'bible.onglet_objet'],
]);

function onglets() {
  const nav = element('nav', 'onglets-bible');
  nav.setAttribute('role', 'tablist');
  nav.setAttribute('aria-label', t('vues.bible'));
  for (const [sorte, cle] of TABS) {
    const b = nommer(bouton(t(cle)), `onglet-${sorte}`);
    b.id = `bible-onglet-${sorte}`;
    b.setAttribute('role', 'tab');
    b.setAttribute('aria-selected', String(sorte === onglet));
    b.addEventListener('click', () => {
      onglet = sorte;
      redessiner();
    });
    nav.append(b);
  }
  // The arrow keys go from tab to tab, as in any row of tabs.
  nav.addEventListener('keydown', (ev) => {
    const pas = { ArrowRight: 1, ArrowLeft: -1 }[ev.key];
    const i = TABS.findIndex(([sorte]) => sorte === onglet);
    if (!pas || i < 0) return;
    ev.preventDefault();
    const [suivante] = TABS[(i + pas + TABS.length) % TABS.length];
    nav.querySelector(`[data-cle="onglet-${suivante}"]`)?.focus();
    onglet = suivante;
    redessiner();
  });
  return nav;
}

/** The list of a tab's cards, the chosen one marked; a click shows that card. */
function listeCartes(entrees, courant, choisir) {
  const liste = element('ul', 'liste-personnages');
  for (const { id, nom } of entrees) {
    const b = nommer(bouton(nomAffiche(nom)), `liste-${id}`);
    if (id === courant) {
      b.classList.add('actif');
      b.setAttribute('aria-current', 'true');
    }
    b.addEventListener('click', () => {
      choisir(id);
      redessiner();
    });
    const li = element('li');
    li.append(b);
    liste.append(li);
  }
  return liste;
}

/**
 * The field that adds a card on Enter with its value trimmed; the new card becomes the chosen
 * one. A blank value, and Enter again before the first card is made, do nothing.
 */
function champAjout(cle, creer, choisir) {
  const champ = nommer(element('input', 'ajout'), 'ajout');
  champ.type = 'text';
  champ.autocomplete = 'off';
  champ.placeholder = t(cle);
  champ.setAttribute('aria-label', t(cle));
  champ.disabled = lectureSeule();
  let enCours = false;
  champ.addEventListener('keydown', async (ev) => {
    if (ev.key !== 'Enter' || ev.isComposing) return;
    ev.preventDefault();
    const nom = champ.value.trim();
    if (!nom || enCours) return;
    enCours = true;
    try {
      choisir(await invoke(creer.commande, { chemin, ...creer.args, nom }));
    } catch (e) {
      // The name stays in the field for another try.
      enCours = false;
      erreur(e);
      return;
    }
    await redessiner();
  });
  return champ;
}

/** Replaces the view's content, in one step, with the tabs, the list column and the card (3). */
function cadre(carte, depuis, liste, ajout, contenuCarte) {
  const zone = element('div', 'fiche-personnage');
  zone.append(...contenuCarte);
  const colonne = element('div', 'colonne-personnages');
  colonne.append(liste, ajout);
  const contenu = element('div', 'contenu-bible');
  contenu.setAttribute('role', 'tabpanel');
  contenu.setAttribute('aria-labelledby', `bible-onglet-${onglet}`);
  contenu.append(colonne, zone);
  const tabs = onglets();
  reprise.poser(carte, depuis, () => vue().replaceChildren(tabs, contenu));
}

// ---------------------------------------------------------------------------------------------
// Drawing the characters tab.

async function dessinerPersonnages(numero, depuis) {
  const personnages = await invoke('personnages_courts', {});
  if (numero !== dessin) return;
  if (!personnages.some((p) => p.id === choisi)) choisi = null;
  if (choisi === null && personnages.length > 0) choisi = personnages[0].id;
  const id = choisi;
  const colonne = () => [
    listeCartes(personnages, id, (autre) => (choisi = autre)),
    champAjout('inspecteur.nouveau_personnage', { commande: 'ajouter_personnage', args: {} }, (nouveau) => (choisi = nouveau)),
  ];
  if (id === null) {
    cadre(`personnage:${id}`, depuis, ...colonne(), [element('p', 'aide', t('bible.vide'))]);
    return;
  }
  // What was typed while the lists loaded reaches the book before the card is read (3).
  await enregistrerPersonnage();
  if (numero !== dessin || choisi !== id) return;
  const [personnage, apparitions, relations, etapes] = await Promise.all([
    invoke('lire_personnage', { id }),
    invoke('apparitions', { personnageId: id }),
    invoke('relations_personnage', { personnageId: id }),
    invoke('etapes_arc', { personnageId: id }),
  ]);
  if (numero !== dessin || choisi !== id) return;
  cadre(`personnage:${id}`, depuis, ...colonne(), cartePersonnage(personnage, { apparitions, relations, etapes, personnages }));
}

/**
 * The form of one card's record: `modifie(changement)` copies the changed fields into the record
 * and queues it whole under the target frozen now (1); `arreter()` makes the form inert.
 */
function formulaire(record, queue) {
  const cible = { chemin, id: record.id };
  const depuis = generation;
  let vivant = true;
  return {
    cible,
    cheminCarte: chemin,
    modifie(changement) {
      if (!vivant || depuis !== generation) return;
      Object.assign(record, changement);
      queue.planifier(cible, record);
    },
    arreter() {
      vivant = false;
    },
    vivant: () => vivant && depuis === generation,
  };
}

function cartePersonnage(personnage, { apparitions, relations, etapes, personnages }) {
  const form = formulaire(personnage, file);
  const seule = lectureSeule();
  const champ = (nom, lignes) =>
    champTexte(`bible.${nom}`, personnage[nom], (valeur) => form.modifie({ [nom]: valeur }), { lignes, seule });

  const entete = element('div', 'entete-personnage');
  const droite = element('div', 'identite');
  droite.append(champ('nom'), champNoms('bible.surnoms', personnage, form, seule), champ('role'));
  entete.append(blocImage(personnage, form, seule), droite);

  const deux = element('div', 'deux-colonnes');
  deux.append(champ('motivation', 3), champ('peur', 3));
  const arc = element('div', 'deux-colonnes');
  arc.append(champ('arc_debut'), champ('arc_fin'));

  return [
    entete,
    champ('description', 3),
    champ('passe', 3),
    deux,
    champ('objectif', 3),
    element('h3', '', t('bible.arc')),
    arc,
    blocEtapes(personnage, etapes, form, seule),
    element('h3', '', t('bible.relations')),
    blocRelations(personnage, relations, personnages, form, seule),
    ...blocApparitions(apparitions, 'bible.cochee', 'bible.aucune_apparition'),
    element('h3', '', t('bible.champs_libres')),
    blocChampsLibres(personnage, form, 'bible.champ_nom', seule),
    ligneSuppression('bible.supprimer', () => supprimerPersonnage(personnage, form)),
  ];
}

async function supprimerPersonnage(personnage, form) {
  const oui = await demander(t('bible.supprimer_question', { nom: nomAffiche(personnage.nom) }), t('bible.supprimer'));
  if (!oui || !form.vivant()) return;
  form.arreter();
  file.oublier(form.cible);
  for (const [cle, saisie] of saisies) if (saisie.personnage === personnage.id) saisies.delete(cle);
  try {
    await invoke('supprimer_personnage', { chemin: form.cheminCarte, id: personnage.id });
  } catch (e) {
    erreur(e);
  }
  if (choisi === personnage.id) choisi = null;
  await redessiner();
}

// ---------------------------------------------------------------------------------------------
// Drawing a places or objects tab.

async function dessinerElements(numero, depuis, sorte) {
  const elements = await invoke('elements_courts', { sorte });
  if (numero !== dessin) return;
  let id = elementChoisi[sorte];
  if (!elements.some((e) => e.id === id)) id = null;
  if (id === null && elements.length > 0) id = elements[0].id;
  elementChoisi = { ...elementChoisi, [sorte]: id };
  const choisir = (autre) => (elementChoisi = { ...elementChoisi, [sorte]: autre });
  const colonne = () => [
    listeCartes(elements, id, choisir),
    champAjout(`bible.nouveau_${sorte}`, { commande: 'ajouter_element', args: { sorte } }, choisir),
  ];
  if (id === null) {
    cadre(`${sorte}:${id}`, depuis, ...colonne(), [element('p', 'aide', t(`bible.vide_${sorte}`))]);
    return;
  }
  await enregistrerPersonnage();
  const toujours = () => numero === dessin && onglet === sorte && elementChoisi[sorte] === id;
  if (!toujours()) return;
  const [carte, apparitions] = await Promise.all([invoke('lire_element', { id }), invoke('apparitions_element', { id })]);
  if (!toujours()) return;
  cadre(`${sorte}:${id}`, depuis, ...colonne(), carteElement(carte, sorte, apparitions));
}

function carteElement(carte, sorte, apparitions) {
  const form = formulaire(carte, fileElement);
  const seule = lectureSeule();
  const entete = element('div', 'entete-personnage');
  const droite = element('div', 'identite');
  droite.append(
    champTexte('bible.nom', carte.nom, (nom) => form.modifie({ nom }), { seule }),
    champNoms('bible.autres_noms', carte, form, seule),
  );
  entete.append(blocImage(carte, form, seule), droite);
  return [
    entete,
    champTexte('bible.description', carte.description, (description) => form.modifie({ description }), { lignes: 6, seule }),
    ...blocApparitions(apparitions, `bible.choisi_${sorte}`, `bible.aucune_apparition_${sorte}`),
    element('h3', '', t('bible.champs_libres')),
    blocChampsLibres(carte, form, `bible.champ_nom_${sorte}`, seule),
    ligneSuppression(`bible.supprimer_${sorte}`, () => supprimerElement(carte, sorte, form)),
  ];
}

async function supprimerElement(carte, sorte, form) {
  const oui = await demander(t(`bible.supprimer_question_${sorte}`, { nom: nomAffiche(carte.nom) }), t(`bible.supprimer_${sorte}`));
  if (!oui || !form.vivant()) return;
  form.arreter();
  fileElement.oublier(form.cible);
  try {
    await invoke('supprimer_element', { chemin: form.cheminCarte, id: carte.id });
  } catch (e) {
    erreur(e);
  }
  if (elementChoisi[sorte] === carte.id) elementChoisi = { ...elementChoisi, [sorte]: null };
  await redessiner();
}

// ---------------------------------------------------------------------------------------------
// The parts of a card.

/** A labelled text field (a text area of `lignes` rows, or one line) bound to one field. */
function champTexte(cle, valeur, changer, { lignes, seule }) {
  const etiquette = element('label', 'champ-bible');
  const saisie = nommer(element(lignes ? 'textarea' : 'input'), cle);
  if (lignes) saisie.rows = lignes;
  else {
    saisie.type = 'text';
    saisie.autocomplete = 'off';
  }
  saisie.value = valeur;
  saisie.disabled = seule;
  saisie.setAttribute('aria-label', t(cle));
  saisie.addEventListener('input', () => changer(saisie.value));
  etiquette.append(element('span', 'libelle', t(cle)), saisie);
  return etiquette;
}

/** Names separated by commas, each trimmed, the empty ones dropped. */
function lireNoms(texte) {
  return texte
    .split(',')
    .map((nom) => nom.trim())
    .filter((nom) => nom !== '');
}

/** The nicknames (or other names) as one field, stored as `surnoms`. */
function champNoms(cle, record, form, seule) {
  return champTexte(cle, record.surnoms.join(', '), (texte) => form.modifie({ surnoms: lireNoms(texte) }), { seule });
}

/** The picture, the button that chooses one and the one that removes it. */
function blocImage(record, form, seule) {
  const bloc = element('div', 'image-personnage');
  // Only a picture made by this screen is shown: the page fetches no address found in a book.
  if (typeof record.image === 'string' && record.image.startsWith('data:image/')) {
    const image = element('img');
    image.src = record.image;
    image.alt = nomAffiche(record.nom);
    bloc.append(image);
  } else {
    bloc.append(element('div', 'sans-image'));
  }
  const choisir = choixImage(seule, async (fichier) => {
    let image;
    try {
      image = await reduireImage(fichier);
    } catch (e) {
      erreur(e);
      return;
    }
    form.modifie({ image });
    await redessiner();
  });
  const retirer = nommer(bouton(t('bible.retirer_image'), 'discret'), 'retirer-image');
  retirer.disabled = seule || !record.image;
  retirer.addEventListener('click', () => {
    form.modifie({ image: null });
    redessiner();
  });
  bloc.append(...choisir, retirer);
  return bloc;
}

/**
 * A hidden file input for pictures and the button that opens it (the native input would show its
 * texts in the system's language). `appeler` receives the chosen file.
 */
function choixImage(seule, appeler) {
  const entree = element('input');
  entree.type = 'file';
  entree.accept = 'image/*';
  entree.hidden = true;
  entree.tabIndex = -1;
  entree.disabled = seule;
  entree.addEventListener('change', () => {
    const fichier = entree.files?.[0];
    entree.value = '';
    if (fichier) appeler(fichier);
  });
  const b = nommer(bouton(t('bible.choisir_image')), 'choisir-image');
  b.disabled = seule;
  b.addEventListener('click', () => entree.click());
  return [entree, b];
}

/**
 * The picture as it is stored: at most 512 pixels on its longer side (never enlarged, never
 * under one pixel on either side), as a JPEG data URL of quality 0.85. Transparent parts come
 * out white, as on paper, where JPEG would make them black. A file that cannot be decoded as a
 * picture fails with `bible.image_illisible`.
 *
 * @param {Blob} fichier
 * @returns {Promise<string>}
 */
async function reduireImage(fichier) {
  const illisible = () => new Error(t('bible.image_illisible'));
  const adresse = URL.createObjectURL(fichier);
  try {
    const image = new Image();
    image.src = adresse;
    try {
      await image.decode();
    } catch {
      throw illisible();
    }
    const { naturalWidth: largeur, naturalHeight: hauteur } = image;
    if (!(largeur > 0 && hauteur > 0)) throw illisible();
    const r = Math.min(1, COTE_IMAGE / Math.max(largeur, hauteur));
    const toile = document.createElement('canvas');
    toile.width = Math.max(1, Math.round(largeur * r));
    toile.height = Math.max(1, Math.round(hauteur * r));
    const dessin2d = toile.getContext('2d');
    if (!dessin2d) throw illisible();
    dessin2d.fillStyle = '#ffffff';
    dessin2d.fillRect(0, 0, toile.width, toile.height);
    dessin2d.drawImage(image, 0, 0, toile.width, toile.height);
    const url = toile.toDataURL('image/jpeg', QUALITE_IMAGE);
    if (!url.startsWith('data:image/jpeg')) throw illisible();
    return url;
  } finally {
    URL.revokeObjectURL(adresse);
  }
}

/** The scenes of the book in reading order: the leaves at the book's last level. */
function scenesDuLivre() {
  const { livre, liste } = etatAtelier();
  if (!livre) return [];
  return feuilles(construireArbre(liste ?? []), livre.niveaux - 1);
}

/** Keeps a relation's or a step's change until the next sending (2). */
function garder(cle, personnage, commande, args) {
  saisies.set(cle, { personnage, commande, args });
}

/** A change kept under `cle` is sent now, and the view drawn again from the book. */
async function envoyerMaintenant(cle) {
  if (!saisies.has(cle)) return;
  await enregistrerPersonnage();
  await redessiner();
}

/** The "×" of a relation or arc step row: forgets the row's unsent change and deletes it. */
function boutonSupprimer(form, cle, cleTexte, seule, commande, id) {
  const supprimer = nommer(bouton('×', 'discret supprimer'), `${cle}-supprimer`);
  supprimer.title = t(cleTexte);
  supprimer.setAttribute('aria-label', t(cleTexte));
  supprimer.disabled = seule;
  supprimer.addEventListener('click', () => {
    saisies.delete(cle);
    action(form.cheminCarte, commande, { id });
  });
  return supprimer;
}

function blocEtapes(personnage, etapes, form, seule) {
  const bloc = element('div', 'etapes-arc');
  const scenes = scenesDuLivre();
  const { liste = [], sceneId } = etatAtelier();
  for (const etape of etapes) {
    const cle = `etape-${etape.id}`;
    const ligne = element('div', 'ligne-bible');
    const choix = nommer(element('select'), `${cle}-scene`);
    choix.setAttribute('aria-label', t('bible.scene'));
    choix.disabled = seule;
    const offertes = scenes.some((s) => s.id === etape.noeud_id)
      ? scenes
      : // A step on a node that is not a scene keeps its node among the choices.
        [liste.find((n) => n.id === etape.noeud_id) ?? { id: etape.noeud_id, titre: '' }, ...scenes];
    for (const scene of offertes) {
      const option = element('option', '', scene.titre);
      option.value = String(scene.id);
      choix.append(option);
    }
    choix.value = String(etape.noeud_id);
    const note = nommer(element('input'), `${cle}-note`);
    note.type = 'text';
    note.autocomplete = 'off';
    note.value = etape.note;
    note.placeholder = t('bible.note_arc');
    note.setAttribute('aria-label', t('bible.note_arc'));
    note.disabled = seule;
    const noter = () => {
      if (!form.vivant()) return;
      garder(cle, personnage.id, 'modifier_etape_arc', { chemin: form.cheminCarte, id: etape.id, noeudId: Number(choix.value), note: note.value });
    };
    note.addEventListener('input', noter);
    note.addEventListener('change', () => envoyerMaintenant(cle));
    choix.addEventListener('change', () => {
      noter();
      envoyerMaintenant(cle);
    });
    const ouvrir = nommer(bouton('→', 'discret'), `${cle}-ouvrir`);
    ouvrir.title = t('bible.ouvrir_scene');
    ouvrir.setAttribute('aria-label', t('bible.ouvrir_scene'));
    ouvrir.addEventListener('click', () => ouvrirScene(Number(choix.value)));
    const supprimer = boutonSupprimer(form, cle, 'bible.supprimer_etape', seule, 'supprimer_etape_arc', etape.id);
    ligne.append(choix, note, ouvrir, supprimer);
    bloc.append(ligne);
  }
  const ajouter = nommer(bouton(t('bible.ajouter_etape'), 'discret ajouter'), 'ajouter-etape');
  ajouter.disabled = seule || scenes.length === 0;
  ajouter.addEventListener('click', () => {
    const ici = scenes.find((s) => s.id === sceneId) ?? scenes[0];
    if (!ici) return;
    // One step per click, even when a second click comes before the drawing.
    ajouter.disabled = true;
    action(form.cheminCarte, 'ajouter_etape_arc', { personnageId: personnage.id, noeudId: ici.id, note: '' });
  });
  bloc.append(ajouter);
  return bloc;
}

function blocRelations(personnage, relations, personnages, form, seule) {
  const bloc = element('div', 'relations');
  const noms = new Map(personnages.map((p) => [p.id, p.nom]));
  for (const relation of relations) {
    const cle = `relation-${relation.id}`;
    const autre = relation.a_id === personnage.id ? relation.b_id : relation.a_id;
    const ligne = element('div', 'ligne-bible');
    const lien = saisieDeLigne(`${cle}-type`, relation.type_relation, 'bible.type_relation', seule);
    const details = saisieDeLigne(`${cle}-description`, relation.description, 'bible.description_relation', seule);
    for (const saisie of [lien, details]) {
      saisie.addEventListener('input', () => {
        if (!form.vivant()) return;
        garder(cle, personnage.id, 'modifier_relation', {
          chemin: form.cheminCarte,
          relation: { ...relation, type_relation: lien.value, description: details.value },
        });
      });
      saisie.addEventListener('change', () => envoyerMaintenant(cle));
    }
    const supprimer = boutonSupprimer(form, cle, 'bible.supprimer_relation', seule, 'supprimer_relation', relation.id);
    ligne.append(element('b', 'autre', nomAffiche(noms.get(autre) ?? '')), lien, details, supprimer);
    bloc.append(ligne);
  }

  const autres = personnages.filter((p) => p.id !== personnage.id);
  const ajout = element('div', 'ligne-bible');
  const avec = nommer(element('select'), 'relation-avec');
  avec.setAttribute('aria-label', t('bible.avec'));
  for (const p of autres) {
    const option = element('option', '', nomAffiche(p.nom));
    option.value = String(p.id);
    avec.append(option);
  }
  const ajouter = nommer(bouton(t('bible.ajouter_relation'), 'discret ajouter'), 'ajouter-relation');
  avec.disabled = ajouter.disabled = seule || autres.length === 0;
  ajouter.addEventListener('click', () => {
    if (avec.value === '') return;
    ajouter.disabled = true;
    action(form.cheminCarte, 'ajouter_relation', { a: personnage.id, b: Number(avec.value), typeRelation: '', description: '' });
  });
  ajout.append(avec, ajouter);
  bloc.append(ajout);
  return bloc;
}

/** Shows the writing view with that scene; a failure is reported. */
function ouvrirScene(id) {
  Promise.resolve()
    .then(() => ctx?.ouvrir(id))
    .catch(erreur);
}

/** The heading with the count, then the scenes that link or name the card, or the empty text. */
function blocApparitions(apparitions, cleCochee, cleVide) {
  const titre = element('h3', '', t('bible.apparitions', { n: nombre(apparitions.length) }));
  if (apparitions.length === 0) return [titre, element('p', 'doux', t(cleVide))];
  const liste = element('ul', 'apparitions');
  for (const a of apparitions) {
    const li = element('li');
    const lien = nommer(bouton(a.titre, 'lien'), `apparition-${a.noeud_id}`);
    lien.addEventListener('click', () => ouvrirScene(a.noeud_id));
    const details = [];
    if (a.cochee) details.push(t(cleCochee));
    if (a.mentions > 0) details.push(t('bible.nomme', { n: nombre(a.mentions) }));
    li.append(lien);
    if (details.length > 0) li.append(element('span', 'doux', ` — ${details.join(' · ')}`));
    liste.append(li);
  }
  return [titre, liste];
}

/**
 * One row per free field: label, value and "×"; then the add button. A row writes into its own
 * entry of the record, found again by identity, so a row removed meanwhile cannot shift another.
 */
function blocChampsLibres(record, form, cleNom, seule) {
  const bloc = element('div', 'champs-libres');
  record.champs_libres.forEach((champ, i) => {
    const ligne = element('div', 'ligne-bible');
    const nom = saisieDeLigne(`libre-${i}-nom`, champ.nom, cleNom, seule);
    const valeur = saisieDeLigne(`libre-${i}-valeur`, champ.valeur, 'bible.champ_valeur', seule);
    for (const saisie of [nom, valeur]) {
      saisie.addEventListener('input', () => {
        champ.nom = nom.value;
        champ.valeur = valeur.value;
        form.modifie({ champs_libres: record.champs_libres });
      });
    }
    const supprimer = nommer(bouton('×', 'discret supprimer'), `libre-${i}-supprimer`);
    supprimer.title = t('bible.supprimer_champ');
    supprimer.setAttribute('aria-label', t('bible.supprimer_champ'));
    supprimer.disabled = seule;
    supprimer.addEventListener('click', () => {
      form.modifie({ champs_libres: record.champs_libres.filter((c) => c !== champ) });
      redessiner();
    });
    ligne.append(nom, valeur, supprimer);
    bloc.append(ligne);
  });
  const ajouter = nommer(bouton(t('bible.ajouter_champ'), 'discret ajouter'), 'ajouter-champ');
  ajouter.disabled = seule;
  ajouter.addEventListener('click', () => {
    const n = record.champs_libres.length;
    form.modifie({ champs_libres: [...record.champs_libres, { nom: '', valeur: '' }] });
    // The new row's label takes the focus once drawn.
    redessiner().then(() => {
      if (document.activeElement === document.body || vue().contains(document.activeElement))
        vue().querySelector(`[data-cle="libre-${n}-nom"]`)?.focus();
    });
  });
  bloc.append(ajouter);
  return bloc;
}

function ligneSuppression(cle, supprimer) {
  const ligne = element('div', 'actions');
  const b = nommer(bouton(t(cle), 'discret danger'), 'supprimer-carte');
  b.disabled = lectureSeule();
  b.addEventListener('click', supprimer);
  ligne.append(element('span', 'espace'), b);
  return ligne;
}
