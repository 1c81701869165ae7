// The export builders on a 500,000-word novel in Chromium.
//
//   node bench/exports.mjs [--dessin]        (KORVEX_BANC: the bench, build/korvex-banc by default)
//
// The book is built in the page: 10 parts of 36 chapters, 2,000 scenes of 150 to 350 words with
// italics, bold, a quote now and then and French punctuation. Each builder runs once (plain text,
// Markdown, Word with its packing, EPUB, the PDF definition; with --dessin, pdfmake also draws the
// PDF, which takes minutes). For each: the time it took, the longest stretch during which the page
// could not run anything else (a timer that ticks every 10 ms measures the gaps), the number of
// progress reports, and the size of the result.
//
// A measurement, not a test: it prints figures and asserts nothing.

import { lancerChromium, ouvrirKorvex } from '../tests/e2e/chromium/harnais.mjs';

const dessin = process.argv.includes('--dessin');

const navigateur = await lancerChromium();
const k = await ouvrirKorvex(navigateur, { cadreSeul: true, contexte: { locale: 'fr-FR' } });
try {
  const mesures = await k.evaluer(async (dessin) => {
    const { construireArbre } = await import('/manuscrit/arbre.js');
    const { blocsExport } = await import('/transfert/export/commun.js');
    const { versMarkdown, versTexte } = await import('/transfert/export/markdown.js');
    const { versDocx } = await import('/transfert/export/docx.js');
    const { versEpub } = await import('/transfert/export/epub.js');
    const { contenuPdf } = await import('/transfert/export/pdf.js');
    const { chargerDocx, chargerPdfMake } = await import('/commun/bibliotheques.js');
    const parser = globalThis.KorvexEditeur.markdown.defaultMarkdownParser;

    let graine = 12345;
    const hasard = (n) => {
      graine = (graine * 1103515245 + 12345) % 2147483648;
      return graine % n;
    };
    const MOTS = ['le', 'phare', 'de', 'nuit', 'retour', 'au', 'port', 'silence', 'des', 'vagues', 'lettre', 'oubliée', 'matin', 'brume'];
    const mots = (n) => Array.from({ length: n }, () => MOTS[hasard(MOTS.length)]).join(' ');
    const paragraphe = (n) => {
      const texte = mots(n);
      const r = hasard(10);
      if (r === 0) return `> ${texte}`;
      if (r === 1) return `${texte} *${mots(3)}* et **${mots(2)}**\u202F?`;
      return `« ${texte}\u202F! »`;
    };

    const liste = [];
    const textes = new Map();
    let id = 0;
    let total = 0;
    const ligne = (parent_id, niveau, ordre, titre) => {
      const n = { id: ++id, parent_id, niveau, ordre, titre, statut: 'brouillon' };
      liste.push(n);
      return n;
    };
    let chapitre = 0;
    for (let p = 0; p < 10; p++) {
      const partie = ligne(null, 0, p + 1, `Partie ${p + 1}`);
      for (let c = 0; c < 36; c++, chapitre++) {
        const ch = ligne(partie.id, 1, c + 1, `Chapitre ${chapitre + 1}`);
        for (let s = 0; s < (chapitre < 200 ? 6 : 5); s++) {
          const sc = ligne(ch.id, 2, s + 1, mots(3));
          const n = 150 + hasard(201);
          const paragraphes = [];
          for (let reste = n; reste > 0; reste -= 40) paragraphes.push(paragraphe(Math.min(40, reste)));
          textes.set(sc.id, paragraphes.join('\n\n'));
          total += n;
        }
      }
    }
    const livre = { titre: 'Le phare', genre: 'roman', niveaux: 3, auteur: 'A. Autrice' };
    const racines = construireArbre(liste);
    const blocs = blocsExport(livre, racines, textes, {});
    const docx = await chargerDocx();
    const pdfMake = dessin ? await chargerPdfMake() : null;

    // The longest gap between two ticks of a 10 ms timer: how long the page stood still.
    const mesurer = async (nom, travail) => {
      let dernier = performance.now();
      let plusLong = 0;
      const minuteur = setInterval(() => {
        const maintenant = performance.now();
        plusLong = Math.max(plusLong, maintenant - dernier);
        dernier = maintenant;
      }, 10);
      let rapports = 0;
      const debut = performance.now();
      const taille = await travail(() => rapports++);
      const duree = performance.now() - debut;
      clearInterval(minuteur);
      plusLong = Math.max(plusLong, performance.now() - dernier);
      return { nom, ms: Math.round(duree), figeMaxMs: Math.round(plusLong), rapports, taille };
    };

    const resultats = [{ nom: 'livre', mots: total, scenes: textes.size, blocs: blocs.length }];
    resultats.push(await mesurer('texte', async (p) => (await versTexte(livre, blocs, parser, { progres: p })).length));
    resultats.push(await mesurer('markdown', async () => versMarkdown(livre, blocs).length));
    resultats.push(
      await mesurer('word', async (p) => {
        const document = await versDocx(livre, blocs, { format: 'manuscrit', progres: p }, docx, parser);
        return (await docx.Packer.toBase64String(document)).length;
      }),
    );
    resultats.push(
      await mesurer('epub', async (p) => {
        const meta = { id: `urn:uuid:${crypto.randomUUID()}`, date: '2026-01-01T00:00:00Z', langue: 'fr', progres: p };
        return (await versEpub(livre, blocs, parser, meta)).length;
      }),
    );
    resultats.push(
      await mesurer('pdf', async (p) => {
        const { definition, manquants } = await contenuPdf(livre, racines, textes, parser, { progres: p });
        if (!pdfMake) return `${definition.content.length} éléments, ${manquants.length} caractères manquants`;
        return (await new Promise((fin) => pdfMake.createPdf(definition).getBase64(fin))).length;
      }),
    );
    return resultats;
  }, dessin);
  for (const m of mesures) console.log(JSON.stringify(m));
} finally {
  await k.fermer();
  await navigateur.close();
}
