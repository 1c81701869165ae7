#pragma once
// The shell's script in the page (pont_natif.js, carried in the program): it defines
// `window.korvex` (shape in src/commun/pont.js) before any page script runs, in the main frame of
// korvex://app/ only.
//
// 1. Every call goes to the native side as one JSON text through the script message handler
//    `korvex` (with reply), carrying the run's secret; the answer comes back as one JSON text
//    {"ok": …} or {"erreur": …} and settles the call's promise.
// 2. The secret lives only in the script's closure: a frame where the script did not run
//    cannot make a message the native side accepts.
// 3. The native side reaches the page through `window.__korvexRecevoir(cle, nature, nom, charge)`
//    (non-writable, non-configurable), called with its arguments as values, never as script
//    text: `nature` "evenement" delivers the event `nom` whose JSON payload is `charge`;
//    "fermeture" runs the close-request handlers. It answers true when the call was accepted.

#include <string>
#include <string_view>

namespace korvex::coquille {

// The name of the script message handler.
inline constexpr const char* nom_gestionnaire_pont = "korvex";

// The script's source with `jeton` (letters and digits) as its secret.
[[nodiscard]] std::string source_script_pont(std::string_view jeton);

}  // namespace korvex::coquille
