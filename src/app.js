// The page's entry module. For now it only shows that the backend answers: it sends the
// interface language, asks for the start-up file and shows what comes back.

import { $, invoke, listen } from './pont.js';

function montrer(texte) {
  $('etat').textContent = texte;
}

async function demarrer() {
  const langue = navigator.language?.toLowerCase().startsWith('en') ? 'en' : 'fr';
  await invoke('definir_langue', { langue });
  await listen('ouvrir-fichier', ({ payload }) => montrer(`ouvrir-fichier : ${payload}`));
  const fichier = await invoke('fichier_demarrage', {});
  montrer(fichier === null ? 'Aucun livre au démarrage.' : `Livre au démarrage : ${fichier}`);
  document.body.dataset.pret = 'oui';
}

demarrer().catch((e) => {
  montrer(`Erreur : ${e}`);
  document.body.dataset.pret = 'erreur';
});
