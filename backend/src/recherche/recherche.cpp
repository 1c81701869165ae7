#include "recherche/recherche.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <tuple>
#include <utility>

#include <sqlite3.h>

#include "application/application.hpp"
#include "application/langue.hpp"
#include "application/plateforme.hpp"
#include "application/texte.hpp"
#include "manuscrit/scene.hpp"
#include "recherche/corpus.hpp"
#include "manuscrit/lecture.hpp"

namespace korvex {
namespace {

constexpr std::size_t contexte = 40;  // characters of context on each side of a hit

// ---------------------------------------------------------------------------------------------
// Folding, as `replier_caractere` folds, without asking ICU again for the common characters: a
// search folds every character of the book.

class Minuscules {
 public:
  Minuscules() {
    for (char32_t c = 0; c < memorises; ++c) table_[c] = minuscule(c);
  }
  char32_t operator()(char32_t c) const { return c < memorises ? table_[c] : minuscule(c); }

 private:
  static constexpr char32_t memorises = 0x800;  // Latin, Greek, Cyrillic, Armenian, Hebrew, Arabic
  char32_t table_[memorises];
};

const Minuscules& minuscules() {
  static const Minuscules table;
  return table;
}

inline char32_t replier_vite(char32_t c, OptionsRecherche options, const Minuscules& bas) {
  if (c < 0x80) {
    if (!options.casse && c >= U'A' && c <= U'Z') c += U'a' - U'A';
    return c;
  }
  if (!options.casse) c = bas(c);
  // Case is settled: what is left of the folding is the accent table.
  return replier_caractere(c, true, options.sans_accents);
}

// `texte` folded into `sortie`, whose storage serves again from one source to the next.
void replier_dans(std::u32string_view texte, OptionsRecherche options, std::u32string& sortie) {
  const Minuscules& bas = minuscules();
  sortie.resize(texte.size());
  for (std::size_t i = 0; i < texte.size(); ++i) sortie[i] = replier_vite(texte[i], options, bas);
}

bool isole(std::u32string_view texte, std::size_t debut, std::size_t longueur) {
  if (debut > 0 && est_alphanumerique(texte[debut - 1])) return false;
  const std::size_t fin = debut + longueur;
  return fin >= texte.size() || !est_alphanumerique(texte[fin]);
}

// The occurrences of the folded `motif` in the folded `replie`, as `trouver_occurrences` finds
// them: the next match is looked for directly, and the whole-word rule is asked only of it.
void occurrences_repliees(std::u32string_view replie, std::u32string_view motif, bool mot_entier,
                          std::vector<std::size_t>& positions) {
  positions.clear();
  const std::size_t n = motif.size();
  if (n == 0 || replie.size() < n) return;
  std::size_t i = 0;
  while (i + n <= replie.size()) {
    const std::size_t p = replie.find(motif, i);
    if (p == std::u32string_view::npos) return;
    if (mot_entier && !isole(replie, p, n)) {
      i = p + 1;
      continue;
    }
    positions.push_back(p);
    i = p + n;
  }
}

// Scans sources one after the other with one query and one set of options.
class Balayage {
 public:
  Balayage(std::string_view requete, OptionsRecherche options) : options_(options) {
    replier_dans(en_caracteres(requete), options, motif_);
  }
  // The start positions of the occurrences in `source`, in increasing order. A scene handed
  // over without its visible characters is folded straight from its Markdown, and completed
  // only when it holds an occurrence.
  const std::vector<std::size_t>& occurrences(SourceRecherche& source) {
    if (source.visible_en_attente) {
      replier_visible(source.texte);
      occurrences_repliees(replie_, motif_, options_.mot_entier, positions_);
      if (!positions_.empty()) completer_scene(source);
      return positions_;
    }
    replier_dans(source.caracteres, options_, replie_);
    occurrences_repliees(replie_, motif_, options_.mot_entier, positions_);
    return positions_;
  }
  std::size_t longueur() const { return motif_.size(); }

 private:
  // The scene's characters as the editor shows them, without their offsets, folded.
  void replier_visible(std::string_view markdown) {
    lire_comme_l_editeur(markdown, visibles_, nullptr);
    replier_dans(visibles_, options_, replie_);
  }

