#pragma once
// The states of the open-book slot (`Etat::livre_ouvert`, livre_ouvert.hpp), written down so that
// a debug build can check them. The checker is only ever called inside `assert`.
//
// States:
//   aucun             no book: the slot is empty.
//   modifiable        a book opened for writing: `lecture_seule` false, a connection on its file
//                     that SQLite opened for writing.
//   lecture_seule     a book of the current format opened read-only: `lecture_seule` true, a
//                     connection that SQLite opened read-only on its file.
//   copie_en_memoire  an older book opened read-only: `lecture_seule` true, a connection on a
//                     private database in memory holding the book upgraded; the file is never
//                     written.
//
// In every state but `aucun`:
// 1. The connection is there, and between two commands it holds no open transaction (every
//    command commits or rolls back what it began).
// 2. The book is of the format this program writes (`user_version` = `version_format`): an older
//    book opened for writing is upgraded before it is installed, one opened read-only is upgraded
//    in its copy.
// 3. `lecture_seule` is true exactly when the connection cannot write the file: SQLite opened it
//    read-only, or it is the copy in memory.
// Whether the file still lies at `chemin` is not the program's to hold: the author may move or
// delete it while it is open.
//
// Transitions (the slot's lock held):
//   any → modifiable, lecture_seule, copie_en_memoire   `installer_livre` (`ouvrir_livre`,
//                                                        `nouveau_livre`); the previous book, if
//                                                        another, is backed up and released
//   any → aucun                                          `fermer_livre_ouvert` (`fermer_livre`,
//                                                        the main window destroyed)

#include <optional>

#include "livre/livre_ouvert.hpp"

namespace korvex::invariants {

enum class EtatEmplacement { aucun, modifiable, lecture_seule, copie_en_memoire };

// The state the slot's content shows, read from the record and its connection only: aucun for an
// empty slot; copie_en_memoire for a connection to no file; else modifiable or lecture_seule by
// `lecture_seule`.
[[nodiscard]] EtatEmplacement etat_emplacement(const std::optional<LivreOuvert>& emplacement);

// Whether an open-book record, about to enter the slot or in it, holds 1 to 3 above. A version
// that cannot be read counts as right: the checker judges the record, and a failing disk is for
// the next command to report.
[[nodiscard]] bool livre_ouvert_valide(LivreOuvert& livre);

// The same for the slot's content; an empty slot always is.
[[nodiscard]] bool emplacement_valide(std::optional<LivreOuvert>& emplacement);

}  // namespace korvex::invariants
