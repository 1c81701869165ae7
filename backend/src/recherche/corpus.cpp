/*
 * Walks the book's texts in a fixed order, handing each to a visitor as a source, and maps a hit
 * in a source's characters back to bytes of its text. The four stages (manuscript, characters,
 * elements, notes) share one `Atelier`, which refills a single source in place and remembers when
 * the visitor asks to stop, so that the later stages are skipped. A scene may be handed over with
 * only its Markdown; `completer_scene` must then run before its characters are read or
 * `plage_originale` is asked about it.
 */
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

// One row of `noeud`. All rows are held in memory together, because reading order can be rebuilt
// only once every parent link is known.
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
  // Sorting by `niveau` first does not give reading order; `parcourir_manuscrit` rebuilds that.
  // What it relies on here is that rows sharing a parent and a level come in `ordre` order.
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
  // Moved out, since returning `*lignes` as it stands would copy the texts of the whole
  // manuscript.
  return std::move(*lignes);
}

// Fills the one source that every source of a walk is made in, keeping its storage.
class Atelier {
 public:
  Atelier(const std::function<bool(SourceRecherche&)>& visiter, bool scenes_a_completer)
      : visiter_(visiter), scenes_a_completer_(scenes_a_completer) {
    // Engaged once for the whole walk, then only set aside during plain visits, so that each scene
    // finds the offsets vector with the capacity it already had.
    source_.positions.emplace();
  }

  // A plain source; false once the visitor asked to stop.
  bool texte(const Proprietaire& p, std::string_view titre, std::string_view champ, std::string_view texte) {
    if (arrete_) return false;
    preparer(p, titre, champ, texte);
    remplir_caracteres(texte);
    return visiter(false);
  }
  // A plain source made only when its text is not empty.
  bool si_rempli(const Proprietaire& p, std::string_view titre, std::string_view champ, std::string_view t) {
    // An empty text causes no visit but still answers whether the walk goes on, so callers can
    // chain these calls and test only for false.
    return t.empty() ? !arrete_ : texte(p, titre, champ, t);
  }
  // The scene's Markdown is lent to the source for the visit, not copied.
  bool scene(std::int64_t noeud, std::string_view titre, std::string& markdown) {
    if (arrete_) return false;
    preparer(Proprietaire::noeud(noeud), titre, "texte", {});
    // The swap leaves the source's empty buffer in the row during the visit, and the second swap
    // puts the Markdown back. A visitor that changed `texte` would therefore change the caller's
    // string.
    source_.texte.swap(markdown);
    // From here until `completer_scene` runs, `caracteres` and `positions` still hold what an
    // earlier source left in them; a visitor that gets the flag set must not read them.
    source_.visible_en_attente = true;
    if (!scenes_a_completer_) completer_scene(source_);
    const bool suite = visiter(true);
    source_.texte.swap(markdown);
    return suite;
  }
  bool arrete() const { return arrete_; }

 private:
  // Resets what both kinds of source share; `assign` and `clear` are used to keep the storage.
  // `caracteres` is left alone, for `remplir_caracteres` or `completer_scene` to fill. Without
  // clearing `figees`, the next source would still list the last scene's spans.
  void preparer(const Proprietaire& p, std::string_view titre, std::string_view champ, std::string_view texte) {
    source_.proprietaire = p;
    source_.titre.assign(titre);
    source_.champ.assign(champ);
    source_.texte.assign(texte);
    source_.figees.clear();
    source_.visible_en_attente = false;
  }
  void remplir_caracteres(std::string_view texte) {
    // A character takes at least one byte, so the byte count is always room enough; the buffer is
    // cut to the real count afterwards. "été" is 5 bytes: sized to 5, then cut to 3. Ill-formed
    // bytes become U+FFFD.
    source_.caracteres.resize(texte.size());
    const auto* octets = reinterpret_cast<const std::uint8_t*>(texte.data());
    std::size_t n = 0;
    for (std::size_t i = 0; i < texte.size();) {
      UChar32 c;
      U8_NEXT_OR_FFFD(octets, i, texte.size(), c);
      source_.caracteres[n++] = char32_t(c);
    }
    source_.caracteres.resize(n);
  }
  bool visiter(bool avec_positions) {
    // The positions' storage stays for the next scene, out of sight of plain sources.
    std::optional<std::vector<std::size_t>> mises_de_cote;
    // `plage_originale` tells a plain source from a scene by whether `positions` is engaged, so a
    // plain source must show none.
    if (!avec_positions) mises_de_cote.swap(source_.positions);
    arrete_ = !visiter_(source_);
    if (!avec_positions) mises_de_cote.swap(source_.positions);
    return !arrete_;
  }

