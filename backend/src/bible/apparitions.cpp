#include "bible/apparitions.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <unordered_set>
#include <utility>

#include "application/texte.hpp"
#include "bible/elements.hpp"
#include "bible/personnages.hpp"
#include "livre/livre_ouvert.hpp"
#include "manuscrit/noeuds.hpp"

namespace korvex {

namespace {

// The character that starts at byte `i` of a valid UTF-8 text.
UChar32 caractere_a(std::string_view texte, std::size_t i) {
  const auto* octets = reinterpret_cast<const std::uint8_t*>(texte.data());
  UChar32 c;
  U8_NEXT_UNSAFE(octets, i, c);
  return c;
}

// A name glued to a letter or digit on either side is part of a longer word. The text is valid
// UTF-8 (it comes out of `minuscules`): the character before starts at the last lead byte.
bool mot_entier(std::string_view texte, std::size_t debut, std::size_t longueur) {
  if (debut > 0) {
    std::size_t avant = debut - 1;
    while (avant > 0 && (static_cast<unsigned char>(texte[avant]) & 0xC0) == 0x80) --avant;
    if (est_alphanumerique(char32_t(caractere_a(texte, avant)))) return false;
  }
  const std::size_t fin = debut + longueur;
  return fin >= texte.size() || !est_alphanumerique(char32_t(caractere_a(texte, fin)));
}

// The whole-word, non-overlapping occurrences of `terme` in `texte`, both lower-cased valid
// UTF-8. Equal bytes are equal characters, and a match can only start on a lead byte, so byte
// positions stand for character positions. Testing the boundaries only where the name matches
// gives the same count as testing them at every position first: a position that fails either
// test is left for the next one all the same.
std::uint64_t compter_terme(std::string_view texte, std::string_view terme) {
  std::uint64_t n = 0;
  std::size_t i = 0;
  while (i + terme.size() <= texte.size()) {
    const std::size_t trouve = texte.find(terme, i);
    if (trouve == std::string_view::npos) break;
    if (mot_entier(texte, trouve, terme.size())) {
      ++n;
      i = trouve + terme.size();
    } else {
      i = trouve + 1;
    }
  }
  return n;
}

// The full lower-casing of a whole text, as ICU does it for the root locale, into `sortie`, valid
// UTF-8 (each ill-formed sequence one U+FFFD, as `en_caracteres` reads it). The full mapping
// differs from the simple one only for the capital I with a dot above (two characters) and for
// the capital sigma (final or not, by its neighbours): a text holding either takes ICU's own path
// over the whole text. The others, nearly all, are folded byte by byte for ASCII and character by
// character elsewhere, without a call per word or an allocation per character.
void minuscules(std::string_view texte, std::string& sortie) {
  sortie.clear();
  sortie.reserve(texte.size());
  const auto* octets = reinterpret_cast<const std::uint8_t*>(texte.data());
  std::size_t i = 0;
  while (i < texte.size()) {
    const std::uint8_t b = octets[i];
    if (b < 0x80) {
      sortie.push_back(char(b >= 'A' && b <= 'Z' ? b + ('a' - 'A') : b));
      ++i;
      continue;
    }
    UChar32 c;
    U8_NEXT_OR_FFFD(octets, i, texte.size(), c);
    if (c == 0x130 || c == 0x3A3) {
      sortie = minuscules_utf8(texte);
      return;
    }
    std::uint8_t tampon[U8_MAX_LENGTH];
    std::int32_t n = 0;
    U8_APPEND_UNSAFE(tampon, n, u_tolower(c));
    sortie.append(reinterpret_cast<const char*>(tampon), std::size_t(n));
  }
}

}  // namespace

TermesApparition::TermesApparition(const std::vector<std::string>& termes) {
  for (const std::string& terme : termes) {
    std::string replie;
    minuscules(rogner(terme), replie);
    if (!replie.empty()) termes_.push_back(std::move(replie));
  }
}

std::uint64_t TermesApparition::compter(std::string_view texte) const {
  if (termes_.empty()) return 0;
  std::string replie;
  minuscules(texte, replie);
  std::uint64_t total = 0;
  for (const std::string& terme : termes_) total += compter_terme(replie, terme);
  return total;
}

std::uint64_t compter_apparitions(std::string_view texte, const std::vector<std::string>& termes) {
  return TermesApparition(termes).compter(texte);
}

namespace {

std::vector<std::string> termes_de(const std::string& nom, const std::vector<std::string>& surnoms) {
  std::vector<std::string> termes{nom};
  termes.insert(termes.end(), surnoms.begin(), surnoms.end());
  return termes;
}

// The ids that the one-column query `sql`, bound to `id`, reads.
std::expected<std::unordered_set<std::int64_t>, std::string> ids_lies(base::Connexion& connexion,
                                                                      std::string_view sql, std::int64_t id) {
  auto requete = connexion.preparer(sql);
  if (!requete) return echec_fichier(requete);
  if (auto ok = requete->lier(1, id); !ok) return echec_fichier(ok);
  auto ids = requete->lignes([](base::Instruction& ligne) { return ligne.entier(0); });
  if (!ids) return echec_fichier(ids);
  return std::unordered_set<std::int64_t>(ids->begin(), ids->end());
}

// 3 to 5 in the header, for the names `termes` and the linked nodes `liees`.
std::expected<std::vector<Apparition>, std::string> lister(base::Connexion& connexion,
                                                           const std::vector<std::string>& termes,
                                                           const std::unordered_set<std::int64_t>& liees) {
  auto scenes = textes_feuilles_ordonnes(connexion);
  if (!scenes) return std::unexpected(scenes.error());
  const TermesApparition prets(termes);
  std::vector<Apparition> liste;
  for (NoeudTexte& scene : *scenes) {
    const bool cochee = liees.contains(scene.id);
    const std::uint64_t mentions = prets.compter(scene.texte_md);
    if (cochee || mentions > 0) liste.push_back({scene.id, std::move(scene.titre), cochee, mentions});
  }
  return liste;
}

}  // namespace

std::expected<std::vector<Apparition>, std::string> apparitions_personnage(base::Connexion& connexion,
                                                                           std::int64_t personnage) {
  auto p = charger_personnage(connexion, personnage);
  if (!p) return std::unexpected(p.error());
  auto liees = ids_lies(connexion, "SELECT noeud_id FROM noeud_personnage WHERE personnage_id = ?1", p->id);
  if (!liees) return std::unexpected(liees.error());
  return lister(connexion, termes_de(p->nom, p->surnoms), *liees);
}

std::expected<std::vector<Apparition>, std::string> apparitions_element(base::Connexion& connexion,
                                                                        std::int64_t element) {
  auto e = charger_element(connexion, element);
  if (!e) return std::unexpected(e.error());
  auto liees = ids_lies(connexion,
                        e->sorte == sorte_lieu ? "SELECT id FROM noeud WHERE lieu_id = ?1"
                                               : "SELECT noeud_id FROM noeud_element WHERE element_id = ?1",
                        e->id);
  if (!liees) return std::unexpected(liees.error());
  return lister(connexion, termes_de(e->nom, e->surnoms), *liees);
}

namespace {

Json en_json(const std::vector<Apparition>& liste) {
  Json reponse = Json::array();
  for (const Apparition& a : liste) reponse.push_back(json_enregistrement(a));
  return reponse;
}

Resultat commande_apparitions(Appel&, LivreOuvert& livre, std::int64_t personnage) {
  auto liste = apparitions_personnage(livre.connexion, personnage);
  if (!liste) return std::unexpected(liste.error());
  return en_json(*liste);
}

Resultat commande_apparitions_element(Appel&, LivreOuvert& livre, std::int64_t element) {
  auto liste = apparitions_element(livre.connexion, element);
  if (!liste) return std::unexpected(liste.error());
  return en_json(*liste);
}

}  // namespace

void enregistrer_commandes_apparitions(TableCommandes& table) {
  table.declarer<Garde::lecture>("apparitions", commande_apparitions, arg::entier("personnageId"));
  table.declarer<Garde::lecture>("apparitions_element", commande_apparitions_element, arg::entier("id"));
}

}  // namespace korvex
