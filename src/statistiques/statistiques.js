// The statistics screen, the goals dialog and the daily-goal bar of the workshop's footer.
//
// Every figure comes from one report of the backend (`statistiques`), asked afresh at each
// drawing, at each opening of the goals dialog and at each refresh of the bar; the computations
// on its rows are in calculs.js. The view is drawn whole each time: only the chosen period of the
// main chart lives on, for the life of the page.

import { $, erreur, invoke } from '../commun/pont.js';
import { locale, t } from '../commun/i18n.js';
import { bouton, element } from '../commun/dom.js';
import { ajouterJours, lireDate, motsDuJour, nanowrimo, parMois, parSemaine, rythme, serie, vitesse } from './calculs.js';

// How long a celebration stays, and how old the newest session's end may be for it to be the
// current one (the span after which the backend starts a new session).
export const DUREE_CELEBRATION = 6000;
const SEANCE_EN_COURS_MS = 600_000;
const SEANCES_MONTREES = 20;
const BARRES_PERIODE = 12;
const JOURS_PERIODE = 30;

const PERIODES = Object.freeze(['jours', 'semaines', 'mois']);
const STATUTS = Object.freeze(['idee', 'brouillon', 'a_relire', 'termine']);
const SVG = 'http://www.w3.org/2000/svg';

// The main chart's view box: bars stand on a base line 160 high, 152 at most; the axis labels
// take the 22 below it.
const LARGEUR = 640;
const BASE = 160;
const HAUTEUR_MAX = 152;
const MARGE_AXE = 22;

let periode = 'jours';
let ctx = null;
let racine = null;
let boutonObjectifs = null;

const vue = () => (racine ??= $('vue-stats'));
const nombre = (n) => new Intl.NumberFormat(locale()).format(Math.round(Number.isFinite(n) ? n : 0));
const livreOuvert = () => ctx?.etat()?.livre ?? null;

// ---------------------------------------------------------------------------------------------
// Dates as the author reads them

/** A "%Y-%m-%d" date at 12:00 local time (so that no zone moves it to another day), or null. */
function aMidi(date) {
  if (lireDate(date) === null) return null;
  const [a, m, j] = date.split('-').map(Number);
  return new Date(a, m - 1, j, 12);
}

/** A local "%Y-%m-%dT%H:%M:%S" time as the backend writes the sessions', or null. */
function momentLocal(texte) {
  const m = typeof texte === 'string' ? /^(\d{4}-\d{2}-\d{2})T(\d{2}):(\d{2}):(\d{2})$/.exec(texte) : null;
  const jour = m ? aMidi(m[1]) : null;
  if (!jour) return null;
  jour.setHours(Number(m[2]), Number(m[3]), Number(m[4]));
  return jour;
}

/** The page's own calendar date, "%Y-%m-%d". */
function dateDuJour(maintenant = new Date()) {
  const deux = (n) => String(n).padStart(2, '0');
  return `${maintenant.getFullYear()}-${deux(maintenant.getMonth() + 1)}-${deux(maintenant.getDate())}`;
}

/** The report's today; a text that names no day falls back on the page's own date. */
function aujourdhuiDe(rapport) {
  return lireDate(rapport?.aujourdhui) === null ? dateDuJour() : rapport.aujourdhui;
}

const jourMois = (date) => aMidi(date)?.toLocaleDateString(locale(), { day: 'numeric', month: 'short' }) ?? date;
const dateLongue = (date) => aMidi(date)?.toLocaleDateString(locale(), { dateStyle: 'medium' }) ?? date;
const moisAnnee = (mois) => aMidi(`${mois}-15`)?.toLocaleDateString(locale(), { month: 'short', year: 'numeric' }) ?? mois;

// ---------------------------------------------------------------------------------------------
// Hooks of the workshop

/**
 * Keeps the workshop's context and makes `btn-objectifs` open the goals dialog.
 *
 * @param {{ etat: () => { livre: object|null }, recharger: () => unknown }} contexte
 */
