// The notes screen and the note beside the text.
//
// The Notes view shows on the left the tag chips, the list of the book's notes and the field that
// adds one, and on the right the chosen note as a form that saves itself: title, tags, text, web
// links and attached files. The side panel keeps one note open beside the text of the Write view,
// its text editable. Every change of a note is written as the whole record through a send queue,
// 600 ms after the last change. The workshop calls `preparerNotes` once, `dessinerNotes` whenever
// the view is shown, `dessinerACote` whenever the Write view is shown, `enregistrerNote` when the
// view is left and when everything is saved, `montrerNote` for a search hit and
// `reinitialiserNotes` when a book is opened or closed; the keyboard and the palette call
// `basculerACote`.
//
// Notes on the design:
//
// (1) Nothing typed is dropped. A form writes into the record it was drawn for and queues it under
//     the target {chemin, id} frozen at that drawing, so a late keystroke in a form that is
//     leaving the screen still reaches its own note. Only a confirmed deletion and a book opened
//     or closed make a form inert.
// (2) One drawing at a time, for the view and for the panel each: a drawing takes a number and
//     gives up, without touching the page, when a newer one began meanwhile. The form on the
//     screen stays, and keeps taking what is typed, until the new one is complete: the two are
//     swapped in one step, and what was typed meanwhile is carried into the new form, which
//     sends it (see reprise.js). The view's queue is sent again just before the note is read, so
//     that the read mostly holds it already.
// (3) A drawing of the note already shown keeps the author's place: the focused control (with its
//     selection) and the scroll position are taken back. Controls carry a `data-cle`.
// (4) Addresses. The backend keeps only links beginning with "http://" or "https://". What the
//     author types is kept as typed on the screen; what is sent is the address trimmed, its
//     scheme written in small letters, and "https://" put in front of an address typed without
//     a scheme that plainly is a web address ("www.exemple.org", "exemple.org/page"). The opener
//     gets only http and https addresses that read as such. An address field whose text would
//     not be kept is marked invalid, described by the line that says what links are.
// (5) Titles, tags, link names and file names go into the page as text only.

import { $, dialogue, erreur, invoke, opener } from '../commun/pont.js';
import { langue, locale, t } from '../commun/i18n.js';
import { creerFileEnvoi } from '../commun/file.js';
import { element, bouton } from '../commun/dom.js';
import { creerReprise, focaliser } from '../commun/reprise.js';

// Quiet time before a note is written, in milliseconds.
const DELAI = 600;

// Sizes of attachments.
const KIO = 1024;
const MIO = 1024 * 1024;

/** The workshop's context: { etat, ecrire }. */
let ctx = null;
/** The book whose notes are shown; every change carries it. */
let chemin = '';
/** The note shown in the Notes view, or null. */
let choisie = null;
/** The chosen tag; the empty text shows every note. */
let filtre = '';
/** The note being edited in the Notes view, or null. */
let note = null;
/** The note shown beside the text, or null when the panel is closed. */
let aCote = null;
/** The numbers of the latest drawings of the view and of the panel (2). */
let dessin = 0;
let dessinPanneau = 0;
/** Raised when a book is opened or closed: the forms drawn before it are inert (1). */
let generation = 0;

const file = creerFileEnvoi({
  delai: DELAI,
  surErreur: erreur,
  envoyer: (cible, valeur) => invoke('modifier_note', { chemin: cible.chemin, note: valeur }),
});

let racineVue = null;
/** The view's section, looked up once. */
function vue() {
  racineVue ??= $('vue-notes');
  return racineVue;
}
/** The focused control and scroll position, kept across drawings (3). */
const reprise = creerReprise(vue);
let racinePanneau = null;
/** The side panel's content box, looked up once. */
function panneau() {
  racinePanneau ??= $('panneau-note-contenu');
  return racinePanneau;
}
/** The author's place in the panel, and what was typed there while it was drawn (2). */
const reprisePanneau = creerReprise(panneau);

const etatAtelier = () => ctx?.etat() ?? { livre: null, liste: [], sceneId: null };
/** True when the book was opened read-only. */
const lectureSeule = () => Boolean(etatAtelier().livre?.lecture_seule);
const titreAffiche = (titre) => (titre === '' ? t('notes.sans_titre') : titre);

