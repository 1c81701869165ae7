#include "manuscrit/lecture.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace korvex {
namespace {

// ---------------------------------------------------------------------------------------------
// Characters as the parser classes them

bool est_ponctuation_ascii(char32_t c) {
  return (c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) || (c >= 0x7B && c <= 0x7E);
}

// White space for the emphasis rules: the parser's own short list.
bool est_blanc(char32_t c) {
  if (c >= 0x2000 && c <= 0x200A) return true;
  switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0xA0:
    case 0x1680: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return false;
  }
}

// Punctuation for the emphasis rules: Unicode punctuation and symbols, ASCII punctuation.
bool est_ponctuation(char32_t c) {
  if (c < 0x80) return est_ponctuation_ascii(c);
  const auto type = u_charType(UChar32(c));
  switch (type) {
    case U_CONNECTOR_PUNCTUATION: case U_DASH_PUNCTUATION: case U_START_PUNCTUATION: case U_END_PUNCTUATION:
    case U_INITIAL_PUNCTUATION: case U_FINAL_PUNCTUATION: case U_OTHER_PUNCTUATION: case U_MATH_SYMBOL:
    case U_CURRENCY_SYMBOL: case U_MODIFIER_SYMBOL: case U_OTHER_SYMBOL:
      return true;
    default:
      return false;
  }
}

// The named entities a book's text may hold; an unknown name stays as written.
struct Entite {
  std::string_view nom;
  char32_t c;
};
constexpr Entite entites[] = {
    {"amp", U'&'},     {"lt", U'<'},      {"gt", U'>'},      {"quot", U'"'},    {"apos", U'\''},
    {"nbsp", 0xA0},    {"copy", 0xA9},    {"reg", 0xAE},     {"hellip", 0x2026}, {"mdash", 0x2014},
    {"ndash", 0x2013}, {"laquo", 0xAB},   {"raquo", 0xBB},   {"lsquo", 0x2018}, {"rsquo", 0x2019},
    {"ldquo", 0x201C}, {"rdquo", 0x201D}, {"eacute", 0xE9},  {"egrave", 0xE8},  {"ecirc", 0xEA},
    {"euml", 0xEB},    {"agrave", 0xE0},  {"acirc", 0xE2},   {"ccedil", 0xE7},  {"icirc", 0xEE},
    {"iuml", 0xEF},    {"ocirc", 0xF4},   {"ugrave", 0xF9},  {"ucirc", 0xFB},   {"uuml", 0xFC},
    {"oelig", 0x153},  {"aelig", 0xE6},   {"Eacute", 0xC9},  {"Egrave", 0xC8},  {"Agrave", 0xC0},
    {"Ccedil", 0xC7},  {"OElig", 0x152},  {"euro", 0x20AC},  {"deg", 0xB0},     {"middot", 0xB7},
    {"thinsp", 0x2009}, {"shy", 0xAD},    {"times", 0xD7},   {"sect", 0xA7},    {"para", 0xB6},
};

// A code point an entity may name; the others read as U+FFFD.
bool code_d_entite_valide(std::uint32_t c) {
  if (c >= 0xD800 && c <= 0xDFFF) return false;
  if (c >= 0xFDD0 && c <= 0xFDEF) return false;
  if ((c & 0xFFFF) == 0xFFFF || (c & 0xFFFF) == 0xFFFE) return false;
  if (c <= 0x08 || c == 0x0B || (c >= 0x0E && c <= 0x1F) || (c >= 0x7F && c <= 0x9F)) return false;
  return c <= 0x10FFFF;
}

// ---------------------------------------------------------------------------------------------
// Inline content

// One line of a paragraph or heading: its bytes, and the offset of the line feed that ends it.
struct Ligne {
  std::size_t debut = 0;
  std::size_t fin = 0;
  std::size_t saut = 0;
  // Where the editor's parser starts the line inside a code span, which keeps the white space
  // that a paragraph's line drops; `debut` when it keeps none.
  std::size_t brut = debut;
};

// What a run of content gives, in order.
enum class Sorte : std::uint8_t { suite, caractere, delimiteur, masque };

struct Piece {
  Sorte sorte = Sorte::suite;
  std::size_t debut = 0;  // in the content
  std::size_t fin = 0;
  char32_t c = 0;          // a `caractere`
  std::size_t octet = 0;   // its offset in the Markdown
  std::size_t gauche = 0;  // a delimiter's marks taken from its start (as a closer)
  std::size_t droite = 0;  // and from its end (as an opener)
};

struct Delimiteur {
  std::size_t piece = 0;
  char marque = 0;
  std::size_t longueur = 0;
  std::size_t reste = 0;
  bool ouvre = false;
  bool ferme = false;
  bool actif = true;  // still on the stack
};

struct Crochet {
  std::size_t piece = 0;
  std::size_t delimiteurs = 0;  // the delimiter stack's height when it opened
  bool image = false;
  bool actif = true;
};

class Ecriture {
 public:
  Ecriture(std::u32string& caracteres, const DetailsLecture& details)
      : caracteres_(caracteres), octets_(details.octets), figees_(details.figees), structure_(details.structure),
        reprises_(details.reprises) {
    caracteres_.clear();
    if (octets_) octets_->clear();
    if (figees_) figees_->clear();
    if (structure_) structure_->clear();
    if (reprises_) reprises_->clear();
  }
  void mettre(char32_t c, std::size_t octet) {
    caracteres_.push_back(c);
    if (octets_) octets_->push_back(octet);
  }
  // Bytes that each stand for themselves, decoded, from `octet` on.
  void mettre_octets(std::string_view texte, std::size_t octet) {
    const auto* o = reinterpret_cast<const std::uint8_t*>(texte.data());
    for (std::size_t i = 0; i < texte.size();) {
      if (o[i] < 0x80) {
        mettre(o[i], octet + i);
        ++i;
        continue;
      }
      const std::size_t de = i;
      UChar32 c;
      U8_NEXT_OR_FFFD(o, i, texte.size(), c);
      mettre(char32_t(c), octet + de);
    }
  }
  void figer(std::size_t de, std::size_t a) {
    if (figees_ && a > de) figees_->emplace_back(de, a);
  }
  // A block of the editor's document: a container opening ("(" and its kind) or closing (")"),
  // or a leaf's kind.
  void structure(std::string_view signe) {
    if (structure_) structure_->append(signe);
  }
  void reprise(std::size_t octet) {
    if (reprises_) reprises_->push_back(octet);
  }
  struct Marque {
    std::size_t caracteres, octets, figees, structure;
    bool premier;
  };
  Marque marque() const {
    return {caracteres_.size(), octets_ ? octets_->size() : 0, figees_ ? figees_->size() : 0,
            structure_ ? structure_->size() : 0, premier_};
  }
  // Back to what was written at `m`.
  void revenir(const Marque& m) {
    caracteres_.resize(m.caracteres);
    if (octets_) octets_->resize(m.octets);
    if (figees_) figees_->resize(m.figees);
    if (structure_) structure_->resize(m.structure);
    premier_ = m.premier;
  }
  // A text block starts: a line feed joins it to the block before, if any (an empty one too).
  void bloc(std::size_t octet) {
    if (premier_) {
      premier_ = false;
      return;
    }
    mettre(U'\n', octet);
    figer(octet, octet + 1);
  }
  void finir(std::size_t longueur) {
    if (octets_) octets_->push_back(longueur);
    // A document without blocks is given one empty paragraph by the editor.
    if (structure_ && structure_->empty()) structure_->push_back('p');
  }

