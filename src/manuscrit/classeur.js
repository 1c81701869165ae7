// The binder: the manuscript tree of the open book in the workshop's left column.
//
// It draws and reads gestures, nothing more. Every change (choose, add, rename, move, delete,
// merge) is handed to the workshop through the actions of the drawing state, and the workshop
// answers by calling `dessinerClasseur` again with the reloaded tree. The binder never sends a
// command and never checks whether the book is read-only: the workshop ignores what it must, and
// the style sheet hides the add buttons.
//
// What the module keeps:
//   etat      the last drawing state: { liste, livre, sceneId, actions }, replaced at every draw
//   replies   the ids of folded containers, for the life of the page (across books too)
//   glisse    the id of the row being dragged, or null
//   lignes    what the last draw made, by node id: its row element, its branch and the text of
//             what the row shows; a draw whose rows sit where the last one's did only makes
//             again the rows whose look changed
//   renommage the title field of a renaming in progress, or null; a redraw carries it over to
//             the new row, so that a save landing meanwhile does not throw the typing away
//
// A row is a `li` (role treeitem) holding the `div.ligne` that takes the focus, carries data-id
// and data-niveau and is dragged, then, when it has children and is not folded, a `ul` (role
// group) of the children's rows. Folded children are not drawn at all, so the rows in the page are
// exactly the visible ones. All listeners sit once on the tree element and find their row from
// the event's target.

import { $ } from '../commun/pont.js';
import { ouvrirMenuContextuel } from '../commun/dom.js';
import { locale, t, vocabulaire } from '../commun/i18n.js';
import { cibleClavier, cibleDeDepot, construireArbre, totalMots } from './arbre.js';

// Pixels of indentation: the first level's, then one step per level.
const RETRAIT = 8;
const RETRAIT_NIVEAU = 14;

// The room the context menu needs inside the window, in pixels.
const MENU_LARGEUR = 200;
const MENU_HAUTEUR = 160;

const MARQUES = ['avant', 'apres', 'dans'];

let etat = { liste: [], livre: null, sceneId: null, actions: {} };
const replies = new Set();
let glisse = null;
let lignes = new Map();
// The shape of the last draw (its rows' ids and parents in order, and which show their children).
let formeDessinee = '';
let renommage = null;
let marquee = null;
let fermerMenu = null;

// Set while a redraw takes the rows out of the page: a renaming field leaving with them has not
// been left by the author.
let enRedessin = false;

const arbre = $('arbre');
const ajouts = $('ajouts');

let chiffres = null;
let localeDesChiffres = null;

/** Numbers in the interface's language; the formatter is made again when the language changes. */
function formater(n) {
  if (localeDesChiffres !== locale()) {
    localeDesChiffres = locale();
    chiffres = new Intl.NumberFormat(localeDesChiffres);
  }
  return chiffres.format(n);
}

const niveauScene = () => (etat.livre?.niveaux ?? 1) - 1;
const nomDuNiveau = (niveau) => vocabulaire(etat.livre?.genre ?? '', niveau);

/** A container has children, or sits above the scene level (an emptied chapter stays one). */
const estConteneur = (branche) => branche.enfants.length > 0 || branche.niveau < niveauScene();

// ---------------------------------------------------------------------------------------------
// Drawing

/**
 * Draws the binder anew for a drawing state `{ liste, livre, sceneId, actions }`: the tree from
 * the `LigneArbre` rows and the add buttons of the book's levels. The row that had the focus gets
 * it back when its node is still drawn.
 *
 * @param {{ liste: object[], livre: object, sceneId: number|null, actions: object }} nouvelEtat
 */
export function dessinerClasseur(nouvelEtat) {
  etat = { liste: [], livre: null, sceneId: null, actions: {}, ...nouvelEtat };

  const focus = idDeLaLigne(document.activeElement);
  const champ = renommage;
  const visibles = [];
  for (const branche of construireArbre(etat.liste)) parcourir(branche, visibles);
  const forme = visibles.map((v) => `${v.branche.id}:${v.branche.parent_id}:${v.groupe ? 1 : 0}`).join(',');
  enRedessin = true;
  try {
    if (forme === formeDessinee && lignes.size === visibles.length) retoucher(visibles);
    else refaire(visibles);
  } finally {
    enRedessin = false;
  }
  formeDessinee = forme;

  if (champ && lignes.has(champ.idNoeud)) reposerChamp(champ);
  else {
    renommage = null;
    if (focus !== null) lignes.get(focus)?.ligne.focus();
  }
  dessinerAjouts();
}

/**
 * The visible rows under a branch, in reading order: each with its branch, whether it is a
 * container, whether it is unfolded, whether its children are drawn (`groupe`), and the text of
 * everything its row shows (`apparence`), so that a redraw can tell which rows changed.
 */
