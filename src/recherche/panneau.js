// The search panel: search and replace across the whole book, in a column at the right edge of
// the window, over the workshop.
//
// The author types a query; after a short quiet time (or at once with Enter or a change of an
// option) the backend's `rechercher` answers every hit with its owner, its field, its rank in that
// field and its context. The hits are shown grouped by owner; a hit opens where it stands through
// the workshop's `aller`. The ticked replaceable hits go back to `remplacer` with what the author
// saw of each (`trouve`, `avant`), so that the backend spares an occurrence that changed since.
//
// Answers can come back out of order: every search and every reset takes a new number
// (`demande`), and an answer is drawn only while its number is still the latest. The editor is
// frozen from just before `remplacer` is sent until the workshop has read the scene again, since
// a keystroke in between would be lost or would write the old text back.
//
// Book text (titles, names, hits and their context) goes into the page as text only.

import { $, dialogue, erreur, invoke } from '../commun/pont.js';
import { t } from '../commun/i18n.js';
import { bouton, element } from '../commun/dom.js';
import { CONTEXTE_RECHERCHE } from './recherche.js';

/** Quiet time, in milliseconds, between the last keystroke in the query field and the search. */
export const DELAI = 250;

/** The backend stops at this many hits; an answer this long may have left some out. */
const LIMITE = 1000;

let ctx = null;
let racine = null;
let minuterie = null;
/** The hits shown, each a `Resultat` with `coche` (ticked for the replacement). */
let resultats = [];
/** The query and options the hits shown were found with; the replace and `aller` use them. */
let recherche = { requete: '', options: null };
let demande = 0;
let remplacementEnCours = false;
/** Where the focus was before the panel opened, to give it back when the panel closes. */
let focusAvant = null;

const ici = (id) => racine.querySelector(`#${id}`);
const livre = () => ctx?.etat()?.livre ?? null;
const lectureSeule = () => Boolean(livre()?.lecture_seule);
const blanc = (texte) => texte.trim() === '';

/** The options as the three boxes show them now. */
function optionsActuelles() {
  return {
    casse: ici('recherche-casse').checked,
    mot_entier: ici('recherche-mot').checked,
    sans_accents: ici('recherche-accents').checked,
  };
}

function annulerMinuterie() {
  if (minuterie !== null) clearTimeout(minuterie);
  minuterie = null;
}

// ---------------------------------------------------------------------------------------------
// Set-up, opening, closing

/**
 * Keeps the workshop's hooks ({ etat, toutEnregistrer, aller, apresRemplacement, figer }) and
 * wires the panel.
 *
 * @param {object} contexte
 */
export function preparerRecherche(contexte) {
  ctx = contexte;
  racine = $('panneau-recherche');
  const requete = ici('recherche-texte');
  requete.addEventListener('input', () => {
    annulerMinuterie();
    minuterie = setTimeout(() => {
      minuterie = null;
      chercher();
    }, DELAI);
  });
  requete.addEventListener('keydown', (ev) => {
    if (ev.key !== 'Enter' || ev.isComposing) return;
    ev.preventDefault();
    chercher();
  });
  for (const id of ['recherche-casse', 'recherche-mot', 'recherche-accents']) ici(id).addEventListener('change', () => chercher());
  ici('remplacer-texte').addEventListener('input', dessiner);
  ici('btn-remplacer').addEventListener('click', remplacer);
  ici('btn-fermer-recherche').addEventListener('click', fermerRecherche);
  racine.addEventListener('keydown', (ev) => {
    if (ev.key !== 'Escape') return;
    // A search field would empty itself on Escape: here Escape only closes, the query stays.
    ev.preventDefault();
    fermerRecherche();
  });
}

/** Shows the panel, takes the selected text as the query when it is one line, and searches. */
export function ouvrirRecherche() {
  if (!ctx || !livre()) return;
  const actif = document.activeElement;
  if (actif && actif !== document.body && !racine.contains(actif)) focusAvant = actif;
  racine.hidden = false;
  document.body.classList.add('avec-recherche');
  const champ = ici('recherche-texte');
  const choisi = String(document.getSelection() ?? '').trim();
  if (choisi !== '' && !/[\r\n]/.test(choisi)) champ.value = choisi;
  champ.focus();
  champ.select();
  if (champ.value !== '') chercher();
}

