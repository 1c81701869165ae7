// The text that search scans in a scene is the editor's text, character for character: the
// editor selects a hit by its rank among the matches over its own characters, so the two must
// agree for every Markdown a scene can hold.
//
// Markdown texts are generated from a seeded table of the forms the editor reads (the seed is
// printed, and KORVEX_GRAINE replays one); each is read by the page's own editor library (its
// parser, and the editor's `sequence`), saved as a scene through the bench, and searched for as
// a whole, between two marks that only the scene's first and last paragraphs hold: the search
// finds it exactly when the backend scans the very characters the editor shows.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import vm from 'node:vm';

import { sequence, trouverDans } from '../../src/manuscrit/editeur.js';
import { couperMarkdown } from '../../src/manuscrit/decoupe.js';
import { creerEcriture } from '../../src/manuscrit/ecriture.js';
import { demarrerBanc } from './pilote.mjs';
import { hasard } from '../hasard.mjs';

const bibliotheque = vm.createContext({});
vm.runInContext(readFileSync(new URL('../../src/lib/editeur.js', import.meta.url), 'utf8'), bibliotheque);
const lecteur = bibliotheque.KorvexEditeur.markdown.defaultMarkdownParser;

const exact = { casse: true, mot_entier: false, sans_accents: false };

const mots = ['mot', 'Été', 'chat', 'l’eau', 'deux', 'ça', '👋', '42'];
// Inline forms between two words: emphasis, escapes, links, pictures, code, entities, breaks.
const enLigne = [
  ' ', ' ', ' ', ', ', '. ', ' *x* ', ' **gras** ', ' ***tout*** ', ' _sous_ ', ' __fort__ ', 'a*b*c', 'snake_case',
  'x_y_z', ' * ', ' _ ', '*', '_', '**', ' \\* ', '\\_', '\\[', '\\]', '\\\\', '\\#', '\\`', '\\&', 'a\\b',
  ' [lien](http://port.fr) ', ' [un *beau* lien](u "titre") ', '[t](<a b>)', ' ![vue](port.png) ',
  ' ![vue *x*](p.png "t") ', ' [pas un lien] ', ' [a](b', ' `c*d` ', ' `` a`b `` ', ' ` x ` ', '`',
  ' &amp; ', '&eacute;', '&#233;', '&#x41;', '&nbsp;', '&zz;', ' & ', '&#0;', ' <http://a.fr/x> ', ' <b>x</b> ',
  '<a@b.fr>', ' < ', '\\\n', '  \n', '\n', ' ~~barré~~ ', ' 1. ', ' # ', ' > ', ' - ', "l'été", '*a **b** c*',
  '**a *b* c**', ' *non fermé', 'fin* ', '_a_b', '*(x)*', '"*x*"', '«\u00a0*x*\u00a0»',
  // Links that name a definition (some of the blocks below define "c" and "port").
  ' [le port][c] ', '[c]', ' [Port][] ', ' [ le  PORT ] ', '[x][c]', ' ![vue][c] ', ' [port][nulle] ',
];
const blocs = [
  (t) => t,
  (t) => t,
  (t) => `# ${t}`,
  (t) => `### ${t} ##`,
  (t) => `${t}\n===`,
  (t) => `${t}\n---`,
  (t) => `> ${t}`,
  (t) => `> > ${t}\n> suite`,
  (t) => `> ${t}\nparesseuse`,
  (t) => `* ${t}\n* ${t}`,
  (t) => `- ${t}\n\n  ${t}`,
  (t) => `1. ${t}\n2. ${t}`,
  (t) => `3) ${t}`,
  (t) => `* ${t}\n  * ${t}`,
  (t) => `> * ${t}\n> * deux`,
  () => '---',
  () => '* * *',
  () => '```\ncode *x* &amp;\n  retrait\n```',
  () => '~~~ js\nun\n\ndeux\n~~~',
  () => '    code *x*\n    suite',
  (t) => `  ${t}  `,
  (t) => `${t}\n\n\n${t}`,
  // Link reference definitions, which the editor does not show.
  () => '[c]: http://port.fr "le port"',
  (t) => `[port]: /p\n${t}`,
  (t) => `> [c]: <a b>\n> ${t}`,
  () => "[C]:\n  /c\n  'titre'",
  (t) => `[le port]: /p\n${t}\n===`,
  (t) => `${t}\n[c]: /pas-une-definition`,
  () => '- [c]: /c',
];

