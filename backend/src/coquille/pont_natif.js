// The shell's script in the page (see script_pont.hpp): one function of the run's secret, which
// the shell calls with the secret as a JSON string before any page script runs.
//
// It is carried in the program, never among the page's files: the page cannot load it.

(jeton) => {
  'use strict';
  const porte = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.korvex;
  if (!porte || window.top !== window) return;

  // Taken now, before any page script can replace them.
  const poster = porte.postMessage.bind(porte);
  const { stringify, parse } = JSON;
  const { freeze, defineProperty, hasOwn } = Object;
  const PromiseNatif = Promise;
  const alors = Promise.prototype.then;
  const plusTard = setTimeout;

  // Sends one call to the native side; the promise settles with its answer.
  function appeler(service, corps) {
    return new PromiseNatif((resoudre, rejeter) => {
      let texte;
      try {
        const corpsTexte = stringify(corps === undefined ? null : corps);
        texte = '{"jeton":' + stringify(jeton) + ',"service":' + stringify(service) +
          ',"corps":' + (corpsTexte === undefined ? 'null' : corpsTexte) + '}';
      } catch (e) {
        rejeter(String(e && e.message || e));
        return;
      }
      alors.call(poster(texte), (reponse) => {
        let r;
        try { r = parse(reponse); } catch { r = { erreur: 'malformed answer from the shell' }; }
        if (hasOwn(r, 'ok')) resoudre(r.ok); else rejeter(r.erreur);
      }, (e) => rejeter(String(e && e.message || e)));
    });
  }

  // Runs a page handler; its failure is reported without stopping the other handlers.
  function lancer(rappel) {
    try { rappel(); } catch (e) { plusTard(() => { throw e; }); }
  }

  const ecouteurs = new Map();  // event name → Set of handlers
  function listen(nom, rappel) {
    if (typeof rappel !== 'function') return PromiseNatif.reject('listen: the handler must be a function');
    nom = String(nom);
    let ensemble = ecouteurs.get(nom);
    if (!ensemble) ecouteurs.set(nom, ensemble = new Set());
    const entree = (evenement) => rappel(evenement);  // one entry per call, even for the same function
    ensemble.add(entree);
    return PromiseNatif.resolve(() => { ensemble.delete(entree); });
  }

  // While at least one handler is registered, the window's close button asks the page instead
  // of closing.
  const fermetures = new Set();
  function onCloseRequested(rappel) {
    if (typeof rappel !== 'function') return PromiseNatif.reject('onCloseRequested: the handler must be a function');
    const entree = () => rappel();
    fermetures.add(entree);
    const annonce = appeler('fenetre.fermeture', { ecoute: true });
    return alors.call(annonce, () => () => {
      if (fermetures.delete(entree) && fermetures.size === 0) appeler('fenetre.fermeture', { ecoute: false });
    });
  }

  defineProperty(window, '__korvexRecevoir', {
    value: (cle, nature, nom, charge) => {
      if (cle !== jeton) return false;
      if (nature === 'fermeture') {
        if (fermetures.size === 0) return false;
        for (const rappel of [...fermetures]) lancer(rappel);
        return true;
      }
      const payload = parse(charge);
      for (const rappel of [...(ecouteurs.get(nom) || [])]) lancer(() => rappel({ event: nom, payload }));
      return true;
    },
  });

  defineProperty(window, 'korvex', {
    enumerable: true,
    value: freeze({
      invoke: (nom, args = {}) => appeler('invoke', { nom, args }),
      dialogue: freeze({
        open: (options = {}) => appeler('dialogue.open', options),
        save: (options = {}) => appeler('dialogue.save', options),
        ask: (texte, options = {}) => appeler('dialogue.ask', { texte, options }),
        message: (texte, options = {}) => appeler('dialogue.message', { texte, options }),
      }),
      evenements: freeze({ listen }),
      fenetre: freeze({
        setTitle: (titre) => appeler('fenetre.setTitle', { titre }),
        setFullscreen: (oui) => appeler('fenetre.setFullscreen', { oui }),
        isFullscreen: () => appeler('fenetre.isFullscreen', null),
        onCloseRequested,
        destroy: () => appeler('fenetre.destroy', null),
      }),
      opener: freeze({
        openUrl: (url) => appeler('opener.openUrl', { url }),
        revealItemInDir: (chemin) => appeler('opener.revealItemInDir', { chemin }),
      }),
      app: freeze({ getVersion: () => appeler('app.getVersion', null) }),
    }),
  });
}
