#pragma once
// What must hold of the manuscript tree, written down so that a debug build can check it. The
// checker is only ever called inside `assert`.
//
// Definitions: a node is a row of `noeud`; its parent is the row whose id is its `parent_id`; a
// top-level node has a null `parent_id`.
//
// 1. Every parent exists: a `parent_id` that is not null names a node of the book.
// 2. A top-level node has level (`niveau`) 0, and every other node its parent's level + 1, an
//    integer either way.
// 3. No cycle: climbing from any node through its parents reaches a top-level node. (2 alone
//    would already forbid one — each step down adds one level, so no path of parents can come
//    back to where it started — but the climb is checked on its own, on the rows themselves.)
//
// A book written by this program always holds 1 to 3. A damaged or hostile book may not, and the
// program must still open it, read it and let the author repair it: the checker is then no
// precondition of anything. What a changing command must guarantee is narrower: it never turns a
// sound tree into a damaged one ("sound before ⇒ sound after"), and a book it creates is sound.

#include "livre/base.hpp"

namespace korvex::invariants {

// Whether the node tree of `connexion` holds 1 to 3 above. A tree that cannot be read (a failing
// disk, a table that is not there) counts as sound: the checker judges the rows, and a failed read
// is for the command that meets it to report.
[[nodiscard]] bool arbre_valide(base::Connexion& connexion);

}  // namespace korvex::invariants