/** Hides the panel; the hits and both fields stay for the next opening. */
export function fermerRecherche() {
  if (!racine) return;
  const revenir = racine.contains(document.activeElement) ? focusAvant : null;
  racine.hidden = true;
  document.body.classList.remove('avec-recherche');
  focusAvant = null;
  if (revenir?.isConnected) revenir.focus();
}

/** Forgets everything of the previous book and closes the panel (a book shown or closed). */
export function reinitialiserRecherche() {
  demande++;
  annulerMinuterie();
  resultats = [];
  recherche = { requete: '', options: null };
  if (!racine) return;
  ici('recherche-texte').value = '';
  ici('remplacer-texte').value = '';
  dessiner();
  fermerRecherche();
}

// ---------------------------------------------------------------------------------------------
// Searching

/** Searches the query field's text; only the latest search's answer is drawn. */
async function chercher() {
  const requete = ici('recherche-texte').value;
  const options = optionsActuelles();
  const numero = ++demande;
  if (blanc(requete)) {
    resultats = [];
    recherche = { requete, options };
    dessiner();
    return;
  }
  // What the author just typed in the scene or a card is part of what is searched.
  try {
    await ctx.toutEnregistrer();
  } catch {
    // Searching what the book holds is still worth it.
  }
  if (numero !== demande) return;
  let reponse;
  try {
    reponse = await invoke('rechercher', { requete, options });
  } catch (e) {
    if (numero === demande) await erreur(e);
    return;
  }
  if (numero !== demande) return;
  resultats = reponse.map((r) => ({ ...r, coche: r.remplacable === true }));
  recherche = { requete, options };
  dessiner();
}

// ---------------------------------------------------------------------------------------------
// Drawing

/** The owner of a hit, as a key: its kind and id. */
function proprietaire(r) {
  if (r.personnage_id != null) return `personnage:${r.personnage_id}`;
  if (r.element_id != null) return `element:${r.element_id}`;
  if (r.note_id != null) return `note:${r.note_id}`;
  return `noeud:${r.noeud_id}`;
}

/** The hits grouped by owner: groups in the order of their first hit, hits in answer order. */
function groupes() {
  const parProprietaire = new Map();
  for (const r of resultats) {
    const cle = proprietaire(r);
    if (!parProprietaire.has(cle)) parProprietaire.set(cle, []);
    parProprietaire.get(cle).push(r);
  }
  return [...parProprietaire.values()];
}

function titreGroupe(r) {
  if (r.personnage_id != null) return t('recherche.personnage', { nom: r.titre });
  if (r.element_id != null) return t('recherche.element', { nom: r.titre });
  if (r.note_id != null) return t('recherche.note', { nom: r.titre === '' ? t('notes.sans_titre') : r.titre });
  return r.titre ?? '';
}

function nomDuChamp(champ) {
  const cle = `recherche.champ_${champ}`;
  const texte = t(cle);
  return texte === cle ? champ : texte;
}

const modifiable = (r) => r.remplacable === true && !lectureSeule();

/** Why a hit cannot be ticked. */
function raisonFixe(r) {
  if (r.note_id != null) return t('recherche.note_seule');
  if (r.personnage_id != null || r.element_id != null) return t('recherche.fiche_seule');
  return t('recherche.a_la_main');
}

/** The button of a hit: its field, its context and the hit (or the hit replaced). */
function boutonDuCoup(r, i, remplacement) {
  const b = bouton(undefined, 'coup');
  b.dataset.i = String(i);
  const champ = element('span', 'champ', nomDuChamp(r.champ));
  const avant = (r.avant.length >= CONTEXTE_RECHERCHE ? '…' : '') + r.avant;
  const apres = r.apres + (r.apres.length >= CONTEXTE_RECHERCHE ? '…' : '');
  const passage = element('span', 'passage');
  passage.append(avant);
  if (remplacement !== '' && modifiable(r) && r.coche) passage.append(element('del', undefined, r.trouve), element('ins', undefined, remplacement));
  else passage.append(element('mark', undefined, r.trouve));
  passage.append(apres);
  b.append(champ, ' ', passage);
  b.addEventListener('click', () => ctx.aller(r, recherche.requete, recherche.options ?? optionsActuelles()));
  return b;
}