 private:
  std::u32string& caracteres_;
  std::vector<std::size_t>* octets_;
  PlagesFigees* figees_;
  std::string* structure_;
  std::vector<std::size_t>* reprises_;
  bool premier_ = true;
};

// A label as the editor's parser compares them: trimmed, each run of white space one space,
// lower then upper case.
std::string normaliser_etiquette(std::string_view brute) {
  std::string compacte;
  bool blanc = false;
  for (char b : brute) {
    if (b == ' ' || b == '\t' || b == '\n' || b == '\r' || b == '\f' || b == '\v') {
      blanc = true;
      continue;
    }
    if (blanc && !compacte.empty()) compacte += ' ';
    blanc = false;
    compacte += b;
  }
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(compacte);
  u.toLower(icu::Locale::getRoot());
  u.toUpper(icu::Locale::getRoot());
  std::string sortie;
  u.toUTF8String(sortie);
  return sortie;
}

// The schemes the editor's parser refuses in an address (a picture's data apart).
bool adresse_refusee(std::string_view adresse) {
  std::string bas;
  for (char b : adresse) bas += char(b >= 'A' && b <= 'Z' ? b - 'A' + 'a' : b);
  const std::size_t debut = bas.find_first_not_of(" \t\n");
  if (debut == std::string::npos) return false;
  const std::string_view v = std::string_view(bas).substr(debut);
  if (v.starts_with("data:"))
    return !(v.starts_with("data:image/gif;") || v.starts_with("data:image/png;") ||
             v.starts_with("data:image/jpeg;") || v.starts_with("data:image/webp;"));
  return v.starts_with("vbscript:") || v.starts_with("javascript:") || v.starts_with("file:");
}

// The inline reading of a paragraph's or heading's lines.
class EnLigne {
 public:
  EnLigne(std::string_view md, Ecriture& sortie, const Etiquettes& etiquettes)
      : md_(md), sortie_(sortie), etiquettes_(etiquettes) {}

  // Reads the lines; answers whether they hold a hard break.
  bool lire(const std::vector<Ligne>& lignes) {
    dure_ = false;
    assembler(lignes);
    pieces_.clear();
    delimiteurs_.clear();
    crochets_.clear();
    balayer();
    emphases(0);
    emettre();
    return dure_;
  }

 private:
  // The content: the lines, leading white space already dropped, each line's trailing white
  // space dropped; between two lines "\n" for a soft break, "\r" for a hard one made of spaces.
  void assembler(const std::vector<Ligne>& lignes) {
    t_.clear();
    segments_.clear();
    sauts_.clear();
    for (std::size_t k = 0; k < lignes.size(); ++k) {
      const Ligne& l = lignes[k];
      std::size_t fin = l.fin;
      while (fin > l.debut && (md_[fin - 1] == ' ' || md_[fin - 1] == '\t')) --fin;
      const bool derniere = k + 1 == lignes.size();
      const bool dure = !derniere && l.fin - fin >= 2 && md_[l.fin - 1] == ' ' && md_[l.fin - 2] == ' ';
      segments_.push_back({t_.size(), l.debut});
      t_.append(md_.substr(l.debut, fin - l.debut));
      if (!derniere) {
        const Ligne& suivante = lignes[k + 1];
        sauts_.push_back({t_.size(), fin, l.fin, std::min(suivante.brut, suivante.debut), suivante.debut});
        segments_.push_back({t_.size(), l.saut});
        t_ += dure ? '\r' : '\n';
      }
    }
  }

  // The Markdown offset of content byte `i`.
  std::size_t octet(std::size_t i) const {
    auto it = std::upper_bound(segments_.begin(), segments_.end(), i,
                               [](std::size_t v, const std::pair<std::size_t, std::size_t>& s) { return v < s.first; });
    --it;
    return it->second + (i - it->first);
  }

  char32_t avant(std::size_t i) const {
    if (i == 0) return U' ';
    const auto* o = reinterpret_cast<const std::uint8_t*>(t_.data());
    std::int32_t j = std::int32_t(i);
    UChar32 c;
    U8_PREV_OR_FFFD(o, 0, j, c);
    return t_[i - 1] == '\r' ? U'\n' : char32_t(c);
  }
  char32_t apres(std::size_t i) const {
    if (i >= t_.size()) return U' ';
    const auto* o = reinterpret_cast<const std::uint8_t*>(t_.data());
    std::size_t j = i;
    UChar32 c;
    U8_NEXT_OR_FFFD(o, j, t_.size(), c);
    return t_[i] == '\r' ? U'\n' : char32_t(c);
  }

  void suite(std::size_t de, std::size_t a) {
    if (a <= de) return;
    if (!pieces_.empty() && pieces_.back().sorte == Sorte::suite && pieces_.back().fin == de) {
      pieces_.back().fin = a;
      return;
    }
    pieces_.push_back({.sorte = Sorte::suite, .debut = de, .fin = a});
  }
  void caractere(char32_t c, std::size_t octet_md) {
    pieces_.push_back({.sorte = Sorte::caractere, .c = c, .octet = octet_md});
  }

  static bool special(char b) {
    switch (b) {
      case '\\': case '`': case '*': case '_': case '&': case '<': case '[': case ']': case '!':
      case '\n': case '\r':
        return true;
      default:
        return false;
    }
  }

  void balayer() {
    const std::size_t n = t_.size();
    std::size_t p = 0;
    while (p < n) {
      std::size_t q = p;
      while (q < n && !special(t_[q])) ++q;
      suite(p, q);
      p = q;
      if (p >= n) break;
      switch (t_[p]) {
        case '\\': p = echappement(p); break;
        case '`': p = code(p); break;
        case '*': case '_': p = delimiteur(p); break;
        case '&': p = entite(p); break;
        case '<': p = lien_automatique(p); break;
        case '[':
          crochets_.push_back({pieces_.size(), delimiteurs_.size(), false, true});
          separer_piece(p, p + 1);
          ++p;
          break;
        case '!':
          if (p + 1 < n && t_[p + 1] == '[') {
            crochets_.push_back({pieces_.size(), delimiteurs_.size(), true, true});
            separer_piece(p, p + 2);
            p += 2;
          } else {
            suite(p, p + 1);
            ++p;
          }
          break;
        case ']': p = fermant(p); break;
        case '\n': caractere(U' ', octet(p)); ++p; break;
        case '\r':
          caractere(U'\n', octet(p));
          dure_ = true;
          ++p;
          break;
      }
    }
  }

