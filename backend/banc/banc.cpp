/*
 * Turns each JSON request line into one JSON answer line and holds the system state that a test
 * can set. A line is parsed, then goes either to the dispatcher, where the calling thread blocks
 * until the command answers, or to a bench control. Controls change `PlateformeBanc`, which the
 * core reads back through the platform interface, so its settable fields are guarded by one mutex.
 * Events and answers leave through the same `Sortie`, whose own mutex keeps their lines from
 * mixing.
 */
#include "banc.hpp"

#include <future>
#include <istream>
#include <ostream>

#include "application/demarrage.hpp"
#include "livre/livre_ouvert.hpp"

namespace korvex::banc {
namespace {

std::string ligne_erreur(std::string_view texte) { return texte_erreur(texte); }

std::string ligne_ok_nul() { return texte_reponse(Reponse("null")); }

// Runs one command through the dispatcher exactly as the page would, and waits for its answer.
std::string commande(Application& app, const Json& requete) {
  // `traiter_ligne` has already checked that "cmd" is present; only its type is still in doubt.
  const Json& nom = requete["cmd"];
  if (!nom.is_string()) return ligne_erreur("\"cmd\" must be a string");
  Json arguments = requete.contains("args") ? requete["args"] : Json(nullptr);
  std::promise<Reponse> promesse;
  auto reponse = promesse.get_future();
  // The callback holds `promesse` by reference, so this frame has to stay until the answer is set:
  // `get()` below does that waiting. An unknown name returns before `get()`, which would otherwise
  // block. The `false` marks a call without raw bytes.
  bool connue = gestionnaire_commandes(
      app, Requete{nom.get<std::string>(), std::move(arguments), false,
                   [&promesse](Reponse r) { promesse.set_value(std::move(r)); }});
  if (!connue) return ligne_erreur(commande_inconnue(nom.get<std::string>()));
  return texte_reponse(reponse.get());
}

// A missing key is an error rather than a null, so a misspelt request cannot unfreeze the clock by
// accident.
std::string controle_horloge(PlateformeBanc& plateforme, const Json& requete) {
  auto it = requete.find("maintenant");
  if (it == requete.end()) return ligne_erreur("\"maintenant\" is required");
  if (it->is_null()) {
    plateforme.figer_horloge(std::nullopt);
    return ligne_ok_nul();
  }
  // A wrong type and an unreadable time both end as none here. Null had to be handled above,
  // because passing none to `figer_horloge` means the real clock.
  auto t = it->is_string() ? lire_heure_locale(it->get<std::string>()) : std::nullopt;
  if (!t) return ligne_erreur("\"maintenant\" must be null or \"YYYY-MM-DDTHH:MM:SS[.fff]\"");
  plateforme.figer_horloge(t);
  return ligne_ok_nul();
}

std::string controle_machine(PlateformeBanc& plateforme, const Json& requete) {
  auto it = requete.find("nom");
  if (it == requete.end() || !it->is_string()) return ligne_erreur("\"nom\" must be a string");
  plateforme.definir_machine(it->get<std::string>());
  return ligne_ok_nul();
}

// {"banc": "ouvertures"}: the files opened so far, [{"chemin": PATH}, …] in order.
std::string controle_ouvertures(PlateformeBanc& plateforme) {
  Json liste = Json::array();
  // `ouvertures()` gives a copy, so the list is built without holding the platform's lock. Failed
  // openings are in it too, and a file asked for twice appears twice.
  for (const fs::path& f : plateforme.ouvertures()) {
    Json ouverture = Json::object();
    ouverture["chemin"] = f.string();
    liste.push_back(std::move(ouverture));
  }
  return texte_reponse(Reponse(ecrire_json(liste)));
}

// {"banc": "echec-ouverture", "texte": TEXT or null}.
std::string controle_echec_ouverture(PlateformeBanc& plateforme, const Json& requete) {
  auto it = requete.find("texte");
  if (it == requete.end() || !(it->is_null() || it->is_string())) return ligne_erreur("\"texte\" must be null or a string");
  // An empty string still counts as a failure text; only null brings success back.
  plateforme.faire_echouer_ouvertures(it->is_null() ? std::nullopt : std::optional(it->get<std::string>()));
  return ligne_ok_nul();
}

std::string controle_second_lancement(Application& app, const Json& requete) {
  auto args = requete.find("args");
  auto dossier = requete.find("dossier");
  if (args == requete.end() || !args->is_array() || dossier == requete.end() || !dossier->is_string())
    return ligne_erreur("\"args\" must be a list of strings and \"dossier\" a string");
  std::vector<std::string> arguments;
  // The whole list is checked before the core is called: ["a", 3] answers an error and launches
  // nothing.
  for (const Json& a : *args) {
    if (!a.is_string()) return ligne_erreur("\"args\" must be a list of strings");
    arguments.push_back(a.get<std::string>());
  }
  rappel_instance_unique(app, arguments, dossier->get<std::string>());
  return ligne_ok_nul();
}

std::string controle(Application& app, PlateformeBanc& plateforme, const Json& requete) {
  const Json& nom = requete.at("banc");
  if (nom == "horloge") return controle_horloge(plateforme, requete);
  if (nom == "machine") return controle_machine(plateforme, requete);
  if (nom == "second-lancement") return controle_second_lancement(app, requete);
  if (nom == "ouvertures") return controle_ouvertures(plateforme);
  if (nom == "echec-ouverture") return controle_echec_ouverture(plateforme, requete);
  if (nom == "fermeture-fenetre") {
    sur_evenement_fenetre(app, EvenementFenetre::detruite);
    return ligne_ok_nul();
  }
  // `nom` may be of any JSON type, since the comparisons above are simply false for a non-string.
  // {"banc": 5} ends here as "unknown bench control 5".
  return ligne_erreur("unknown bench control " + (nom.is_string() ? nom.get<std::string>() : ecrire_json(nom)));
}

}  // namespace

std::string texte_erreur(std::string_view texte) {
  Json ligne = Json::object();
  ligne["erreur"] = texte;
  return ecrire_json(ligne);
}

std::string texte_reponse(const Reponse& reponse) {
  // The value is already JSON text and is inserted as it stands: "null" gives {"ok":null}. An
  // error is plain text, so it goes through the JSON writer to be quoted and escaped.
  return reponse ? "{\"ok\":" + *reponse + "}" : texte_erreur(reponse.error());
}

std::string traiter_controle(Application& app, PlateformeBanc& plateforme, const Json& controle_json) {
  // The HTTP mode passes any JSON value it has read, so the shape is checked here, before
  // `controle` calls `at("banc")`.
  if (!controle_json.is_object() || !controle_json.contains("banc"))
    return ligne_erreur("a bench control is a JSON object holding \"banc\"");
  return controle(app, plateforme, controle_json);
}

std::string PlateformeBanc::nom_machine() const {
  std::lock_guard verrou(mutex_);
  return machine_;
}

TempsLocal PlateformeBanc::maintenant() const {
  std::lock_guard verrou(mutex_);
  // A frozen clock does not advance: each call gives the same time until the next control.
  return horloge_ ? *horloge_ : PlateformeSysteme::maintenant();
}

void PlateformeBanc::definir_machine(std::string nom) {
  std::lock_guard verrou(mutex_);
  machine_ = std::move(nom);
}

void PlateformeBanc::figer_horloge(std::optional<TempsLocal> t) {
  std::lock_guard verrou(mutex_);
  horloge_ = t;
}

std::expected<void, std::string> PlateformeBanc::ouvrir_fichier(const fs::path& fichier) const {
  std::lock_guard verrou(mutex_);
  // Recorded before the failure is looked at, so an opening that is made to fail is listed as
  // well.
  ouvertures_.push_back(fichier);
  if (echec_ouverture_) return std::unexpected(*echec_ouverture_);
  return {};
}

std::vector<fs::path> PlateformeBanc::ouvertures() const {
  std::lock_guard verrou(mutex_);
  return ouvertures_;
}

void PlateformeBanc::faire_echouer_ouvertures(std::optional<std::string> texte) {
  std::lock_guard verrou(mutex_);
  echec_ouverture_ = std::move(texte);
}

void Sortie::ecrire(const std::string& ligne) {
  std::lock_guard verrou(mutex_);
  // Flushed at each line, because a client may wait for this answer before it sends its next
  // request.
  flux_ << ligne << '\n' << std::flush;
}

void CoquilleBanc::emettre(std::string_view nom, const Json& charge) {
  Json ligne = Json::object();
  ligne["evenement"] = nom;
  ligne["charge"] = charge;
  sortie_.ecrire(ecrire_json(ligne));
}

std::string traiter_ligne(Application& app, PlateformeBanc& plateforme, std::string_view ligne) {
  auto requete = lire_json(ligne);
  if (!requete) return ligne_erreur(requete.error());
  if (!requete->is_object()) return ligne_erreur("a request is a JSON object");
  // "banc" is tested first: a line holding both keys runs as a control and its "cmd" is ignored.
  if (requete->contains("banc")) return traiter_controle(app, plateforme, *requete);
  if (requete->contains("cmd")) return commande(app, *requete);
  return ligne_erreur("a request holds \"cmd\" or \"banc\"");
}

void boucle_stdio(Application& app, PlateformeBanc& plateforme, std::istream& entree, Sortie& sortie) {
  std::string ligne;
  while (std::getline(entree, ligne)) {
    // With CRLF input, `getline` leaves the '\r'. Removing it first also lets a bare "\r\n" count
    // as blank, and blank lines get no answer.
    if (ligne.ends_with('\r')) ligne.pop_back();
    if (ligne.find_first_not_of(" \t") == std::string::npos) continue;  // blank lines separate nothing
    sortie.ecrire(traiter_ligne(app, plateforme, ligne));
  }
}

}  // namespace korvex::banc
