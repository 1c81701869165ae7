#include "manuscrit/scene.hpp"

#include <algorithm>
#include <limits>
#include <utility>

#include "application/application.hpp"
#include "application/langue.hpp"
#include "manuscrit/noeuds.hpp"
#include "application/plateforme.hpp"
#include "application/texte.hpp"

namespace korvex {
namespace {

constexpr const char* format_jour = "%Y-%m-%d";

// ICU's answers for the characters of Latin texts, asked once: the word count of a scene asks
// about every character of it on each save. Others are asked of ICU each time.
class ProprietesCaracteres {
 public:
  ProprietesCaracteres() {
    for (char32_t c = 0; c < memorises; ++c)
      drapeaux_[c] = static_cast<unsigned char>((est_espace(c) ? espace_ : 0) | (est_alphanumerique(c) ? lettre_ : 0));
  }
  bool espace(char32_t c) const { return c < memorises ? (drapeaux_[c] & espace_) != 0 : est_espace(c); }
  bool alphanumerique(char32_t c) const {
    return c < memorises ? (drapeaux_[c] & lettre_) != 0 : est_alphanumerique(c);
  }

 private:
  static constexpr char32_t memorises = 0x250;  // up to the end of Latin Extended-B
  static constexpr unsigned char espace_ = 1, lettre_ = 2;
  unsigned char drapeaux_[memorises];
};

const ProprietesCaracteres& proprietes_caracteres() {
  static const ProprietesCaracteres proprietes;
  return proprietes;
}

// The index after a numeric character reference (`&#32;`, `&#x9;`) that starts at `i` and stands
// for a white space, or 0 when none starts there.
std::size_t fin_reference_blanche(const std::u32string& s, std::size_t i, const ProprietesCaracteres& proprietes) {
  std::size_t j = i + 1;
  if (j >= s.size() || s[j] != U'#') return 0;
  ++j;
  const bool hexa = j < s.size() && (s[j] == U'x' || s[j] == U'X');
  if (hexa) ++j;
  const std::size_t debut = j;
  const std::size_t maximum = hexa ? 6 : 7;
  char32_t code = 0;
  for (; j < s.size() && j - debut < maximum; ++j) {
    const char32_t d = s[j];
    if (d >= U'0' && d <= U'9') code = code * (hexa ? 16 : 10) + (d - U'0');
    else if (hexa && d >= U'a' && d <= U'f') code = code * 16 + (d - U'a' + 10);
    else if (hexa && d >= U'A' && d <= U'F') code = code * 16 + (d - U'A' + 10);
    else break;
  }
  if (j == debut || j >= s.size() || s[j] != U';') return 0;
  // The page reads a vertical tab or a C1 control written so as U+FFFD, which is no space.
  const bool lisible = code != 0x0B && (code < 0x7F || code > 0x9F) && code <= 0x10FFFF;
  return lisible && proprietes.espace(code) ? j + 1 : 0;
}

// The end of a session as stored: exactly "%Y-%m-%dT%H:%M:%S", a real date and time.
std::optional<TempsLocal> lire_fin_seance(std::string_view fin) {
  if (fin.size() != 19) return std::nullopt;
  return lire_heure_locale(fin);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Words

std::int64_t compter_mots(std::string_view texte) {
  const ProprietesCaracteres& proprietes = proprietes_caracteres();
  const std::u32string caracteres = en_caracteres(texte);
  std::int64_t mots = 0;
  bool dans_piece = false;     // inside a run of characters that are not white space
  bool piece_comptee = false;  // that run already holds a letter or a digit
  std::size_t barres = 0;      // backslashes just before the current character
  for (std::size_t i = 0; i < caracteres.size(); ++i) {
    const char32_t c = caracteres[i];
    // The editor writes a white space that Markdown would drop (at a line's edge, inside an
    // emphasis) as a numeric character reference: it separates words as the space it shows.
    std::size_t fin = 0;
    if (c == U'&' && barres % 2 == 0) fin = fin_reference_blanche(caracteres, i, proprietes);
    barres = c == U'\\' ? barres + 1 : 0;
    if (fin != 0 || proprietes.espace(c)) {
      dans_piece = false;
      if (fin != 0) i = fin - 1;
      continue;
    }
    if (!dans_piece) {
      dans_piece = true;
      piece_comptee = false;
    }
    if (!piece_comptee && proprietes.alphanumerique(c)) {
      piece_comptee = true;
      ++mots;
    }
  }
  return mots;
}

bool est_blanc(std::string_view texte) {
  // Most texts show a visible character at once: decode a piece at a time, each cut before a
  // character's first byte, rather than the whole text.
  constexpr std::size_t morceau = 256;
  while (!texte.empty()) {
    std::size_t n = std::min(morceau, texte.size());
    while (n < texte.size() && (static_cast<unsigned char>(texte[n]) & 0xC0) == 0x80 && n < morceau + 4) ++n;
    for (char32_t c : en_caracteres(texte.substr(0, n)))
      if (!est_espace(c)) return false;
    texte.remove_prefix(n);
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// Activity

std::expected<void, std::string> noter_activite(base::Connexion& connexion, TempsLocal maintenant,
                                                std::int64_t avant, std::int64_t apres) {
  // Counts come from `compter_mots`, but a damaged book may hold any integer: the difference
  // saturates rather than overflow.
  std::int64_t difference = 0;
  if (__builtin_sub_overflow(apres, avant, &difference))
    difference = apres > avant ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
  difference = std::max(difference, -std::numeric_limits<std::int64_t>::max());
  if (difference == 0) return {};
  const std::int64_t ajoutes = difference > 0 ? difference : 0;
  const std::int64_t retires = difference < 0 ? -difference : 0;

  auto jour = connexion.modifier(
      "INSERT INTO activite_jour (date, ajoutes, retires) VALUES (?1, ?2, ?3) "
      "ON CONFLICT(date) DO UPDATE SET ajoutes = ajoutes + excluded.ajoutes, retires = retires + excluded.retires",
      formater_heure(maintenant, format_jour), ajoutes, retires);
  if (!jour) return echec_fichier(jour);

  struct Seance {
    std::int64_t id = 0;
    std::string fin;
  };
  auto requete = connexion.preparer("SELECT id, fin FROM seance ORDER BY id DESC LIMIT 1");
  if (!requete) return echec_fichier(requete);
  auto courante = requete->lignes([](base::Instruction& ligne) -> base::Res<Seance> {
    Seance s;
    if (auto ok = ligne.colonnes(s.id, s.fin); !ok) return std::unexpected(ok.error());
    return s;
  });
  if (!courante) return echec_fichier(courante);

  const std::string horodatage = formater_horodatage(maintenant);
  bool prolonger = false;
  if (!courante->empty()) {
    // On wall-clock values: "now" keeps its fraction, so 600.5 s after a whole-second end is too late.
    if (auto fin = lire_fin_seance(courante->front().fin)) {
      auto ecart = maintenant - *fin;
      prolonger = ecart >= decltype(ecart)::zero() && ecart <= ecart_seance;
    }
  }
  base::Res<std::int64_t> ecrit =
      prolonger ? connexion.modifier(
                      "UPDATE seance SET fin = ?1, mots_fin = mots_fin + ?2, mots_ajoutes = mots_ajoutes + ?3, "
                      "mots_retires = mots_retires + ?4 WHERE id = ?5",
                      horodatage, difference, ajoutes, retires, courante->front().id)
                : connexion.modifier(
                      "INSERT INTO seance (debut, fin, mots_debut, mots_fin, mots_ajoutes, mots_retires) "
                      "VALUES (?1, ?1, 0, ?2, ?3, ?4)",
                      horodatage, difference, ajoutes, retires);
  if (!ecrit) return echec_fichier(ecrit);
  return {};
}

// ---------------------------------------------------------------------------------------------
// Versions

std::expected<std::int64_t, std::string> inserer_version(base::Connexion& connexion, std::int64_t noeud,
                                                         std::string_view nom, std::string_view texte_md,
                                                         bool automatique, std::string_view cree_le) {
  const std::int64_t mots = compter_mots(texte_md);
  auto insere = connexion.modifier(
      "INSERT INTO version (noeud_id, nom, texte_md, mots, cree_le, automatique) VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
      noeud, nom, texte_md, mots, cree_le, std::int64_t{automatique ? 1 : 0});
  if (!insere) return echec_fichier(insere);
  const std::int64_t id = connexion.dernier_id();

  // The version just inserted always stays, even when a clock set back makes it the oldest (it
  // may be the only copy of a text about to be overwritten); the others fill what is left of the
  // 30 places.
  const std::int64_t autres_gardees = versions_automatiques_max - (automatique ? 1 : 0);
  auto elague = connexion.modifier(
      "DELETE FROM version WHERE noeud_id = ?1 AND automatique = 1 AND id <> ?2 AND id NOT IN "
      "(SELECT id FROM version WHERE noeud_id = ?1 AND automatique = 1 AND id <> ?2 "
      "ORDER BY cree_le DESC, id DESC LIMIT ?3)",
      noeud, id, autres_gardees);
  if (!elague) return echec_fichier(elague);
  return id;
}

std::expected<void, std::string> version_automatique(base::Connexion& connexion, std::int64_t noeud,
                                                     std::string_view ancien, std::string_view nouveau,
                                                     TempsLocal maintenant) {
  if (ancien == nouveau) return {};
  if (est_blanc(ancien)) return {};
  auto deja = connexion.valeur<std::int64_t>(
      "SELECT EXISTS (SELECT 1 FROM version WHERE noeud_id = ?1 AND automatique = 1 AND substr(cree_le, 1, 10) = ?2)",
      noeud, formater_heure(maintenant, format_jour));
  if (!deja) return echec_fichier(deja);
  if (*deja != 0) return {};
  const std::string jour = formater_heure(maintenant, "%d/%m/%Y");
  const std::string nom = bilingue("Début de la séance du ", "Start of the session on ") + jour;
  auto id = inserer_version(connexion, noeud, nom, ancien, true, formater_horodatage(maintenant));
  if (!id) return std::unexpected(id.error());
  return {};
}

// ---------------------------------------------------------------------------------------------
// Saving a scene

std::expected<std::int64_t, std::string> ecrire_texte_scene(LivreOuvert& livre, const Plateforme& plateforme,
                                                            std::int64_t noeud, std::string_view titre,
                                                            std::string_view texte_md, Activite activite) {
  // One reading of the clock: the session, the day, the version and `modifie_le` agree.
  const TempsLocal maintenant = plateforme.maintenant();
  if (auto ok = verifier_modifiable(livre); !ok) return std::unexpected(ok.error());
  base::Connexion& connexion = livre.connexion;
  auto niveau = exiger_niveau(connexion, noeud);
  if (!niveau) return std::unexpected(niveau.error());
  auto niveaux = lire_niveaux(connexion);
  if (!niveaux) return std::unexpected(niveaux.error());
  // Written so that a damaged `niveaux` cannot overflow.
  if (*niveau >= *niveaux || *niveau != *niveaux - 1)
    return std::unexpected(bilingue("Seules les scènes contiennent du texte.", "Only scenes contain text."));

  const std::int64_t mots = compter_mots(texte_md);
  const std::string horodatage = formater_horodatage(maintenant);

  auto transaction = base::Transaction::commencer(connexion);
  if (!transaction) return echec_fichier(transaction);

  struct Stocke {
    std::int64_t mots = 0;
    std::string texte_md;
  };
  auto requete = connexion.preparer("SELECT mots, texte_md FROM noeud WHERE id = ?1");
  if (!requete) return echec_fichier(requete);
  if (auto ok = requete->lier_tout(noeud); !ok) return echec_fichier(ok);
  auto stocke = requete->une_ligne([](base::Instruction& ligne) -> base::Res<Stocke> {
    Stocke s;
    if (auto ok = ligne.colonnes(s.mots, s.texte_md); !ok) return std::unexpected(ok.error());
    return s;
  });
  if (!stocke) return echec_fichier(stocke);

  if (activite == Activite::notee)
    if (auto ok = noter_activite(connexion, maintenant, stocke->mots, mots); !ok) return std::unexpected(ok.error());
  if (auto ok = version_automatique(connexion, noeud, stocke->texte_md, texte_md, maintenant); !ok)
    return std::unexpected(ok.error());
  auto scene = connexion.modifier("UPDATE noeud SET titre = ?1, texte_md = ?2, mots = ?3, modifie_le = ?4 WHERE id = ?5",
                                  titre, texte_md, mots, horodatage, noeud);
  if (!scene) return echec_fichier(scene);
  auto livre_modifie = connexion.modifier("UPDATE livre SET modifie_le = ?1 WHERE id = 1", horodatage);
  if (!livre_modifie) return echec_fichier(livre_modifie);
  if (auto ok = transaction->valider(); !ok) return echec_fichier(ok);
  return mots;
}

// ---------------------------------------------------------------------------------------------
// Commands

namespace {

Resultat commande_enregistrer_texte(Appel& appel, LivreOuvert& livre, std::int64_t id, const std::string& titre,
                                    const std::string& texte_md) {
  auto mots = ecrire_texte_scene(livre, appel.app.plateforme, id, titre, texte_md);
  if (!mots) return std::unexpected(mots.error());
  return Json(*mots);
}

}  // namespace

void enregistrer_commandes_scene(TableCommandes& table) {
  table.declarer<Garde::modification>("enregistrer_texte", commande_enregistrer_texte, arg::entier("id"),
                                      arg::texte("titre"), arg::texte("texteMd"));
}

}  // namespace korvex
