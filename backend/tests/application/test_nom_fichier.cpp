// Titles turned into file names.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "application/langue.hpp"
#include "application/nom_fichier.hpp"

namespace korvex {
namespace {

// `fois` counts copies, not bytes: repete("é", 80) is 80 characters but 160 bytes in UTF-8. Zero
// gives an empty string.
std::string repete(std::string_view motif, int fois) {
  std::string r;
  for (int i = 0; i < fois; ++i) r += motif;
  return r;
}

struct Cas {
  const char* nom;
  std::string titre;
  std::string attendu;
};

// Compares byte for byte. The trace names the failing row, and a mismatch doesn't stop the rows
// after it.
void verifier(const std::vector<Cas>& table) {
  for (const auto& c : table) {
    SCOPED_TRACE(c.nom);
    EXPECT_EQ(nom_fichier_sur(c.titre), c.attendu);
  }
}

TEST(NomFichier, CaracteresEtBords) {
  verifier({
      {"deux-points et point d'interrogation retirés, bords rognés", " Le chat : «noir»? ",
       "Le chat  «noir»"},
      {"les neuf caractères refusés", "a\"b*c/d:e<f>g?h\\i|j", "abcdefghij"},
      {"caractères de contrôle", "a\tb\nc\u007F\u0085\u009Fd\u00A0e", "abcd\u00A0e"},
      {"blancs Unicode aux bords", "\u3000\u00A0titre\u2003\u2028", "titre"},
      {"point final retiré", "Chapitre 1.", "Chapitre 1"},
      {"points et espaces finals mêlés", "Fin . . .", "Fin"},
      {"blancs rognés avant les points finals", "Fin.\u00A0", "Fin"},
      {"à la fin, seuls le point et l'espace partent", "Fin\u00A0.", "Fin\u00A0"},
      {"point de tête gardé", ".cache", ".cache"},
      {"texte invalide remplacé", "a\xFF" "b", "a\uFFFDb"},
  });
}

TEST(NomFichier, Longueur) {
  const std::string cent = repete("a", 100);
  // The cut at 80 characters falls right after the point, which then stays at the end, unlike a
  // point that ends the title itself.
  const std::string point_en_80 = repete("b", 79) + ".suite";
  // Both limits apply: 80 emoji take 320 bytes, so 60 remain (240). With a leading "a", 59 emoji
  // make 237 bytes and a 60th would make 241.
  verifier({
      {"cent lettres : les 80 premières", cent, repete("a", 80)},
      {"point laissé à la fin par la coupe", point_en_80, repete("b", 79) + "."},
      {"blanc laissé à la fin par la coupe", repete("c", 78) + "  fin", repete("c", 78)},
      {"80 caractères de deux octets : intact", repete("é", 80), repete("é", 80)},
      {"81 caractères de deux octets : 80", repete("é", 81), repete("é", 80)},
      // Within 80 characters but over 240 bytes: cut on a character boundary.
      {"emoji : 60 font 240 octets", repete("😀", 80), repete("😀", 60)},
      {"coupe sans couper un caractère", "a" + repete("😀", 70), "a" + repete("😀", 59)},
      {"blanc laissé à la fin par la coupe en octets", repete("😀", 59) + "\u3000" + repete("😀", 5),
       repete("😀", 59)},
  });
}

TEST(NomFichier, NomsReserves) {
  // What counts is the part before the first point, whatever its case: "lpt9.a.b" is matched on
  // "lpt9", but "nul .txt" on "nul " with its space, which differs.
  verifier({
      {"CON", "CON", "_CON"},
      {"avec une extension", "con.txt", "_con.txt"},
      {"casse mêlée", "Nul.md", "_Nul.md"},
      {"port série", "com1", "_com1"},
      {"port parallèle", "lpt9.a.b", "_lpt9.a.b"},
      {"point final retiré d'abord", "aux.", "_aux"},
      {"COM10 n'est pas réservé", "COM10", "COM10"},
      {"LPT0 n'est pas réservé", "LPT0", "LPT0"},
      {"CONSOLE n'est pas réservé", "CONSOLE", "CONSOLE"},
      {"l'espace avant le point compte", "nul .txt", "nul .txt"},
      {"un point de tête laisse une base vide", ".con", ".con"},
  });
}

TEST(NomFichier, TitreVide) {
  verifier({
      {"vide", "", "Sans titre"},
      {"que des points", "...", "Sans titre"},
      {"que des caractères refusés et des blancs", " :?* \t", "Sans titre"},
  });

  definir_langue("en");
  EXPECT_EQ(nom_fichier_sur("..."), "Untitled");
  EXPECT_EQ(nom_fichier_sur(""), "Untitled");
  // The language outlives the test, and the table above expects the French title.
  definir_langue("fr");
}

}  // namespace
}  // namespace korvex
