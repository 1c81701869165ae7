// The workshop's row of views: writing, corkboard, plot grid, bible, notes, statistics and
// continuous reading.
//
// The module owns the tab row and the views' sections. It draws three views itself (the
// corkboard, the plot grid, continuous reading); the writing view belongs to the editor, and the
// bible, notes and statistics screens draw themselves into the sections shown here.
//
// Notes on the design:
//
// (1) One drawing at a time. Every drawing takes a number from `dessin`; switching views,
//     redrawing and resetting take a new one, so a drawing that awaits a command or draws in
//     slices checks its number before touching the page and gives up when it is no longer the
//     latest. Nothing of a previous book or a previous view is ever drawn late.
// (2) Long views draw in slices. A corkboard of thousands of cards or the continuous reading of a
//     whole novel would hold the page for seconds if built at once: they are built piece by piece
//     (a column, a heading, a scene), about `TRANCHE_MS` of work at a time, yielding a frame in
//     between, so the first screenful shows at once and the page answers the author throughout.
//     The section carries `aria-busy` while a drawing goes on.
// (3) A redraw keeps the author's place: the section's scroll position and the focused card or
//     scene are taken back as soon as the new drawing has reached them.
// (4) Book text goes into the page as text only: titles and summaries by `textContent`, scene
//     Markdown by walking the editor library's parse tree and creating each element by hand.

import { $, invoke, dialogue, erreur } from '../commun/pont.js';
import { t, vocabulaire, locale } from '../commun/i18n.js';
import { construireArbre, feuilles, enfantsDe, cibleDeDepot } from '../manuscrit/arbre.js';
import { afficherFiche, enregistrerFiche, redessinerFiche } from '../manuscrit/inspecteur.js';
import { grilleFils } from '../bible/intrigues.js';
import { preparerBible, dessinerBible, enregistrerPersonnage, reinitialiserBible } from '../bible/bible.js';
import { preparerNotes, dessinerNotes, enregistrerNote, reinitialiserNotes, dessinerACote } from '../notes/notes.js';
import { preparerStatistiques, dessinerStatistiques } from '../statistiques/statistiques.js';
import { element, bouton } from '../commun/dom.js';

/** The views, in tab order. */
const VUES = Object.freeze(['ecrire', 'tableau', 'intrigues', 'bible', 'notes', 'stats', 'lecture']);

// The longest piece of main-thread work a drawing does before it lets the page paint and answer.
const TRANCHE_MS = 12;

let courante = 'ecrire';
let contexte = null;
let glisseId = null;
let dessin = 0;
// Which drawing each section last began: only that one may clear the section's `aria-busy`.
const proprietaires = new WeakMap();

const onglet = (nom) => $(`onglet-${nom}`);
const section = (nom) => $(`vue-${nom}`);

const nombre = (n) => new Intl.NumberFormat(locale()).format(n);
const etat = () => contexte?.etat() ?? { livre: null, liste: [], sceneId: null };
const estCourant = (numero) => numero === dessin;

// ---------------------------------------------------------------------------------------------
// The interface the workshop calls.

/**
 * Keeps the host's context and wires the tabs and the hosted screens.
 *
 * @param {{ etat: () => { livre: object|null, liste: object[], sceneId: number|null },
 *           ouvrirScene: (id: number) => unknown,
 *           deplacer: (id: number, cible: { parentId: number|null, index: number }) => unknown,
 *           recharger: () => unknown }} ctx
 */
export function preparerVues(ctx) {
  contexte = ctx;
  for (const nom of VUES) onglet(nom)?.addEventListener('click', () => afficherVue(nom));
  preparerGlisser(section('tableau'));
  preparerBible({ etat: ctx.etat, ouvrir });
  preparerStatistiques({ etat: ctx.etat, recharger: ctx.recharger });
  preparerNotes({ etat: ctx.etat, ecrire: () => afficherVue('ecrire') });
}

/** Back to the writing view, nothing of the previous book left on screen. */
export function reinitialiserVues() {
  dessin++;
  courante = 'ecrire';
  glisseId = null;
  montrer();
  for (const nom of VUES) {
    if (nom === 'ecrire') continue;
    const s = section(nom);
    if (!s) continue;
    s.removeAttribute('aria-busy');
    s.scrollTop = 0;
    if (nom === 'stats') s.replaceChildren(...[$('btn-objectifs')].filter(Boolean));
    else s.replaceChildren();
  }
  reinitialiserBible();
  reinitialiserNotes();
}

