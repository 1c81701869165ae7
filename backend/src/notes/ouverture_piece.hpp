#pragma once
// Opening an attachment: which ones may be opened, and the copy handed to the desktop.
//
// 1. Only a name whose extension (after its last point, lower-cased) is one of a fixed list of
//    documents, pictures and sounds may be opened; a name without a point never.
// 2. Nor a file that the desktop would run rather than show: its content type, as GIO guesses it
//    from the name and, apart, from the bytes (a program renamed .txt keeps its signature), must
//    not be a program, a shared library, a launcher or a script. The database of content types
//    may be missing: the signatures of programs and scripts are then checked here as well.
// 3. The copy is named "{id} {safe name of the part before the last point}.{extension}", so that
//    two attachments of the same name never share a copy. It is written whole under a hidden
//    name in the attachment folder, readable and writable by the author alone (0600, never
//    executable), then takes its name in place of an earlier copy (a link of that name is
//    replaced, never followed). The folder is made closed to others in the platform's runtime
//    folder, and the copy is made through a descriptor of the very folder that was checked
//    (application/plateforme.hpp): a link swapped in for it after the check leads nowhere.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace korvex {

namespace fs = std::filesystem;

class Plateforme;

// 1 above.
[[nodiscard]] bool extension_ouvrable(std::string_view nom);

// 2 above: whether the desktop would run this file.
[[nodiscard]] bool contenu_executable(std::string_view nom, std::string_view octets);

// The copy's file name by 3 above; `nom` holds a point.
[[nodiscard]] std::string nom_copie(std::int64_t id, std::string_view nom);

// Checks 1 and 2, writes the copy by 3 and asks the platform to open it. Errors: the texts of
// the refusals, "Ouverture impossible : {}" / "Cannot open: {}" and "Ouverture impossible (le
// fichier est-il déjà ouvert ?) : {}" / "Cannot open (is the file already open?): {}".
[[nodiscard]] std::expected<void, std::string> ouvrir_copie(const Plateforme& plateforme, std::int64_t id,
                                                            std::string_view nom, std::string_view octets);

}  // namespace korvex
