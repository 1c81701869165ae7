#pragma once
// The characters of a book: one row of table `personnage` each.
//
// 1. A character is listed by `ordre`, then by name compared byte by byte (the database's
//    binary collation: capitals before small letters, accented letters after "z"). A new one
//    takes the greatest `ordre` plus 1 (1 for the first) and nothing changes it afterwards, so
//    the list keeps the order of creation.
// 2. The list reads only ids and names, never the pictures or the long texts; whole records are
//    read one character at a time.
// 3. `image` is declared BLOB so that SQLite converts nothing, but holds the page's text (a data
//    URL) or NULL; any other stored type makes the reading of that character a file error.
// 4. A new character takes an id the book never gave before (identifiants.hpp): the insert and
//    the record of that id are one transaction. No character change moves the book's
//    `modifie_le`.
// 5. The operations below run on the open book the caller holds locked; the writing ones refuse
//    a read-only book themselves, for the callers that are not commands.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "application/commandes.hpp"
#include "application/enregistrement.hpp"
#include "application/json.hpp"
#include "bible/listes.hpp"
#include "livre/base.hpp"
#include "livre/livre_ouvert.hpp"

namespace korvex {

// A whole character. `surnoms` and `champs_libres` are the parsed forms of their columns.
struct Personnage {
  std::int64_t id = 0;
  std::string nom;
  std::vector<std::string> surnoms;
  std::string role;
  std::optional<std::string> image;  // none: no picture
  std::string description;
  std::string passe;
  std::string motivation;
  std::string peur;
  std::string objectif;
  std::string arc_debut;
  std::string arc_fin;
  std::vector<ChampLibre> champs_libres;

  bool operator==(const Personnage&) const = default;
};

inline constexpr std::string_view nom_json(std::type_identity<Personnage>) { return "Personnage"; }
inline auto champs_json(std::type_identity<Personnage>) {
  using P = Personnage;
  return std::tuple{champ("id", &P::id),
                    champ("nom", &P::nom),
                    champ("surnoms", &P::surnoms),
                    champ("role", &P::role),
                    champ("image", &P::image),
                    champ("description", &P::description),
                    champ("passe", &P::passe),
                    champ("motivation", &P::motivation),
                    champ("peur", &P::peur),
                    champ("objectif", &P::objectif),
                    champ("arc_debut", &P::arc_debut),
                    champ("arc_fin", &P::arc_fin),
                    champ("champs_libres", &P::champs_libres, en_liste(en_champ_libre))};
}

// One entry of the list of characters.
struct PersonnageCourt {
  std::int64_t id = 0;
  std::string nom;

  bool operator==(const PersonnageCourt&) const = default;
};

inline constexpr std::string_view nom_json(std::type_identity<PersonnageCourt>) { return "PersonnageCourt"; }
inline auto champs_json(std::type_identity<PersonnageCourt>) {
  return std::tuple{champ("id", &PersonnageCourt::id), champ("nom", &PersonnageCourt::nom)};
}

// "Personnage introuvable." / "Character not found."
[[nodiscard]] std::string personnage_introuvable();

// Every character in the order of 1 above. Failure: the file error text.
[[nodiscard]] std::expected<std::vector<PersonnageCourt>, std::string> lister_personnages(base::Connexion& connexion);

// The character `id`, its two lists read by the column rule (listes.hpp). No such row:
// `personnage_introuvable`; any database failure (3 above included): the file error text.
[[nodiscard]] std::expected<Personnage, std::string> charger_personnage(base::Connexion& connexion,
                                                                        std::int64_t id);

// Refuses a read-only book ("LECTURE_SEULE"), then inserts a character named `nom` as given
// (trimming is the caller's), last in the list (1 above), with the columns' defaults and a new
// id (4 above); answers that id.
[[nodiscard]] std::expected<std::int64_t, std::string> inserer_personnage(LivreOuvert& livre, std::string_view nom);

// Refuses a read-only book ("LECTURE_SEULE"), then rewrites every column of the row `p.id` but
// `id` and `ordre` with the record as it is, its two lists as compact JSON (listes.hpp): a list
// column that could not be read is replaced here. No such row: `personnage_introuvable`.
[[nodiscard]] std::expected<void, std::string> ecrire_personnage(LivreOuvert& livre, const Personnage& p);

// `personnages_courts`, `ajouter_personnage`, `lire_personnage`, `modifier_personnage`,
// `supprimer_personnage`. Deleting a character is final (no trash): the schema's foreign keys
// delete, in the same statement, its ticks on scene cards, every relation naming it on either
// side and its arc steps, and leave the scenes it was the point of view of without one.
void enregistrer_commandes_personnages(TableCommandes& table);

}  // namespace korvex
