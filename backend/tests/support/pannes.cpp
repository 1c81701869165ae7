/*
 * Makes chosen write operations fail by count, for SQLite and for the file helpers alike. Both
 * injectors derive from one counter, which numbers each operation and answers whether it must
 * fail. For SQLite, a registered VFS wraps the default one: each open file is a record holding the
 * counter and the real file, and its methods ask the counter before a write, truncate or sync, or
 * simply delegate. For the file helpers, a static function set in their hook does the asking. Each
 * injector reaches its live instance through a file-level pointer, so a second one alive at once
 * aborts.
 */
#include "pannes.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace korvex::essais {

// ---------------------------------------------------------------------------------------------
// The count

void Compteur::armer(int n, Duree duree) {
  // The target drops to 0 first and is set last: an operation that reads it in between sees a
  // disarmed counter, never the new target with the old count or duration.
  cible_ = 0;
  operations_ = 0;
  declenchee_ = false;
  jusqu_au_bout_ = duree == Duree::jusqu_au_bout;
  cible_ = n;
}

// Leaves `declenchee_` as it was, so a test can disarm first and still ask whether the failure
// happened; only `armer` clears it.
void Compteur::desarmer() {
  cible_ = 0;
  operations_ = 0;
}

bool Compteur::echouer() {
  // The atomic increment gives each caller its own number, so two threads can never both be the
  // Nth operation.
  const int n = ++operations_;
  const int cible = cible_.load();
  // Armed with 3 and `une_fois`, calls 1 and 2 pass, 3 fails and 4 passes again; with
  // `jusqu_au_bout`, 4 and later fail too.
  if (cible == 0 || n < cible || (n > cible && !jusqu_au_bout_)) return false;
  declenchee_ = true;
  return true;
}

// ---------------------------------------------------------------------------------------------
// The VFS. Each file opened through it is our record followed by the default VFS's own file,
// to which every method is handed on.