function inline(tirer) {
  const n = 1 + Math.floor(tirer() * 5);
  let t = mots[Math.floor(tirer() * mots.length)];
  for (let k = 0; k < n; k++) {
    t += enLigne[Math.floor(tirer() * enLigne.length)];
    t += mots[Math.floor(tirer() * mots.length)];
  }
  return t;
}

function genererMarkdown(tirer) {
  const n = 1 + Math.floor(tirer() * 4);
  const parties = [];
  for (let k = 0; k < n; k++) parties.push(blocs[Math.floor(tirer() * blocs.length)](inline(tirer)));
  return parties.join(tirer() < 0.8 ? '\n\n' : '\n');
}

const editeurLit = (md) => sequence(lecteur.parse(md)).texte;

test("the backend scans a scene's text as exactly the characters the editor shows", async () => {
  const graine = Number(process.env.KORVEX_GRAINE ?? Math.floor(Math.random() * 2 ** 31));
  console.log(`graine ${graine} (KORVEX_GRAINE=${graine} pour rejouer)`);
  const tirer = hasard(graine);
  const banc = await demarrerBanc();
  const chemin = join(banc.dossiers.racine, 'Roman.korvex');
  assert.ok('ok' in (await banc.cmd('nouveau_livre', { chemin, nouveau: { titre: 'R', genre: 'roman', chaine: ['Chapitre', 'Scène'] } })));
  const { ok: arbre } = await banc.cmd('arbre_livre');
  const scene = arbre.find((n) => n.niveau === 1).id;

  // A few fixed cases first, then the generated ones.
  const cas = ['a\nb', 'Titre\n===\n\ntexte', '* a\n* b', '[t](u) ![i](j) `c`', '&amp; &eacute;', 'a  \nb', 'mot_à_mot',
    'Voir [le merle][c].\n\n[c]: http://merle.example', '[c]: /c\n===', '> [c]: /c'];
  // Code spans across lines keep the white space around each break, as far as each container
  // lets the line keep it; a span of spaces alone loses one at each end from three on.
  cas.push('a `b  \n    c\n  d` e', 'a `b\\\nc` d', '> a `b\n   c` d', '* a `b\n c` d', '* a `b\n     c` d',
    '> * x `y\n>     z` w', '> * > a `b\n>   c` d', '`   ` `  ` ` ` `` ` `` `\u2028 x `', '`\n  x\n`');
  for (let k = 0; k < 400; k++) cas.push(genererMarkdown(tirer));
  const echecs = [];
  for (const md of cas) {
    const texteMd = `§\n\n${md}\n\n¤`;
    const attendu = editeurLit(texteMd);
    assert.ok(attendu.startsWith('§\n') && attendu.endsWith('\n¤'), JSON.stringify(md));
    assert.ok('ok' in (await banc.cmd('enregistrer_texte', { chemin, id: scene, titre: 'S', texteMd })));
    const { ok: coups } = await banc.cmd('rechercher', { requete: attendu, options: exact });
    if (coups.filter((t) => t.champ === 'texte').length === 1) continue;
    // What the backend read, from both ends, for the report.
    const { ok: debut } = await banc.cmd('rechercher', { requete: '§', options: exact });
    const { ok: fin } = await banc.cmd('rechercher', { requete: '¤', options: exact });
    echecs.push({ md, editeur: attendu, backend_debut: debut[0]?.apres, backend_fin: fin[0]?.avant });
    if (echecs.length >= 5) break;
  }
  await banc.fermer();
  assert.deepEqual(echecs, [], `graine ${graine}`);
});

