#include "transfert/fichiers.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include "application/base64.hpp"
#include "application/fichier_neuf.hpp"
#include "application/langue.hpp"

namespace korvex {
namespace {

std::string sans_metadonnees(std::string_view systeme) {
  return bilingue("Fichier illisible : ", "Unreadable file: ") + std::string(systeme);
}

std::string trop_gros() {
  return bilingue("Ce fichier est trop gros pour être importé (50 Mo au plus).",
                  "This file is too big to import (50 MB at most).");
}

std::string illisible(std::string_view systeme) {
  return bilingue("Fichier illisible (est-il ouvert dans Word ?) : ", "Unreadable file (is it open in Word?): ") +
         std::string(systeme);
}

std::string ecriture_impossible(std::string_view systeme) {
  return bilingue("Écriture impossible : ", "Cannot write: ") + std::string(systeme);
}

std::string renommage_impossible(std::string_view systeme) {
  return bilingue("Écriture impossible (le fichier est-il ouvert ?) : ", "Cannot write (is the file open?): ") +
         std::string(systeme);
}

}  // namespace

std::expected<std::string, std::string> lire_fichier_entier(const fs::path& chemin) {
  // The size first, by name: a document far too big is refused before it is even opened.
  struct stat etat {};
  if (::stat(chemin.c_str(), &etat) != 0) return std::unexpected(sans_metadonnees(message_errno(errno)));
  if (etat.st_size > taille_maximale_import) return std::unexpected(trop_gros());

  auto octets = lire_fichier_ordinaire(chemin, taille_maximale_import);
  if (!octets) return std::unexpected(octets.error().trop_gros ? trop_gros() : illisible(octets.error().message));
  return std::move(*octets);
}

std::expected<void, std::string> ecrire_fichier_entier(const fs::path& chemin, std::string_view octets) {
  // A fresh hidden name of our own beside the document, made exclusively: a file or a link that
  // was already there under any name is never opened, so nothing outside the chosen file is
  // written, and an author's own "Roman.docx.tmp" stays as it is.
  auto temporaire = creer_fichier_cache(chemin.parent_path(), "." + chemin.filename().string() + ".tmp-");
  if (!temporaire) return std::unexpected(ecriture_impossible(temporaire.error()));
  // A failure takes the hidden file away again, so that no half-written document is left beside
  // the author's.
  auto abandonner = [&](std::string texte) {
    effacer_fichier_cache(*temporaire);
    return std::unexpected(std::move(texte));
  };
  // On the disk before the rename: after a power cut the name shows the old file or the new one.
  if (auto ok = ecrire_durablement(*temporaire, octets); !ok) return abandonner(ecriture_impossible(ok.error()));
  if (auto ok = renommer_en_remplacant(*temporaire, chemin); !ok) return abandonner(renommage_impossible(ok.error()));
  synchroniser_noms(chemin.parent_path());
  return {};
}

namespace {

Resultat commande_lire_fichier(Appel&, const std::string& chemin) {
  auto octets = lire_fichier_entier(chemin);
  if (!octets) return std::unexpected(octets.error());
  return Json(en_base64(*octets));
}

Resultat commande_ecrire_fichier(Appel&, const std::string& chemin, const std::string& contenu) {
  auto octets = de_base64(contenu);
  if (!octets) return std::unexpected(bilingue("Contenu d'export invalide.", "Invalid export content."));
  if (auto ok = ecrire_fichier_entier(chemin, *octets); !ok) return std::unexpected(ok.error());
  return Json(nullptr);
}

}  // namespace

void enregistrer_commandes_fichiers(TableCommandes& table) {
  // Neither looks at the book: no guard, no lock, so a transfer runs beside a book command.
  table.declarer<Garde::aucune>("lire_fichier", commande_lire_fichier, arg::chemin("chemin"));
  table.declarer<Garde::aucune>("ecrire_fichier", commande_ecrire_fichier, arg::chemin("chemin"),
                                arg::texte("contenu"));
}

}  // namespace korvex
