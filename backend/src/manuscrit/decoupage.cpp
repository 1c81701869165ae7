#include "manuscrit/decoupage.hpp"

#include <algorithm>
#include <iterator>
#include <limits>
#include <optional>
#include <utility>

#include "application/application.hpp"
#include "manuscrit/fiche.hpp"
#include "application/langue.hpp"
#include "livre/livre.hpp"
#include "manuscrit/lecture.hpp"
#include "manuscrit/noeuds.hpp"
#include "application/correspondances.hpp"
#include "manuscrit/scene.hpp"
#include "application/texte.hpp"

namespace korvex {
namespace {

// ---------------------------------------------------------------------------------------------
// Where two texts meet

// A blank line, as Markdown reads one, holds only spaces and tabs (and the carriage return of a
// CRLF end): any other white space is a character the editor shows.
bool blanc_de_ligne(char b) { return b == ' ' || b == '\t' || b == '\r'; }

// Where the first line that is not blank starts (the length when there is none).
std::size_t debut_premiere_ligne_ecrite(std::string_view texte) {
  std::size_t ligne = 0;
  for (std::size_t i = 0; i < texte.size(); ++i) {
    if (texte[i] == '\n') ligne = i + 1;
    else if (!blanc_de_ligne(texte[i])) return ligne;
  }
  return texte.size();
}

// Where the last line that is not blank ends, before its line feed (0 when there is none).
std::size_t fin_derniere_ligne_ecrite(std::string_view texte) {
  std::size_t fin = texte.size();
  for (std::size_t i = texte.size(); i > 0; --i) {
    if (texte[i - 1] == '\n') fin = i - 1;
    else if (!blanc_de_ligne(texte[i - 1])) return fin;
  }
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Occurrences

constexpr OptionsRecherche exactement{.casse = true, .mot_entier = false, .sans_accents = false};

std::int64_t en_entier_sature(std::size_t n) {
  return n > std::size_t(std::numeric_limits<std::int64_t>::max()) ? std::numeric_limits<std::int64_t>::max()
                                                                   : std::int64_t(n);
}

// The characters the editor shows of a scene's Markdown.
std::u32string texte_montre(std::string_view markdown) {
  std::u32string caracteres;
  lire_comme_l_editeur(markdown, caracteres, nullptr);
  return caracteres;
}

// The passage a comment names in a text: occurrence `rang` of its extract, or the last one when
// there are fewer, as the editor highlights it. `au_dela` keeps how far the rank went past that
// last one, so that a rank moved elsewhere names the last occurrence there too.
struct Passage {
  std::size_t debut = 0;  // character index
  std::int64_t au_dela = 0;
};

std::optional<Passage> passage(std::u32string_view texte, std::u32string_view extrait, std::int64_t rang) {
  const auto positions = trouver_occurrences(texte, extrait, exactement);
  if (positions.empty()) return std::nullopt;
  const std::size_t dernier = positions.size() - 1;
  if (rang < 0) return Passage{positions.front(), 0};
  if (std::uint64_t(rang) <= dernier) return Passage{positions[std::size_t(rang)], 0};
  return Passage{positions[dernier], rang - en_entier_sature(dernier)};
}

// The rank that names, in `texte`, the occurrence of `extrait` that starts at character `debut`:
// the first occurrence that starts there or later, as the editor ranks a selection (the last
// one when none does, which then keeps `au_dela`).
std::int64_t rang_de(std::u32string_view texte, std::u32string_view extrait, std::size_t debut, std::int64_t au_dela) {
  const auto positions = trouver_occurrences(texte, extrait, exactement);
  if (positions.empty()) return 0;
  const auto suivante = std::lower_bound(positions.begin(), positions.end(), debut);
  const std::size_t r = suivante == positions.end() ? positions.size() - 1 : std::size_t(suivante - positions.begin());
  return r + 1 == positions.size() ? base::plus_sature(en_entier_sature(r), au_dela) : en_entier_sature(r);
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
// Splitting

std::expected<void, std::string> deplacer_commentaires_decoupe(base::Connexion& connexion, std::int64_t scene,
                                                              std::int64_t nouvelle, std::string_view md_entier,
                                                              std::string_view md_avant, std::string_view md_apres) {
  const std::u32string entier = texte_montre(md_entier);
  const std::u32string avant = texte_montre(md_avant);
  const std::u32string apres = texte_montre(md_apres);
  // The halves are the scene's text cut at one point, less the white space at the cut: the
  // first begins the whole and the second ends it, and a passage keeps its place in its half.
  // Halves that do not read so (not cut from the stored text) are placed by counting.
  const bool en_place = avant.size() + apres.size() <= entier.size() && entier.starts_with(avant) &&
                        entier.ends_with(apres);
  const std::size_t debut_apres = entier.size() - apres.size();
  auto commentaires = commentaires_de(connexion, scene);
  if (!commentaires) return std::unexpected(commentaires.error());
  for (const CommentaireDeplace& c : *commentaires) {
    const std::u32string extrait = en_caracteres(c.extrait);
    std::int64_t rang = 0;
    if (en_place) {
      // A passage of the first half keeps its rank there; one that the cut goes through stays.
      const auto p = passage(entier, extrait, c.rang);
      if (!p || p->debut < debut_apres) continue;
      rang = rang_de(apres, extrait, p->debut - debut_apres, p->au_dela);
    } else {
      if (trouver_occurrences(apres, extrait, exactement).empty()) continue;
      // `rang` counts the occurrences of the whole scene: those of the first half come first.
      const std::int64_t dans_avant = en_entier_sature(trouver_occurrences(avant, extrait, exactement).size());
      if (dans_avant > 0 && c.rang < dans_avant) continue;
      rang = c.rang - dans_avant;
    }
    auto ok = connexion.modifier("UPDATE commentaire SET noeud_id = ?1, rang = ?2 WHERE id = ?3", nouvelle, rang, c.id);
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
  if (auto ok = deplacer_commentaires_decoupe(connexion, id, nouvelle, noeud->texte_md, md_avant, md_apres); !ok)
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

  // One empty line between the two texts; a blank text brings nothing. Only blank lines go
  // where the texts meet: the white space that begins or ends a line can be what the editor
  // shows (the indent that makes a code block, a code line's own spaces, a no-break space).
  const std::string_view texte_a = std::string_view(a->texte_md).substr(0, fin_derniere_ligne_ecrite(a->texte_md));
  const std::string_view texte_b = std::string_view(b->texte_md).substr(debut_premiere_ligne_ecrite(b->texte_md));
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
  // text, as the editor will show it, those of the kept scene come first. A passage keeps its
  // place from the joined text's end when the absorbed text reads there as it read alone;
  // otherwise the occurrences that start before its first character are counted.
  const TexteEditeur joint = texte_editeur(texte);
  const std::u32string de_b = texte_montre(b->texte_md);
  const bool b_en_place = joint.caracteres.ends_with(de_b);
  const std::size_t debut_b = texte.size() - texte_b.size();
  const auto premier_de_b = std::size_t(std::lower_bound(joint.octets.begin(), joint.octets.end(), debut_b) -
                                        joint.octets.begin());
  // How many of these occurrences the kept scene's text puts before the absorbed one's.
  const auto avant_b = [&](const std::vector<std::size_t>& positions) {
    return std::size_t(std::lower_bound(positions.begin(), positions.end(), premier_de_b) - positions.begin());
  };
  auto commentaires = commentaires_de(connexion, suivante);
  if (!commentaires) return std::unexpected(commentaires.error());
  std::vector<std::int64_t> rangs;
  for (const CommentaireDeplace& c : *commentaires) {
    const std::u32string extrait = en_caracteres(c.extrait);
    const auto p = b_en_place ? passage(de_b, extrait, c.rang) : std::nullopt;
    if (p) {
      rangs.push_back(rang_de(joint.caracteres, extrait, joint.caracteres.size() - de_b.size() + p->debut, p->au_dela));
      continue;
    }
    const std::size_t n = avant_b(trouver_occurrences(joint.caracteres, extrait, exactement));
    rangs.push_back(base::plus_sature(c.rang, en_entier_sature(n)));
  }
  // A kept comment whose rank went past its scene's last occurrence named that last one; when
  // the absorbed text brings more, the rank must name it again.
  auto gardes = commentaires_de(connexion, id);
  if (!gardes) return std::unexpected(gardes.error());
  std::vector<std::pair<std::int64_t, std::int64_t>> ramenes;  // id, rank
  for (const CommentaireDeplace& c : *gardes) {
    const auto positions = trouver_occurrences(joint.caracteres, en_caracteres(c.extrait), exactement);
    const std::size_t dans_a = avant_b(positions);
    if (dans_a > 0 && dans_a < positions.size() && c.rang >= en_entier_sature(dans_a))
      ramenes.emplace_back(c.id, en_entier_sature(dans_a - 1));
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
  for (const auto& [commentaire, rang] : ramenes)
    if (auto ok = connexion.modifier("UPDATE commentaire SET rang = ?1 WHERE id = ?2", rang, commentaire); !ok)
      return echec_fichier(ok);
  for (std::size_t i = 0; i < commentaires->size(); ++i) {
    auto ok = connexion.modifier("UPDATE commentaire SET noeud_id = ?1, rang = ?2 WHERE id = ?3", id, rangs[i],
                                 (*commentaires)[i].id);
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