/**
 * Switches to a view: the bible and the notes send what they hold before they are left.
 *
 * @param {string} nom one of the views' ids
 */
export async function afficherVue(nom) {
  if (!VUES.includes(nom)) return;
  if (courante === 'bible' && nom !== 'bible') {
    await enregistrerPersonnage();
    // A character or a place may have changed under the scene's card.
    await redessinerFiche();
  }
  if (courante === 'notes' && nom !== 'notes') await enregistrerNote();
  courante = nom;
  montrer();
  await rafraichirVue();
}

/** Redraws the current view from the book; resolves once it is drawn (or given up for a newer one). */
export async function rafraichirVue() {
  const numero = ++dessin;
  if (!contexte || !etat().livre) return;
  try {
    await DESSINS[courante](numero);
  } catch (e) {
    await erreur(e);
  }
}

/** Shows the writing view, then the scene `id`. */
export async function ouvrir(id) {
  await afficherVue('ecrire');
  await contexte?.ouvrirScene(id);
}

/** The current view's id. */
export function vueCourante() {
  return courante;
}

const DESSINS = Object.freeze({
  ecrire: () => dessinerACote(),
  tableau: (numero) => dessinerTableau(numero),
  intrigues: (numero) => dessinerIntrigues(numero),
  bible: () => dessinerBible(),
  notes: () => dessinerNotes(),
  stats: () => dessinerStatistiques(),
  lecture: (numero) => dessinerLecture(numero),
});

/** Only the current view's section shows; only its tab is selected. */
function montrer() {
  for (const nom of VUES) {
    const actuelle = nom === courante;
    onglet(nom)?.setAttribute('aria-selected', String(actuelle));
    const s = section(nom);
    if (s) s.hidden = !actuelle;
  }
}

// ---------------------------------------------------------------------------------------------
// Drawing in slices (see (2) and (3) above).

const uneImage = () =>
  new Promise((resoudre) => {
    // A hidden page gets no frames: a plain task then, so the drawing still ends.
    if (document.hidden) setTimeout(resoudre, 0);
    else requestAnimationFrame(() => setTimeout(resoudre, 0));
  });

/**
 * Replaces the content of `racine` by `entete` and then the `nombre` pieces that `fabriquer(i)`
 * appends to the element it is given, a slice at a time. Keeps the scroll position and the focus
 * (an element with the same `data-cle`) of the drawing it replaces.
 *
 * @returns {Promise<boolean>} false when a newer drawing took over before the end
 */
async function dessinerParTranches(racine, numero, entete, nombre, fabriquer) {
  // The place to come back to: the first piece at the top of the view and how far it stood from
  // it. Pieces out of sight take a guessed height (see app.css), so a bare scroll offset would
  // not land on the same text; the piece itself does.
  const haut = racine.getBoundingClientRect().top;
  const repere = racine.scrollTop > 0
    ? [...racine.querySelectorAll('[data-cle]')].find((el) => el.getBoundingClientRect().bottom > haut)
    : undefined;
  const cleRepere = repere?.dataset.cle;
  const ecart = repere ? repere.getBoundingClientRect().top - haut : 0;
  const actif = racine.contains(document.activeElement) ? document.activeElement?.dataset?.cle : undefined;
  let aReprendre = cleRepere !== undefined;
  let aRefocaliser = actif !== undefined;
  const trouver = (cle) => racine.querySelector(`[data-cle="${CSS.escape(cle)}"]`);
  const reprendre = () => {
    const focal = aRefocaliser && trouver(actif);
    if (focal) {
      focal.focus({ preventScroll: true });
      aRefocaliser = false;
    }
    const el = aReprendre && trouver(cleRepere);
    if (el) {
      // Its real height, not a guess: the view may stand inside it.
      el.style.contentVisibility = 'visible';
      racine.scrollTop += el.getBoundingClientRect().top - racine.getBoundingClientRect().top - ecart;
      aReprendre = false;
    }
  };

  const corps = entete();
  racine.replaceChildren(...corps.avant);
  const cible = corps.dans;
  racine.setAttribute('aria-busy', 'true');
  proprietaires.set(racine, numero);
  const finir = () => {
    if (proprietaires.get(racine) === numero) racine.removeAttribute('aria-busy');
  };
  let i = 0;
  while (i < nombre) {
    const debut = performance.now();
    do fabriquer(i++, cible);
    while (i < nombre && performance.now() - debut < TRANCHE_MS);
    reprendre();
    if (i < nombre) {
      await uneImage();
      if (!estCourant(numero)) {
        finir();
        return false;
      }
    }
  }
  finir();
  return true;
}