function parcourir(branche, visibles) {
  const conteneur = estConteneur(branche);
  const ouvert = conteneur && !replies.has(branche.id);
  const groupe = ouvert && branche.enfants.length > 0;
  const titre = branche.titre === '' || branche.titre == null ? nomDuNiveau(branche.niveau) : branche.titre;
  const total = formater(totalMots(branche));
  const mots = branche.objectif == null ? total : t('classeur.objectif', { mots: total, objectif: formater(branche.objectif) });
  const actif = branche.id === etat.sceneId;
  const apparence = JSON.stringify([conteneur, ouvert, actif, branche.niveau, titre, mots, branche.couleur, branche.statut]);
  visibles.push({ branche, conteneur, ouvert, groupe, titre, mots, actif, apparence });
  if (groupe) for (const enfant of branche.enfants) parcourir(enfant, visibles);
}

/** The tree built anew from the visible rows (their order is the reading order). */
function refaire(visibles) {
  lignes = new Map();
  const racine = document.createDocumentFragment();
  // The `ul` that receives the next rows, by the id of their parent.
  const groupes = new Map();
  for (const v of visibles) {
    const item = document.createElement('li');
    item.setAttribute('role', 'treeitem');
    const ligne = construireLigne(v, item);
    item.append(ligne);
    (groupes.get(v.branche.parent_id) ?? racine).append(item);
    if (v.groupe) {
      const groupe = document.createElement('ul');
      groupe.setAttribute('role', 'group');
      item.append(groupe);
      groupes.set(v.branche.id, groupe);
    }
    lignes.set(v.branche.id, { ligne, branche: v.branche, conteneur: v.conteneur, apparence: v.apparence });
  }
  arbre.replaceChildren(racine);
}

/**
 * The same rows in the same places as the last draw: only the rows whose look changed are made
 * again (after a save, the scene's and its parents' word counts). A long book's tree is then
 * redrawn in a few rows instead of thousands.
 */
function retoucher(visibles) {
  for (const v of visibles) {
    const avant = lignes.get(v.branche.id);
    if (avant.apparence === v.apparence) {
      avant.branche = v.branche;
      continue;
    }
    const item = avant.ligne.parentElement;
    const ligne = construireLigne(v, item);
    avant.ligne.replaceWith(ligne);
    lignes.set(v.branche.id, { ligne, branche: v.branche, conteneur: v.conteneur, apparence: v.apparence });
  }
}

function idDeLaLigne(el) {
  if (!arbre.contains(el)) return null;
  const ligne = el.closest('.ligne');
  return ligne ? Number(ligne.dataset.id) : null;
}

/** The row of a visible branch; sets the states its `li` carries. */
function construireLigne({ branche, conteneur, ouvert, titre, mots: texteMots, actif }, item) {
  if (conteneur) item.setAttribute('aria-expanded', String(ouvert));
  else item.removeAttribute('aria-expanded');
  if (actif) item.setAttribute('aria-selected', 'true');
  else item.removeAttribute('aria-selected');

  const ligne = document.createElement('div');
  ligne.className = actif ? 'ligne actif' : 'ligne';
  ligne.dataset.id = branche.id;
  ligne.dataset.niveau = branche.niveau;
  ligne.tabIndex = 0;
  ligne.draggable = true;
  ligne.style.paddingLeft = `${RETRAIT + RETRAIT_NIVEAU * branche.niveau}px`;

  const fleche = document.createElement('span');
  fleche.className = 'fleche';
  fleche.setAttribute('aria-hidden', 'true');
  fleche.textContent = conteneur ? (ouvert ? '▾' : '▸') : '';
  ligne.append(fleche);

  if (!conteneur) ligne.append(pastille(branche));

  const nom = document.createElement('span');
  nom.className = 'titre';
  nom.textContent = titre;

  const mots = document.createElement('span');
  mots.className = 'mots';
  mots.textContent = texteMots;
  ligne.append(nom, mots);
  return ligne;
}

/** The colour and status dot of a scene row. */
function pastille(branche) {
  const point = document.createElement('span');
  point.className = `pastille-classeur couleur-${branche.couleur || 'aucune'} statut-${branche.statut}`;
  point.title = t(`statut.${branche.statut}`);
  return point;
}

/** One add button per level, the scenes' first. */
function dessinerAjouts() {
  const boutons = [];
  for (let niveau = niveauScene(); niveau >= 0; niveau--) {
    const nom = nomDuNiveau(niveau);
    const bouton = document.createElement('button');
    bouton.type = 'button';
    bouton.className = 'discret';
    bouton.textContent = t('classeur.ajouter', { nom });
    bouton.title = t('classeur.ajouter_aide', { nom });
    bouton.addEventListener('click', () => etat.actions.ajouter?.(niveau));
    boutons.push(bouton);
  }
  ajouts.replaceChildren(...boutons);
}

