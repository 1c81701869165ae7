/*
 * Pins down what the search reads from a book and how a hit in it leads back to stored bytes. The
 * Corpus tests fill a fresh book by SQL, call corpus_recherche and compare one line per source, so
 * both content and order count. The PlageOriginale tests need no book: they build a
 * SourceRecherche by hand from texte_editeur, or with source_texte for a plain field, find a hit
 * in its characters and ask plage_originale for the byte range. A hit without a range is one that
 * a replace must leave alone.
 */
#include "recherche/corpus.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "application/texte.hpp"
#include "manuscrit/decoupage.hpp"
#include "manuscrit/lecture.hpp"
#include "essais.hpp"

namespace korvex {
namespace {

// One source in a readable form: the owner's kind and id, its title, the field and its text.
std::string decrire(const SourceRecherche& s) {
  // The first id present names the owner, and note_id is read without a test once the other three
  // are absent, so a source must carry at least one of the four.
  const Proprietaire& p = s.proprietaire;
  std::string qui = p.noeud_id ? "noeud " + std::to_string(*p.noeud_id)
                    : p.personnage_id ? "personnage " + std::to_string(*p.personnage_id)
                    : p.element_id ? "element " + std::to_string(*p.element_id)
                                   : "note " + std::to_string(*p.note_id);
  return qui + " [" + s.titre + "] " + s.champ + " = " + en_utf8(s.caracteres);
}

class Corpus : public essais::LivreEssai {
 protected:
  Corpus() : LivreEssai("livres/Roman.korvex") {}

