#include "essais.hpp"

#include <cstdlib>
#include <future>

#include "demarrage.hpp"
#include <fstream>
#include <iterator>
#include <sstream>

namespace korvex::essais {

DossierTemporaire::DossierTemporaire() {
  std::string modele = (fs::temp_directory_path() / "korvex-essai-XXXXXX").string();
  if (mkdtemp(modele.data()) == nullptr) std::abort();
  chemin_ = modele;
}

DossierTemporaire::~DossierTemporaire() {
  std::error_code ec;
  // Tests may have closed folders to the owner; open them again so they can go.
  for (auto it = fs::recursive_directory_iterator(chemin_, ec); !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
    if (it->is_directory(ec) && !it->is_symlink(ec)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(chemin_, ec);
}

TempsLocal heure(const std::string& texte) {
  auto t = lire_heure_locale(texte);
  if (!t) std::abort();
  return *t;
}

void ecrire_fichier(const fs::path& chemin, const std::string& contenu) {
  fs::create_directories(chemin.parent_path());
  std::ofstream f(chemin, std::ios::binary | std::ios::trunc);
  f << contenu;
}

std::string lire_fichier(const fs::path& chemin) {
  std::ifstream f(chemin, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

PlateformeEssai::PlateformeEssai(const fs::path& racine)
    : configuration(racine / "config"),
      donnees(racine / "donnees"),
      pieces(racine / "exec" / "Korvex" / "pieces"),
      documents(racine / "Documents"),
      horloge(heure("2025-03-14T09:05:30")) {}

ApplicationEssai::ApplicationEssai() { preparer_application(app); }

ApplicationEssai::~ApplicationEssai() { std::set_terminate(ancien_gestionnaire); }

Reponse ApplicationEssai::appeler(const std::string& nom, Json arguments) {
  std::promise<Reponse> promesse;
  auto reponse = promesse.get_future();
  bool connue = gestionnaire_commandes(
      app, Requete{nom, std::move(arguments), false, [&](Reponse r) { promesse.set_value(std::move(r)); }});
  if (!connue) return std::unexpected(commande_inconnue(nom));
  return reponse.get();
}

}  // namespace korvex::essais
