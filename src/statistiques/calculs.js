// The statistics' computations on the report's data: dates, weeks and months, the writing streak,
// the pace the deadline asks for, the writing speed, the November preset and today's words.
//
// Dates are "%Y-%m-%d" texts computed with as their UTC midnight, so that no change of clock hour
// ever moves a day. A text that is not a real calendar date in that exact form (empty, "2025-02-30",
// "31/12/2025", a time after the day) is no date: the functions below leave it out, or answer
// null, rather than let NaN or an endless pace reach the screen.

const JOUR_MS = 86_400_000;
const FORME_DATE = /^(\d{4})-(\d{2})-(\d{2})$/;
const FORME_MOMENT = /^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})$/;

/** The UTC midnight of a "%Y-%m-%d" text in milliseconds, or null when it names no real day. */
export function lireDate(date) {
  const m = typeof date === 'string' ? FORME_DATE.exec(date) : null;
  if (!m) return null;
  const [a, mo, j] = [Number(m[1]), Number(m[2]), Number(m[3])];
  const ms = Date.UTC(a, mo - 1, j);
  const d = new Date(ms);
  // Date.UTC rolls 30 February over to March: a day that does not come back whole is no day.
  if (d.getUTCFullYear() !== a || d.getUTCMonth() !== mo - 1 || d.getUTCDate() !== j) return null;
  return ms;
}

/** A "%Y-%m-%dT%H:%M:%S" text read as a UTC time in milliseconds, or null when it is not one. */
function lireMoment(texte) {
  const m = typeof texte === 'string' ? FORME_MOMENT.exec(texte) : null;
  if (!m || lireDate(`${m[1]}-${m[2]}-${m[3]}`) === null) return null;
  const [h, mi, s] = [Number(m[4]), Number(m[5]), Number(m[6])];
  if (h > 23 || mi > 59 || s > 59) return null;
  return Date.UTC(Number(m[1]), Number(m[2]) - 1, Number(m[3]), h, mi, s);
}

function ecrireDate(ms) {
  return new Date(ms).toISOString().slice(0, 10);
}

/** The date n days after `date` (n may be negative); null when `date` is no date. */
export function ajouterJours(date, n) {
  const ms = lireDate(date);
  if (ms === null || !Number.isFinite(n)) return null;
  return ecrireDate(ms + Math.round(n) * JOUR_MS);
}

/** Days from `de` to `a`, negative when `a` is earlier; null when either is no date. */
export function ecartJours(de, a) {
  const x = lireDate(de);
  const y = lireDate(a);
  if (x === null || y === null) return null;
  return Math.round((y - x) / JOUR_MS);
}

const entier = (v) => (Number.isFinite(v) ? v : 0);

/** Sums the day rows by the key `cle` gives (rows whose date is no date are left out), sorted by key. */
function grouper(jours, cle, nomCle) {
  const groupes = new Map();
  for (const j of jours ?? []) {
    if (lireDate(j?.date) === null) continue;
    const k = cle(j.date);
    const g = groupes.get(k) ?? { [nomCle]: k, ajoutes: 0, retires: 0, minutes: 0 };
    g.ajoutes += entier(j.ajoutes);
    g.retires += entier(j.retires);
    g.minutes += entier(j.minutes);
    groupes.set(k, g);
  }
  return [...groupes.values()].sort((a, b) => (a[nomCle] < b[nomCle] ? -1 : a[nomCle] > b[nomCle] ? 1 : 0));
}

/** The Monday of the date's week. */
function lundi(date) {
  const jour = new Date(lireDate(date)).getUTCDay();
  return ajouterJours(date, -((jour + 6) % 7));
}

/** Per week, Monday first: { debut, ajoutes, retires, minutes }, oldest week first. */
export function parSemaine(jours) {
  return grouper(jours, lundi, 'debut');
}

/** Per month: { mois: "YYYY-MM", ajoutes, retires, minutes }, oldest month first. */
export function parMois(jours) {
  return grouper(jours, (date) => date.slice(0, 7), 'mois');
}

/**
 * The writing streak: the days in a row, ending today (or yesterday while nothing is written yet
 * today), on which words were added, whatever was removed.
 */
export function serie(jours, aujourdhui) {
  if (lireDate(aujourdhui) === null) return 0;
  const ecrits = new Set((jours ?? []).filter((j) => entier(j?.ajoutes) > 0 && lireDate(j.date) !== null).map((j) => j.date));
  let jour = ecrits.has(aujourdhui) ? aujourdhui : ajouterJours(aujourdhui, -1);
  let n = 0;
  while (ecrits.has(jour)) {
    n++;
    jour = ajouterJours(jour, -1);
  }
  return n;
}

/**
 * The pace the book goal asks for: null without a goal or a deadline (or with a deadline that is
 * no date), else { restant, jours (today included), parJour, passe, atteint }.
 */
export function rythme(objectifs, mots, aujourdhui) {
  const total = objectifs?.total;
  if (!Number.isFinite(total) || total === 0) return null;
  const ecart = ecartJours(aujourdhui, objectifs?.date_limite);
  if (ecart === null) return null;
  const ecrits = entier(mots);
  const restant = Math.max(0, total - ecrits);
  const jours = ecart + 1;
  const passe = jours <= 0;
  return { restant, jours, parJour: passe ? restant : Math.ceil(restant / jours), passe, atteint: ecrits >= total };
}

/** Net words per hour over the sessions of 2 minutes or more, or null when there is none. */
export function vitesse(seances) {
  let minutes = 0;
  let net = 0;
  for (const s of seances ?? []) {
    const debut = lireMoment(s?.debut);
    const fin = lireMoment(s?.fin);
    if (debut === null || fin === null) continue;
    const duree = (fin - debut) / 60_000;
    if (duree < 2) continue;
    minutes += duree;
    net += entier(s.ajoutes) - entier(s.retires);
  }
  return minutes > 0 ? Math.round((net * 60) / minutes) : null;
}

/**
 * The goals of the November writing event: 50,000 words by 30 November of today's year, or
 * within 30 days once that day is gone, at 1,667 words a day. Null when `aujourdhui` is no date.
 */
export function nanowrimo(aujourdhui) {
  if (lireDate(aujourdhui) === null) return null;
  const fin = `${aujourdhui.slice(0, 4)}-11-30`;
  return { total: 50000, date_limite: aujourdhui <= fin ? fin : ajouterJours(aujourdhui, 30), jour: 1667 };
}

/** Today's added, removed and net words, from today's day row (zeros without one). */
export function motsDuJour(jours, aujourdhui) {
  const ligne = lireDate(aujourdhui) === null ? undefined : (jours ?? []).find((j) => j?.date === aujourdhui);
  const ajoutes = entier(ligne?.ajoutes);
  const retires = entier(ligne?.retires);
  return { ajoutes, retires, net: ajoutes - retires };
}
