// Pure computations over the manuscript tree, shared by the binder, the views, the workshop and
// the exports. Nothing here touches the page.
//
// A node is a row of `arbre_livre`: { id, parent_id (null at the top), niveau (0 at the top),
// ordre (a real number; siblings sort by it), titre, mots, objectif }; only these fields are
// read. A branch is a copy of a node with `enfants`, the list of its children's branches.
// A move target is { parentId, index }: the new parent's id (null for the top level) and the
// position among the new siblings counted without the moved node, as `deplacer_noeud` takes it.
//
// The lists come from the backend and are trusted to be a tree, but no function throws on an
// inconsistent one: a missing node gives null, a parent id that no node carries has no children,
// and a node is never visited twice on one path (so a repeated id cannot loop).

const parentDe = (n) => n.parent_id ?? null;
const parOrdre = (a, b) => a.ordre - b.ordre;

/** The children of each parent id, sorted by `ordre` (a stable sort keeps list order on ties). */
function indexer(liste) {
  const index = new Map();
  for (const n of liste) {
    const p = parentDe(n);
    if (!index.has(p)) index.set(p, []);
    index.get(p).push(n);
  }
  for (const enfants of index.values()) enfants.sort(parOrdre);
  return index;
}

const trouverNoeud = (liste, id) => liste.find((n) => n.id === id) ?? null;

/**
 * The nodes whose parent is `parentId` (null for the top level), sorted by `ordre`.
 *
 * @param {object[]} liste
 * @param {number|null} parentId
 * @returns {object[]}
 */
export function enfantsDe(liste, parentId) {
  return liste.filter((n) => parentDe(n) === parentId).sort(parOrdre);
}

/**
 * The top-level branches, each with its children's branches, recursively, in `ordre` order.
 *
 * @param {object[]} liste
 * @returns {object[]} branches: copies of the nodes with `enfants`
 */
export function construireArbre(liste) {
  const index = indexer(liste);
  const chemin = new Set();
  const brancher = (n) => {
    chemin.add(n.id);
    const enfants = (index.get(n.id) ?? []).filter((e) => !chemin.has(e.id)).map(brancher);
    chemin.delete(n.id);
    return { ...n, enfants };
  };
  return (index.get(null) ?? []).map(brancher);
}

/**
 * The branches of level `niveauFeuille` in reading order (depth first), without looking below
 * them; with the book's levels minus one, the scenes. A container without a node of that level
 * under it gives nothing.
 *
 * @param {object[]} racines the top-level branches
 * @param {number} niveauFeuille
 * @returns {object[]}
 */
export function feuilles(racines, niveauFeuille) {
  const resultat = [];
  const parcourir = (branches) => {
    for (const b of branches) {
      if (b.niveau === niveauFeuille) resultat.push(b);
      else parcourir(b.enfants ?? []);
    }
  };
  parcourir(racines);
  return resultat;
}

/**
 * The branch whose id is `id` among `racines` and their descendants, depth first in reading
 * order; null when there is none.
 *
 * @param {Array<{ id: number, enfants?: Array }>} racines
 * @param {number} id
 */
export function brancheParId(racines, id) {
  for (const b of racines) {
    if (b.id === id) return b;
    const trouvee = brancheParId(b.enfants ?? [], id);
    if (trouvee) return trouvee;
  }
  return null;
}

/**
 * The words of a branch: the sum over its children, or its own `mots` when it has none.
 *
 * @param {object} branche
 * @returns {number}
 */
export function totalMots(branche) {
  const enfants = branche.enfants ?? [];
  if (enfants.length === 0) return branche.mots ?? 0;
  return enfants.reduce((somme, e) => somme + totalMots(e), 0);
}

/**
 * Where a node dropped on another lands, or null.
 * - "dans": at the end of the target's children, only when the target is exactly one level above.
 * - "avant" / "apres" (any other value counts as "apres"): beside the target among its siblings,
 *   only when both nodes are of the same level.
 *
 * @param {object[]} liste
 * @param {number} idGlisse the dragged node
 * @param {number} idCible the node it was dropped on
 * @param {string} position "avant", "apres" or "dans"
 * @returns {{ parentId: number|null, index: number } | null}
 */