  // A bracket that a link may drop: a piece of its own.
  void separer_piece(std::size_t de, std::size_t a) {
    pieces_.push_back({.sorte = Sorte::suite, .debut = de, .fin = a});
    // A later run must not be glued onto it.
    pieces_.push_back({.sorte = Sorte::masque});
  }

  std::size_t echappement(std::size_t p) {
    if (p + 1 < t_.size()) {
      const char b = t_[p + 1];
      if (b == '\n' || b == '\r') {
        caractere(U'\n', octet(p + 1));
        dure_ = true;
        return p + 2;
      }
      if (est_ponctuation_ascii(char32_t(std::uint8_t(b)))) {
        caractere(char32_t(b), octet(p + 1));
        return p + 2;
      }
    }
    // A backslash shown as itself would escape a mark that a replace writes right after it.
    caractere(U'\\', octet(p));
    sortie_.figer(octet(p), octet(p) + 2);
    return p + 1;
  }

  // Each line break of the content, with the Markdown white space on either side of it.
  struct Saut {
    std::size_t position;
    std::size_t blancs_fin_de, blancs_fin_a;
    std::size_t blancs_debut_de, blancs_debut_a;
  };

  // A stretch of a code span's content: a run of the content, white space of the Markdown that
  // the lines dropped, or a line break read as a space.
  struct Bout {
    enum Sorte : std::uint8_t { contenu, markdown, espace } sorte;
    std::size_t de, a;
  };
  char octet_de(const Bout& b, std::size_t k) const {
    return b.sorte == Bout::contenu ? t_[k] : b.sorte == Bout::markdown ? md_[k] : ' ';
  }

  const Saut& saut_en(std::size_t i) const {
    return *std::lower_bound(sauts_.begin(), sauts_.end(), i,
                             [](const Saut& s, std::size_t v) { return s.position < v; });
  }

  // One space comes off each end when both ends are spaces and something stands between them,
  // as the editor's parser does (a pattern whose "." stops at a line or paragraph separator).
  void retirer_espaces_du_bord(std::vector<Bout>& bouts) const {
    std::size_t total = 0;
    bool separateur = false;
    for (const Bout& b : bouts) {
      total += b.a - b.de;
      if (b.sorte == Bout::contenu) {
        const std::string_view v = std::string_view(t_).substr(b.de, b.a - b.de);
        separateur = separateur || v.find("\xE2\x80\xA8") != std::string_view::npos ||
                     v.find("\xE2\x80\xA9") != std::string_view::npos;
      }
    }
    if (total < 3 || separateur) return;
    if (octet_de(bouts.front(), bouts.front().de) != ' ' || octet_de(bouts.back(), bouts.back().a - 1) != ' ') return;
    ++bouts.front().de;
    --bouts.back().a;
  }

  std::size_t code(std::size_t p) {
    std::size_t q = p;
    while (q < t_.size() && t_[q] == '`') ++q;
    const std::size_t n = q - p;
    // The closing run of exactly as many backquotes.
    std::size_t r = q;
    while (true) {
      r = t_.find('`', r);
      if (r == std::string::npos) {
        suite(p, q);
        return q;
      }
      std::size_t s = r;
      while (s < t_.size() && t_[s] == '`') ++s;
      if (s - r == n) break;
      r = s;
    }
    // The content as the editor's parser keeps it: each line break a space, between the white
    // space that ended its line and the one that starts the next.
    std::vector<Bout> bouts;
    auto ajouter = [&](Bout b) {
      if (b.a > b.de) bouts.push_back(b);
    };
    for (std::size_t i = q; i < r;) {
      if (t_[i] == '\n' || t_[i] == '\r') {
        const Saut& s = saut_en(i);
        ajouter({Bout::markdown, s.blancs_fin_de, s.blancs_fin_a});
        ajouter({Bout::espace, i, i + 1});
        ajouter({Bout::markdown, s.blancs_debut_de, s.blancs_debut_a});
        ++i;
      } else {
        std::size_t j = i;
        while (j < r && t_[j] != '\n' && t_[j] != '\r') ++j;
        ajouter({Bout::contenu, i, j});
        i = j;
      }
    }
    retirer_espaces_du_bord(bouts);
    for (const Bout& b : bouts) {
      if (b.a <= b.de) continue;
      switch (b.sorte) {
        case Bout::contenu: suite(b.de, b.a); break;
        case Bout::espace: caractere(U' ', octet(b.de)); break;
        case Bout::markdown:
          for (std::size_t k = b.de; k < b.a; ++k) caractere(char32_t(std::uint8_t(md_[k])), k);
          break;
      }
    }
    pieces_.push_back({.sorte = Sorte::masque});
    sortie_.figer(octet(p), octet(r + n - 1) + 1);
    return r + n;
  }

  std::size_t delimiteur(std::size_t p) {
    const char marque = t_[p];
    std::size_t q = p;
    while (q < t_.size() && t_[q] == marque) ++q;
    const char32_t c_avant = avant(p), c_apres = apres(q);
    const bool blanc_avant = est_blanc(c_avant), blanc_apres = est_blanc(c_apres);
    const bool ponct_avant = est_ponctuation(c_avant), ponct_apres = est_ponctuation(c_apres);
    const bool gauche = !blanc_apres && (!ponct_apres || blanc_avant || ponct_avant);
    const bool droite = !blanc_avant && (!ponct_avant || blanc_apres || ponct_apres);
    Delimiteur d{.piece = pieces_.size(), .marque = marque, .longueur = q - p, .reste = q - p};
    if (marque == '*') {
      d.ouvre = gauche;
      d.ferme = droite;
    } else {
      d.ouvre = gauche && (!droite || ponct_avant);
      d.ferme = droite && (!gauche || ponct_apres);
    }
    pieces_.push_back({.sorte = Sorte::delimiteur, .debut = p, .fin = q});
    delimiteurs_.push_back(d);
    return q;
  }

  std::size_t entite(std::size_t p) {
    const std::size_t n = t_.size();
    std::size_t q = p + 1;
    if (q < n && t_[q] == '#') {
      ++q;
      const bool hexa = q < n && (t_[q] == 'x' || t_[q] == 'X');
      if (hexa) ++q;
      const std::size_t debut = q;
      std::uint32_t code = 0;
      while (q < n && q - debut < (hexa ? 6u : 7u)) {
        const char b = t_[q];
        int v = -1;
        if (b >= '0' && b <= '9') v = b - '0';
        else if (hexa && b >= 'a' && b <= 'f') v = b - 'a' + 10;
        else if (hexa && b >= 'A' && b <= 'F') v = b - 'A' + 10;
        if (v < 0) break;
        code = code * (hexa ? 16 : 10) + std::uint32_t(v);
        ++q;
      }
      if (q > debut && q < n && t_[q] == ';') {
        caractere(code_d_entite_valide(code) ? char32_t(code) : char32_t(0xFFFD), octet(p));
        sortie_.figer(octet(p), octet(q) + 1);
        return q + 1;
      }
    } else {
      while (q < n && q - p <= 32 && ((t_[q] >= 'a' && t_[q] <= 'z') || (t_[q] >= 'A' && t_[q] <= 'Z') ||
                                      (q > p + 1 && t_[q] >= '0' && t_[q] <= '9')))
        ++q;
      if (q < n && t_[q] == ';') {
        const std::string_view nom(t_.data() + p + 1, q - p - 1);
        for (const Entite& e : entites)
          if (e.nom == nom) {
            caractere(e.c, octet(p));
            sortie_.figer(octet(p), octet(q) + 1);
            return q + 1;
          }
      }
    }
    suite(p, p + 1);
    return p + 1;
  }