export function preparerStatistiques(contexte) {
  ctx = contexte;
  const b = $('btn-objectifs');
  if (b && b !== boutonObjectifs) {
    boutonObjectifs = b;
    b.addEventListener('click', () => ouvrirObjectifs());
  }
}

/** Asks for the report and draws the whole view; a failure of the command reaches the caller. */
export async function dessinerStatistiques() {
  const rapport = await invoke('statistiques');
  dessiner(rapport);
}

// ---------------------------------------------------------------------------------------------
// The view

function dessiner(r) {
  const aujourdhui = aujourdhuiDe(r);
  const livre = livreOuvert();
  const entete = element('div', 'entete-stats');
  entete.append(element('h2', '', t('stats.titre', { titre: livre?.titre ?? '' })), element('span', 'espace'));
  const objectifs = $('btn-objectifs');
  if (objectifs) entete.append(objectifs);

  const colonnes = (...enfants) => {
    const d = element('div', 'deux-colonnes');
    d.append(...enfants);
    return d;
  };
  const titreSeances = element('h3', '', t('stats.seances'));
  vue().replaceChildren(
    entete,
    tuiles(r, aujourdhui),
    choixPeriode(),
    figure(t(`stats.mots_par_${periode}`), elementsPeriode(r, aujourdhui), histogramme),
    colonnes(figure(t('stats.heures'), elementsHeures(r), histogramme), figure(t('stats.par_statut'), elementsStatuts(r), barresHorizontales)),
    colonnes(figure(t('stats.par_conteneur'), elementsConteneurs(r), barresHorizontales), figure(t('stats.par_pdv'), elementsPdv(r), barresHorizontales)),
    titreSeances,
    tableauSeances(r),
  );
}

function tuiles(r, aujourdhui) {
  const jours = r.par_jour ?? [];
  const seances = r.seances ?? [];
  const objectifs = r.objectifs ?? {};
  const duJour = motsDuJour(jours, aujourdhui);
  const pace = rythme(objectifs, r.mots_total, aujourdhui);
  const vite = vitesse(seances);
  const courante = seanceEnCours(seances);

  const detailJour = objectifs.jour
    ? t('stats.objectif_jour_pct', { pct: Math.min(999, Math.round((duJour.net / objectifs.jour) * 100)), objectif: nombre(objectifs.jour) })
    : t('stats.ajoutes_retires', { a: nombre(duJour.ajoutes), r: nombre(duJour.retires) });

  let valeurRythme = '';
  let detailRythme = '';
  if (pace?.atteint) valeurRythme = t('stats.atteint');
  else if (pace?.passe) valeurRythme = t('stats.echeance_passee');
  else if (pace) {
    valeurRythme = t('stats.par_jour', { n: nombre(pace.parJour) });
    detailRythme = t('stats.reste', { n: nombre(pace.restant), jours: pace.jours });
  }

  const d = element('div', 'tuiles');
  d.append(
    tuile(t('stats.aujourdhui'), t('stats.net', { n: nombre(duJour.net) }), detailJour),
    tuile(
      t('stats.seance'),
      courante ? t('stats.net', { n: nombre(courante.ajoutes - courante.retires) }) : '',
      courante && objectifs.seance ? t('stats.objectif_seance', { objectif: nombre(objectifs.seance) }) : '',
    ),
    tuile(t('stats.serie'), t('stats.jours', { n: serie(jours, aujourdhui) }), ''),
    tuile(t('stats.livre'), t('atelier.mots', { n: nombre(r.mots_total) }), objectifs.total ? t('stats.sur', { objectif: nombre(objectifs.total) }) : ''),
    tuile(t('stats.rythme'), valeurRythme, detailRythme),
    tuile(t('stats.vitesse'), vite === null ? '' : t('stats.mots_heure', { n: nombre(vite) }), ''),
  );
  return d;
}

