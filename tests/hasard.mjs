// A small seeded generator (mulberry32) for the tests and benchmarks that draw their cases: the
// same seed gives the same draws, so a failing run can be replayed from its printed seed.

/** Draws in [0, 1), one per call. */
export function hasard(graine) {
  let a = graine >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

/** The usual draws: a whole number 0 … n-1, one of a list, and heads with probability p. */
export function generateur(graine) {
  const suivant = hasard(graine);
  return {
    entier: (n) => Math.floor(suivant() * n),
    parmi: (liste) => liste[Math.floor(suivant() * liste.length)],
    pile: (p) => suivant() < p,
  };
}
