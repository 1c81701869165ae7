#include "livre/sauvegardes.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <set>
#include <system_error>
#include <utility>

#include "application/application.hpp"
#include "application/commandes.hpp"
#include "application/config.hpp"
#include "application/etat.hpp"
#include "application/fichier_neuf.hpp"
#include "application/json.hpp"
#include "application/langue.hpp"
#include "livre/livre_ouvert.hpp"
#include "application/plateforme.hpp"
#include "application/texte.hpp"

namespace korvex {
namespace {

using namespace std::chrono;

constexpr std::string_view extension = ".korvex";
constexpr int pages_par_etape = 100;
constexpr std::size_t plus_recentes_gardees = 10;
constexpr seconds age_jour_garde{2'592'000};  // 30 days
// How many following seconds a copy may move to when its own second's name is taken.
constexpr int secondes_essayees = 1000;

std::string echec_sauvegarde(const fs::path& dossier, std::string_view message) {
  const std::string d = utf8_repare(dossier.native());
  return bilingue("Sauvegarde impossible dans " + d + " : ", "Backup failed in " + d + ": ") + std::string(message);
}

// "%Y-%m-%d %H-%M-%S" in full: exact widths, a real calendar date, a real time of day.
std::optional<TempsLocal> lire_date_nom(std::string_view t) {
  if (t.size() != 19 || t[10] != ' ' || t[13] != '-' || t[16] != '-') return std::nullopt;
  std::string iso(t);
  iso[10] = 'T';
  iso[13] = ':';
  iso[16] = ':';
  return lire_heure_locale(iso);
}

std::string nom_copie(const std::string& nom_base, TempsLocal quand) {
  return nom_base + " " + formater_heure(quand, "%Y-%m-%d %H-%M-%S") + std::string(extension);
}

// A file's identity; two paths to one file (links, other spellings) share it.
struct Identite {
  dev_t dev = 0;
  ino_t ino = 0;
  bool operator==(const Identite&) const = default;
};

std::optional<Identite> identite(const fs::path& chemin) {
  struct stat st {};
  if (::stat(chemin.c_str(), &st) != 0) return std::nullopt;
  return Identite{st.st_dev, st.st_ino};
}

// A listed copy, with what the retention needs to know before deleting it.
struct Candidat {
  Sauvegarde sauvegarde;
  bool de_ce_livre = false;  // its identifiant was read and is the book's
  std::optional<Identite> fichier;
};

std::vector<Candidat> candidats(const fs::path& dossier, const std::string& nom_base,
                                const std::optional<std::string>& identifiant) {
  std::vector<Candidat> liste;
  const std::string prefixe = nom_base + " ";
  std::error_code ec;
  fs::directory_iterator it(dossier, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const fs::path& chemin = it->path();
    const std::string nom = utf8_repare(chemin.filename().native());
    if (nom.size() < prefixe.size() + extension.size() || !nom.starts_with(prefixe) || !nom.ends_with(extension))
      continue;
    auto quand = lire_date_nom(std::string_view(nom).substr(
        prefixe.size(), nom.size() - prefixe.size() - extension.size()));
    if (!quand) continue;

    struct stat st {};
    bool trouve = ::stat(chemin.c_str(), &st) == 0;
    if (!trouve && ::lstat(chemin.c_str(), &st) != 0) continue;  // gone meanwhile, or unreadable
    // Only a regular file is a copy: a folder never is, and opening a pipe read-only would wait
    // for a writer that may never come.
    if (trouve && !S_ISREG(st.st_mode)) continue;

    Candidat c;
    c.sauvegarde = Sauvegarde{chemin.string(), formater_horodatage(*quand),
                              static_cast<std::uint64_t>(st.st_size), *quand};
    if (trouve) c.fichier = Identite{st.st_dev, st.st_ino};
    if (identifiant) {
      // A file that cannot be opened or whose identifiant cannot be read stays in the list.
      if (auto connexion = base::Connexion::ouvrir(chemin, base::Ouverture::lecture_seule)) {
        if (auto lu = lire_identifiant(*connexion)) {
          if (*lu != *identifiant) continue;
          c.de_ce_livre = true;
        }
      }
    }
    liste.push_back(std::move(c));
  }
  std::stable_sort(liste.begin(), liste.end(), [](const Candidat& a, const Candidat& b) {
    return a.sauvegarde.quand > b.sauvegarde.quand;
  });
  return liste;
}

// Prunes the book's older copies (see the header). Reports nothing: a file that cannot be
// deleted stays and the next one is tried.
void appliquer_retention(const fs::path& dossier, LivreOuvert& livre, const fs::path& copie,
                         const Plateforme& plateforme) {
  std::optional<std::string> identifiant;
  if (auto lu = lire_identifiant(livre.connexion)) identifiant = std::move(*lu);
  // Without the book's own identifiant no copy can be told to be the book's: nothing is deleted.
  if (!identifiant) return;
  auto liste = candidats(dossier, nom_base_sauvegarde(livre.chemin), identifiant);

  const TempsLocal maintenant = plateforme.maintenant();
  std::vector<bool> garde(liste.size(), false);
  std::set<local_days> jours;
  std::set<year_month> mois;
  for (std::size_t i = 0; i < liste.size(); ++i) {
    const TempsLocal quand = liste[i].sauvegarde.quand;
    if (i < plus_recentes_gardees) garde[i] = true;
    const local_days jour = floor<days>(quand);
    // A copy dated after now (the clock was put back) counts as younger.
    if (maintenant - quand < age_jour_garde && jours.insert(jour).second) garde[i] = true;
    const year_month_day date{jour};
    if (mois.insert(date.year() / date.month()).second) garde[i] = true;
  }

  // Never the open book's own file (it may be reached under a copy's name through a link), nor
  // the copy just made (a clock put back can date it before older copies).
  const auto livre_lui_meme = identite(livre.chemin);
  const auto copie_faite = identite(copie);
  for (std::size_t i = 0; i < liste.size(); ++i) {
    const Candidat& c = liste[i];
    if (garde[i] || !c.de_ce_livre || !c.fichier) continue;
    if (*c.fichier == livre_lui_meme || *c.fichier == copie_faite) continue;
    std::error_code ignore;
    fs::remove(c.sauvegarde.chemin, ignore);
  }
}

// The online copy of the book into the empty file `fichier`, closed when this returns.
base::Res<void> copier_dans(base::Connexion& source, const fs::path& fichier) {
  auto destination = base::Connexion::ouvrir(fichier, base::Ouverture::lecture_ecriture);
  if (!destination) return std::unexpected(destination.error());
  return source.copier_par_etapes(*destination, pages_par_etape);
}

Resultat commande_sauvegarder_livre(Appel& appel, LivreOuvert& livre, const fs::path& dossier) {
  auto copie = creer_sauvegarde(dossier, livre, appel.app.plateforme);
  if (!copie) return std::unexpected(copie.error());
  return Json(copie->string());
}

}  // namespace

std::expected<fs::path, std::string> dossier_sauvegardes_effectif(Etat& etat, const Plateforme& plateforme) {
  std::optional<std::string> choisi = etat.config.verrouiller()->dossier_sauvegardes;
  if (choisi) return fs::path(*choisi);
  auto livres = dossier_livres_defaut(plateforme);
  if (!livres) return std::unexpected(livres.error());
  return *livres / "Sauvegardes";
}

Argument<fs::path> dossier_sauvegardes_prealable() {
  return arg::prealable(
      [](const Appel& appel) { return dossier_sauvegardes_effectif(appel.etat(), appel.app.plateforme); });
}

std::string nom_base_sauvegarde(const fs::path& livre) {
  const fs::path nom = livre.filename();
  if (nom.empty() || nom == "." || nom == "..") return "livre";
  return utf8_repare(nom.stem().native());
}

std::expected<std::string, std::string> lire_identifiant(base::Connexion& connexion) {
  auto identifiant = connexion.valeur<std::string>("SELECT identifiant FROM livre WHERE id = 1");
  if (!identifiant) return echec_fichier(identifiant);
  return std::move(*identifiant);
}

std::vector<Sauvegarde> lister_sauvegardes(const fs::path& dossier, const std::string& nom_base,
                                           const std::optional<std::string>& identifiant) {
  std::vector<Sauvegarde> liste;
  for (Candidat& c : candidats(dossier, nom_base, identifiant)) liste.push_back(std::move(c.sauvegarde));
  return liste;
}

std::expected<fs::path, std::string> creer_sauvegarde(const fs::path& dossier, LivreOuvert& livre,
                                                      const Plateforme& plateforme) {
  std::error_code ec;
  fs::create_directories(dossier, ec);
  if (ec) return std::unexpected(echec_sauvegarde(dossier, ec.message()));

  // The copy is made whole under a temporary name, then given its own: a failure never leaves
  // a half-written file under a copy's name.
  auto temporaire = creer_fichier_cache(dossier, ".korvex-copie-");
  if (!temporaire) return std::unexpected(echec_sauvegarde(dossier, temporaire.error()));
  if (auto copie = copier_dans(livre.connexion, *temporaire); !copie) {
    effacer_fichier_cache(*temporaire);
    return std::unexpected(echec_sauvegarde(dossier, copie.error().message));
  }

  // Never over an existing file: when this second's name is taken, the next free second.
  const std::string nom_base = nom_base_sauvegarde(livre.chemin);
  const TempsLocal seconde = floor<seconds>(plateforme.maintenant());
  for (int decalage = 0; decalage < secondes_essayees; ++decalage) {
    fs::path destination = dossier / nom_copie(nom_base, seconde + seconds{decalage});
    auto publie = renommer_sans_remplacer(*temporaire, destination);
    if (!publie) {
      effacer_fichier_cache(*temporaire);
      return std::unexpected(echec_sauvegarde(dossier, publie.error()));
    }
    if (*publie) {
      synchroniser_noms(dossier);
      appliquer_retention(dossier, livre, destination, plateforme);
      return destination;
    }
  }
  effacer_fichier_cache(*temporaire);
  return std::unexpected(echec_sauvegarde(dossier, message_errno(EEXIST)));
}

void enregistrer_commandes_sauvegardes(TableCommandes& table) {
  table.declarer<Garde::lecture>("sauvegarder_livre", commande_sauvegarder_livre, dossier_sauvegardes_prealable());
}

}  // namespace korvex
