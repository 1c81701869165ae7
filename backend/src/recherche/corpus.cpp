#include "recherche/corpus.hpp"

#include <algorithm>
#include <unordered_map>

#include <unicode/utf8.h>

#include "application/commandes.hpp"
#include "application/texte.hpp"
#include "bible/listes.hpp"
#include "manuscrit/decoupage.hpp"

namespace korvex {
namespace {

struct LigneNoeud {
  std::int64_t id = 0;
  std::optional<std::int64_t> parent_id;
  std::int64_t niveau = 0;
  std::string titre;
  std::string resume;
  std::string texte_md;
};

// Every node with its texts in one read, siblings in `ordre` order.
std::expected<std::vector<LigneNoeud>, std::string> lire_noeuds(base::Connexion& connexion) {
  auto requete =
      connexion.preparer("SELECT id, parent_id, niveau, titre, resume, texte_md FROM noeud ORDER BY niveau, ordre");
  if (!requete) return echec_fichier(requete);
  auto lignes = requete->lignes([](base::Instruction& i) -> base::Res<LigneNoeud> {
    LigneNoeud l;
    if (auto ok = i.colonnes(l.id, l.parent_id, l.niveau, l.titre, l.resume, l.texte_md); !ok)
      return std::unexpected(ok.error());
    return l;
  });
  if (!lignes) return echec_fichier(lignes);
  return std::move(*lignes);
}

SourceRecherche source_scene(std::int64_t noeud, std::string titre, std::string texte_md) {
  TexteVisible visible = texte_visible(texte_md);
  SourceRecherche s;
  s.proprietaire = Proprietaire::noeud(noeud);
  s.titre = std::move(titre);
  s.champ = "texte";
  s.caracteres = std::move(visible.caracteres);
  s.texte = std::move(texte_md);
  s.positions = std::move(visible.octets);
  return s;
}

// The manuscript in reading order: depth first from the top, each node before its children.
std::expected<void, std::string> ajouter_manuscrit(base::Connexion& connexion, std::vector<SourceRecherche>& corpus) {
  auto lignes = lire_noeuds(connexion);
  if (!lignes) return std::unexpected(lignes.error());
  std::int64_t plus_profond = 0;
  for (const LigneNoeud& l : *lignes) plus_profond = std::max(plus_profond, l.niveau);

  std::vector<std::size_t> sommets;
  std::unordered_map<std::int64_t, std::vector<std::size_t>> enfants;
  for (std::size_t k = 0; k < lignes->size(); ++k) {
    const LigneNoeud& l = (*lignes)[k];
    if (l.parent_id) enfants[*l.parent_id].push_back(k);
    else sommets.push_back(k);
  }
  // Each node has one parent, so each is pushed at most once and a cycle of parents, hanging
  // from no top-level node, is never entered.
  std::vector<std::size_t> pile(sommets.rbegin(), sommets.rend());
  while (!pile.empty()) {
    LigneNoeud& l = (*lignes)[pile.back()];
    pile.pop_back();
    const Proprietaire noeud = Proprietaire::noeud(l.id);
    corpus.push_back(source_texte(noeud, l.titre, "titre", l.titre));
    if (l.niveau == plus_profond) corpus.push_back(source_scene(l.id, l.titre, std::move(l.texte_md)));
    if (!l.resume.empty()) corpus.push_back(source_texte(noeud, l.titre, "resume", std::move(l.resume)));
    if (auto it = enfants.find(l.id); it != enfants.end()) pile.insert(pile.end(), it->second.rbegin(), it->second.rend());
  }
  return {};
}

std::string joindre_surnoms(const std::vector<std::string>& surnoms) {
  std::string joints;
  for (std::size_t k = 0; k < surnoms.size(); ++k) {
    if (k > 0) joints += ", ";
    joints += surnoms[k];
  }
  return joints;
}

// The sources of a field when it is not empty.
void ajouter_si_rempli(std::vector<SourceRecherche>& corpus, const Proprietaire& p, const std::string& titre,
                       std::string champ, std::string texte) {
  if (!texte.empty()) corpus.push_back(source_texte(p, titre, std::move(champ), std::move(texte)));
}

void ajouter_champs_libres(std::vector<SourceRecherche>& corpus, const Proprietaire& p, const std::string& titre,
                           std::string_view colonne) {
  for (ChampLibre& c : lire_colonne_champs_libres(colonne))
    corpus.push_back(source_texte(p, titre, "champ_libre", std::move(c.nom) + " : " + std::move(c.valeur)));
}

std::expected<void, std::string> ajouter_personnages(base::Connexion& connexion,
                                                     std::vector<SourceRecherche>& corpus) {
  auto requete = connexion.preparer(
      "SELECT id, nom, surnoms, role, description, passe, motivation, peur, objectif, arc_debut, arc_fin, "
      "champs_libres FROM personnage ORDER BY ordre, nom");
  if (!requete) return echec_fichier(requete);
  auto fait = requete->lignes([&](base::Instruction& i) -> base::Res<bool> {
    std::int64_t id = 0;
    std::string nom, surnoms, champs_libres;
    std::string textes[8];  // role … arc_fin
    auto ok = i.colonnes(id, nom, surnoms, textes[0], textes[1], textes[2], textes[3], textes[4], textes[5],
                         textes[6], textes[7], champs_libres);
    if (!ok) return std::unexpected(ok.error());
    const Proprietaire p = Proprietaire::personnage(id);
    ajouter_si_rempli(corpus, p, nom, "nom", nom);
    ajouter_si_rempli(corpus, p, nom, "surnoms", joindre_surnoms(lire_colonne_surnoms(surnoms)));
    static constexpr const char* libelles[8] = {"role", "description", "passe", "motivation",
                                                "peur", "objectif", "arc_debut", "arc_fin"};
    for (int k = 0; k < 8; ++k) ajouter_si_rempli(corpus, p, nom, libelles[k], std::move(textes[k]));
    ajouter_champs_libres(corpus, p, nom, champs_libres);
    return true;
  });
  if (!fait) return echec_fichier(fait);
  return {};
}

std::expected<void, std::string> ajouter_elements(base::Connexion& connexion, std::vector<SourceRecherche>& corpus) {
  auto requete =
      connexion.preparer("SELECT id, nom, surnoms, description, champs_libres FROM element ORDER BY ordre, nom");
  if (!requete) return echec_fichier(requete);
  auto fait = requete->lignes([&](base::Instruction& i) -> base::Res<bool> {
    std::int64_t id = 0;
    std::string nom, surnoms, description, champs_libres;
    if (auto ok = i.colonnes(id, nom, surnoms, description, champs_libres); !ok) return std::unexpected(ok.error());
    const Proprietaire p = Proprietaire::element(id);
    ajouter_si_rempli(corpus, p, nom, "nom", nom);
    ajouter_si_rempli(corpus, p, nom, "surnoms", joindre_surnoms(lire_colonne_surnoms(surnoms)));
    ajouter_si_rempli(corpus, p, nom, "description", std::move(description));
    ajouter_champs_libres(corpus, p, nom, champs_libres);
    return true;
  });
  if (!fait) return echec_fichier(fait);
  return {};
}

std::expected<void, std::string> ajouter_notes(base::Connexion& connexion, std::vector<SourceRecherche>& corpus) {
  auto requete = connexion.preparer("SELECT id, titre, texte FROM note ORDER BY ordre, id");
  if (!requete) return echec_fichier(requete);
  auto fait = requete->lignes([&](base::Instruction& i) -> base::Res<bool> {
    std::int64_t id = 0;
    std::string titre, texte;
    if (auto ok = i.colonnes(id, titre, texte); !ok) return std::unexpected(ok.error());
    const Proprietaire p = Proprietaire::note(id);
    ajouter_si_rempli(corpus, p, titre, "note_titre", titre);
    ajouter_si_rempli(corpus, p, titre, "note_texte", std::move(texte));
    return true;
  });
  if (!fait) return echec_fichier(fait);
  return {};
}

// The byte offset of character `index` of `texte`, decoded as `en_caracteres` decodes it.
std::size_t octet_du_caractere(std::string_view texte, std::size_t index) {
  const auto* octets = reinterpret_cast<const std::uint8_t*>(texte.data());
  std::size_t i = 0;
  for (std::size_t k = 0; k < index && i < texte.size(); ++k) {
    UChar32 c;
    U8_NEXT_OR_FFFD(octets, i, texte.size(), c);
    (void)c;
  }
  return i;
}

bool ecrit_d_un_tenant(std::string_view octets, std::u32string_view caracteres) {
  std::size_t i = 0;
  for (char32_t c : caracteres) {
    char tampon[4];
    std::size_t n = 0;
    bool erreur = false;
    U8_APPEND(reinterpret_cast<std::uint8_t*>(tampon), n, 4, UChar32(c), erreur);
    if (erreur || i + n > octets.size() || octets.substr(i, n) != std::string_view(tampon, n)) return false;
    i += n;
  }
  return i == octets.size();
}

}  // namespace

SourceRecherche source_texte(Proprietaire proprietaire, std::string titre, std::string champ, std::string texte) {
  SourceRecherche s;
  s.proprietaire = proprietaire;
  s.titre = std::move(titre);
  s.champ = std::move(champ);
  s.caracteres = en_caracteres(texte);
  s.texte = std::move(texte);
  return s;
}

std::expected<std::vector<SourceRecherche>, std::string> corpus_recherche(base::Connexion& connexion) {
  std::vector<SourceRecherche> corpus;
  if (auto ok = ajouter_manuscrit(connexion, corpus); !ok) return std::unexpected(ok.error());
  if (auto ok = ajouter_personnages(connexion, corpus); !ok) return std::unexpected(ok.error());
  if (auto ok = ajouter_elements(connexion, corpus); !ok) return std::unexpected(ok.error());
  if (auto ok = ajouter_notes(connexion, corpus); !ok) return std::unexpected(ok.error());
  return corpus;
}

std::optional<std::pair<std::size_t, std::size_t>> plage_originale(const SourceRecherche& source, std::size_t debut,
                                                                   std::size_t longueur) {
  std::size_t de = 0, a = 0;
  if (!source.positions) {
    de = octet_du_caractere(source.texte, debut);
    a = de + (octet_du_caractere(std::string_view(source.texte).substr(de), longueur));
    return std::pair{de, a};
  }
  if (longueur == 0 || debut + longueur > source.caracteres.size()) return std::nullopt;
  const std::vector<std::size_t>& positions = *source.positions;
  const std::size_t dernier = debut + longueur - 1;
  de = positions[debut];
  a = positions[dernier] + std::size_t(U8_LENGTH(UChar32(source.caracteres[dernier])));
  if (a > source.texte.size() || a < de) return std::nullopt;
  if (!ecrit_d_un_tenant(std::string_view(source.texte).substr(de, a - de),
                         std::u32string_view(source.caracteres).substr(debut, longueur)))
    return std::nullopt;
  // The escape of the hit's first character goes with it; a backslash that is itself shown (the
  // second of two) belongs to the character before and stays.
  const bool echappe = de > 0 && source.texte[de - 1] == '\\' && (debut == 0 || positions[debut - 1] != de - 1);
  if (echappe) --de;
  return std::pair{de, a};
}

}  // namespace korvex
