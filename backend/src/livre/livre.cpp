#include "livre/livre.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <limits>
#include <random>
#include <system_error>
#include <utility>

#include "application/application.hpp"
#include "application/etat.hpp"
#include "application/fichier_neuf.hpp"
#include "application/langue.hpp"
#include "application/plateforme.hpp"
#include "livre/sauvegardes.hpp"
#include "livre/schema.hpp"
#include "manuscrit/invariants.hpp"
#include "application/temps.hpp"
#include "application/texte.hpp"

namespace korvex {
namespace {

std::string texte_remplacement() {
  return bilingue("Impossible de remplacer ce fichier : est-il ouvert ailleurs ?",
                  "This file cannot be replaced: is it open somewhere else?");
}

// An optional goal: absent or null is none.
Lecture<std::optional<std::int64_t>> objectif_optionnel(const Json& v) {
  if (v.is_null()) return std::optional<std::int64_t>{};
  auto n = en_entier(v);
  if (!n) return std::unexpected(n.error());
  return std::optional<std::int64_t>{*n};
}

// ---------------------------------------------------------------------------------------------
// The temporary file beside the book.

// The longest file name most Linux file systems take.
constexpr std::size_t nom_le_plus_long = 255;

// Creates an empty hidden file beside `chemin`, under a name that no other file had
// (".<name>.tmp-xxxxxxxxxxxx"), cut so that it stays within the longest name.
std::expected<fs::path, std::string> creer_temporaire(const fs::path& chemin) {
  constexpr std::size_t ajouts = 1 + 5 + 12;  // ".", ".tmp-" and the random signs
  std::string nom = chemin.filename().native();
  if (nom.size() > nom_le_plus_long - ajouts) nom.resize(nom_le_plus_long - ajouts);
  return creer_fichier_cache(chemin.parent_path(), "." + nom + ".tmp-");
}

bool existe(const fs::path& chemin) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(chemin, ec));
}

// ---------------------------------------------------------------------------------------------
// The content of a new book.

// The book settings: {"objectif_niveau0":…}, compact.
std::string reglages_initiaux(const NouveauLivre& n) {
  Json reglages = Json::object();
  reglages["objectif_niveau0"] = nul_ou(n.objectif_niveau0);
  return ecrire_json(reglages);
}

