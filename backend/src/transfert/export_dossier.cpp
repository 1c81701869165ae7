#include "transfert/export_dossier.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "application/application.hpp"
#include "application/fichier_neuf.hpp"
#include "application/langue.hpp"
#include "application/nom_fichier.hpp"
#include "application/texte.hpp"
#include "bible/elements.hpp"
#include "bible/personnages.hpp"
#include "livre/livre.hpp"
#include "manuscrit/noeuds.hpp"
#include "notes/notes.hpp"
#include "notes/pieces.hpp"

namespace korvex {

std::string echapper_texte_export(std::string_view texte) {
  std::string echappe;
  echappe.reserve(texte.size());
  for (char c : texte) {
    if (std::string_view("#*>[\\]_`").find(c) != std::string_view::npos) echappe += '\\';
    echappe += c;
  }
  return echappe;
}

std::string nom_export(std::string_view titre) {
  std::string nom = nom_fichier_sur(titre);
  // `nom_fichier_sur` trims points at the ends before it cuts, not after: the cut may expose one.
  // It never leaves a name made only of points and spaces, so something always remains.
  while (!nom.empty() && (nom.back() == '.' || nom.back() == ' ')) nom.pop_back();
  return nom;
}

std::string cle_nom(std::string_view nom) {
  UErrorCode statut = U_ZERO_ERROR;
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(statut);
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(statut);
  if (U_FAILURE(statut)) return std::string(nom);
  // Decomposed first, so that folding sees the base letter of "É" whichever way it was written;
  // composed again after, as folding may leave a sequence that composes.
  icu::UnicodeString texte = nfd->normalize(icu::UnicodeString::fromUTF8(nom), statut);
  texte.foldCase(U_FOLD_CASE_DEFAULT);
  texte = nfc->normalize(texte, statut);
  if (U_FAILURE(statut)) return std::string(nom);
  std::string cle;
  texte.toUTF8String(cle);
  return cle;
}

bool contient_nom_sans_casse(const NomsPris& noms, std::string_view nom) { return noms.contains(cle_nom(nom)); }

std::string nom_unique(NomsPris& noms, std::string_view voulu) {
  const std::string sur = nom_export(voulu);
  std::string nom = sur;
  for (int n = 2; contient_nom_sans_casse(noms, nom); ++n) nom = sur + " (" + std::to_string(n) + ")";
  noms.insert(cle_nom(nom));
  return nom;
}

std::string erreur_export(const fs::path& chemin, std::string_view systeme) {
  return bilingue("Export impossible (" + chemin.string() + ") : ", "Export failed (" + chemin.string() + "): ") +
         std::string(systeme);
}

namespace {

// ---------------------------------------------------------------------------------------------
// The folder being written: its hidden temporary root, and the root it will have once renamed,
// which the error texts name, as that is the folder the author asked for.

class Chantier {
 public:
  Chantier(fs::path temporaire, fs::path final) : temporaire_(std::move(temporaire)), final_(std::move(final)) {}
  // Removes the temporary folder unless it took its final name (1 in the header).
  ~Chantier() {
    if (!livre_) {
      std::error_code ignore;
      fs::remove_all(temporaire_, ignore);
    }
  }
  Chantier(const Chantier&) = delete;
  Chantier& operator=(const Chantier&) = delete;

  fs::path reel(const fs::path& relatif) const { return relatif.empty() ? temporaire_ : temporaire_ / relatif; }
  fs::path montre(const fs::path& relatif) const { return relatif.empty() ? final_ : final_ / relatif; }
  std::string erreur(const fs::path& relatif, std::string_view systeme) const {
    return erreur_export(montre(relatif), systeme);
  }

  std::expected<void, std::string> creer_dossier(const fs::path& relatif) const {
    // Never merged with what is there: the export's own names never meet (3 in the header).
    if (::mkdir(reel(relatif).c_str(), 0777) != 0) return std::unexpected(erreur(relatif, message_errno(errno)));
    return {};
  }

  // The temporary folder takes its name: the first of `candidats` that nothing holds.
  template <class Candidats>
  std::expected<fs::path, std::string> livrer(Candidats&& candidat) {
    for (int n = 1;; ++n) {
      fs::path nom = candidat(n);
      auto pris = renommer_sans_remplacer(temporaire_, nom);
      if (!pris) return std::unexpected(erreur_export(nom, pris.error()));
      if (*pris) {
        livre_ = true;
        synchroniser_noms(nom.parent_path());
        return nom;
      }
    }
  }