// ---------------------------------------------------------------------------------------------
// The interface the workshop calls.

/** Keeps the workshop's context ({ etat, ecrire }) and wires the panel's close button. */
export function preparerNotes(contexte) {
  ctx = contexte;
  $('btn-fermer-note')?.addEventListener('click', fermerACote);
}

/**
 * Sends what the queue holds, then draws the Notes view into `vue-notes`. Rejects with the
 * failing command's text when a read of the drawing fails.
 */
export async function dessinerNotes() {
  const numero = ++dessin;
  const depuis = reprise.debut();
  try {
    await enregistrerNote();
    if (numero !== dessin) return;
    const livre = etatAtelier().livre;
    if (!livre) return;
    chemin = livre.chemin;
    await dessinerVue(numero, depuis);
  } catch (e) {
    // A drawing overtaken by a newer one has nothing left to say.
    if (numero === dessin) throw e;
  }
}

/**
 * Sends the pending note changes, after the sends under way.
 *
 * @returns {Promise<boolean>} true when everything was written; never rejects
 */
export function enregistrerNote() {
  return file.vider();
}

/**
 * Forgets every pending change, the chosen note and the tag filter, and closes the panel; the
 * forms on the screen become inert. The workshop's context is kept.
 */
export function reinitialiserNotes() {
  file.oublier();
  generation++;
  dessin++;
  choisie = null;
  filtre = '';
  note = null;
  reprise.oublier();
  fermerACote();
}

/** Sends what is pending, then makes `id` the note of the next drawing, every tag shown. */
export async function montrerNote(id) {
  await enregistrerNote();
  choisie = id;
  filtre = '';
}

/** Opens the panel beside the text on the note `id`, in the Write view. */
export async function ouvrirACote(id) {
  await enregistrerNote();
  aCote = id;
  document.body.classList.add('ecran-partage');
  await ctx?.ecrire();
  await dessinerACote();
}

/** Closes the panel beside the text; its pending change is still sent by the queue. */
export function fermerACote() {
  aCote = null;
  dessinPanneau++;
  document.body.classList.remove('ecran-partage');
  panneau()?.replaceChildren();
  reprisePanneau.oublier();
}

/**
 * Closes the panel when it is open (its note sent first); otherwise opens it on the chosen note,
 * or on the book's first one. A book without notes gets a message. A failure is reported here:
 * the keyboard and the palette that call this wait for nothing.
 */
export async function basculerACote() {
  try {
    if (aCote !== null) {
      await enregistrerNote();
      fermerACote();
      return;
    }
    const lignes = await invoke('notes', {});
    if (lignes.length === 0) {
      await dialogue.message(t('notes.aucune_a_cote'), { title: t('notes.a_cote'), kind: 'info' });
      return;
    }
    await ouvrirACote(lignes.some((l) => l.id === choisie) ? choisie : lignes[0].id);
  } catch (e) {
    await erreur(e);
  }
}

/** Draws the panel beside the text from the book, when it is open. */
export async function dessinerACote() {
  if (aCote === null) return;
  const numero = ++dessinPanneau;
  const depuis = reprisePanneau.debut();
  const id = aCote;
  const courant = () => numero === dessinPanneau && aCote === id;
  try {
    await enregistrerNote();
    if (!courant()) return;
    const livre = etatAtelier().livre;
    if (!livre) return;
    chemin = livre.chemin;
    const [lignes, lue, pieces] = await Promise.all([
      invoke('notes', {}),
      invoke('lire_note', { id }),
      invoke('pieces', { noteId: id }),
    ]);
    if (!courant()) return;
    contenuPanneau(lignes, lue, pieces, depuis);
  } catch (e) {
    if (courant()) throw e;
  }
}

// ---------------------------------------------------------------------------------------------
// Shared pieces.

/** A drawing of the view asked by the screen itself: its failure is reported here. */
function redessiner() {
  return dessinerNotes().catch(erreur);
}