  // "<scheme:...>" or "<name@domain>": shown without its angle brackets.
  std::size_t lien_automatique(std::size_t p) {
    const std::size_t n = t_.size();
    const std::size_t fin = t_.find('>', p + 1);
    if (fin == std::string::npos) {
      suite(p, p + 1);
      return p + 1;
    }
    const std::string_view dedans(t_.data() + p + 1, fin - p - 1);
    auto lettre = [](char b) { return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z'); };
    auto chiffre = [](char b) { return b >= '0' && b <= '9'; };
    bool valide = false;
    if (const std::size_t deux_points = dedans.find(':');
        deux_points != std::string_view::npos && deux_points >= 2 && deux_points <= 32 && lettre(dedans[0])) {
      valide = true;
      for (std::size_t i = 1; i < deux_points; ++i)
        valide = valide && (lettre(dedans[i]) || chiffre(dedans[i]) || dedans[i] == '+' || dedans[i] == '.' ||
                            dedans[i] == '-');
      for (char b : dedans) valide = valide && std::uint8_t(b) > 0x20 && b != '<' && b != '>' && b != 0x7F;
    } else if (const std::size_t a = dedans.find('@'); a != std::string_view::npos && a > 0 && a + 1 < dedans.size()) {
      valide = true;
      for (std::size_t i = 0; i < a; ++i)
        valide = valide && (lettre(dedans[i]) || chiffre(dedans[i]) ||
                            std::string_view(".!#$%&'*+/=?^_`{|}~-").find(dedans[i]) != std::string_view::npos);
      for (std::size_t i = a + 1; i < dedans.size(); ++i)
        valide = valide && (lettre(dedans[i]) || chiffre(dedans[i]) || dedans[i] == '-' || dedans[i] == '.');
      valide = valide && dedans.back() != '.' && dedans.back() != '-' && dedans[a + 1] != '.' && dedans[a + 1] != '-';
    }
    (void)n;
    if (!valide) {
      suite(p, p + 1);
      return p + 1;
    }
    pieces_.push_back({.sorte = Sorte::masque});
    suite(p + 1, fin);
    pieces_.push_back({.sorte = Sorte::masque});
    sortie_.figer(octet(p), octet(fin) + 1);
    return fin + 1;
  }

  // After "]": "(" destination, title, ")"; the offset after ")" when it is one.
  std::optional<std::size_t> destination(std::size_t p) const {
    const std::size_t n = t_.size();
    if (p >= n || t_[p] != '(') return std::nullopt;
    std::size_t i = p + 1;
    auto espaces = [&] {
      while (i < n && (t_[i] == ' ' || t_[i] == '\t' || t_[i] == '\n' || t_[i] == '\r')) ++i;
    };
    espaces();
    if (i < n && t_[i] == '<') {
      ++i;
      while (i < n && t_[i] != '>' && t_[i] != '<' && t_[i] != '\n' && t_[i] != '\r') {
        if (t_[i] == '\\' && i + 1 < n) ++i;
        ++i;
      }
      if (i >= n || t_[i] != '>') return std::nullopt;
      ++i;
    } else {
      int profondeur = 0;
      while (i < n) {
        const char b = t_[i];
        if (std::uint8_t(b) <= 0x20 || b == 0x7F) break;
        if (b == '\\' && i + 1 < n && est_ponctuation_ascii(char32_t(std::uint8_t(t_[i + 1])))) {
          i += 2;
          continue;
        }
        if (b == '(') {
          if (++profondeur > 32) return std::nullopt;
        } else if (b == ')') {
          if (profondeur == 0) break;
          --profondeur;
        }
        ++i;
      }
      if (profondeur != 0) return std::nullopt;
    }
    const std::size_t apres_destination = i;
    espaces();
    if (i < n && i > apres_destination && (t_[i] == '"' || t_[i] == '\'' || t_[i] == '(')) {
      const char fermante = t_[i] == '(' ? ')' : t_[i];
      ++i;
      while (i < n && t_[i] != fermante) {
        if (t_[i] == '\\' && i + 1 < n) ++i;
        ++i;
      }
      if (i >= n) return std::nullopt;
      ++i;
      espaces();
    }
    if (i >= n || t_[i] != ')') return std::nullopt;
    return i + 1;
  }

  // After the "]" at `p` of a bracket: a label ("[label]", or "[]" or nothing for the text
  // itself) that names a definition; the offset after it when it does. `par_son_texte` tells
  // that the text is the label.
  std::optional<std::size_t> reference(const Crochet& ouvrant, std::size_t p, bool& par_son_texte) const {
    if (etiquettes_.empty()) return std::nullopt;
    const std::size_t n = t_.size();
    const std::size_t debut_texte = pieces_[ouvrant.piece].debut + (ouvrant.image ? 2 : 1);
    std::string_view etiquette;
    std::size_t fin = p + 1;
    if (p + 1 < n && t_[p + 1] == '[') {
      std::size_t r = p + 2;
      while (r < n && t_[r] != ']' && t_[r] != '[') r += t_[r] == '\\' && r + 1 < n ? 2 : 1;
      if (r < n && t_[r] == ']') {
        etiquette = std::string_view(t_).substr(p + 2, r - p - 2);
        fin = r + 1;
      }
    }
    par_son_texte = etiquette.empty();
    if (par_son_texte) etiquette = std::string_view(t_).substr(debut_texte, p - debut_texte);
    if (!etiquettes_.contains(normaliser_etiquette(etiquette))) return std::nullopt;
    return fin;
  }

  std::size_t fermant(std::size_t p) {
    if (crochets_.empty()) {
      suite(p, p + 1);
      return p + 1;
    }
    const Crochet ouvrant = crochets_.back();
    crochets_.pop_back();
    bool par_son_texte = false;
    auto fin = ouvrant.actif ? destination(p + 1) : std::nullopt;
    if (!fin && ouvrant.actif) fin = reference(ouvrant, p, par_son_texte);
    if (!fin) {
      suite(p, p + 1);
      return p + 1;
    }
    emphases(ouvrant.delimiteurs);
    delimiteurs_.resize(std::min(delimiteurs_.size(), ouvrant.delimiteurs));
    if (ouvrant.image) {
      for (std::size_t k = ouvrant.piece; k < pieces_.size(); ++k) pieces_[k].sorte = Sorte::masque;
      sortie_.figer(octet(pieces_[ouvrant.piece].debut), octet(*fin - 1) + 1);
    } else {
      pieces_[ouvrant.piece].sorte = Sorte::masque;
      for (Crochet& c : crochets_)
        if (!c.image) c.actif = false;  // no link inside a link
      // A link named by its own text would name another definition, or none, once changed.
      sortie_.figer(octet(par_son_texte ? pieces_[ouvrant.piece].debut : p), octet(*fin - 1) + 1);
    }
    pieces_.push_back({.sorte = Sorte::masque});
    return *fin;
  }

  // The emphasis marks among the delimiters from `bas` on, paired by the parser's rules; what
  // no pair takes stays shown.
  void emphases(std::size_t bas) {
    for (std::size_t f = bas; f < delimiteurs_.size(); ++f) {
      Delimiteur& fermeur = delimiteurs_[f];
      if (!fermeur.ferme || !fermeur.actif) continue;
      bool trouve = false;
      while (fermeur.reste > 0) {
        std::size_t o = f;
        trouve = false;
        while (o > bas) {
          --o;
          const Delimiteur& d = delimiteurs_[o];
          if (!d.actif || d.marque != fermeur.marque || !d.ouvre || d.reste == 0) continue;
          if ((d.ferme || fermeur.ouvre) && (d.longueur + fermeur.longueur) % 3 == 0 &&
              !(d.longueur % 3 == 0 && fermeur.longueur % 3 == 0))
            continue;
          trouve = true;
          break;
        }
        if (!trouve) break;
        Delimiteur& ouvreur = delimiteurs_[o];
        const std::size_t k = ouvreur.reste >= 2 && fermeur.reste >= 2 ? 2 : 1;
        ouvreur.reste -= k;
        fermeur.reste -= k;
        pieces_[ouvreur.piece].droite += k;
        pieces_[fermeur.piece].gauche += k;
        // The delimiters between the pair leave the stack: they stay as shown text.
        for (std::size_t m = o + 1; m < f; ++m) delimiteurs_[m].actif = false;
        if (ouvreur.reste == 0) ouvreur.actif = false;
      }
      if (fermeur.reste == 0 || (!trouve && !fermeur.ouvre)) fermeur.actif = false;
    }
  }

  void emettre() {
    for (const Piece& p : pieces_) {
      switch (p.sorte) {
        case Sorte::suite:
          emettre_suite(p.debut, p.fin);
          break;
        case Sorte::caractere:
          sortie_.mettre(p.c, p.octet);
          break;
        case Sorte::delimiteur: {
          const std::size_t de = p.debut + p.gauche, a = p.fin - std::min(p.droite, p.fin - p.debut - p.gauche);
          emettre_suite(de, a);
          // A mark left unpaired may pair with what a replace writes beside it: neither it nor
          // its neighbours are written.
          if (a > de) sortie_.figer(octet(de) - (octet(de) > 0 ? 1 : 0), octet(a - 1) + 2);
          break;
        }
        case Sorte::masque:
          break;
      }
    }
  }
  void emettre_suite(std::size_t de, std::size_t a) {
    if (a <= de) return;
    sortie_.mettre_octets(std::string_view(t_).substr(de, a - de), octet(de));
  }

  std::string_view md_;
  Ecriture& sortie_;
  const Etiquettes& etiquettes_;
  std::string t_;
  std::vector<std::pair<std::size_t, std::size_t>> segments_;  // content offset, Markdown offset
  std::vector<Saut> sauts_;
  std::vector<Piece> pieces_;
  std::vector<Delimiteur> delimiteurs_;
  std::vector<Crochet> crochets_;
  bool dure_ = false;
};

// ---------------------------------------------------------------------------------------------
// Blocks

class Blocs {
 public:
  // With `collecte`, the reading only gathers the labels of the definitions there.
  Blocs(std::string_view md, Ecriture& sortie, const Etiquettes& etiquettes, Etiquettes* collecte = nullptr)
      : md_(md), sortie_(sortie), en_ligne_(md, sortie, etiquettes), etiquettes_(etiquettes), collecte_(collecte) {}

