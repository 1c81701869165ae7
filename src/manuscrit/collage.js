// Cleaning of HTML pasted from a word processor or a web page, before the editor's own clipboard
// parser reads it against the document schema. The schema drops what it does not know; these
// steps keep what it would lose (italics and bold written as styled spans, the text of table
// cells) and remove what it would keep but the author never meant to paste: the content of
// comments, styles and scripts, images, and links to anything but a web or mail address.
//
// The result is meant for that parser only, never for the page: it is not safe HTML in general
// (attributes of other elements pass unchanged).

// An opening span tag whose style the steps read; the content runs to the first closing span.
const OUVERTURE_SPAN = /<span\b(?:[^>"']|"[^"]*"|'[^']*')*>/gi;
const FERMETURE_SPAN = /<\/span\s*>/i;
const STYLE = /[\s/"']style\s*=\s*"([^"]*)"/i;

const ITALIQUE = /font-style:\s*italic/i;
const GRAS = /font-weight:\s*(?:bold|600|700|800|900)/i;

/**
 * Replaces every span whose double-quoted style matches `regle` by `balise` around its content
 * (up to the first closing span tag). A span without a closing tag stays as it is.
 */
function remplacerSpans(html, regle, balise) {
  let sortie = '';
  let depuis = 0;
  OUVERTURE_SPAN.lastIndex = 0;
  for (let m; (m = OUVERTURE_SPAN.exec(html)); ) {
    const style = STYLE.exec(m[0]);
    if (!style || !regle.test(style[1])) continue;
    const debutContenu = m.index + m[0].length;
    const fermeture = FERMETURE_SPAN.exec(html.slice(debutContenu));
    if (!fermeture) continue;
    const finContenu = debutContenu + fermeture.index;
    sortie += html.slice(depuis, m.index) + `<${balise}>` + html.slice(debutContenu, finContenu) + `</${balise}>`;
    depuis = finContenu + fermeture[0].length;
    OUVERTURE_SPAN.lastIndex = depuis;
  }
  return sortie + html.slice(depuis);
}

// ---- Links -------------------------------------------------------------------------------------
//
// A link keeps its address only when it plainly starts with http:, https: or mailto:. Anything
// else (javascript:, data:, vbscript:, a relative path) loses it and stays as text. The address is
// judged on its raw spelling: one hidden behind a character reference ("&#106;avascript:") or a
// control character starts with none of the three and goes too.
//
// Each opening `a` tag is read the way the browser's tokenizer reads a tag, then written anew with
// only its address (when kept) and its title, both double-quoted with ", < and > escaped. So the
// output holds no `<a` other than those rewritten tags, and the parser cannot read a different
// address out of one of them than the one judged here.

const OUVERTURE_LIEN = /<a(?=[\t\n\f\r />])/gi;
const BLANC_HTML = /[\t\n\f\r ]/;
const ADRESSE_PERMISE = /^(?:https?|mailto):/i;

/**
 * Reads the attributes of a tag from `i` (just after its name) as an HTML tokenizer does: quotes
 * open a value only after "=", a repeated attribute keeps its first value, "/" between
 * attributes is ignored.
 *
 * @returns {{ fin: number, attributs: Map<string, string> } | null} `fin` is the index after
 *   the closing ">"; null when the text ends inside the tag
 */
function lireAttributs(html, i) {
  const attributs = new Map();
  const noter = (nom, valeur) => {
    if (!attributs.has(nom)) attributs.set(nom, valeur);
  };
  const n = html.length;
  for (;;) {
    while (i < n && (BLANC_HTML.test(html[i]) || html[i] === '/')) i++;
    if (i >= n) return null;
    if (html[i] === '>') return { fin: i + 1, attributs };
    // The name: "=" may start it, quotes and "<" belong to it.
    let debut = i++;
    while (i < n && !BLANC_HTML.test(html[i]) && html[i] !== '/' && html[i] !== '>' && html[i] !== '=') i++;
    const nom = html.slice(debut, i).toLowerCase();
    while (i < n && BLANC_HTML.test(html[i])) i++;
    if (i >= n) return null;
    if (html[i] !== '=') {
      noter(nom, '');
      continue;
    }
    i++;
    while (i < n && BLANC_HTML.test(html[i])) i++;
    if (i >= n) return null;
    const guillemet = html[i];
    if (guillemet === '"' || guillemet === "'") {
      const fin = html.indexOf(guillemet, i + 1);
      if (fin < 0) return null;
      noter(nom, html.slice(i + 1, fin));
      i = fin + 1;
    } else if (html[i] === '>') {
      noter(nom, '');
    } else {
      debut = i;
      while (i < n && !BLANC_HTML.test(html[i]) && html[i] !== '>') i++;
      noter(nom, html.slice(debut, i));
    }
  }
}

const echapper = (valeur) => valeur.replace(/"/g, '&quot;').replace(/</g, '&lt;').replace(/>/g, '&gt;');

function reecrireLien(attributs) {
  let balise = '<a';
  const adresse = attributs.get('href')?.replace(/^[\t\n\f\r ]+|[\t\n\f\r ]+$/g, '');
  if (adresse !== undefined && ADRESSE_PERMISE.test(adresse)) balise += ` href="${echapper(adresse)}"`;
  if (attributs.has('title')) balise += ` title="${echapper(attributs.get('title'))}"`;
  return balise + '>';
}

/** Rewrites every opening `a` tag with only an allowed address and its title. */
function assainirLiens(html) {
  let sortie = '';
  let depuis = 0;
  OUVERTURE_LIEN.lastIndex = 0;
  for (let m; (m = OUVERTURE_LIEN.exec(html)); ) {
    const lu = lireAttributs(html, m.index + 2);
    // A tag left open at the end of the text swallows the rest, as it would in the browser.
    if (!lu) return sortie + html.slice(depuis, m.index);
    sortie += html.slice(depuis, m.index) + reecrireLien(lu.attributs);
    depuis = lu.fin;
    OUVERTURE_LIEN.lastIndex = depuis;
  }
  return sortie + html.slice(depuis);
}

/**
 * Cleans pasted HTML for the editor's clipboard parser. Each step runs over the whole text, in
 * this order; tag and attribute names match in any case:
 *   1. comments (from <!-- to the next -->) are removed;
 *   2. style, script, xml and head elements are removed with their content (up to the first
 *      closing tag of the same name);
 *   3. img tags are removed (and `image`, which the HTML parser reads as img);
 *   4. a span whose double-quoted style holds "font-style: italic" becomes an em element around
 *      its content (up to the first closing span tag);
 *   5. a span whose style holds "font-weight:" bold, 600, 700, 800 or 900 becomes strong, the same way;
 *   6. table cells (td, th) become paragraphs holding their content;
 *   7. the tags of table, thead, tbody, tfoot, tr, colgroup and col are removed;
 *   8. links keep an address only when it is http, https or mailto (see above).
 *
 * @param {string} html
 * @returns {string}
 */
export function nettoyerCollage(html) {
  let r = String(html ?? '');
  r = r.replace(/<!--[\s\S]*?-->/g, '');
  r = r.replace(/<(style|script|xml|head)\b(?:[^>"']|"[^"]*"|'[^']*')*>[\s\S]*?<\/\1\s*>/gi, '');
  r = r.replace(/<im(?:g|age)\b(?:[^>"']|"[^"]*"|'[^']*')*>/gi, '');
  r = remplacerSpans(r, ITALIQUE, 'em');
  r = remplacerSpans(r, GRAS, 'strong');
  r = r.replace(/<(\/?)t[dh]\b(?:[^>"']|"[^"]*"|'[^']*')*>/gi, (_, fermante) => `<${fermante}p>`);
  r = r.replace(/<\/?(?:table|thead|tbody|tfoot|tr|colgroup|col)\b(?:[^>"']|"[^"]*"|'[^']*')*>/gi, '');
  return assainirLiens(r);
}
