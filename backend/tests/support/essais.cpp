/*
 * Builds and drives a whole application on real files in a temporary folder, so that a test can
 * send a command and then check the book file itself. A command goes from the fixture, which adds
 * the book's path, to the application wrapper, which waits for the dispatcher's answer. The free
 * functions open their own connection on a path, while the fixture's reads and writes use the
 * connection in the application's slot, which must hold a book first. Language, creation mask and
 * failure handler outlive a test's objects, so destructors or TearDown put them back.
 */
#include "essais.hpp"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <future>
#include <iterator>
#include <sstream>
#include <system_error>

#include "application/demarrage.hpp"
#include "application/langue.hpp"
#include "livre/livre.hpp"

namespace korvex::essais {

// mkdtemp creates the folder and writes its final name over the X's, so it needs a mutable buffer,
// and the path is taken only afterwards.
DossierTemporaire::DossierTemporaire() {
  std::string modele = (fs::temp_directory_path() / "korvex-essai-XXXXXX").string();
  if (mkdtemp(modele.data()) == nullptr) std::abort();
  chemin_ = modele;
}

DossierTemporaire::~DossierTemporaire() {
  // Every call that takes this code reports failure through it instead of throwing, since an
  // exception leaving a destructor would end the program.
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

// A key given twice keeps its last value.
Json objet(std::vector<std::pair<std::string, Json>> champs) {
  Json o = Json::object();
  for (auto& [cle, valeur] : champs) o[cle] = std::move(valeur);
  return o;
}

Json description_livre(const std::string& titre, const std::string& genre, std::vector<std::string> chaine) {
  return objet({{"titre", titre}, {"genre", genre}, {"chaine", std::move(chaine)}});
}

// The end sets French rather than the previous language, so these values do not nest: when an
// inner one ends, the outer one is left in French.
LangueAnglaise::LangueAnglaise() { definir_langue("en"); }
LangueAnglaise::~LangueAnglaise() { definir_langue("fr"); }

std::string controle_rapide(const fs::path& chemin) {
  auto c = base::Connexion::ouvrir(chemin, base::Ouverture::lecture_seule);
  if (!c) return c.error().message;
  auto etat = c->valeur<std::string>("PRAGMA quick_check");
  return etat ? *etat : etat.error().message;
}

// The checks are EXPECT_ because ASSERT_ cannot be used in a function that returns a value; on a
// failed opening, value() is what stops the test.
base::Connexion lire_livre(const fs::path& chemin) {
  auto c = base::Connexion::ouvrir(chemin, base::Ouverture::lecture_seule);
  EXPECT_TRUE(c) << chemin << ": " << c.error();
  if (c) {
    auto etat = c->valeur<std::string>("PRAGMA quick_check");
    EXPECT_EQ(etat ? *etat : etat.error().message, "ok") << chemin;
  }
  return std::move(c).value();
}

base::Connexion ouvrir_en_lecture(const fs::path& chemin) {
  return base::Connexion::ouvrir(chemin, base::Ouverture::lecture_seule).value();
}

// A fatal failure returns from this function only; the caller goes on unless it wraps the call in
// ASSERT_NO_FATAL_FAILURE.
void executer(const fs::path& chemin, const std::string& sql) {
  auto c = base::Connexion::ouvrir(chemin, base::Ouverture::lecture_ecriture).value();
  auto ok = c.executer(sql);
  ASSERT_TRUE(ok) << ok.error();
}

// The inner optional lets a NULL holder come back as none, while a failed read throws from
// value().
std::optional<std::string> tenu_par(const fs::path& chemin) {
  return ouvrir_en_lecture(chemin)
      .valeur<std::optional<std::string>>("SELECT ouvert_par FROM livre WHERE id = 1")
      .value();
}

// The four parent_path calls climb from this file to backend/tests/support, backend/tests,
// backend, then the folder above it.
fs::path fixtures_livres() {
  if (const char* d = std::getenv("KORVEX_FIXTURES")) return fs::path(d) / "livres";
  // Run by hand rather than by ctest: the folder next to the sources (this file is in
  // backend/tests/support/).
  return fs::path(__FILE__).parent_path().parent_path().parent_path().parent_path() / "tests" / "fixtures" /
         "livres";
}

fs::path poser_livre(const std::string& fixture, const fs::path& chemin) {
  fs::create_directories(chemin.parent_path());
  fs::copy_file(fixtures_livres() / fixture, chemin, fs::copy_options::overwrite_existing);
  return chemin;
}

std::set<std::string> noms_dans(const fs::path& dossier) {
  std::set<std::string> noms;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dossier, ec)) noms.insert(e.path().filename().string());
  return noms;
}

