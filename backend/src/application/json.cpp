#include "application/json.hpp"

#include <string>
#include <type_traits>
#include <unordered_set>
#include <utility>
#include <vector>

namespace korvex {
namespace {

bool est_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

unsigned valeur_hex(std::string_view quatre) {
  unsigned v = 0;
  for (char c : quatre) {
    v <<= 4;
    if (c >= '0' && c <= '9') v |= unsigned(c - '0');
    else if (c >= 'a' && c <= 'f') v |= unsigned(c - 'a' + 10);
    else v |= unsigned(c - 'A' + 10);
  }
  return v;
}

// The escape "\uXXXX" starting at `i`, when there is one.
std::optional<unsigned> echappement_u(std::string_view t, size_t i) {
  if (i + 6 > t.size() || t[i] != '\\' || t[i + 1] != 'u') return std::nullopt;
  for (size_t k = i + 2; k < i + 6; ++k)
    if (!est_hex(t[k])) return std::nullopt;
  return valeur_hex(t.substr(i + 2, 4));
}

// Rewrites every escape of a lone surrogate inside strings as \uFFFD; everything else is copied.
// The reader would refuse such a text, and a page can send one (a text cut inside an emoji).
std::string remplacer_surrogats_isoles(std::string_view t) {
  std::string sortie;
  bool dans_chaine = false;
  bool modifie = false;
  size_t i = 0;
  while (i < t.size()) {
    char c = t[i];
    if (!dans_chaine) {
      if (c == '"') dans_chaine = true;
      sortie += c;
      ++i;
      continue;
    }
    if (c == '"') {
      dans_chaine = false;
      sortie += c;
      ++i;
      continue;
    }
    if (c != '\\' || i + 1 >= t.size()) {
      sortie += c;
      ++i;
      continue;
    }
    auto u = echappement_u(t, i);
    if (!u || *u < 0xD800 || *u > 0xDFFF) {
      sortie.append(t.substr(i, 2));  // any other escape, copied as a pair
      i += 2;
      continue;
    }
    if (*u <= 0xDBFF) {
      auto bas = echappement_u(t, i + 6);
      if (bas && *bas >= 0xDC00 && *bas <= 0xDFFF) {
        sortie.append(t.substr(i, 12));
        i += 12;
        continue;
      }
    }
    sortie += "\\uFFFD";
    modifie = true;
    i += 6;
  }
  return modifie ? sortie : std::string(t);
}

bool ecriture_entiere(const std::string& brut) {
  return brut.find_first_of(".eE") == std::string::npos;
}

// Builds the value like the library's own DOM parser, refusing what that one lets through.
//
// Each array or object is built apart while it is open and placed in its parent when it closes,
// so the reader keeps no reference into a container that is still growing. Three things keep a
// hostile text harmless:
// (1) The levels open at once are counted: the one past `profondeur_json_maximale` is refused
//     before it is built, so no deeper value ever exists.
// (2) An object's keys are checked against a hash set of the keys it has so far: the library's
//     own lookup is a scan of every key.
// (3) An object's members are gathered in a vector of pairs with a mutable key, which grows by
//     moving them, and moved into the object when it closes, into room reserved for them all:
//     the object's own pairs have a constant key, so growing it would copy every value deeply.
class ConstructeurStrict {
 public:
  using number_integer_t = Json::number_integer_t;
  using number_unsigned_t = Json::number_unsigned_t;
  using number_float_t = Json::number_float_t;
  using string_t = Json::string_t;
  using binary_t = Json::binary_t;

  explicit ConstructeurStrict(Json& racine) : racine_(racine) {}

  bool null() { return placer(nullptr); }
  bool boolean(bool v) { return placer(v); }
  bool number_integer(number_integer_t v) { return placer(v); }
  bool number_unsigned(number_unsigned_t v) { return placer(v); }
  bool number_float(number_float_t v, const string_t& brut) {
    if (ecriture_entiere(brut)) {
      erreur_ = "integer out of range: " + brut.substr(0, 40);
      return false;
    }
    return placer(v);
  }
  bool string(string_t& v) { return placer(std::move(v)); }
  bool binary(binary_t&) { return false; }

