#include "livre/ouverture.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <utility>

#include <sqlite3.h>

#include "application/application.hpp"
#include "manuscrit/corbeille.hpp"
#include "application/etat.hpp"
#include "application/fichier_neuf.hpp"
#include "application/langue.hpp"
#include "livre/interruption.hpp"
#include "livre/livre.hpp"
#include "application/plateforme.hpp"
#include "livre/restauration.hpp"
#include "livre/sauvegardes.hpp"
#include "livre/schema.hpp"
#include "application/temps.hpp"
#include "application/texte.hpp"

namespace korvex {
namespace {

using namespace std::chrono;

constexpr int pages_par_etape = 100;
// Copying a book into memory waits 100 ms after a busy step; the third busy step ends it.
constexpr int etapes_occupees_max = 3;
constexpr int attente_occupee_ms = 100;
// How many following seconds a safety copy may move to when its own second's name is taken.
constexpr int secondes_essayees = 1000;

std::string texte_absent() {
  return bilingue("Ce fichier n'existe plus (déplacé ou supprimé ?).",
                  "This file no longer exists (moved or deleted?).");
}

std::string texte_pas_un_livre() {
  return bilingue("Ce fichier n'est pas un livre Korvex.", "This file is not a Korvex book.");
}

std::string texte_plus_recent() {
  return bilingue(
      "Ce livre a été créé avec une version plus récente de Korvex. Mettez Korvex à jour pour l'ouvrir.",
      "This book was created with a newer version of Korvex. Update Korvex to open it.");
}

std::string texte_protege() {
  return "PROTEGE:" + bilingue("Ce fichier est protégé en écriture. Ouvrez-le en lecture seule, ou retirez la "
                               "protection dans ses propriétés (clic droit, Propriétés).",
                               "This file is write-protected. Open it read-only, or remove the protection in its "
                               "properties (right-click, Properties).");
}

std::string texte_abime(const std::optional<fs::path>& copie) {
  return "ABIME:" + (copie ? utf8_repare(copie->native()) : std::string());
}

std::string echec_copie_securite(std::string_view message) {
  return bilingue("Mise à jour du livre impossible : la copie de sécurité a échoué (",
                  "The book could not be updated: the safety copy failed (") +
         std::string(message) + ").";
}

// The whole database of `source` into `destination` by steps of 100 pages. A busy source is
// waited for twice; the third busy step, a locked one or any other failure ends the copy.
base::Res<void> copier_en_attendant(base::Connexion& source, base::Connexion& destination) {
  sqlite3_backup* copie = sqlite3_backup_init(destination.brut(), "main", source.brut(), "main");
  if (copie == nullptr) return std::unexpected(base::Echec{destination.message()});
  int occupees = 0;
  int code = SQLITE_OK;
  for (;;) {
    code = sqlite3_backup_step(copie, pages_par_etape);
    if (code == SQLITE_OK) continue;
    if ((code & 0xff) == SQLITE_BUSY && ++occupees < etapes_occupees_max) {
      sqlite3_sleep(attente_occupee_ms);
      continue;
    }
    break;
  }
  sqlite3_backup_finish(copie);
  if (code != SQLITE_DONE) return std::unexpected(base::Echec{sqlite3_errstr(code)});
  return {};
}

// The copy of an older book kept before it is upgraded (4 in the header). Error: the database's
// or the system's own text.
std::expected<fs::path, std::string> faire_copie_de_securite(base::Connexion& livre, const fs::path& dossier,
                                                             const std::string& tige, TempsLocal quand) {
  std::error_code ignore;
  fs::create_directories(dossier, ignore);  // a failure shows in the next step
  auto temporaire = creer_fichier_cache(dossier, ".korvex-securite-");
  if (!temporaire) return std::unexpected(temporaire.error());
  auto copie = [&]() -> base::Res<void> {
    auto destination = base::Connexion::ouvrir(*temporaire, base::Ouverture::lecture_ecriture);
    if (!destination) return std::unexpected(destination.error());
    return livre.copier_par_etapes(*destination, pages_par_etape);
  }();  // the destination is closed here
  if (!copie) {
    effacer_fichier_cache(*temporaire);
    return std::unexpected(copie.error().message);
  }
  const TempsLocal seconde = floor<seconds>(quand);
  for (int decalage = 0; decalage < secondes_essayees; ++decalage) {
    // French words whatever the interface language: the name does not change with it.
    const fs::path destination =
        dossier / (tige + " avant mise à jour " +
                   formater_heure(seconde + seconds{decalage}, "%Y-%m-%d %H-%M-%S") + ".korvex");
    auto nomme = renommer_sans_remplacer(*temporaire, destination);
    if (!nomme) {
      effacer_fichier_cache(*temporaire);
      return std::unexpected(nomme.error());
    }
    if (*nomme) {
      synchroniser_noms(dossier);
      return destination;
    }
  }
  effacer_fichier_cache(*temporaire);
  return std::unexpected(message_errno(EEXIST));
}

// Who holds the book: none for NULL or a missing row.
base::Res<std::optional<std::string>> lire_detenteur(base::Connexion& connexion) {
  auto requete = connexion.preparer("SELECT ouvert_par FROM livre WHERE id = 1");
  if (!requete) return std::unexpected(requete.error());
  auto ligne = requete->avancer();
  if (!ligne) return std::unexpected(ligne.error());
  std::optional<std::string> detenteur;
  if (!*ligne) return detenteur;
  if (auto ok = requete->colonnes(detenteur); !ok) return std::unexpected(ok.error());
  return detenteur;
}

// The slot is locked here, after the backups folder is resolved (it takes the settings lock).
Resultat commande_ouvrir_livre(Appel& appel, const std::string& chemin, ModeOuverture mode, const fs::path& dossier) {
  const Plateforme& plateforme = appel.app.plateforme;
  Etat& etat = appel.etat();
  auto emplacement = etat.livre_ouvert.verrouiller();
  auto livre = ouvrir_fichier_livre(chemin, mode, dossier, proprietaire_ouverture(plateforme), plateforme,
                                    etat.interruption);
  // Stopped by the end of the program, a check fails the way its query's failure reads (a
  // damaged file, not a book): the answer says what happened instead (7 in the header).
  if (!livre && etat.interruption.demandee())
    return std::unexpected(erreur_fichier(sqlite3_errstr(SQLITE_INTERRUPT)));
  if (!livre) return std::unexpected(livre.error());
  // Neither this backup nor the previous book's (in the install) fails the opening.
  (void)creer_sauvegarde(dossier, *livre, plateforme);
  installer_livre(*emplacement, std::move(*livre), dossier, plateforme);
  // After the install: the book stays open even when its information cannot be read.
  auto suivi = etat.interruption.suivre((*emplacement)->connexion);
  auto infos = charger_infos_livre(**emplacement);
  if (!infos) return std::unexpected(infos.error());
  return json_infos_livre(*infos);
}

}  // namespace

Lecture<ModeOuverture> en_mode_ouverture(const Json& v) {
  if (!v.is_string()) return std::unexpected(type_invalide(v, "enum ModeOuverture"));
  const auto& mode = v.get_ref<const std::string&>();
  if (mode == "normal") return ModeOuverture::normal;
  if (mode == "forcer") return ModeOuverture::forcer;
  if (mode == "lecture_seule") return ModeOuverture::lecture_seule;
  // The value itself stays out of the reason, like every argument's content.
  return std::unexpected(Raison("unknown variant, expected one of `normal`, `forcer`, `lecture_seule`"));
}

std::string tige_livre(const fs::path& chemin) {
  const fs::path nom = chemin.filename();
  if (nom.empty() || nom == "." || nom == "..") return "";
  return nom_base_sauvegarde(chemin);
}

bool peut_ecrire(const fs::path& chemin) { return ::access(chemin.c_str(), W_OK) == 0; }

bool livre_protege(const fs::path& chemin, const base::Connexion& connexion) {
  if (connexion.en_lecture_seule()) return true;
  // SQLite follows a link to the real file and keeps its journal beside it.
  std::error_code ec;
  fs::path fichier = fs::canonical(chemin, ec);
  if (ec) fichier = chemin;
  fs::path dossier = fichier.parent_path();
  if (dossier.empty()) dossier = ".";
  return !peut_ecrire(fichier) || !peut_ecrire(dossier);
}

std::expected<LivreOuvert, std::string> ouvrir_fichier_livre(const fs::path& chemin, ModeOuverture mode,
                                                             const fs::path& dossier_sauvegardes,
                                                             const std::string& proprietaire,
                                                             const Plateforme& plateforme,
                                                             Interruption& interruption) {
  struct stat st {};
  if (::stat(chemin.c_str(), &st) != 0) return std::unexpected(texte_absent());
  // Only a regular file can be a book. A read-only open of a pipe would wait for a writer that
  // may never come; a folder or a device is no book either.
  if (!S_ISREG(st.st_mode)) return std::unexpected(texte_pas_un_livre());

  const bool lecture_seule = mode == ModeOuverture::lecture_seule;
  // Never creates a file. Any refusal below drops the connection, which closes it.
  auto connexion = base::Connexion::ouvrir(
      chemin, lecture_seule ? base::Ouverture::lecture_seule : base::Ouverture::lecture_ecriture);
  if (!connexion) return std::unexpected(texte_pas_un_livre());
  // The checks below run whatever the file's schema makes them run (a quick_check computes
  // generated columns): the end of the program must be able to stop them.
  auto suivi = interruption.suivre(*connexion);

  // A damaged book is offered its newest sound copy; when the damaged file still tells its
  // identifiant, only a copy of that very book (another book may share the stem).
  const std::string tige = tige_livre(chemin);
  auto copie_saine = [&] {
    std::optional<std::string> identifiant;
    if (auto lu = lire_identifiant(*connexion)) identifiant = std::move(*lu);
    return derniere_sauvegarde_saine(dossier_sauvegardes, tige, identifiant);
  };

  auto application = connexion->valeur<std::int64_t>("PRAGMA application_id");
  if (!application || *application == 0) {
    // Unreadable or blank identity: perhaps a damaged book, perhaps not a book at all.
    if (auto copie = copie_saine()) return std::unexpected(texte_abime(copie));
    return std::unexpected(texte_pas_un_livre());
  }
  if (*application != identifiant_application) return std::unexpected(texte_pas_un_livre());

  if (!lecture_seule && livre_protege(chemin, *connexion)) return std::unexpected(texte_protege());

  // Before the integrity check: a newer format may be sound in ways this program cannot tell.
  auto version = connexion->valeur<std::int64_t>("PRAGMA user_version");
  if (!version) return echec_fichier(version);
  if (*version > version_format) return std::unexpected(texte_plus_recent());

  auto controle = connexion->valeur<std::string>("PRAGMA quick_check");
  if (!controle || *controle != "ok") return std::unexpected(texte_abime(copie_saine()));

  if (!verifier_colonnes(*connexion)) return std::unexpected(texte_pas_un_livre());

  if (lecture_seule) {
    if (*version == version_format) return LivreOuvert{chemin, std::move(*connexion), true};
    // An older book is upgraded in memory; the file is not written.
    auto copie = base::Connexion::en_memoire();
    if (!copie) return echec_fichier(copie);
    auto suivi_copie = interruption.suivre(*copie);
    if (auto ok = copier_en_attendant(*connexion, *copie); !ok) return echec_fichier(ok);
    if (auto ok = mettre_a_niveau(*copie, *version); !ok) return std::unexpected(ok.error());
    return LivreOuvert{chemin, std::move(*copie), true};
  }

  // Foreign keys are already on: every book connection turns them on as it opens.
  auto detenteur = lire_detenteur(*connexion);
  if (!detenteur) return echec_fichier(detenteur);
  if (mode == ModeOuverture::normal && *detenteur && **detenteur != proprietaire)
    return std::unexpected("OUVERT_AILLEURS:" + **detenteur);

  if (*version != version_format) {
    auto securite = faire_copie_de_securite(*connexion, dossier_sauvegardes, tige, plateforme.maintenant());
    if (!securite) return std::unexpected(echec_copie_securite(securite.error()));
    if (auto ok = mettre_a_niveau(*connexion, *version); !ok) return std::unexpected(ok.error());
  }
  // An old trash entry that cannot be purged now will be at the next opening.
  (void)purger_corbeille(*connexion, plateforme.maintenant());
  if (auto ok = connexion->modifier("UPDATE livre SET ouvert_par = ?1 WHERE id = 1", proprietaire); !ok)
    return echec_fichier(ok);
  return LivreOuvert{chemin, std::move(*connexion), false};
}

void enregistrer_commandes_ouverture(TableCommandes& table) {
  table.declarer<Garde::aucune>("ouvrir_livre", commande_ouvrir_livre, arg::chemin("chemin"),
                                arg::propre("mode", "ModeOuverture", en_mode_ouverture),
                                dossier_sauvegardes_prealable());
}

}  // namespace korvex
