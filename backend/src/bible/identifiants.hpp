#pragma once
// The ids of new characters, cards, threads, notes and attachments: a book never gives the same
// one twice.
//
// 1. A trash entry remembers the characters, cards and threads of its scenes by id alone, and a
//    restore links back every id whose row still exists (manuscrit/corbeille.hpp, 3). An id given
//    again after its row was deleted would link the restored scene to a stranger. So the id of a
//    new row is one more than the greater of the table's greatest id and the greatest id the book
//    ever gave in that table (its mark). Notes and attachments follow the same rule for another
//    reason: the page addresses them by id, and a save of a note, an attachment added to it or
//    the deletion of an attachment that arrives after its row was deleted must find nothing,
//    never a new row that took the id.
// 2. The tables cannot keep the marks themselves (they were made without AUTOINCREMENT, and only
//    rebuilding them would change that): the marks live in the book's settings,
//    `livre`.`reglages`, as {"ids_donnes": {"personnage": N, "element": N, "fil": N, "note": N,
//    "piece": N}} beside the other keys.
// 3. A mark that is missing, or is anything but an integer from 0 to the signed 64-bit maximum,
//    reads as 0. A book made before the marks thus gives the greatest id plus 1, as it always
//    did: what it gave and deleted before cannot be known.
// 4. Writing a mark keeps every other key of the settings and every other mark. Settings that do
//    not parse as a JSON object are written anew, as an object holding the mark alone: no reader
//    can take anything from them (the default goal of a new part reads as none either way), and
//    refusing every new character, card and thread over them would cost the author more.
// 5. The mark is written in the caller's transaction, the one that inserts the row: both are
//    written or neither.

#include <cstdint>

#include "livre/base.hpp"

namespace korvex {

enum class TableBible { personnage, element, fil, note, piece };

// The id of a new row of `table` by 1 above, recorded at once as given (4 above). Call it inside
// the transaction that inserts the row. Failures: SQLite's, settings that are not text, or
// "No id left in table …" when the greatest id or mark is already the 64-bit maximum.
[[nodiscard]] base::Res<std::int64_t> donner_id(base::Connexion& connexion, TableBible table);

}  // namespace korvex
