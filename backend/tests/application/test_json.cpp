#include <gtest/gtest.h>

#include "application/json.hpp"

namespace korvex {
namespace {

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
