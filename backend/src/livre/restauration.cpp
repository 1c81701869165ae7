#include "livre/restauration.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "application/application.hpp"
#include "livre/base.hpp"
#include "application/commandes.hpp"
#include "application/config.hpp"
#include "application/etat.hpp"
#include "application/fichier_neuf.hpp"
#include "application/langue.hpp"
#include "livre/livre_ouvert.hpp"
#include "application/plateforme.hpp"
#include "livre/sauvegardes.hpp"
#include "livre/schema.hpp"
#include "application/texte.hpp"

namespace korvex {
namespace {

constexpr std::string_view extension = ".korvex";
constexpr std::size_t taille_bloc = 8192;
// Far more restores of one book in one minute than anyone makes; only a file system that calls
// every name taken could get there.
constexpr int rangs_essayes = 10'000;

std::string echec_restauration(std::string_view message) {
  return bilingue("Restauration impossible : ", "Restore failed: ") + std::string(message);
}

// The folder that holds the book `original`, final separators set aside; none for the root, an
// empty path or a bare name (a folder relative to wherever the program was started is no
// place to put an author's file).
std::optional<fs::path> dossier_du_livre(const fs::path& original) {
  std::string texte = original.native();
  while (texte.size() > 1 && texte.back() == '/') texte.pop_back();
  const fs::path chemin(texte);
  if (!chemin.has_relative_path()) return std::nullopt;
  fs::path dossier = chemin.parent_path();
  if (dossier.empty()) return std::nullopt;
  return dossier;
}

fs::path nom_candidat(const fs::path& dossier, const std::string& radical, int rang) {
  std::string nom = radical;
  if (rang > 1) nom += " " + std::to_string(rang);
  return dossier / (nom + std::string(extension));
}

// Every byte of `source` into `destination`, 8,192 at a time, each block written whole; reads and
// writes interrupted by a signal are retried. Error: the system's message.
std::expected<void, std::string> copier_octets(int source, int destination) {
  char bloc[taille_bloc];
  for (;;) {
    ssize_t lu = ::read(source, bloc, sizeof bloc);
    if (lu < 0 && errno == EINTR) continue;
    if (lu < 0) return std::unexpected(message_errno(errno));
    if (lu == 0) return {};
    if (auto ok = ecrire_tout(destination, std::string_view(bloc, static_cast<std::size_t>(lu))); !ok) return ok;
  }
}

// The whole backup into the new file `copie`, on the disk when this returns.
std::expected<void, std::string> remplir_copie(int source, const fs::path& copie) {
  Descripteur destination(::open(copie.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC));
  if (destination.get() < 0) return std::unexpected(message_errno(errno));
  if (auto ok = copier_octets(source, destination.get()); !ok) return ok;
  if (auto ok = synchroniser_fichier(destination.get()); !ok) return ok;
  if (destination.fermer() != 0) return std::unexpected(message_errno(errno));
  return {};
}

// A restored copy is nobody's until it is opened. A copy that is no book keeps its bytes, and so
// does a book whose hold could not be cleared. But a write that failed midway leaves SQLite's
// rollback journal beside the copy, named after the temporary file: it could not follow the copy
// to its own name, so such a copy is not kept. Error: SQLite's text.
std::expected<void, std::string> liberer_copie(const fs::path& copie) {
  std::string erreur;
  {
    auto connexion = base::Connexion::ouvrir(copie, base::Ouverture::lecture_ecriture);
    if (!connexion) return {};
    auto libere = effacer_prise(*connexion);
    if (libere) return {};
    erreur = libere.error().message;
  }  // closed before looking for its journal
  std::error_code ec;
  if (!fs::exists(fs::path(copie.native() + "-journal"), ec)) return {};
  return std::unexpected(erreur);
}

// Whether a listed copy can be offered in place of a damaged book (2 in the header).
bool copie_saine(const fs::path& copie, const std::optional<std::string>& identifiant) {
  auto connexion = base::Connexion::ouvrir(copie, base::Ouverture::lecture_seule);
  if (!connexion) return false;
  auto controle = connexion->valeur<std::string>("PRAGMA quick_check");
  if (!controle || *controle != "ok") return false;
  if (!verifier_colonnes(*connexion)) return false;
  if (!identifiant) return true;
  auto lu = lire_identifiant(*connexion);
  return lu && *lu == *identifiant;
}

// ---------------------------------------------------------------------------------------------
// Commands

Resultat commande_liste_sauvegardes(Appel&, LivreOuvert& livre, const fs::path& dossier) {
  // Without the book's own identifiant every copy of its base name is listed.
  std::optional<std::string> identifiant;
  if (auto lu = lire_identifiant(livre.connexion)) identifiant = std::move(*lu);
  Json liste = Json::array();
  for (const Sauvegarde& s : lister_sauvegardes(dossier, nom_base_sauvegarde(livre.chemin), identifiant)) {
    Json copie = Json::object();
    copie["chemin"] = utf8_repare(s.chemin);
    copie["date"] = s.date;
    copie["octets"] = s.octets;
    liste.push_back(std::move(copie));
  }
  return liste;
}

Resultat commande_etat_sauvegardes(Appel& appel) {
  Etat& etat = appel.etat();
  const Plateforme& plateforme = appel.app.plateforme;
  auto dossier = dossier_sauvegardes_effectif(etat, plateforme);
  if (!dossier) return std::unexpected(dossier.error());

  // Checking the state makes a missing folder whenever it can.
  std::error_code ec;
  fs::create_directories(*dossier, ec);
  bool accessible = !ec && fs::is_directory(*dossier, ec);

  std::optional<fs::path> livre;
  std::expected<fs::path, std::string> livres = std::unexpected(std::string());
  {
    auto emplacement = etat.livre_ouvert.verrouiller();
    if (emplacement->has_value()) livre = (*emplacement)->chemin;
    livres = dossier_livres_defaut(plateforme);
  }
  if (!livres) return std::unexpected(livres.error());

  const auto disque_reference = racine_disque(livre ? *livre : *livres);
  const auto disque_sauvegardes = racine_disque(*dossier);
  EtatSauvegardes reponse;
  reponse.dossier = utf8_repare(dossier->native());
  reponse.accessible = accessible;
  reponse.meme_disque = disque_reference && disque_sauvegardes && *disque_reference == *disque_sauvegardes;
  reponse.conseil_vu = etat.config.verrouiller()->conseil_disque_vu;
  return json_etat_sauvegardes(reponse);
}

Resultat commande_choisir_dossier_sauvegardes(Appel& appel, const std::string& dossier) {
  auto config = appel.etat().config.verrouiller();
  // Blank means the default folder again; any other text is kept exactly as the author chose it.
  if (rogner(dossier).empty())
    config->dossier_sauvegardes.reset();
  else
    config->dossier_sauvegardes = dossier;
  // Kept in memory even when the write fails: a later successful write saves it.
  if (auto ecrit = ecrire_config(appel.app.plateforme.dossier_configuration(), *config); !ecrit)
    return std::unexpected(ecrit.error());
  return Json(nullptr);
}

Resultat commande_conseil_disque_vu(Appel& appel) {
  auto config = appel.etat().config.verrouiller();
  config->conseil_disque_vu = true;
  if (auto ecrit = ecrire_config(appel.app.plateforme.dossier_configuration(), *config); !ecrit)
    return std::unexpected(ecrit.error());
  return Json(nullptr);
}

Resultat commande_restaurer_sauvegarde(Appel& appel, const std::string& sauvegarde, const std::string& original) {
  auto copie = restaurer_sauvegarde(sauvegarde, original, appel.app.plateforme);
  if (!copie) return std::unexpected(copie.error());
  return Json(utf8_repare(copie->native()));
}

}  // namespace

std::optional<std::uint64_t> racine_disque(const fs::path& chemin) {
  if (!chemin.is_absolute()) return std::nullopt;
  fs::path dossier = chemin;
  for (;;) {
    struct stat st {};
    if (::stat(dossier.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return static_cast<std::uint64_t>(st.st_dev);
    fs::path parent = dossier.parent_path();
    if (parent == dossier || parent.empty()) return std::nullopt;
    dossier = std::move(parent);
  }
}

std::optional<fs::path> derniere_sauvegarde_saine(const fs::path& dossier, const std::string& nom_base,
                                                  const std::optional<std::string>& identifiant) {
  // The listing keeps copies whose identifiant cannot be read; the soundness test reads it again
  // on the connection it already has.
  for (const Sauvegarde& s : lister_sauvegardes(dossier, nom_base, std::nullopt))
    if (copie_saine(s.chemin, identifiant)) return fs::path(s.chemin);
  return std::nullopt;
}

std::string radical_restauration(const fs::path& original, TempsLocal quand) {
  return nom_base_sauvegarde(original) + bilingue(" (restauré ", " (restored ") +
         formater_heure(quand, "%Y-%m-%d %H-%M") + ")";
}

std::expected<fs::path, std::string> restaurer_sauvegarde(const fs::path& sauvegarde, const fs::path& original,
                                                          const Plateforme& plateforme) {
  auto dossier = dossier_du_livre(original);
  if (!dossier) return std::unexpected(bilingue("Dossier du livre introuvable.", "Book folder not found."));
  const std::string radical = radical_restauration(original, plateforme.maintenant());

  // Not blocking on a pipe; nothing but a regular file is a backup.
  Descripteur source(::open(sauvegarde.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (source.get() < 0) return std::unexpected(echec_restauration(message_errno(errno)));
  struct stat st {};
  if (::fstat(source.get(), &st) != 0) return std::unexpected(echec_restauration(message_errno(errno)));
  if (!S_ISREG(st.st_mode))
    return std::unexpected(echec_restauration(message_errno(S_ISDIR(st.st_mode) ? EISDIR : EINVAL)));

  auto temporaire = creer_fichier_cache(*dossier, ".korvex-restauration-");
  if (!temporaire) return std::unexpected(echec_restauration(temporaire.error()));
  if (auto ok = remplir_copie(source.get(), *temporaire); !ok) {
    effacer_fichier_cache(*temporaire);
    return std::unexpected(echec_restauration(ok.error()));
  }
  if (auto libre = liberer_copie(*temporaire); !libre) {
    effacer_fichier_cache(*temporaire);
    return std::unexpected(echec_restauration(libre.error()));
  }

  for (int rang = 1; rang <= rangs_essayes; ++rang) {
    const fs::path copie = nom_candidat(*dossier, radical, rang);
    auto nomme = renommer_sans_remplacer(*temporaire, copie);
    if (!nomme) {
      effacer_fichier_cache(*temporaire);
      return std::unexpected(echec_restauration(nomme.error()));
    }
    if (*nomme) {
      synchroniser_noms(*dossier);
      return copie;
    }
  }
  effacer_fichier_cache(*temporaire);
  return std::unexpected(echec_restauration(message_errno(EEXIST)));
}

void enregistrer_commandes_restauration(TableCommandes& table) {
  table.declarer<Garde::lecture>("liste_sauvegardes", commande_liste_sauvegardes, dossier_sauvegardes_prealable());
  // Looks at the slot only to learn the open book's path, which it may lack.
  table.declarer<Garde::aucune>("etat_sauvegardes", commande_etat_sauvegardes);
  table.declarer<Garde::aucune>("choisir_dossier_sauvegardes", commande_choisir_dossier_sauvegardes,
                                arg::chemin("dossier"));
  table.declarer<Garde::aucune>("conseil_disque_vu", commande_conseil_disque_vu);
  table.declarer<Garde::aucune>("restaurer_sauvegarde", commande_restaurer_sauvegarde, arg::chemin("sauvegarde"),
                                arg::chemin("original"));
}

}  // namespace korvex
