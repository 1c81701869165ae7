#include "application/config.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <system_error>

#include "application/application.hpp"
#include "application/commandes.hpp"
#include "application/etat.hpp"
#include "application/fichier_neuf.hpp"
#include "application/json.hpp"
#include "application/langue.hpp"
#include "application/plateforme.hpp"
#include "application/temps.hpp"
#include "application/texte.hpp"

namespace korvex {
namespace {

constexpr const char* nom_fichier_config = "config.json";
constexpr const char* nom_fichier_temporaire = "config.json.tmp";

// ---------------------------------------------------------------------------------------------
// Reading

// The whole content of a regular file, or none when it cannot be read. Anything else of that
// name (a folder, a pipe that would block) counts as unreadable: it is left where it is.
std::optional<std::string> lire_octets(const fs::path& chemin) {
  Descripteur fd(::open(chemin.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) return std::nullopt;
  struct stat proprietes {};
  if (::fstat(fd.get(), &proprietes) != 0 || !S_ISREG(proprietes.st_mode)) return std::nullopt;
  std::string contenu;
  char tampon[8192];
  for (;;) {
    ssize_t lu = ::read(fd.get(), tampon, sizeof tampon);
    if (lu < 0 && errno == EINTR) continue;
    if (lu < 0) return std::nullopt;
    if (lu == 0) return contenu;
    contenu.append(tampon, static_cast<size_t>(lu));
  }
}

// The three keys, typed; any other key is skipped. None when the text is not such an object.
// The JSON reader already refuses a key given twice and anything after the value. It would also
// skip a leading byte order mark, which is not white space in JSON: refused here.
std::optional<Config> analyser_config(std::string_view texte) {
  if (texte.starts_with("\xEF\xBB\xBF")) return std::nullopt;
  auto lu = lire_json(texte);
  if (!lu || !lu->is_object()) return std::nullopt;
  const Json& objet = *lu;
  Config config;
  if (auto it = objet.find("dossier_sauvegardes"); it != objet.end()) {
    // A folder holding U+0000 cannot be named to the system (its name would stop there, at
    // another folder): unusable, so the default one, and the file is not damaged for that.
    if (it->is_string()) {
      if (!contient_nul(it->get_ref<const std::string&>()))
        config.dossier_sauvegardes = it->get<std::string>();
    } else if (!it->is_null()) {
      return std::nullopt;
    }
  }
  if (auto it = objet.find("conseil_disque_vu"); it != objet.end()) {
    if (!it->is_boolean()) return std::nullopt;
    config.conseil_disque_vu = it->get<bool>();
  }
  if (auto it = objet.find("verifier_mises_a_jour"); it != objet.end()) {
    if (it->is_boolean()) config.verifier_mises_a_jour = it->get<bool>();
    else if (!it->is_null()) return std::nullopt;
  }
  return config;
}

// Moves an unparsable file aside so that the next save does not destroy what the author may
// want to recover. A failure leaves it in place: the defaults are used either way.
void mettre_de_cote(const fs::path& dossier, const fs::path& fichier, const Plateforme& plateforme) {
  std::string horodatage = formater_heure(plateforme.maintenant(), "%Y%m%d-%H%M%S");
  std::error_code ignore;
  fs::rename(fichier, dossier / ("config.abime-" + horodatage + ".json"), ignore);
}

// ---------------------------------------------------------------------------------------------
// Writing

std::string texte_json(const std::string& valeur) {
  return Json(valeur).dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string booleen_json(bool valeur) { return valeur ? "true" : "false"; }

std::string echec_enregistrement(const std::string& message) {
  return bilingue("Réglage non enregistré : ", "Setting not saved: ") + message;
}

// ---------------------------------------------------------------------------------------------
// Commands

Resultat commande_dossier_livres(Appel& appel) {
  auto dossier = dossier_livres_defaut(appel.app.plateforme);
  if (!dossier) return std::unexpected(dossier.error());
  return Json(utf8_repare(dossier->string()));
}

Resultat commande_verifier_mises_a_jour(Appel& appel, std::optional<bool> actif) {
  auto config = appel.etat().config.verrouiller();
  // Not chosen yet counts as checking.
  if (!actif) return Json(config->verifier_mises_a_jour.value_or(true));
  // Kept in memory even when the write fails: a later successful write saves it.
  config->verifier_mises_a_jour = *actif;
  if (auto ecrit = ecrire_config(appel.app.plateforme.dossier_configuration(), *config); !ecrit)
    return std::unexpected(ecrit.error());
  return Json(*actif);
}

}  // namespace

Config lire_config(const fs::path& dossier, const Plateforme& plateforme) {
  const fs::path fichier = dossier / nom_fichier_config;
  auto octets = lire_octets(fichier);
  // Missing, unreadable or in another encoding: nothing to recover, nothing to move.
  if (!octets || !est_utf8(*octets)) return Config{};
  if (auto config = analyser_config(*octets)) return *config;
  mettre_de_cote(dossier, fichier, plateforme);
  return Config{};
}

std::string texte_config(const Config& config) {
  std::string dossier = config.dossier_sauvegardes ? texte_json(*config.dossier_sauvegardes) : "null";
  std::string verifier =
      config.verifier_mises_a_jour ? booleen_json(*config.verifier_mises_a_jour) : "null";
  return "{\n"
         "  \"dossier_sauvegardes\": " + dossier + ",\n"
         "  \"conseil_disque_vu\": " + booleen_json(config.conseil_disque_vu) + ",\n"
         "  \"verifier_mises_a_jour\": " + verifier + "\n"
         "}";
}

std::expected<void, std::string> ecrire_config(const fs::path& dossier, const Config& config) {
  std::error_code ec;
  fs::create_directories(dossier, ec);
  if (ec) return std::unexpected(echec_enregistrement(ec.message()));
  const fs::path temporaire = dossier / nom_fichier_temporaire;
  if (auto ecrit = ecrire_durablement(temporaire, texte_config(config)); !ecrit)
    return std::unexpected(echec_enregistrement(ecrit.error()));
  // The temporary file stays behind on failure; the next write empties it again.
  if (auto renomme = renommer_en_remplacant(temporaire, dossier / nom_fichier_config); !renomme)
    return std::unexpected(echec_enregistrement(renomme.error()));
  // The rename itself must survive a power cut; the file is in place either way.
  synchroniser_noms(dossier);
  return {};
}

std::expected<fs::path, std::string> dossier_livres_defaut(const Plateforme& plateforme) {
  auto documents = plateforme.dossier_documents();
  if (!documents)
    return std::unexpected(bilingue("Dossier Documents introuvable.", "Documents folder not found."));
  fs::path dossier = *documents / "Korvex";
  std::error_code ec;
  fs::create_directories(dossier, ec);
  if (ec) {
    std::string chemin = utf8_repare(dossier.string());
    return std::unexpected(bilingue("Impossible de créer " + chemin + " : ", "Cannot create " + chemin + ": ") +
                           ec.message());
  }
  return dossier;
}

void enregistrer_commandes_config(TableCommandes& table) {
  table.declarer<Garde::aucune>("dossier_livres", commande_dossier_livres);
  table.declarer<Garde::aucune>("verifier_mises_a_jour", commande_verifier_mises_a_jour,
                                arg::booleen_optionnel("actif"));
}

}  // namespace korvex
