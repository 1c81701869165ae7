// The export dialog: the book as Word, EPUB, PDF, Markdown, text or a readable folder.
//
// The workshop's export opens it with `ouvrirExport` and its context
// ({ livre, liste, dossierLivres, toutEnregistrer }). The author picks a format, what to export,
// the author name, the finished scenes only, the titles of each level and the break between
// scenes. Every document but the readable folder is built here by the builders of this folder and
// written by `ecrire_fichier`; the readable folder is written by the backend (`exporter_dossier`).
//
// The dialog stays open while the export runs and shows its steps, then its result or its
// failure, so that the author always knows whether a file was written:
//  (1) Nothing is written before the whole document is built: a builder's failure leaves no file.
//      `ecrire_fichier` writes a temporary file and renames it over the chosen path, so no
//      half-written file ever stands under that name either.
//  (2) "Saved" is shown only once `ecrire_fichier` (or `exporter_dossier`) has answered; the
//      result of a previous export is cleared before the next one starts.
//  (3) Everything the workshop holds is saved first; when that fails the export stops before the
//      file is even chosen.
//  (4) While an export runs the options are frozen and the dialog cannot be closed (Escape
//      included): a closed dialog would hide a failure that comes later.
//  (5) Between two steps the page is given back to the browser, so the progress is drawn and the
//      page answers even on a very long book; the builders pause as they go, and pdfmake, which
//      lays a whole book out in one go, draws the PDF in a worker (ouvrier-pdf.js).

import { dialogue, enBase64, erreur, invoke, journaliser, texteDe } from '../../commun/pont.js';
import { langue, t, vocabulaire } from '../../commun/i18n.js';
import { cheminDans, construireArbre, nomDeFichier } from '../../manuscrit/arbre.js';
import { chargerDocx as chargerBibliothequeDocx, chargerPdfMake } from '../../commun/bibliotheques.js';
import { bouton, element } from '../../commun/dom.js';

/** The formats, in the order of the list; the first is chosen when the dialog opens. */
export const FORMATS = Object.freeze([
  { id: 'docx-manuscrit', extension: 'docx', filtre: 'Word' },
  { id: 'docx-libre', extension: 'docx', filtre: 'Word' },
  { id: 'pdf', extension: 'pdf', filtre: 'PDF' },
  { id: 'epub', extension: 'epub', filtre: 'EPUB' },
  { id: 'md', extension: 'md', filtre: 'Markdown' },
  { id: 'txt', extension: 'txt', filtre: 'Texte' },
  { id: 'dossier', extension: null, filtre: null },
]);

/** The separator list: the value handed to the builders, and its label. */
const SEPARATEURS = [
  { valeur: '* * *', libelle: () => '* * *' },
  { valeur: '#', libelle: () => '#' },
  { valeur: '', libelle: () => t('export.ligne_vide') },
  { valeur: 'aucun', libelle: () => t('export.aucun') },
];

const ESPACE_INSECABLE = '\u00A0';

/** The label or help key of a format: its id with the first "-" turned into "_". */
const cleFormat = (prefixe, id) => `export.${prefixe}_${id.replace('-', '_')}`;

// The Word library's load, pending or settled, for the page's lifetime: a failed load is not tried
// again, and every later Word export shows the same failure.
let chargementDocx = null;

/** The Word library, loaded on first use; fails with `export.erreur_bibliotheque`. */
function chargerDocx() {
  chargementDocx ??= chargerBibliothequeDocx().then(
    (docx) => {
      if (!docx) throw new Error(t('export.erreur_bibliotheque'));
      return docx;
    },
    () => {
      throw new Error(t('export.erreur_bibliotheque'));
    },
  );
  return chargementDocx;
}

/** A random version 4 UUID; `crypto.randomUUID` exists only in secure contexts. */
function uuid() {
  const o = crypto.getRandomValues(new Uint8Array(16));
  o[6] = (o[6] & 0x0f) | 0x40;
  o[8] = (o[8] & 0x3f) | 0x80;
  const h = [...o].map((b) => b.toString(16).padStart(2, '0')).join('');
  return `${h.slice(0, 8)}-${h.slice(8, 12)}-${h.slice(12, 16)}-${h.slice(16, 20)}-${h.slice(20)}`;
}

