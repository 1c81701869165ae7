// The bench killed at random moments, mid-command included, never costs the book anything.
//
// One book, made by the bench. Then rounds: the bench starts on it, opens it, runs a random mix of
// the writing commands and is killed with SIGKILL, at a planned moment: while it opens the book,
// a few milliseconds after a command was sent (most often still running), or right after an
// answer. After each kill, read straight from the file with the sqlite3 tool (opened for writing,
// so that a journal left behind is played back, as the next opening would):
//   - PRAGMA integrity_check answers ok;
//   - the book is exactly the model of what was answered: every change answered ok is there;
//     the command that was running when the bench died is there whole or not at all.
// The comparison is on a canonical text of the book (`canonique`): the tree with each node's
// level, title, text, word count, versions and plot threads, children in no particular order; the
// trash entries with what they hold; the author; the net words of the activity log; the bible's
// characters, places and objects and its threads, each with its order; the relations between
// characters; each node's ticked characters and arc steps; the notes with their tags, links and
// attachments (a digest of each attachment's bytes, by the tool's sha3); the book's four goals and
// each node's goal and deadline. Ids play no part: a
// restored or added branch is known by what it holds, a thread by its name and colour, a
// character by its name, an attachment by the note that holds it.
//
// Beside the book, a document that `ecrire_fichier` writes over and over, as an export does: after
// each kill it holds, whole, what the last answered write sent or what the write in flight was
// sending, never a mix or a cut. And readable folders that `exporter_dossier` writes: after each
// kill every folder under an export's name is whole (its read-me, written last, is there), and
// there are as many as exports were answered, or one more when one was in flight.
//
// The choices come from one seed, printed: KORVEX_CRASH_GRAINE=<seed> replays the same choices
// (the moments of death depend on the machine as well).

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { existsSync, readFileSync, readdirSync } from 'node:fs';
import { mkdir, rm, writeFile } from 'node:fs/promises';
import { dirname, join } from 'node:path';
import { createInterface } from 'node:readline';

import { cheminBanc, environnement, preparerDossiers } from '../banc/pilote.mjs';
import { generateur } from '../hasard.mjs';

const sqlite3 = process.env.KORVEX_SQLITE3 ?? 'sqlite3';
const TOURS = 100;
const HEURE = '2025-03-14T09:05:30';
const MACHINE = 'poste-crash';

const MOTS = ['mer', 'phare', 'vent', 'nuit', 'port', 'voile', 'sel', 'aube', 'quai', 'lettre', 'orage', 'cap'];

function texte(hasard, nombre) {
  return Array.from({ length: nombre }, () => hasard.parmi(MOTS)).join(' ');
}

// As the core counts them: these texts are words of letters separated by single spaces.
const compterMots = (t) => (t.trim() === '' ? 0 : t.trim().split(/\s+/).length);

// ---------------------------------------------------------------------------------------------
// The bench

