// Plot threads across the scenes: the rows of the plot grid.

/**
 * One row per thread, in the order of `fils`: `fil` (the thread as given), `presences` (one
 * boolean per scene, in the order of `scenes`: whether a link ties that scene to the thread),
 * `derniere` (the index of the last scene that has the thread, or null) and `abandonne` (true
 * when the thread has a last scene and at least `seuil` scenes follow it). Links naming a scene
 * not in `scenes` are ignored. Pure: reads no state.
 *
 * @param {{ id: number }[]} scenes the scenes in reading order
 * @param {{ id: number }[]} fils the threads
 * @param {[number, number][]} liens pairs [scene id, thread id]
 * @param {number} [seuil]
 */
export function grilleFils(scenes, fils, liens, seuil = 10) {
  const rangDeScene = new Map(scenes.map((s, i) => [s.id, i]));
  const rangsParFil = new Map();
  for (const [sceneId, filId] of liens) {
    const rang = rangDeScene.get(sceneId);
    if (rang === undefined) continue;
    if (!rangsParFil.has(filId)) rangsParFil.set(filId, new Set());
    rangsParFil.get(filId).add(rang);
  }
  return fils.map((fil) => {
    const rangs = rangsParFil.get(fil.id) ?? new Set();
    const presences = scenes.map((_, i) => rangs.has(i));
    const derniere = rangs.size === 0 ? null : Math.max(...rangs);
    const abandonne = derniere !== null && scenes.length - 1 - derniere >= seuil;
    return { fil, presences, derniere, abandonne };
  });
}