 private:
  fs::path temporaire_;
  fs::path final_;
  bool livre_ = false;
};

// What a file holds: text, which must read as UTF-8, or the bytes of an attached file.
enum class Contenu { texte, octets };

// A file of the export written as it comes, through a buffer, so that a long text never has to be
// gathered before it is written. Its errors name `nomme`, the file itself unless said otherwise.
class FichierExport {
 public:
  static std::expected<FichierExport, std::string> ouvrir(const Chantier& chantier, const fs::path& relatif,
                                                          Contenu contenu = Contenu::texte,
                                                          std::optional<fs::path> nomme = std::nullopt) {
    fs::path nom_erreur = nomme.value_or(relatif);
    // O_EXCL: no file of the export ever replaces another.
    int fd = ::open(chantier.reel(relatif).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return std::unexpected(chantier.erreur(nom_erreur, message_errno(errno)));
    return FichierExport(chantier, std::move(nom_erreur), contenu, fd);
  }

  // `octets` is a whole piece (a heading, a scene text…), so a repair never splits a character.
  std::expected<void, std::string> ajouter(std::string_view octets) {
    // A damaged book may hold bytes that are not UTF-8: the text file must still open as UTF-8.
    if (contenu_ == Contenu::texte && !est_utf8(octets))
      tampon_ += utf8_repare(octets);
    else
      tampon_ += octets;
    if (tampon_.size() >= taille_tampon) return vider();
    return {};
  }

  std::expected<void, std::string> fermer() {
    if (auto ok = vider(); !ok) return ok;
    if (fd_->fermer() != 0) return std::unexpected(chantier_->erreur(relatif_, message_errno(errno)));
    return {};
  }

 private:
  static constexpr std::size_t taille_tampon = 1 << 16;

  FichierExport(const Chantier& chantier, fs::path relatif, Contenu contenu, int fd)
      : chantier_(&chantier), relatif_(std::move(relatif)), contenu_(contenu), fd_(std::make_unique<Descripteur>(fd)) {}

  std::expected<void, std::string> vider() {
    if (tampon_.empty()) return {};
    if (auto ok = ecrire_tout(fd_->get(), tampon_); !ok) return std::unexpected(chantier_->erreur(relatif_, ok.error()));
    tampon_.clear();
    return {};
  }

  const Chantier* chantier_;
  fs::path relatif_;
  Contenu contenu_;
  std::unique_ptr<Descripteur> fd_;
  std::string tampon_;
};

std::expected<void, std::string> ecrire_fichier_export(const Chantier& chantier, const fs::path& relatif,
                                                       std::string_view octets, Contenu contenu = Contenu::texte,
                                                       std::optional<fs::path> nomme = std::nullopt) {
  auto fichier = FichierExport::ouvrir(chantier, relatif, contenu, std::move(nomme));
  if (!fichier) return std::unexpected(fichier.error());
  if (auto ok = fichier->ajouter(octets); !ok) return ok;
  return fichier->fermer();
}

// "{:02}": at least two digits.
std::string numero(std::int64_t n) { return (n < 10 ? "0" : "") + std::to_string(n); }

std::string joindre(const std::vector<std::string>& textes, std::string_view entre, bool echapper) {
  std::string joint;
  for (std::size_t i = 0; i < textes.size(); ++i) {
    if (i > 0) joint += entre;
    joint += echapper ? echapper_texte_export(textes[i]) : textes[i];
  }
  return joint;
}

// ---------------------------------------------------------------------------------------------
// The manuscript

struct Arbre {
  std::map<std::optional<std::int64_t>, std::vector<const LigneArbre*>> enfants;
  std::int64_t niveau_scenes = 0;
};

std::expected<void, std::string> exporter_arbre_markdown(base::Connexion& connexion, const Chantier& chantier,
                                                         const Arbre& arbre, std::optional<std::int64_t> parent,
                                                         const fs::path& dossier, FichierExport& livre_md) {
  auto enfants = arbre.enfants.find(parent);
  if (enfants == arbre.enfants.end()) return {};
  std::int64_t rang = 0;
  bool premiere_scene = true;
  for (const LigneArbre* enfant : enfants->second) {
    const std::string nom = numero(++rang) + " " + nom_export(enfant->titre);
    if (enfant->niveau == arbre.niveau_scenes) {
      // One scene text at a time (4 in the header).
      auto scene = charger_noeud(connexion, enfant->id);
      if (!scene) return std::unexpected(scene.error());
      const std::string texte = rogner(scene->texte_md);
      std::string entete = "# " + echapper_texte_export(enfant->titre) + "\n\n";
      if (!enfant->resume.empty())
        entete += bilingue("> Résumé : ", "> Summary: ") + echapper_texte_export(enfant->resume) + "\n\n";
      auto fichier = FichierExport::ouvrir(chantier, dossier / (nom + ".md"));
      if (!fichier) return std::unexpected(fichier.error());
      for (std::string_view morceau : {std::string_view(entete), std::string_view(texte), std::string_view("\n")})
        if (auto ok = fichier->ajouter(morceau); !ok) return ok;
      if (auto ok = fichier->fermer(); !ok) return ok;

      if (!premiere_scene)
        if (auto ok = livre_md.ajouter("\\* \\* \\*\n\n"); !ok) return ok;
      premiere_scene = false;
      if (auto ok = livre_md.ajouter(texte); !ok) return ok;
      if (auto ok = livre_md.ajouter("\n\n"); !ok) return ok;
    } else {
      const std::string dieses(std::size_t(std::min<std::int64_t>(enfant->niveau + 2, 6)), '#');
      if (auto ok = livre_md.ajouter(dieses + " " + echapper_texte_export(enfant->titre) + "\n\n"); !ok) return ok;
      if (auto ok = chantier.creer_dossier(dossier / nom); !ok) return ok;
      if (auto ok = exporter_arbre_markdown(connexion, chantier, arbre, enfant->id, dossier / nom, livre_md); !ok)
        return ok;
    }
  }
  return {};
}

std::expected<void, std::string> exporter_manuscrit(LivreOuvert& livre, const Chantier& chantier,
                                                    const InfosLivre& infos) {
  auto noeuds = lister_noeuds(livre.connexion);
  if (!noeuds) return std::unexpected(noeuds.error());
  Arbre arbre;
  arbre.niveau_scenes = infos.niveaux - 1;
  // `lister_noeuds` gives siblings in `ordre` order; grouping keeps it.
  for (const LigneArbre& n : *noeuds) arbre.enfants[n.parent_id].push_back(&n);

  auto livre_md = FichierExport::ouvrir(chantier, bilingue("Livre.md", "Book.md"));
  if (!livre_md) return std::unexpected(livre_md.error());
  if (auto ok = livre_md->ajouter("# " + echapper_texte_export(infos.titre) + "\n\n"); !ok) return ok;
  if (auto ok = exporter_arbre_markdown(livre.connexion, chantier, arbre, std::nullopt, {}, *livre_md); !ok) return ok;
  return livre_md->fermer();
}

// ---------------------------------------------------------------------------------------------
// The bible

void ajouter_section(std::string& fiche, std::string_view titre, std::string_view texte) {
  fiche += "## ";
  fiche += titre;
  fiche += "\n\n";
  fiche += echapper_texte_export(texte);
  fiche += "\n\n";
}

void ajouter_champs_libres(std::string& fiche, const std::vector<ChampLibre>& champs) {
  for (const ChampLibre& champ : champs) ajouter_section(fiche, echapper_texte_export(champ.nom), champ.valeur);
}

std::string fiche_personnage(const Personnage& p) {
  std::string fiche = "# " + echapper_texte_export(p.nom) + "\n\n";
  const std::pair<std::string, std::string> sections[] = {
      {bilingue("Surnoms", "Nicknames"), joindre(p.surnoms, ", ", false)},
      {bilingue("Rôle", "Role"), p.role},
      {"Description", p.description},
      {bilingue("Passé", "Backstory"), p.passe},
      {"Motivation", p.motivation},
      {bilingue("Peur", "Fear"), p.peur},
      {bilingue("Objectif", "Goal"), p.objectif},
      {bilingue("Arc — au début", "Arc — at the start"), p.arc_debut},
      {bilingue("Arc — à la fin", "Arc — at the end"), p.arc_fin},
  };
  for (const auto& [titre, texte] : sections)
    if (!texte.empty()) ajouter_section(fiche, titre, texte);
  ajouter_champs_libres(fiche, p.champs_libres);
  return fiche;
}

std::string fiche_element(const Element& e) {
  std::string fiche = "# " + echapper_texte_export(e.nom) + "\n\n";
  if (!e.surnoms.empty())
    fiche += bilingue("## Autres noms", "## Other names") + "\n\n" + joindre(e.surnoms, ", ", true) + "\n\n";
  if (!e.description.empty()) ajouter_section(fiche, "Description", e.description);
  ajouter_champs_libres(fiche, e.champs_libres);
  return fiche;
}

std::expected<void, std::string> exporter_personnages(base::Connexion& connexion, const Chantier& chantier) {
  auto liste = lister_personnages(connexion);
  if (!liste) return std::unexpected(liste.error());
  const fs::path dossier = bilingue("Personnages", "Characters");
  NomsPris pris;
  for (const PersonnageCourt& court : *liste) {
    auto p = charger_personnage(connexion, court.id);
    if (!p) return std::unexpected(p.error());
    // The folder exists only once it receives a file.
    if (pris.empty())
      if (auto ok = chantier.creer_dossier(dossier); !ok) return ok;
    const std::string nom = nom_unique(pris, p->nom);
    if (auto ok = ecrire_fichier_export(chantier, dossier / (nom + ".md"), fiche_personnage(*p)); !ok) return ok;
  }
  return {};
}

std::expected<void, std::string> exporter_elements(base::Connexion& connexion, const Chantier& chantier) {
  auto liste = lister_elements(connexion, std::nullopt);
  if (!liste) return std::unexpected(liste.error());
  const fs::path lieux = bilingue("Lieux", "Places");
  const fs::path objets = bilingue("Objets", "Objects");
  std::map<fs::path, NomsPris> pris;
  for (const ElementCourt& court : *liste) {
    auto e = charger_element(connexion, court.id);
    if (!e) return std::unexpected(e.error());
    const fs::path& dossier = e->sorte == "lieu" ? lieux : objets;
    NomsPris& noms = pris[dossier];
    if (noms.empty())
      if (auto ok = chantier.creer_dossier(dossier); !ok) return ok;
    const std::string nom = nom_unique(noms, e->nom);
    if (auto ok = ecrire_fichier_export(chantier, dossier / (nom + ".md"), fiche_element(*e)); !ok) return ok;
  }
  return {};
}

// ---------------------------------------------------------------------------------------------
// The notes

std::string texte_note(const Note& note, std::string_view titre) {
  std::string texte = "# " + echapper_texte_export(titre) + "\n\n";
  if (!note.etiquettes.empty())
    texte += bilingue("Étiquettes : ", "Tags: ") + joindre(note.etiquettes, ", ", true) + "\n\n";
  texte += note.texte;
  texte += "\n\n";
  for (const Lien& lien : note.liens) texte += "- " + echapper_texte_export(lien.titre) + " : <" + lien.url + ">\n";
  return texte;
}

// The attached files of one note into `dossier`, each under its own name, or its id and its name
// when that name clashes with one written before it (3 in the header).
std::expected<void, std::string> exporter_pieces(base::Connexion& connexion, const Chantier& chantier,
                                                 const std::vector<Piece>& pieces, const fs::path& dossier) {
  if (auto ok = chantier.creer_dossier(dossier); !ok) return ok;
  NomsPris pris;
  for (const Piece& piece : pieces) {
    auto contenu = charger_piece(connexion, piece.id);
    if (!contenu) return std::unexpected(contenu.error());
    const std::string sur = nom_export(contenu->nom);
    std::string nom = sur;
    // Searched again: a file may itself be named like the id and name given to another.
    for (int n = 1; contient_nom_sans_casse(pris, nom); ++n)
      nom = std::to_string(piece.id) + (n == 1 ? "" : " (" + std::to_string(n) + ")") + " " + sur;
    pris.insert(cle_nom(nom));
    // Byte for byte; a failure names the attachments folder.
    if (auto ok = ecrire_fichier_export(chantier, dossier / nom, contenu->octets, Contenu::octets, dossier); !ok)
      return ok;
  }
  return {};
}

std::expected<void, std::string> exporter_notes(base::Connexion& connexion, const Chantier& chantier) {
  auto liste = lister_notes(connexion);
  if (!liste) return std::unexpected(liste.error());
  const fs::path dossier = "Notes";
  NomsPris pris;
  for (const LigneNote& ligne : *liste) {
    auto note = charger_note(connexion, ligne.id);
    if (!note) return std::unexpected(note.error());
    const std::string titre = rogner(note->titre).empty() ? std::string("Note") : note->titre;
    if (pris.empty())
      if (auto ok = chantier.creer_dossier(dossier); !ok) return ok;
    const std::string nom = nom_unique(pris, titre);
    std::string texte = texte_note(*note, titre);
    auto pieces = lister_pieces(connexion, note->id);
    if (!pieces) return std::unexpected(pieces.error());
    if (!pieces->empty()) {
      texte += bilingue("\nPièces jointes : dossier « " + nom + " - pièces jointes ».\n",
                        "\nAttachments: folder “" + nom + " - attachments”.\n");
      // The folder's name comes from the note's unique name, which no other note holds.
      const std::string pieces_jointes = nom + bilingue(" - pièces jointes", " - attachments");
      if (auto ok = exporter_pieces(connexion, chantier, *pieces, dossier / pieces_jointes); !ok) return ok;
    }
    if (auto ok = ecrire_fichier_export(chantier, dossier / (nom + ".md"), texte); !ok) return ok;
  }
  return {};
}

std::string lisez_moi(const InfosLivre& infos, TempsLocal maintenant) {
  // Always French: the read-me is the same whichever language the interface speaks.
  const std::string lignes[] = {
      "Export du livre « " + infos.titre + " » par Korvex, le " + formater_heure(maintenant, "%d/%m/%Y") + ".",
      "",
      "Livre.md : tout le livre en un seul fichier.",
      "Les dossiers numérotés : une partie ou un chapitre par dossier, une scène par fichier, dans l'ordre.",
      "Personnages, Lieux, Objets : une fiche par personnage, lieu ou objet.",
      "Notes : les notes de documentation, avec leurs pièces jointes.",
      "",
      "Ces fichiers sont du texte ordinaire (format Markdown) : ils s'ouvrent avec le Bloc-notes ou tout traitement "
      "de texte.",
  };
  std::string texte;
  for (const std::string& ligne : lignes) texte += ligne + "\r\n";
  return texte;
}

}  // namespace

std::expected<fs::path, std::string> exporter_dossier_lisible(LivreOuvert& livre, const fs::path& dossier,
                                                             TempsLocal maintenant) {
  auto infos = charger_infos_livre(livre);
  if (!infos) return std::unexpected(infos.error());
  const std::string nom = nom_export(infos->titre + " (export " + formater_heure(maintenant, "%Y-%m-%d") + ")");
  auto candidat = [&](int n) { return dossier / (n == 1 ? nom : nom + " " + std::to_string(n)); };

  std::error_code erreur;
  fs::create_directories(dossier, erreur);
  if (erreur) return std::unexpected(erreur_export(candidat(1), erreur.message()));
  // A new hidden folder to write the export in (1 in the header).
  auto temporaire = creer_dossier_cache(dossier, ".korvex-export-");
  if (!temporaire) return std::unexpected(erreur_export(candidat(1), temporaire.error()));
  Chantier chantier(*temporaire, candidat(1));

  if (auto ok = exporter_manuscrit(livre, chantier, *infos); !ok) return std::unexpected(ok.error());
  if (auto ok = exporter_personnages(livre.connexion, chantier); !ok) return std::unexpected(ok.error());
  if (auto ok = exporter_elements(livre.connexion, chantier); !ok) return std::unexpected(ok.error());
  if (auto ok = exporter_notes(livre.connexion, chantier); !ok) return std::unexpected(ok.error());
  if (auto ok = ecrire_fichier_export(chantier, "LISEZ-MOI.txt", lisez_moi(*infos, maintenant)); !ok)
    return std::unexpected(ok.error());

  // On the disk before the folder takes its name: after a power cut the name shows a whole export.
  {
    Descripteur fd(::open(temporaire->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() >= 0) ::syncfs(fd.get());
  }
  return chantier.livrer(candidat);
}

namespace {

Resultat commande_exporter_dossier(Appel& appel, LivreOuvert& livre, const std::string& dossier) {
  auto chemin = exporter_dossier_lisible(livre, dossier, appel.app.plateforme.maintenant());
  if (!chemin) return std::unexpected(chemin.error());
  return Json(chemin->string());
}

}  // namespace

void enregistrer_commandes_export_dossier(TableCommandes& table) {
  // A reading guard: the slot is held for the whole export, and a read-only book exports too.
  table.declarer<Garde::lecture>("exporter_dossier", commande_exporter_dossier, arg::chemin("dossier"));
}

}  // namespace korvex
