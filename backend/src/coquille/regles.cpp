/*
 * Checks text and JSON coming from the page and turns them into plain values, or into an error
 * sentence. The dialog readers share one pattern: small typed readers go through option, which
 * makes absent and null alike, and return their own errors; the public reader then reports the
 * first error found and otherwise fills its struct. Address checks work on the raw text, and
 * chemin_page decodes only what adresse_application accepted. No state is kept between calls.
 */
#include "coquille/regles.hpp"

#include <algorithm>
#include <array>
#include <cctype>

namespace korvex::coquille {
namespace {

// Only ASCII letters change and the locale plays no part, so the bytes of UTF-8 sequences pass
// through untouched.
char minuscule(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool egal_sans_casse(std::string_view a, std::string_view b) {
  // The size test comes first because this form of std::equal reads as many characters from b as a
  // holds.
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return minuscule(x) == minuscule(y); });
}

int valeur_hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The option `cle` of an options object: none when absent or null.
const Json* option(const Json& objet, std::string_view cle) {
  // The pointer returned leads into objet, which must outlive it; a value that is no object counts
  // as having no options.
  if (!objet.is_object()) return nullptr;
  auto it = objet.find(cle);
  return it == objet.end() || it->is_null() ? nullptr : &*it;
}

std::string mauvais_type(std::string_view cle, std::string_view attendu) {
  return "invalid dialog option `" + std::string(cle) + "`: expected " + std::string(attendu);
}

std::expected<std::optional<std::string>, std::string> texte_optionnel(const Json& objet, std::string_view cle) {
  const Json* v = option(objet, cle);
  if (v == nullptr) return std::optional<std::string>{};
  if (!v->is_string()) return std::unexpected(mauvais_type(cle, "a string"));
  return std::optional<std::string>{v->get<std::string>()};
}

std::expected<bool, std::string> booleen(const Json& objet, std::string_view cle) {
  const Json* v = option(objet, cle);
  if (v == nullptr) return false;
  if (!v->is_boolean()) return std::unexpected(mauvais_type(cle, "a boolean"));
  return v->get<bool>();
}

// Options must be an object, or absent (null).
std::expected<void, std::string> objet_ou_rien(const Json& options) {
  if (options.is_null() || options.is_object()) return {};
  return std::unexpected(std::string("invalid dialog options: expected an object"));
}

// filters: [{ name, extensions: [TEXT…] }…]
std::expected<std::vector<Filtre>, std::string> filtres(const Json& options) {
  std::vector<Filtre> liste;
  const Json* v = option(options, "filters");
  if (v == nullptr) return liste;
  if (!v->is_array()) return std::unexpected(mauvais_type("filters", "a list"));
  for (const Json& f : *v) {
    if (!f.is_object()) return std::unexpected(mauvais_type("filters", "a list of {name, extensions}"));
    auto nom = texte_optionnel(f, "name");
    if (!nom) return std::unexpected(nom.error());
    const Json* extensions = option(f, "extensions");
    // Unlike the name, the extensions are required in each filter; an empty list passes and gives
    // a filter without globs.
    if (extensions == nullptr || !extensions->is_array())
      return std::unexpected(mauvais_type("filters.extensions", "a list of extensions"));
    Filtre filtre{nom->value_or(""), {}};
    for (const Json& e : *extensions) {
      auto motif = e.is_string() ? motif_extension(e.get<std::string>()) : std::nullopt;
      if (!motif) return std::unexpected(mauvais_type("filters.extensions", "plain extensions such as \"korvex\""));
      filtre.motifs.push_back(std::move(*motif));
    }
    liste.push_back(std::move(filtre));
  }
  return liste;
}

std::expected<std::optional<GenreMessage>, std::string> genre(const Json& options) {
  auto texte = texte_optionnel(options, "kind");
  if (!texte) return std::unexpected(texte.error());
  // The outer level holds the error and the inner one absence, so a missing kind stays none and
  // the caller picks the default.
  if (!*texte) return std::optional<GenreMessage>{};
  if (**texte == "info") return GenreMessage::info;
  if (**texte == "warning") return GenreMessage::avertissement;
  if (**texte == "error") return GenreMessage::erreur;
  return std::unexpected(mauvais_type("kind", "\"info\", \"warning\" or \"error\""));
}

// {"texte": TEXT, "options": OBJECT or null}: the text and the options object.
std::expected<std::pair<std::string, Json>, std::string> texte_et_options(const Json& corps) {
  const Json* texte = option(corps, "texte");
  if (texte == nullptr || !texte->is_string()) return std::unexpected(std::string("the dialog's message must be a string"));
  const Json* options = option(corps, "options");
  Json o = options ? *options : Json(nullptr);
  if (auto ok = objet_ou_rien(o); !ok) return std::unexpected(ok.error());
  return std::pair{texte->get<std::string>(), std::move(o)};
}

}  // namespace