function ligneDuCoup(r, i, remplacement) {
  const li = element('li', 'ligne-coup');
  if (modifiable(r)) {
    const caseACocher = element('input');
    caseACocher.type = 'checkbox';
    caseACocher.checked = r.coche;
    caseACocher.dataset.i = String(i);
    caseACocher.setAttribute('aria-label', t('recherche.inclure'));
    caseACocher.addEventListener('change', () => {
      r.coche = caseACocher.checked;
      dessiner();
    });
    li.append(caseACocher);
  } else {
    const point = element('span', 'fixe', '·');
    point.title = raisonFixe(r);
    li.append(point);
  }
  li.append(boutonDuCoup(r, i, remplacement));
  return li;
}

/** The ticked hits that can be replaced, in the order shown. */
function choisis() {
  return groupes()
    .flat()
    .filter((r) => modifiable(r) && r.coche);
}

/** Draws the hits, the status line and the replace button from the module's state. */
function dessiner() {
  if (!racine) return;
  const liste = ici('recherche-resultats');
  // Redrawing replaces the rows: the focus and the scroll come back to where they were.
  const actif = liste.contains(document.activeElement) ? document.activeElement : null;
  const retour = actif?.dataset.i === undefined ? null : `${actif.localName}[data-i="${actif.dataset.i}"]`;
  const defilement = liste.scrollTop;
  const remplacement = ici('remplacer-texte').value;
  const indices = new Map(resultats.map((r, i) => [r, i]));
  liste.replaceChildren(
    ...groupes().map((coups) => {
      const section = element('section', 'groupe-recherche');
      const ul = element('ul');
      ul.append(...coups.map((r) => ligneDuCoup(r, indices.get(r), remplacement)));
      section.append(element('h3', undefined, titreGroupe(coups[0])), ul);
      return section;
    }),
  );
  liste.scrollTop = defilement;
  if (retour) liste.querySelector(retour)?.focus();

  const resume = ici('recherche-resume');
  if (resultats.length >= LIMITE) resume.textContent = t('recherche.trop', { n: resultats.length });
  else if (resultats.length > 0) resume.textContent = t('recherche.nombre', { n: resultats.length });
  else resume.textContent = blanc(recherche.requete) ? '' : t('recherche.aucun');

  const n = choisis().length;
  const btn = ici('btn-remplacer');
  btn.textContent = t('recherche.remplacer_n', { n });
  btn.disabled = remplacementEnCours || lectureSeule() || n === 0 || blanc(recherche.requete);
}

// ---------------------------------------------------------------------------------------------
// Replacing

async function demander(texte, options) {
  try {
    return await dialogue.ask(texte, options);
  } catch {
    return false;
  }
}

async function toutEnregistre() {
  try {
    return (await ctx.toutEnregistrer()) === true;
  } catch {
    return false;
  }
}

/** Replaces the ticked hits, once the author agreed and everything was saved. */
async function remplacer() {
  if (remplacementEnCours) return;
  const choix = choisis().map(({ noeud_id, champ, occurrence, trouve, avant }) => ({ noeud_id, champ, occurrence, trouve, avant }));
  if (choix.length === 0) return;
  const { requete, options } = recherche;
  const remplacement = ici('remplacer-texte').value;
  remplacementEnCours = true;
  dessiner();
  try {
    const oui = await demander(t('recherche.confirmer', { n: choix.length, a: requete, b: remplacement }), {
      title: t('recherche.remplacer'),
      kind: 'warning',
      okLabel: t('recherche.remplacer'),
      cancelLabel: t('annuler'),
    });
    if (!oui) return;
    // A text still unsaved would be written back over the replaced one; the workshop has
    // already told the author about a save that failed.
    if (!(await toutEnregistre())) return;
    ctx.figer(true);
    let bilan;
    try {
      bilan = await invoke('remplacer', { chemin: livre()?.chemin ?? '', requete, remplacement, options, choix });
    } catch (e) {
      ctx.figer(false);
      await erreur(e);
      return;
    }
    await ctx.apresRemplacement();
    const cle = bilan.ignores ? 'recherche.fait_ignores' : 'recherche.fait';
    try {
      await dialogue.message(t(cle, { n: bilan.remplaces, i: bilan.ignores }), { title: t('recherche.remplacer'), kind: 'info' });
    } catch {
      // The list searched again below shows what changed.
    }
  } finally {
    remplacementEnCours = false;
    dessiner();
  }
  await chercher();
}