  bool start_object(std::size_t) { return ouvrir(Json::object()); }
  bool key(string_t& cle) {
    if (!ouverts_.back().cles.insert(cle).second) {
      erreur_ = "duplicate key `" + cle + "`";
      return false;
    }
    cle_ = std::move(cle);
    return true;
  }
  bool end_object() {
    Ouvert objet = fermer();
    auto& membres = objet.valeur.get_ref<Json::object_t&>();
    membres.reserve(objet.membres.size());
    for (auto& [cle, valeur] : objet.membres) membres.emplace_back(std::move(cle), std::move(valeur));
    return placer_dans_parent(std::move(objet.valeur), std::move(objet.cle));
  }
  bool start_array(std::size_t) { return ouvrir(Json::array()); }
  bool end_array() {
    Ouvert tableau = fermer();
    return placer_dans_parent(std::move(tableau.valeur), std::move(tableau.cle));
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
    if (erreur_.empty()) erreur_ = e.what();
    return false;
  }

  const std::string& erreur() const { return erreur_; }

 private:
  // An array or object not closed yet.
  struct Ouvert {
    Json valeur;      // the array with its elements so far, or the object, empty until it closes
    std::string cle;  // its key in its parent, when that is an object
    std::vector<std::pair<std::string, Json>> membres;  // an object's members so far, in order
    std::unordered_set<std::string> cles;               // and their keys
  };
  // The stack of open levels grows by moving them, never by copying their values.
  static_assert(std::is_nothrow_move_constructible_v<Ouvert>);

  bool ouvrir(Json vide) {
    if (ouverts_.size() >= profondeur_json_maximale) {
      erreur_ = "nesting deeper than " + std::to_string(profondeur_json_maximale) + " levels";
      return false;
    }
    ouverts_.push_back(Ouvert{std::move(vide), std::move(cle_), {}, {}});
    return true;
  }
  Ouvert fermer() {
    Ouvert fini = std::move(ouverts_.back());
    ouverts_.pop_back();
    return fini;
  }
  template <class V>
  bool placer(V&& v) {
    return placer_dans_parent(Json(std::forward<V>(v)), std::move(cle_));
  }
  bool placer_dans_parent(Json v, std::string cle) {
    if (ouverts_.empty())
      racine_ = std::move(v);
    else if (ouverts_.back().valeur.is_array())
      ouverts_.back().valeur.push_back(std::move(v));
    else
      ouverts_.back().membres.emplace_back(std::move(cle), std::move(v));
    return true;
  }

  Json& racine_;
  std::vector<Ouvert> ouverts_;
  std::string cle_;  // the last key read, for the value that follows it
  std::string erreur_;
};

}  // namespace

std::expected<Json, std::string> lire_json(std::string_view texte) {
  // The library skips a byte-order mark; JSON has none.
  if (texte.starts_with("\xEF\xBB\xBF")) return std::unexpected(std::string("parse error: byte-order mark"));
  std::string propre = remplacer_surrogats_isoles(texte);
  Json resultat;
  ConstructeurStrict constructeur(resultat);
  bool ok = Json::sax_parse(propre, &constructeur, nlohmann::detail::input_format_t::json, true);
  if (!ok) {
    std::string message = constructeur.erreur();
    return std::unexpected(message.empty() ? std::string("invalid JSON") : message);
  }
  return resultat;
}

std::string ecrire_json(const Json& valeur) {
  return valeur.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string_view genre_json(const Json& valeur) {
  switch (valeur.type()) {
    case Json::value_t::string: return "string";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return "integer";
    case Json::value_t::number_float: return "floating point";
    case Json::value_t::boolean: return "boolean";
    case Json::value_t::null: return "null";
    case Json::value_t::object: return "map";
    case Json::value_t::array: return "sequence";
    default: return "value";
  }
}

}  // namespace korvex
