#include "application/journal.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "application/application.hpp"
#include "application/commandes.hpp"
#include "application/fichier_neuf.hpp"
#include "application/plateforme.hpp"
#include "application/texte.hpp"

namespace korvex {
namespace {

constexpr std::size_t lignes_gardees = 500;
constexpr const char* nom_fichier_journal = "journal.txt";
constexpr std::u32string_view marqueur_chemin = U"<chemin>";

// ---------------------------------------------------------------------------------------------
// Hiding paths. The walk works on characters, so that the character before a drive letter is a
// whole character (a "é" before "C:\" is a letter, not two stray bytes).
//
// 1. A path starts at a drive "C:\", a network "\\", or a "/", "~/", "./" or "../" standing on its
//    own (`debut_chemin`). A relative book path is a name that ends in ".korvex".
// 2. A path inside quotation marks or brackets runs to the mark that closes them, whatever it
//    holds (spaces, other marks, line breaks); marks that never close run it to the end of the
//    message.
// 3. A path outside them runs to the end of its line or to the French " :" ("… : accès refusé").
//    Closing marks that end it go back to the text: they close something the sentence opened.
// 4. A relative book path shows no start: it is hidden from the start of its clause (just inside
//    its quotation marks; else the start of the line, or after ": " or an earlier path). Hiding
//    more than the path is better than leaving a part of it.

constexpr std::u32string_view extension_livre = U".korvex";

bool precede_par_mot(std::u32string_view s, std::size_t i) {
  return i > 0 && est_alphanumerique(s[i - 1]);
}

bool suivi_par_mot(std::u32string_view s, std::size_t i) {
  return i + 1 < s.size() && est_alphanumerique(s[i + 1]);
}

// The mark that closes what `ouvrant` opens; none (0) when it opens nothing.
char32_t fermant_de(char32_t ouvrant) {
  switch (ouvrant) {
    case U'"':
    case U'\'':
      return ouvrant;
    case U'(':
      return U')';
    case U'[':
      return U']';
    case U'\u00AB':  // « »
      return U'\u00BB';
    case U'\u2039':  // ‹ ›
      return U'\u203A';
    case U'\u201C':  // “ ”
      return U'\u201D';
    case U'\u2018':  // ‘ ’
      return U'\u2019';
    default:
      return 0;
  }
}

bool est_fermant(char32_t c) {
  switch (c) {
    case U'"':
    case U'\'':
    case U')':
    case U']':
    case U'\u00BB':
    case U'\u203A':
    case U'\u201D':
    case U'\u2019':
      return true;
    default:
      return false;
  }
}

// The mark at `i` opens a quotation. A straight quote does so only where no word ends just
// before it ("l'été" holds an apostrophe) and something follows it.
bool ouvre_citation(std::u32string_view s, std::size_t i) {
  char32_t fermant = fermant_de(s[i]);
  if (fermant == 0) return false;
  if (fermant != s[i]) return true;
  return !precede_par_mot(s, i) && i + 1 < s.size() && !est_espace(s[i + 1]);
}

// Where the quotation opened at `ouverture` closes: the index of its closing mark, or the end of
// the message. Quotations inside it nest ("Le «grand» livre"). A closing mark between two
// letters or digits is an apostrophe or part of a name ("l’été"); a straight quote before a word
// opens an inner quotation rather than closing this one ("Le "vrai" secret").
std::size_t fin_citation(std::u32string_view s, std::size_t ouverture) {
  const char32_t ouvrant = s[ouverture];
  const char32_t fermant = fermant_de(ouvrant);
  int profondeur = 1;
  for (std::size_t j = ouverture + 1; j < s.size(); ++j) {
    if (s[j] != ouvrant && s[j] != fermant) continue;
    bool dans_mot = precede_par_mot(s, j) && suivi_par_mot(s, j);
    if (ouvrant == fermant) {
      if (dans_mot) continue;
      profondeur += !precede_par_mot(s, j) && suivi_par_mot(s, j) ? 1 : -1;
    } else if (s[j] == ouvrant) {
      ++profondeur;
    } else if (!dans_mot) {
      --profondeur;
    }
    if (profondeur == 0) return j;
  }
  return s.size();
}

bool est_lettre_ascii(char32_t c) { return (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z'); }

// "C:\…" standing on its own; "abcC:\" or "2C:\" is the end of a word, not a drive.
bool debut_windows(std::u32string_view s, std::size_t i) {
  return i + 2 < s.size() && est_lettre_ascii(s[i]) && s[i + 1] == U':' && s[i + 2] == U'\\' &&
         !precede_par_mot(s, i);
}

// "\\serveur\…", wherever it stands.
bool debut_reseau(std::u32string_view s, std::size_t i) {
  return i + 1 < s.size() && s[i] == U'\\' && s[i + 1] == U'\\';
}

// "/…", "~/…", "./…" or "../…" standing on its own. A slash inside a word ("et/ou", "3/4",
// "a//b") starts nothing, and neither does a slash with nothing after it ("1 / 2", "(/)"), so
// that ordinary prose keeps its slashes.
bool debut_posix(std::u32string_view s, std::size_t i) {
  std::size_t barre = i;
  if (s[i] == U'~' || s[i] == U'.') {
    if (s[i] == U'.' && i + 1 < s.size() && s[i + 1] == U'.') ++barre;
    ++barre;
    if (barre >= s.size() || s[barre] != U'/') return false;
  } else if (s[i] != U'/') {
    return false;
  }
  if (precede_par_mot(s, i)) return false;
  if (s[i] == U'/' && i > 0 && s[i - 1] == U'/') return false;
  std::size_t suivant = barre + 1;
  return suivant < s.size() && !est_espace(s[suivant]) && !est_fermant(s[suivant]);
}

bool debut_chemin(std::u32string_view s, std::size_t i) {
  return debut_windows(s, i) || debut_reseau(s, i) || debut_posix(s, i);
}

// ".korvex" at `i`, in any case, and not going on as a longer word.
bool extension_livre_a(std::u32string_view s, std::size_t i) {
  if (s.size() - i < extension_livre.size()) return false;
  for (std::size_t k = 0; k < extension_livre.size(); ++k)
    if (minuscule(s[i + k]) != extension_livre[k]) return false;
  std::size_t apres = i + extension_livre.size();
  return apres == s.size() || !est_alphanumerique(s[apres]);
}

// Where a path outside quotation marks stops: the end of its line or the " :" of a French
// message, less the closing marks just before it. At least one character is hidden.
std::size_t fin_hors_citation(std::u32string_view s, std::size_t debut) {
  std::size_t j = debut + 1;
  while (j < s.size() && s[j] != U'\n' && !(s[j] == U' ' && j + 1 < s.size() && s[j + 1] == U':')) ++j;
  while (j > debut + 1 && est_fermant(s[j - 1])) --j;
  return j;
}

// `fin` less the white space before it, never below `minimum`: the spaces inside « … » stay.
std::size_t sans_espaces_finals(std::u32string_view s, std::size_t minimum, std::size_t fin) {
  while (fin > minimum && est_espace(s[fin - 1])) --fin;
  return fin;
}

struct Citation {
  std::size_t ouverture;  // its opening mark
  std::size_t fin;        // its closing mark, or the end of the message
  std::size_t clause;     // where the clause around it started
};

struct Etendue {
  std::size_t debut, fin;
};

// The spans to hide, in order and apart, after the rules at the top of this section.
std::vector<Etendue> chemins_de(std::u32string_view s) {
  std::vector<Etendue> chemins;
  std::vector<Citation> citations;  // the quotations the walk is inside, innermost last
  std::size_t clause = 0;           // where the current clause starts
  std::size_t plancher = 0;         // nothing before this is hidden again: past the last path
  std::size_t i = 0;
  while (i < s.size()) {
    if (!citations.empty() && citations.back().fin <= i) {
      Citation fermee = citations.back();
      citations.pop_back();
      clause = fermee.clause;
      // Past a path hidden inside it, its closing mark is not the start of a name.
      if (plancher > fermee.ouverture) plancher = i + 1;
      if (citations.empty() || citations.back().fin != i) ++i;
      continue;
    }
    if (debut_chemin(s, i)) {
      std::size_t fin = citations.empty() ? fin_hors_citation(s, i)
                                          : sans_espaces_finals(s, i + 1, citations.back().fin);
      chemins.push_back({i, fin});
      plancher = i = fin;
      continue;
    }
    if (ouvre_citation(s, i)) {
      // A quotation inside another closes with it at the latest.
      std::size_t fin = fin_citation(s, i);
      if (!citations.empty()) fin = std::min(fin, citations.back().fin);
      citations.push_back({i, fin, clause});
      clause = ++i;
      continue;
    }
    if (extension_livre_a(s, i)) {
      std::size_t debut = std::max(clause, plancher);
      while (debut < i && est_espace(s[debut])) ++debut;
      if (debut < i && !est_espace(s[i - 1])) {
        std::size_t apres = i + extension_livre.size();
        std::size_t fin = citations.empty() ? apres : sans_espaces_finals(s, apres, citations.back().fin);
        chemins.push_back({debut, fin});
        plancher = i = fin;
        continue;
      }
    }
    if (citations.empty() && (s[i] == U'\n' || (s[i] == U':' && i + 1 < s.size() && est_espace(s[i + 1]))))
      clause = i + 1;
    ++i;
  }
  return chemins;
}

// ---------------------------------------------------------------------------------------------
// The file.

// The whole file as UTF-8 text; a file that is missing, unreadable or not UTF-8 reads as empty
// (a damaged log is replaced rather than carried on).
std::string lire_journal(const fs::path& fichier) {
  std::ifstream f(fichier, std::ios::binary);
  if (!f) return {};
  std::string contenu(std::istreambuf_iterator<char>(f), {});
  if (f.bad() || !est_utf8(contenu)) return {};
  return contenu;
}

// A line ends at a line feed (a carriage return just before it goes too); a last line without
// a line feed counts; an empty text has no line.
std::vector<std::string> couper_lignes(std::string_view texte) {
  std::vector<std::string> lignes;
  std::size_t debut = 0;
  while (debut < texte.size()) {
    std::size_t fin = texte.find('\n', debut);
    if (fin == std::string_view::npos) {
      lignes.emplace_back(texte.substr(debut));
      break;
    }
    std::string_view ligne = texte.substr(debut, fin - debut);
    if (!ligne.empty() && ligne.back() == '\r') ligne.remove_suffix(1);
    lignes.emplace_back(ligne);
    debut = fin + 1;
  }
  return lignes;
}

std::string joindre_lignes(const std::vector<std::string>& lignes, std::size_t premiere) {
  std::string texte;
  for (std::size_t i = premiere; i < lignes.size(); ++i) {
    if (i > premiere) texte += '\n';
    texte += lignes[i];
  }
  return texte;
}

// Replaces the file through a temporary file of the same folder: a process that dies mid-write
// leaves the old log whole, never half of the new one. Failures are dropped.
void remplacer_fichier(const fs::path& fichier, std::string_view contenu) {
  // Unique per write, not per thread: the failure hook may write beside a stuck writer.
  static std::atomic<unsigned long> compteur{0};
  fs::path temporaire = fichier;
  temporaire += "." + std::to_string(::getpid()) + "-" + std::to_string(compteur++) + ".tmp";
  // The log names the books opened and the failures met: for its author's eyes only. Each
  // rewrite is a new file, so it is made closed every time.
  int fd = ::open(temporaire.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return;
  bool ecrit = ecrire_tout(fd, contenu) && synchroniser_fichier(fd);
  ecrit = ::close(fd) == 0 && ecrit;
  if (!ecrit || !renommer_en_remplacant(temporaire, fichier)) ::unlink(temporaire.c_str());
}

// Read, cut to the last 500 lines with the new one, rewrite. The caller holds the lock (or is
// the failure hook, which may not wait for it).
void ajouter_ligne(const fs::path& dossier, const std::string& ligne) {
  fs::path fichier = dossier / nom_fichier_journal;
  std::vector<std::string> lignes = couper_lignes(lire_journal(fichier));
  lignes.push_back(ligne);
  std::size_t premiere = lignes.size() > lignes_gardees ? lignes.size() - lignes_gardees : 0;
  remplacer_fichier(fichier, joindre_lignes(lignes, premiere));
}

std::string ligne_journal(std::string_view message, TempsLocal maintenant) {
  std::string texte = masquer_chemins(message);
  for (char& c : texte)
    if (c == '\r' || c == '\n') c = ' ';
  return "[" + formater_heure(maintenant, "%Y-%m-%d %H:%M:%S") + "] " + texte;
}

// ---------------------------------------------------------------------------------------------
// The lock. Lines come from worker threads and from the failure hook; one lock around the
// read-modify-write keeps them all. The hook must never wait on it forever: the failing thread
// may be the one holding it (then `dans_journal` says so and it writes at once), or the holder
// may be stuck (then it gives up waiting after a while and writes anyway).

std::timed_mutex verrou_journal;
thread_local bool dans_journal = false;
constexpr auto attente_crochet = std::chrono::seconds(2);

// Marks this thread as inside the log for the life of the lock.
class SectionJournal {
 public:
  explicit SectionJournal(std::unique_lock<std::timed_mutex> verrou) : verrou_(std::move(verrou)) {
    dans_journal = true;
  }
  ~SectionJournal() { dans_journal = false; }
  SectionJournal(const SectionJournal&) = delete;
  SectionJournal& operator=(const SectionJournal&) = delete;

 private:
  std::unique_lock<std::timed_mutex> verrou_;
};

// What the failure hook writes with: the lock when it can be had in time, nothing otherwise.
void ecrire_journal_sans_attendre(const fs::path& dossier, std::string_view message,
                                  TempsLocal maintenant) noexcept {
  try {
    preparer_dossier_donnees(dossier);
    std::string ligne = ligne_journal(message, maintenant);
    if (dans_journal) {
      ajouter_ligne(dossier, ligne);
      return;
    }
    std::unique_lock verrou(verrou_journal, attente_crochet);
    if (verrou.owns_lock()) {
      SectionJournal section(std::move(verrou));
      ajouter_ligne(dossier, ligne);
    } else {
      ajouter_ligne(dossier, ligne);
    }
  } catch (...) {
    // The process is ending; a line that cannot be written is lost.
  }
}

// ---------------------------------------------------------------------------------------------
// The failure hook. Installed once during the set-up, before any worker exists, so the fields
// are written before any thread can read them.

struct Crochet {
  fs::path dossier;
  const Plateforme* plateforme = nullptr;
};
// Never destroyed: a failure during the process's exit still finds its folder.
Crochet& crochet = *new Crochet;
std::atomic<bool> crochet_declenche{false};
thread_local bool dans_crochet = false;

std::string description_echec() {
  std::exception_ptr courante = std::current_exception();
  if (!courante) return "arrêt anormal";
  try {
    std::rethrow_exception(courante);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "exception inconnue";
  }
}

TempsLocal heure_crochet() {
  try {
    if (crochet.plateforme != nullptr) return crochet.plateforme->maintenant();
  } catch (...) {
  }
  return heure_locale_systeme();
}

[[noreturn]] void crochet_panique() {
  if (crochet_declenche.exchange(true)) {
    // A second failure. On the thread already in the hook (its own write failed) there is
    // nothing left to do; on another thread, let the first finish its line: it ends the process.
    if (!dans_crochet) std::this_thread::sleep_for(std::chrono::seconds(10));
    std::abort();
  }
  dans_crochet = true;
  try {
    ecrire_journal_sans_attendre(crochet.dossier, "Erreur grave : " + description_echec(),
                                 heure_crochet());
  } catch (...) {
  }
  std::abort();
}

}  // namespace

// ---------------------------------------------------------------------------------------------

std::string masquer_chemins(std::string_view message) {
  // Bytes that are not UTF-8 come out as U+FFFD: the log stays UTF-8, so the next read keeps it.
  std::u32string s = en_caracteres(message);
  std::u32string sortie;
  sortie.reserve(s.size());
  std::size_t suite = 0;
  for (const Etendue& chemin : chemins_de(s)) {
    sortie.append(s, suite, chemin.debut - suite);
    sortie += marqueur_chemin;
    suite = chemin.fin;
  }
  sortie.append(s, suite);
  return en_utf8(sortie);
}

void ecrire_journal(const fs::path& dossier, std::string_view message, TempsLocal maintenant) {
  try {
    preparer_dossier_donnees(dossier);
    std::string ligne = ligne_journal(message, maintenant);
    SectionJournal section{std::unique_lock{verrou_journal}};
    if (detail::pendant_ecriture_journal != nullptr) detail::pendant_ecriture_journal();
    ajouter_ligne(dossier, ligne);
  } catch (...) {
    // Logging never fails its caller; the line is lost.
  }
}

std::string rapport_erreur(const Plateforme& plateforme) {
  // Writers replace the file by a rename, so a read without the lock sees a whole log.
  std::u32string journal = en_caracteres(lire_journal(plateforme.dossier_donnees() / nom_fichier_journal));
  std::size_t fin = journal.size();
  while (fin > 0 && est_espace(journal[fin - 1])) --fin;
  std::size_t debut = 0;
  while (debut < fin && est_espace(journal[debut])) ++debut;
  std::string partie_journal =
      debut == fin ? std::string("(vide)") : en_utf8(std::u32string_view(journal).substr(0, fin));

  Systeme systeme = plateforme.systeme();
  std::string rapport = "Rapport d'erreur Korvex\n";
  rapport += "Version : " KORVEX_VERSION "\n";
  rapport += "Système : " + systeme.famille + " " + systeme.nom + " (" + systeme.architecture + ")\n";
  rapport += "Date : " + formater_heure(plateforme.maintenant(), "%Y-%m-%d %H:%M") + "\n";
  rapport += "\n";
  rapport += "--- Journal (dernières erreurs) ---\n";
  rapport += partie_journal + "\n";
  return rapport;
}

void installer_crochet_panique(const fs::path& dossier_donnees, const Plateforme& plateforme) {
  crochet.dossier = dossier_donnees;
  crochet.plateforme = &plateforme;
  std::set_terminate(crochet_panique);
}

void enregistrer_commandes_journal(TableCommandes& table) {
  table.declarer<Garde::aucune>(
      "journaliser",
      [](Appel& appel, const std::string& message) -> Resultat {
        const Plateforme& plateforme = appel.app.plateforme;
        ecrire_journal(plateforme.dossier_donnees(), message, plateforme.maintenant());
        return Json(nullptr);
      },
      arg::texte("message"));
  table.declarer<Garde::aucune>("rapport_erreur", [](Appel& appel) -> Resultat {
    return Json(rapport_erreur(appel.app.plateforme));
  });
}

}  // namespace korvex