  OptionsRecherche options_;
  std::u32string motif_;
  std::u32string replie_;
  std::u32string visibles_;
  std::vector<std::size_t> positions_;
};

std::string avant_du(const SourceRecherche& source, std::size_t debut) {
  const std::size_t de = debut > contexte ? debut - contexte : 0;
  return en_utf8(std::u32string_view(source.caracteres).substr(de, debut - de));
}

std::string trouve_du(const SourceRecherche& source, std::size_t debut, std::size_t longueur) {
  return en_utf8(std::u32string_view(source.caracteres).substr(debut, longueur));
}

std::string apres_du(const SourceRecherche& source, std::size_t fin) {
  return en_utf8(std::u32string_view(source.caracteres).substr(fin, contexte));
}

bool requete_blanche(std::string_view requete) { return rogner(requete).empty(); }

// ---------------------------------------------------------------------------------------------
// Markdown line starts, as the line-start marks are read

// Whether byte `i` of `texte` stands where line-start marks are read: at the text's
// start or a line's, after any number of quote marks (">" and at most one space each).
bool au_debut_de_ligne(std::string_view texte, std::size_t i) {
  std::size_t j = 0;
  if (i > 0) {
    const std::size_t ligne = texte.rfind('\n', i - 1);
    if (ligne != std::string_view::npos) j = ligne + 1;
  }
  while (j < i) {
    if (texte[j] != '>') return false;
    ++j;
    if (j < i && texte[j] == ' ') ++j;
  }
  return j == i;
}

// A thematic break from `i` to its line's end: spaces and at least three "*", "-" or "_".
bool trait_a(std::string_view texte, std::size_t i) {
  int marques = 0;
  for (; i < texte.size() && texte[i] != '\n'; ++i) {
    const char b = texte[i];
    if (b == '*' || b == '-' || b == '_') ++marques;
    else if (b != ' ') return false;
  }
  return marques >= 3;
}

// A heading mark at `i`: one to six "#" and a space.
bool titre_a(std::string_view texte, std::size_t i) {
  std::size_t j = i;
  while (j < texte.size() && texte[j] == '#') ++j;
  return j - i >= 1 && j - i <= 6 && j < texte.size() && texte[j] == ' ';
}

// At a line start `i` of `texte`, whose new content begins at byte `nouveau`, a backslash where
// the line now begins with marks that the visible text drops: a backslash shows the character
// after it, and no break, heading or quote begins with one. A heading mark that lies wholly
// before the new content was there before and stays. For a break the backslash goes before its
// first character that is not a dropped star or underscore (a hyphen or a space, both shown
// either way).
void proteger_debut_de_ligne(std::string& texte, std::size_t i, std::size_t nouveau) {
  if (i >= texte.size()) return;
  if (texte[i] == '>') {
    texte.insert(i, 1, '\\');
  } else if (titre_a(texte, i)) {
    std::size_t fin = i;
    while (texte[fin] == '#') ++fin;
    if (nouveau <= fin) texte.insert(i, 1, '\\');
  } else if (trait_a(texte, i)) {
    std::size_t j = i;
    while (texte[j] == '*' || texte[j] == '_') ++j;
    if (j < texte.size() && texte[j] != '\n') texte.insert(j, 1, '\\');
  }
}

// The escaping of one line's piece of a replacement (1 and 2 of `echapper_markdown`).
std::string echapper_piece(std::string_view piece, bool debut_de_ligne) {
  std::string sortie;
  sortie.reserve(piece.size() + 8);
  std::size_t i = 0;
  if (debut_de_ligne) {
    if (piece.starts_with("- ") || piece.starts_with("+ ") || piece.starts_with('>') || piece.starts_with('#')) {
      sortie += '\\';
    } else {
      std::size_t chiffres = 0;
      while (chiffres < piece.size() && piece[chiffres] >= '0' && piece[chiffres] <= '9') ++chiffres;
      if (chiffres > 0 && chiffres < piece.size() && (piece[chiffres] == '.' || piece[chiffres] == ')')) {
        sortie.append(piece.substr(0, chiffres));
        sortie += '\\';
        i = chiffres;
      }
    }
  }
  for (; i < piece.size(); ++i) {
    const char b = piece[i];
    if (b == '*' || b == '[' || b == '\\' || b == ']' || b == '_' || b == '`') sortie += '\\';
    sortie += b;
  }
  return sortie;
}

// ---------------------------------------------------------------------------------------------
// Replacing

// An escaped replacement made to read in the editor as typed: an "&" or a "<" could begin an
// entity or an autolink, and a line feed typed in a paragraph is a hard break (a bare one would
// read as a space).
std::string pour_l_editeur(std::string_view echappe) {
  std::string sortie;
  sortie.reserve(echappe.size() + 4);
  for (char b : echappe) {
    if (b == '&' || b == '<' || b == '\n') sortie += '\\';
    sortie += b;
  }
  return sortie;
}

using CleChoix = std::tuple<std::int64_t, std::string, std::int64_t>;

// How a replacement is written in a scene text, from the plainest: escaped; the same with the
// white space at its ends as character references (which no line's edge drops and no emphasis
// mark reads as space); every character as a reference. A replace takes the first that reads
// as typed where it stands.
enum class Ecriture : std::uint8_t { echappee, bords_en_references, en_references };

struct Plage {
  std::size_t debut = 0;
  std::size_t fin = 0;
  Ecriture ecriture = Ecriture::echappee;
  auto operator<=>(const Plage&) const = default;
};

std::string reference(char32_t c) {
  static constexpr char chiffres[] = "0123456789ABCDEF";
  std::string hexa;
  for (std::uint32_t v = std::uint32_t(c); v > 0 || hexa.empty(); v /= 16) hexa.insert(hexa.begin(), chiffres[v % 16]);
  return "&#x" + hexa + ";";
}

// One line of a replacement, its white space at either end as references.
std::string bords_en_references(std::string_view ligne, bool debut_de_ligne) {
  std::string sortie;
  const std::size_t debut = ligne.find_first_not_of(" \t");
  if (debut == std::string_view::npos) {
    for (char b : ligne) sortie += reference(char32_t(b));
    return sortie;
  }
  const std::size_t fin = ligne.find_last_not_of(" \t") + 1;
  for (char b : ligne.substr(0, debut)) sortie += reference(char32_t(b));
  sortie += pour_l_editeur(echapper_markdown(ligne.substr(debut, fin - debut), debut_de_ligne && debut == 0));
  for (char b : ligne.substr(fin)) sortie += reference(char32_t(b));
  return sortie;
}

// The replacement written the way `ecriture` says, for a place at a line start or not.
std::string ecrire_remplacement(std::string_view remplacement, Ecriture ecriture, bool debut_de_ligne) {
  if (ecriture == Ecriture::en_references) {
    std::string sortie;
    for (char32_t c : en_caracteres(remplacement)) sortie += reference(c);
    return sortie;
  }
  if (ecriture == Ecriture::echappee) return pour_l_editeur(echapper_markdown(remplacement, debut_de_ligne));
  // Each of its lines: the editor drops white space at either end of every line.
  std::string sortie;
  for (std::size_t i = 0;;) {
    const std::size_t fin = remplacement.find('\n', i);
    sortie += bords_en_references(remplacement.substr(i, fin == std::string_view::npos ? fin : fin - i), debut_de_ligne);
    if (fin == std::string_view::npos) return sortie;
    sortie += pour_l_editeur("\n");
    i = fin + 1;
    debut_de_ligne = true;
  }
}

// Where the line-start marks of the line holding byte `i` are read: after the
// line's quote marks.
std::size_t debut_de_la_ligne(std::string_view texte, std::size_t i) {
  std::size_t j = 0;
  if (i > 0) {
    const std::size_t ligne = texte.rfind('\n', i - 1);
    if (ligne != std::string_view::npos) j = ligne + 1;
  }
  while (j < texte.size() && texte[j] == '>') {
    ++j;
    if (j < texte.size() && texte[j] == ' ') ++j;
  }
  return j;
}

// `texte` with each range replaced by `remplacement`, as typed in a title or a summary, escaped
// in a scene text. There the new text is checked line by line afterwards: the replacement may
// have made a line read as a break, a heading or a quote (an empty one leaving "# " at a line's
// start, hyphens completing a break among stars), and such a line gets a protecting backslash.
std::string remplacer_plages(std::string_view texte, std::vector<Plage> plages, std::string_view remplacement,
                             bool markdown) {
  std::sort(plages.begin(), plages.end());
  std::string sortie;
  sortie.reserve(texte.size() + plages.size() * (remplacement.size() + 4));
  // Each line start to check, with where that line's new content begins.
  std::map<std::size_t, std::size_t> debuts_de_ligne;
  std::vector<std::size_t> apres_citation;
  std::size_t suivant = 0;
  for (const Plage& p : plages) {
    sortie.append(texte.substr(suivant, p.debut - suivant));
    suivant = p.fin;
    if (!markdown) {
      sortie.append(remplacement);
      continue;
    }
    const std::size_t ici = sortie.size();
    debuts_de_ligne.try_emplace(debut_de_la_ligne(sortie, ici), ici);
    // A quote mark takes one space after it: a space that now follows one is shown escaped.
    if (ici > 0 && sortie[ici - 1] == '>' && au_debut_de_ligne(sortie, ici)) apres_citation.push_back(ici);
    const std::string echappe = ecrire_remplacement(remplacement, p.ecriture, au_debut_de_ligne(sortie, ici));
    sortie += echappe;
    for (std::size_t k = 0; k < echappe.size(); ++k)
      if (echappe[k] == '\n') debuts_de_ligne.try_emplace(ici + k + 1, ici + k + 1);
  }
  sortie.append(texte.substr(suivant));
  // From the last: a protecting backslash shifts only what comes after it.
  for (auto d = debuts_de_ligne.rbegin(); d != debuts_de_ligne.rend(); ++d) {
    while (!apres_citation.empty() && apres_citation.back() >= d->first) {
      if (sortie[apres_citation.back()] == ' ') sortie.insert(apres_citation.back(), 1, '\\');
      apres_citation.pop_back();
    }
    proteger_debut_de_ligne(sortie, d->first, d->second);
  }
  return sortie;
}

// What a scene must read as after a replace: its characters with the chosen hits replaced,
// each marked as coming from the replacement or not.
struct Attendu {
  std::u32string caracteres;
  std::vector<bool> nouveaux;
};

Attendu attendu_de(std::u32string_view anciens, std::vector<std::size_t> debuts, std::size_t longueur,
                   std::u32string_view par) {
  std::sort(debuts.begin(), debuts.end());
  Attendu a;
  a.caracteres.reserve(anciens.size() + debuts.size() * par.size());
  a.nouveaux.reserve(a.caracteres.capacity());
  std::size_t suivant = 0;
  auto garder = [&](std::size_t de, std::size_t jusqua) {
    a.caracteres.append(anciens.substr(de, jusqua - de));
    a.nouveaux.insert(a.nouveaux.end(), jusqua - de, false);
  };
  for (std::size_t d : debuts) {
    garder(suivant, d);
    a.caracteres.append(par);
    a.nouveaux.insert(a.nouveaux.end(), par.size(), true);
    suivant = d + longueur;
  }
  garder(suivant, anciens.size());
  return a;
}

// Whether `lu` is `attendu` but for white space of the scene's own (not of the replacement)
// that the editor drops at a text block's line edges, where a replace may bring it.
bool se_lit_comme(std::u32string_view lu, const Attendu& attendu) {
  std::size_t j = 0;
  for (std::size_t i = 0; i < attendu.caracteres.size(); ++i) {
    const char32_t c = attendu.caracteres[i];
    if (j < lu.size() && lu[j] == c) {
      ++j;
      continue;
    }
    const bool au_bord = j == 0 || j == lu.size() || lu[j - 1] == U'\n' || lu[j] == U'\n';
    if ((c == U' ' || c == U'\t') && !attendu.nouveaux[i] && au_bord) continue;
    return false;
  }
  return j == lu.size();
}

// Whether `nouveau` reads in the editor as `attendu`, in the blocks `structure` (a replace
// never adds, removes or changes a block). `nouveau` is a part of a text whose definitions'
// labels are `etiquettes`, or the whole text when none are given; the definitions it holds
// itself count too (a replace next to one may have made it or unmade it).
bool se_lit_comme_voulu(std::string_view nouveau, const Attendu& attendu, const std::string& structure,
                        const Etiquettes* etiquettes = nullptr) {
  std::u32string lu;
  std::string structure_lue;
  Etiquettes toutes;
  if (etiquettes) {
    toutes = etiquettes_de(nouveau);
    toutes.insert(etiquettes->begin(), etiquettes->end());
  }
  lire_comme_l_editeur(nouveau, lu, DetailsLecture{.structure = &structure_lue, .etiquettes = etiquettes ? &toutes : nullptr});
  return structure_lue == structure && se_lit_comme(lu, attendu);
}

// A text to replace in, and how the editor reads it.
struct Passage {
  std::string_view texte;
  std::u32string caracteres;
  std::vector<std::size_t> octets;
  std::string structure;
  std::vector<std::size_t> reprises;
};

Passage lire_passage(std::string_view texte, const Etiquettes& etiquettes) {
  Passage p;
  p.texte = texte;
  lire_comme_l_editeur(texte, p.caracteres,
                       DetailsLecture{.octets = &p.octets, .structure = &p.structure, .reprises = &p.reprises,
                                      .etiquettes = &etiquettes});
  return p;
}

// The ranges of `passage` (the hits at characters `debuts`, in order) kept as long as they read
// as wanted with those kept before them: a run of ranges that does, written plainly, is kept
// whole; one that does not is halved, down to a single range, which is written the first way
// (`Ecriture`) that reads as wanted, or else left alone and counted as ignored. So a few ranges
// that cannot stay plain cost a few readings each, not one reading per range. A line feed is
// never written as a reference: where no hard break can stand (a heading), the editor would
// make two blocks of it at its next save. Answers the indices of the ranges kept, with how each
// is written in `plages`.
class Tri {
 public:
  Tri(const Passage& passage, const Etiquettes* autour, std::vector<Plage>& plages,
      const std::vector<std::size_t>& debuts, std::size_t longueur, std::string_view remplacement)
      : passage_(passage), autour_(autour), plages_(plages), debuts_(debuts), longueur_(longueur),
        remplacement_(remplacement), par_(en_caracteres(remplacement)),
        saut_(remplacement.find('\n') != std::string_view::npos) {}

