#include "manuscrit/decoupage.hpp"

#include <algorithm>
#include <iterator>
#include <limits>
#include <map>
#include <optional>
#include <utility>

#include <unicode/utf8.h>

#include "application/application.hpp"
#include "manuscrit/fiche.hpp"
#include "application/langue.hpp"
#include "livre/livre.hpp"
#include "manuscrit/noeuds.hpp"
#include "recherche/correspondances.hpp"
#include "manuscrit/scene.hpp"
#include "application/texte.hpp"

namespace korvex {
namespace {

// ---------------------------------------------------------------------------------------------
// Characters with their byte offsets

// The character that starts at byte `i` and the offset just after it; ill-formed bytes read as
// one U+FFFD per maximal sequence, as `en_caracteres` reads them.
std::pair<char32_t, std::size_t> caractere_a(std::string_view texte, std::size_t i) {
  const auto* octets = reinterpret_cast<const std::uint8_t*>(texte.data());
  UChar32 c;
  U8_NEXT_OR_FFFD(octets, i, texte.size(), c);
  return {char32_t(c), i};
}

// The offset of the first character that is not white space (the length when there is none).
std::size_t debut_sans_espace(std::string_view texte) {
  std::size_t i = 0;
  while (i < texte.size()) {
    auto [c, suivant] = caractere_a(texte, i);
    if (!est_espace(c)) return i;
    i = suivant;
  }
  return i;
}

// The offset just after the last character that is not white space (0 when there is none).
std::size_t fin_sans_espace(std::string_view texte) {
  std::size_t fin = 0;
  for (std::size_t i = 0; i < texte.size();) {
    auto [c, suivant] = caractere_a(texte, i);
    if (!est_espace(c)) fin = suivant;
    i = suivant;
  }
  return fin;
}

// ---------------------------------------------------------------------------------------------
// Line-start markup

// A thematic break from `i` to the end of its line: only spaces, "*", "-" and "_", at least
// three of the latter. Answers the offset of the line's end (its line feed, or the text's end).
std::optional<std::size_t> fin_trait(std::string_view texte, std::size_t i) {
  int marques = 0;
  std::size_t j = i;
  for (; j < texte.size() && texte[j] != '\n'; ++j) {
    const char b = texte[j];
    if (b == '*' || b == '-' || b == '_') ++marques;
    else if (b != ' ') return std::nullopt;
  }
  if (marques < 3) return std::nullopt;
  return j;
}

// A heading mark at `i`: one to six "#" and a space. Answers the offset after the space.
std::optional<std::size_t> fin_titre(std::string_view texte, std::size_t i) {
  std::size_t j = i;
  while (j < texte.size() && texte[j] == '#') ++j;
  const std::size_t diese = j - i;
  if (diese < 1 || diese > 6 || j >= texte.size() || texte[j] != ' ') return std::nullopt;
  return j + 1;
}

// ---------------------------------------------------------------------------------------------
// Occurrences

constexpr OptionsRecherche exactement{.casse = true, .mot_entier = false, .sans_accents = false};

std::size_t compter_occurrences(std::u32string_view texte, std::u32string_view extrait) {
  return trouver_occurrences(texte, extrait, exactement).size();
}

std::int64_t en_entier_sature(std::size_t n) {
  return n > std::size_t(std::numeric_limits<std::int64_t>::max()) ? std::numeric_limits<std::int64_t>::max()
                                                                   : std::int64_t(n);
}

struct CommentaireDeplace {
  std::int64_t id = 0;
  std::string extrait;
  std::int64_t rang = 0;
};

std::expected<std::vector<CommentaireDeplace>, std::string> commentaires_de(base::Connexion& connexion,
                                                                            std::int64_t noeud) {
  auto requete = connexion.preparer("SELECT id, extrait, rang FROM commentaire WHERE noeud_id = ?1 ORDER BY id");
  if (!requete) return echec_fichier(requete);
  if (auto ok = requete->lier(1, noeud); !ok) return echec_fichier(ok);
  auto liste = requete->lignes([](base::Instruction& ligne) -> base::Res<CommentaireDeplace> {
    CommentaireDeplace c;
    if (auto ok = ligne.colonnes(c.id, c.extrait, c.rang); !ok) return std::unexpected(ok.error());
    return c;
  });
  if (!liste) return echec_fichier(liste);
  return std::move(*liste);
}

// ---------------------------------------------------------------------------------------------
// Texts of the two commands

std::string seules_les_scenes_ont_du_texte() {
  return bilingue("Seules les scènes contiennent du texte.", "Only scenes contain text.");
}

std::string seules_les_scenes_fusionnent() {
  return bilingue("Seules les scènes peuvent être fusionnées.", "Only scenes can be merged.");
}

std::string pas_de_scene_apres() {
  return bilingue("Il n'y a pas de scène après celle-ci.", "There is no scene after this one.");
}

std::string titre_suite(std::string_view titre) {
  return std::string(titre) + bilingue(" (suite)", " (continued)");
}

// A's list, then each id of B's that A's does not hold yet, in B's order.
std::vector<std::int64_t> reunir(std::vector<std::int64_t> a, const std::vector<std::int64_t>& b) {
  for (std::int64_t id : b)
    if (std::find(a.begin(), a.end(), id) == a.end()) a.push_back(id);
  return a;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Visible text

TexteVisible texte_visible(std::string_view markdown) {
  TexteVisible v;
  v.caracteres.reserve(markdown.size());
  v.octets.reserve(markdown.size() + 1);
  const std::size_t n = markdown.size();
  std::size_t i = 0;
  bool debut_de_ligne = true;
  while (i < n) {
    if (debut_de_ligne) {
      if (auto fin = fin_trait(markdown, i)) {
        i = *fin;  // its line feed, if any, is an ordinary character
        debut_de_ligne = false;
        continue;
      }
      if (auto fin = fin_titre(markdown, i)) {
        i = *fin;
        debut_de_ligne = false;
        continue;
      }
      if (markdown[i] == '>') {
        // Still at the line's start: nested markers, and a heading or a break after one, go too.
        ++i;
        if (i < n && markdown[i] == ' ') ++i;
        continue;
      }
    }
    const char b = markdown[i];
    if (b == '*' || b == '_') {
      ++i;
      debut_de_ligne = false;
      continue;
    }
    if (b == '\\' && i + 1 < n) {
      auto [c, suivant] = caractere_a(markdown, i + 1);
      v.caracteres.push_back(c);
      v.octets.push_back(i + 1);
      i = suivant;
      debut_de_ligne = false;
      continue;
    }
    auto [c, suivant] = caractere_a(markdown, i);
    v.caracteres.push_back(c);
    v.octets.push_back(i);
    debut_de_ligne = c == U'\n';
    i = suivant;
  }
  v.octets.push_back(n);
  return v;
}

// ---------------------------------------------------------------------------------------------
// Splitting

std::expected<void, std::string> deplacer_commentaires_decoupe(base::Connexion& connexion, std::int64_t scene,
                                                              std::int64_t nouvelle, std::string_view md_avant,
                                                              std::string_view md_apres) {
  const std::u32string avant = texte_visible(md_avant).caracteres;
  const std::u32string apres = texte_visible(md_apres).caracteres;
  auto commentaires = commentaires_de(connexion, scene);
  if (!commentaires) return std::unexpected(commentaires.error());
  for (const CommentaireDeplace& c : *commentaires) {
    const std::u32string extrait = en_caracteres(c.extrait);
    const std::size_t dans_apres = compter_occurrences(apres, extrait);
    if (dans_apres == 0) continue;
    // `rang` counts the occurrences of the whole scene: those of the first half come first.
    const std::int64_t dans_avant = en_entier_sature(compter_occurrences(avant, extrait));
    if (dans_avant > 0 && c.rang < dans_avant) continue;
    auto ok = connexion.modifier("UPDATE commentaire SET noeud_id = ?1, rang = ?2 WHERE id = ?3", nouvelle,
                                 c.rang - dans_avant, c.id);
    if (!ok) return echec_fichier(ok);
  }
  return {};
}

std::expected<std::int64_t, std::string> decouper_scene(base::Connexion& connexion, const Plateforme& plateforme,
                                                        std::int64_t id, std::string_view md_avant,
                                                        std::string_view md_apres) {
  auto noeud = charger_noeud(connexion, id);
  if (!noeud) return std::unexpected(noeud.error());
  auto niveaux = lire_niveaux(connexion);
  if (!niveaux) return std::unexpected(niveaux.error());
  // Written so that a damaged `niveaux` cannot overflow.
  if (noeud->niveau >= *niveaux || noeud->niveau != *niveaux - 1)
    return std::unexpected(seules_les_scenes_ont_du_texte());
  auto fiche = charger_fiche(connexion, id);
  if (!fiche) return std::unexpected(fiche.error());
  auto ordre = connexion.valeur<double>("SELECT ordre FROM noeud WHERE id = ?1", id);
  if (!ordre) return echec_fichier(ordre);

  const std::string horodatage = maintenant(plateforme);
  auto transaction = base::Transaction::commencer(connexion);
  if (!transaction) return echec_fichier(transaction);

  // After the scene and any sibling sharing its `ordre`.
  auto index = connexion.valeur<std::int64_t>("SELECT COUNT(*) FROM noeud WHERE parent_id IS ?1 AND ordre <= ?2",
                                              noeud->parent_id, *ordre);
  if (!index) return echec_fichier(index);
  auto ordre_nouvelle = ordre_a_la_position(connexion, noeud->parent_id, std::uint64_t(*index), std::nullopt);
  if (!ordre_nouvelle) return std::unexpected(ordre_nouvelle.error());

  auto inseree = connexion.modifier(
      "INSERT INTO noeud (parent_id, ordre, niveau, titre, texte_md, mots, modifie_le) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
      noeud->parent_id, *ordre_nouvelle, noeud->niveau, titre_suite(noeud->titre), md_apres, compter_mots(md_apres),
      horodatage);
  if (!inseree) return echec_fichier(inseree);
  const std::int64_t nouvelle = connexion.dernier_id();

  auto gardee = connexion.modifier("UPDATE noeud SET texte_md = ?1, mots = ?2, modifie_le = ?3 WHERE id = ?4",
                                   md_avant, compter_mots(md_avant), horodatage, id);
  if (!gardee) return echec_fichier(gardee);

  Fiche copie = std::move(*fiche);
  copie.resume.clear();
  if (auto ok = ecrire_fiche(connexion, nouvelle, copie, horodatage); !ok) return std::unexpected(ok.error());
  if (auto ok = deplacer_commentaires_decoupe(connexion, id, nouvelle, md_avant, md_apres); !ok)
    return std::unexpected(ok.error());

  if (auto ok = transaction->valider(); !ok) return echec_fichier(ok);
  return nouvelle;
}

// ---------------------------------------------------------------------------------------------
// Merging

std::expected<std::int64_t, std::string> fusionner_scene(base::Connexion& connexion, const Plateforme& plateforme,
                                                         std::int64_t id) {
  std::int64_t suivante = 0;
  {
    auto scenes = textes_feuilles_ordonnes(connexion);
    if (!scenes) return std::unexpected(scenes.error());
    auto it = std::find_if(scenes->begin(), scenes->end(), [&](const NoeudTexte& s) { return s.id == id; });
    if (it == scenes->end()) return std::unexpected(seules_les_scenes_fusionnent());
    if (std::next(it) == scenes->end()) return std::unexpected(pas_de_scene_apres());
    suivante = std::next(it)->id;
  }
  auto a = charger_noeud(connexion, id);
  if (!a) return std::unexpected(a.error());
  auto b = charger_noeud(connexion, suivante);
  if (!b) return std::unexpected(b.error());
  auto fiche_a = charger_fiche(connexion, id);
  if (!fiche_a) return std::unexpected(fiche_a.error());
  auto fiche_b = charger_fiche(connexion, suivante);
  if (!fiche_b) return std::unexpected(fiche_b.error());

  // One empty line between the two texts; a text of white space only brings nothing.
  const std::string_view texte_a = std::string_view(a->texte_md).substr(0, fin_sans_espace(a->texte_md));
  const std::string_view texte_b = std::string_view(b->texte_md).substr(debut_sans_espace(b->texte_md));
  std::string texte(texte_a);
  if (!texte_a.empty() && !texte_b.empty()) texte += "\n\n";
  texte += texte_b;

  Fiche fiche = *fiche_a;
  {
    std::string resume;
    for (const std::string& r : {rogner(fiche_a->resume), rogner(fiche_b->resume)}) {
      if (r.empty()) continue;
      if (!resume.empty()) resume += '\n';
      resume += r;
    }
    fiche.resume = std::move(resume);
  }
  fiche.personnages = reunir(fiche_a->personnages, fiche_b->personnages);
  fiche.objets = reunir(fiche_a->objets, fiche_b->objets);
  fiche.fils = reunir(fiche_a->fils, fiche_b->fils);
  if (!fiche.lieu_id) fiche.lieu_id = fiche_b->lieu_id;

  // The absorbed scene's comments count their occurrences from its own start: in the joined
  // text, those of the kept scene come first. Counted on the joined text itself, where the
  // absorbed scene's part begins at this byte.
  const TexteVisible visible = texte_visible(texte);
  const std::size_t debut_b = texte.size() - texte_b.size();
  const auto premier_de_b = std::size_t(
      std::lower_bound(visible.octets.begin(), visible.octets.end(), debut_b) - visible.octets.begin());
  auto commentaires = commentaires_de(connexion, suivante);
  if (!commentaires) return std::unexpected(commentaires.error());
  std::map<std::string, std::int64_t> avant_b;  // by extract
  for (const CommentaireDeplace& c : *commentaires) {
    if (avant_b.contains(c.extrait)) continue;
    const auto positions = trouver_occurrences(visible.caracteres, en_caracteres(c.extrait), exactement);
    const auto n = std::size_t(std::lower_bound(positions.begin(), positions.end(), premier_de_b) - positions.begin());
    avant_b.emplace(c.extrait, en_entier_sature(n));
  }

  const std::string horodatage = maintenant(plateforme);
  auto transaction = base::Transaction::commencer(connexion);
  if (!transaction) return echec_fichier(transaction);

  if (auto ok = connexion.modifier("UPDATE noeud SET texte_md = ?1, mots = ?2, modifie_le = ?3 WHERE id = ?4", texte,
                                   compter_mots(texte), horodatage, id);
      !ok)
    return echec_fichier(ok);
  if (auto ok = ecrire_fiche(connexion, id, fiche, horodatage); !ok) return std::unexpected(ok.error());
  if (auto ok = connexion.modifier("UPDATE arc_etape SET noeud_id = ?1 WHERE noeud_id = ?2", id, suivante); !ok)
    return echec_fichier(ok);
  for (const CommentaireDeplace& c : *commentaires) {
    auto ok = connexion.modifier("UPDATE commentaire SET noeud_id = ?1, rang = ?2 WHERE id = ?3", id,
                                 base::plus_sature(c.rang, avant_b.at(c.extrait)), c.id);
    if (!ok) return echec_fichier(ok);
  }
  // The database's trim takes the leading space off an unnamed version's new name.
  if (auto ok = connexion.modifier(
          "UPDATE version SET noeud_id = ?1, nom = trim(nom || ' (' || ?3 || ')') WHERE noeud_id = ?2", id, suivante,
          b->titre);
      !ok)
    return echec_fichier(ok);
  if (auto ok = connexion.modifier("DELETE FROM noeud WHERE id = ?1", suivante); !ok) return echec_fichier(ok);

  if (auto ok = transaction->valider(); !ok) return echec_fichier(ok);
  return id;
}

// ---------------------------------------------------------------------------------------------
// Commands

namespace {

Resultat commande_decouper_scene(Appel& appel, LivreOuvert& livre, std::int64_t id, const std::string& md_avant,
                                 const std::string& md_apres) {
  auto nouvelle = decouper_scene(livre.connexion, appel.app.plateforme, id, md_avant, md_apres);
  if (!nouvelle) return std::unexpected(nouvelle.error());
  return Json(*nouvelle);
}

Resultat commande_fusionner_scene(Appel& appel, LivreOuvert& livre, std::int64_t id) {
  auto gardee = fusionner_scene(livre.connexion, appel.app.plateforme, id);
  if (!gardee) return std::unexpected(gardee.error());
  return Json(*gardee);
}

}  // namespace

void enregistrer_commandes_decoupage(TableCommandes& table) {
  table.declarer<Garde::modification>("decouper_scene", commande_decouper_scene, arg::entier("id"),
                                      arg::texte("mdAvant"), arg::texte("mdApres"));
  table.declarer<Garde::modification>("fusionner_scene", commande_fusionner_scene, arg::entier("id"));
}

}  // namespace korvex
