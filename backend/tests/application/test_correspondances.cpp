// Text matching, and the Unicode helpers it stands on.

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "essais.hpp"
#include "application/json.hpp"
#include "application/correspondances.hpp"
#include "application/texte.hpp"

namespace korvex {
namespace {

namespace fs = std::filesystem;

using Positions = std::vector<std::size_t>;

Positions trouver(std::string_view texte, std::string_view requete, OptionsRecherche o = {}) {
  return trouver_occurrences(en_caracteres(texte), en_caracteres(requete), o);
}

// The cases shared with the page's matcher: both sides must give the same positions.
fs::path dossier_fixtures() {
  if (const char* d = std::getenv("KORVEX_FIXTURES")) return d;
  // Run by hand rather than by ctest: the folder next to the sources.
  return fs::path(__FILE__).parent_path().parent_path().parent_path() / "tests" / "fixtures";
}

TEST(Correspondances, CasPartagesAvecLaPage) {
  std::string contenu = essais::lire_fichier(dossier_fixtures() / "correspondances.json");
  auto cas = lire_json(contenu);
  ASSERT_TRUE(cas) << cas.error();
  ASSERT_TRUE(cas->is_array());
  ASSERT_FALSE(cas->empty());
  for (const Json& c : *cas) {
    SCOPED_TRACE(c.at("nom").get<std::string>());
    OptionsRecherche o{.casse = c.at("casse").get<bool>(),
                       .mot_entier = c.at("mot_entier").get<bool>(),
                       .sans_accents = c.at("sans_accents").get<bool>()};
    EXPECT_EQ(trouver(c.at("texte").get<std::string>(), c.at("requete").get<std::string>(), o),
              c.at("positions").get<Positions>());
  }
}

// Where the backend's character classes differ from the page's on purpose: the backend follows
// the Alphabetic and White_Space properties.
TEST(Correspondances, ClassesDuBackend) {
  struct Cas {
    const char* nom;
    std::string texte, requete;
    bool mot_entier;
    Positions attendu;
  };
  const std::vector<Cas> table{
      {"U+0345 est alphabétique", "chat\u0345 chat", "chat", true, {6}},
      {"une lettre cerclée est alphabétique", "chat\u24D0 \u24B6chat chat", "chat", true, {12}},
      {"U+0085 est un blanc", "a\u0085b", "\u0085", false, {}},
      {"U+FEFF n'est pas un blanc", "a\uFEFFb", "\uFEFF", false, {1}},
  };
  for (const auto& c : table) {
    SCOPED_TRACE(c.nom);
    EXPECT_EQ(trouver(c.texte, c.requete, {.mot_entier = c.mot_entier}), c.attendu);
  }
}

TEST(Correspondances, RequeteNonRepliee) {
  // The query goes through the same folding as the text: a capital in the query is no hindrance.
  EXPECT_EQ(trouver("une Lune", "LUNE"), (Positions{4}));
  EXPECT_EQ(trouver("une Lune", "LUNE", {.casse = true}), Positions{});
}

TEST(Repliement, TableDesAccents) {
  auto replier = [](std::u32string_view s, bool casse, bool sans_accents) {
    std::u32string r;
    for (char32_t c : s) r.push_back(replier_caractere(c, casse, sans_accents));
    return r;
  };
  const std::u32string francais = U"ÀÂÄÇÈÉÊËÎÏÔÖÙÛÜŸàâäçèéêëîïôöùûüÿ";
  EXPECT_EQ(replier(francais, true, true), U"AAACEEEEIIOOUUUYaaaceeeeiioouuuy");
  EXPECT_EQ(replier(francais, false, true), U"aaaceeeeiioouuuyaaaceeeeiioouuuy");
  EXPECT_EQ(replier(francais, true, false), francais);

  // Other accents and the ligatures are letters of their own.
  const std::u32string ailleurs = U"ÁÃÅÑÒÓÕÆŒáãåñòóõæœ";
  EXPECT_EQ(replier(ailleurs, true, true), ailleurs);
}

TEST(Repliement, MinusculeAvantLaTable) {
  struct Cas {
    char32_t c;
    bool casse, sans_accents;
    char32_t attendu;
  };
  const Cas table[] = {
      {U'É', false, true, U'e'},   {U'É', true, true, U'E'},    {U'é', true, true, U'e'},
      {U'É', false, false, U'é'},  {U'Œ', false, true, U'œ'},   {U'Œ', true, true, U'Œ'},
      {U'İ', false, false, U'i'},  {U'Σ', false, false, U'σ'},  {U'ς', false, false, U'ς'},
      {U'ẞ', false, false, U'ß'},  {U'ǅ', false, false, U'ǆ'},  {U'𐐀', false, false, U'𐐨'},
      {U'ı', false, true, U'ı'},   {U'7', false, true, U'7'},
  };
  for (const auto& c : table) {
    SCOPED_TRACE(testing::Message() << std::hex << uint32_t(c.c) << " casse=" << c.casse
                                    << " sans_accents=" << c.sans_accents);
    EXPECT_EQ(replier_caractere(c.c, c.casse, c.sans_accents), c.attendu);
  }
}

TEST(Texte, DecodageUtf8) {
  struct Cas {
    const char* nom;
    std::string utf8;
    std::u32string attendu;
  };
  const std::vector<Cas> table{
      {"un caractère par lettre, quelle que soit sa longueur", "aé€😀", U"aé€😀"},
      {"octet isolé", "a\xFF" "b", U"a\uFFFDb"},
      {"séquence tronquée au milieu", "a\xE2\x82" "b", U"a\uFFFDb"},
      {"séquence tronquée à la fin", "a\xF0\x9F\x98", U"a\uFFFD"},
      {"surrogat encodé", "\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD"},
      {"forme trop longue", "\xC0\xAF", U"\uFFFD\uFFFD"},
      {"octet nul gardé", std::string("a\0b", 3), std::u32string(U"a\0b", 3)},
  };
  for (const auto& c : table) {
    SCOPED_TRACE(c.nom);
    EXPECT_EQ(en_caracteres(c.utf8), c.attendu);
  }
}

TEST(Texte, EncodageUtf8) {
  EXPECT_EQ(en_utf8(U"aé€😀"), "aé€😀");
  // Values that are no characters cannot be written as UTF-8.
  EXPECT_EQ(en_utf8(std::u32string{char32_t(0xD800), U'a', char32_t(0x110000)}),
            "\uFFFDa\uFFFD");
}

TEST(Texte, ProprietesUnicode) {
  for (char32_t c : {U' ', U'\t', U'\n', U'\u0085', U'\u00A0', U'\u2028', U'\u3000'})
    EXPECT_TRUE(est_espace(c)) << std::hex << uint32_t(c);
  for (char32_t c : {U'a', U'\uFEFF', U'\u200B', U'_'})
    EXPECT_FALSE(est_espace(c)) << std::hex << uint32_t(c);

  // Letters, marks that are Alphabetic, and the three numeric categories.
  for (char32_t c : {U'a', U'É', U'ǅ', U'猫', U'\u0345', U'Ⓐ', U'7', U'٣', U'Ⅻ', U'²', U'½'})
    EXPECT_TRUE(est_alphanumerique(c)) << std::hex << uint32_t(c);
  for (char32_t c : {U'\'', U'_', U'-', U'\u0301', U'😀', U'\u2019', U' '})
    EXPECT_FALSE(est_alphanumerique(c)) << std::hex << uint32_t(c);
}

TEST(Texte, Casse) {
  EXPECT_EQ(minuscule(U'İ'), U'i');
  EXPECT_EQ(minuscule(U'A'), U'a');
  EXPECT_EQ(minuscule(U'猫'), U'猫');
  EXPECT_EQ(majuscules(U"straße ǆ i"), U"STRASSE Ǆ I");
  // Full mappings, independent of the machine's language.
  EXPECT_EQ(minuscules_utf8("Livre.KORVEX"), "livre.korvex");
  EXPECT_EQ(minuscules_utf8("İ"), "i\u0307");
}

}  // namespace
}  // namespace korvex
