// The send queue: writes the edits of cards, comments, bible entries and notes a moment after the
// author stops typing.
//
// A queue holds at most one pending value per target. A target is a small object naming the book
// and the element (`{ chemin, id }`); two targets are the same when their JSON texts are equal.
//
// Rules the queue keeps:
//  (1) Every `planifier`, of any target, restarts the one timer: a burst of keystrokes on several
//      elements gives one flush, `delai` ms after the last one.
//  (2) Flushes run one after another on a promise chain; within a flush values are sent one at a
//      time, in the order their targets became pending (a failed value put back joins the end).
//      At most one `envoyer` is in flight.
//  (3) A value whose send fails stays pending under its target, unless a newer value of that
//      target arrived during the send (the newer one wins). It is never retried on its own
//      schedule: the next flush, started by any edit or by `vider`, sends it again.
//  (4) An edit arriving during a flush is never sent by that flush: it waits for the next one,
//      which its own `planifier` has scheduled.
//  (5) `vider` never rejects; it resolves false when a value of its flush could not be written.

const minuteurDeLaPage = {
  set: (fonction, delai) => setTimeout(fonction, delai),
  clear: (minuterie) => clearTimeout(minuterie),
};

const copier = (x) => (x === undefined ? undefined : structuredClone(x));

/**
 * Creates a send queue.
 *
 * @param {object} options
 * @param {(cible: object, valeur: unknown) => Promise<unknown>} options.envoyer writes one value;
 *   rejects on failure
 * @param {(e: unknown) => void} [options.surErreur] tells the author about a failed send (once
 *   per failed attempt); nothing by default
 * @param {number} [options.delai] quiet delay in milliseconds, 600 by default
 * @param {{ set: (f: () => void, ms: number) => unknown, clear: (m: unknown) => void }} [options.minuteur]
 *   the timers; the page's by default
 */
export function creerFileEnvoi({ envoyer, surErreur = () => {}, delai = 600, minuteur = minuteurDeLaPage }) {
  /** @type {Map<string, { cible: object, valeur: unknown }>} target key → pending entry, in order */
  const attente = new Map();
  let chaine = Promise.resolve(true);
  let minuterie = null;

  function arreter() {
    if (minuterie !== null) {
      minuteur.clear(minuterie);
      minuterie = null;
    }
  }

  async function unVidage() {
    let reussi = true;
    for (const [cle, entree] of [...attente]) {
      // A newer edit of this target arrived during this flush: it waits for the next one.
      if (attente.get(cle) !== entree) continue;
      attente.delete(cle);
      try {
        await envoyer(entree.cible, entree.valeur);
      } catch (e) {
        if (!attente.has(cle)) attente.set(cle, entree);
        reussi = false;
        try {
          surErreur(e);
        } catch {
          // The report of a failure must not stop the flush.
        }
      }
    }
    return reussi;
  }

  /**
   * Sends every pending value, after the flush in progress if any.
   * @returns {Promise<boolean>} true when every value of this flush was written
   */
  function vider() {
    arreter();
    chaine = chaine.then(unVidage, unVidage);
    return chaine;
  }

  return {
    /**
     * Queues `valeur` for `cible` (both deep-copied), replacing that target's pending value; a
     * target already waiting keeps its place. Restarts the timer.
     */
    planifier(cible, valeur) {
      attente.set(JSON.stringify(cible), { cible: copier(cible), valeur: copier(valeur) });
      arreter();
      minuterie = minuteur.set(() => {
        minuterie = null;
        vider();
      }, delai);
    },

    vider,

    /**
     * With a target, drops that target's pending value (its element was deleted). Without one,
     * stops the timer and drops every pending value (the author agreed to lose them).
     */
    oublier(cible) {
      if (cible === undefined) {
        arreter();
        attente.clear();
      } else {
        attente.delete(JSON.stringify(cible));
      }
    },

    /** True while a value waits to be sent; a value being sent counts again only if it fails. */
    enAttente() {
      return attente.size > 0;
    },
  };
}