namespace {

struct FichierPannes {
  sqlite3_file base;  // first: SQLite sees this
  Compteur* compteur;
  sqlite3_file* reel;
};

sqlite3_vfs* defaut_de(sqlite3_vfs* vfs) { return static_cast<sqlite3_vfs*>(vfs->pAppData); }

// Valid only because `base` is the first member: the address SQLite holds is also that of the
// whole record.
FichierPannes* fichier(sqlite3_file* f) { return reinterpret_cast<FichierPannes*>(f); }
sqlite3_file* reel(sqlite3_file* f) { return fichier(f)->reel; }

// The counter of the installed VFS (one at a time); the default VFS it wraps is its pAppData.
Compteur* compteur_vfs = nullptr;

int fermer(sqlite3_file* f) { return reel(f)->pMethods->xClose(reel(f)); }
int lire(sqlite3_file* f, void* tampon, int n, sqlite3_int64 position) {
  return reel(f)->pMethods->xRead(reel(f), tampon, n, position);
}
int ecrire(sqlite3_file* f, const void* tampon, int n, sqlite3_int64 position) {
  // Asked before the default VFS sees the call, so a failed write leaves no partial bytes in the
  // file.
  if (fichier(f)->compteur->echouer()) return SQLITE_IOERR_WRITE;
  return reel(f)->pMethods->xWrite(reel(f), tampon, n, position);
}
int tronquer(sqlite3_file* f, sqlite3_int64 taille) {
  if (fichier(f)->compteur->echouer()) return SQLITE_IOERR_TRUNCATE;
  return reel(f)->pMethods->xTruncate(reel(f), taille);
}
// Counted and failed like any other, but never passed on: what these suites prove holds when the
// process goes on or dies, not when the power goes, and thousands of runs must not wait on the disk.
int synchroniser(sqlite3_file* f, int) {
  if (fichier(f)->compteur->echouer()) return SQLITE_IOERR_FSYNC;
  return SQLITE_OK;
}
int taille(sqlite3_file* f, sqlite3_int64* t) { return reel(f)->pMethods->xFileSize(reel(f), t); }
int verrouiller(sqlite3_file* f, int niveau) { return reel(f)->pMethods->xLock(reel(f), niveau); }
int deverrouiller(sqlite3_file* f, int niveau) { return reel(f)->pMethods->xUnlock(reel(f), niveau); }
int verrou_reserve(sqlite3_file* f, int* reserve) {
  return reel(f)->pMethods->xCheckReservedLock(reel(f), reserve);
}
int controle(sqlite3_file* f, int op, void* arg) { return reel(f)->pMethods->xFileControl(reel(f), op, arg); }
int taille_secteur(sqlite3_file* f) { return reel(f)->pMethods->xSectorSize(reel(f)); }
int caracteristiques(sqlite3_file* f) { return reel(f)->pMethods->xDeviceCharacteristics(reel(f)); }
int shm_map(sqlite3_file* f, int page, int taille_page, int etendre, void volatile** p) {
  return reel(f)->pMethods->xShmMap(reel(f), page, taille_page, etendre, p);
}
int shm_lock(sqlite3_file* f, int debut, int n, int drapeaux) {
  return reel(f)->pMethods->xShmLock(reel(f), debut, n, drapeaux);
}
void shm_barrier(sqlite3_file* f) { reel(f)->pMethods->xShmBarrier(reel(f)); }
int shm_unmap(sqlite3_file* f, int effacer) { return reel(f)->pMethods->xShmUnmap(reel(f), effacer); }
// No memory-mapped reads: every page then comes through xRead, which needs no wrapping.
int fetch(sqlite3_file*, sqlite3_int64, int, void** p) {
  *p = nullptr;
  // Success with a null pointer tells SQLite that nothing is mapped and sends it to xRead; an
  // error code here would fail the read itself.
  return SQLITE_OK;
}
int unfetch(sqlite3_file*, sqlite3_int64, void*) { return SQLITE_OK; }

// Version 3 is what makes SQLite look at the shared-memory and fetch entries. One table serves all
// files, since what differs between them sits in their record.
const sqlite3_io_methods methodes = {
    .iVersion = 3,
    .xClose = fermer,
    .xRead = lire,
    .xWrite = ecrire,
    .xTruncate = tronquer,
    .xSync = synchroniser,
    .xFileSize = taille,
    .xLock = verrouiller,
    .xUnlock = deverrouiller,
    .xCheckReservedLock = verrou_reserve,
    .xFileControl = controle,
    .xSectorSize = taille_secteur,
    .xDeviceCharacteristics = caracteristiques,
    .xShmMap = shm_map,
    .xShmLock = shm_lock,
    .xShmBarrier = shm_barrier,
    .xShmUnmap = shm_unmap,
    .xFetch = fetch,
    .xUnfetch = unfetch,
};

int ouvrir(sqlite3_vfs* vfs, const char* nom, sqlite3_file* f, int drapeaux, int* sortie) {
  FichierPannes* p = fichier(f);
  p->compteur = compteur_vfs;
  // The real file lives in the same block, right after our record, in the room that `szOsFile`
  // reserves.
  p->reel = reinterpret_cast<sqlite3_file*>(p + 1);
  int code = defaut_de(vfs)->xOpen(defaut_de(vfs), nom, p->reel, drapeaux, sortie);
  // A file that did not open has no methods, so that SQLite does not close it.
  p->base.pMethods = p->reel->pMethods != nullptr ? &methodes : nullptr;
  // The default's own code is answered, and opening is not counted.
  return code;
}
// A deletion comes with a name and no open file, so the counter is taken from the file-level
// pointer instead of a record.
int effacer(sqlite3_vfs* vfs, const char* nom, int synchroniser_dossier) {
  if (compteur_vfs->echouer()) return SQLITE_IOERR_DELETE;
  return defaut_de(vfs)->xDelete(defaut_de(vfs), nom, synchroniser_dossier);
}
int acceder(sqlite3_vfs* vfs, const char* nom, int drapeaux, int* sortie) {
  return defaut_de(vfs)->xAccess(defaut_de(vfs), nom, drapeaux, sortie);
}
int chemin_complet(sqlite3_vfs* vfs, const char* nom, int n, char* sortie) {
  return defaut_de(vfs)->xFullPathname(defaut_de(vfs), nom, n, sortie);
}
void* dl_ouvrir(sqlite3_vfs* vfs, const char* nom) { return defaut_de(vfs)->xDlOpen(defaut_de(vfs), nom); }
void dl_erreur(sqlite3_vfs* vfs, int n, char* sortie) { defaut_de(vfs)->xDlError(defaut_de(vfs), n, sortie); }
// A function returning a pointer to a function without arguments, the shape xDlSym requires.
void (*dl_symbole(sqlite3_vfs* vfs, void* p, const char* nom))(void) {
  return defaut_de(vfs)->xDlSym(defaut_de(vfs), p, nom);
}
void dl_fermer(sqlite3_vfs* vfs, void* p) { defaut_de(vfs)->xDlClose(defaut_de(vfs), p); }
int hasard(sqlite3_vfs* vfs, int n, char* sortie) { return defaut_de(vfs)->xRandomness(defaut_de(vfs), n, sortie); }
int dormir(sqlite3_vfs* vfs, int micro) { return defaut_de(vfs)->xSleep(defaut_de(vfs), micro); }
int heure_courante(sqlite3_vfs* vfs, double* t) { return defaut_de(vfs)->xCurrentTime(defaut_de(vfs), t); }
int derniere_erreur(sqlite3_vfs* vfs, int n, char* sortie) {
  return defaut_de(vfs)->xGetLastError(defaut_de(vfs), n, sortie);
}
int heure_courante_64(sqlite3_vfs* vfs, sqlite3_int64* t) {
  return defaut_de(vfs)->xCurrentTimeInt64(defaut_de(vfs), t);
}

}  // namespace

