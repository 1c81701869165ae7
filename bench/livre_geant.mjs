// The 500,000-word novel of the page's benchmarks, made through the bench's own commands:
// 10 parts of 36 chapters, 2,000 scenes of 250 words in paragraphs of 50, with a little emphasis.

const MOTS = ['le', 'phare', 'de', 'nuit', 'retour', 'au', 'port', 'silence', 'des', 'vagues', 'lettre', 'oubliée', 'matin', 'brume'];
const paragraphe = (graine) =>
  Array.from({ length: 50 }, (_, n) => {
    const mot = MOTS[(graine * 7 + n * 13) % MOTS.length];
    return n === 10 ? `*${mot}*` : mot;
  }).join(' ') + '.';
const texte = (s) => Array.from({ length: 5 }, (_, p) => paragraphe(s * 5 + p)).join('\n\n');

/**
 * Creates the book at `chemin` (and leaves it open in the bench) through `banc(nom, args)`, which
 * answers a command's value or throws its error. Answers the scenes' ids in reading order.
 */
export async function creerLivreGeant(banc, chemin) {
  await banc('nouveau_livre', { chemin, nouveau: { titre: 'Le livre géant', genre: 'roman', chaine: ['Partie 1', 'Chapitre 1', 'Scène 1'] } });
  const depart = await banc('arbre_livre');
  const scenes = [depart.find((n) => n.niveau === 2).id];
  let partie = depart.find((n) => n.niveau === 0).id;
  let chapitre = depart.find((n) => n.niveau === 1).id;
  let numero = 1;
  for (let p = 0; p < 10; p++) {
    for (let c = 0; c < 36; c++) {
      const nombre = p * 36 + c < 200 ? 6 : 5;
      if (p > 0 || c > 0) {
        const titres = c === 0 ? [`Partie ${p + 1}`, `Chapitre ${p * 36 + c + 1}`, `Scène ${++numero}`] : [`Chapitre ${p * 36 + c + 1}`, `Scène ${++numero}`];
        const id = await banc('ajouter_noeud', { chemin, parentId: c === 0 ? null : partie, apresId: c === 0 ? partie : chapitre, titres });
        scenes.push(id);
        const liste = await banc('arbre_livre');
        const noeud = liste.find((n) => n.id === id);
        chapitre = noeud.parent_id;
        if (c === 0) partie = liste.find((n) => n.id === chapitre).parent_id;
      }
      for (let s = 1; s < nombre; s++)
        scenes.push(await banc('ajouter_noeud', { chemin, parentId: chapitre, apresId: scenes.at(-1), titres: [`Scène ${++numero}`] }));
    }
  }
  for (const [n, id] of scenes.entries()) await banc('enregistrer_texte', { chemin, id, titre: `Scène ${n + 1}`, texteMd: texte(n) });
  return scenes;
}