// A comment names its passage by its text and its rank among that text's occurrences in the
// editor's characters (the last one when there are fewer). A split and a merge move comments
// between scenes; after either, the rank of each comment must still select, in the editor's
// text of the scene that holds it, the very passage the author commented on. Scenes are the
// generated Markdown above, stored as the page stores them (its serialiser's output), cut where
// the page cuts (`couperMarkdown`) at a drawn position, or merged with a generated next scene.
const serialiseur = creerEcriture(bibliotheque.KorvexEditeur);
const caracteres = (md) => [...editeurLit(md)];
const commenceAvec = (t, debut) => debut.length <= t.length && debut.every((c, i) => t[i] === c);
const finitAvec = (t, fin) => commenceAvec(t.slice(t.length - fin.length), fin);

// The start of the passage that rank `rang` selects, as the editor highlights it; null for none.
function passageSelectionne(texte, extrait, rang) {
  const trouvees = trouverDans(texte, [...extrait]);
  return trouvees.length === 0 ? null : trouvees[Math.min(rang, trouvees.length - 1)];
}

// A passage of `texte` to comment on, as the author selects it: a word that may come back often,
// or a few characters from anywhere, trimmed; and which of its occurrences is meant (now and then
// a rank past the last, which names the last).
function commentaireTire(tirer, texte) {
  for (let essai = 0; essai < 20; essai++) {
    let extrait;
    if (tirer() < 0.4) extrait = mots[Math.floor(tirer() * mots.length)];
    else {
      const de = Math.floor(tirer() * texte.length);
      extrait = texte.slice(de, de + 1 + Math.floor(tirer() * 8)).join('').trim();
    }
    if (extrait === '') continue;
    const n = trouverDans(texte, [...extrait]).length;
    if (n === 0) continue;
    const rang = tirer() < 0.1 ? n + Math.floor(tirer() * 3) : Math.floor(tirer() * n);
    return { extrait, rang, debut: passageSelectionne(texte, extrait, rang) };
  }
  return null;
}

