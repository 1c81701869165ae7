#pragma once
// Importing into the book: the chapters and scenes that the page cut out of a document are added
// at the end of the open book, fitted to its depth, in one transaction.
//
// 1. In a book of three levels or more, each chapter becomes a node of level R − 2 at the end of
//    the last node of level R − 3 (following the greatest `ordre` down from the top: in a
//    three-level book, the last part); in a two-level book a top-level node; in a book of one
//    level no container is made and the scenes go to the top. Scenes follow under their chapter.
// 2. Titles are trimmed of white space at both ends; scene texts are stored as received, and their
//    words counted on them. Chapters without scenes are left out.
// 3. A blank book (exactly one scene, whose text is empty or white space only) is replaced: the
//    branch holding its scene at the chapters' level goes to the trash, with 0 words, after the
//    import, so that restoring it from the trash undoes the replacement.
// 4. Nothing else is written: no writing activity (the words were not written today), no version,
//    the new scenes' cards keep the schema's defaults.
// 5. A three-level book without any top-level node has nowhere to take the chapters: the import is
//    refused with "Emplacement invalide." / "Invalid location." and changes nothing.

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
#include "livre/base.hpp"

namespace korvex {

struct SceneImportee {
  std::string titre;
  std::string texte_md;
};

inline constexpr std::string_view nom_json(std::type_identity<SceneImportee>) { return "SceneImportee"; }
inline auto champs_json(std::type_identity<SceneImportee>) {
  return std::tuple{champ("titre", &SceneImportee::titre), champ("texte_md", &SceneImportee::texte_md)};
}

struct ChapitreImporte {
  std::string titre;
  std::vector<SceneImportee> scenes;
};

// Read from an object by its keys or from an array of its two values in field order.
[[nodiscard]] Lecture<SceneImportee> en_scene_importee(const Json& v);
[[nodiscard]] Lecture<ChapitreImporte> en_chapitre_importe(const Json& v);

inline constexpr std::string_view nom_json(std::type_identity<ChapitreImporte>) { return "ChapitreImporte"; }
inline auto champs_json(std::type_identity<ChapitreImporte>) {
  return std::tuple{champ("titre", &ChapitreImporte::titre),
                    champ("scenes", &ChapitreImporte::scenes, en_liste(en_scene_importee))};
}

// What an import answers: the first scene inserted, the containers and scenes inserted, their words.
struct BilanImport {
  std::int64_t premiere = 0;
  std::int64_t chapitres = 0;
  std::int64_t scenes = 0;
  std::int64_t mots = 0;
};

inline auto champs_json(std::type_identity<BilanImport>) {
  return std::tuple{champ("premiere", &BilanImport::premiere), champ("chapitres", &BilanImport::chapitres),
                    champ("scenes", &BilanImport::scenes), champ("mots", &BilanImport::mots)};
}

// The node under which chapters go in a book whose chapters sit below level `profondeur`: from the
// top, at each level down to `profondeur`, the child with the greatest `ordre` of the node taken
// before (of equal ones, the later in `lister_noeuds`). None when a level has no such node.
[[nodiscard]] std::expected<std::optional<std::int64_t>, std::string> point_insertion_import(
    base::Connexion& connexion, std::int64_t profondeur);

// Imports `chapitres` into the open book, on its connection (1 to 5 above); `maintenant_texte`
// dates every row written. Errors: "Ce fichier ne contient aucun texte à importer." / "This file
// contains no text to import." when no chapter has a scene; the file error text.
[[nodiscard]] std::expected<BilanImport, std::string> importer_chapitres(base::Connexion& connexion,
                                                                         const std::vector<ChapitreImporte>& chapitres,
                                                                         std::string_view maintenant_texte);

// `importer`.
void enregistrer_commandes_importation(TableCommandes& table);

}  // namespace korvex
