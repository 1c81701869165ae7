#pragma once
// The shell's rules that need no window: what the bridge accepts from the page, which addresses
// belong to the program and which ones the opener may hand to the system, and how the page's
// dialog options are read. Kept apart from GTK so that the suites can run them as tables.
//
// 1. A bridge message is one strict JSON object {"jeton": SECRET, "service": NAME, "corps": VALUE};
//    anything else is refused. The secret is known only to the bridge script, which runs in the
//    main frame of korvex://app/ alone.
// 2. Every answer to the page is one JSON text {"ok": VALUE} or {"erreur": TEXT}; the bridge
//    script turns it into a resolved or rejected promise.
// 3. The program's pages live at korvex://app/ and nowhere else: another host, a port, user
//    information or a path with "." or ".." segments names no page.
// 4. The opener opens http, https, mailto and tel addresses only.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "application/json.hpp"

namespace korvex::coquille {

inline constexpr std::string_view origine_application = "korvex://app";
inline constexpr std::string_view adresse_accueil = "korvex://app/index.html";

// ---------------------------------------------------------------------------------------------
// The bridge.

struct MessagePont {
  std::string service;  // "invoke", "dialogue.open", "fenetre.setTitle", …
  Json corps;           // the service's arguments, as the script sent them
};

// Reads a message text from the bridge script. Refused: not strict JSON, not an object, a
// missing or wrong `jeton`, a `service` that is not a string.
[[nodiscard]] std::expected<MessagePont, std::string> lire_message(std::string_view texte,
                                                                   std::string_view jeton);

[[nodiscard]] std::string reponse_ok(const Json& valeur);
// The same for a value already written as compact JSON text (the dispatcher's answers).
[[nodiscard]] std::string reponse_ok_json(std::string_view valeur_json);
[[nodiscard]] std::string reponse_erreur(std::string_view texte);

// ---------------------------------------------------------------------------------------------
// Addresses.

// Whether the address is a page of the program: "korvex://app/" followed by anything.
[[nodiscard]] bool adresse_application(std::string_view uri);

// The page file that `uri` names, relative to the page folder ("index.html", "i18n/fr.json";
// "" for the root), percent-decoded, without query or fragment; none when the address is not
// under korvex://app/ or its path is not a plain one (empty, "." or ".." segments, a NUL, a
// malformed escape).
[[nodiscard]] std::optional<std::string> chemin_page(std::string_view uri);

// Whether the opener may hand the address to the system: an http, https, mailto or tel address
// (scheme in any case) without blanks or control characters; http and https need a host.
[[nodiscard]] bool adresse_ouvrable(std::string_view url);

// ---------------------------------------------------------------------------------------------
// Dialog options, as the page passes them (see src/commun/pont.js). Absent and null are the same;
// a value of the wrong type is refused with a sentence that names the option.

struct Filtre {
  std::string nom;
  std::vector<std::string> motifs;  // globs that match the extensions in any case
};

struct OptionsOuverture {
  std::optional<std::string> titre;
  bool dossier = false;   // choose a folder instead of files
  bool multiple = false;  // answer a list of paths
  std::optional<std::string> chemin_defaut;
  std::vector<Filtre> filtres;
};

struct OptionsEnregistrement {
  std::optional<std::string> titre;
  std::optional<std::string> chemin_defaut;
  std::vector<Filtre> filtres;
};

enum class GenreMessage { info, avertissement, erreur };

struct OptionsQuestion {
  std::string texte;
  std::optional<std::string> titre;
  std::optional<GenreMessage> genre;  // none: a question
  std::optional<std::string> libelle_ok;
  std::optional<std::string> libelle_annuler;
};

struct OptionsMessage {
  std::string texte;
  std::optional<std::string> titre;
  GenreMessage genre = GenreMessage::info;
};

[[nodiscard]] std::expected<OptionsOuverture, std::string> lire_options_ouverture(const Json& options);
[[nodiscard]] std::expected<OptionsEnregistrement, std::string> lire_options_enregistrement(const Json& options);
// `corps` is {"texte": TEXT, "options": {title, kind, okLabel, cancelLabel}}.
[[nodiscard]] std::expected<OptionsQuestion, std::string> lire_options_question(const Json& corps);
// `corps` is {"texte": TEXT, "options": {title, kind}}.
[[nodiscard]] std::expected<OptionsMessage, std::string> lire_options_message(const Json& corps);

// The glob that matches files ending in "." + `extension` in any case of its ASCII letters:
// "korvex" → "*.[kK][oO][rR][vV][eE][xX]"; "*" → "*". A leading "." or "*." is dropped. None
// for an empty extension or one holding a glob character, a "/" or a NUL.
[[nodiscard]] std::optional<std::string> motif_extension(std::string_view extension);

}  // namespace korvex::coquille