function lancerBanc(dossiers) {
  const enfant = spawn(cheminBanc, ['--stdio', '--machine', MACHINE], {
    env: environnement(dossiers),
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  enfant.stdin.on('error', () => {}); // writing to a bench that was just killed
  const lignes = [];
  let reveil = null;
  createInterface({ input: enfant.stdout }).on('line', (ligne) => {
    lignes.push(JSON.parse(ligne));
    reveil?.();
  });
  const fin = new Promise((resoudre) => enfant.on('exit', (code, signal) => resoudre({ code, signal })));
  let mort = false;
  fin.then(() => {
    mort = true;
    reveil?.();
  });
  // The next answer line, or null once the bench is dead and has nothing more to say.
  async function reponse() {
    for (;;) {
      while (lignes.length > 0) {
        const ligne = lignes.shift();
        if (!('evenement' in ligne)) return ligne;
      }
      if (mort) {
        // Lines it wrote before dying may still be in the pipe.
        await new Promise((r) => setImmediate(r));
        if (lignes.length === 0) return null;
        continue;
      }
      await new Promise((r) => (reveil = r));
      reveil = null;
    }
  }
  return {
    envoyer: (requete) => enfant.stdin.write(JSON.stringify(requete) + '\n'),
    reponse,
    tuer: () => enfant.kill('SIGKILL'),
    fin,
    async finir() {
      enfant.stdin.end();
      return fin;
    },
  };
}

// Runs `corps` with a bench of its own and answers what it answers. The bench never outlives it:
// when a failed assertion ends `corps` early, the bench is killed too. Left alive, it would wait
// on its input and hold the test's process open until the timeout, long after the failure.
async function avecBanc(dossiers, corps) {
  const banc = lancerBanc(dossiers);
  try {
    return await corps(banc);
  } finally {
    banc.tuer(); // nothing when it has already ended
    await banc.fin;
  }
}

// ---------------------------------------------------------------------------------------------
// The book read from its file

// ---- Notes and attachments: what is read of them (kept apart from the rest of the reading).
const CHAMPS_NOTES = `,
  'notes', (SELECT json_group_array(json_object('id', id, 'titre', titre, 'texte', texte, 'etiquettes', etiquettes,
                                                'liens', liens, 'ordre', ordre)) FROM note),
  'pieces', (SELECT json_group_array(json_object('id', id, 'note_id', note_id, 'nom', nom, 'type_mime', type_mime,
                                                 'taille', taille, 'contenu', hex(sha3(contenu, 256)))) FROM piece)`;

// ---- Goals: the book's four, in the order of their record (a node's go with the node).
const CHAMPS_OBJECTIFS = `,
  'objectifs', json((SELECT json_array(objectif_total, date_limite, objectif_jour, objectif_seance) FROM livre WHERE id = 1))`;

const LECTURE = `PRAGMA integrity_check;
SELECT json_object(
  'auteur', (SELECT auteur FROM livre WHERE id = 1),
  'niveaux', (SELECT niveaux FROM livre WHERE id = 1),
  'noeuds', (SELECT json_group_array(json_object('id', id, 'parent_id', parent_id, 'niveau', niveau, 'ordre', ordre,
                                                 'titre', titre, 'texte_md', texte_md, 'mots', mots,
                                                 'objectif', objectif, 'echeance', echeance)) FROM noeud),
  'versions', (SELECT json_group_array(json_object('noeud_id', noeud_id, 'nom', nom, 'texte_md', texte_md,
                                                   'automatique', automatique)) FROM version),
  'corbeille', (SELECT json_group_array(json_object('titre', titre, 'niveau', niveau, 'parent_id', parent_id,
                                                    'mots', mots, 'contenu', json(contenu))) FROM corbeille),
  'activite', (SELECT COALESCE(SUM(ajoutes) - SUM(retires), 0) FROM activite_jour),
  'personnages', (SELECT json_group_array(json_object('id', id, 'nom', nom, 'ordre', ordre, 'surnoms', surnoms,
                                                      'role', role)) FROM personnage),
  'elements', (SELECT json_group_array(json_object('id', id, 'sorte', sorte, 'nom', nom, 'ordre', ordre,
                                                   'description', description)) FROM element),
  'relations', (SELECT json_group_array(json_object('id', id, 'a_id', a_id, 'b_id', b_id, 'type', type,
                                                    'description', description)) FROM relation),
  'arcs', (SELECT json_group_array(json_object('id', id, 'personnage_id', personnage_id, 'noeud_id', noeud_id,
                                               'note', note)) FROM arc_etape),
  'coches', (SELECT json_group_array(json_array(noeud_id, personnage_id)) FROM noeud_personnage),
  'fils', (SELECT json_group_array(json_object('id', id, 'nom', nom, 'couleur', couleur, 'ordre', ordre)) FROM fil),
  'liens', (SELECT json_group_array(json_array(noeud_id, fil_id)) FROM noeud_fil)${CHAMPS_NOTES}${CHAMPS_OBJECTIFS});`;

// Integrity and content. `enVie`: the bench still has the book open, so read without writing.
function lireLivre(chemin, { enVie = false } = {}) {
  const r = spawnSync(sqlite3, [...(enVie ? ['-readonly'] : []), chemin, LECTURE], { encoding: 'utf8' });
  if (r.error) throw new Error(`${sqlite3} cannot run (${r.error.message}): it is installed by scripts/installer.sh`);
  const [integrite, ...reste] = r.stdout.trimEnd().split('\n');
  if (r.status !== 0 || integrite !== 'ok') return { integrite: integrite ?? r.stderr, livre: null };
  const livre = JSON.parse(reste.join('\n'));
  livre.corbeille = livre.corbeille.map((e) => ({
    ...e,
    versions: e.contenu.versions,
    noeuds: e.contenu.noeuds,
    liens: e.contenu.fils,
    coches: e.contenu.personnages, // [node, character]
    arcs: e.contenu.arcs, // [character, node, note]
  }));
  return { integrite, livre };
}

// ---------------------------------------------------------------------------------------------
// The model: the book as read above, changed by each command as the core changes it

const copie = (livre) => structuredClone(livre);
const enfantsDe = (livre, id) => livre.noeuds.filter((n) => n.parent_id === id).sort((a, b) => a.ordre - b.ordre);
const niveauScene = (livre) => livre.niveaux - 1;

// The ids of the branch rooted at `racine`; with null, of every node that hangs from the top.
function branche(noeuds, racine) {
  const ids = new Set(racine === null ? [] : [racine]);
  const dedans = (n) => (n.parent_id === null ? racine === null : ids.has(n.parent_id));
  for (let ajoute = true; ajoute; ) {
    ajoute = false;
    for (const n of noeuds) {
      if (ids.has(n.id) || !dedans(n)) continue;
      ids.add(n.id);
      ajoute = true;
    }
  }
  return ids;
}

// The greatest `ordre` of a bible list + 1, or 1 for the first: where a new entry goes.
const ordreSuivant = (liste) => Math.max(0, ...liste.map((e) => e.ordre)) + 1;

// The last sibling's `ordre` + 1, or 1 for the first child: where a branch goes last.
const ordreEnDernier = (livre, parentId) => Math.max(0, ...enfantsDe(livre, parentId).map((n) => n.ordre)) + 1;

function motsScenes(livre, noeuds) {
  return noeuds.filter((n) => n.niveau === niveauScene(livre)).reduce((s, n) => s + n.mots, 0);
}

// Reading order: depth first from the top, siblings by `ordre`.
function ordreLecture(livre) {
  const liste = [];
  const visiter = (id) => {
    for (const n of enfantsDe(livre, id)) {
      liste.push(n);
      visiter(n.id);
    }
  };
  visiter(null);
  return liste;
}

let provisoire = 0; // ids of rows whose real id only the file will tell
const idProvisoire = () => `nouveau-${++provisoire}`;

const modeles = {
  modifier_auteur: (livre, { auteur }) => void (livre.auteur = auteur.trim()),
  renommer_noeud: (livre, { id, titre }) => void (livre.noeuds.find((n) => n.id === id).titre = titre.trim()),
  garder_version: (livre, { noeudId, nom }) => {
    const scene = livre.noeuds.find((n) => n.id === noeudId);
    livre.versions.push({ noeud_id: noeudId, nom: nom.trim(), texte_md: scene.texte_md, automatique: 0 });
  },
  enregistrer_texte: (livre, { id, titre, texteMd }) => {
    const scene = livre.noeuds.find((n) => n.id === id);
    const mots = compterMots(texteMd);
    livre.activite += mots - scene.mots;
    const dejaGardee = livre.versions.some((v) => v.noeud_id === id && v.automatique === 1);
    if (scene.texte_md !== texteMd && scene.texte_md.trim() !== '' && !dejaGardee)
      livre.versions.push({ noeud_id: id, nom: null, texte_md: scene.texte_md, automatique: 1 });
    Object.assign(scene, { titre, texte_md: texteMd, mots });
  },
  // The chosen occurrences of one word in one scene text, each by its rank among that word's
  // occurrences; the text before kept as an automatic version, whatever the day's others (the
  // newest 30 stay). One word for another: the counts do not change.
  remplacer: (livre, { noeudId, mot, par, rangs }) => {
    if (rangs.length === 0) return;
    const scene = livre.noeuds.find((n) => n.id === noeudId);
    livre.versions.push({ noeud_id: noeudId, nom: null, texte_md: scene.texte_md, automatique: 1 });
    const automatiques = livre.versions.filter((v) => v.noeud_id === noeudId && v.automatique === 1);
    if (automatiques.length > 30) livre.versions.splice(livre.versions.indexOf(automatiques[0]), 1);
    let rang = -1;
    scene.texte_md = scene.texte_md
      .split(' ')
      .map((m) => (m === mot && rangs.includes(++rang) ? par : m))
      .join(' ');
  },
  ajouter_noeud: (livre, { parentId, titres }) => {
    const parent = parentId === null ? null : livre.noeuds.find((n) => n.id === parentId);
    let niveau = parent === null ? 0 : parent.niveau + 1;
    let au = parentId;
    let ordre = ordreEnDernier(livre, parentId);
    for (const titre of titres) {
      const id = idProvisoire();
      livre.noeuds.push({ id, parent_id: au, niveau, ordre, titre, texte_md: '', mots: 0 });
      au = id;
      niveau += 1;
      ordre = 1;
    }
  },
  supprimer_noeud: (livre, { id }) => {
    const ids = branche(livre.noeuds, id);
    const racine = livre.noeuds.find((n) => n.id === id);
    // As the entry lists them: by level, then order, then id, the root first.
    const noeuds = livre.noeuds
      .filter((n) => ids.has(n.id))
      .sort((a, b) => a.niveau - b.niveau || a.ordre - b.ordre || String(a.id).localeCompare(String(b.id)));
    const mots = motsScenes(livre, noeuds);
    livre.corbeille.push({
      titre: racine.titre,
      niveau: racine.niveau,
      parent_id: racine.parent_id,
      mots,
      noeuds,
      versions: livre.versions.filter((v) => ids.has(v.noeud_id)),
      liens: livre.liens.filter(([noeud]) => ids.has(noeud)),
      coches: livre.coches.filter(([noeud]) => ids.has(noeud)),
      arcs: livre.arcs.filter((a) => ids.has(a.noeud_id)).map((a) => [a.personnage_id, a.noeud_id, a.note]),
    });
    livre.noeuds = livre.noeuds.filter((n) => !ids.has(n.id));
    livre.liens = livre.liens.filter(([noeud]) => !ids.has(noeud));
    livre.coches = livre.coches.filter(([noeud]) => !ids.has(noeud));
    livre.arcs = livre.arcs.filter((a) => !ids.has(a.noeud_id));
    livre.versions = livre.versions.filter((v) => !ids.has(v.noeud_id));
    livre.activite -= mots;
  },
  // `rang`: the entry's place in `livre.corbeille`, which the file lists by id.
  restaurer_corbeille: (livre, { rang }) => {
    const [entree] = livre.corbeille.splice(rang, 1);
    const l = entree.niveau;
    const ancien = livre.noeuds.find((n) => n.id === entree.parent_id);
    // Its old place when its parent is still there one level up (or it was a top-level node),
    // else last under the last node of the level above in reading order.
    const anciennePlace = (ancien && ancien.niveau + 1 === l) || (entree.parent_id === null && l === 0);
    const parent = anciennePlace ? entree.parent_id : ordreLecture(livre).filter((n) => n.niveau === l - 1).at(-1).id;
    const prise = !anciennePlace || enfantsDe(livre, parent).some((n) => n.ordre === entree.noeuds[0].ordre);
    const ordreRacine = prise ? ordreEnDernier(livre, parent) : entree.noeuds[0].ordre;
    const nouveaux = new Map();
    for (const n of entree.noeuds) {
      const id = idProvisoire();
      const racine = nouveaux.size === 0;
      nouveaux.set(n.id, id);
      livre.noeuds.push({ ...n, id, parent_id: racine ? parent : nouveaux.get(n.parent_id), ordre: racine ? ordreRacine : n.ordre });
    }
    for (const v of entree.versions) livre.versions.push({ ...v, noeud_id: nouveaux.get(v.noeud_id) });
    // Only the threads that still exist get their links back.
    for (const [noeud, fil] of entree.liens) if (livre.fils.some((f) => f.id === fil)) livre.liens.push([nouveaux.get(noeud), fil]);
    // Likewise the ticks and arc steps of the characters that still exist.
    const existe = (p) => livre.personnages.some((x) => x.id === p);
    for (const [noeud, p] of entree.coches) if (existe(p)) livre.coches.push([nouveaux.get(noeud), p]);
    for (const [p, noeud, note] of entree.arcs)
      if (existe(p)) livre.arcs.push({ id: idProvisoire(), personnage_id: p, noeud_id: nouveaux.get(noeud), note });
    livre.activite += motsScenes(livre, entree.noeuds);
  },
  ajouter_personnage: (livre, { nom }) =>
    void livre.personnages.push({ id: idProvisoire(), nom: nom.trim(), ordre: ordreSuivant(livre.personnages), surnoms: '[]', role: '' }),
  // Stored as sent, untrimmed; the lists as compact JSON.
  modifier_personnage: (livre, { personnage: p }) =>
    void Object.assign(livre.personnages.find((x) => x.id === p.id), { nom: p.nom, surnoms: JSON.stringify(p.surnoms), role: p.role }),
  // Its ticks, relations on either side and arc steps go with it.
  supprimer_personnage: (livre, { id }) => {
    livre.personnages = livre.personnages.filter((p) => p.id !== id);
    livre.relations = livre.relations.filter((r) => r.a_id !== id && r.b_id !== id);
    livre.arcs = livre.arcs.filter((a) => a.personnage_id !== id);
    livre.coches = livre.coches.filter(([, p]) => p !== id);
  },
  ajouter_element: (livre, { sorte, nom }) =>
    void livre.elements.push({ id: idProvisoire(), sorte, nom: nom.trim(), ordre: ordreSuivant(livre.elements), description: '' }),
  // Never its kind.
  modifier_element: (livre, { element: e }) =>
    void Object.assign(livre.elements.find((x) => x.id === e.id), { nom: e.nom, description: e.description }),
  supprimer_element: (livre, { id }) => void (livre.elements = livre.elements.filter((e) => e.id !== id)),
  ajouter_relation: (livre, { a, b, typeRelation, description }) =>
    void livre.relations.push({ id: idProvisoire(), a_id: a, b_id: b, type: typeRelation, description }),
  modifier_relation: (livre, { relation: r }) =>
    void Object.assign(livre.relations.find((x) => x.id === r.id), { a_id: r.a_id, b_id: r.b_id, type: r.type_relation, description: r.description }),
  supprimer_relation: (livre, { id }) => void (livre.relations = livre.relations.filter((r) => r.id !== id)),
  ajouter_etape_arc: (livre, { personnageId, noeudId, note }) =>
    void livre.arcs.push({ id: idProvisoire(), personnage_id: personnageId, noeud_id: noeudId, note }),
  modifier_etape_arc: (livre, { id, noeudId, note }) => void Object.assign(livre.arcs.find((a) => a.id === id), { noeud_id: noeudId, note }),
  supprimer_etape_arc: (livre, { id }) => void (livre.arcs = livre.arcs.filter((a) => a.id !== id)),
  ajouter_fil: (livre, { nom, couleur }) =>
    void livre.fils.push({ id: idProvisoire(), nom: nom.trim(), couleur, ordre: ordreSuivant(livre.fils) }),
  modifier_fil: (livre, { id, nom, couleur }) => void Object.assign(livre.fils.find((f) => f.id === id), { nom: nom.trim(), couleur }),
  supprimer_fil: (livre, { id }) => {
    livre.fils = livre.fils.filter((f) => f.id !== id);
    livre.liens = livre.liens.filter(([, fil]) => fil !== id);
  },
  // Only its threads and characters are looked at: the rest of the card plays no part in the
  // canonical text.
  modifier_fiche: (livre, { id, fiche }) => {
    livre.liens = livre.liens.filter(([noeud]) => noeud !== id);
    for (const fil of new Set(fiche.fils)) if (livre.fils.some((f) => f.id === fil)) livre.liens.push([id, fil]);
    livre.coches = livre.coches.filter(([noeud]) => noeud !== id);
    for (const p of new Set(fiche.personnages)) if (livre.personnages.some((x) => x.id === p)) livre.coches.push([id, p]);
  },
};

// ---- Import and files: the model (kept apart from the rest of the model).
Object.assign(modeles, {
  // The chapters go last under the last part; a new book's blank chapter goes to the trash with
  // 0 words. No writing activity.
  importer: (livre, { chapitres }) => {
    const scenes = ordreLecture(livre).filter((n) => n.niveau === niveauScene(livre));
    let remplace = null;
    if (scenes.length === 1 && scenes[0].texte_md.trim() === '') {
      remplace = scenes[0];
      while (remplace.niveau > Math.max(livre.niveaux - 2, 0) && remplace.parent_id !== null)
        remplace = livre.noeuds.find((n) => n.id === remplace.parent_id);
    }
    const partie = enfantsDe(livre, null).at(-1).id;
    for (const chapitre of chapitres.filter((c) => c.scenes.length > 0)) {
      const id = idProvisoire();
      livre.noeuds.push({ id, parent_id: partie, niveau: 1, ordre: ordreEnDernier(livre, partie), titre: chapitre.titre.trim(), texte_md: '', mots: 0 });
      for (const s of chapitre.scenes)
        livre.noeuds.push({ id: idProvisoire(), parent_id: id, niveau: 2, ordre: ordreEnDernier(livre, id), titre: s.titre.trim(), texte_md: s.texte_md, mots: compterMots(s.texte_md) });
    }
    if (remplace !== null) {
      const activite = livre.activite;
      modeles.supprimer_noeud(livre, { id: remplace.id });
      livre.corbeille.at(-1).mots = 0;
      livre.activite = activite;
    }
  },
  // Changes nothing in the book; the document is checked on its own.
  ecrire_fichier: () => {},
  // Nor this one; the folders are checked on their own.
  exporter_dossier: () => {},
});

function argumentsTransfert(hasard, sorte, args) {
  if (sorte === 'importer') {
    const scene = () => ({ titre: ` Scène ${texte(hasard, 1)} `, texte_md: texte(hasard, hasard.pile(0.2) ? 1500 : 1 + hasard.entier(50)) });
    args.chapitres = Array.from({ length: 1 + hasard.entier(2) }, () => ({
      titre: ` Chapitre ${texte(hasard, 1)}`,
      scenes: Array.from({ length: hasard.entier(3) }, scene),
    }));
    if (!args.chapitres.some((c) => c.scenes.length > 0)) args.chapitres[0].scenes.push(scene());
    return args;
  }
  // Now and then large enough to take many writes.
  const contenu = `# ${texte(hasard, 2)}\n\n${texte(hasard, hasard.pile(0.3) ? 200_000 : 1 + hasard.entier(100))}\n`;
  Object.assign(args, { chemin: join(dirname(args.chemin), 'Export.md'), contenu: Buffer.from(contenu).toString('base64') });
  return { contenu };
}
// ---- (end of import and files)

// ---- Notes and attachments: the model (kept apart from the rest of the model).
// The files attached, made at the start: path → what a row of `piece` holds of them (its bytes
// as the digest that the reading takes).
const FICHIERS_JOINTS = new Map();

async function preparerFichiersJoints(dossier) {
  await mkdir(dossier, { recursive: true });
  const recit = Array.from({ length: 30_000 }, (_, i) => MOTS[(i * 7) % MOTS.length]).join(' ');
  const fichiers = [
    ['Plan.pdf', '%PDF-1.4 plan du port', 'application/pdf'],
    ['Carte.PNG', Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), 'image/png'],
    // Long enough to span many pages of the file.
    ['recit.txt', recit, 'text/plain'],
    ['vide.md', '', 'application/octet-stream'],
  ];
  for (const [nom, contenu, type_mime] of fichiers) {
    const octets = Buffer.from(contenu);
    await writeFile(join(dossier, nom), octets);
    const empreinte = createHash('sha3-256').update(octets).digest('hex').toUpperCase();
    FICHIERS_JOINTS.set(join(dossier, nom), { nom, type_mime, taille: octets.length, contenu: empreinte });
  }
}

const etiquettesGardees = (etiquettes) => etiquettes.map((e) => e.trim()).filter((e) => e !== '');
const liensGardes = (liens) => liens.filter((l) => l.url.startsWith('http://') || l.url.startsWith('https://'));

Object.assign(modeles, {
  ajouter_note: (livre, { titre }) =>
    void livre.notes.push({ id: idProvisoire(), titre: titre.trim(), texte: '', etiquettes: '[]', liens: '[]', ordre: ordreSuivant(livre.notes) }),
  modifier_note: (livre, { note }) =>
    void Object.assign(livre.notes.find((n) => n.id === note.id), {
      titre: note.titre,
      texte: note.texte,
      etiquettes: JSON.stringify(etiquettesGardees(note.etiquettes)),
      liens: JSON.stringify(liensGardes(note.liens).map(({ titre, url }) => ({ titre, url }))),
    }),
  supprimer_note: (livre, { id }) => {
    livre.notes = livre.notes.filter((n) => n.id !== id);
    livre.pieces = livre.pieces.filter((p) => p.note_id !== id);
  },
  ajouter_piece: (livre, { noteId, fichier }) => void livre.pieces.push({ id: idProvisoire(), note_id: noteId, ...FICHIERS_JOINTS.get(fichier) }),
  supprimer_piece: (livre, { id }) => void (livre.pieces = livre.pieces.filter((p) => p.id !== id)),
});

// Their canonical text: each note with its attachments, by what they hold.
function canoniqueNotes(livre) {
  return livre.notes
    .map((n) => {
      const pieces = livre.pieces
        .filter((p) => p.note_id === n.id)
        .map((p) => `${p.nom}|${p.type_mime}|${p.taille}|${p.contenu}`)
        .sort();
      return `${n.titre}|${n.texte}|${n.etiquettes}|${n.liens}|${n.ordre}|[${pieces.join(',')}]`;
    })
    .sort();
}

// The commands that may be chosen, and their arguments.
function sortesNotes(livre) {
  const sortes = ['ajouter_note'];
  if (livre.notes.length > 0) sortes.push('modifier_note', 'supprimer_note', 'ajouter_piece', 'ajouter_piece');
  if (livre.pieces.length > 0) sortes.push('supprimer_piece');
  return sortes;
}

function argumentsNote(hasard, livre, sorte, args) {
  switch (sorte) {
    case 'ajouter_note':
      args.titre = ` Note ${texte(hasard, 2)} `;
      break;
    case 'modifier_note': {
      const mot = hasard.parmi(MOTS);
      args.note = {
        id: hasard.parmi(livre.notes).id,
        titre: ` Titre ${texte(hasard, 2)}`,
        texte: texte(hasard, hasard.pile(0.2) ? 2000 : 1 + hasard.entier(40)),
        etiquettes: [` ${mot} `, '', hasard.parmi(MOTS), mot],
        liens: [
          { titre: 'Carte', url: `https://cartes.example/${mot}` },
          { titre: 'Ancien', url: 'ftp://archives.example' },
          { titre: '', url: `http://${mot}.example` },
        ],
      };
      break;
    }
    case 'supprimer_note':
      args.id = hasard.parmi(livre.notes).id;
      break;
    case 'ajouter_piece':
      Object.assign(args, { noteId: hasard.parmi(livre.notes).id, fichier: hasard.parmi([...FICHIERS_JOINTS.keys()]) });
      break;
    case 'supprimer_piece':
      args.id = hasard.parmi(livre.pieces).id;
      break;
  }
}

// Whose new rows' ids only the file tells.
const relusNotes = new Set(['ajouter_note', 'ajouter_piece']);
// ---- (end of notes and attachments)

// ---- Goals: the model and the choices. Stored as sent: no bound, no date format; a goal left
// out is cleared, and an id that names no node changes nothing.
Object.assign(modeles, {
  modifier_objectifs: (livre, { objectifs: o }) =>
    void (livre.objectifs = Array.isArray(o) ? o : [o.total ?? null, o.date_limite ?? null, o.jour ?? null, o.seance ?? null]),
  modifier_objectif_noeud: (livre, { id, objectif, echeance }) => {
    const n = livre.noeuds.find((x) => x.id === id);
    if (n) Object.assign(n, { objectif: objectif ?? null, echeance: echeance ?? null });
  },
});

function argumentsObjectifs(hasard, livre, sorte, args) {
  const peutEtre = (valeur) => (hasard.pile(0.3) ? null : valeur);
  if (sorte === 'modifier_objectifs') {
    const valeurs = [peutEtre(hasard.entier(200_000) - 1000), peutEtre(`2026-0${1 + hasard.entier(9)}-1${hasard.entier(10)} ${texte(hasard, 1)}`), peutEtre(hasard.entier(3000)), peutEtre(hasard.entier(800))];
    if (hasard.pile(0.3)) {
      args.objectifs = valeurs;
    } else {
      // An object without its absent keys, or with them null.
      args.objectifs = {};
      ['total', 'date_limite', 'jour', 'seance'].forEach((cle, i) => {
        if (valeurs[i] !== null || hasard.pile(0.5)) args.objectifs[cle] = valeurs[i];
      });
    }
  } else {
    args.id = hasard.pile(0.1) ? 999_999 : hasard.parmi(livre.noeuds).id;
    if (hasard.pile(0.7)) args.objectif = peutEtre(hasard.entier(50_000));
    if (hasard.pile(0.7)) args.echeance = peutEtre(` ${texte(hasard, 2)}`);
  }
}
// ---- (end of goals)

// The canonical text of a book (see the header).
function canonique(livre) {
  // In the tree, a node's threads by name and colour. In the trash, only how many links a node
  // keeps: an entry names its threads by id alone, and a thread deleted since has no name left
  // to read.
  const nomFil = (id) => {
    const f = livre.fils.find((x) => x.id === id);
    return `${f.nom}/${f.couleur}`;
  };
  const nomPersonnage = (id) => livre.personnages.find((p) => p.id === id).nom;
  const filsDe = (liens, id) => liens.filter(([noeud]) => noeud === id).map(([, fil]) => nomFil(fil)).sort();
  const nombreDeFils = (liens, id) => liens.filter(([noeud]) => noeud === id).length;
  // In the tree, a node's ticked characters and arc steps by the characters' names; in the trash,
  // how many of each it keeps, as for threads.
  const bibleDe = (id) =>
    `<${livre.coches.filter(([noeud]) => noeud === id).map(([, p]) => nomPersonnage(p)).sort()}>` +
    `<${livre.arcs.filter((a) => a.noeud_id === id).map((a) => `${nomPersonnage(a.personnage_id)}/${a.note}`).sort()}>`;
  const bibleGardee = (e, id) =>
    `<${e.coches.filter(([noeud]) => noeud === id).length}><${e.arcs.filter(([, noeud]) => noeud === id).length}>`;
  const versionsDe = (versions, id) =>
    versions
      .filter((v) => v.noeud_id === id)
      // (The trash keeps the flag as true or false, the table as 1 or 0.)
      .map((v) => `${v.automatique ? 1 : 0}|${v.automatique ? '' : v.nom}|${v.texte_md}`)
      .sort();
  // A node the model made itself has no goal yet: none, as in the file.
  const objectifsNoeud = (n) => `${JSON.stringify(n.objectif ?? null)}|${JSON.stringify(n.echeance ?? null)}`;
  const noeud = (n, versions, fils, noeuds) =>
    `(${n.niveau}|${n.titre}|${n.mots}|${objectifsNoeud(n)}|${n.texte_md}|[${versionsDe(versions, n.id)}]{${fils(n.id)}}${arbre(noeuds, versions, fils, n.id)})`;
  const arbre = (noeuds, versions, fils, id) =>
    noeuds
      .filter((n) => n.parent_id === id)
      .map((n) => noeud(n, versions, fils, noeuds))
      .sort()
      .join('');
  const corbeille = livre.corbeille
    .map((e) => {
      const racine = e.noeuds[0]; // entries list their root first
      return `${e.titre}|${e.niveau}|${e.mots}|${noeud(racine, e.versions, (id) => `${nombreDeFils(e.liens, id)}${bibleGardee(e, id)}`, e.noeuds)}`;
    })
    .sort();
  return JSON.stringify({
    auteur: livre.auteur,
    arbre: arbre(livre.noeuds, livre.versions, (id) => `${filsDe(livre.liens, id)}${bibleDe(id)}`, null),
    horsArbre: livre.noeuds.length - branche(livre.noeuds, null).size,
    corbeille,
    activite: livre.activite,
    personnages: livre.personnages.map((p) => `${p.nom}|${p.ordre}|${p.surnoms}|${p.role}`).sort(),
    elements: livre.elements.map((e) => `${e.sorte}|${e.nom}|${e.ordre}|${e.description}`).sort(),
    relations: livre.relations
      .map((r) => `${nomPersonnage(r.a_id)}>${nomPersonnage(r.b_id)}|${r.type}|${r.description}`)
      .sort(),
    fils: livre.fils.map((f) => `${f.nom}|${f.couleur}|${f.ordre}`).sort(),
    notes: canoniqueNotes(livre),
    objectifs: JSON.stringify(livre.objectifs),
  });
}

// Where two canonical texts part, briefly: whole books are too long to read in a message.
function ecart(trouve, attendu) {
  let i = 0;
  while (i < trouve.length && trouve[i] === attendu[i]) ++i;
  const autour = (t) => JSON.stringify(t.slice(Math.max(0, i - 80), i + 80));
  return `\n  found    …${autour(trouve)}…\n  expected …${autour(attendu)}…`;
}

// ---------------------------------------------------------------------------------------------
// Choosing a command the book accepts

function choisir(hasard, livre, chemin) {
  const scenes = livre.noeuds.filter((n) => n.niveau === niveauScene(livre));
  const sortes = ['enregistrer_texte', 'enregistrer_texte', 'renommer_noeud', 'ajouter_noeud', 'garder_version', 'modifier_auteur'];
  // Never the last scene, never a branch that would take every scene with it.
  const supprimables = livre.noeuds.filter((n) => {
    const ids = branche(livre.noeuds, n.id);
    return scenes.some((s) => !ids.has(s.id));
  });
  if (supprimables.length > 0) sortes.push('supprimer_noeud');
  // Only an entry that brings a scene back is taken out of the trash.
  const restaurables = livre.corbeille.flatMap((e, rang) => (e.noeuds.some((n) => n.niveau === niveauScene(livre)) ? [rang] : []));
  if (restaurables.length > 0) sortes.push('restaurer_corbeille');
  sortes.push('remplacer', 'ajouter_personnage', 'ajouter_element', 'ajouter_fil');
  if (livre.fils.length > 0) sortes.push('modifier_fil', 'supprimer_fil');
  if (livre.fils.length > 0 || livre.personnages.length > 0) sortes.push('modifier_fiche');
  if (livre.personnages.length > 0) sortes.push('modifier_personnage', 'supprimer_personnage', 'ajouter_relation', 'ajouter_etape_arc');
  if (livre.elements.length > 0) sortes.push('modifier_element', 'supprimer_element');
  if (livre.relations.length > 0) sortes.push('modifier_relation', 'supprimer_relation');
  if (livre.arcs.length > 0) sortes.push('modifier_etape_arc', 'supprimer_etape_arc');
  sortes.push(...sortesNotes(livre));
  sortes.push('modifier_objectifs', 'modifier_objectif_noeud');
  sortes.push('importer', 'ecrire_fichier', 'exporter_dossier');

  const sorte = hasard.parmi(sortes);
  const args = { chemin };
  switch (sorte) {
    case 'enregistrer_texte': {
      const scene = hasard.parmi(scenes);
      // Long enough, at times, to span several pages of the file.
      Object.assign(args, { id: scene.id, titre: scene.titre, texteMd: texte(hasard, hasard.pile(0.3) ? 800 + hasard.entier(1500) : 1 + hasard.entier(60)) });
      break;
    }
    case 'renommer_noeud':
      Object.assign(args, { id: hasard.parmi(livre.noeuds).id, titre: `Titre ${texte(hasard, 2)}` });
      break;
    case 'ajouter_noeud': {
      const parent = hasard.pile(0.3) ? null : hasard.parmi(livre.noeuds.filter((n) => n.niveau < niveauScene(livre)));
      const depuis = parent === null ? 0 : parent.niveau + 1;
      const titres = Array.from({ length: livre.niveaux - depuis }, (_, i) => `Nouveau ${depuis + i} ${texte(hasard, 1)}`);
      Object.assign(args, { parentId: parent?.id ?? null, apresId: null, titres });
      break;
    }
    case 'garder_version':
      Object.assign(args, { noeudId: hasard.parmi(scenes).id, nom: ` Version ${texte(hasard, 2)} ` });
      break;
    case 'modifier_auteur':
      Object.assign(args, { auteur: ` ${texte(hasard, 2)} ` });
      break;
    case 'supprimer_noeud':
      args.id = hasard.parmi(supprimables).id;
      break;
    case 'ajouter_personnage':
      args.nom = ` ${texte(hasard, 2)} `;
      break;
    case 'ajouter_element':
      Object.assign(args, { sorte: hasard.parmi(['lieu', 'objet']), nom: `${texte(hasard, 1)} ` });
      break;
    case 'ajouter_fil':
      Object.assign(args, { nom: ` Fil ${texte(hasard, 1)}`, couleur: hasard.parmi(['', ' jaune', 'bleu']) });
      break;
    case 'modifier_fil':
      Object.assign(args, { id: hasard.parmi(livre.fils).id, nom: `Fil ${texte(hasard, 2)} `, couleur: hasard.parmi(['', 'vert ']) });
      break;
    case 'supprimer_fil':
      args.id = hasard.parmi(livre.fils).id;
      break;
    case 'modifier_fiche': {
      const fils = livre.fils.filter(() => hasard.pile(0.5)).map((f) => f.id);
      const personnages = livre.personnages.filter(() => hasard.pile(0.5)).map((p) => p.id);
      const fiche = { resume: '', statut: 'brouillon', point_de_vue_id: null, personnages, lieu_id: null, objets: [], fils, date_histoire: '', couleur: '' };
      Object.assign(args, { id: hasard.parmi(scenes).id, fiche });
      break;
    }
    case 'modifier_personnage': {
      const p = hasard.parmi(livre.personnages);
      const personnage = {
        id: p.id, nom: ` ${texte(hasard, 2)} `, surnoms: hasard.pile(0.5) ? [texte(hasard, 1), ''] : [], role: texte(hasard, 1),
        image: null, description: texte(hasard, 3), passe: '', motivation: '', peur: '', objectif: '', arc_debut: '', arc_fin: '',
        champs_libres: [],
      };
      Object.assign(args, { personnage });
      break;
    }
    case 'supprimer_personnage':
      args.id = hasard.parmi(livre.personnages).id;
      break;
    case 'modifier_element': {
      const e = hasard.parmi(livre.elements);
      const element = { id: e.id, sorte: e.sorte, nom: `${texte(hasard, 2)} `, surnoms: [], image: null, description: texte(hasard, 4), champs_libres: [] };
      Object.assign(args, { element });
      break;
    }
    case 'supprimer_element':
      args.id = hasard.parmi(livre.elements).id;
      break;
    case 'ajouter_relation':
      Object.assign(args, {
        a: hasard.parmi(livre.personnages).id, b: hasard.parmi(livre.personnages).id, typeRelation: ` ${texte(hasard, 1)}`, description: texte(hasard, 3),
      });
      break;
    case 'modifier_relation': {
      const r = hasard.parmi(livre.relations);
      const relation = { id: r.id, a_id: hasard.parmi(livre.personnages).id, b_id: r.b_id, type_relation: texte(hasard, 1), description: '' };
      Object.assign(args, { relation });
      break;
    }
    case 'supprimer_relation':
      args.id = hasard.parmi(livre.relations).id;
      break;
    case 'ajouter_etape_arc':
      Object.assign(args, { personnageId: hasard.parmi(livre.personnages).id, noeudId: hasard.parmi(livre.noeuds).id, note: `${texte(hasard, 3)} ` });
      break;
    case 'modifier_etape_arc':
      Object.assign(args, { id: hasard.parmi(livre.arcs).id, noeudId: hasard.parmi(livre.noeuds).id, note: texte(hasard, 2) });
      break;
    case 'supprimer_etape_arc':
      args.id = hasard.parmi(livre.arcs).id;
      break;
    case 'remplacer': {
      // Some occurrences of a word in a scene that holds it, as the search panel sends them back
      // (whole words, case kept: the texts are words of letters between single spaces).
      const mot = hasard.parmi(MOTS);
      const par = hasard.parmi(MOTS);
      const tenantes = scenes.filter((n) => n.texte_md.split(' ').includes(mot));
      const scene = tenantes.length > 0 ? hasard.parmi(tenantes) : null;
      const choix = [];
      const rangs = [];
      if (scene !== null) {
        const mots = scene.texte_md.split(' ');
        let rang = -1;
        mots.forEach((m, i) => {
          if (m !== mot) return;
          rang += 1;
          if (!hasard.pile(0.5)) return;
          const avant = mots.slice(0, i).map((x) => `${x} `).join('').slice(-40);
          choix.push({ noeud_id: scene.id, champ: 'texte', occurrence: rang, trouve: mot, avant });
          rangs.push(rang);
        });
      }
      Object.assign(args, { requete: mot, remplacement: par, options: { casse: true, mot_entier: true, sans_accents: false }, choix });
      return { sorte, args, modele: { noeudId: scene?.id, mot, par, rangs } };
    }
    case 'restaurer_corbeille': {
      const rang = hasard.parmi(restaurables);
      return { sorte, args: { chemin, id: rang }, modele: { rang } };
    }
    case 'modifier_objectifs':
    case 'modifier_objectif_noeud':
      argumentsObjectifs(hasard, livre, sorte, args);
      break;
    case 'importer':
      return { sorte, args, modele: argumentsTransfert(hasard, sorte, args) };
    case 'ecrire_fichier':
      return { sorte, args, modele: argumentsTransfert(hasard, sorte, args) };
    case 'exporter_dossier':
      return { sorte, args: { dossier: join(dirname(chemin), 'exports') }, modele: {} };
    default:
      argumentsNote(hasard, livre, sorte, args);
  }
  return { sorte, args, modele: args };
}

// The trash entry's id in the file: the entries are listed by id, so its rank among them.
async function idEntree(chemin, rang) {
  const r = spawnSync(sqlite3, ['-readonly', chemin, 'SELECT id FROM corbeille ORDER BY id'], { encoding: 'utf8' });
  return Number(r.stdout.trim().split('\n')[rang]);
}

// ---------------------------------------------------------------------------------------------

test('a bench killed at any moment leaves the book whole, with every answered change in it', { timeout: 300_000 }, async (t) => {
  const graine = Number(process.env.KORVEX_CRASH_GRAINE ?? Math.floor(Math.random() * 2 ** 31));
  t.diagnostic(`seed ${graine} (replay: KORVEX_CRASH_GRAINE=${graine})`);
  console.log(`crash: seed ${graine}`);
  const hasard = generateur(graine);
  const dossiers = await preparerDossiers();
  const chemin = join(dossiers.racine, 'Roman.korvex');
  t.after(() => rm(dossiers.racine, { recursive: true, force: true }));
  await preparerFichiersJoints(join(dossiers.racine, 'fichiers'));

  await avecBanc(dossiers, async (banc) => {
    banc.envoyer({ banc: 'horloge', maintenant: HEURE });
    assert.deepEqual(await banc.reponse(), { ok: null });
    banc.envoyer({ cmd: 'nouveau_livre', args: { chemin, nouveau: { titre: 'Roman', genre: 'roman', chaine: ['Partie 1', 'Chapitre 1', 'Scène 1'] } } });
    assert.ok('ok' in (await banc.reponse()));
    assert.deepEqual(await banc.finir(), { code: 0, signal: null });
  });
  let { livre } = lireLivre(chemin);
  const morts = { ouverture: 0, pendant: 0, apres: 0, enEcrivant: 0 };
  const document = join(dossiers.racine, 'Export.md');
  let documentEcrit = null; // what the last answered `ecrire_fichier` sent
  const exports = join(dossiers.racine, 'exports');
  let exportsFaits = 0; // the folders of the answered `exporter_dossier`

  for (let tour = 0; tour < TOURS; ++tour) {
    await avecBanc(dossiers, async (banc) => {
      banc.envoyer({ banc: 'horloge', maintenant: HEURE });
      assert.deepEqual(await banc.reponse(), { ok: null }, `round ${tour}`);

      // When to die: while opening, some milliseconds after the k-th command was sent, or as soon
      // as its answer came.
      const plan = hasard.pile(0.1) ? { k: -1 } : { k: hasard.entier(20), apresReponse: hasard.pile(0.2) };
      const delai = [0, 0, 0, 1, 1, 2, 3, 5, 8][hasard.entier(9)];
      const attendreDelai = () => new Promise((r) => (delai === 0 ? setImmediate(r) : setTimeout(r, delai)));

      let enCours = null; // the command sent and not yet answered when the bench died
      const ouverture = { cmd: 'ouvrir_livre', args: { chemin, mode: 'normal' } };
      if (plan.k === -1) {
        banc.envoyer(ouverture);
        await attendreDelai();
        banc.tuer();
        morts.ouverture += 1;
      } else {
        banc.envoyer(ouverture);
        const ouvert = await banc.reponse();
        assert.ok(ouvert && 'ok' in ouvert, `round ${tour}: the book does not open again: ${JSON.stringify(ouvert)}`);
        for (let i = 0; i <= plan.k; ++i) {
          const { sorte, args, modele } = choisir(hasard, livre, chemin);
          if (sorte === 'restaurer_corbeille') args.id = await idEntree(chemin, modele.rang);
          const apres = copie(livre);
          modeles[sorte](apres, modele);
          banc.envoyer({ cmd: sorte, args });
          const tue = i === plan.k && !plan.apresReponse;
          if (tue) {
            await attendreDelai();
            banc.tuer();
            enCours = { sorte, apres, modele };
          }
          const reponse = await banc.reponse();
          if (reponse === null) {
            morts.pendant += 1;
            break;
          }
          // Answered, even if only just before it died: the change must be whole in the file.
          assert.ok('ok' in reponse, `round ${tour}: ${sorte} refused: ${JSON.stringify(reponse)}`);
          enCours = null;
          if (sorte === 'ecrire_fichier') documentEcrit = modele.contenu;
          if (sorte === 'exporter_dossier') exportsFaits += 1;
          const nouvellesLignes = ['importer', 'ajouter_noeud', 'restaurer_corbeille', 'ajouter_fil', 'ajouter_personnage', 'ajouter_element', 'ajouter_relation', 'ajouter_etape_arc'];
          if (nouvellesLignes.includes(sorte) || relusNotes.has(sorte)) {
            // The new rows' ids, from the file; the rest must be the model's.
            const lu = lireLivre(chemin, { enVie: !tue }).livre;
            const [trouve, attendu] = [canonique(lu), canonique(apres)];
            assert.ok(trouve === attendu, `round ${tour}: ${sorte} answered ok but is not whole${ecart(trouve, attendu)}`);
            livre = lu;
          } else {
            livre = apres;
          }
          if (i === plan.k) {
            if (!tue) banc.tuer();
            morts.apres += 1;
          }
        }
      }

      assert.equal((await banc.fin).signal, 'SIGKILL', `round ${tour}`);
      const documentLu = existsSync(document) ? readFileSync(document, 'utf8') : null;
      const possibles = [documentEcrit, ...(enCours?.sorte === 'ecrire_fichier' ? [enCours.modele.contenu] : [])];
      assert.ok(possibles.includes(documentLu), `round ${tour}: the document is neither the old one nor the new one, whole (seed ${graine})`);
      if (enCours?.sorte === 'ecrire_fichier') documentEcrit = documentLu;
      // Hidden folders of an export cut short may stay; none is shown under an export's name half written.
      const montres = existsSync(exports) ? readdirSync(exports).filter((nom) => !nom.startsWith('.')) : [];
      for (const nom of montres) {
        assert.ok(existsSync(join(exports, nom, 'LISEZ-MOI.txt')), `round ${tour}: a half export folder ${nom} (seed ${graine})`);
      }
      const enPlus = montres.length - exportsFaits;
      assert.ok(enPlus === 0 || (enPlus === 1 && enCours?.sorte === 'exporter_dossier'),
        `round ${tour}: ${montres.length} export folders for ${exportsFaits} answered (seed ${graine})`);
      exportsFaits = montres.length;
      // A rollback journal left behind: the bench died in the middle of writing the book.
      if (existsSync(`${chemin}-journal`)) morts.enEcrivant += 1;
      const lu = lireLivre(chemin);
      assert.equal(lu.integrite, 'ok', `round ${tour}: the book is damaged (seed ${graine})`);
      const trouve = canonique(lu.livre);
      const avant = canonique(livre);
      if (enCours === null) {
        assert.ok(trouve === avant, `round ${tour}: the book lost or gained a change (seed ${graine})${ecart(trouve, avant)}`);
      } else if (trouve !== avant) {
        const apres = canonique(enCours.apres);
        assert.ok(
          trouve === apres,
          `round ${tour}: ${enCours.sorte} half done (seed ${graine})${ecart(trouve, avant)}${ecart(trouve, apres)}`,
        );
      }
      livre = lu.livre;
    });
  }
  t.diagnostic(
    `killed while opening ${morts.ouverture}, a command running ${morts.pendant}, after an answer ${morts.apres}; ` +
      `a journal left behind ${morts.enEcrivant} times`,
  );
});
