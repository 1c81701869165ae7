// The cleaning of pasted HTML: what a word processor's fragment becomes, what is removed with its
// content, and which link addresses survive.

import { test } from 'node:test';
import assert from 'node:assert/strict';

import { nettoyerCollage } from '../../../src/manuscrit/collage.js';

test('a word-processor fragment keeps its italics, bold and cell texts, and loses its image', () => {
  const fragment = [
    '<html><head><meta charset="utf-8"><style>p { margin: 0 }</style></head><body>',
    '<!--StartFragment-->',
    '<p class=MsoNormal>Il <span style="font-style: italic">fallait</span> partir ',
    '<span style="font-weight:700;mso-bidi-font-weight:normal">maintenant</span>.</p>',
    '<p><img width=20 src="file:///C:/Temp/image001.png" alt="a > b"></p>',
    '<table class=MsoTableGrid border=1><tbody><tr>',
    '<td width=300 valign=top>Premi\u00E8re case</td><td>Seconde case</td>',
    '</tr></tbody></table>',
    '<!--EndFragment--></body></html>',
  ].join('');
  assert.equal(
    nettoyerCollage(fragment),
    '<html><body><p class=MsoNormal>Il <em>fallait</em> partir <strong>maintenant</strong>.</p>' +
      '<p></p><p>Premi\u00E8re case</p><p>Seconde case</p></body></html>',
  );
});

test('each step, in the order the cleaning runs them', () => {
  const cas = [
    ['comments go, up to the next end', 'a<!-- x --> b<!--[if gte mso 9]><xml>y</xml><![endif]-->c', 'a bc'],
    ['a comment left open stays (the parser drops it)', 'a<!-- b', 'a<!-- b'],
    ['style elements go with their content', 'a<STYLE type="text/css">p{}</style>b', 'ab'],
    ['script elements go with their content', 'a<script>alert(1)</script>b', 'ab'],
    ['xml elements go with their content', 'a<xml><o:OfficeDocumentSettings/></xml>b', 'ab'],
    ['head elements go with their content', '<head><title>T</title></head><p>b</p>', '<p>b</p>'],
    ['a header is not a head', '<header>a</header>', '<header>a</header>'],
    ['an element runs to the first closing tag of its name', '<script>a</script>b</script>', 'b</script>'],
    ['img tags go, a quoted > inside them too', 'a<IMG alt="x>y" src=z>b', 'ab'],
    ['image tags go too: the HTML parser reads them as img', 'a<image src=z>b<IMAGE/>c', 'abc'],
    ['an italic span becomes em', '<span style="color:red; FONT-STYLE:   italic">a</span>', '<em>a</em>'],
    ['italic runs to the first closing span', '<span style="font-style:italic">a<span>b</span>c</span>',
      '<em>a<span>b</em>c</span>'],
    ['an italic style in single quotes is not read', "<span style='font-style:italic'>a</span>",
      "<span style='font-style:italic'>a</span>"],
    ['a normal style stays a span', '<span style="font-style:normal">a</span>', '<span style="font-style:normal">a</span>'],
    ['a span without its closing tag stays', '<span style="font-style:italic">a', '<span style="font-style:italic">a'],
    ['a data-style is not the style', '<span data-style="font-style:italic">a</span>',
      '<span data-style="font-style:italic">a</span>'],
    ['bold becomes strong', '<span style="font-weight: bold">a</span>', '<strong>a</strong>'],
    ['weights 600 to 900 are bold', '<span style="font-weight:600">a</span><span style="font-weight:900">b</span>',
      '<strong>a</strong><strong>b</strong>'],
    ['weight 400 is not bold', '<span style="font-weight:400">a</span>', '<span style="font-weight:400">a</span>'],
    ['a span both italic and bold becomes em', '<span style="font-weight:bold;font-style:italic">a</span>',
      '<em>a</em>'],
    ['th cells become paragraphs too', '<table><thead><tr><TH scope=col>a</TH></tr></thead></table>', '<p>a</p>'],
    ['column tags go', '<table><colgroup><col width=3></colgroup><tfoot><tr><td>a</td></tr></tfoot></table>', '<p>a</p>'],
    ['a tag whose name only starts like a table tag stays', '<track><tdx>', '<track><tdx>'],
  ];
  for (const [nom, html, attendu] of cas) assert.equal(nettoyerCollage(html), attendu, nom);
});