function tuile(libelle, valeur, detail) {
  const d = element('div', 'tuile');
  d.append(element('div', 'tuile-libelle', libelle), element('strong', '', valeur || '—'), element('div', 'tuile-detail', detail));
  return d;
}

/** The newest session while its end is at most ten minutes old, else null. */
function seanceEnCours(seances) {
  const s = seances[0];
  const fin = momentLocal(s?.fin);
  if (!fin || Date.now() - fin.getTime() > SEANCE_EN_COURS_MS) return null;
  return { ajoutes: Number(s.ajoutes) || 0, retires: Number(s.retires) || 0 };
}

function choixPeriode() {
  const d = element('div', 'choix-periode');
  d.setAttribute('role', 'radiogroup');
  for (const p of PERIODES) {
    const b = bouton(t(`stats.periode_${p}`));
    b.setAttribute('role', 'radio');
    b.setAttribute('aria-checked', String(p === periode));
    b.dataset.periode = p;
    if (p === periode) b.classList.add('choisi');
    b.addEventListener('click', async () => {
      periode = p;
      try {
        await dessinerStatistiques();
        vue().querySelector(`.choix-periode [data-periode="${p}"]`)?.focus();
      } catch (e) {
        await erreur(e);
      }
    });
    d.append(b);
  }
  return d;
}

// ---------------------------------------------------------------------------------------------
// The items of each chart: { libelle, valeur, detail? }

function detailGroupe(g) {
  return t('stats.detail_groupe', { net: nombre(g.ajoutes - g.retires), a: nombre(g.ajoutes), r: nombre(g.retires) });
}

function elementsPeriode(r, aujourdhui) {
  const jours = r.par_jour ?? [];
  if (periode === 'semaines') {
    return parSemaine(jours)
      .slice(-BARRES_PERIODE)
      .map((g) => ({ libelle: t('stats.semaine_du', { date: jourMois(g.debut) }), valeur: g.ajoutes - g.retires, detail: detailGroupe(g) }));
  }
  if (periode === 'mois') {
    return parMois(jours)
      .slice(-BARRES_PERIODE)
      .map((g) => ({ libelle: moisAnnee(g.mois), valeur: g.ajoutes - g.retires, detail: detailGroupe(g) }));
  }
  const parDate = new Map(jours.map((j) => [j.date, j]));
  const items = [];
  for (let i = JOURS_PERIODE - 1; i >= 0; i--) {
    const date = ajouterJours(aujourdhui, -i);
    const j = parDate.get(date);
    const [a, re, m] = [Number(j?.ajoutes) || 0, Number(j?.retires) || 0, Number(j?.minutes) || 0];
    items.push({
      libelle: jourMois(date),
      valeur: a - re,
      detail: t('stats.detail_jour', { net: nombre(a - re), a: nombre(a), r: nombre(re), m: Math.round(m) }),
    });
  }
  return items;
}

function elementsHeures(r) {
  return Array.from({ length: 24 }, (_, h) => ({ libelle: `${h} h`, valeur: Number(r.heures?.[h]) || 0 }));
}

function elementsStatuts(r) {
  return (r.par_statut ?? []).map((s) => ({
    libelle: STATUTS.includes(s.statut) ? t(`statut.${s.statut}`) : String(s.statut),
    valeur: s.mots,
    detail: t('stats.scenes_mots', { s: s.scenes, n: nombre(s.mots) }),
  }));
}

function elementsConteneurs(r) {
  return (r.par_conteneur ?? []).map((c) => {
    let detail;
    if (c.objectif) {
      detail = t('stats.sur_objectif', { n: nombre(c.mots), objectif: nombre(c.objectif) });
      // A stored deadline that names no day gives no date to show.
      if (lireDate(c.echeance) !== null) detail += t('stats.pour_le', { date: dateLongue(c.echeance) });
    }
    return { libelle: c.titre, valeur: c.mots, detail };
  });
}