// ---------------------------------------------------------------------------------------------
// Corkboard.

/**
 * The corkboard's columns in reading order: { noeud (null for the book's one column), titre,
 * parent (the title above it, or null) }.
 */
function colonnesDuTableau(livre, liste) {
  if (livre.niveaux < 2) return [{ noeud: null, titre: livre.titre, parent: null }];
  const niveau = Math.max(0, livre.niveaux - 2);
  const parId = new Map(liste.map((n) => [n.id, n]));
  const colonnes = [];
  const vus = new Set();
  const parcourir = (parentId) => {
    for (const n of enfantsDe(liste, parentId)) {
      if (vus.has(n.id)) continue;
      vus.add(n.id);
      if (n.niveau === niveau) {
        colonnes.push({ noeud: n, titre: n.titre, parent: parId.get(n.parent_id)?.titre ?? null });
      } else if (n.niveau < niveau) parcourir(n.id);
    }
  };
  parcourir(null);
  return colonnes;
}

function carte(n, sceneId) {
  const c = element('div', `carte couleur-${n.couleur || 'aucune'}`);
  if (n.id === sceneId) c.classList.add('actif');
  c.dataset.id = String(n.id);
  c.dataset.cle = `carte:${n.id}`;
  c.tabIndex = 0;
  c.draggable = true;
  c.setAttribute('role', 'button');
  const resume = n.resume
    ? element('p', 'resume', n.resume)
    : element('p', 'resume vide', t('tableau.sans_resume'));
  const pied = element('p', 'pied-carte');
  pied.append(element('span', 'statut-carte', t(`statut.${n.statut}`)), element('span', 'mots', t('atelier.mots', { n: nombre(n.mots ?? 0) })));
  c.append(element('h4', 'titre-carte', n.titre), resume, pied);
  return c;
}

async function dessinerTableau(numero) {
  const racine = section('tableau');
  const { livre, liste, sceneId } = etat();
  const colonnes = colonnesDuTableau(livre, liste);
  if (colonnes.length === 0) {
    racine.replaceChildren(element('p', 'vide', t('tableau.vide')));
    return;
  }
  const entete = () => {
    const tableau = element('div', 'tableau');
    return { avant: [tableau], dans: tableau };
  };
  await dessinerParTranches(racine, numero, entete, colonnes.length, (i, tableau) => {
    const { noeud, titre, parent } = colonnes[i];
    const colonne = element('div', 'colonne');
    colonne.dataset.cle = `colonne:${noeud?.id ?? 'livre'}`;
    if (noeud) colonne.dataset.id = String(noeud.id);
    const tete = element('header', 'tete-colonne');
    if (parent !== null) tete.append(element('p', 'parent-colonne', parent));
    tete.append(element('h3', 'titre-colonne', titre));
    const cartes = element('div', 'cartes');
    for (const n of enfantsDe(liste, noeud ? noeud.id : null)) cartes.append(carte(n, sceneId));
    colonne.append(tete, cartes);
    tableau.append(colonne);
  });
}

const ouvrirCarte = (c) => ouvrir(Number(c.dataset.id));

/** The drop marks' classes. */
const MARQUES = ['avant', 'apres', 'dans'];

function effacerMarques(racine) {
  for (const el of racine.querySelectorAll('.avant, .apres, .dans')) el.classList.remove(...MARQUES);
}

/** Where a drag over `e.target` would land: { element, position, cible } or null. */
function depotSous(e) {
  if (glisseId === null) return null;
  const { liste } = etat();
  const surCarte = e.target.closest?.('.carte');
  if (surCarte) {
    const id = Number(surCarte.dataset.id);
    if (id === glisseId) return null;
    const cadre = surCarte.getBoundingClientRect();
    const position = e.clientY < cadre.top + cadre.height / 2 ? 'avant' : 'apres';
    const cible = cibleDeDepot(liste, glisseId, id, position);
    return cible && { element: surCarte, position, cible };
  }
  const colonne = e.target.closest?.('.colonne');
  if (!colonne?.dataset.id) return null;
  const cible = cibleDeDepot(liste, glisseId, Number(colonne.dataset.id), 'dans');
  return cible && { element: colonne, position: 'dans', cible };
}