/**
 * Gives the page back to the browser until the next frame is drawn, or a moment at most (a hidden
 * page draws no frames): the progress shown so far appears and clicks are handled.
 */
function laisserRespirer() {
  return new Promise((resoudre) => {
    const minuterie = setTimeout(resoudre, 50);
    requestAnimationFrame(() => {
      clearTimeout(minuterie);
      setTimeout(resoudre, 0);
    });
  });
}

/** pdfmake's Base64 output of a document definition, drawn on the page's thread. */
async function pdfSurLaPage(definition) {
  const pdfMake = await chargerPdfMake();
  return new Promise((resoudre, rejeter) => {
    try {
      pdfMake.createPdf(definition).getBase64(resoudre);
    } catch (e) {
      rejeter(e);
    }
  });
}

/**
 * pdfmake's Base64 output of a document definition, drawn by a worker (ouvrier-pdf.js) so that
 * the page keeps drawing and answering. A worker that cannot start (a web view that refuses
 * workers) leaves the drawing to the page's thread; a worker that started and failed fails.
 */
function pdfEnBase64(definition) {
  const { footer, ...reste } = definition;
  // The footer is a function, which a worker cannot receive: it goes as its two answers.
  const pied = typeof footer === 'function' ? { premiere: footer(1) ?? null, autre: footer(2) ?? null } : null;
  let ouvrier;
  try {
    ouvrier = new Worker(new URL('./ouvrier-pdf.js', import.meta.url));
  } catch {
    return pdfSurLaPage(definition);
  }
  return new Promise((resoudre, rejeter) => {
    let repondu = false;
    ouvrier.addEventListener('message', ({ data }) => {
      repondu = true;
      ouvrier.terminate();
      if ('contenu' in data) resoudre(data.contenu);
      else rejeter(new Error(data.echec));
    });
    ouvrier.addEventListener('error', (e) => {
      e.preventDefault();
      ouvrier.terminate();
      if (repondu) return;
      // Failing before it loaded pdfmake, the worker never ran: the page draws the PDF itself.
      if (!e.message) pdfSurLaPage(definition).then(resoudre, rejeter);
      else rejeter(new Error(e.message));
    });
    ouvrier.postMessage({ definition: pied ? reste : definition, pied });
  });
}

/**
 * Builds the chosen document in the page and answers its Base64 text, with the characters that the
 * PDF font could not draw (empty for the other formats). The builders hand the event loop back as
 * they go and report how far they are to `suivi.progres`.
 *
 * @param {{ livre: object, liste: object[] }} contexte
 * @param {string} format
 * @param {object} options
 * @param {{ etape: (cle: string) => Promise<void>, progres: (fait: number, total: number) => void }} suivi
 *
 * Exported so that the real program's tests, which cannot answer the native save dialog, still
 * build every document the way an export does.
 */