test('a comment keeps its passage across a split and a merge, as the editor counts it', async () => {
  const graine = Number(process.env.KORVEX_GRAINE ?? Math.floor(Math.random() * 2 ** 31));
  console.log(`graine ${graine} (KORVEX_GRAINE=${graine} pour rejouer)`);
  const tirer = hasard(graine);
  const banc = await demarrerBanc();
  const chemin = join(banc.dossiers.racine, 'Roman.korvex');
  const cmd = async (nom, args) => {
    const r = await banc.cmd(nom, { chemin, ...args });
    assert.ok('ok' in r, `${nom}: ${r.erreur} (graine ${graine})`);
    return r.ok;
  };
  await cmd('nouveau_livre', { nouveau: { titre: 'R', genre: 'roman', chaine: ['Chapitre', 'Scène'] } });
  const chapitre = (await cmd('arbre_livre')).find((n) => n.niveau === 0).id;
  const nouvelleScene = async (texteMd, apresId = null) => {
    const id = await cmd('ajouter_noeud', { parentId: chapitre, apresId, titres: ['S'] });
    await cmd('enregistrer_texte', { id, titre: 'S', texteMd });
    return id;
  };
  // The page stores what its serialiser writes of the document it holds.
  const stocke = (md) => serialiseur.serialize(lecteur.parse(md));
  const ou = async (commentaire, scenes) => {
    for (const id of scenes) {
      const c = (await cmd('commentaires', { noeudId: id })).find((x) => x.id === commentaire);
      if (c) return { scene: id, rang: c.rang, texte: caracteres((await cmd('lire_noeud', { id })).texte_md) };
    }
    return null;
  };

  const echecs = [];
  let verifies = 0;
  let ecartes = 0;

  // Splits.
  for (let k = 0; k < 150 && echecs.length < 5; k++) {
    const md = stocke(genererMarkdown(tirer));
    const doc = lecteur.parse(md);
    const entier = caracteres(md);
    const c = commentaireTire(tirer, entier);
    if (!c) continue;
    const scene = await nouvelleScene(md);
    const id = await cmd('ajouter_commentaire', { noeudId: scene, extrait: c.extrait, rang: c.rang, texte: '' });
    const position = Math.floor(tirer() * (doc.content.size + 1));
    const [mdAvant, mdApres] = couperMarkdown(doc, position, serialiseur);
    const nouvelle = await cmd('decouper_scene', { id: scene, mdAvant, mdApres });
    const avant = caracteres(mdAvant);
    const apres = caracteres(mdApres);
    const trouve = await ou(id, [scene, nouvelle]);
    // Where the passage went: the halves are the text's beginning and end as the editor shows
    // them (a cut that changes what either half shows leaves nothing to compare).
    if (!(commenceAvec(entier, avant) && finitAvec(entier, apres) && avant.length + apres.length <= entier.length)) {
      ecartes++;
      continue;
    }
    const debutApres = entier.length - apres.length;
    let attendu = null;
    if (c.debut + [...c.extrait].length <= avant.length) attendu = { scene, debut: c.debut };
    else if (c.debut >= debutApres) attendu = { scene: nouvelle, debut: c.debut - debutApres };
    verifies++;
    // A passage that the cut goes through is gone: its comment stays with the first half.
    const voulu = attendu ?? { scene };
    const obtenu = trouve && { scene: trouve.scene };
    if (trouve && attendu) obtenu.debut = passageSelectionne(trouve.texte, c.extrait, trouve.rang);
    if (JSON.stringify(obtenu) !== JSON.stringify(voulu))
      echecs.push({ coupe: 'decouper', md, position, mdAvant, mdApres, ...c, voulu, obtenu });
  }

  // Merges: a comment on the absorbed scene, and one on the kept scene.
  for (let k = 0; k < 100 && echecs.length < 5; k++) {
    const mdA = stocke(genererMarkdown(tirer));
    const mdB = stocke(genererMarkdown(tirer));
    const textes = [caracteres(mdA), caracteres(mdB)];
    const tires = textes.map((t) => commentaireTire(tirer, t));
    const a = await nouvelleScene(mdA);
    const b = await nouvelleScene(mdB, a);
    const ids = [];
    for (const [i, c] of tires.entries())
      if (c) ids[i] = await cmd('ajouter_commentaire', { noeudId: [a, b][i], extrait: c.extrait, rang: c.rang, texte: '' });
    await cmd('fusionner_scene', { id: a });
    const joint = caracteres((await cmd('lire_noeud', { id: a })).texte_md);
    // The merged scene shows the kept scene's blocks, then the absorbed one's (an empty block
    // among them still takes its line).
    const blocs = [mdA, mdB].filter((md) => md.trim() !== '').flatMap((md) => lecteur.parse(md).content.content);
    const attenduJoint = blocs.length === 0 ? '' : sequence(lecteur.schema.node('doc', null, blocs)).texte;
    if (joint.join('') !== attenduJoint) {
      echecs.push({ coupe: 'fusionner', mdA, mdB, joint: joint.join(''), attenduJoint });
      continue;
    }
    for (const [i, c] of tires.entries()) {
      if (!c) continue;
      const debut = i === 0 ? c.debut : joint.length - textes[1].length + c.debut;
      // An occurrence from the kept scene's end into the absorbed one's start may take the
      // passage's first characters: no rank names it then.
      if (!trouverDans(joint, [...c.extrait]).includes(debut)) {
        ecartes++;
        continue;
      }
      verifies++;
      const trouve = await ou(ids[i], [a]);
      const obtenu = trouve && passageSelectionne(trouve.texte, c.extrait, trouve.rang);
      if (obtenu !== debut) echecs.push({ coupe: 'fusionner', scene: i === 0 ? 'A' : 'B', mdA, mdB, ...c, debut, obtenu });
    }
  }
  await banc.fermer();
  console.log(`${verifies} passages vérifiés, ${ecartes} écartés`);
  assert.deepEqual(echecs, [], `graine ${graine}`);
  assert.ok(verifies > ecartes, `graine ${graine}: ${ecartes} cas écartés pour ${verifies} vérifiés`);
});