  std::vector<std::size_t> garder() {
    parcourir(0, plages_.size());
    return std::move(gardes_);
  }

 private:
  // Whether the ranges kept and those of [de, a), written as `plages_` says, read as wanted.
  bool lisibles(std::size_t de, std::size_t a) const {
    std::vector<Plage> essai;
    std::vector<std::size_t> debuts;
    for (std::size_t g : gardes_) {
      essai.push_back(plages_[g]);
      debuts.push_back(debuts_[g]);
    }
    for (std::size_t k = de; k < a; ++k) {
      essai.push_back(plages_[k]);
      debuts.push_back(debuts_[k]);
    }
    return se_lit_comme_voulu(remplacer_plages(passage_.texte, essai, remplacement_, true),
                              attendu_de(passage_.caracteres, debuts, longueur_, par_), passage_.structure,
                              autour_);
  }

  void parcourir(std::size_t de, std::size_t a) {
    if (de == a) return;
    if (lisibles(de, a)) {
      for (std::size_t k = de; k < a; ++k) gardes_.push_back(k);
      return;
    }
    if (a - de > 1) {
      const std::size_t milieu = de + (a - de) / 2;
      parcourir(de, milieu);
      parcourir(milieu, a);
      return;
    }
    const Ecriture simple = plages_[de].ecriture;
    for (Ecriture e : {Ecriture::bords_en_references, Ecriture::en_references}) {
      if (e == simple || (e == Ecriture::en_references && saut_)) continue;
      plages_[de].ecriture = e;
      if (lisibles(de, a)) {
        gardes_.push_back(de);
        return;
      }
    }
    plages_[de].ecriture = simple;
  }