/** One set of listeners on the corkboard's section, for every card it will ever hold. */
function preparerGlisser(racine) {
  if (!racine) return;
  racine.addEventListener('click', (e) => {
    const c = e.target.closest('.carte');
    if (c) ouvrirCarte(c);
  });
  racine.addEventListener('keydown', (e) => {
    const c = e.target.closest('.carte');
    if (c && e.key === 'Enter' && e.target === c) {
      e.preventDefault();
      ouvrirCarte(c);
    }
  });
  racine.addEventListener('dragstart', (e) => {
    const c = e.target.closest?.('.carte');
    if (!c) return;
    glisseId = Number(c.dataset.id);
    e.dataTransfer.setData('application/x-korvex-noeud', c.dataset.id);
    e.dataTransfer.setData('text/plain', c.dataset.id);
    e.dataTransfer.effectAllowed = 'move';
    c.classList.add('glisse');
  });
  racine.addEventListener('dragend', () => {
    glisseId = null;
    for (const el of racine.querySelectorAll('.glisse')) el.classList.remove('glisse');
    effacerMarques(racine);
  });
  racine.addEventListener('dragover', (e) => {
    const depot = depotSous(e);
    effacerMarques(racine);
    if (!depot) return;
    e.preventDefault();
    e.dataTransfer.dropEffect = 'move';
    depot.element.classList.add(depot.position);
  });
  racine.addEventListener('dragleave', (e) => {
    if (!racine.contains(e.relatedTarget)) effacerMarques(racine);
  });
  racine.addEventListener('drop', (e) => {
    const depot = depotSous(e);
    const id = glisseId;
    effacerMarques(racine);
    if (!depot) return;
    e.preventDefault();
    glisseId = null;
    contexte?.deplacer(id, depot.cible);
  });
}

// ---------------------------------------------------------------------------------------------
// Plot grid.

async function dessinerIntrigues(numero) {
  const racine = section('intrigues');
  const [fils, liens] = await Promise.all([invoke('fils_intrigue', {}), invoke('liens_fils', {})]);
  if (!estCourant(numero)) return;
  const { livre, liste } = etat();
  const scenes = feuilles(construireArbre(liste), livre.niveaux - 1);
  const lignes = grilleFils(scenes, fils, liens);
  const lectureSeule = Boolean(livre.lecture_seule);
  const actif = racine.contains(document.activeElement) ? document.activeElement?.dataset?.cle : undefined;

  const table = element('table', 'grille-fils');
  const tete = element('tr');
  const coin = element('th', 'nom-fil', t('intrigues.fil'));
  coin.scope = 'col';
  tete.append(coin);
  scenes.forEach((s, i) => {
    const th = element('th', '', String(i + 1));
    th.scope = 'col';
    th.title = s.titre;
    tete.append(th);
  });
  const thead = element('thead');
  thead.append(tete);
  const tbody = element('tbody');
  for (const ligne of lignes) tbody.append(ligneDeFil(ligne, scenes, livre));
  table.append(thead, tbody);

  const defilement = element('div', 'defilement-grille');
  // Scrolls sideways on a long book: the keyboard must be able to reach and scroll it too.
  defilement.tabIndex = 0;
  defilement.setAttribute('role', 'region');
  defilement.setAttribute('aria-label', t('vues.intrigues'));
  defilement.append(table);

  const nouveau = element('input', 'nouveau-fil');
  nouveau.type = 'text';
  nouveau.placeholder = t('inspecteur.nouveau_fil');
  nouveau.setAttribute('aria-label', t('inspecteur.nouveau_fil'));
  nouveau.dataset.cle = 'nouveau-fil';
  nouveau.disabled = lectureSeule;
  let envoi = false;
  nouveau.addEventListener('keydown', async (e) => {
    if (e.key !== 'Enter') return;
    e.preventDefault();
    const nom = nouveau.value.trim();
    // A second Enter while the first is on its way would add the thread twice.
    if (!nom || envoi) return;
    envoi = true;
    try {
      await invoke('ajouter_fil', { chemin: livre.chemin, nom, couleur: '' });
    } catch (erreurAjout) {
      // The name stays in the field, for another try.
      envoi = false;
      await erreur(erreurAjout);
      return;
    }
    await redessinerGrille();
  });

  const ancien = racine.scrollTop;
  racine.replaceChildren(element('p', 'aide', t('intrigues.aide')), defilement, nouveau);
  racine.scrollTop = ancien;
  if (actif !== undefined) racine.querySelector(`[data-cle="${CSS.escape(actif)}"]`)?.focus({ preventScroll: true });
}