  // A failed read marks the test and gives an empty list; the EXPECT alone would not stop the loop
  // from reading a corpus that is not there.
  std::vector<std::string> lire() {
    auto corpus = avec_connexion([](base::Connexion& c) { return corpus_recherche(c); });
    EXPECT_TRUE(corpus) << corpus.error();
    std::vector<std::string> lignes;
    if (corpus)
      for (const SourceRecherche& s : *corpus) lignes.push_back(decrire(s));
    return lignes;
  }
};

// Reading order of the manuscript (by `ordre`, whatever the ids), then the characters, the cards
// and the notes, each by `ordre`; empty fields skipped, but never a node's title.
TEST_F(Corpus, LOrdreDeLectureEtLesChampsDeChaqueProprietaire) {
  ASSERT_NO_FATAL_FAILURE(creer_livre("Roman", "roman", {"Partie", "Chapitre", "Scène"}));
  // creer_livre puts nodes of its own in the book, and the whole corpus is compared, so they go
  // first. Chapter 20 has a text although it is not of the deepest level, one summary is a single
  // space, one list of nicknames is not JSON, and free fields come both as objects and as pairs.
  executer(R"sql(
    DELETE FROM noeud;
    INSERT INTO noeud (id, parent_id, ordre, niveau, titre, texte_md, resume, modifie_le) VALUES
      (10, NULL, 1, 0, 'P1', '', 'Le début', ''),
      (20, 10, 2, 1, 'C2', 'caché', '', ''),
      (21, 10, 1, 1, 'C1', '', '', ''),
      (30, 21, 2, 2, '', '', '', ''),
      (31, 21, 1, 2, 'S1', '*Il* \_pleut\_', ' ', ''),
      (32, 20, 1, 2, 'S3', 'fin', '', '');
    INSERT INTO personnage (id, nom, surnoms, role, description, passe, motivation, peur, objectif, arc_debut,
                            arc_fin, champs_libres, ordre) VALUES
      (2, 'Zoé', '["Zo","la Brune"]', '', 'd', 'p', 'm', 'f', 'o', 'ad', 'af',
       '[{"nom":"Âge","valeur":"40"},{"nom":"","valeur":""}]', 1),
      (1, 'Abel', 'pas une liste', 'r', '', '', '', '', '', '', '', '[]', 2);
    INSERT INTO element (id, sorte, nom, surnoms, description, champs_libres, ordre) VALUES
      (5, 'objet', 'Clé', '["passe"]', '', '[["Métal","fer"]]', 2),
      (6, 'lieu', 'Port', '[]', 'Un port', '[]', 1);
    INSERT INTO note (id, titre, texte, ordre, modifie_le) VALUES
      (8, '', 'sans titre', 1, ''),
      (7, 'Idée', '', 2, '');
  )sql");
  // The walk goes down before it goes on: 10, then 21 with its scenes 31 and 30, then 20 with 32.
  // The text of chapter 20 is absent because scenes bear the text here. The lone space of 31
  // counts as content, and scene 30 is listed with its empty text too. Abel has no nicknames line,
  // while a free field with neither name nor value still gives one.
  const std::vector<std::string> attendu = {
      "noeud 10 [P1] titre = P1",
      "noeud 10 [P1] resume = Le début",
      "noeud 21 [C1] titre = C1",
      "noeud 31 [S1] titre = S1",
      "noeud 31 [S1] texte = Il _pleut_",
      "noeud 31 [S1] resume =  ",
      "noeud 30 [] titre = ",
      "noeud 30 [] texte = ",
      "noeud 20 [C2] titre = C2",
      "noeud 32 [S3] titre = S3",
      "noeud 32 [S3] texte = fin",
      "personnage 2 [Zoé] nom = Zoé",
      "personnage 2 [Zoé] surnoms = Zo, la Brune",
      "personnage 2 [Zoé] description = d",
      "personnage 2 [Zoé] passe = p",
      "personnage 2 [Zoé] motivation = m",
      "personnage 2 [Zoé] peur = f",
      "personnage 2 [Zoé] objectif = o",
      "personnage 2 [Zoé] arc_debut = ad",
      "personnage 2 [Zoé] arc_fin = af",
      "personnage 2 [Zoé] champ_libre = Âge : 40",
      "personnage 2 [Zoé] champ_libre =  : ",
      "personnage 1 [Abel] nom = Abel",
      "personnage 1 [Abel] role = r",
      "element 6 [Port] nom = Port",
      "element 6 [Port] description = Un port",
      "element 5 [Clé] nom = Clé",
      "element 5 [Clé] surnoms = passe",
      "element 5 [Clé] champ_libre = Métal : fer",
      "note 8 [] note_texte = sans titre",
      "note 7 [Idée] note_titre = Idée",
  };
  EXPECT_EQ(lire(), attendu);
}

// The deepest level present bears the text, not the book's declared depth.
TEST_F(Corpus, DesChapitresSansSceneSontLeNiveauDuTexte) {
  ASSERT_NO_FATAL_FAILURE(creer_livre("Roman", "roman", {"Partie", "Chapitre", "Scène"}));
  // With the scenes gone, level 1 is the deepest one present and its texte_md is read as text,
  // while node 1 still gives its title alone.
  executer("DELETE FROM noeud WHERE niveau = 2; UPDATE noeud SET texte_md = 'brouillon' WHERE niveau = 1");
  const std::vector<std::string> attendu = {"noeud 1 [Partie] titre = Partie", "noeud 2 [Chapitre] titre = Chapitre",
                                            "noeud 2 [Chapitre] texte = brouillon"};
  EXPECT_EQ(lire(), attendu);
}

TEST_F(Corpus, UnLivreSansRienDonneUnCorpusVide) {
  ASSERT_NO_FATAL_FAILURE(creer_livre("Roman", "roman", {"Chapitre", "Scène"}));
  executer("DELETE FROM noeud");
  EXPECT_EQ(lire(), std::vector<std::string>{});
}

// A database failure is the file error, and no partial corpus.
TEST_F(Corpus, UneTableIllisibleEstUneErreurDeFichier) {
  ASSERT_NO_FATAL_FAILURE(creer_livre("Roman", "roman", {"Chapitre", "Scène"}));
  // Notes close the corpus and the other tables stay readable, yet the failure of this one is the
  // whole result.
  executer("DROP TABLE note");
  auto corpus = avec_connexion([](base::Connexion& c) { return corpus_recherche(c); });
  ASSERT_FALSE(corpus);
  EXPECT_TRUE(corpus.error().starts_with("Erreur du fichier : ")) << corpus.error();
}

// ---------------------------------------------------------------------------------------------
// Mapping a hit back to the stored bytes

TEST(PlageOriginale, DUnTexteDeSceneEtDUnChampSimple) {
  // Each range is given by the bytes it must cut out of the markdown. Marks around a hit stay
  // outside: Jean in bold is bytes 2 to 6. Marks or an escape between its first and last
  // characters leave it unmapped. An escape on the first character belongs to the range: with an
  // escaped star after a and a space, the hit starts at character 2 and its bytes run from 2 to 5,
  // backslash included.
  struct Cas {
    const char* nom;
    std::string markdown;
    std::string visible_cherche;  // the hit, as visible characters
    std::size_t rang;             // which of its occurrences in the visible text
    std::optional<std::string> octets;  // the stored bytes of the range, none when unmapped
  } cas[] = {
      {"a word between stars", "un *mot* ici", "mot", 0, "mot"},
      {"the word before a star and the word", "un *mot*", "un mot", 0, std::nullopt},
      {"bold around the hit", "**Jean** part", "Jean", 0, "Jean"},
      {"a star inside the hit", "*mo*ts", "mots", 0, std::nullopt},
      {"an escaped first character takes its escape", "a \\*b", "*b", 0, "\\*b"},
      {"an escape inside the hit", "a\\*b", "a*b", 0, std::nullopt},
      {"a shown backslash before the hit stays", "\\\\mot", "mot", 0, "mot"},
      {"an escaped backslash as first character", "x \\\\y", "\\y", 0, "\\\\y"},
      {"heading mark dropped", "# Titre", "Titre", 0, "Titre"},
      {"quote mark dropped", "> > cité", "cité", 0, "cité"},
      {"accents and emoji", "Là 👋 été", "👋 été", 0, "👋 été"},
      {"a hard break in the hit", "fin\\\ndébut", "fin\nd", 0, std::nullopt},
      {"the second occurrence", "ab *ab* ab", "ab", 2, "ab"},
      {"a link's text", "[le port](http://port.fr)", "port", 0, "port"},
      {"after a picture", "![vue](port.png) port", "port", 0, "port"},
      {"brackets and parentheses on two lines are no link", "a](b\nport)", "port", 0, "port"},
  };
  for (const Cas& k : cas) {
    SCOPED_TRACE(k.nom);
    // The source is put together by hand: the stored markdown in texte, and beside it what
    // texte_editeur computed from that same text. The two must match, since the range is cut out
    // of the markdown.
    SourceRecherche s;
    s.proprietaire.noeud_id = 1;
    s.champ = "texte";
    s.texte = k.markdown;
    TexteEditeur lu = texte_editeur(k.markdown);
    s.caracteres = lu.caracteres;
    s.positions = lu.octets;
    s.figees = lu.figees;
    const std::u32string cherche = en_caracteres(k.visible_cherche);
    std::size_t debut = std::u32string::npos, depuis = 0;
    // Runs rang + 1 times and starts each search after the previous hit, so occurrences do not
    // overlap. For rang 2 in ab ab ab, debut goes through 0, 3 and 6.
    for (std::size_t r = 0; r <= k.rang; ++r) {
      debut = s.caracteres.find(cherche, depuis);
      ASSERT_NE(debut, std::u32string::npos);
      depuis = debut + cherche.size();
    }
    auto plage = plage_originale(s, debut, cherche.size());
    std::optional<std::string> octets;
    // The range is a start and an end past the last byte, as offsets into the markdown. Comparing
    // optionals makes an unexpected range fail as much as a missing one.
    if (plage) octets = k.markdown.substr(plage->first, plage->second - plage->first);
    EXPECT_EQ(octets, k.octets);
  }
}

// A scene text read as the editor shows it: what a hit maps back to, and what it never does
// (syntax that a replace must not write into, however its characters match).
TEST(PlageOriginale, DuTexteQueMontreLEditeur) {
  // The whole shown text is checked first, then the range of one hit in it. In the entity cases, B
  // is character 4 of what is shown and byte 8 of what is stored, since the five bytes of the
  // entity show as one character. In code and in autolinks a backslash is no escape, so escaped
  // text could not be written there and the hit has no range.
  struct Cas {
    const char* nom;
    std::string markdown;
    std::string visible;                // the whole text the editor shows
    std::string cherche;                // the hit, as shown
    std::optional<std::string> octets;  // the stored bytes of its range, none when unmapped
  } cas[] = {
      {"blocks joined by one line feed", "un\n\n# deux", "un\ndeux", "deux", "deux"},
      {"the line feed joining two blocks", "un\n\ndeux", "un\ndeux", "\nd", std::nullopt},
      {"a soft break is a space", "un\ndeux", "un deux", "un deux", std::nullopt},
      {"a hard break", "un\\\ndeux", "un\ndeux", "deux", "deux"},
      {"a link's text", "[le port](http://port.fr)", "le port", "port", "port"},
      {"a picture shows nothing", "a ![port](port.png) b", "a  b", "a  b", std::nullopt},
      {"a code span's characters", "x `port` y", "x port y", "port", std::nullopt},
      {"an entity", "A &amp; B", "A & B", "&", std::nullopt},
      {"beside an entity", "A &amp; B", "A & B", "B", "B"},
      {"an underscore inside a word", "mot_à_mot", "mot_à_mot", "à", std::nullopt},
      {"a word in underscores", "un _mot_", "un mot", "mot", "mot"},
      {"a list item", "* un\n* deux", "un\ndeux", "deux", "deux"},
      {"a setext heading", "Titre\n===", "Titre", "Titre", "Titre"},
      {"a code block", "```\ncode\n```", "code", "code", std::nullopt},
      {"a shown backslash and what follows it", "a\\b", "a\\b", "b", std::nullopt},
      {"an autolink", "<http://port.fr>", "http://port.fr", "port", std::nullopt},
      // Link reference definitions show nothing; a link that names one shows its text.
      {"a link naming a definition", "Voir [le port][c].\n\n[c]: http://port.fr", "Voir le port.", "port", "port"},
      {"a link named by its own text", "[port]\n\n[Port]: /p", "port", "port", std::nullopt},
      {"a link named by its own text, collapsed", "[le  port][]\n\n[LE PORT]: /p", "le  port", "port",
       std::nullopt},
      {"brackets naming no definition", "[port][x]\n\n[c]: /p", "[port][x]", "port", "port"},
      {"a definition with its title on the next line", "[c]: /p\n  'le port'\nport", "port", "port", "port"},
      {"a definition cannot break into a paragraph", "un\n[c]: /port", "un [c]: /port", "port", "port"},
      {"an address the editor refuses is no definition", "[c]: javascript:port", "[c]: javascript:port", "port",
       "port"},
      {"an underline after definitions only", "[c]: /p\n===\n\nport", "===\nport", "port", "port"},
      {"definitions before a setext heading", "[c]: /p\nport\n---", "port", "port", "port"},
      {"a quotation holding only a definition", "> [c]: /p\n\nport", "\nport", "port", "port"},
      {"an address on an underline's line", "[c]:\n===\nport", "port", "port", "port"},
      {"a title on an underline's line", "[c]: /p\n\"t\"\n===", "===", "===", "==="},
      {"a break is no address", "[c]:\n---\nport", "[c]:\nport", "port", "port"},
      {"an underline after a definition", "[c]: /p\n===\nport", "=== port", "port", "port"},
  };
  for (const Cas& k : cas) {
    SCOPED_TRACE(k.nom);
    const TexteEditeur lu = texte_editeur(k.markdown);
    EXPECT_EQ(en_utf8(lu.caracteres), k.visible);
    SourceRecherche s;
    s.proprietaire.noeud_id = 1;
    s.champ = "texte";
    s.texte = k.markdown;
    s.caracteres = lu.caracteres;
    s.positions = lu.octets;
    s.figees = lu.figees;
    const std::u32string cherche = en_caracteres(k.cherche);
    // This takes the first occurrence shown, so a case whose word also stands in an address or a
    // title counts on the editor not showing those.
    const std::size_t debut = s.caracteres.find(cherche);
    ASSERT_NE(debut, std::u32string::npos);
    auto plage = plage_originale(s, debut, cherche.size());
    std::optional<std::string> octets;
    if (plage) octets = k.markdown.substr(plage->first, plage->second - plage->first);
    EXPECT_EQ(octets, k.octets);
  }
}

// A plain source maps every hit to exactly its characters, whatever they are.
TEST(PlageOriginale, UnChampSimpleCouvreToujoursLesCaracteresDuCoup) {
  // The field holds six characters in ten bytes, and stars, backslashes and underscores are
  // ordinary characters in it. Character 3, the emoji, must map to bytes 4 to 8, after two bytes
  // for the accented letter and one each for the star and the backslash.
  SourceRecherche s = source_texte(Proprietaire::personnage(1), "Zoé", "nom", "é*\\👋_x");
  const std::string attendu[] = {"é", "*", "\\", "👋", "_", "x"};
  for (std::size_t i = 0; i < 6; ++i) {
    auto plage = plage_originale(s, i, 1);
    ASSERT_TRUE(plage);
    EXPECT_EQ(s.texte.substr(plage->first, plage->second - plage->first), attendu[i]);
  }
  // A hit on the whole field ends at its last byte, with no mark or escape to leave it unmapped.
  auto tout = plage_originale(s, 0, 6);
  ASSERT_TRUE(tout);
  EXPECT_EQ(tout->second, s.texte.size());
}

}  // namespace
}  // namespace korvex