function elementsPdv(r) {
  return (r.par_point_de_vue ?? []).map((p) => ({ libelle: p.nom ?? t('inspecteur.aucun'), valeur: p.mots }));
}

const valeurDe = (item) => (Number.isFinite(item.valeur) ? item.valeur : 0);
const texteDe = (item) => item.detail ?? nombre(valeurDe(item));

// ---------------------------------------------------------------------------------------------
// Charts

/**
 * A chart or a bar list in its figure: the caption holds the title and the toggle to a table of
 * the same items, hidden at first.
 */
function figure(titre, items, dessinerGraphique) {
  const f = element('figure', 'figure-stats');
  const legende = element('figcaption', 'entete-figure');
  const bascule = bouton(t('stats.voir_tableau'), 'discret');
  legende.append(element('span', '', titre), bascule);

  const graphique = element('div', 'zone-graphique');
  graphique.append(dessinerGraphique(titre, items));
  const tableau = element('table', 'tableau-donnees');
  tableau.hidden = true;
  tableau.setAttribute('aria-label', titre);
  const corps = element('tbody');
  for (const item of items) {
    const ligne = element('tr');
    const nom = element('th', '', item.libelle);
    nom.scope = 'row';
    ligne.append(nom, element('td', '', texteDe(item)));
    corps.append(ligne);
  }
  tableau.append(corps);

  bascule.addEventListener('click', () => {
    const montrerTableau = tableau.hidden;
    tableau.hidden = !montrerTableau;
    graphique.hidden = montrerTableau;
    bascule.textContent = t(montrerTableau ? 'stats.voir_graphique' : 'stats.voir_tableau');
  });
  f.append(legende, graphique, tableau);
  return f;
}

function svg(balise, attributs = {}) {
  const el = document.createElementNS(SVG, balise);
  for (const [nom, valeur] of Object.entries(attributs)) el.setAttribute(nom, String(valeur));
  return el;
}

/** A bar of width l and height h standing on the base line at x, its top corners rounded. */
function cheminBarre(x, l, h) {
  const r = Math.min(4, l / 2, h);
  const y = BASE - h;
  return `M${x} ${BASE}V${y + r}Q${x} ${y} ${x + r} ${y}H${x + l - r}Q${x + l} ${y} ${x + l} ${y + r}V${BASE}Z`;
}

/** The column chart: an image named by its title, with a bubble over the pointed slot. */
function histogramme(titre, items) {
  const conteneur = element('div', 'histogramme');
  const echelle = Math.max(1, ...items.map(valeurDe));
  const n = items.length;
  const fente = LARGEUR / Math.max(1, n);
  const largeur = Math.max(2, Math.min(18, fente - 2));
  const pas = Math.max(1, Math.ceil(n / 8));

  const image = svg('svg', { viewBox: `0 0 ${LARGEUR} ${BASE + MARGE_AXE}`, role: 'img', 'aria-label': titre });
  image.append(svg('line', { x1: 0, y1: BASE, x2: LARGEUR, y2: BASE, class: 'axe' }));
  const maximum = svg('text', { x: 0, y: 10, class: 'etiquette-axe' });
  maximum.textContent = nombre(echelle);
  image.append(maximum);

  const bulle = element('div', 'bulle');
  bulle.hidden = true;
  items.forEach((item, i) => {
    const centre = fente * i + fente / 2;
    const h = (Math.max(0, valeurDe(item)) / echelle) * HAUTEUR_MAX;
    if (h > 0) image.append(svg('path', { d: cheminBarre(centre - largeur / 2, largeur, h), class: 'barre-donnee' }));
    if (i % pas === 0) {
      const etiquette = svg('text', { x: centre, y: BASE + 16, class: 'etiquette-axe', 'text-anchor': 'middle' });
      etiquette.textContent = item.libelle;
      image.append(etiquette);
    }
    const cible = svg('rect', { x: fente * i, y: 0, width: fente, height: BASE, class: 'cible' });
    cible.addEventListener('pointerenter', () => {
      bulle.textContent = `${item.libelle} : ${texteDe(item)}`;
      // The bubble's own anchor slides along it with the slot, so that it never leaves the chart.
      const position = (centre / LARGEUR) * 100;
      bulle.style.left = `${position}%`;
      bulle.style.transform = `translateX(${-position}%)`;
      bulle.style.bottom = `${((MARGE_AXE + h) / (BASE + MARGE_AXE)) * 100}%`;
      bulle.hidden = false;
    });
    cible.addEventListener('pointerleave', () => {
      bulle.hidden = true;
    });
    image.append(cible);
  });
  conteneur.append(image, bulle);
  return conteneur;
}