std::expected<MessagePont, std::string> lire_message(std::string_view texte, std::string_view jeton) {
  auto lu = lire_json(texte);
  if (!lu) return std::unexpected("malformed bridge message: " + lu.error());
  if (!lu->is_object()) return std::unexpected(std::string("malformed bridge message: not an object"));
  auto j = lu->find("jeton");
  // The secret is compared before the service is looked at, so a message with a wrong secret gets
  // the same refusal whatever else it holds.
  if (j == lu->end() || !j->is_string() || j->get<std::string>() != jeton)
    return std::unexpected(std::string("bridge message refused"));
  auto s = lu->find("service");
  if (s == lu->end() || !s->is_string()) return std::unexpected(std::string("malformed bridge message: no service"));
  auto c = lu->find("corps");
  return MessagePont{s->get<std::string>(), c == lu->end() ? Json(nullptr) : std::move(*c)};
}

std::string reponse_ok(const Json& valeur) { return reponse_ok_json(ecrire_json(valeur)); }

// The text is spliced in as it stands, unchecked: true gives {"ok":true}, and a text that is not
// valid JSON would break the whole answer.
std::string reponse_ok_json(std::string_view valeur_json) {
  std::string r = "{\"ok\":";
  r += valeur_json;
  r += '}';
  return r;
}

std::string reponse_erreur(std::string_view texte) {
  Json r = Json::object();
  r["erreur"] = texte;
  return ecrire_json(r);
}

bool adresse_application(std::string_view uri) {
  // The origin has 12 characters, 9 for the scheme and 3 for the host, so index 12 must be the
  // slash: app:80/ has a colon there and apple/ an l, and both fail. The scheme matches in any
  // case, the host only in lower case.
  return uri.size() > origine_application.size() && egal_sans_casse(uri.substr(0, 9), "korvex://") &&
         uri.substr(9, 3) == "app" && uri[origine_application.size()] == '/';
}

std::optional<std::string> chemin_page(std::string_view uri) {
  if (!adresse_application(uri)) return std::nullopt;
  std::string_view brut = uri.substr(origine_application.size() + 1);
  // The query is cut before decoding, so an escaped %3F stays part of the name.
  brut = brut.substr(0, brut.find_first_of("?#"));
  std::string chemin;
  for (std::size_t i = 0; i < brut.size(); ++i) {
    char c = brut[i];
    if (c == '%') {
      // Both digits must lie inside the text: for %41 alone, 2 < 3 holds, and h = 4 with b = 1
      // gives 65, the letter A; a path ending in %4 is refused.
      int h = i + 2 < brut.size() ? valeur_hex(brut[i + 1]) : -1;
      int b = h < 0 ? -1 : valeur_hex(brut[i + 2]);
      if (b < 0) return std::nullopt;
      c = static_cast<char>(h * 16 + b);
      i += 2;
    }
    if (c == '\0' || c == '\\') return std::nullopt;
    chemin.push_back(c);
  }
  if (chemin.empty()) return chemin;
  // Every segment is a plain name.
  std::size_t debut = 0;
  // The check runs on the decoded path, so a/%2e%2e/b is seen as a/../b and refused, and an
  // escaped slash splits segments like a plain one. An empty segment is allowed only at the end:
  // i18n/ passes, while i18n//fr.json and /fr.json do not.
  for (;;) {
    std::size_t fin = chemin.find('/', debut);
    std::string_view segment = std::string_view(chemin).substr(debut, fin == std::string::npos ? std::string::npos : fin - debut);
    if (segment.empty() && fin != std::string::npos) return std::nullopt;
    if (segment == "." || segment == "..") return std::nullopt;
    if (fin == std::string::npos) break;
    debut = fin + 1;
  }
  return chemin;
}

bool adresse_ouvrable(std::string_view url) {
  // Without the unsigned cast, bytes above 0x7F could be negative and count as control characters,
  // which would refuse UTF-8 addresses.
  if (std::any_of(url.begin(), url.end(), [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7F; }))
    return false;
  auto deux_points = url.find(':');
  if (deux_points == std::string_view::npos) return false;
  std::string_view schema = url.substr(0, deux_points), reste = url.substr(deux_points + 1);
  if (egal_sans_casse(schema, "http") || egal_sans_casse(schema, "https")) {
    if (!reste.starts_with("//")) return false;
    // When no delimiter follows the host, npos - 2 is still a huge length and substr stops at the
    // end of the text.
    std::string_view hote = reste.substr(2, reste.find_first_of("/?#", 2) - 2);
    // The last @ ends the user information: a@:80 leaves :80, a port without a host, and is
    // refused.
    if (auto arobase = hote.rfind('@'); arobase != std::string_view::npos) hote.remove_prefix(arobase + 1);
    return !hote.empty() && hote[0] != ':';
  }
  return (egal_sans_casse(schema, "mailto") || egal_sans_casse(schema, "tel")) && !reste.empty();
}

