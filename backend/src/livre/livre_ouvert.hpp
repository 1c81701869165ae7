#pragma once
// The open book and the write guards that every changing command passes.
//
// 1. At most one book is open: the slot `Etat::livre_ouvert`, behind its own lock, which every
//    command on the book holds for its whole work, so commands on a book run one after another.
// 2. A changing command is meant for the book the page believes open (`verifier_chemin_livre`)
//    and never changes a book opened read-only (`verifier_modifiable`), in that order, before
//    anything is written: the dispatcher runs both for every command declared
//    `Garde::modification` (commandes.hpp).

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "livre/base.hpp"
#include "application/commandes.hpp"

namespace korvex {

namespace fs = std::filesystem;

struct MemoireRecherche;  // recherche/recherche.hpp

// The open book. It owns its connection: dropping the record closes the book. It copies nothing
// of the book's content, but for what search keeps, which goes with the record and is used only
// while the book has not changed since it was made; every other command reads the database anew.
struct LivreOuvert {
  fs::path chemin;             // exactly as the opening or creating command received it
  base::Connexion connexion;   // for a read-only opening of an older book: its upgraded copy in memory
  bool lecture_seule = false;  // opened with the mode "lecture_seule"
  std::shared_ptr<MemoireRecherche> memoire_recherche = {};
};

// Whether two paths name the same book: identical texts; the same components once repeated and
// final separators and "." names are set aside ("..": kept, never resolved); or, when both exist,
// the same file (device and inode: a link or another spelling of one file).
[[nodiscard]] bool meme_livre(std::string_view a, std::string_view b);

// Refuses a `chemin` that does not name the open book: "Ce texte appartient à un autre livre que
// celui ouvert : il n'a pas été enregistré ici." / "This text belongs to a different book from the
// one open: it was not saved here."
[[nodiscard]] std::expected<void, std::string> verifier_chemin_livre(const LivreOuvert& livre,
                                                                     std::string_view chemin);

// Refuses any change to a read-only book with the bare text "LECTURE_SEULE".
[[nodiscard]] std::expected<void, std::string> verifier_modifiable(const LivreOuvert& livre);

struct Application;
class Plateforme;

// Clears the hold (`ouvert_par`) of the book behind `connexion`. Error: SQLite's.
[[nodiscard]] base::Res<std::int64_t> effacer_prise(base::Connexion& connexion);

// Releases a book: clears its hold (`ouvert_par`) unless it is read-only, ignoring any failure,
// then closes it.
void liberer_livre(LivreOuvert livre);

// Puts a newly opened or created book in the slot, whose lock the caller holds (`emplacement`):
// - an empty slot takes it;
// - the same book (`meme_livre`) in the same read-only state stays, on its old connection, and
//   the new record is dropped;
// - otherwise the new book takes the slot, then the previous one is backed up into
//   `dossier_sauvegardes` (when known; failures ignored) and released.
void installer_livre(std::optional<LivreOuvert>& emplacement, LivreOuvert nouveau,
                     const std::optional<fs::path>& dossier_sauvegardes, const Plateforme& plateforme);

// Takes the book out of the slot (the lock is held only for that), backs it up when the backups
// folder can be resolved, and releases it. Reports nothing.
void fermer_livre_ouvert(Application& app);

// `fermer_livre`.
void enregistrer_commandes_livre_ouvert(TableCommandes& table);

// Asks the end of the program: the query running on the open book (or on a book being opened)
// is interrupted, and so is every query run afterwards by a command on a book, which then answers
// a file error. Never waits for the slot's lock. The shell asks it when its window goes and on a
// request to end (a signal); the test bench when it stops.
void demander_fin(Application& app);

enum class EvenementFenetre { detruite, autre };

// The window-event hook: the destruction of the main window closes the open book (on the main
// thread, waiting for the slot's lock like any command); other events are ignored.
void sur_evenement_fenetre(Application& app, EvenementFenetre evenement);

}  // namespace korvex