  void lire() {
    std::size_t debut = 0;
    while (debut <= md_.size()) {
      std::size_t saut = md_.find('\n', debut);
      if (saut == std::string_view::npos) saut = md_.size();
      std::size_t fin = saut;
      if (fin > debut && md_[fin - 1] == '\r') --fin;
      debut_ligne_ = debut;
      ligne(debut, fin, saut);
      if (saut >= md_.size()) break;
      debut = saut + 1;
    }
    debut_ligne_ = md_.size();
    fermer_conteneurs(0);
  }

 private:
  enum class Feuille { aucune, paragraphe, cloture, indentee };
  struct Conteneur {
    bool citation = false;
    std::size_t largeur = 0;
    bool rempli = false;
  };

  // The columns of white space from `i` on (a tab to the next multiple of 4).
  std::size_t retrait(std::size_t i, std::size_t fin) const {
    std::size_t col = 0;
    for (; i < fin; ++i) {
      if (md_[i] == ' ') ++col;
      else if (md_[i] == '\t') col = (col / 4 + 1) * 4;
      else break;
    }
    return col;
  }
  std::size_t avancer(std::size_t i, std::size_t fin, std::size_t colonnes) const {
    std::size_t col = 0;
    while (i < fin && col < colonnes) {
      if (md_[i] == ' ') ++col;
      else if (md_[i] == '\t') col = (col / 4 + 1) * 4;
      else break;
      ++i;
    }
    return i;
  }
  std::size_t sauter_blancs(std::size_t i, std::size_t fin) const {
    while (i < fin && (md_[i] == ' ' || md_[i] == '\t')) ++i;
    return i;
  }
  bool blanche(std::size_t i, std::size_t fin) const { return sauter_blancs(i, fin) == fin; }

  // Up to three spaces, then the rest: where a line-start mark would begin, or none.
  std::optional<std::size_t> marque_possible(std::size_t i, std::size_t fin) const {
    if (retrait(i, fin) >= 4) return std::nullopt;
    return sauter_blancs(i, fin);
  }