export function cibleDeDepot(liste, idGlisse, idCible, position) {
  const glisse = trouverNoeud(liste, idGlisse);
  const cible = trouverNoeud(liste, idCible);
  if (!glisse || !cible || glisse === cible || idGlisse === idCible) return null;
  if (position === 'dans') {
    if (cible.niveau !== glisse.niveau - 1) return null;
    const enfants = enfantsDe(liste, cible.id).filter((n) => n.id !== idGlisse);
    return { parentId: cible.id, index: enfants.length };
  }
  if (cible.niveau !== glisse.niveau) return null;
  const freres = enfantsDe(liste, parentDe(cible)).filter((n) => n.id !== idGlisse);
  const i = freres.findIndex((n) => n.id === idCible);
  return { parentId: parentDe(cible), index: position === 'avant' ? i : i + 1 };
}

/**
 * The nodes of one level in reading order: depth first from the top by `ordre`, going down only
 * through nodes of the levels above it.
 */
function noeudsDuNiveau(liste, niveau) {
  const index = indexer(liste);
  const resultat = [];
  const vus = new Set();
  const parcourir = (parentId) => {
    for (const n of index.get(parentId) ?? []) {
      if (vus.has(n)) continue;
      vus.add(n);
      if (n.niveau === niveau) resultat.push(n);
      else if (n.niveau < niveau) parcourir(n.id);
    }
  };
  parcourir(null);
  return resultat;
}

/**
 * Where Alt+Up (`sens` < 0) or Alt+Down (`sens` > 0) moves a node, or null. Among its siblings
 * it moves one place; at the edge of its parent it goes to the end of the previous container
 * (Up) or to the start of the next one (Down) of the parent's level, in reading order. A
 * top-level node at the edge, and any node at the edge of the book, does not move.
 *
 * @param {object[]} liste
 * @param {number} id
 * @param {number} sens
 * @returns {{ parentId: number|null, index: number } | null}
 */
export function cibleClavier(liste, id, sens) {
  const noeud = trouverNoeud(liste, id);
  if (!noeud || !(sens < 0 || sens > 0)) return null;
  const parentId = parentDe(noeud);
  const freres = enfantsDe(liste, parentId);
  const i = freres.indexOf(noeud);
  if (sens < 0 && i > 0) return { parentId, index: i - 1 };
  if (sens > 0 && i < freres.length - 1) return { parentId, index: i + 1 };
  if (parentId === null) return null;
  const parent = trouverNoeud(liste, parentId);
  if (!parent) return null;
  const conteneurs = noeudsDuNiveau(liste, parent.niveau);
  const j = conteneurs.indexOf(parent);
  if (j < 0) return null;
  const voisin = conteneurs[sens < 0 ? j - 1 : j + 1];
  if (!voisin) return null;
  return sens < 0
    ? { parentId: voisin.id, index: enfantsDe(liste, voisin.id).length }
    : { parentId: voisin.id, index: 0 };
}

/**
 * The number to give a new node of a level: the count of that level's nodes in the whole book,
 * plus one. Numbers are never reused or compacted.
 *
 * @param {object[]} liste
 * @param {number} niveau
 * @returns {number}
 */
export function numeroSuivant(liste, niveau) {
  return liste.filter((n) => n.niveau === niveau).length + 1;
}

// Room for a name in a file system that counts 255 bytes, with an extension and a copy's suffix.
const OCTETS_NOM = 240;

const octetsUtf8 = (pointDeCode) =>
  pointDeCode < 0x80 ? 1 : pointDeCode < 0x800 ? 2 : pointDeCode < 0x10000 ? 3 : 4;

/**
 * A default file name for a title (a new book, an export): every / : * ? " < > | removed (the
 * backslash stays), white space trimmed at both ends, "Sans titre" when nothing is left. The name
 * is kept within 240 bytes of UTF-8, cut between two characters, never inside one, and trimmed
 * again at its end.
 *
 * @param {string} titre
 * @returns {string}
 */
export function nomDeFichier(titre) {
  const nom = String(titre ?? '').replace(/[/:*?"<>|]/g, '').trim();
  if (nom === '') return 'Sans titre';
  let octets = 0;
  let coupe = '';
  for (const caractere of nom) {
    // A lone surrogate is written as U+FFFD, three bytes, like any other BMP character.
    octets += octetsUtf8(caractere.codePointAt(0));
    if (octets > OCTETS_NOM) return coupe.trimEnd();
    coupe += caractere;
  }
  return nom;
}

/**
 * The path of `nom` in `dossier`, joined the way this system joins paths; `nom` alone without a
 * folder.
 *
 * @param {string} dossier
 * @param {string} nom
 */
export function cheminDans(dossier, nom) {
  if (!dossier) return nom;
  return dossier.endsWith('/') ? dossier + nom : `${dossier}/${nom}`;
}