  const Passage& passage_;
  const Etiquettes* autour_;  // the labels of the text `passage_` is a part of, if it is one
  std::vector<Plage>& plages_;
  const std::vector<std::size_t>& debuts_;
  std::size_t longueur_;
  std::string_view remplacement_;
  std::u32string par_;
  bool saut_;
  std::vector<std::size_t> gardes_;
};

// When the ranges together do not read as wanted, each is checked within its own part of the
// scene (between two places where the reading starts afresh), so that the work grows with the
// scene's size and not with its size times the hits. Answers nothing when a hit cannot be placed
// in the part's own reading, or when the parts put together do not read as wanted: then the whole
// scene is read for each hit.
std::optional<std::vector<std::size_t>> garder_par_parties(const SourceRecherche& source, const Passage& scene,
                                                           const Etiquettes& etiquettes, std::vector<Plage>& plages,
                                                           const std::vector<std::size_t>& debuts,
                                                           std::size_t longueur, std::string_view remplacement) {
  const std::string_view texte = source.texte;
  const std::vector<std::size_t>& reprises = scene.reprises;
  const std::u32string par = en_caracteres(remplacement);
  std::vector<std::size_t> ordre(plages.size());
  for (std::size_t k = 0; k < ordre.size(); ++k) ordre[k] = k;
  std::sort(ordre.begin(), ordre.end(), [&](std::size_t x, std::size_t y) { return plages[x] < plages[y]; });
  std::vector<std::size_t> gardes;
  for (std::size_t k = 0; k < ordre.size();) {
    const auto suivante = std::upper_bound(reprises.begin(), reprises.end(), plages[ordre[k]].debut);
    const std::size_t de = suivante == reprises.begin() ? 0 : *(suivante - 1);
    const std::size_t a = suivante == reprises.end() ? texte.size() : *suivante;
    const Passage partie = lire_passage(texte.substr(de, a - de), etiquettes);
    std::vector<Plage> locales;
    std::vector<std::size_t> debuts_locaux, indices;
    std::size_t c = 0;
    for (; k < ordre.size() && plages[ordre[k]].debut < a; ++k) {
      Plage p = plages[ordre[k]];
      if (p.fin > a) return std::nullopt;
      const std::size_t octet = (*source.positions)[debuts[ordre[k]]] - de;
      while (c < partie.octets.size() && partie.octets[c] < octet) ++c;
      if (c >= partie.caracteres.size() || partie.octets[c] != octet) return std::nullopt;
      p.debut -= de;
      p.fin -= de;
      locales.push_back(p);
      debuts_locaux.push_back(c);
      indices.push_back(ordre[k]);
    }
    for (std::size_t g : Tri(partie, &etiquettes, locales, debuts_locaux, longueur, remplacement).garder()) {
      plages[indices[g]].ecriture = locales[g].ecriture;
      gardes.push_back(indices[g]);
    }
  }
  std::vector<Plage> gardees;
  std::vector<std::size_t> debuts_gardes;
  for (std::size_t g : gardes) {
    gardees.push_back(plages[g]);
    debuts_gardes.push_back(debuts[g]);
  }
  if (!se_lit_comme_voulu(remplacer_plages(texte, gardees, remplacement, true),
                          attendu_de(scene.caracteres, debuts_gardes, longueur, par), scene.structure))
    return std::nullopt;
  return gardes;
}

// A scene's text with the ranges replaced, as plainly written as reads back as wanted; `plages`
// and `debuts` are cut to the ranges kept.
std::string remplacer_dans_la_scene(const SourceRecherche& source, std::vector<Plage>& plages,
                                    std::vector<std::size_t>& debuts, std::size_t longueur,
                                    std::string_view remplacement) {
  const Etiquettes etiquettes = etiquettes_de(source.texte);
  const Passage scene = lire_passage(source.texte, etiquettes);
  std::string nouveau = remplacer_plages(source.texte, plages, remplacement, true);
  if (se_lit_comme_voulu(nouveau, attendu_de(scene.caracteres, debuts, longueur, en_caracteres(remplacement)),
                         scene.structure))
    return nouveau;
  auto gardes = garder_par_parties(source, scene, etiquettes, plages, debuts, longueur, remplacement);
  if (!gardes) {
    for (Plage& p : plages) p.ecriture = Ecriture::echappee;
    gardes = Tri(scene, nullptr, plages, debuts, longueur, remplacement).garder();
  }
  std::vector<Plage> gardees;
  std::vector<std::size_t> debuts_gardes;
  for (std::size_t g : *gardes) {
    gardees.push_back(plages[g]);
    debuts_gardes.push_back(debuts[g]);
  }
  plages = std::move(gardees);
  debuts = std::move(debuts_gardes);
  return remplacer_plages(source.texte, plages, remplacement, true);
}

std::expected<void, std::string> ecrire_champ(base::Connexion& connexion, const SourceRecherche& source,
                                              const std::string& nouveau, std::string_view requete,
                                              TempsLocal maintenant, const std::string& horodatage) {
  const std::int64_t noeud = *source.proprietaire.noeud_id;
  if (source.champ == "titre" || source.champ == "resume") {
    auto ok = source.champ == "titre"
                  ? connexion.modifier("UPDATE noeud SET titre = ?1, modifie_le = ?2 WHERE id = ?3", nouveau,
                                       horodatage, noeud)
                  : connexion.modifier("UPDATE noeud SET resume = ?1, modifie_le = ?2 WHERE id = ?3", nouveau,
                                       horodatage, noeud);
    if (!ok) return echec_fichier(ok);
    return {};
  }
  const std::string nom = bilingue("Avant le remplacement de « " + std::string(requete) + " »",
                                   "Before replacing “" + std::string(requete) + "”");
  if (auto id = inserer_version(connexion, noeud, nom, source.texte, true, horodatage); !id)
    return std::unexpected(id.error());
  const std::int64_t avant = compter_mots(source.texte);
  const std::int64_t apres = compter_mots(nouveau);
  if (auto ok = noter_activite(connexion, maintenant, avant, apres); !ok) return ok;
  auto ok = connexion.modifier("UPDATE noeud SET texte_md = ?1, mots = ?2, modifie_le = ?3 WHERE id = ?4", nouveau,
                               apres, horodatage, noeud);
  if (!ok) return echec_fichier(ok);
  return {};
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Records

Lecture<OptionsRecherche> en_options(const Json& v) {
  if (v.is_array()) {
    if (v.size() != 3) return std::unexpected("invalid length " + std::to_string(v.size()) + ", expected struct Options");
    OptionsRecherche o;
    bool* places[3] = {&o.casse, &o.mot_entier, &o.sans_accents};
    for (std::size_t k = 0; k < 3; ++k) {
      auto b = en_booleen(v[k]);
      if (!b) return std::unexpected(b.error());
      *places[k] = *b;
    }
    return o;
  }
  return en_enregistrement<OptionsRecherche>(v);
}

Lecture<Choix> en_choix(const Json& v) { return en_enregistrement_ou_valeurs<Choix>(v); }

// ---------------------------------------------------------------------------------------------
// Search

namespace {

// The hits of `source` at `positions`, appended to `trouvailles` up to the limit; false once it
// is reached.
bool ajouter_trouvailles(const SourceRecherche& source, const std::vector<std::size_t>& positions, std::size_t n,
                         std::vector<Trouvaille>& trouvailles) {
  for (std::size_t k = 0; k < positions.size(); ++k) {
    const std::size_t p = positions[k];
    const Proprietaire& proprietaire = source.proprietaire;
    trouvailles.push_back(Trouvaille{
        .noeud_id = proprietaire.noeud_id,
        .personnage_id = proprietaire.personnage_id,
        .element_id = proprietaire.element_id,
        .note_id = proprietaire.note_id,
        .titre = source.titre,
        .champ = source.champ,
        .occurrence = std::int64_t(k),
        .avant = avant_du(source, p),
        .trouve = trouve_du(source, p, n),
        .apres = apres_du(source, p + n),
        .remplacable = proprietaire.noeud_id.has_value() && plage_originale(source, p, n).has_value(),
    });
    if (trouvailles.size() == trouvailles_max) return false;
  }
  return true;
}

// The connection's count of changed rows and SQLite's data version, which together move with
// every write to the book.
std::expected<std::pair<std::int64_t, std::int64_t>, std::string> etat_du_livre(base::Connexion& connexion) {
  auto version = connexion.valeur<std::int64_t>("PRAGMA data_version");
  if (!version) return echec_fichier(version);
  return std::pair{std::int64_t(sqlite3_total_changes64(connexion.brut())), *version};
}

// `memoire` made to hold the book as it is now: kept when nothing was written since it was
// made, read afresh otherwise.
std::expected<void, std::string> mettre_a_jour(base::Connexion& connexion, MemoireRecherche& memoire) {
  auto etat = etat_du_livre(connexion);
  if (!etat) return std::unexpected(etat.error());
  if (memoire.faite && memoire.changements == etat->first && memoire.version_donnees == etat->second) return {};
  memoire.faite = false;
  memoire.replie_faite = false;
  memoire.sources.clear();
  memoire.replies.clear();
  auto lu = parcourir_corpus(
      connexion,
      [&](SourceRecherche& s) {
        MemoireRecherche::Source m{s.proprietaire, s.titre, s.champ, s.texte, {}, s.visible_en_attente};
        if (m.scene) lire_comme_l_editeur(m.texte, m.caracteres, nullptr);
        else m.caracteres = s.caracteres;
        memoire.sources.push_back(std::move(m));
        return true;
      },
      true);
  if (!lu) {
    memoire.sources.clear();
    return std::unexpected(lu.error());
  }
  memoire.changements = etat->first;
  memoire.version_donnees = etat->second;
  memoire.faite = true;
  return {};
}

std::expected<std::vector<Trouvaille>, std::string> rechercher_en_memoire(base::Connexion& connexion,
                                                                          std::string_view requete,
                                                                          OptionsRecherche options,
                                                                          MemoireRecherche& memoire) {
  if (auto ok = mettre_a_jour(connexion, memoire); !ok) return std::unexpected(ok.error());
  if (!memoire.replie_faite || memoire.casse != options.casse || memoire.sans_accents != options.sans_accents) {
    memoire.replies.resize(memoire.sources.size());
    for (std::size_t k = 0; k < memoire.sources.size(); ++k)
      replier_dans(memoire.sources[k].caracteres, options, memoire.replies[k]);
    memoire.casse = options.casse;
    memoire.sans_accents = options.sans_accents;
    memoire.replie_faite = true;
  }
  std::vector<Trouvaille> trouvailles;
  std::u32string motif;
  replier_dans(en_caracteres(requete), options, motif);
  const std::size_t n = motif.size();
  std::vector<std::size_t> positions;
  SourceRecherche source;
  for (std::size_t k = 0; k < memoire.sources.size(); ++k) {
    occurrences_repliees(memoire.replies[k], motif, options.mot_entier, positions);
    if (positions.empty()) continue;
    // The source as a fresh read makes it, for the hits' context and mapping.
    const MemoireRecherche::Source& m = memoire.sources[k];
    source.proprietaire = m.proprietaire;
    source.titre = m.titre;
    source.champ = m.champ;
    source.texte = m.texte;
    source.figees.clear();
    source.positions.reset();
    if (m.scene) {
      // Read again with the offsets of its characters, which the memory does not keep.
      source.visible_en_attente = true;
      completer_scene(source);
    } else {
      source.caracteres = m.caracteres;
    }
    if (!ajouter_trouvailles(source, positions, n, trouvailles)) break;
  }
  return trouvailles;
}

}  // namespace

std::expected<std::vector<Trouvaille>, std::string> rechercher(base::Connexion& connexion, std::string_view requete,
                                                               OptionsRecherche options, MemoireRecherche* memoire) {
  std::vector<Trouvaille> trouvailles;
  if (requete_blanche(requete)) return trouvailles;
  if (memoire) return rechercher_en_memoire(connexion, requete, options, *memoire);
  Balayage balayage(requete, options);
  const std::size_t n = balayage.longueur();
  auto parcouru = parcourir_corpus(connexion, [&](SourceRecherche& source) {
    return ajouter_trouvailles(source, balayage.occurrences(source), n, trouvailles);
  }, true);
  if (!parcouru) return std::unexpected(parcouru.error());
  return trouvailles;
}

// ---------------------------------------------------------------------------------------------
// Replace

std::string echapper_markdown(std::string_view remplacement, bool debut_de_ligne) {
  std::string sortie;
  std::size_t i = 0;
  while (true) {
    const std::size_t fin = remplacement.find('\n', i);
    sortie += echapper_piece(remplacement.substr(i, fin == std::string_view::npos ? std::string_view::npos : fin - i),
                             debut_de_ligne);
    if (fin == std::string_view::npos) return sortie;
    sortie += '\n';
    i = fin + 1;
    debut_de_ligne = true;  // a line feed inside the replacement starts a line as well
  }
}

std::expected<BilanRemplacement, std::string> remplacer(base::Connexion& connexion, std::string_view requete,
                                                        std::string_view remplacement, OptionsRecherche options,
                                                        const std::vector<Choix>& choix, TempsLocal maintenant) {
  BilanRemplacement bilan;
  if (requete_blanche(requete)) return bilan;

  // The later of two choices with one key takes the place of the earlier.
  std::map<CleChoix, const Choix*> table;
  for (const Choix& c : choix) table[CleChoix{c.noeud_id, c.champ, c.occurrence}] = &c;

  auto corpus = corpus_recherche(connexion);
  if (!corpus) return std::unexpected(corpus.error());
  std::erase_if(*corpus, [](const SourceRecherche& s) { return !s.proprietaire.noeud_id; });

  auto transaction = base::Transaction::commencer(connexion);
  if (!transaction) return echec_fichier(transaction);
  const std::string horodatage = formater_horodatage(maintenant);

  Balayage balayage(requete, options);
  const std::size_t n = balayage.longueur();
  for (SourceRecherche& source : *corpus) {
    const std::vector<std::size_t>& positions = balayage.occurrences(source);
    std::vector<Plage> plages;
    std::vector<std::size_t> debuts;
    for (std::size_t k = 0; k < positions.size(); ++k) {
      auto it = table.find(CleChoix{*source.proprietaire.noeud_id, source.champ, std::int64_t(k)});
      if (it == table.end()) continue;
      const std::size_t p = positions[k];
      if (trouve_du(source, p, n) != it->second->trouve || avant_du(source, p) != it->second->avant) continue;
      if (auto plage = plage_originale(source, p, n)) {
        plages.push_back({plage->first, plage->second});
        debuts.push_back(p);
      }
    }
    if (plages.empty()) continue;
    std::string nouveau = source.champ == "texte" ? remplacer_dans_la_scene(source, plages, debuts, n, remplacement)
                                                  : remplacer_plages(source.texte, plages, remplacement, false);
    if (plages.empty()) continue;
    bilan.remplaces += std::int64_t(plages.size());
    if (auto ok = ecrire_champ(connexion, source, nouveau, requete, maintenant, horodatage); !ok)
      return std::unexpected(ok.error());
  }
  if (auto ok = connexion.modifier("UPDATE livre SET modifie_le = ?1 WHERE id = 1", horodatage); !ok)
    return echec_fichier(ok);
  if (auto ok = transaction->valider(); !ok) return echec_fichier(ok);
  bilan.ignores = std::int64_t(choix.size()) - bilan.remplaces;
  return bilan;
}

// ---------------------------------------------------------------------------------------------
// Commands

namespace {

Resultat commande_rechercher(Appel&, LivreOuvert& livre, const std::string& requete, const OptionsRecherche& options) {
  if (!livre.memoire_recherche) livre.memoire_recherche = std::make_shared<MemoireRecherche>();
  auto trouvailles = rechercher(livre.connexion, requete, options, livre.memoire_recherche.get());
  if (!trouvailles) return std::unexpected(trouvailles.error());
  Json liste = Json::array();
  for (const Trouvaille& t : *trouvailles) liste.push_back(json_enregistrement(t));
  return liste;
}

Resultat commande_remplacer(Appel& appel, LivreOuvert& livre, const std::string& requete,
                            const std::string& remplacement, const OptionsRecherche& options,
                            const std::vector<Choix>& choix) {
  auto bilan = remplacer(livre.connexion, requete, remplacement, options, choix, appel.app.plateforme.maintenant());
  if (!bilan) return std::unexpected(bilan.error());
  Json reponse = Json::object();
  reponse["remplaces"] = bilan->remplaces;
  reponse["ignores"] = bilan->ignores;
  return reponse;
}

}  // namespace

void enregistrer_commandes_recherche(TableCommandes& table) {
  // Reads only: it works on a book opened read-only.
  table.declarer<Garde::lecture>("rechercher", commande_rechercher, arg::texte("requete"),
                                 arg::propre("options", "Options", en_options));
  table.declarer<Garde::modification>("remplacer", commande_remplacer, arg::texte("requete"),
                                      arg::texte("remplacement"), arg::propre("options", "Options", en_options),
                                      arg::propre("choix", "Choix", en_liste(en_choix)));
}

}  // namespace korvex