std::expected<OptionsOuverture, std::string> lire_options_ouverture(const Json& options) {
  if (auto ok = objet_ou_rien(options); !ok) return std::unexpected(ok.error());
  OptionsOuverture o;
  auto titre = texte_optionnel(options, "title");
  auto dossier = booleen(options, "directory");
  auto multiple = booleen(options, "multiple");
  auto chemin = texte_optionnel(options, "defaultPath");
  auto f = filtres(options);
  // All options are read first; the list then points at the errors, null for a good value, and the
  // first one in this order is reported. Past the loop every value can be dereferenced.
  for (const std::string* e : {titre ? nullptr : &titre.error(), dossier ? nullptr : &dossier.error(),
                               multiple ? nullptr : &multiple.error(), chemin ? nullptr : &chemin.error(),
                               f ? nullptr : &f.error()})
    if (e) return std::unexpected(*e);
  // The values are positional and must follow the order of the struct's fields; titre and chemin
  // share a type, so the compiler would not notice a swap.
  return OptionsOuverture{*titre, *dossier, *multiple, *chemin, std::move(*f)};
}

std::expected<OptionsEnregistrement, std::string> lire_options_enregistrement(const Json& options) {
  if (auto ok = objet_ou_rien(options); !ok) return std::unexpected(ok.error());
  auto titre = texte_optionnel(options, "title");
  auto chemin = texte_optionnel(options, "defaultPath");
  auto f = filtres(options);
  for (const std::string* e : {titre ? nullptr : &titre.error(), chemin ? nullptr : &chemin.error(),
                               f ? nullptr : &f.error()})
    if (e) return std::unexpected(*e);
  return OptionsEnregistrement{*titre, *chemin, std::move(*f)};
}

std::expected<OptionsQuestion, std::string> lire_options_question(const Json& corps) {
  auto lu = texte_et_options(corps);
  if (!lu) return std::unexpected(lu.error());
  const Json& options = lu->second;
  auto titre = texte_optionnel(options, "title");
  auto g = genre(options);
  auto ok = texte_optionnel(options, "okLabel");
  auto annuler = texte_optionnel(options, "cancelLabel");
  for (const std::string* e : {titre ? nullptr : &titre.error(), g ? nullptr : &g.error(),
                               ok ? nullptr : &ok.error(), annuler ? nullptr : &annuler.error()})
    if (e) return std::unexpected(*e);
  return OptionsQuestion{std::move(lu->first), *titre, *g, *ok, *annuler};
}

std::expected<OptionsMessage, std::string> lire_options_message(const Json& corps) {
  auto lu = texte_et_options(corps);
  if (!lu) return std::unexpected(lu.error());
  auto titre = texte_optionnel(lu->second, "title");
  auto g = genre(lu->second);
  for (const std::string* e : {titre ? nullptr : &titre.error(), g ? nullptr : &g.error()})
    if (e) return std::unexpected(*e);
  return OptionsMessage{std::move(lu->first), *titre, g->value_or(GenreMessage::info)};
}

std::optional<std::string> motif_extension(std::string_view extension) {
  if (extension == "*") return std::string("*");
  // The longer prefix is tried first, and what remains is checked below: *.* leaves * and is
  // refused, while a lone * was accepted above.
  if (extension.starts_with("*.")) extension.remove_prefix(2);
  else if (extension.starts_with('.')) extension.remove_prefix(1);
  // The length 7 is spelled out because the list ends with a NUL, where a plain literal would be
  // cut short.
  if (extension.empty() || extension.find_first_of(std::string_view("*?[]\\/\0", 7)) != std::string_view::npos)
    return std::nullopt;
  std::string motif = "*.";
  for (char c : extension) {
    // Only ASCII letters become pairs and other bytes are copied: mp3 gives *.[mM][pP]3.
    if (std::isalpha(static_cast<unsigned char>(c)) && static_cast<unsigned char>(c) < 0x80) {
      char bas = minuscule(c), haut = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      motif += '[';
      motif += bas;
      motif += haut;
      motif += ']';
    } else {
      motif += c;
    }
  }
  return motif;
}

}  // namespace korvex::coquille
