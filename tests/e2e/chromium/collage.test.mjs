// The cleaning of pasted HTML read by the browser's own parser: hostile links that the parser
// turns into script or data addresses lose them, and the text of every link stays.

import { after, test } from 'node:test';
import assert from 'node:assert/strict';

import { lancerChromium, ouvrirPourTest, verifierPropre } from './harnais.mjs';

const navigateur = await lancerChromium();
after(() => navigateur.close());

// Each fragment holds one link whose text is "texte" and whose address, as the browser reads
// it, is not http, https or mailto.
const HOSTILES = [
  '<a href="javascript:alert(1)">texte</a>',
  '<a href="  JaVaScRiPt:alert(1)">texte</a>',
  '<a href="java\tscript:alert(1)">texte</a>',
  '<a href="java&#x0A;script:alert(1)">texte</a>',
  '<a href="&#106;avascript:alert(1)">texte</a>',
  '<a href="javascript&colon;alert(1)">texte</a>',
  '<a href="&#x6A&#x61&#x76&#x61&#x73&#x63&#x72&#x69&#x70&#x74&#x3A;alert(1)">texte</a>',
  '<a href="\u0001javascript:alert(1)">texte</a>',
  '<a href=javascript:alert(1)>texte</a>',
  "<a href='data:text/html,<script>alert(1)</script>'>texte</a>",
  '<a href="vbscript:msgbox(1)">texte</a>',
  '<a/href="javascript:alert(1)">texte</a>',
  '<a title="x"href="javascript:alert(1)">texte</a>',
  '<a href="javascript:alert(1)" href="https://exemple.org">texte</a>',
  `<a 'x='>' href="javascript:alert(1)">texte</a>`,
  '<A\nHREF = "javascript:alert(1)">texte</A>',
  '<span style="font-style:italic"><a href="javascript:alert(1)">texte</a></span>',
  '<table><tr><td><a href="javascript:alert(1)">texte</a></td></tr></table>',
];

const PERMIS = [
  ['<a href="https://exemple.org/a?b=1&amp;c=2" title="T">texte</a>', 'https://exemple.org/a?b=1&c=2'],
  ['<a href=" http://exemple.org ">texte</a>', 'http://exemple.org'],
  ["<a href='mailto:a@exemple.org'>texte</a>", 'mailto:a@exemple.org'],
];

test('the browser reads no forbidden address in a cleaned fragment, and keeps the allowed ones', async (t) => {
  const k = await ouvrirPourTest(navigateur, t, { animations: true });
  const lu = await k.evaluer(
    async ({ hostiles, permis }) => {
      const { nettoyerCollage } = await import('/manuscrit/collage.js');
      // The inert parser of a new document: nothing of the fragment runs.
      const liens = (html) =>
        [...new DOMParser().parseFromString(html, 'text/html').querySelectorAll('a')].map((a) => ({
          href: a.getAttribute('href'),
          protocole: a.hasAttribute('href') ? new URL(a.getAttribute('href'), 'https://base.example/').protocol : null,
          texte: a.textContent,
        }));
      return {
        brut: hostiles.map((h) => liens(h).map((l) => l.protocole)),
        nettoye: hostiles.map((h) => liens(nettoyerCollage(h))),
        permis: permis.map(([h]) => liens(nettoyerCollage(h)).map((l) => l.href)),
      };
    },
    { hostiles: HOSTILES, permis: PERMIS },
  );
  HOSTILES.forEach((h, i) => {
    // Without the cleaning the browser does read a forbidden address: the fragment is hostile.
    assert.ok(lu.brut[i].some((p) => p !== null && !['http:', 'https:', 'mailto:'].includes(p)), h);
    assert.deepEqual(lu.nettoye[i], [{ href: null, protocole: null, texte: 'texte' }], h);
  });
  assert.deepEqual(lu.permis, PERMIS.map(([, adresse]) => [adresse]));
  await verifierPropre(k);
});