/** Asks a yes-or-no question of the warning kind; a dialog that cannot be shown answers no. */
async function demander(texte, titre) {
  try {
    return await dialogue.ask(texte, { title: titre, kind: 'warning', okLabel: t('classeur.supprimer'), cancelLabel: t('annuler') });
  } catch {
    return false;
  }
}

/** The record that the backend stores: exactly the five fields of a note. */
const enregistrement = ({ id, titre, texte, etiquettes, liens }) => ({
  id,
  titre,
  texte,
  etiquettes,
  liens: liens.map(({ titre: nom, url }) => ({ titre: nom, url })),
});

/**
 * The form of one note: `modifie(changement)` copies the changed fields into the note and queues
 * it whole under the target frozen now (1); `arreter()` makes the form inert.
 */
function formulaire(record) {
  const cible = { chemin, id: record.id };
  const depuis = generation;
  let vivant = true;
  const estVivant = () => vivant && depuis === generation;
  return {
    cible,
    cheminNote: chemin,
    modifie(changement) {
      if (!estVivant()) return;
      Object.assign(record, changement);
      file.planifier(cible, enregistrement(record));
    },
    arreter() {
      vivant = false;
    },
    vivant: estVivant,
  };
}

/** Tags typed as one text: cut at every comma, each trimmed, the empty ones dropped. */
function lireEtiquettes(texte) {
  return texte
    .split(',')
    .map((e) => e.trim())
    .filter((e) => e !== '');
}