/** The grid drawn again when it is still the view shown. */
async function redessinerGrille() {
  if (courante === 'intrigues') await rafraichirVue();
}

function ligneDeFil({ fil, presences, derniere, abandonne }, scenes, livre) {
  const lectureSeule = Boolean(livre.lecture_seule);
  const tr = element('tr');
  if (abandonne) tr.classList.add('abandonne');
  const th = element('th', 'nom-fil');
  th.scope = 'row';
  const nom = element('span', 'nom', fil.nom);
  const tete = element('div', 'tete-fil');
  tete.append(nom);
  if (!lectureSeule) {
    nom.addEventListener('dblclick', () => renommerFil(nom, fil, livre));
    const supprimer = bouton('×', 'discret supprimer-fil');
    supprimer.title = t('intrigues.supprimer');
    supprimer.setAttribute('aria-label', `${t('intrigues.supprimer')} : ${fil.nom}`);
    supprimer.dataset.cle = `supprimer:${fil.id}`;
    supprimer.addEventListener('click', () => supprimerFil(fil, livre));
    tete.append(supprimer);
  }
  th.append(tete);
  if (abandonne) th.append(element('p', 'note-abandon', t('intrigues.abandonne', { titre: scenes[derniere].titre })));
  tr.append(th);

  scenes.forEach((s, i) => {
    const td = element('td');
    const c = bouton('', 'case');
    if (presences[i]) c.classList.add('present');
    c.setAttribute('aria-pressed', String(presences[i]));
    c.setAttribute('aria-label', `${fil.nom} — ${s.titre}`);
    c.title = s.titre;
    c.dataset.cle = `case:${fil.id}:${s.id}`;
    c.disabled = lectureSeule;
    c.addEventListener('click', () => basculerLien(fil.id, s.id, livre));
    td.append(c);
    tr.append(td);
  });
  return tr;
}

/** Links the thread to the scene, or unlinks it, through the scene's whole card. */
async function basculerLien(filId, sceneId, livre) {
  try {
    await enregistrerFiche();
    const fiche = await invoke('lire_fiche', { id: sceneId });
    const fils = fiche.fils ?? [];
    fiche.fils = fils.includes(filId) ? fils.filter((f) => f !== filId) : [...fils, filId];
    await invoke('modifier_fiche', { chemin: livre.chemin, id: sceneId, fiche });
    if (etat().sceneId === sceneId) await afficherFiche(sceneId, { lecture_seule: livre.lecture_seule, chemin: livre.chemin });
    await redessinerGrille();
  } catch (e) {
    await erreur(e);
  }
}

async function supprimerFil(fil, livre) {
  try {
    const oui = await dialogue.ask(t('intrigues.supprimer_question', { nom: fil.nom }), {
      title: t('intrigues.supprimer'),
      kind: 'warning',
      okLabel: t('classeur.supprimer'),
      cancelLabel: t('annuler'),
    });
    if (!oui) return;
    await invoke('supprimer_fil', { chemin: livre.chemin, id: fil.id });
  } catch (e) {
    await erreur(e);
    return;
  }
  await redessinerGrille();
}

/** Puts a field in place of the name; Enter or leaving keeps, Escape drops. */
function renommerFil(nom, fil, livre) {
  const champ = element('input', 'renommer-fil');
  champ.type = 'text';
  champ.value = fil.nom;
  champ.setAttribute('aria-label', fil.nom);
  let fini = false;
  const finir = async (garder) => {
    if (fini) return;
    fini = true;
    const valeur = champ.value.trim();
    if (garder && valeur && valeur !== fil.nom) {
      try {
        await invoke('modifier_fil', { chemin: livre.chemin, id: fil.id, nom: valeur, couleur: fil.couleur });
      } catch (e) {
        await erreur(e);
      }
    }
    await redessinerGrille();
  };
  champ.addEventListener('keydown', (e) => {
    if (e.key === 'Enter' || e.key === 'Escape') {
      e.preventDefault();
      e.stopPropagation();
      finir(e.key === 'Enter');
    }
  });
  champ.addEventListener('blur', () => finir(true));
  nom.replaceWith(champ);
  champ.focus();
  champ.select();
}

// ---------------------------------------------------------------------------------------------
// Continuous reading.