  bool trait(std::size_t j, std::size_t fin) const {
    if (j >= fin) return false;
    const char m = md_[j];
    if (m != '*' && m != '-' && m != '_') return false;
    int n = 0;
    for (std::size_t i = j; i < fin; ++i) {
      if (md_[i] == m) ++n;
      else if (md_[i] != ' ' && md_[i] != '\t') return false;
    }
    return n >= 3;
  }
  std::optional<std::size_t> titre(std::size_t j, std::size_t fin) const {
    std::size_t k = j;
    while (k < fin && md_[k] == '#') ++k;
    if (k == j || k - j > 6) return std::nullopt;
    if (k < fin && md_[k] != ' ' && md_[k] != '\t') return std::nullopt;
    return k;
  }
  // A fence: its mark and length.
  std::optional<std::pair<char, std::size_t>> cloture(std::size_t j, std::size_t fin) const {
    if (j >= fin || (md_[j] != '`' && md_[j] != '~')) return std::nullopt;
    std::size_t k = j;
    while (k < fin && md_[k] == md_[j]) ++k;
    if (k - j < 3) return std::nullopt;
    if (md_[j] == '`' && md_.substr(k, fin - k).find('`') != std::string_view::npos) return std::nullopt;
    return std::pair{md_[j], k - j};
  }
  // A list marker at `j`: the offset after it.
  std::optional<std::size_t> marque_de_liste(std::size_t j, std::size_t fin, bool& ordonnee, bool& un) const {
    if (j >= fin) return std::nullopt;
    std::size_t k = j;
    ordonnee = false;
    if (md_[j] == '*' || md_[j] == '-' || md_[j] == '+') {
      k = j + 1;
    } else {
      while (k < fin && k - j < 10 && md_[k] >= '0' && md_[k] <= '9') ++k;
      if (k == j || k - j > 9 || k >= fin || (md_[k] != '.' && md_[k] != ')')) return std::nullopt;
      ordonnee = true;
      un = md_.substr(j, k - j).find_first_not_of('0') == k - j - 1 && md_[k - 1] == '1';
      ++k;
    }
    if (k < fin && md_[k] != ' ' && md_[k] != '\t') return std::nullopt;
    return k;
  }

  void ligne(std::size_t debut, std::size_t fin, std::size_t saut) {
    if (pile_.empty() && feuille_ == Feuille::aucune) sortie_.reprise(debut);
    std::size_t i = debut;
    std::size_t apres_citation = debut;
    std::size_t apparies = 0;
    for (; apparies < pile_.size(); ++apparies) {
      const Conteneur& c = pile_[apparies];
      if (c.citation) {
        auto j = marque_possible(i, fin);
        if (!j || *j >= fin || md_[*j] != '>') break;
        i = *j + 1;
        if (i < fin && (md_[i] == ' ' || md_[i] == '\t')) ++i;
        apres_citation = i;
      } else if (blanche(i, fin)) {
        i = fin;
      } else if (retrait(i, fin) >= c.largeur) {
        i = avancer(i, fin, c.largeur);
      } else {
        break;
      }
    }
    bool tous = apparies == pile_.size();

    // After a paragraph of definitions only, the line begins a block of its own where a
    // paragraph would have gone on (lazily, or with a mark that cannot break into one).
    if (feuille_ == Feuille::paragraphe && !blanche(i, fin) &&
        apres_definitions({sauter_blancs(i, fin), fin, saut, i}) == Suite::bloc)
      fermer_feuille();

    if (feuille_ == Feuille::cloture && tous) {
      if (auto j = marque_possible(i, fin); j) {
        if (auto c = cloture(*j, fin); c && c->first == marque_ && c->second >= longueur_cloture_ &&
                                       blanche(*j + c->second, fin)) {
          fermer_feuille();
          return;
        }
      }
      lignes_.push_back({avancer(i, fin, retrait_cloture_), fin, saut});
      return;
    }

    // New quotations and list items.
    bool nouveaux = false;
    while (true) {
      auto j = marque_possible(i, fin);
      if (!j || *j >= fin) break;
      if (md_[*j] == '>') {
        ouvrir(apparies, tous);
        contenu();
        pile_.push_back({true, 0});
        sortie_.structure("(>");
        ++apparies;
        i = *j + 1;
        if (i < fin && (md_[i] == ' ' || md_[i] == '\t')) ++i;
        nouveaux = true;
        continue;
      }
      bool ordonnee = false, un = false;
      auto apres = marque_de_liste(*j, fin, ordonnee, un);
      if (!apres || trait(*j, fin)) break;
      const bool vide = blanche(*apres, fin);
      if (feuille_ == Feuille::paragraphe && !nouveaux && tous && (vide || (ordonnee && !un))) break;
      std::size_t espaces = retrait(*apres, fin);
      std::size_t debut_contenu = avancer(*apres, fin, espaces);
      if (vide) {
        espaces = 1;
        debut_contenu = fin;
      } else if (espaces > 4) {
        espaces = 1;
        debut_contenu = avancer(*apres, fin, 1);
      }
      ouvrir(apparies, tous);
      contenu();
      pile_.push_back({false, retrait(i, *j) + (*apres - *j) + espaces});
      // An item by its marker: a list holds the items of one marker that follow one another.
      sortie_.structure(std::string{'(', ordonnee ? md_[*apres - 1] : md_[*j]});
      ++apparies;
      i = debut_contenu;
      nouveaux = true;
    }

    if (!tous && !nouveaux) {
      // A lazy line goes on with the open paragraph.
      if (feuille_ == Feuille::paragraphe && !blanche(i, fin) && !interrompt(i, fin)) {
        // Inside a quotation the editor keeps the line from the last quotation mark it matched
        // (or from its very start); inside a list item, without its white space.
        const std::size_t debut_texte = sauter_blancs(i, fin);
        lignes_.push_back({debut_texte, fin, saut, pile_.back().citation ? apres_citation : debut_texte});
        return;
      }
      fermer_conteneurs(apparies);
      tous = true;
    }
    feuille(i, fin, saut);
  }

  // Before a new container: the unmatched ones close, with the open leaf.
  void ouvrir(std::size_t apparies, bool& tous) {
    fermer_feuille();
    if (!tous) {
      fermer_conteneurs(apparies);
      tous = true;
    }
  }

  // Whether a line would begin something other than a paragraph's next line.
  bool interrompt(std::size_t i, std::size_t fin) const {
    auto j = marque_possible(i, fin);
    if (!j) return false;
    if (trait(*j, fin) || titre(*j, fin) || cloture(*j, fin) || (*j < fin && md_[*j] == '>')) return true;
    bool ordonnee = false, un = false;
    auto apres = marque_de_liste(*j, fin, ordonnee, un);
    return apres && !blanche(*apres, fin) && (!ordonnee || un);
  }