/** One line per item: its name, a track with its bar, and its detail or value. */
function barresHorizontales(_titre, items) {
  const liste = element('div', 'barres-h');
  const echelle = Math.max(1, ...items.map(valeurDe));
  for (const item of items) {
    const ligne = element('div', 'ligne-barre');
    const piste = element('div', 'piste');
    const barre = element('div', 'barre-h');
    barre.style.width = `${(Math.max(0, valeurDe(item)) / echelle) * 100}%`;
    piste.append(barre);
    ligne.append(element('span', 'nom', item.libelle), piste, element('span', 'valeur', texteDe(item)));
    liste.append(ligne);
  }
  return liste;
}

function tableauSeances(r) {
  const tableau = element('table', 'tableau-seances');
  const tete = element('thead');
  const ligneTete = element('tr');
  for (const cle of ['stats.col_debut', 'stats.col_duree', 'stats.col_ajoutes', 'stats.col_retires']) {
    const th = element('th', '', t(cle));
    th.scope = 'col';
    ligneTete.append(th);
  }
  tete.append(ligneTete);
  const corps = element('tbody');
  for (const s of (r.seances ?? []).slice(0, SEANCES_MONTREES)) {
    const debut = momentLocal(s.debut);
    const fin = momentLocal(s.fin);
    const ligne = element('tr');
    ligne.append(
      element('td', '', debut ? debut.toLocaleString(locale(), { dateStyle: 'medium', timeStyle: 'short' }) : String(s.debut ?? '')),
      element('td', '', debut && fin ? t('stats.minutes', { n: Math.round((fin - debut) / 60_000) }) : '—'),
      element('td', '', nombre(s.ajoutes)),
      element('td', '', nombre(s.retires)),
    );
    corps.append(ligne);
  }
  tableau.append(tete, corps);
  return tableau;
}

// ---------------------------------------------------------------------------------------------
// The goals dialog

/** A number field: empty, or a whole number from 0 (any whole number, 1667 as well as 80000). */
function champNombre(valeur, nom) {
  const champ = element('input');
  champ.type = 'number';
  champ.min = '0';
  champ.step = '1';
  champ.inputMode = 'numeric';
  if (Number.isFinite(valeur)) champ.value = String(valeur);
  if (nom) champ.setAttribute('aria-label', nom);
  return champ;
}

function champDate(valeur, nom) {
  const champ = element('input');
  champ.type = 'date';
  // A stored deadline that names no day cannot show in a date field: it is left empty.
  if (lireDate(valeur) !== null) champ.value = valeur;
  if (nom) champ.setAttribute('aria-label', nom);
  return champ;
}

const lireNombre = (champ) => (champ.value === '' ? null : Math.max(0, Math.round(Number(champ.value))));
const lireChampDate = (champ) => (champ.value === '' ? null : champ.value);

function etiquette(texte, champ) {
  const l = element('label', 'champ-bible');
  l.append(element('span', 'libelle', texte), champ);
  return l;
}