  // Held by reference: the visitor must outlive the `Atelier`, as it does within one call of
  // `parcourir_corpus`.
  const std::function<bool(SourceRecherche&)>& visiter_;
  bool scenes_a_completer_;
  SourceRecherche source_;
  bool arrete_ = false;
};

// The manuscript in reading order: depth first from the top, each node before its children.
std::expected<void, std::string> parcourir_manuscrit(base::Connexion& connexion, Atelier& atelier) {
  auto lignes = lire_noeuds(connexion);
  if (!lignes) return std::unexpected(lignes.error());
  // The maximum runs over all the rows, so one node can change the others: with levels 0 and 1,
  // the nodes of level 1 give a `texte` source; add a single node at level 2 and they no longer
  // do.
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
  // Siblings are pushed in reverse so that the first is on top. With top nodes A and B, and a1 and
  // a2 under A, the stack starts as B, A; popping A pushes a2, a1 above B, and the visits go A,
  // a1, a2, B.
  while (!pile.empty()) {
    LigneNoeud& l = (*lignes)[pile.back()];
    pile.pop_back();
    const Proprietaire noeud = Proprietaire::noeud(l.id);
    // A stop returns success, like a finished walk; the caller tells them apart with
    // `atelier.arrete()`.
    if (!atelier.texte(noeud, l.titre, "titre", l.titre)) return {};
    if (l.niveau == plus_profond && !atelier.scene(l.id, l.titre, l.texte_md)) return {};
    if (!atelier.si_rempli(noeud, l.titre, "resume", l.resume)) return {};
    if (auto it = enfants.find(l.id); it != enfants.end()) pile.insert(pile.end(), it->second.rbegin(), it->second.rend());
  }
  return {};
}

// The scan sees the joined text, not the stored column, so the offsets of a hit count in the
// joined text.
std::string joindre_surnoms(const std::vector<std::string>& surnoms) {
  std::string joints;
  for (std::size_t k = 0; k < surnoms.size(); ++k) {
    if (k > 0) joints += ", ";
    joints += surnoms[k];
  }
  return joints;
}

// A field with an empty label and value still makes a source, " : " being three characters.
// Offsets count in the composed text: in "Age : 12" the value starts at character 6.
bool champs_libres(Atelier& atelier, const Proprietaire& p, std::string_view titre, std::string_view colonne) {
  for (const ChampLibre& c : lire_colonne_champs_libres(colonne))
    if (!atelier.texte(p, titre, "champ_libre", c.nom + " : " + c.valeur)) return false;
  return true;
}

// Runs `sur_ligne` over the rows of `sql` until it answers false; a database failure is the
// file error.
template <class F>
std::expected<void, std::string> chaque_ligne(base::Connexion& connexion, std::string_view sql, F sur_ligne) {
  auto requete = connexion.preparer(sql);
  if (!requete) return echec_fichier(requete);
  while (true) {
    auto ligne = requete->avancer();
    if (!ligne) return echec_fichier(ligne);
    if (!*ligne) return {};
    auto suite = sur_ligne(*requete);
    if (!suite) return echec_fichier(suite);
    // The row function's false ends the loop as a success, as running out of rows does.
    if (!*suite) return {};
  }
}

std::expected<void, std::string> parcourir_personnages(base::Connexion& connexion, Atelier& atelier) {
  // Index k ties three lists together: these labels, `textes`, and the columns of the SELECT from
  // `role` to `arc_fin`. Adding or moving a field means changing all three, or texts are filed
  // under the wrong label.
  static constexpr const char* libelles[8] = {"role", "description", "passe", "motivation",
                                              "peur", "objectif", "arc_debut", "arc_fin"};
  // Declared outside the row function so that all rows read into the same strings.
  std::string nom, surnoms, colonne_champs, textes[8];
  return chaque_ligne(
      connexion,
      "SELECT id, nom, surnoms, role, description, passe, motivation, peur, objectif, arc_debut, arc_fin, "
      "champs_libres FROM personnage ORDER BY ordre, nom",
      [&](base::Instruction& i) -> base::Res<bool> {
        std::int64_t id = 0;
        auto ok = i.colonnes(id, nom, surnoms, textes[0], textes[1], textes[2], textes[3], textes[4], textes[5],
                             textes[6], textes[7], colonne_champs);
        if (!ok) return std::unexpected(ok.error());
        const Proprietaire p = Proprietaire::personnage(id);
        if (!atelier.si_rempli(p, nom, "nom", nom)) return false;
        if (!atelier.si_rempli(p, nom, "surnoms", joindre_surnoms(lire_colonne_surnoms(surnoms)))) return false;
        for (int k = 0; k < 8; ++k)
          if (!atelier.si_rempli(p, nom, libelles[k], textes[k])) return false;
        return champs_libres(atelier, p, nom, colonne_champs);
      });
}