// An address without a scheme that plainly names a web site: names of letters, digits and
// hyphens joined by points, ending with a name of letters, then perhaps a port and a path.
const ADRESSE_WEB = /^(?:[\p{L}\p{N}](?:[\p{L}\p{N}-]*[\p{L}\p{N}])?\.)+\p{L}{2,}(?::\d{1,5})?(?:[/?#]\S*)?$/u;

/** The address sent for what the author typed (4). */
export function adresseLien(saisie) {
  const adresse = saisie.trim();
  const schema = /^(https?):\/\//i.exec(adresse);
  if (schema) return schema[1].toLowerCase() + adresse.slice(schema[1].length);
  if (/^www\./i.test(adresse) || ADRESSE_WEB.test(adresse)) return `https://${adresse}`;
  return adresse;
}

/** True when the backend keeps this address. */
const gardee = (url) => url.startsWith('http://') || url.startsWith('https://');

/** True when the address may be given to the opener: http or https, with a host. */
function ouvrable(url) {
  if (!gardee(url)) return false;
  try {
    const u = new URL(url);
    return (u.protocol === 'http:' || u.protocol === 'https:') && u.hostname !== '';
  } catch {
    return false;
  }
}

/** Opens a web address in the system's browser; other addresses do nothing. */
function ouvrirAdresse(url) {
  if (!ouvrable(url)) return;
  Promise.resolve()
    .then(() => opener.openUrl(url))
    .catch(erreur);
}

/** Opens an attachment with the system's program for its type; a failure is reported. */
function ouvrirPiece(id) {
  invoke('ouvrir_piece', { id }).catch(erreur);
}

/**
 * A size in bytes as the author reads it: whole kibibytes (at least 1) below a mebibyte, then
 * mebibytes with at most one decimal in the interface's number format.
 */
export function taille(octets) {
  if (octets < MIO) return t('taille.ko', { n: String(Math.max(1, Math.round(octets / KIO))) });
  return t('taille.mo', { n: new Intl.NumberFormat(locale(), { maximumFractionDigits: 1 }).format(octets / MIO) });
}

/**
 * The image preview of an attachment, in `boite`: the picture the backend answers, which opens
 * the attachment when clicked. A failed preview leaves the box as it is; `rate()` is called then.
 */
function apercu(piece, boite, rate = () => {}) {
  invoke('apercu_piece', { id: piece.id }).then(
    (url) => {
      if (typeof url !== 'string' || !url.startsWith('data:image/')) return rate();
      const b = bouton('', 'image-piece');
      b.title = piece.nom;
      const image = element('img');
      image.alt = piece.nom;
      image.src = url;
      b.append(image);
      b.addEventListener('click', () => ouvrirPiece(piece.id));
      boite.replaceChildren(b);
    },
    () => rate(),
  );
}

const estImage = (piece) => piece.type_mime.startsWith('image/');

// ---------------------------------------------------------------------------------------------
// Controls named across drawings, so that the author's place is found again (3).

const nommer = (controle, cle) => {
  controle.dataset.cle = cle;
  return controle;
};

/** A one-line text input. */
function saisie(cle, valeur, { etiquette, indication } = {}) {
  const champ = nommer(element('input'), cle);
  champ.type = 'text';
  champ.autocomplete = 'off';
  champ.value = valeur;
  if (indication !== undefined) champ.placeholder = indication;
  if (etiquette !== undefined) champ.setAttribute('aria-label', etiquette);
  return champ;
}

// ---------------------------------------------------------------------------------------------
// Drawing the Notes view.

/** The tags of every note, each once, in the interface language's order. */
function etiquettesDe(lignes) {
  const toutes = new Set(lignes.flatMap((l) => l.etiquettes));
  const ordre = new Intl.Collator(langue());
  return [...toutes].sort(ordre.compare);
}

async function dessinerVue(numero, depuis) {
  const lignes = await invoke('notes', {});
  if (numero !== dessin) return;
  const etiquettes = etiquettesDe(lignes);
  if (filtre !== '' && !etiquettes.includes(filtre)) filtre = '';
  const visibles = filtre === '' ? lignes : lignes.filter((l) => l.etiquettes.includes(filtre));
  if (!lignes.some((l) => l.id === choisie)) choisie = null;
  if (choisie === null && visibles.length > 0) choisie = visibles[0].id;
  const id = choisie;
  if (id === null) {
    note = null;
    poserVue(id, depuis, [puces(etiquettes), listeNotes(visibles, id), champNouvelle()], [element('p', 'aide', t('notes.vide'))]);
    return;
  }
  // What was typed while the list loaded reaches the book before the note is read (2).
  await enregistrerNote();
  const toujours = () => numero === dessin && choisie === id;
  if (!toujours()) return;
  const [lue, pieces] = await Promise.all([invoke('lire_note', { id }), invoke('pieces', { noteId: id })]);
  if (!toujours()) return;
  note = lue;
  poserVue(id, depuis, [puces(etiquettes), listeNotes(visibles, id), champNouvelle()], fiche(lue, pieces));
}

/** Replaces the view's content, in one step, with the left column and the card zone (2). */
function poserVue(id, depuis, colonne, carte) {
  const gauche = element('div', 'colonne-notes');
  gauche.append(...colonne);
  const zone = element('div', 'fiche-note');
  zone.append(...carte);
  const contenu = element('div', 'contenu-notes');
  contenu.append(gauche, zone);
  reprise.poser(id, depuis, () => vue().replaceChildren(contenu));
}

/** The chip of every note, then one per tag; a click filters the list by it. */
function puces(etiquettes) {
  const rangee = element('div', 'puces-notes');
  rangee.setAttribute('role', 'group');
  rangee.setAttribute('aria-label', t('notes.etiquettes'));
  for (const [valeur, libelle] of [['', t('notes.toutes')], ...etiquettes.map((e) => [e, e])]) {
    const b = nommer(bouton(libelle, 'etiquette'), `puce:${valeur}`);
    const choisieIci = valeur === filtre;
    b.classList.toggle('choisie', choisieIci);
    b.setAttribute('aria-pressed', String(choisieIci));
    b.addEventListener('click', () => {
      filtre = valeur;
      redessiner();
    });
    rangee.append(b);
  }
  return rangee;
}

/** The visible notes, the chosen one marked, with their count of attachments. */
function listeNotes(visibles, courant) {
  const liste = element('ul', 'liste-notes');
  liste.setAttribute('aria-label', t('vues.notes'));
  for (const ligne of visibles) {
    const b = nommer(bouton(titreAffiche(ligne.titre)), `liste-${ligne.id}`);
    if (ligne.pieces > 0) b.append(element('span', 'doux', ` · ${ligne.pieces} 📎`));
    if (ligne.id === courant) {
      b.classList.add('actif');
      b.setAttribute('aria-current', 'true');
    }
    b.addEventListener('click', async () => {
      await enregistrerNote();
      choisie = ligne.id;
      await redessiner();
    });
    const li = element('li');
    li.append(b);
    liste.append(li);
  }
  return liste;
}

/**
 * The field that adds a note on Enter with its value trimmed; the new note becomes the chosen one
 * and takes the tag of the filter, so that it stays in the list. A blank value, and Enter again
 * before the first note is made, do nothing.
 */
function champNouvelle() {
  const champ = saisie('nouvelle', '', { etiquette: t('notes.nouvelle'), indication: t('notes.nouvelle') });
  champ.classList.add('ajout');
  champ.disabled = lectureSeule();
  let enCours = false;
  champ.addEventListener('keydown', async (ev) => {
    if (ev.key !== 'Enter' || ev.isComposing) return;
    ev.preventDefault();
    const titre = champ.value.trim();
    if (!titre || enCours) return;
    enCours = true;
    const cheminNote = chemin;
    const etiquette = filtre;
    const depuis = generation;
    let id;
    try {
      id = await invoke('ajouter_note', { chemin: cheminNote, titre });
    } catch (e) {
      // The title stays in the field for another try.
      enCours = false;
      erreur(e);
      return;
    }
    // Another book was opened meanwhile: its screen has nothing to do with this note.
    if (depuis !== generation) return;
    choisie = id;
    if (etiquette !== '') {
      try {
        const nouvelle = await invoke('lire_note', { id });
        await invoke('modifier_note', { chemin: cheminNote, note: enregistrement({ ...nouvelle, etiquettes: [etiquette] }) });
      } catch (e) {
        erreur(e);
      }
    }
    await redessiner();
  });
  return champ;
}

// ---------------------------------------------------------------------------------------------
// The card of the chosen note.

/** A labelled field (a text area of `lignes` rows, or one line) bound to one field of the note. */
function champNote(cle, valeur, changer, { lignes, indication, seule }) {
  const etiquette = element('label', 'champ-note');
  let champ;
  if (lignes) {
    champ = nommer(element('textarea'), cle);
    champ.rows = lignes;
    champ.value = valeur;
    champ.setAttribute('aria-label', t(cle));
  } else {
    champ = saisie(cle, valeur, { etiquette: t(cle), indication });
  }
  champ.disabled = seule;
  champ.addEventListener('input', () => changer(champ.value));
  etiquette.append(element('span', 'libelle', t(cle)), champ);
  return { etiquette, champ };
}

function fiche(record, pieces) {
  const form = formulaire(record);
  const seule = lectureSeule();

  const titre = champNote('notes.titre', record.titre, (valeur) => form.modifie({ titre: valeur }), { seule });
  const etiquettes = champNote(
    'notes.etiquettes',
    record.etiquettes.join(', '),
    (valeur) => form.modifie({ etiquettes: lireEtiquettes(valeur) }),
    { indication: t('notes.etiquettes_aide'), seule },
  );
  // Once the tags are left, chips and filter follow them.
  etiquettes.champ.addEventListener('change', () => redessiner());
  const texte = champNote('notes.texte', record.texte, (valeur) => form.modifie({ texte: valeur }), { lignes: 14, seule });

  return [
    titre.etiquette,
    etiquettes.etiquette,
    texte.etiquette,
    element('h3', '', t('notes.liens')),
    ...blocLiens(record, form, seule),
    element('h3', '', t('notes.pieces')),
    blocPieces(record, pieces, form, seule),
    actions(record, form, seule),
  ];
}

/** The help line, one row per link, then the add button. */
function blocLiens(record, form, seule) {
  const aide = element('p', 'doux', t('notes.liens_aide'));
  aide.id = `notes-liens-aide-${record.id}`;
  const bloc = element('div', 'liens-note');
  record.liens.forEach((lien, i) => {
    const ligne = element('div', 'ligne-note');
    const nom = saisie(`lien-${i}-titre`, lien.titre, { etiquette: t('notes.lien_titre'), indication: t('notes.lien_titre') });
    const adresse = saisie(`lien-${i}-url`, lien.url, { etiquette: t('notes.liens'), indication: 'https://…' });
    adresse.classList.add('adresse');
    adresse.setAttribute('aria-describedby', aide.id);
    nom.disabled = adresse.disabled = seule;
    const ouvrir = nommer(bouton('↗', 'discret'), `lien-${i}-ouvrir`);
    ouvrir.title = t('notes.ouvrir_lien');
    ouvrir.setAttribute('aria-label', t('notes.ouvrir_lien'));
    const marquer = () => {
      const url = adresseLien(adresse.value);
      adresse.setAttribute('aria-invalid', String(!gardee(url)));
      ouvrir.disabled = !ouvrable(url);
    };
    marquer();
    for (const champ of [nom, adresse]) {
      champ.addEventListener('input', () => {
        // The row writes into its own entry, found again by identity: a row removed meanwhile
        // cannot shift another.
        lien.titre = nom.value;
        lien.url = adresseLien(adresse.value);
        marquer();
        form.modifie({ liens: record.liens });
      });
    }
    ouvrir.addEventListener('click', () => ouvrirAdresse(adresseLien(adresse.value)));
    const supprimer = nommer(bouton('×', 'discret supprimer'), `lien-${i}-supprimer`);
    supprimer.title = t('notes.supprimer_lien');
    supprimer.setAttribute('aria-label', t('notes.supprimer_lien'));
    supprimer.disabled = seule;
    supprimer.addEventListener('click', () => {
      form.modifie({ liens: record.liens.filter((l) => l !== lien) });
      redessiner();
    });
    ligne.append(nom, adresse, ouvrir, supprimer);
    bloc.append(ligne);
  });
  const ajouter = nommer(bouton(t('notes.ajouter_lien'), 'discret ajouter'), 'ajouter-lien');
  ajouter.disabled = seule;
  ajouter.addEventListener('click', () => {
    const n = record.liens.length;
    form.modifie({ liens: [...record.liens, { titre: '', url: 'https://' }] });
    // The new row's address takes the focus once drawn, its cursor after the scheme.
    redessiner().then(() => {
      if (document.activeElement !== document.body && !vue().contains(document.activeElement)) return;
      const champ = vue().querySelector(`[data-cle="lien-${n}-url"]`);
      if (champ) focaliser(champ, champ.value.length, champ.value.length);
    });
  });
  bloc.append(ajouter);
  return [aide, bloc];
}

/** The attachments, each with its preview, name, size and remove button; then the attach button. */
function blocPieces(record, pieces, form, seule) {
  const bloc = element('div', 'pieces-note');
  const liste = element('ul', 'liste-pieces');
  for (const piece of pieces) {
    const li = element('li', 'piece');
    const boite = element('div', 'apercu');
    if (estImage(piece)) apercu(piece, boite);
    const nom = nommer(bouton(piece.nom, 'lien'), `piece-${piece.id}`);
    nom.title = t('notes.ouvrir_piece');
    nom.addEventListener('click', () => ouvrirPiece(piece.id));
    const details = element('span', 'nom-piece');
    details.append(nom, element('span', 'doux', ` ${taille(piece.taille)}`));
    const retirer = nommer(bouton('×', 'discret supprimer'), `piece-${piece.id}-retirer`);
    retirer.title = t('notes.supprimer_piece');
    retirer.setAttribute('aria-label', t('notes.supprimer_piece'));
    retirer.disabled = seule;
    retirer.addEventListener('click', async () => {
      if (!(await demander(t('notes.supprimer_piece_question', { nom: piece.nom }), t('notes.pieces')))) return;
      if (!form.vivant()) return;
      try {
        await invoke('supprimer_piece', { chemin: form.cheminNote, id: piece.id });
      } catch (e) {
        erreur(e);
      }
      await redessiner();
    });
    li.append(boite, details, retirer);
    liste.append(li);
  }
  const joindre = nommer(bouton(t('notes.joindre'), 'discret ajouter'), 'joindre');
  joindre.disabled = seule;
  joindre.addEventListener('click', () => joindreFichiers(record.id, form));
  if (pieces.length > 0) bloc.append(liste);
  bloc.append(joindre);
  return bloc;
}

/** Asks for files and attaches them one after another; each failure gets its own message. */
async function joindreFichiers(id, form) {
  let choix;
  try {
    choix = await dialogue.open({ title: t('notes.joindre'), multiple: true, directory: false });
  } catch (e) {
    erreur(e);
    return;
  }
  const fichiers = choix == null ? [] : Array.isArray(choix) ? choix : [choix];
  if (fichiers.length === 0 || !form.vivant()) return;
  await enregistrerNote();
  for (const fichier of fichiers) {
    try {
      await invoke('ajouter_piece', { chemin: form.cheminNote, noteId: id, fichier });
    } catch (e) {
      erreur(e);
    }
  }
  await redessiner();
}

/** The button that opens the note beside the text, then the one that deletes the note. */
function actions(record, form, seule) {
  const ligne = element('div', 'actions');
  const aCoteB = nommer(bouton(t('notes.a_cote'), 'discret'), 'a-cote');
  aCoteB.title = t('notes.a_cote_aide');
  aCoteB.addEventListener('click', () => ouvrirACote(record.id).catch(erreur));
  const supprimer = nommer(bouton(t('notes.supprimer'), 'discret danger'), 'supprimer-note');
  supprimer.disabled = seule;
  supprimer.addEventListener('click', () => supprimerNote(record, form));
  ligne.append(aCoteB, element('span', 'espace'), supprimer);
  return ligne;
}

async function supprimerNote(record, form) {
  const question = t('notes.supprimer_question', { titre: titreAffiche(record.titre) });
  if (!(await demander(question, t('notes.supprimer'))) || !form.vivant()) return;
  // No save of the deleted note may follow its deletion.
  form.arreter();
  file.oublier(form.cible);
  try {
    await invoke('supprimer_note', { chemin: form.cheminNote, id: record.id });
  } catch (e) {
    erreur(e);
  }
  if (aCote === record.id) fermerACote();
  if (choisie === record.id) choisie = null;
  note = null;
  await redessiner();
}

// ---------------------------------------------------------------------------------------------
// The panel beside the text.

function contenuPanneau(lignes, record, pieces, depuis) {
  const form = formulaire(record);
  const choix = nommer(element('select', 'choix-note'), 'choix-note');
  choix.setAttribute('aria-label', t('notes.choisir'));
  for (const ligne of lignes) {
    const option = element('option', '', titreAffiche(ligne.titre));
    option.value = String(ligne.id);
    choix.append(option);
  }
  choix.value = String(record.id);
  choix.addEventListener('change', async () => {
    await enregistrerNote();
    // The panel closed, or the book changed, meanwhile: nothing to show.
    if (aCote === null || !form.vivant()) return;
    aCote = Number(choix.value);
    dessinerACote().catch(erreur);
  });

  const texte = nommer(element('textarea', 'texte-a-cote'), 'texte-a-cote');
  texte.value = record.texte;
  texte.setAttribute('aria-label', t('notes.texte'));
  texte.disabled = lectureSeule();
  texte.addEventListener('input', () => form.modifie({ texte: texte.value }));

  const images = element('div', 'images-a-cote');
  for (const piece of pieces.filter(estImage)) {
    const boite = element('div', 'image-a-cote');
    images.append(boite);
    apercu(piece, boite, () => boite.remove());
  }

  const liens = element('div', 'liens-a-cote');
  // A link the opener would refuse (an address still reading "https://" alone) is left out.
  for (const lien of record.liens.filter((l) => ouvrable(l.url))) {
    const b = bouton(lien.titre === '' ? lien.url : lien.titre, 'lien');
    b.title = lien.url;
    b.addEventListener('click', () => ouvrirAdresse(lien.url));
    liens.append(b);
  }
  for (const piece of pieces.filter((p) => !estImage(p))) {
    const b = bouton(`📎 ${piece.nom}`, 'lien');
    b.title = t('notes.ouvrir_piece');
    b.addEventListener('click', () => ouvrirPiece(piece.id));
    liens.append(b);
  }

  // The author who was writing in the panel keeps the place and what was typed (2, 3).
  reprisePanneau.poser(record.id, depuis, () => panneau().replaceChildren(choix, texte, images, liens));
}