const redessiner = () => dessinerClasseur(etat);

/** True while a row's title field is open: what is typed belongs to it. */
export const renommageEnCours = () => renommage !== null;

function basculer(id) {
  if (replies.has(id)) replies.delete(id);
  else replies.add(id);
  redessiner();
}

// ---------------------------------------------------------------------------------------------
// Renaming in place

/** Puts a title field in place of a row's title. Nothing when the row is not drawn. */
function renommer(id) {
  const trouvee = lignes.get(id);
  if (!trouvee || renommage) return;
  const { ligne, branche } = trouvee;
  const champ = document.createElement('input');
  champ.type = 'text';
  champ.className = 'renommer';
  champ.autocomplete = 'off';
  champ.setAttribute('aria-label', t('classeur.renommer'));
  champ.value = branche.titre ?? '';
  champ.idNoeud = id;

  let fini = false;
  const finir = (valider) => {
    if (fini) return;
    fini = true;
    renommage = null;
    // Its row holds the field: the next draw makes it again, whatever the workshop answers.
    const entree = lignes.get(id);
    if (entree) entree.apparence = null;
    const ancien = lignes.get(id)?.branche.titre ?? branche.titre ?? '';
    const nouveau = champ.value.trim();
    if (valider && nouveau !== '' && nouveau !== ancien) etat.actions.renommer?.(id, nouveau);
    else redessiner();
  };
  champ.addEventListener('keydown', (ev) => {
    ev.stopPropagation();
    if (ev.key === 'Enter') {
      ev.preventDefault();
      finir(true);
    } else if (ev.key === 'Escape') {
      ev.preventDefault();
      finir(false);
    }
  });
  champ.addEventListener('blur', () => {
    if (!enRedessin) finir(true);
  });
  for (const type of ['click', 'mousedown', 'contextmenu']) {
    champ.addEventListener(type, (ev) => ev.stopPropagation());
  }

  renommage = champ;
  reposerChamp(champ);
  champ.select();
}

/** Places the renaming field in its row (after a redraw that made it again, the new one) and focuses it. */
function reposerChamp(champ) {
  const { ligne } = lignes.get(champ.idNoeud);
  ligne.draggable = false;
  // A row that the redraw kept still holds the field.
  if (!ligne.contains(champ)) ligne.querySelector('.titre').replaceWith(champ);
  champ.focus();
}

// ---------------------------------------------------------------------------------------------
// Gestures on the rows

/** Alt+Up or Alt+Down: the move `cibleClavier` gives, when there is one. */
function deplacerClavier(id, sens) {
  const cible = cibleClavier(etat.liste, id, sens);
  if (cible) etat.actions.deplacer?.(id, cible);
}

function ouvrirOuBasculer(id) {
  const trouvee = lignes.get(id);
  if (!trouvee) return;
  if (trouvee.conteneur) basculer(id);
  else etat.actions.choisir?.(id);
}

/** The row (`div.ligne`) an event happened on, or null. */
const ligneDe = (ev) => (ev.target instanceof Element ? ev.target.closest('.ligne') : null);

// A double click is read from the second click's count, not from the `dblclick` event: the first
// click redraws the row (a fold, or the workshop opening the scene), and the browser sends no
// `dblclick` when the two presses fall on different elements.
function surClic(ev) {
  const ligne = ligneDe(ev);
  if (!ligne) return;
  const id = Number(ligne.dataset.id);
  ouvrirOuBasculer(id);
  if (ev.detail === 2) renommer(id);
}

function surMenu(ev) {
  const ligne = ligneDe(ev);
  if (!ligne) return;
  ev.preventDefault();
  ouvrirMenu(Number(ligne.dataset.id), ev.clientX, ev.clientY);
}

/** Focuses the visible row `pas` places after (or before) `ligne`. */
function focaliserVoisine(ligne, pas) {
  const visibles = [...arbre.querySelectorAll('.ligne')];
  visibles[visibles.indexOf(ligne) + pas]?.focus();
}

function surTouche(ev) {
  const ligne = ligneDe(ev);
  if (!ligne || ev.target !== ligne) return;
  const id = Number(ligne.dataset.id);
  const { conteneur } = lignes.get(id) ?? {};
  const plie = replies.has(id);
  const fleche = ev.key === 'ArrowUp' || ev.key === 'ArrowDown';
  if (ev.altKey && fleche) deplacerClavier(id, ev.key === 'ArrowUp' ? -1 : 1);
  else if (ev.altKey || ev.ctrlKey || ev.metaKey) return;
  else if (fleche) focaliserVoisine(ligne, ev.key === 'ArrowUp' ? -1 : 1);
  else if (ev.key === 'ArrowLeft') {
    if (conteneur && !plie) basculer(id);
  } else if (ev.key === 'ArrowRight') {
    if (conteneur && plie) basculer(id);
  } else if (ev.key === 'Enter' || ev.key === ' ') ouvrirOuBasculer(id);
  else if (ev.key === 'F2') renommer(id);
  else if (ev.key === 'Delete') etat.actions.supprimer?.(id);
  else return;
  ev.preventDefault();
}

