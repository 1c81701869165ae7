// What the editor held before a save is what it shows after the page is loaded again: documents
// drawn from a seeded grammar (tests/documents.mjs; the seed is printed, KORVEX_GRAINE replays
// it) pasted into the real editor, and the author's own keystrokes, saved with the editor's
// Markdown through the bench, then read back from the book by a fresh page and editor.

import { after, test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import vm from 'node:vm';

import { lancerChromium, ouvrirPourTest, verifierPropre } from './harnais.mjs';
import { documentAuHasard, memesDocuments, SAISIES_RISQUEES } from '../../documents.mjs';

const navigateur = await lancerChromium();
after(() => navigateur.close());

const bibliotheque = vm.createContext({});
vm.runInContext(readFileSync(new URL('../../../src/lib/editeur.js', import.meta.url), 'utf8'), bibliotheque);
const { schema } = bibliotheque.KorvexEditeur.markdown;

/** Builds the page's editor on `#editeur` showing the scene's stored text (window.__t). */
function monterEditeur(k) {
  return k.evaluer(async () => {
    const chemin = `${await korvex.invoke('dossier_livres', {})}/Essai.korvex`;
    let arbre = await korvex.invoke('arbre_livre', {}).catch(() => null);
    if (!arbre) {
      const nouveau = { titre: 'Essai', genre: 'roman', objectif_total: null, objectif_niveau0: null, chaine: ['Chapitre 1', 'Scène 1'] };
      await korvex.invoke('nouveau_livre', { chemin, nouveau });
      arbre = await korvex.invoke('arbre_livre', {});
    }
    const { id } = arbre.find((n) => n.niveau === 1);
    document.getElementById('accueil').hidden = true;
    document.getElementById('atelier').hidden = false;
    const { creerEditeur } = await import('/manuscrit/editeur.js');
    const s = { r: { typographie: true, machineAEcrire: false, paragraphe: false }, id, chemin };
    s.ed = creerEditeur(document.getElementById('editeur'), { reglages: () => s.r });
    s.ed.charger(id, (await korvex.invoke('lire_noeud', { id })).texte_md);
    // The document the editor holds, as the library's view keeps it on its element.
    s.document = () => s.ed.racine().pmViewDesc.node.toJSON();
    window.__t = s;
  });
}

/** Saves the editor's Markdown, loads the page again, and answers [held, shown again, Markdown]. */
async function enregistrerEtRecharger(k) {
  const [tenu, md] = await k.evaluer(async () => {
    const s = window.__t;
    const texteMd = s.ed.markdown();
    await korvex.invoke('enregistrer_texte', { chemin: s.chemin, id: s.id, titre: 'Scène 1', texteMd });
    return [s.document(), texteMd];
  });
  await k.page.reload();
  await k.page.waitForFunction(() => window.__banc?.pret !== null);
  await monterEditeur(k);
  const relu = await k.evaluer(() => window.__t.document());
  return [schema.nodeFromJSON(tenu), schema.nodeFromJSON(relu), md];
}

/** Pastes HTML into the editor in place of its whole text. */
async function collerHtml(k, html) {
  await k.evaluer(() => window.__t.ed.focus());
  await k.page.keyboard.press('Control+a');
  await k.evaluer((h) => {
    const donnees = new DataTransfer();
    donnees.setData('text/html', h);
    window.__t.ed.racine().dispatchEvent(new ClipboardEvent('paste', { clipboardData: donnees, bubbles: true, cancelable: true }));
  }, html);
}

test('random documents pasted into the editor come back the same after a save and a new page', async (t) => {
  const graine = Number(process.env.KORVEX_GRAINE ?? Math.floor(Math.random() * 2 ** 31));
  console.log(`graine ${graine} (KORVEX_GRAINE=${graine} pour rejouer)`);
  const k = await ouvrirPourTest(navigateur, t, { cadreSeul: true, locale: 'fr-FR' });
  await monterEditeur(k);
  for (let n = 0; n < 15; n++) {
    const document = documentAuHasard(schema, graine + n);
    // The library's own HTML of the document, marked as its clipboard marks it, so that white
    // space is kept as it is.
    const html = await k.evaluer((json) => {
      const B = window.KorvexEditeur;
      const doc = B.markdown.schema.nodeFromJSON(json);
      const boite = window.document.createElement('div');
      boite.append(B.model.DOMSerializer.fromSchema(B.markdown.schema).serializeFragment(doc.content));
      boite.firstElementChild?.setAttribute('data-pm-slice', '0 0 []');
      return boite.innerHTML;
    }, document.toJSON());
    await collerHtml(k, html);
    const [tenu, relu, md] = await enregistrerEtRecharger(k);
    assert.ok(tenu.textContent.length > 0 || document.textContent === '', `graine ${graine} + ${n}: nothing was pasted`);
    assert.ok(memesDocuments(tenu, relu), `graine ${graine} + ${n}\n${JSON.stringify(md)}\n${JSON.stringify(tenu.toJSON())}\n≠ ${JSON.stringify(relu.toJSON())}`);
  }
  await verifierPropre(k);
});

test('what an author types or pastes that Markdown could misread comes back as shown', async (t) => {
  const k = await ouvrirPourTest(navigateur, t, { cadreSeul: true, locale: 'fr-FR' });
  await monterEditeur(k);
  await k.evaluer(() => window.__t.ed.focus());
  const clavier = k.page.keyboard;
  for (const [n, { frappes, typographie }] of SAISIES_RISQUEES.entries()) {
    if (n > 0) await clavier.press('Enter');
    await k.evaluer((o) => { window.__t.r.typographie = o; }, typographie);
    for (const frappe of frappes) {
      if (typeof frappe === 'string') await clavier.type(frappe);
      else if (frappe.touche) await clavier.press(frappe.touche);
      else if (frappe.inserer) await clavier.insertText(frappe.inserer);
      else {
        await k.evaluer((html) => {
          const donnees = new DataTransfer();
          donnees.setData('text/html', html);
          window.__t.ed.racine().dispatchEvent(new ClipboardEvent('paste', { clipboardData: donnees, bubbles: true, cancelable: true }));
        }, frappe.coller);
      }
    }
  }

  const [tenu, relu, md] = await enregistrerEtRecharger(k);
  assert.ok(memesDocuments(tenu, relu), `${JSON.stringify(md)}\n${JSON.stringify(tenu.toJSON())}\n≠ ${JSON.stringify(relu.toJSON())}`);
  const paragraphes = [];
  relu.forEach((bloc) => paragraphes.push([bloc.type.name, bloc.textBetween(0, bloc.content.size, null, '\n')]));
  assert.deepEqual(paragraphes, SAISIES_RISQUEES.flatMap((s) => s.paragraphes.map((p) => ['paragraph', p])));
  // The marks typed stay where they were typed, and nothing else is a mark.
  const marques = [];
  relu.descendants((n) => {
    if (n.isText && n.marks.length) marques.push([n.text, n.marks.map((m) => m.type.name)]);
  });
  assert.deepEqual(marques, SAISIES_RISQUEES.flatMap((s) => s.marques ?? []));
  await verifierPropre(k);
});
