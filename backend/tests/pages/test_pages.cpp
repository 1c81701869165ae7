/*
 * Compares the embedded pages with their source folder in both directions, then checks name lookup
 * and the types given by extension. The first test walks the disk, finds each page by its relative
 * name and decompresses it. It therefore needs the source tree at run time, where dossier_src
 * locates it.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "essais.hpp"
#include "pages/pages.hpp"

namespace korvex::pages {
namespace {

namespace fs = std::filesystem;

fs::path dossier_src() {
  const char* v = std::getenv("KORVEX_SRC");
  // The slash operator binds tighter than the conditional, so src is appended to the fallback
  // only, three steps up from this file.
  return v != nullptr ? fs::path(v) : fs::path(__FILE__).parent_path().parent_path().parent_path() / "src";
}

TEST(Pages, ChaqueFichierDeLaPageEstEmbarqueTelQuel) {
  std::size_t fichiers = 0;
  for (const auto& entree : fs::recursive_directory_iterator(dossier_src())) {
    if (!entree.is_regular_file()) continue;
    ++fichiers;
    std::string nom = fs::relative(entree.path(), dossier_src()).generic_string();
    const Page* page = trouver_page(nom);
    ASSERT_NE(page, nullptr) << nom;
    auto octets = decompresser(*page);
    ASSERT_TRUE(octets) << octets.error();
    EXPECT_EQ(*octets, essais::lire_fichier(entree.path())) << nom;
  }
  // The loop shows that no file is missing; equal counts show that no page lacks a file.
  EXPECT_EQ(toutes_les_pages().size(), fichiers);
}

TEST(Pages, SeulsLesNomsExactsSontTrouves) {
  ASSERT_NE(trouver_page(""), nullptr);
  EXPECT_EQ(trouver_page("")->chemin, "index.html");
  for (const char* nom : {"/index.html", "./index.html", "../index.html", "index.html?x=1", "INDEX.HTML", "lib", "absent.js"})
    EXPECT_EQ(trouver_page(nom), nullptr) << nom;
}

TEST(Pages, TypesMime) {
  struct Cas {
    const char* nom;
    const char* type;
  };
  const Cas cas[] = {{"index.html", "text/html; charset=utf-8"},   {"app.js", "text/javascript; charset=utf-8"},
                     {"i18n/fr.json", "application/json"},          {"lib/polices/x.woff2", "font/woff2"},
                     {"app.css", "text/css; charset=utf-8"},        {"inconnu.bin", "application/octet-stream"}};
  for (const Cas& c : cas) EXPECT_EQ(type_mime(c.nom), c.type) << c.nom;
}

}  // namespace
}  // namespace korvex::pages