// ---------------------------------------------------------------------------------------------
// Drag and drop

/** Where a drop on `ligne` would go: "dans" one level under it, else its upper or lower half. */
function position(ev, ligne) {
  const dessous = lignes.get(Number(ligne.dataset.id))?.branche;
  const dessus = lignes.get(glisse)?.branche ?? etat.liste.find((n) => n.id === glisse);
  if (dessous && dessus && dessus.niveau === dessous.niveau + 1) return 'dans';
  const cadre = ligne.getBoundingClientRect();
  return ev.clientY < cadre.top + cadre.height / 2 ? 'avant' : 'apres';
}

function effacerMarques() {
  marquee?.classList.remove(...MARQUES);
  marquee = null;
}

function surDebutGlisse(ev) {
  const ligne = ligneDe(ev);
  if (!ligne) return;
  glisse = Number(ligne.dataset.id);
  ev.dataTransfer.effectAllowed = 'move';
  ev.dataTransfer.setData('text/plain', String(glisse));
  ligne.classList.add('glisse');
}

function surSurvol(ev) {
  const ligne = ligneDe(ev);
  if (!ligne || glisse === null) return;
  const ou = position(ev, ligne);
  if (!cibleDeDepot(etat.liste, glisse, Number(ligne.dataset.id), ou)) {
    if (marquee === ligne) effacerMarques();
    return;
  }
  ev.preventDefault();
  ev.dataTransfer.dropEffect = 'move';
  if (marquee !== ligne) effacerMarques();
  marquee = ligne;
  ligne.classList.remove(...MARQUES);
  ligne.classList.add(ou);
}

function surSortie(ev) {
  const ligne = ligneDe(ev);
  // Passing from the row onto one of its own children is not leaving it.
  if (!ligne || ligne.contains(ev.relatedTarget)) return;
  ligne.classList.remove(...MARQUES);
  if (marquee === ligne) marquee = null;
}

function surDepot(ev) {
  const ligne = ligneDe(ev);
  if (!ligne || glisse === null) return;
  ev.preventDefault();
  const id = glisse;
  const cible = cibleDeDepot(etat.liste, id, Number(ligne.dataset.id), position(ev, ligne));
  finirGlisse();
  if (cible) etat.actions.deplacer?.(id, cible);
}

function finirGlisse() {
  effacerMarques();
  if (glisse !== null) lignes.get(glisse)?.ligne.classList.remove('glisse');
  glisse = null;
}

// ---------------------------------------------------------------------------------------------
// Context menu

/** Opens the context menu of a node at a point of the window, kept inside the window. */
function ouvrirMenu(id, x, y) {
  fermerMenu?.();
  const scene = !lignes.get(id)?.conteneur;
  const entrees = [
    ['classeur.renommer', () => renommer(id)],
    ['classeur.monter', () => deplacerClavier(id, -1)],
    ['classeur.descendre', () => deplacerClavier(id, 1)],
    ...(scene ? [['decoupe.fusionner_suivante', () => etat.actions.fusionner?.(id)]] : []),
    ['classeur.supprimer', () => etat.actions.supprimer?.(id)],
  ];

  fermerMenu = ouvrirMenuContextuel({
    etiquette: lignes.get(id)?.branche.titre || nomDuNiveau(lignes.get(id)?.branche.niveau ?? 0),
    entrees: entrees.map(([cle, faire]) => [t(cle), faire]),
    parent: arbre.closest('.classeur'),
    gauche: Math.max(0, Math.min(x, innerWidth - MENU_LARGEUR)),
    haut: Math.max(0, Math.min(y, innerHeight - MENU_HAUTEUR)),
    apresEchap: () => lignes.get(id)?.ligne.focus(),
    horsTabulation: true,
  });
}

// ---------------------------------------------------------------------------------------------
// The tree's listeners, once for the page: the rows come and go, the tree element stays.

arbre.addEventListener('click', surClic);
arbre.addEventListener('contextmenu', surMenu);
arbre.addEventListener('keydown', surTouche);
arbre.addEventListener('dragstart', surDebutGlisse);
arbre.addEventListener('dragover', surSurvol);
arbre.addEventListener('dragleave', surSortie);
arbre.addEventListener('drop', surDepot);
arbre.addEventListener('dragend', finirGlisse);
