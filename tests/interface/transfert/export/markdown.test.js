// The Markdown and plain-text exports: escaping that reads back as typed, heading levels, breaks,
// and the words of each scene without their marks. The parser is the page's own (src/lib/editeur.js).

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import vm from 'node:vm';

import { echapperMd, versMarkdown, versTexte } from '../../../../src/transfert/export/markdown.js';

const bibliotheque = vm.createContext({});
vm.runInContext(readFileSync(new URL('../../../../src/lib/editeur.js', import.meta.url), 'utf8'), bibliotheque);
const { defaultMarkdownParser: parser } = bibliotheque.KorvexEditeur.markdown;
const MarkdownIt = bibliotheque.KorvexEditeur.MarkdownIt;

test('a title reads back as typed once escaped, whatever Markdown would make of it', () => {
  const md = new MarkdownIt('commonmark');
  const cas = [
    'Tom &amp; Jerry',
    'Tom & Jerry &copy; &#65; &#x42;',
    '*pas en italique* et __pas en gras__',
    '# pas un titre',
    '[lien](x) `code` > citation',
    'a \\ b \\* c',
    '<b>x</b> <img src=x onerror=alert(1)>',
    'Les « guillemets »\u202F!',
  ];
  for (const titre of cas) {
    // Read back as a heading, the title comes out as its own text, escaped once by the renderer.
    const html = md.render(`## ${echapperMd(titre)}`);
    const attendu = titre.replaceAll('&', '&amp;').replaceAll('<', '&lt;').replaceAll('>', '&gt;').replaceAll('"', '&quot;');
    assert.equal(html, `<h2>${attendu}</h2>\n`, titre);
  }
  assert.equal(echapperMd('* * *'), '\\* \\* \\*');
  assert.equal(echapperMd('#'), '\\#');
});

test('versMarkdown: the book title, headings by level, scenes as written, breaks escaped', () => {
  const blocs = [
    { type: 'titre', niveau: 0, texte: 'Partie & *une*' },
    { type: 'titre', niveau: 1, texte: 'Chapitre' },
    { type: 'scene', id: 1, titre: '', md: '\n  Du *texte* & des &amp; marques.\n\n' },
    { type: 'separateur', texte: '* * *' },
    { type: 'scene', id: 2, titre: '', md: '   ' },
    { type: 'separateur', texte: '' },
    { type: 'titre', niveau: 4, texte: '_profond_' },
    { type: 'separateur', texte: '#' },
  ];
  assert.equal(
    versMarkdown({ titre: 'Tom &amp; Jerry' }, blocs),
    '# Tom \\&amp; Jerry\n\n## Partie \\& \\*une\\*\n\n### Chapitre\n\nDu *texte* & des &amp; marques.\n\n\\* \\* \\*\n\n&nbsp;\n\n###### \\_profond\\_\n\n\\#\n',
  );
  const vide = { type: 'vide', texte: 'Nothing to export: no scene matches the chosen options.' };
  assert.equal(versMarkdown({ titre: 'B' }, [vide]), '# B\n\nNothing to export: no scene matches the chosen options.\n');
});

test('versTexte: upper-cased titles, the words of each scene, lists numbered or dashed, line breaks kept', async () => {
  const cas = [
    ['marks leave nothing', 'Du *texte* en **gras** et `code`.', 'Du texte en gras et code.'],
    ['a line break stays a line break', 'un  \ndeux\\\ntrois', 'un\ndeux\ntrois'],
    ['a quote loses its marker', '> cité\n>\n> encore', 'cité\n\nencore'],
    ['an ordered list starting at 3', '3. trois\n4. quatre', '3. trois\n\n4. quatre'],
    ['a bullet list, with an item of two paragraphs', '- un\n\n  suite\n- deux', '– un\n\n   suite\n\n– deux'],
    ['nested lists: a marker for each item, three blanks for its parent', '3. un\n   - deux\n     1. trois\n\n   suite\n4. quatre', '3. un\n\n   – deux\n\n      1. trois\n\n   suite\n\n4. quatre'],
    ['a quote holding a list', '> - cité\n>   encore', '– cité encore'],
    ['a rule', 'avant\n\n* * *\n\naprès', 'avant\n\n* * *\n\naprès'],
    ['a heading in a scene', '## Intertitre\n\ntexte', 'Intertitre\n\ntexte'],
    ['a code block gives its whole text', '    code  brut', 'code  brut'],
    ['an empty scene', '', ''],
  ];
  for (const [nom, md, attendu] of cas) {
    const texte = await versTexte({ titre: 't' }, [{ type: 'scene', id: 1, titre: '', md }], parser);
    assert.equal(texte, `T\n\n${attendu}\n`, nom);
  }
  const blocs = [
    { type: 'titre', niveau: 0, texte: 'été à l’œil' },
    { type: 'scene', id: 1, titre: '', md: 'un' },
    { type: 'separateur', texte: '' },
    { type: 'scene', id: 2, titre: '' },
    { type: 'separateur', texte: '* * *' },
    { type: 'vide', texte: 'rien' },
  ];
  assert.equal(await versTexte({ titre: 'Straße' }, blocs, parser), 'STRASSE\n\nÉTÉ À L’ŒIL\n\nun\n\n\n\n\n\n* * *\n\nrien\n');
});

test('versTexte works through a long book in slices and reports its progress', async () => {
  const blocs = Array.from({ length: 450 }, (_, i) => ({ type: 'scene', id: i, titre: '', md: `scène ${i}` }));
  const progres = [];
  const texte = await versTexte({ titre: 'x' }, blocs, parser, { progres: (fait, total) => progres.push([fait, total]) });
  assert.equal(texte.split('\n\n').length, 451);
  assert.deepEqual(progres, [[200, 450], [400, 450], [450, 450]]);
});
