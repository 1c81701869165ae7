/*
 * Judges the open-book slot from its record and from what SQLite reports of the connection,
 * changing neither. Naming the state and checking the record both turn on whether the main
 * database has a file. The slot check adds only the empty case.
 */
#include "livre/emplacement.hpp"

#include <sqlite3.h>

#include <cstdint>

#include "livre/schema.hpp"

namespace korvex::invariants {
namespace {

// The file of the main database; empty for a database in memory.
bool sur_un_fichier(const base::Connexion& connexion) {
  const char* fichier = sqlite3_db_filename(connexion.brut(), "main");
  return fichier != nullptr && *fichier != '\0';
}

}  // namespace

EtatEmplacement etat_emplacement(const std::optional<LivreOuvert>& emplacement) {
  if (!emplacement) return EtatEmplacement::aucun;
  // A record without a connection skips the file test, so its flag alone names the state.
  if (emplacement->connexion.brut() != nullptr && !sur_un_fichier(emplacement->connexion))
    return EtatEmplacement::copie_en_memoire;
  return emplacement->lecture_seule ? EtatEmplacement::lecture_seule : EtatEmplacement::modifiable;
}

bool livre_ouvert_valide(LivreOuvert& livre) {
  base::Connexion& connexion = livre.connexion;
  // 1
  if (connexion.brut() == nullptr || sqlite3_get_autocommit(connexion.brut()) == 0) return false;
  // 3
  if (!sur_un_fichier(connexion)) {
    // Without a file, SQLite's read-only answer is not consulted: the flag alone must be true.
    if (!livre.lecture_seule) return false;
  } else if (connexion.en_lecture_seule() != livre.lecture_seule) {
    return false;
  }
  // 2
  auto version = connexion.valeur<std::int64_t>("PRAGMA user_version");
  return !version || *version == version_format;
}

bool emplacement_valide(std::optional<LivreOuvert>& emplacement) {
  return !emplacement || livre_ouvert_valide(*emplacement);
}

}  // namespace korvex::invariants