/** Opens the goals dialog from a fresh report; a failure of the report opens none. */
export async function ouvrirObjectifs() {
  const livre = livreOuvert();
  if (!livre) return;
  let r;
  try {
    r = await invoke('statistiques');
  } catch (e) {
    await erreur(e);
    return;
  }
  const o = r.objectifs ?? {};
  const conteneurs = r.par_conteneur ?? [];

  const fenetre = element('dialog', 'fenetre-objectifs');
  fenetre.setAttribute('aria-labelledby', 'titre-objectifs');
  const titre = element('h2', '', t('objectifs.titre'));
  titre.id = 'titre-objectifs';
  const formulaire = element('form');

  const total = champNombre(o.total);
  const dateLimite = champDate(o.date_limite);
  const jour = champNombre(o.jour);
  const seance = champNombre(o.seance);
  const grille = element('div', 'grille-reglages');
  grille.append(
    etiquette(t('objectifs.total'), total),
    etiquette(t('objectifs.date_limite'), dateLimite),
    etiquette(t('objectifs.jour'), jour),
    etiquette(t('objectifs.seance'), seance),
  );
  const prereglage = bouton(t('objectifs.nanowrimo'));
  prereglage.addEventListener('click', () => {
    const p = nanowrimo(dateDuJour());
    total.value = String(p.total);
    dateLimite.value = p.date_limite;
    jour.value = String(p.jour);
  });
  formulaire.append(grille, prereglage);

  const lignes = [];
  if (conteneurs.length > 0) {
    const defilant = element('div', 'defilant');
    const tableau = element('table', 'tableau-objectifs');
    const tete = element('tr');
    tete.append(element('td'));
    for (const cle of ['objectifs.mots', 'objectifs.echeance']) {
      const th = element('th', '', t(cle));
      th.scope = 'col';
      tete.append(th);
    }
    const thead = element('thead');
    thead.append(tete);
    const corps = element('tbody');
    for (const c of conteneurs) {
      const objectif = champNombre(c.objectif, t('objectifs.objectif_de', { titre: c.titre }));
      const echeance = champDate(c.echeance, t('objectifs.echeance_de', { titre: c.titre }));
      lignes.push({ c, objectif, echeance });
      const tr = element('tr');
      const nom = element('th', '', c.titre);
      nom.scope = 'row';
      const [a, b] = [element('td'), element('td')];
      a.append(objectif);
      b.append(echeance);
      tr.append(nom, a, b);
      corps.append(tr);
    }
    tableau.append(thead, corps);
    defilant.append(tableau);
    formulaire.append(element('h3', '', t('objectifs.par_conteneur')), defilant);
  }

  const actions = element('div', 'actions');
  const annuler = bouton(t('annuler'));
  const enregistrer = bouton(t('objectifs.enregistrer'), 'principal');
  enregistrer.type = 'submit';
  actions.append(annuler, element('span', 'espace'), enregistrer);
  formulaire.append(actions);

  if (livre.lecture_seule) {
    for (const champ of formulaire.querySelectorAll('input')) champ.disabled = true;
    prereglage.disabled = true;
    enregistrer.disabled = true;
  }

  const fermer = () => {
    if (fenetre.open) fenetre.close();
    fenetre.remove();
  };
  annuler.addEventListener('click', fermer);
  fenetre.addEventListener('cancel', (ev) => {
    ev.preventDefault();
    fermer();
  });

  let envoi = false;
  formulaire.addEventListener('submit', async (ev) => {
    ev.preventDefault();
    if (envoi || livre.lecture_seule) return;
    envoi = true;
    try {
      await invoke('modifier_objectifs', {
        chemin: livre.chemin,
        objectifs: { total: lireNombre(total), date_limite: lireChampDate(dateLimite), jour: lireNombre(jour), seance: lireNombre(seance) },
      });
      for (const { c, objectif, echeance } of lignes) {
        const [nouvelObjectif, nouvelleEcheance] = [lireNombre(objectif), lireChampDate(echeance)];
        if (nouvelObjectif === (c.objectif ?? null) && nouvelleEcheance === (c.echeance ?? null)) continue;
        await invoke('modifier_objectif_noeud', { chemin: livre.chemin, id: c.id, objectif: nouvelObjectif, echeance: nouvelleEcheance });
      }
    } catch (e) {
      envoi = false;
      await erreur(e);
      return;
    }
    fermer();
    await ctx?.recharger();
  });

  fenetre.append(titre, formulaire);
  document.body.append(fenetre);
  fenetre.showModal();
  (livre.lecture_seule ? annuler : total).focus();
}

