#pragma once
// The sample book: a short novel the program carries in both languages, made into a new book
// file that a new author can explore before writing their own.
//
// 1. The two sample texts are JSON files beside this one, compiled into the program at build
//    time (textes_exemple.cpp, generated). They are read by the same strict reader as every JSON
//    input: a key given twice, a missing key or a wrong type makes a text unreadable.
// 2. The book is filled through the same operations the bible, the plot threads and the
//    manuscript use, on the new book's own connection: the open book is never touched. Its
//    scene texts are stored without writing activity (no day, no session): the author did not
//    type them.
// 3. The book is built whole under a hidden temporary name in the books folder, released, and
//    only then takes its name ("<titre>.korvex", else "<titre> 2.korvex", " 3"…) by a rename that
//    never replaces anything: a failure at any step leaves no file the author could take for a
//    book, and two requests never fight over one name.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "application/commandes.hpp"
#include "application/enregistrement.hpp"

namespace korvex {

namespace fs = std::filesystem;
class Plateforme;

// A character of the sample; each text fills the field of the same name of `Personnage`.
struct PersonnageEx {
  std::string nom;
  std::vector<std::string> surnoms;
  std::string role;
  std::string description;
  std::string motivation;
  std::string peur;
  std::string objectif;
  std::string arc_debut;
  std::string arc_fin;
};

inline constexpr std::string_view nom_json(std::type_identity<PersonnageEx>) { return "PersonnageEx"; }
inline auto champs_json(std::type_identity<PersonnageEx>) {
  using P = PersonnageEx;
  return std::tuple{champ("nom", &P::nom),           champ("surnoms", &P::surnoms),
                    champ("role", &P::role),         champ("description", &P::description),
                    champ("motivation", &P::motivation), champ("peur", &P::peur),
                    champ("objectif", &P::objectif), champ("arc_debut", &P::arc_debut),
                    champ("arc_fin", &P::arc_fin)};
}

// A place or an object of the sample.
struct ElementEx {
  std::string nom;
  std::vector<std::string> surnoms;
  std::string description;
};

inline constexpr std::string_view nom_json(std::type_identity<ElementEx>) { return "ElementEx"; }
inline auto champs_json(std::type_identity<ElementEx>) {
  using E = ElementEx;
  return std::tuple{champ("nom", &E::nom), champ("surnoms", &E::surnoms), champ("description", &E::description)};
}

// A plot thread; its colour is a free word, stored unchanged.
struct FilEx {
  std::string nom;
  std::string couleur;
};

inline constexpr std::string_view nom_json(std::type_identity<FilEx>) { return "FilEx"; }
inline auto champs_json(std::type_identity<FilEx>) {
  return std::tuple{champ("nom", &FilEx::nom), champ("couleur", &FilEx::couleur)};
}

// A scene with its card. The names are matched exactly against the sample's own characters,
// places and objects, and threads; a name that matches nothing is skipped.
struct SceneEx {
  std::string titre;
  std::string resume;
  std::string statut;  // "idee", "brouillon", "a_relire" or "termine": the card refuses any other
  std::string point_de_vue;
  std::vector<std::string> personnages;
  std::string lieu;
  std::vector<std::string> objets;
  std::vector<std::string> fils;
  std::string date;
  std::string couleur;
  std::string texte;  // Markdown
};

inline constexpr std::string_view nom_json(std::type_identity<SceneEx>) { return "SceneEx"; }
inline auto champs_json(std::type_identity<SceneEx>) {
  using S = SceneEx;
  return std::tuple{champ("titre", &S::titre),   champ("resume", &S::resume),
                    champ("statut", &S::statut), champ("point_de_vue", &S::point_de_vue),
                    champ("personnages", &S::personnages), champ("lieu", &S::lieu),
                    champ("objets", &S::objets), champ("fils", &S::fils),
                    champ("date", &S::date),     champ("couleur", &S::couleur),
                    champ("texte", &S::texte)};
}

struct ChapitreEx {
  std::string titre;
  std::vector<SceneEx> scenes;
};

inline constexpr std::string_view nom_json(std::type_identity<ChapitreEx>) { return "ChapitreEx"; }
inline auto champs_json(std::type_identity<ChapitreEx>) {
  return std::tuple{champ("titre", &ChapitreEx::titre), champ("scenes", &ChapitreEx::scenes)};
}

struct PartieEx {
  std::string titre;
  std::vector<ChapitreEx> chapitres;
};

inline constexpr std::string_view nom_json(std::type_identity<PartieEx>) { return "PartieEx"; }
inline auto champs_json(std::type_identity<PartieEx>) {
  return std::tuple{champ("titre", &PartieEx::titre), champ("chapitres", &PartieEx::chapitres)};
}

// One sample text.
struct Exemple {
  std::string titre;  // the book's title and the name of its file
  std::string auteur;
  std::vector<PersonnageEx> personnages;
  std::vector<ElementEx> lieux;
  std::vector<ElementEx> objets;
  std::vector<FilEx> fils;
  std::vector<PartieEx> parties;
};

inline constexpr std::string_view nom_json(std::type_identity<Exemple>) { return "Exemple"; }
inline auto champs_json(std::type_identity<Exemple>) {
  using E = Exemple;
  return std::tuple{champ("titre", &E::titre),   champ("auteur", &E::auteur),
                    champ("personnages", &E::personnages), champ("lieux", &E::lieux),
                    champ("objets", &E::objets), champ("fils", &E::fils),
                    champ("parties", &E::parties)};
}

// The sample texts as the program carries them (generated at build time).
[[nodiscard]] std::string_view texte_exemple_fr();
[[nodiscard]] std::string_view texte_exemple_en();

// Reads a sample text. Beyond the record's own rules, the first part, its first chapter and that
// chapter's first scene must exist: the new book is created with them. Error: "Livre d'exemple
// illisible : " / "Unreadable sample book: " followed by the reader's description of the fault.
[[nodiscard]] std::expected<Exemple, std::string> lire_exemple(std::string_view texte);

// Builds the book of `exemple` in `dossier` (created with its parents when missing) and answers
// its path: complete, released, under the first free name (3 in the header). On failure nothing
// of it stays in the folder. Errors: the failing operation's text; a failure to create, name or
// place the file: "Impossible de créer le livre d'exemple : " / "Cannot create the sample book: "
// followed by the system's message; no scene in the new book: "structure".
[[nodiscard]] std::expected<fs::path, std::string> construire_livre_exemple(const Exemple& exemple,
                                                                           const fs::path& dossier,
                                                                           const std::string& proprietaire,
                                                                           const Plateforme& plateforme);

// `creer_livre_exemple`: the sample of the interface language, built in the books folder.
void enregistrer_commandes_exemple(TableCommandes& table);

}  // namespace korvex