export async function construire(contexte, format, options, { etape, progres }) {
  await etape('export.etape_lecture');
  const scenes = await invoke('textes_feuilles');
  const textes = new Map(scenes.map((s) => [s.id, s.texte_md]));
  const racines = construireArbre(contexte.liste);
  const parser = window.KorvexEditeur.markdown.defaultMarkdownParser;
  const { livre } = contexte;

  await etape('export.etape_construction');
  const encoder = (texte) => enBase64(new TextEncoder().encode(texte));
  if (format === 'pdf') {
    const { contenuPdf } = await import('./pdf.js');
    const { definition, manquants } = await contenuPdf(livre, racines, textes, parser, { ...options, progres });
    // pdfmake lays the whole book out in one go: the step says so before the page waits for it.
    await etape('export.etape_mise_en_page');
    return { contenu: await pdfEnBase64(definition), absents: (manquants ?? []).join(' ') };
  }
  const { blocsExport } = await import('./commun.js');
  const blocs = blocsExport(livre, racines, textes, options);
  if (format === 'md') {
    const { versMarkdown } = await import('./markdown.js');
    return { contenu: encoder(versMarkdown(livre, blocs)), absents: '' };
  }
  if (format === 'txt') {
    const { versTexte } = await import('./markdown.js');
    const texte = await versTexte(livre, blocs, parser, { progres });
    return { contenu: encoder(texte.replace(/\n/g, '\r\n')), absents: '' };
  }
  if (format === 'epub') {
    const { versEpub } = await import('./epub.js');
    const meta = { id: `urn:uuid:${uuid()}`, date: new Date().toISOString().replace(/\.\d+Z$/, 'Z'), langue: langue(), progres };
    return { contenu: enBase64(await versEpub(livre, blocs, parser, meta)), absents: '' };
  }
  const [docx, { versDocx }] = await Promise.all([chargerDocx(), import('./docx.js')]);
  const mise = format === 'docx-manuscrit' ? 'manuscrit' : 'libre';
  const document_ = await versDocx(livre, blocs, { format: mise, progres }, docx, parser);
  await etape('export.etape_mise_en_page');
  return { contenu: await docx.Packer.toBase64String(document_), absents: '' };
}

/**
 * The export itself. Answers what to show: { ok: text, absents?: text }, { echec: text }, or null
 * when the author cancelled the choice of a file or folder (nothing was written).
 *
 * @param {{ livre: object, liste: object[], dossierLivres: string, toutEnregistrer: () => Promise<boolean> }} contexte
 * @param {string} format a format id
 * @param {object} options portee, seulementTerminees, titres, separateur
 * @param {{ etape?: (cle: string) => Promise<void>, progres?: (fait: number, total: number) => void }} [suivi]
 *   shows a step, and how far the document is built
 */
export async function exporterLivre(contexte, format, options, suivi = {}) {
  const etape = suivi.etape ?? (async () => {});
  const progres = suivi.progres ?? (() => {});
  await etape('export.etape_enregistrement');
  let enregistre = false;
  try {
    enregistre = await contexte.toutEnregistrer();
  } catch (e) {
    journaliser(texteDe(e));
  }
  if (!enregistre) return { echec: t('export.echec_enregistrement') };

  try {
    if (format === 'dossier') {
      const dossier = await dialogue.open({ title: t('export.choisir_dossier'), directory: true, multiple: false, defaultPath: contexte.dossierLivres });
      if (!dossier) return null;
      await etape('export.etape_dossier');
      const chemin = await invoke('exporter_dossier', { dossier });
      return { ok: t('export.ok_dossier', { chemin }) };
    }
    const { extension, filtre } = FORMATS.find((f) => f.id === format);
    const chemin = await dialogue.save({
      defaultPath: cheminDans(contexte.dossierLivres, `${nomDeFichier(contexte.livre.titre)}.${extension}`),
      filters: [{ name: filtre, extensions: [extension] }],
    });
    if (!chemin) return null;
    const { contenu, absents } = await construire(contexte, format, options, { etape, progres });
    await etape('export.etape_ecriture');
    await invoke('ecrire_fichier', { chemin, contenu });
    return { ok: t('export.ok_fichier', { chemin }), absents };
  } catch (e) {
    const raison = texteDe(e);
    journaliser(raison);
    return { echec: t('export.echec', { raison }) };
  }
}

/** Removes every export dialog from the page: only one may exist at a time. */
function retirerFenetres() {
  for (const ancienne of document.querySelectorAll('dialog.fenetre-export')) {
    if (ancienne.open) ancienne.close();
    ancienne.remove();
  }
}

/** A field: a label of class "champ-bible" holding its text and the control. */
function champ(texte, controle) {
  const label = element('label', 'champ-bible');
  label.append(element('span', 'libelle', texte), controle);
  return label;
}

