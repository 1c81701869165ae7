#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "application/json.hpp"

namespace korvex {
namespace {

// `profondeur` arrays, each holding the next: "[[…]]".
std::string tableaux_imbriques(std::size_t profondeur) {
  return std::string(profondeur, '[') + std::string(profondeur, ']');
}

// `profondeur` objects, each holding the next under "a", the innermost holding `coeur`:
// {"a":{"a":…coeur…}}.
std::string objets_imbriques(std::size_t profondeur, const std::string& coeur = "") {
  std::string texte;
  for (std::size_t i = 0; i < profondeur; ++i) texte += i + 1 < profondeur ? R"({"a":)" : "{";
  texte += coeur;
  return texte + std::string(profondeur, '}');
}

// One object of `n` keys "k0"…, in that order, each holding its rank; `doublon` repeats the
// first key as the last one.
std::string grand_objet(std::size_t n, bool doublon = false) {
  std::string texte = "{";
  for (std::size_t i = 0; i < n; ++i) {
    std::size_t nom = doublon && i + 1 == n ? 0 : i;
    texte += (i ? ",\"k" : "\"k") + std::to_string(nom) + "\":" + std::to_string(i);
  }
  return texte + "}";
}

TEST(LireJson, RefuseCeQueLeLecteurOrdinaireLaissePasser) {
  struct Cas {
    const char* texte;
    const char* raison;  // a piece of the expected message
  };
  const Cas cas[] = {
      {R"({"a":1,"a":2})", "duplicate key `a`"},
      {R"({"x":{"b":true,"b":false}})", "duplicate key `b`"},
      {R"([{"c":1},{"c":2,"c":3}])", "duplicate key `c`"},
      {R"(18446744073709551616)", "integer out of range"},
      {R"({"n":-9223372036854775809})", "integer out of range"},
      {R"({"a":1} x)", "parse error"},
      {R"({"a":1}{})", "parse error"},
      {"", "parse error"},
      {"\xEF\xBB\xBF{}", "byte-order mark"},
  };
  for (const Cas& c : cas) {
    auto lu = lire_json(c.texte);
    ASSERT_FALSE(lu) << c.texte;
    EXPECT_NE(lu.error().find(c.raison), std::string::npos) << c.texte << " → " << lu.error();
  }
}

TEST(LireJson, BorneLaProfondeurEtLitLesGrandsObjets) {
  const std::size_t borne = profondeur_json_maximale;
  const std::string trop_profond = "nesting deeper than " + std::to_string(borne) + " levels";
  struct Cas {
    std::string nom;
    std::string texte;
    std::optional<std::string> erreur;  // none: the text reads
  };
  const std::vector<Cas> cas = {
      {"arrays at the bound", tableaux_imbriques(borne), std::nullopt},
      {"objects at the bound, a scalar inside", objets_imbriques(borne, R"("x":1)"), std::nullopt},
      {"arrays one past the bound", tableaux_imbriques(borne + 1), trop_profond},
      {"objects one past the bound", objets_imbriques(borne + 1), trop_profond},
      {"an array one past the bound inside objects", objets_imbriques(borne, R"("x":[])"), trop_profond},
      {"100,000 arrays", tableaux_imbriques(100'000), trop_profond},
      {"100,000 objects", objets_imbriques(100'000), trop_profond},
      // Refused at the first level past the bound, before the reader reaches the missing end.
      {"100,000 arrays never closed", std::string(100'000, '['), trop_profond},
      {"a key given twice at depth", objets_imbriques(borne, R"("x":1,"x":2)"), "duplicate key `x`"},
      {"one key in sibling and nested objects", R"({"a":{"a":{"a":1}},"b":{"a":2},"c":[{"a":3},{"a":4}]})",
       std::nullopt},
      {"200,000 distinct keys", grand_objet(200'000), std::nullopt},
      {"a key given twice among 200,000", grand_objet(200'000, true), "duplicate key `k0`"},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    auto lu = lire_json(c.texte);
    if (c.erreur)
      EXPECT_EQ(lu ? std::string("(read)") : lu.error(), *c.erreur);
    else if (!lu)
      ADD_FAILURE() << lu.error();
    else
      EXPECT_TRUE(ecrire_json(*lu) == c.texte) << "every key, in its order";  // (too long to print)
  }
}

TEST(LireJson, DistingueEntiersEtNombresAVirgule) {
  auto lu = lire_json(R"({"i":1,"f":1.0,"e":1e3,"max":18446744073709551615,"min":-9223372036854775808})");
  ASSERT_TRUE(lu) << lu.error();
  EXPECT_TRUE((*lu)["i"].is_number_integer());
  EXPECT_TRUE((*lu)["f"].is_number_float());
  EXPECT_TRUE((*lu)["e"].is_number_float());
  EXPECT_TRUE((*lu)["max"].is_number_unsigned());
  EXPECT_EQ((*lu)["min"].get<std::int64_t>(), INT64_MIN);
}

TEST(LireJson, GardeLOrdreDesCles) {
  auto lu = lire_json(R"({"z":1,"a":{"y":2,"b":3}})");
  ASSERT_TRUE(lu);
  EXPECT_EQ(ecrire_json(*lu), R"({"z":1,"a":{"y":2,"b":3}})");
}

TEST(LireJson, UnSurrogatIsoleDevientLeCaractereDeRemplacement) {
  struct Cas {
    const char* texte;
    const char* attendu;  // the string read, in UTF-8
  };
  const Cas cas[] = {
      {R"("a\uD83Db")", "a\xEF\xBF\xBD" "b"},                // high surrogate alone
      {R"("a\uDE00")", "a\xEF\xBF\xBD"},                      // low surrogate alone
      {R"("\uDE00\uD83D")", "\xEF\xBF\xBD\xEF\xBF\xBD"},      // reversed pair
      {R"("\uD83D\uDE00")", "\xF0\x9F\x98\x80"},              // a real pair stays 😀
      {R"("\uD83D\n")", "\xEF\xBF\xBD\n"},                    // followed by another escape
      {R"("\\uD83D")", "\\uD83D"},                            // an escaped backslash, not an escape
      {R"("\"\uDC00")", "\"\xEF\xBF\xBD"},
  };
  for (const Cas& c : cas) {
    auto lu = lire_json(c.texte);
    ASSERT_TRUE(lu) << c.texte << " → " << lu.error();
    EXPECT_EQ(lu->get<std::string>(), c.attendu) << c.texte;
  }
  // Outside strings nothing is rewritten.
  auto cle = lire_json(R"({"\uD800":"x"})");
  ASSERT_TRUE(cle);
  EXPECT_TRUE(cle->contains("\xEF\xBF\xBD"));
}

TEST(EcrireJson, CompactEtSansEchecSurUnTexteQuiNEstPasUtf8) {
  Json v = Json::object();
  v["t"] = std::string("a\xFF" "b");
  v["l"] = Json::array({1, 2.5, nullptr, true});
  EXPECT_EQ(ecrire_json(v), "{\"t\":\"a\xEF\xBF\xBD" "b\",\"l\":[1,2.5,null,true]}");
}

}  // namespace
}  // namespace korvex