std::expected<void, std::string> parcourir_elements(base::Connexion& connexion, Atelier& atelier) {
  std::string nom, surnoms, description, colonne_champs;
  return chaque_ligne(
      connexion, "SELECT id, nom, surnoms, description, champs_libres FROM element ORDER BY ordre, nom",
      [&](base::Instruction& i) -> base::Res<bool> {
        std::int64_t id = 0;
        if (auto ok = i.colonnes(id, nom, surnoms, description, colonne_champs); !ok)
          return std::unexpected(ok.error());
        const Proprietaire p = Proprietaire::element(id);
        if (!atelier.si_rempli(p, nom, "nom", nom)) return false;
        if (!atelier.si_rempli(p, nom, "surnoms", joindre_surnoms(lire_colonne_surnoms(surnoms)))) return false;
        if (!atelier.si_rempli(p, nom, "description", description)) return false;
        return champs_libres(atelier, p, nom, colonne_champs);
      });
}

std::expected<void, std::string> parcourir_notes(base::Connexion& connexion, Atelier& atelier) {
  std::string titre, texte;
  return chaque_ligne(connexion, "SELECT id, titre, texte FROM note ORDER BY ordre, id",
                      [&](base::Instruction& i) -> base::Res<bool> {
                        std::int64_t id = 0;
                        if (auto ok = i.colonnes(id, titre, texte); !ok) return std::unexpected(ok.error());
                        const Proprietaire p = Proprietaire::note(id);
                        // The title serves both as the owner's title and as a text of its own. If
                        // its visit asks to stop, `&&` skips the note's text and the false ends
                        // the loop over the rows.
                        return atelier.si_rempli(p, titre, "note_titre", titre) &&
                               atelier.si_rempli(p, titre, "note_texte", texte);
                      });
}

// Whether the bytes from `de` to `a` touch the address of an inline link or picture, from its
// "](" to the ")" that closes it on the same line: the editor never shows an address, so a
// replace must never write into one.
bool dans_une_adresse(std::string_view md, std::size_t de, std::size_t a) {
  std::size_t i = 0;
  while ((i = md.find("](", i)) != std::string_view::npos) {
    const std::size_t ouvrante = i + 1;
    const std::size_t fermante = md.find(')', ouvrante);
    // With no ")" left in the text, no later "](" can be closed either, so the search ends.
    if (fermante == std::string_view::npos) return false;
    const std::size_t ligne = md.find('\n', ouvrante);
    // The address would run past its line, so this "](" opens nothing and the search resumes at
    // the line break. When no line break is left, `find` gives the largest value and the test
    // fails as it should.
    if (ligne < fermante) {
      i = ligne;
      continue;
    }
    // Both parentheses count as part of the address. In "[a](b)" they stand at bytes 3 and 5: a
    // hit on "b", bytes 4 to 5, touches it; a hit on "a", bytes 1 to 2, does not.
    if (de <= fermante && a > ouvrante) return true;
    i = fermante + 1;
  }
  return false;
}

// The byte offset of character `index` of `texte`, decoded as `en_caracteres` decodes it.
std::size_t octet_du_caractere(std::string_view texte, std::size_t index) {
  const auto* octets = reinterpret_cast<const std::uint8_t*>(texte.data());
  std::size_t i = 0;
  // An index past the last character stops at the end of the text, so the result never exceeds its
  // size. In "été", index 2 gives byte 3.
  for (std::size_t k = 0; k < index && i < texte.size(); ++k) {
    UChar32 c;
    U8_NEXT_OR_FFFD(octets, i, texte.size(), c);
    (void)c;
  }
  return i;
}