/** A select with its options: [{ valeur, libelle }]. */
function liste(entrees) {
  const select = element('select');
  for (const { valeur, libelle } of entrees) {
    const option = element('option', null, libelle);
    option.value = valeur;
    select.append(option);
  }
  return select;
}

/** The scope list's entries: the whole book, then every node above the scenes, depth first. */
function entreesPortee(livre, lignes) {
  const entrees = [{ valeur: '', libelle: t('export.tout') }];
  const niveauScene = livre.niveaux - 1;
  const parcourir = (branches, profondeur) => {
    for (const b of branches) {
      if (b.niveau >= niveauScene) continue;
      entrees.push({ valeur: String(b.id), libelle: ESPACE_INSECABLE.repeat(2 * profondeur) + b.titre });
      parcourir(b.enfants, profondeur + 1);
    }
  };
  parcourir(construireArbre(lignes), 0);
  return entrees;
}

/**
 * Opens the export dialog for the open book, in place of one still present.
 *
 * @param {{ livre: { chemin: string, titre: string, auteur?: string, genre: string, niveaux: number,
 *                    lecture_seule: boolean },
 *           liste: object[], dossierLivres: string, toutEnregistrer: () => Promise<boolean> }} contexte
 */
export function ouvrirExport(contexte) {
  const { livre } = contexte;
  retirerFenetres();

  const fenetre = element('dialog', 'fenetre-export');
  const titre = element('h2', null, t('export.titre'));
  titre.id = 'export-titre';
  fenetre.setAttribute('aria-labelledby', titre.id);

  const format = liste(FORMATS.map((f) => ({ valeur: f.id, libelle: t(cleFormat('format', f.id)) })));
  format.name = 'format';
  const portee = liste(entreesPortee(livre, contexte.liste));
  portee.name = 'portee';
  const grille = element('div', 'grille-reglages');
  grille.append(champ(t('export.format'), format), champ(t('export.portee'), portee));

  const auteur = element('input');
  auteur.type = 'text';
  auteur.name = 'auteur';
  auteur.value = livre.auteur ?? '';
  auteur.placeholder = t('export.auteur_aide');
  auteur.autocomplete = 'off';

  const aide = element('p', 'aide');
  aide.id = 'export-aide';
  format.setAttribute('aria-describedby', aide.id);

  const cases = element('div', 'cases');
  const caseACocher = (texte, coche) => {
    const label = element('label');
    const boite = element('input');
    boite.type = 'checkbox';
    boite.checked = coche;
    label.append(boite, element('span', null, texte));
    cases.append(label);
    return boite;
  };
  const terminees = caseACocher(t('export.seulement_terminees'), false);
  terminees.name = 'terminees';
  const titres = [];
  for (let n = 0; n < livre.niveaux; n++) {
    const boite = caseACocher(t('export.titres_de', { niveau: vocabulaire(livre.genre, n).toLowerCase() }), n < livre.niveaux - 1);
    boite.name = `titres-${n}`;
    titres.push(boite);
  }

  const separateur = liste(SEPARATEURS.map((s) => ({ valeur: s.valeur, libelle: s.libelle() })));
  separateur.name = 'separateur';

  // Everything the author may change, frozen as one while an export runs.
  const reglages = element('fieldset', 'reglages-export');
  reglages.append(grille, champ(t('export.auteur'), auteur), aide, cases, champ(t('export.separateur_scenes'), separateur));

  const progression = element('progress');
  progression.max = 1;
  progression.value = 0;
  progression.hidden = true;
  progression.setAttribute('aria-labelledby', 'export-etat');
  const etat = element('p', 'etat-export');
  etat.id = 'export-etat';
  etat.setAttribute('role', 'status');
  const absents = element('p', 'aide absents-export');
  absents.hidden = true;

  const annuler = bouton(t('annuler'));
  const exporter = bouton(t('export.exporter'), 'principal');
  const actions = element('div', 'actions');
  actions.append(annuler, element('span', 'espace'), exporter);
  fenetre.append(titre, reglages, progression, etat, absents, actions);

  const montrerFormat = () => {
    aide.textContent = t(cleFormat('aide', format.value));
    separateur.disabled = format.value === 'docx-manuscrit';
  };
  format.addEventListener('change', montrerFormat);
  montrerFormat();

  let enCours = false;
  const clore = () => {
    if (fenetre.open) fenetre.close();
    fenetre.remove();
  };
  annuler.addEventListener('click', () => {
    if (!enCours) clore();
  });
  // Escape closes the dialog, except while an export runs (4); whatever closed it, it leaves the page.
  fenetre.addEventListener('cancel', (e) => {
    if (enCours) e.preventDefault();
  });
  fenetre.addEventListener('close', () => fenetre.remove());
  // Enter in the author name starts the export, as the main button.
  auteur.addEventListener('keydown', (e) => {
    if (e.key === 'Enter' && !e.isComposing) {
      e.preventDefault();
      exporter.click();
    }
  });

  // The bar: where each step starts, as a share of the whole; building the document fills the
  // space up to the next step as the builder reports its progress.
  const DEBUTS = {
    'export.etape_enregistrement': 0,
    'export.etape_lecture': 0.05,
    'export.etape_construction': 0.15,
    'export.etape_mise_en_page': 0.7,
    'export.etape_ecriture': 0.9,
  };
  const suivi = {
    async etape(cle) {
      progression.hidden = false;
      if (cle in DEBUTS) progression.value = DEBUTS[cle];
      else progression.removeAttribute('value');
      etat.textContent = t(cle);
      await laisserRespirer();
    },
    progres(fait, total) {
      if (total > 0) progression.value = DEBUTS['export.etape_construction'] + 0.55 * Math.min(1, fait / total);
    },
  };

  const montrerResultat = (resultat) => {
    progression.hidden = true;
    absents.hidden = true;
    if (resultat === null) {
      etat.textContent = '';
      etat.className = 'etat-export';
      return;
    }
    etat.className = `etat-export ${'ok' in resultat ? 'reussite' : 'erreur'}`;
    etat.setAttribute('role', 'ok' in resultat ? 'status' : 'alert');
    etat.textContent = resultat.ok ?? resultat.echec;
    if (resultat.absents) {
      absents.textContent = t('export.caracteres_absents', { caracteres: resultat.absents });
      absents.hidden = false;
    }
  };

  exporter.addEventListener('click', async () => {
    if (enCours) return;
    const options = {
      portee: portee.value === '' ? null : Number(portee.value),
      seulementTerminees: terminees.checked,
      titres: titres.map((b) => b.checked),
      separateur: separateur.value === 'aucun' ? null : separateur.value,
    };
    enCours = true;
    reglages.disabled = annuler.disabled = exporter.disabled = true;
    fenetre.setAttribute('aria-busy', 'true');
    montrerResultat(null);
    try {
      const nom = auteur.value.trim();
      auteur.value = nom;
      if (nom !== (livre.auteur ?? '') && !livre.lecture_seule) {
        try {
          await invoke('modifier_auteur', { chemin: livre.chemin, auteur: nom });
          livre.auteur = nom;
        } catch (e) {
          // Shown, then the export goes on with the typed name.
          await erreur(e);
        }
      }
      const resultat = await exporterLivre({ ...contexte, livre: { ...livre, auteur: nom } }, format.value, options, suivi);
      montrerResultat(resultat);
    } catch (e) {
      // Nothing above should throw; never leave the dialog frozen if it does.
      montrerResultat({ echec: t('export.echec', { raison: texteDe(e) }) });
    } finally {
      enCours = false;
      reglages.disabled = annuler.disabled = exporter.disabled = false;
      fenetre.removeAttribute('aria-busy');
      montrerFormat();
      annuler.textContent = t(etat.textContent === '' ? 'annuler' : 'reglages.fermer');
      (etat.textContent === '' ? exporter : annuler).focus();
    }
  });

  document.body.append(fenetre);
  fenetre.showModal();
  format.focus();
}