// The editor's Markdown nodes and marks as page elements; anything else keeps only its content.
const BLOCS = Object.freeze({
  paragraph: () => element('p'),
  blockquote: () => element('blockquote'),
  bullet_list: () => element('ul'),
  ordered_list: (n) => {
    const ol = element('ol');
    if (n.attrs.order > 1) ol.start = n.attrs.order;
    return ol;
  },
  list_item: () => element('li'),
  // The reading page's own headings go from 1 to 3: a scene's headings come under them.
  heading: (n) => element(`h${Math.min(6, 3 + (n.attrs.level ?? 1))}`),
  horizontal_rule: () => element('hr'),
  hard_break: () => element('br'),
});
const MARQUES_TEXTE = Object.freeze({ em: 'em', strong: 'strong', code: 'code', link: 'span' });

/** Appends the page elements of a parsed Markdown node's content to `parent`. */
function rendreContenu(noeud, parent) {
  noeud.forEach((enfant) => {
    if (enfant.isText) {
      let el = document.createTextNode(enfant.text);
      for (const m of [...enfant.marks].reverse()) {
        const enveloppe = element(MARQUES_TEXTE[m.type.name] ?? 'span', m.type.name === 'link' ? 'lien' : '');
        enveloppe.append(el);
        el = enveloppe;
      }
      parent.append(el);
    } else if (enfant.type.name === 'code_block') {
      const pre = element('pre');
      pre.append(element('code', '', enfant.textContent));
      parent.append(pre);
    } else if (enfant.type.name === 'image') {
      // An image of the text shows its description: the reading page fetches nothing.
      parent.append(element('span', 'image-texte', enfant.attrs.alt || enfant.attrs.src || ''));
    } else {
      const fabriquer = BLOCS[enfant.type.name];
      const el = fabriquer ? fabriquer(enfant) : element(enfant.isInline ? 'span' : 'div');
      rendreContenu(enfant, el);
      parent.append(el);
    }
  });
}

/** The reading page's pieces in order: headings and scenes, flat. */
function piecesDeLecture(livre, liste) {
  const niveauScene = livre.niveaux - 1;
  const pieces = [];
  const parcourir = (branches) => {
    branches.forEach((b, i) => {
      if (b.niveau < niveauScene) {
        const niveau = b.niveau === 0 && livre.niveaux === 3 ? 2 : 3;
        pieces.push({ id: b.id, titre: b.titre, niveau });
        parcourir(b.enfants);
      } else pieces.push({ scene: b, separee: i > 0 });
    });
  };
  parcourir(construireArbre(liste));
  return pieces;
}

async function dessinerLecture(numero) {
  const racine = section('lecture');
  const textes = await invoke('textes_feuilles', {});
  if (!estCourant(numero)) return;
  const { livre, liste } = etat();
  const texteDe = new Map(textes.map((s) => [s.id, s.texte_md ?? '']));
  const pieces = piecesDeLecture(livre, liste);
  const analyseur = window.KorvexEditeur.markdown.defaultMarkdownParser;
  const scene = vocabulaire(livre.genre, livre.niveaux - 1).toLocaleLowerCase(locale());

  const entete = () => {
    const page = element('article', 'lecture-continue');
    page.append(element('h1', 'titre-livre', livre.titre));
    return { avant: [element('p', 'aide', t('lecture.aide', { scene })), page], dans: page };
  };
  await dessinerParTranches(racine, numero, entete, pieces.length, (i, page) => {
    const piece = pieces[i];
    if (piece.titre !== undefined) {
      const titre = element(`h${piece.niveau}`, 'titre-lecture', piece.titre);
      titre.dataset.cle = `titre:${piece.id}`;
      page.append(titre);
      return;
    }
    const { scene: s, separee } = piece;
    if (separee) page.append(element('p', 'separateur', t('export.separateur')));
    const bloc = element('div', 'scene-lecture');
    bloc.dataset.id = String(s.id);
    bloc.dataset.cle = `scene:${s.id}`;
    bloc.tabIndex = 0;
    bloc.title = t('lecture.ouvrir', { titre: s.titre });
    rendreContenu(analyseur.parse(texteDe.get(s.id) ?? ''), bloc);
    bloc.addEventListener('dblclick', () => ouvrir(s.id));
    bloc.addEventListener('keydown', (e) => {
      if (e.key === 'Enter' && e.target === bloc) {
        e.preventDefault();
        ouvrir(s.id);
      }
    });
    page.append(bloc);
  });
}