// Identity, version, both scripts, the `livre` row and the first branch, in one transaction.
// Errors are SQLite's own texts.
base::Res<void> remplir_livre(base::Connexion& connexion, const NouveauLivre& n, const std::string& proprietaire,
                              const std::string& horodatage) {
  return base::en_transaction(connexion, [&]() -> base::Res<void> {
    // Constants of ours, not outside text: pragmas take no parameters.
    const std::string identite = "PRAGMA application_id = " + std::to_string(identifiant_application) + ";" +
                                 "PRAGMA user_version = " + std::to_string(version_format) + ";";
    if (auto ok = connexion.executer(identite); !ok) return ok;
    if (auto ok = connexion.executer(script_schema_1); !ok) return ok;
    if (auto ok = connexion.executer(script_schema_2); !ok) return ok;

    auto livre = connexion.modifier(
        "INSERT INTO livre (id, titre, identifiant, genre, niveaux, objectif_total, reglages, cree_le, "
        "modifie_le, ouvert_par) "
        "VALUES (1, ?1, lower(hex(randomblob(16))), ?2, ?3, ?4, ?5, ?6, ?6, ?7)",
        n.titre, n.genre, std::int64_t(n.chaine.size()), n.objectif_total, reglages_initiaux(n), horodatage,
        proprietaire);
    if (!livre) return std::unexpected(livre.error());

    auto insertion = connexion.preparer(
        "INSERT INTO noeud (parent_id, ordre, niveau, titre, objectif, modifie_le) VALUES (?1, 1, ?2, ?3, ?4, ?5)");
    if (!insertion) return std::unexpected(insertion.error());
    std::optional<std::int64_t> parent;
    for (std::size_t i = 0; i < n.chaine.size(); ++i) {
      insertion->reinitialiser();
      std::optional<std::int64_t> objectif = i == 0 ? n.objectif_niveau0 : std::nullopt;
      if (auto ok = insertion->lier_tout(parent, std::int64_t(i), n.chaine[i], objectif, horodatage); !ok) return ok;
      if (auto ok = insertion->executer(); !ok) return ok;
      parent = connexion.dernier_id();
    }
    return {};
  });
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Reading the argument

Lecture<NouveauLivre> en_nouveau_livre(const Json& v) {
  if (v.is_array()) {
    if (v.size() != 5)
      return std::unexpected("invalid length " + std::to_string(v.size()) +
                             ", expected struct NouveauLivre with 5 elements");
    NouveauLivre n;
    auto titre = en_texte(v[0]);
    if (!titre) return std::unexpected(titre.error());
    auto genre = en_texte(v[1]);
    if (!genre) return std::unexpected(genre.error());
    auto total = objectif_optionnel(v[2]);
    if (!total) return std::unexpected(total.error());
    auto niveau0 = objectif_optionnel(v[3]);
    if (!niveau0) return std::unexpected(niveau0.error());
    auto chaine = en_liste(en_texte)(v[4]);
    if (!chaine) return std::unexpected(chaine.error());
    return NouveauLivre{std::move(*titre), std::move(*genre), *total, *niveau0, std::move(*chaine)};
  }
  return en_record("NouveauLivre", [](const Champs& c) -> Lecture<NouveauLivre> {
    auto titre = c.texte("titre");
    if (!titre) return std::unexpected(titre.error());
    auto genre = c.texte("genre");
    if (!genre) return std::unexpected(genre.error());
    auto total = c.optionnel("objectif_total", en_entier);
    if (!total) return std::unexpected(total.error());
    auto niveau0 = c.optionnel("objectif_niveau0", en_entier);
    if (!niveau0) return std::unexpected(niveau0.error());
    auto chaine = c.requis("chaine", en_liste(en_texte));
    if (!chaine) return std::unexpected(chaine.error());
    return NouveauLivre{std::move(*titre), std::move(*genre), *total, *niveau0, std::move(*chaine)};
  })(v);
}

// ---------------------------------------------------------------------------------------------
// Book information and author

std::expected<InfosLivre, std::string> charger_infos_livre(LivreOuvert& livre) {
  InfosLivre infos;
  infos.chemin = utf8_repare(livre.chemin.native());
  infos.lecture_seule = livre.lecture_seule;
  auto requete = livre.connexion.preparer("SELECT titre, genre, niveaux, objectif_total, auteur FROM livre WHERE id = 1");
  if (!requete) return echec_fichier(requete);
  auto lu = requete->une_ligne([&](base::Instruction& ligne) {
    return ligne.colonnes(infos.titre, infos.genre, infos.niveaux, infos.objectif_total, infos.auteur);
  });
  if (!lu) return echec_fichier(lu);
  // The scenes are the deepest level; a damaged count of levels must not overflow here.
  std::int64_t niveau_scenes =
      infos.niveaux == std::numeric_limits<std::int64_t>::min() ? infos.niveaux : infos.niveaux - 1;
  auto mots = livre.connexion.valeur<std::int64_t>("SELECT COALESCE(SUM(mots), 0) FROM noeud WHERE niveau = ?1",
                                                   niveau_scenes);
  if (!mots) return echec_fichier(mots);
  infos.mots_total = *mots;
  return infos;
}

std::expected<void, std::string> ecrire_auteur(LivreOuvert& livre, std::string_view auteur) {
  if (auto ok = verifier_modifiable(livre); !ok) return ok;
  std::string nom = rogner(auteur);
  if (auto ok = livre.connexion.modifier("UPDATE livre SET auteur = ?1 WHERE id = 1", nom); !ok)
    return echec_fichier(ok);
  return {};
}

std::string proprietaire_ouverture(const Plateforme& plateforme) {
  std::string nom = plateforme.nom_machine();
  if (!est_utf8(nom)) return "cet ordinateur";
  return nom;
}

std::string maintenant(const Plateforme& plateforme) {
  return formater_horodatage(plateforme.maintenant());
}

// ---------------------------------------------------------------------------------------------
// Creating

std::expected<void, std::string> refuser_livre_ouvert(const std::optional<LivreOuvert>& ouvert, const fs::path& chemin) {
  if (ouvert && meme_livre(ouvert->chemin.native(), chemin.native())) return std::unexpected(texte_remplacement());
  return {};
}

std::expected<LivreOuvert, std::string> creer_fichier_livre(const fs::path& chemin, const NouveauLivre& nouveau,
                                                            const std::string& proprietaire,
                                                            const Plateforme& plateforme,
                                                            const std::optional<LivreOuvert>& ouvert) {
  if (nouveau.chaine.empty()) return std::unexpected(bilingue("Structure du livre vide.", "Empty book structure."));
  if (auto ok = refuser_livre_ouvert(ouvert, chemin); !ok) return std::unexpected(ok.error());
  // A path without a file name ("", "dossier/") names no book; SQLite would open a private
  // temporary database for "" and the creation would seem to succeed.
  if (chemin.filename().empty()) return echec_fichier(base::Echec{"unable to open database file"});

  auto temporaire = creer_temporaire(chemin);
  if (!temporaire) {
    // The folder takes no new file: what is at the path cannot be replaced either.
    if (existe(chemin)) return std::unexpected(texte_remplacement());
    return echec_fichier(base::Echec{temporaire.error()});
  }

  // Built whole and closed before it takes the book's name: SQLite names its rollback journal
  // after the file it opened, so the book is opened anew under its own name afterwards.
  auto construit = [&]() -> base::Res<void> {
    auto connexion = base::Connexion::ouvrir(*temporaire, base::Ouverture::lecture_ecriture);
    if (!connexion) return std::unexpected(connexion.error());
    return remplir_livre(*connexion, nouveau, proprietaire, maintenant(plateforme));
  }();  // closed here; a failed transaction was rolled back
  if (!construit) {
    effacer_fichier_cache(*temporaire);
    return echec_fichier(construit);
  }

  if (auto renomme = renommer_en_remplacant(*temporaire, chemin); !renomme) {
    effacer_fichier_cache(*temporaire);
    if (existe(chemin)) return std::unexpected(texte_remplacement());
    return echec_fichier(base::Echec{renomme.error()});
  }
  synchroniser_noms(chemin.parent_path());

  // The complete book is in place from here: a failure to open it leaves it there.
  auto connexion = base::Connexion::ouvrir(chemin, base::Ouverture::lecture_ecriture);
  if (!connexion) return echec_fichier(connexion);
  return LivreOuvert{chemin, std::move(*connexion), false};
}

// ---------------------------------------------------------------------------------------------
// Kinds of book

namespace {

constexpr std::string_view niveaux_roman_fr[] = {"Partie", "Chapitre", "Scène"};
constexpr std::string_view niveaux_roman_en[] = {"Part", "Chapter", "Scene"};
constexpr std::string_view niveaux_nouvelle_fr[] = {"Nouvelle", "Scène"};
constexpr std::string_view niveaux_nouvelle_en[] = {"Story", "Scene"};
constexpr std::string_view niveaux_jeunesse_fr[] = {"Chapitre", "Scène"};
constexpr std::string_view niveaux_jeunesse_en[] = {"Chapter", "Scene"};

constexpr GenreLivre genres[] = {
    {"roman", 80000, false, niveaux_roman_fr, niveaux_roman_en},
    {"nouvelle", 7000, true, niveaux_nouvelle_fr, niveaux_nouvelle_en},
    {"jeunesse", 30000, false, niveaux_jeunesse_fr, niveaux_jeunesse_en},
};

}  // namespace

std::span<const GenreLivre> genres_livre() { return genres; }

const GenreLivre* trouver_genre(std::string_view cle) {
  for (const GenreLivre& g : genres)
    if (g.cle == cle) return &g;
  return nullptr;
}

std::vector<std::string> chaine_initiale(const GenreLivre& genre) {
  std::vector<std::string> chaine;
  auto noms = langue_anglaise() ? genre.niveaux_en : genre.niveaux_fr;
  for (std::string_view nom : noms) chaine.push_back(std::string(nom) + " 1");
  return chaine;
}

NouveauLivre nouveau_livre_par_defaut(const GenreLivre& genre, std::string titre) {
  NouveauLivre n;
  n.titre = std::move(titre);
  n.genre = std::string(genre.cle);
  if (genre.objectif_par_niveau0)
    n.objectif_niveau0 = genre.objectif_defaut;
  else
    n.objectif_total = genre.objectif_defaut;
  n.chaine = chaine_initiale(genre);
  return n;
}

// ---------------------------------------------------------------------------------------------
// Commands

namespace {

// The slot is locked here, after the backups folder is resolved (it takes the settings lock). A
// book that replaces another must be able to back the other up, so without a backups folder
// nothing is created.
Resultat commande_nouveau_livre(Appel& appel, const std::string& chemin, const NouveauLivre& nouveau,
                                const fs::path& dossier) {
  const Plateforme& plateforme = appel.app.plateforme;
  auto emplacement = appel.etat().livre_ouvert.verrouiller();
  auto livre = creer_fichier_livre(chemin, nouveau, proprietaire_ouverture(plateforme), plateforme, *emplacement);
  if (!livre) return std::unexpected(livre.error());
  installer_livre(*emplacement, std::move(*livre), dossier, plateforme);
  assert(invariants::arbre_valide((*emplacement)->connexion) && "a new book's tree is sound");
  auto infos = charger_infos_livre(**emplacement);
  if (!infos) return std::unexpected(infos.error());
  return json_infos_livre(*infos);
}

Resultat commande_infos_livre(Appel&, LivreOuvert& livre) {
  auto infos = charger_infos_livre(livre);
  if (!infos) return std::unexpected(infos.error());
  return json_infos_livre(*infos);
}

Resultat commande_modifier_auteur(Appel&, LivreOuvert& livre, const std::string& auteur) {
  if (auto ok = ecrire_auteur(livre, auteur); !ok) return std::unexpected(ok.error());
  return Json(nullptr);
}

}  // namespace

void enregistrer_commandes_livre(TableCommandes& table) {
  table.declarer<Garde::aucune>("nouveau_livre", commande_nouveau_livre, arg::chemin("chemin"),
                                arg::propre("nouveau", "NouveauLivre", en_nouveau_livre),
                                dossier_sauvegardes_prealable());
  table.declarer<Garde::lecture>("infos_livre", commande_infos_livre);
  table.declarer<Garde::modification>("modifier_auteur", commande_modifier_auteur, arg::texte("auteur"));
}

}  // namespace korvex