test('links keep their address only when it is http, https or mailto', () => {
  const cas = [
    ['https', '<a href="https://exemple.org/a?b=1&amp;c=2">x</a>', '<a href="https://exemple.org/a?b=1&amp;c=2">x</a>'],
    ['http in capitals, unquoted', '<A HREF=HTTP://exemple.org>x</A>', '<a href="HTTP://exemple.org">x</A>'],
    ['mailto, single-quoted, blanks around', "<a href=' mailto:a@b.c\n'>x</a>", '<a href="mailto:a@b.c">x</a>'],
    ['the title stays, other attributes go', '<a class=c href="http://a" title="T" onclick="f()">x</a>',
      '<a href="http://a" title="T">x</a>'],
    ['javascript', '<a href="javascript:alert(1)">x</a>', '<a>x</a>'],
    ['javascript in capitals', '<a href="JaVaScRiPt:alert(1)">x</a>', '<a>x</a>'],
    ['javascript after blanks', '<a href=" \tjavascript:alert(1)">x</a>', '<a>x</a>'],
    ['javascript with a tab inside the scheme', '<a href="java\tscript:alert(1)">x</a>', '<a>x</a>'],
    ['javascript after a control character', '<a href="\u0001javascript:alert(1)">x</a>', '<a>x</a>'],
    ['javascript hidden by a decimal reference', '<a href="&#106;avascript:alert(1)">x</a>', '<a>x</a>'],
    ['javascript hidden by a hex reference', '<a href="jav&#x61;script:alert(1)">x</a>', '<a>x</a>'],
    ['a colon hidden by a named reference', '<a href="javascript&colon;alert(1)">x</a>', '<a>x</a>'],
    ['http spelt with a reference', '<a href="&#104;ttp://a">x</a>', '<a>x</a>'],
    ['data', '<a href="data:text/html,<script>alert(1)</script>">x</a>', '<a>x</a>'],
    ['vbscript', '<a href=vbscript:msgbox>x</a>', '<a>x</a>'],
    ['file', '<a href="file:///etc/passwd">x</a>', '<a>x</a>'],
    ['a relative address', '<a href="page.html#n">x</a>', '<a>x</a>'],
    ['an anchor', '<a name="n">x</a>', '<a>x</a>'],
    ['the first of two addresses is the one read', '<a href="javascript:f()" href="https://a">x</a>', '<a>x</a>'],
    ['a second address cannot replace a good one', '<a href="https://a" HREF="javascript:f()">x</a>',
      '<a href="https://a">x</a>'],
    ['a slash before the attribute', '<a/href="javascript:f()">x</a>', '<a>x</a>'],
    ['no blank after a quoted value', '<a title="t"href="javascript:f()">x</a>', '<a title="t">x</a>'],
    ['a line feed after the name, blanks around =', '<a\nhref = "javascript:f()">x</a>', '<a>x</a>'],
    ['an address inside another attribute is text', `<a title='href="javascript:f()"'>x</a>`,
      '<a title="href=&quot;javascript:f()&quot;">x</a>'],
    ['a quote starting a name opens no value', `<a 'x>' href="javascript:f()">x</a>`,
      `<a>' href="javascript:f()">x</a>`],
    ['a value quoted after such a name hides no ">"', `<a 'x='>' href="javascript:f()">x</a>`, '<a>x</a>'],
    ['a tag left open swallows the rest', 'a<a href="javascript:f()" title="x', 'a'],
    ['a kept address cannot carry markup', '<a href="http://a/<a href=javascript:f()>">x</a>',
      '<a href="http://a/&lt;a href=javascript:f()&gt;">x</a>'],
    ['an abbr is not a link', '<abbr title="x">y</abbr>', '<abbr title="x">y</abbr>'],
  ];
  for (const [nom, html, attendu] of cas) assert.equal(nettoyerCollage(html), attendu, nom);
});

test('no address the browser would read survives unless allowed, whatever the markup around it', () => {
  // Every way of writing the attribute, around every hostile address: the output's opening `a`
  // tags are only the rewritten ones, each with an allowed address or none.
  const adresses = ['javascript:f()', 'JAVASCRIPT:f()', ' javascript:f()', 'jav&#x09;ascript:f()', 'data:,x', 'vbscript:x'];
  const formes = [
    (a) => `<a href="${a}">`, (a) => `<a href='${a}'>`, (a) => `<a href=${a.replace(/ /g, '')}>`,
    (a) => `<a\thref="${a}">`, (a) => `<a/href="${a}"/>`, (a) => `<a x=1 href="${a}">`,
    (a) => `<span style="font-style:italic"><a href="${a}">x</a></span>`, (a) => `<td><a href="${a}">x</td>`,
  ];
  for (const a of adresses) {
    for (const forme of formes) {
      const sortie = nettoyerCollage(`${forme(a)}texte</a>`);
      const ouvertures = sortie.match(/<a(?=[\t\n\f\r />])[^>]*>/gi) ?? [];
      assert.equal(ouvertures.length, 1, sortie);
      assert.equal(ouvertures[0], '<a>', sortie);
      assert.ok(sortie.includes('texte'), sortie);
    }
  }
});