VfsPannes::VfsPannes() {
  // Looked up before registering: afterwards the same call would find this VFS, which would then
  // wrap itself.
  defaut_ = sqlite3_vfs_find(nullptr);
  if (defaut_ == nullptr || compteur_vfs != nullptr) std::abort();
  compteur_vfs = this;
  vfs_.iVersion = 2;
  // SQLite allocates this many bytes for each file. With a record of 24 bytes and a default asking
  // for 120, it reserves 144; less would let the default write past the end.
  vfs_.szOsFile = static_cast<int>(sizeof(FichierPannes)) + defaut_->szOsFile;
  vfs_.mxPathname = defaut_->mxPathname;
  vfs_.zName = "korvex-pannes";
  vfs_.pAppData = defaut_;
  vfs_.xOpen = ouvrir;
  vfs_.xDelete = effacer;
  vfs_.xAccess = acceder;
  vfs_.xFullPathname = chemin_complet;
  vfs_.xDlOpen = dl_ouvrir;
  vfs_.xDlError = dl_erreur;
  vfs_.xDlSym = dl_symbole;
  vfs_.xDlClose = dl_fermer;
  vfs_.xRandomness = hasard;
  vfs_.xSleep = dormir;
  vfs_.xCurrentTime = heure_courante;
  vfs_.xGetLastError = derniere_erreur;
  vfs_.xCurrentTimeInt64 = heure_courante_64;
  // SQLite keeps the address of `vfs_`, not a copy, so the object must stay in place until it is
  // unregistered. The 1 makes it the default.
  if (sqlite3_vfs_register(&vfs_, 1) != SQLITE_OK) std::abort();
}

VfsPannes::~VfsPannes() {
  sqlite3_vfs_unregister(&vfs_);
  // Unregistering the default leaves the choice of the next one to SQLite: name it again.
  sqlite3_vfs_register(defaut_, 1);
  // Cleared last, because `effacer` dereferences it without a check.
  compteur_vfs = nullptr;
}

// ---------------------------------------------------------------------------------------------
// The seam of the file helpers

namespace {
PannesFichiers* pannes_actives = nullptr;
}  // namespace

PannesFichiers::PannesFichiers() {
  if (pannes_actives != nullptr) std::abort();
  // Set before the hook, so that the first step reported already finds its instance.
  pannes_actives = this;
  detail::panne_fichier = repondre;
}

PannesFichiers::~PannesFichiers() {
  detail::panne_fichier = nullptr;
  pannes_actives = nullptr;
}

// Static because the hook is a plain function with no object attached. 0 lets the step go on;
// anything else is the errno it fails with.
int PannesFichiers::repondre(EtapeFichier etape) {
  if (!pannes_actives->echouer()) return 0;
  // Written only on failure and not reset by `armer`, so it means something only once `declenchee`
  // is true. Under `jusqu_au_bout` each further failure overwrites it.
  pannes_actives->etape_ = etape;
  return EIO;
}

}  // namespace korvex::essais