// Whether `octets` is exactly the UTF-8 of `caracteres`. Each character is encoded again and
// compared in place: "ab" against "a**b" fails at the second byte, where a mark splits the hit.
// The final test refuses bytes left over after the last character.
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
  // Must come before `texte` is moved from, two lines down.
  s.caracteres = en_caracteres(texte);
  s.texte = std::move(texte);
  return s;
}

std::expected<void, std::string> parcourir_corpus(base::Connexion& connexion,
                                                  const std::function<bool(SourceRecherche&)>& visiter,
                                                  bool scenes_a_completer) {
  Atelier atelier(visiter, scenes_a_completer);
  // A database failure ends the walk even when the visitor stopped first: no partial answer.
  if (auto ok = parcourir_manuscrit(connexion, atelier); !ok || atelier.arrete()) return ok;
  if (auto ok = parcourir_personnages(connexion, atelier); !ok || atelier.arrete()) return ok;
  if (auto ok = parcourir_elements(connexion, atelier); !ok || atelier.arrete()) return ok;
  return parcourir_notes(connexion, atelier);
}

std::expected<std::vector<SourceRecherche>, std::string> corpus_recherche(base::Connexion& connexion) {
  std::vector<SourceRecherche> corpus;
  auto ok = parcourir_corpus(connexion, [&](SourceRecherche& s) {
    // Copied, not moved: the walk uses the same source again for the next text and takes a scene's
    // Markdown back from it.
    corpus.push_back(s);
    return true;
  });
  if (!ok) return std::unexpected(ok.error());
  return corpus;
}

void completer_scene(SourceRecherche& source) {
  // Plain sources and scenes already completed pass through unchanged, so calling this twice costs
  // nothing.
  if (!source.visible_en_attente) return;
  if (!source.positions) source.positions.emplace();
  lire_comme_l_editeur(source.texte, source.caracteres, &*source.positions, &source.figees);
  source.visible_en_attente = false;
}

std::optional<std::pair<std::size_t, std::size_t>> plage_originale(const SourceRecherche& source, std::size_t debut,
                                                                   std::size_t longueur) {
  std::size_t de = 0, a = 0;
  if (!source.positions) {
    de = octet_du_caractere(source.texte, debut);
    // The end is counted on from `de`, not from the start of the text. In "été", a hit of 2
    // characters from character 1 has `de` = 2 and `a` = 2 + 3 = 5.
    a = de + (octet_du_caractere(std::string_view(source.texte).substr(de), longueur));
    return std::pair{de, a};
  }
  // A length of zero would put `dernier` before `debut`, and a hit past the end would read offsets
  // that belong to no character.
  if (longueur == 0 || debut + longueur > source.caracteres.size()) return std::nullopt;
  const std::vector<std::size_t>& positions = *source.positions;
  const std::size_t dernier = debut + longueur - 1;
  de = positions[debut];
  // The end comes from the last character's own length, not from the next character's offset,
  // which would take in any hidden marks between them. In "**ab** c" shown as "ab c", the hit "ab"
  // ends at 3 + 1 = 4, while the next character stands at 6.
  a = positions[dernier] + std::size_t(U8_LENGTH(UChar32(source.caracteres[dernier])));
  // Comes before the `substr` below, whose length `a - de` would wrap around if `a` were smaller.
  if (a > source.texte.size() || a < de) return std::nullopt;
  if (!ecrit_d_un_tenant(std::string_view(source.texte).substr(de, a - de),
                         std::u32string_view(source.caracteres).substr(debut, longueur)))
    return std::nullopt;
  if (dans_une_adresse(source.texte, de, a)) return std::nullopt;
  // Both ranges exclude their end, so a hit that merely touches a frozen span is allowed: bytes 4
  // to 7 beside a span starting at 7.
  for (const auto& [fige_de, fige_a] : source.figees)
    if (de < fige_a && a > fige_de) return std::nullopt;
  // The escape of the hit's first character goes with it; a backslash that is itself shown (the
  // second of two) belongs to the character before and stays.
  const bool echappe = de > 0 && source.texte[de - 1] == '\\' && (debut == 0 || positions[debut - 1] != de - 1);
  // Done last, because the comparison with the visible characters would fail on the hidden
  // backslash. In `\*x` a hit on "*" goes from bytes 1 to 2 to bytes 0 to 2; left behind, the
  // backslash would apply to whatever replaces the star.
  if (echappe) --de;
  return std::pair{de, a};
}

}  // namespace korvex
