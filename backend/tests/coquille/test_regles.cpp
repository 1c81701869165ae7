/*
 * Checks the shell's rules that can be tried without a window: reading and answering bridge
 * messages, turning addresses into page paths, deciding which addresses the system may open, and
 * reading dialog options from JSON. Most tests walk a table, passing each input to one function
 * and comparing the value or the error text it gives. The rows are independent of each other, so a
 * case can be added or moved freely.
 */
#include <gtest/gtest.h>

#include <fnmatch.h>

#include "coquille/regles.hpp"

namespace korvex::coquille {
namespace {

TEST(MessagePont, LuStrictementAvecLeSecret) {
  auto bon = lire_message(R"({"jeton":"s3cr3t","service":"invoke","corps":{"nom":"x","args":{}}})", "s3cr3t");
  ASSERT_TRUE(bon.has_value()) << bon.error();
  EXPECT_EQ(bon->service, "invoke");
  EXPECT_EQ(bon->corps, Json::parse(R"({"nom":"x","args":{}})"));
  // A message without `corps` is accepted, and its body reads as null.
  auto sans_corps = lire_message(R"({"jeton":"s3cr3t","service":"app.getVersion"})", "s3cr3t");
  ASSERT_TRUE(sans_corps.has_value());
  EXPECT_TRUE(sans_corps->corps.is_null());

  // Only the start of the error is compared, so what follows the colon is left free. A repeated
  // key is malformed even with equal values. A token that is absent, in another case or not a
  // string gets one and the same refusal, while a missing or wrong service is reported only with
  // the right token.
  const struct {
    const char* texte;
    const char* debut_erreur;
  } refus[] = {
      {"", "malformed bridge message: "},
      {R"({"jeton":"s3cr3t","service":"invoke"} x)", "malformed bridge message: "},
      {R"({"jeton":"s3cr3t","jeton":"s3cr3t","service":"invoke"})", "malformed bridge message: "},
      {R"(["s3cr3t","invoke"])", "malformed bridge message: not an object"},
      {R"({"service":"invoke"})", "bridge message refused"},
      {R"({"jeton":"S3CR3T","service":"invoke"})", "bridge message refused"},
      {R"({"jeton":1,"service":"invoke"})", "bridge message refused"},
      {R"({"jeton":"s3cr3t","service":7})", "malformed bridge message: no service"},
  };
  for (const auto& r : refus) {
    auto lu = lire_message(r.texte, "s3cr3t");
    ASSERT_FALSE(lu.has_value()) << r.texte;
    EXPECT_TRUE(lu.error().starts_with(r.debut_erreur)) << r.texte << " → " << lu.error();
  }
}

TEST(MessagePont, Reponses) {
  EXPECT_EQ(reponse_ok(nullptr), R"({"ok":null})");
  // The keys keep the order they were given in, b before a, instead of being sorted.
  EXPECT_EQ(reponse_ok(Json::parse(R"({"b":1,"a":[true]})")), R"({"ok":{"b":1,"a":[true]}})");
  // This form takes text that is already JSON and inserts it as it is; reponse_erreur below takes
  // plain text and escapes its quotes and newline.
  EXPECT_EQ(reponse_ok_json(R"("C:\\x")"), R"({"ok":"C:\\x"})");
  EXPECT_EQ(reponse_erreur("Command \"x\"\n not found"), R"({"erreur":"Command \"x\"\n not found"})");
}

TEST(Adresses, PagesDuProgramme) {
  // An empty path is the root of the application, while nullopt means the address names no page.
  // The query and fragment are dropped and %20 becomes a space. Dot segments are refused in
  // encoded form too, so %2e%2e fares like "..", as are an empty segment, a backslash, a zero byte
  // and an incomplete escape such as "a%2". The host must be exactly "app", with no port or user.
  const struct {
    const char* uri;
    std::optional<std::string> chemin;
  } cas[] = {
      {"korvex://app/index.html", "index.html"},
      {"korvex://app/", ""},
      {"korvex://app/i18n/fr.json?v=2#haut", "i18n/fr.json"},
      {"korvex://app/lib/Source%20Serif%204.woff2", "lib/Source Serif 4.woff2"},
      {"KORVEX://app/app.js", "app.js"},
      {"korvex://app", std::nullopt},
      {"korvex://application/index.html", std::nullopt},
      {"korvex://app.evil/index.html", std::nullopt},
      {"korvex://app:80/index.html", std::nullopt},
      {"korvex://user@app/index.html", std::nullopt},
      {"https://app/index.html", std::nullopt},
      {"korvex://app/../secret", std::nullopt},
      {"korvex://app/a/./b.js", std::nullopt},
      {"korvex://app/a//b.js", std::nullopt},
      {"korvex://app/%2e%2e/secret", std::nullopt},
      {"korvex://app/a%00.js", std::nullopt},
      {"korvex://app/a%zz.js", std::nullopt},
      {"korvex://app/a%2", std::nullopt},
      {"korvex://app/a%5cb", std::nullopt},
  };
  for (const auto& c : cas) {
    EXPECT_EQ(chemin_page(c.uri), c.chemin) << c.uri;
    EXPECT_EQ(adresse_application(c.uri), std::string_view(c.uri).substr(0, 13) == "korvex://app/" ||
                                              std::string_view(c.uri).substr(0, 13) == "KORVEX://app/")
        << c.uri;
  }
}

TEST(Adresses, OuvrablesParLeSysteme) {
  const struct {
    const char* url;
    bool ouvrable;
  } cas[] = {
      {"https://example.org/", true},
      {"http://example.org", true},
      {"HTTPS://example.org/a?b#c", true},
      {"https://user@example.org/", true},
      {"mailto:auteur@example.org", true},
      {"tel:+32123456", true},
      {"https:///chemin", false},
      {"https://@/x", false},
      {"https:example.org", false},
      {"https://example.org/a b", false},
      {"https://example.org/\n", false},
      {"mailto:", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"korvex://app/index.html", false},
      {"ftp://example.org/", false},
      {"/usr/bin/xterm", false},
      {"", false},
  };
  for (const auto& c : cas) EXPECT_EQ(adresse_ouvrable(c.url), c.ouvrable) << c.url;
}

TEST(OptionsDialogue, ExtensionsSansCasse) {
  // Each letter becomes a pair in brackets and a digit stays as it is, so "mp3" gives
  // "*.[mM][pP]3". A leading "." or "*." is dropped first, which leaves nothing of "*." and so no
  // pattern. A lone "*" stands for every file; elsewhere a wildcard, bracket or slash is refused,
  // since it would change what the pattern means.
  const struct {
    const char* extension;
    std::optional<std::string> motif;
  } cas[] = {
      {"korvex", "*.[kK][oO][rR][vV][eE][xX]"},
      {".md", "*.[mM][dD]"},
      {"*.txt", "*.[tT][xX][tT]"},
      {"mp3", "*.[mM][pP]3"},
      {"*", "*"},
      {"", std::nullopt},
      {"*.", std::nullopt},
      {"ko*", std::nullopt},
      {"a?", std::nullopt},
      {"[a]", std::nullopt},
      {"a/b", std::nullopt},
  };
  for (const auto& c : cas) EXPECT_EQ(motif_extension(c.extension), c.motif) << c.extension;

  const std::string motif = *motif_extension("korvex");
  // fnmatch returns 0 on a match and must cover the whole name: "Roman.korvex.bak" has text left
  // over, and "korvex" lacks the dot.
  for (const char* nom : {"Roman.korvex", "ROMAN.KORVEX", "r.KoRvEx"}) EXPECT_EQ(fnmatch(motif.c_str(), nom, 0), 0) << nom;
  for (const char* nom : {"Roman.korvex.bak", "korvex", "Roman.txt"}) EXPECT_NE(fnmatch(motif.c_str(), nom, 0), 0) << nom;
}

TEST(OptionsDialogue, OuvrirEtEnregistrer) {
  // The unknown key "inconnue" does not cause a refusal, and the absent "directory" choice leaves
  // `dossier` false.
  auto o = lire_options_ouverture(Json::parse(R"({"title":"Ouvrir un livre","multiple":true,"defaultPath":"/d",
      "filters":[{"name":"Livres","extensions":["korvex"]},{"name":"Tout","extensions":["*"]}],"inconnue":1})"));
  ASSERT_TRUE(o.has_value()) << o.error();
  EXPECT_EQ(o->titre, "Ouvrir un livre");
  EXPECT_FALSE(o->dossier);
  EXPECT_TRUE(o->multiple);
  EXPECT_EQ(o->chemin_defaut, "/d");
  ASSERT_EQ(o->filtres.size(), 2u);
  EXPECT_EQ(o->filtres[0].nom, "Livres");
  EXPECT_EQ(o->filtres[1].motifs, std::vector<std::string>{"*"});

  // Null options are the same as none: the defaults apply, with no error.
  auto vide = lire_options_ouverture(nullptr);
  ASSERT_TRUE(vide.has_value());
  EXPECT_FALSE(vide->titre.has_value());
  EXPECT_TRUE(vide->filtres.empty());

  // A null title counts as absent, not as a wrong type. The default path may be a bare file name.
  auto e = lire_options_enregistrement(Json::parse(R"({"defaultPath":"Roman.korvex","title":null})"));
  ASSERT_TRUE(e.has_value());
  EXPECT_EQ(e->chemin_defaut, "Roman.korvex");
  EXPECT_FALSE(e->titre.has_value());

  // Types are not converted: "oui" is no boolean and 3 is no title. The message names the option
  // by its JSON key, with a dotted path for one inside a filter, and is compared whole.
  const struct {
    const char* options;
    const char* erreur;
  } refus[] = {
      {R"("titre")", "invalid dialog options: expected an object"},
      {R"({"title":3})", "invalid dialog option `title`: expected a string"},
      {R"({"multiple":"oui"})", "invalid dialog option `multiple`: expected a boolean"},
      {R"({"filters":{}})", "invalid dialog option `filters`: expected a list"},
      {R"({"filters":[{"name":"x"}]})", "invalid dialog option `filters.extensions`: expected a list of extensions"},
      {R"({"filters":[{"name":"x","extensions":[1]}]})",
       "invalid dialog option `filters.extensions`: expected plain extensions such as \"korvex\""},
  };
  for (const auto& r : refus) {
    auto lu = lire_options_ouverture(Json::parse(r.options));
    ASSERT_FALSE(lu.has_value()) << r.options;
    EXPECT_EQ(lu.error(), r.erreur);
  }
}

TEST(OptionsDialogue, QuestionEtMessage) {
  auto q = lire_options_question(Json::parse(
      R"({"texte":"Quitter sans enregistrer ?","options":{"kind":"warning","okLabel":"Quitter","cancelLabel":"Rester"}})"));
  ASSERT_TRUE(q.has_value()) << q.error();
  EXPECT_EQ(q->texte, "Quitter sans enregistrer ?");
  EXPECT_EQ(q->genre, GenreMessage::avertissement);
  EXPECT_EQ(q->libelle_ok, "Quitter");
  EXPECT_EQ(q->libelle_annuler, "Rester");

  // With no kind given a question leaves `genre` empty, whereas a message, below, is filled in as
  // info.
  auto simple = lire_options_question(Json::parse(R"({"texte":"?","options":null})"));
  ASSERT_TRUE(simple.has_value());
  EXPECT_FALSE(simple->genre.has_value());  // shown as a question

  auto m = lire_options_message(Json::parse(R"({"texte":"Enregistré.","options":{"title":"Korvex"}})"));
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(m->genre, GenreMessage::info);
  EXPECT_EQ(m->titre, "Korvex");

  // An unknown kind is refused instead of falling back to the default. error() is read directly
  // here, so these three inputs must be ones that fail.
  EXPECT_EQ(lire_options_message(Json::parse(R"({"texte":"x","options":{"kind":"fatal"}})")).error(),
            "invalid dialog option `kind`: expected \"info\", \"warning\" or \"error\"");
  EXPECT_EQ(lire_options_question(Json::parse(R"({"options":{}})")).error(), "the dialog's message must be a string");
  EXPECT_EQ(lire_options_question(Json::parse(R"({"texte":"x","options":{"okLabel":false}})")).error(),
            "invalid dialog option `okLabel`: expected a string");
}

}  // namespace
}  // namespace korvex::coquille
