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

import { sequence } from '../../src/editeur.js';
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