std::optional<unsigned> mode_de(const fs::path& chemin) {
  struct stat s {};
  if (lstat(chemin.c_str(), &s) != 0) return std::nullopt;
  // The mask drops the file type and keeps the permission, set-id and sticky bits: 0100600 gives
  // 0600.
  return s.st_mode & 07777;
}

// umask answers the mask it replaces, so one call both sets the new one and saves the old.
MasqueCreation::MasqueCreation(unsigned masque) : ancien_(umask(masque)) {}
MasqueCreation::~MasqueCreation() { umask(ancien_); }

// Only paths are set here, no folder is created; the clock stands still until the test assigns it.
PlateformeEssai::PlateformeEssai(const fs::path& racine)
    : configuration(racine / "config"),
      donnees(racine / "donnees"),
      pieces(racine / "exec" / "Korvex" / "pieces"),
      documents(racine / "Documents"),
      horloge(heure("2025-03-14T09:05:30")) {}

// The members are built first, in declaration order, so the old failure handler is already saved
// when the set-up replaces it.
ApplicationEssai::ApplicationEssai() { preparer_application(app); }

// This body runs before the members are destroyed, so the handler is back before the temporary
// folder goes.
ApplicationEssai::~ApplicationEssai() { std::set_terminate(ancien_gestionnaire); }

// The callback holds the local promise by reference, which works because this call blocks until
// the answer is set.
Reponse ApplicationEssai::appeler(const std::string& nom, Json arguments) {
  std::promise<Reponse> promesse;
  auto reponse = promesse.get_future();
  bool connue = gestionnaire_commandes(
      app, Requete{nom, std::move(arguments), false, [&](Reponse r) { promesse.set_value(std::move(r)); }});
  // This return must come before get(): with no command to answer, the wait would never end.
  if (!connue) return std::unexpected(commande_inconnue(nom));
  return reponse.get();
}

Reponse ApplicationEssai::nouveau_livre(const fs::path& chemin, const Json& nouveau) {
  return appeler("nouveau_livre", objet({{"chemin", chemin.string()}, {"nouveau", nouveau}}));
}

// The file is opened before the slot is touched, so a failed opening leaves the book already there
// in place.
void ApplicationEssai::placer_livre(const fs::path& chemin, bool lecture_seule) {
  auto c = base::Connexion::ouvrir(chemin, lecture_seule ? base::Ouverture::lecture_seule
                                                         : base::Ouverture::lecture_ecriture);
  ASSERT_TRUE(c) << chemin << ": " << c.error();
  *app.etat->livre_ouvert.verrouiller() = LivreOuvert{chemin, std::move(*c), lecture_seule};
}

LivreOuvert creer_roman(const fs::path& chemin, const Plateforme& plateforme) {
  fs::create_directories(chemin.parent_path());
  return creer_fichier_livre(chemin, nouveau_livre_par_defaut(*trouver_genre("roman"), "Roman"),
                             proprietaire_ouverture(plateforme), plateforme, std::nullopt)
      .value();
}

// The application is declared before the path, so its folder exists when the path is built from
// it.
LivreEssai::LivreEssai(const fs::path& fichier) : chemin(essai.dossier / fichier) {}

void LivreEssai::TearDown() { definir_langue("fr"); }

void LivreEssai::creer_livre(const Json& nouveau) {
  fs::create_directories(chemin.parent_path());
  auto r = essai.nouveau_livre(chemin, nouveau);
  ASSERT_TRUE(r) << r.error();
}

void LivreEssai::creer_livre(const std::string& titre, const std::string& genre, std::vector<std::string> chaine) {
  creer_livre(description_livre(titre, genre, std::move(chaine)));
}

void LivreEssai::rouvrir(bool lecture_seule) { essai.placer_livre(chemin, lecture_seule); }

// The arguments are copied after the path, so one named "chemin" replaces the fixture's own.
Reponse LivreEssai::appeler(const std::string& nom, const Json& arguments) {
  Json tout = objet({{"chemin", chemin.string()}});
  for (auto& [cle, v] : arguments.items()) tout[cle] = v;
  return essai.appeler(nom, std::move(tout));
}

// Successive calls share the slot's connection, so a transaction can span them: a test may send
// BEGIN, insert its rows, then send COMMIT.
void LivreEssai::executer(const std::string& sql) {
  avec_connexion([&](base::Connexion& c) {
    auto ok = c.executer(sql);
    ASSERT_TRUE(ok) << sql << ": " << ok.error();
  });
}

}  // namespace korvex::essais
