#pragma once
// Writes that fail on purpose, for the suites that prove a failed write never costs the author
// anything: the Nth write-side operation of SQLite (through a VFS of ours), or the Nth step of
// the file helpers (through their seam, application/fichier_neuf.hpp).
//
// 1. Both count from the moment they are armed, starting at 1, and make exactly the Nth
//    operation fail (`Duree::une_fois`), or the Nth and every one after it until disarmed
//    (`Duree::jusqu_au_bout`: a disk that has gone away). A failed operation does nothing.
// 2. Disarmed, they only count; `declenchee` tells whether the armed failure happened, so a loop
//    N = 1, 2, … ends at the first N that the operation under test no longer reaches.
// 3. Commands run on the worker pool: arm and disarm only while no command runs (the calls of
//    `ApplicationEssai::appeler` wait for their answer).

#include <atomic>

#include <sqlite3.h>

#include "application/fichier_neuf.hpp"

namespace korvex::essais {

enum class Duree { une_fois, jusqu_au_bout };

// What both injectors share: the count and the armed failure.
class Compteur {
 public:
  // Arms the failure of the `n`th operation from now (n ≥ 1).
  void armer(int n, Duree duree);
  // Counts from now without failing anything.
  void desarmer();
  // Counts one operation and answers whether it must fail.
  bool echouer();

  [[nodiscard]] int operations() const { return operations_.load(); }
  [[nodiscard]] bool declenchee() const { return declenchee_.load(); }

 private:
  std::atomic<int> operations_{0};
  std::atomic<int> cible_{0};  // 0: disarmed
  std::atomic<bool> jusqu_au_bout_{false};
  std::atomic<bool> declenchee_{false};
};

// A VFS that wraps the default one and, while it is installed, is the default: every connection
// opened meanwhile with no VFS named goes through it, book connections included. Counted:
// xWrite, xSync and xTruncate of every file, and xDelete (a rollback journal is deleted to
// commit). Failures answer SQLITE_IOERR_WRITE, _FSYNC, _TRUNCATE and _DELETE. A sync that does
// not fail is not passed on to the disk (power cuts are not what these suites test). One at a
// time.
class VfsPannes : public Compteur {
 public:
  VfsPannes();
  // The previous default comes back; connections still open on this VFS must be closed first.
  ~VfsPannes();
  VfsPannes(const VfsPannes&) = delete;
  VfsPannes& operator=(const VfsPannes&) = delete;

 private:
  sqlite3_vfs vfs_{};
  sqlite3_vfs* defaut_ = nullptr;
};

// The seam of the file helpers, set for the life of the value: creating the hidden file, each
// write, each fsync and each rename count. Failures answer EIO. One at a time.
class PannesFichiers : public Compteur {
 public:
  PannesFichiers();
  ~PannesFichiers();
  PannesFichiers(const PannesFichiers&) = delete;
  PannesFichiers& operator=(const PannesFichiers&) = delete;

  // The kind of the last step that failed.
  [[nodiscard]] EtapeFichier etape_echouee() const { return etape_.load(); }

 private:
  static int repondre(EtapeFichier etape);
  std::atomic<EtapeFichier> etape_{EtapeFichier::creation};
};

}  // namespace korvex::essais
