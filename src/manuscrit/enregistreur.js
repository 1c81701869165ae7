// The save queue of scene texts: sends the scenes the author changed to the book, one at a time,
// and never drops a text whose save failed.
//
// The queue is a map from scene id to a pending entry, in the order the scenes were first marked.
// An entry is either empty (the text is read from the editor when its turn comes) or holds a
// frozen copy { titre, md }: the text of a send that failed.
//
// Rules the queue keeps:
//  (1) `marquer` of a scene already pending keeps its place and drops any frozen copy: the editor
//      now holds a newer text.
//  (2) Drains run one after another on a promise chain, each after the previous one has ended,
//      whatever it answered; inside a drain the sends go one at a time, in the map's order.
//  (3) A scene marked while its own send is under way is pending again behind it, so the newest
//      text always reaches the book last.
//  (4) A failed send puts its text back, frozen, at the end of the queue, unless the scene was
//      marked again meanwhile (the editor's text is newer) or forgotten (it no longer exists);
//      the drain then answers false at once and leaves every other entry pending.
//  (5) A scene is pending from `marquer` until one of its sends succeeds (or `oublier`): the
//      scene being sent still counts.
// The queue sets no timer: the workshop decides when to drain it.

/**
 * Creates a save queue.
 *
 * @param {object} options
 * @param {(id: number, titre: string, md: string) => Promise<number>} options.envoyer writes one
 *   scene; resolves with its stored word count, rejects on failure
 * @param {(id: number) => ({ titre: string, md: string } | null | undefined)} options.lireScene
 *   the title and Markdown of that scene when the editor shows it, nothing otherwise
 * @param {(id: number, titre: string, mots: number) => void} [options.surSucces] called after
 *   each successful send
 */
export function creerEnregistreur({ envoyer, lireScene, surSucces = () => {} }) {
  /** @type {Map<number, { fige: { titre: string, md: string } | null }>} */
  const attente = new Map();
  /** The send under way: its scene and whether that scene was forgotten during it. */
  let envoi = null;
  let chaine = Promise.resolve(true);

  /** Puts a failed scene back, unless a newer mark or a forgetting came during its send. */
  function remettre(id, fige) {
    if (attente.has(id) || envoi.oubliee) return;
    attente.set(id, { fige });
  }

  async function unVidage() {
    while (attente.size > 0) {
      const [id, entree] = attente.entries().next().value;
      attente.delete(id);
      envoi = { id, oubliee: false };
      try {
        let contenu;
        try {
          contenu = entree.fige ?? lireScene(id);
        } catch {
          // The text could not be read: the scene stays pending as it was.
          remettre(id, entree.fige);
          return false;
        }
        // The scene is no longer shown and nothing was frozen: nothing to send for it.
        if (!contenu) continue;
        const { titre, md } = contenu;
        let mots;
        try {
          mots = await envoyer(id, titre, md);
        } catch {
          remettre(id, { titre, md });
          return false;
        }
        try {
          surSucces(id, titre, mots);
        } catch (e) {
          // The text is written; a fault of the caller's bookkeeping must not stop the others.
          queueMicrotask(() => {
            throw e;
          });
        }
      } finally {
        envoi = null;
      }
    }
    return true;
  }

  return {
    /** The scene changed: it is sent at the next drain with the editor's text. */
    marquer(id) {
      attente.set(id, { fige: null });
    },

    /**
     * Sends every pending scene, after every drain already started.
     * @returns {Promise<boolean>} true when everything was written, false at the first failure
     */
    vider() {
      chaine = chaine.then(unVidage, unVidage);
      return chaine;
    },

    /** True while some scene is pending, the one being sent included. */
    enAttente() {
      return attente.size > 0 || (envoi !== null && !envoi.oubliee);
    },

    /** Drops the scene's pending entry: the scene no longer exists. */
    oublier(id) {
      attente.delete(id);
      if (envoi?.id === id) envoi.oubliee = true;
    },
  };
}