  void feuille(std::size_t i, std::size_t fin, std::size_t saut) {
    if (blanche(i, fin)) {
      if (feuille_ == Feuille::indentee) ++blanches_;
      else fermer_feuille();
      return;
    }
    if (retrait(i, fin) >= 4 && feuille_ != Feuille::paragraphe) {
      if (feuille_ != Feuille::indentee) {
        fermer_feuille();
        contenu();
        feuille_ = Feuille::indentee;
      }
      for (; blanches_ > 0; --blanches_) lignes_.push_back({i, i, i});
      lignes_.push_back({avancer(i, fin, 4), fin, saut});
      return;
    }
    if (feuille_ == Feuille::indentee) fermer_feuille();
    const std::size_t j = sauter_blancs(i, fin);
    if (feuille_ == Feuille::paragraphe && (md_[j] == '=' || md_[j] == '-') && retrait(i, fin) < 4) {
      std::size_t k = j;
      while (k < fin && md_[k] == md_[j]) ++k;
      // A definition whose address or title is still to come takes the line (a break apart).
      const bool pour_definition =
          !trait(j, fin) && apres_definitions({j, fin, saut, i}) == Suite::definition;
      if (blanche(k, fin) && !pour_definition) {
        const std::size_t d = definitions(lignes_);
        if (d < lignes_.size()) {
          lignes_.erase(lignes_.begin(), lignes_.begin() + std::ptrdiff_t(d));
          ecrire_titre(lignes_, md_[j] == '=' ? 1 : 2);
          lignes_.clear();
          feuille_ = Feuille::aucune;
          return;
        }
        // Definitions only: the underline begins a block of its own.
        oublier_paragraphe();
      }
    }
    if (trait(j, fin)) {
      fermer_feuille();
      contenu();
      sortie_.structure("-");
      return;
    }
    if (auto k = titre(j, fin)) {
      fermer_feuille();
      std::size_t de = sauter_blancs(*k, fin);
      std::size_t a = fin;
      while (a > de && (md_[a - 1] == ' ' || md_[a - 1] == '\t')) --a;
      // A closing sequence of "#", after a space or alone.
      std::size_t c = a;
      while (c > de && md_[c - 1] == '#') --c;
      if (c < a && (c == de || md_[c - 1] == ' ' || md_[c - 1] == '\t')) {
        a = c;
        while (a > de && (md_[a - 1] == ' ' || md_[a - 1] == '\t')) --a;
      }
      ecrire_titre({{de, a, saut}}, *k - j);
      return;
    }
    if (auto c = cloture(j, fin)) {
      fermer_feuille();
      contenu();
      feuille_ = Feuille::cloture;
      marque_ = c->first;
      longueur_cloture_ = c->second;
      retrait_cloture_ = retrait(i, fin);
      debut_cloture_ = j;
      return;
    }
    if (feuille_ != Feuille::paragraphe) {
      fermer_feuille();
      rempli_avant_paragraphe_ = !pile_.empty() && pile_.back().rempli;
      contenu();
      feuille_ = Feuille::paragraphe;
      definitions_possibles_ = md_[j] == '[';
    }
    lignes_.push_back({j, fin, saut, i});
  }

  // A paragraph that turned out to be definitions only: it was no content, and is gone.
  void oublier_paragraphe() {
    if (!pile_.empty()) pile_.back().rempli = rempli_avant_paragraphe_;
    lignes_.clear();
    feuille_ = Feuille::aucune;
  }

  // The lines' text after their white space, each ended by a line feed, and where each starts.
  void joindre(const std::vector<Ligne>& lignes, const Ligne* autre, std::string& c, std::vector<std::size_t>& debuts) const {
    c.clear();
    debuts.clear();
    auto ajouter = [&](const Ligne& l) {
      debuts.push_back(c.size());
      c.append(md_.substr(l.debut, l.fin - l.debut));
      c += '\n';
    };
    for (const Ligne& l : lignes) ajouter(l);
    if (autre) ajouter(*autre);
  }

  // What `suite` is to an open paragraph whose lines may be definitions only: when they are,
  // the last ended before it, the editor's parser begins a new block with it where a paragraph
  // would go on; when the last goes on into it, it belongs to that definition. Once its lines
  // cannot be definitions only, the paragraph is not asked again.
  enum class Suite : std::uint8_t { paragraphe, bloc, definition };
  Suite apres_definitions(const Ligne& suite) {
    if (!definitions_possibles_) return Suite::paragraphe;
    if (!collecte_ && etiquettes_.empty()) {
      definitions_possibles_ = false;
      return Suite::paragraphe;
    }
    std::string c;
    std::vector<std::size_t> debuts;
    joindre(lignes_, &suite, c, debuts);
    std::size_t k = 0;
    while (k < lignes_.size()) {
      std::string etiquette;
      bool incomplete = false;
      const auto fin = definition(c, debuts[k], etiquette, &incomplete);
      if (incomplete) return Suite::paragraphe;  // more lines may make it one
      if (!fin) {
        definitions_possibles_ = false;
        return Suite::paragraphe;
      }
      k = std::size_t(std::upper_bound(debuts.begin(), debuts.end(), *fin) - debuts.begin());
    }
    return k == lignes_.size() ? Suite::bloc : Suite::definition;
  }

  // How many of the paragraph's first lines are link reference definitions, read as the
  // editor's parser reads them; their labels are gathered, or their bytes frozen.
  std::size_t definitions(const std::vector<Ligne>& lignes) {
    if (lignes.empty() || md_[lignes.front().debut] != '[') return 0;
    if (!collecte_ && etiquettes_.empty()) return 0;
    std::string c;
    std::vector<std::size_t> debuts;
    joindre(lignes, nullptr, c, debuts);
    std::size_t k = 0;
    while (k < lignes.size()) {
      std::string etiquette;
      const auto fin = definition(c, debuts[k], etiquette);
      if (!fin) break;
      const std::size_t suivante = std::size_t(std::upper_bound(debuts.begin(), debuts.end(), *fin) - debuts.begin());
      if (collecte_) collecte_->insert(std::move(etiquette));
      for (std::size_t m = k; m < suivante; ++m) sortie_.figer(lignes[m].debut, std::max(lignes[m].fin, lignes[m].debut + 1));
      k = suivante;
    }
    return k;
  }