// ---------------------------------------------------------------------------------------------
// The daily-goal bar and the celebrations

function lireCle(cle) {
  try {
    return localStorage.getItem(cle);
  } catch {
    return null;
  }
}

function ecrireCle(cle, valeur) {
  try {
    localStorage.setItem(cle, valeur);
  } catch {
    // Not stored: the celebration may come again, which does no harm.
  }
}

/** A status message "✦ text", gone after DUREE_CELEBRATION ms. */
function celebrer_(texte) {
  const message = element('div', 'celebration', `✦ ${texte}`);
  message.setAttribute('role', 'status');
  document.body.append(message);
  setTimeout(() => message.remove(), DUREE_CELEBRATION);
}

function montrerBarre(barre, net, objectif) {
  const tenu = Math.min(objectif, Math.max(0, net));
  const info = t('stats.objectif_jour_pct', { pct: Math.round((net / objectif) * 100), objectif: nombre(objectif) });
  let remplissage = barre.firstElementChild;
  if (!remplissage) {
    remplissage = element('div', 'remplissage');
    barre.append(remplissage);
  }
  barre.setAttribute('role', 'progressbar');
  barre.setAttribute('aria-valuemin', '0');
  barre.setAttribute('aria-valuemax', String(objectif));
  barre.setAttribute('aria-valuenow', String(tenu));
  barre.setAttribute('aria-label', info);
  barre.title = info;
  remplissage.style.width = `${(tenu / objectif) * 100}%`;
  barre.hidden = false;
}

/**
 * Refreshes the daily-goal bar and, when `celebrer`, shows the celebrations that are due. Every
 * failure is silent: the bar stays as it was.
 *
 * @param {{ celebrer?: boolean }} [options]
 */
export async function majProgression({ celebrer = true } = {}) {
  const barre = $('progression-jour');
  const livre = livreOuvert();
  if (!livre) {
    if (barre) barre.hidden = true;
    return;
  }
  let r;
  try {
    r = await invoke('statistiques');
  } catch {
    return;
  }
  // Another book came while the report was on its way: it is not this one's.
  if (livreOuvert()?.chemin !== livre.chemin) return;

  const aujourdhui = aujourdhuiDe(r);
  const { net } = motsDuJour(r.par_jour, aujourdhui);
  const objectifJour = Number(r.objectifs?.jour) || 0;
  const objectifLivre = Number(r.objectifs?.total) || 0;
  if (barre) {
    if (objectifJour) montrerBarre(barre, net, objectifJour);
    else barre.hidden = true;
  }
  if (!celebrer) return;

  const cleJour = `korvex.celebre.jour.${livre.chemin}`;
  if (objectifJour && net >= objectifJour && lireCle(cleJour) !== aujourdhui) {
    ecrireCle(cleJour, aujourdhui);
    celebrer_(t('celebration.jour', { n: nombre(net) }));
  }
  const cleLivre = `korvex.celebre.livre.${livre.chemin}`;
  if (objectifLivre && (Number(r.mots_total) || 0) >= objectifLivre && lireCle(cleLivre) !== String(objectifLivre)) {
    ecrireCle(cleLivre, String(objectifLivre));
    celebrer_(t('celebration.livre', { n: nombre(objectifLivre) }));
  }
}