  // One definition at `i` of `c` (lines each ended by a line feed): the offset of the line feed
  // that ends it, and its label normalised. `incomplete`, when given, tells that the answer may
  // change with more lines after `c`'s last.
  static std::optional<std::size_t> definition(const std::string& c, std::size_t i, std::string& etiquette,
                                               bool* incomplete = nullptr) {
    const std::size_t n = c.size();
    auto au_bout = [&] {
      if (incomplete) *incomplete = true;
      return std::nullopt;
    };
    auto blancs = [&](std::size_t j, bool sauts) {
      while (j < n && (c[j] == ' ' || c[j] == '\t' || (sauts && c[j] == '\n' && j + 1 < n))) ++j;
      return j;
    };
    if (c[i] != '[') return std::nullopt;
    std::size_t j = i + 1;
    while (j < n && c[j] != ']') {
      if (c[j] == '[' || j - i > 2 * 999) return std::nullopt;  // no label is that long
      j += c[j] == '\\' && j + 1 < n ? 2 : 1;
    }
    if (j >= n) return au_bout();
    if (j + 1 >= n || c[j + 1] != ':') return std::nullopt;
    const std::string_view brute = std::string_view(c).substr(i + 1, j - i - 1);
    std::size_t points = 0;
    for (char b : brute) points += (std::uint8_t(b) & 0xC0) != 0x80;
    if (points > 999) return std::nullopt;
    etiquette = normaliser_etiquette(brute);
    if (etiquette.empty()) return std::nullopt;
    // The address, on one line.
    j = blancs(j + 2, true);
    if (j + 1 == n) return au_bout();
    const std::size_t fin_ligne = c.find('\n', j);
    std::size_t debut_adresse = j, fin_adresse = j;
    if (j < n && c[j] == '<') {
      ++j;
      while (j < fin_ligne && c[j] != '>') {
        if (c[j] == '<') return std::nullopt;
        j += c[j] == '\\' && j + 1 < fin_ligne ? 2 : 1;
      }
      if (j >= fin_ligne) return std::nullopt;
      debut_adresse += 1;
      fin_adresse = j;
      ++j;
    } else {
      int profondeur = 0;
      while (j < fin_ligne) {
        const char b = c[j];
        if (b == ' ' || std::uint8_t(b) < 0x20 || b == 0x7F) break;
        if (b == '\\' && j + 1 < fin_ligne) {
          if (c[j + 1] == ' ') break;
          j += 2;
          continue;
        }
        if (b == '(' && ++profondeur > 32) return std::nullopt;
        if (b == ')') {
          if (profondeur == 0) break;
          --profondeur;
        }
        ++j;
      }
      if (j == debut_adresse || profondeur != 0) return std::nullopt;
      fin_adresse = j;
    }
    if (adresse_refusee(std::string_view(c).substr(debut_adresse, fin_adresse - debut_adresse))) return std::nullopt;
    const std::size_t apres_adresse = j;
    // A title after white space, then nothing but white space to the line's end; else the
    // definition ends with its address's line if nothing follows the address there.
    j = blancs(j, true);
    if (j > apres_adresse && j < n && (c[j] == '"' || c[j] == '\'' || c[j] == '(')) {
      const char fermante = c[j] == '(' ? ')' : c[j];
      const char ouvrante = c[j];
      std::size_t t = j + 1;
      while (t < n && c[t] != fermante) {
        if (ouvrante == '(' && c[t] == '(') {
          t = n;
          break;
        }
        t += c[t] == '\\' && t + 1 < n ? 2 : 1;
      }
      if (t < n) {
        const std::size_t apres = blancs(t + 1, false);
        if (apres >= n || c[apres] == '\n') return apres;
      } else if (incomplete) {
        *incomplete = true;  // a title may go on over the next lines
      }
    }
    const std::size_t apres = blancs(apres_adresse, false);
    if (apres >= n || c[apres] == '\n') return apres;
    return std::nullopt;
  }

  std::size_t octet_de_bloc(std::size_t debut) const { return debut > 0 ? debut - 1 : 0; }

  // A heading holds no hard break: the editor drops a heading that would, whole.
  void ecrire_titre(const std::vector<Ligne>& lignes, std::size_t niveau) {
    contenu();
    const Ecriture::Marque avant = sortie_.marque();
    sortie_.bloc(octet_de_bloc(lignes.front().debut));
    sortie_.structure(std::string(1, char('0' + niveau)));
    if (!collecte_ && en_ligne_.lire(lignes)) sortie_.revenir(avant);
  }

  // Something stands in the innermost container.
  void contenu() {
    if (!pile_.empty()) pile_.back().rempli = true;
  }

  // The open leaf and the containers above `garder` close; a container left empty holds an
  // empty paragraph in the editor.
  void fermer_conteneurs(std::size_t garder) {
    fermer_feuille();
    while (pile_.size() > garder) {
      if (!pile_.back().rempli) {
        sortie_.bloc(octet_de_bloc(debut_ligne_));
        sortie_.structure("p");
      }
      sortie_.structure(")");
      pile_.pop_back();
    }
  }

  void fermer_feuille() {
    switch (feuille_) {
      case Feuille::aucune:
        break;
      case Feuille::paragraphe: {
        const std::size_t d = definitions(lignes_);
        if (d == lignes_.size()) {
          oublier_paragraphe();
          break;
        }
        lignes_.erase(lignes_.begin(), lignes_.begin() + std::ptrdiff_t(d));
        sortie_.bloc(octet_de_bloc(lignes_.front().debut));
        sortie_.structure("p");
        if (!collecte_) en_ligne_.lire(lignes_);
        break;
      }
      case Feuille::cloture:
      case Feuille::indentee: {
        const std::size_t debut = feuille_ == Feuille::cloture ? debut_cloture_ : lignes_.front().debut;
        sortie_.bloc(octet_de_bloc(debut));
        sortie_.structure("c");
        std::size_t fin = debut;
        for (std::size_t k = 0; k < lignes_.size(); ++k) {
          if (k > 0) sortie_.mettre(U'\n', lignes_[k - 1].saut);
          sortie_.mettre_octets(md_.substr(lignes_[k].debut, lignes_[k].fin - lignes_[k].debut), lignes_[k].debut);
          fin = lignes_[k].fin;
        }
        sortie_.figer(debut, std::max(fin, debut + 1));
        break;
      }
    }
    feuille_ = Feuille::aucune;
    lignes_.clear();
    blanches_ = 0;
  }

  std::string_view md_;
  Ecriture& sortie_;
  EnLigne en_ligne_;
  const Etiquettes& etiquettes_;
  Etiquettes* collecte_;
  bool rempli_avant_paragraphe_ = false;
  bool definitions_possibles_ = false;
  std::vector<Conteneur> pile_;
  Feuille feuille_ = Feuille::aucune;
  std::vector<Ligne> lignes_;
  std::size_t blanches_ = 0;
  char marque_ = 0;
  std::size_t longueur_cloture_ = 0;
  std::size_t retrait_cloture_ = 0;
  std::size_t debut_cloture_ = 0;
  std::size_t debut_ligne_ = 0;
};

}  // namespace

Etiquettes etiquettes_de(std::string_view markdown) {
  Etiquettes etiquettes;
  // Every definition holds "]:" right after its label.
  if (markdown.find("]:") == std::string_view::npos) return etiquettes;
  std::u32string rien;
  Ecriture sortie(rien, DetailsLecture{});
  const Etiquettes aucune;
  Blocs(markdown, sortie, aucune, &etiquettes).lire();
  return etiquettes;
}

void lire_comme_l_editeur(std::string_view markdown, std::u32string& caracteres, const DetailsLecture& details) {
  Etiquettes propres;
  if (!details.etiquettes) propres = etiquettes_de(markdown);
  Ecriture sortie(caracteres, details);
  Blocs(markdown, sortie, details.etiquettes ? *details.etiquettes : propres).lire();
  sortie.finir(markdown.size());
}

TexteEditeur texte_editeur(std::string_view markdown) {
  TexteEditeur t;
  lire_comme_l_editeur(markdown, t.caracteres,
                       DetailsLecture{.octets = &t.octets, .figees = &t.figees, .structure = &t.structure});
  return t;
}

}  // namespace korvex
