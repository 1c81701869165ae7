// Writes the frozen book files of the tests (tests/fixtures/livres/) from the program's own schema
// scripts:
//
//   ./korvex-livres-essai tests/fixtures/livres
//
// - roman-v1.korvex: a version 1 novel (script 1 alone), whose free-text places are " Port ",
//   "Port", "port", "", "   " and "\tJetée\n": the upgrade makes the cards Port, port and
//   "\tJetée\n".
// - roman-v2.korvex: a version 2 novel with place and object cards, a kept version, a comment and
//   a note.
// - nouvelle-v2-tenue.korvex: a version 2 collection of short stories left held by "poste-voisin".
// - roman-sans-fin.korvex: roman-v2.korvex with a table whose generated column makes the opening's
//   quick check last a quarter of an hour or more.
//
// Every value is fixed (identifiants, dates, texts): two runs with the same SQLite give the same
// bytes. Run it again only when the format changes, and commit the files with the change.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "livre/base.hpp"
#include "livre/schema.hpp"

namespace {

namespace fs = std::filesystem;
using korvex::base::Connexion;
using korvex::base::Ouverture;
using korvex::base::Res;

// Identity and version, then the scripts of that version, then the content, in one transaction.
Res<void> ecrire_livre(const fs::path& chemin, std::int64_t version,
                       const std::function<Res<void>(Connexion&)>& contenu) {
  std::error_code ec;
  fs::remove(chemin, ec);
  auto c = Connexion::ouvrir(chemin, Ouverture::lecture_ecriture_creation);
  if (!c) return std::unexpected(c.error());
  return korvex::base::en_transaction(*c, [&]() -> Res<void> {
    // Constants of ours: pragmas take no parameters.
    const std::string entete = "PRAGMA application_id = " + std::to_string(korvex::identifiant_application) +
                               "; PRAGMA user_version = " + std::to_string(version) + ";";
    if (auto ok = c->executer(entete); !ok) return ok;
    if (auto ok = c->executer(korvex::script_schema_1); !ok) return ok;
    if (version >= 2)
      if (auto ok = c->executer(korvex::script_schema_2); !ok) return ok;
    return contenu(*c);
  });
}

// Runs each statement in turn; the first failure is the answer.
Res<void> executer_tout(std::initializer_list<std::function<Res<std::int64_t>()>> instructions) {
  for (const auto& instruction : instructions)
    if (auto ok = instruction(); !ok) return std::unexpected(ok.error());
  return {};
}

Res<void> roman_v1(Connexion& c) {
  const std::string cree = "2023-06-01T10:00:00", modifie = "2023-06-02T18:30:00";
  using Opt = std::optional<std::int64_t>;
  // A scene: id, chapter, place among its siblings, title, text, point of view, free-text place, words.
  auto scene = [&](int id, int chapitre, double ordre, const char* titre, const char* texte, Opt point_de_vue,
                   const char* lieu, int mots) {
    return c.modifier(
        "INSERT INTO noeud (id, parent_id, ordre, niveau, titre, texte_md, point_de_vue_id, lieu, mots, modifie_le) "
        "VALUES (?1, ?2, ?3, 2, ?4, ?5, ?6, ?7, ?8, ?9)",
        id, chapitre, ordre, titre, texte, point_de_vue, lieu, mots, modifie);
  };
  return executer_tout({
      [&] {
        return c.modifier(
            "INSERT INTO livre (id, titre, identifiant, auteur, genre, niveaux, objectif_total, reglages, cree_le, "
            "modifie_le) VALUES (1, 'Le Phare', 'a1000000000000000000000000000001', 'Anne Morel', 'roman', 3, 80000, "
            "'{\"objectif_niveau0\":null}', ?1, ?2)",
            cree, modifie);
      },
      [&] { return c.modifier("INSERT INTO personnage (id, nom, role, ordre) VALUES (1, 'Marthe', 'héroïne', 1)"); },
      [&] {
        return c.modifier("INSERT INTO noeud (id, parent_id, ordre, niveau, titre, modifie_le) VALUES "
                          "(1, NULL, 1, 0, 'Partie 1', ?1), (2, 1, 1, 1, 'Chapitre 1', ?1), "
                          "(3, 1, 2, 1, 'Chapitre 2', ?1)",
                          cree);
      },
      [&] { return scene(4, 2, 1.0, "Le quai", "La nuit tombait sur le port.", Opt{1}, " Port ", 6); },
      [&] { return scene(5, 2, 2.0, "L'attente", "Marthe attendait.", Opt{1}, "Port", 2); },
      [&] { return scene(6, 2, 3.0, "Le retour", "Un bateau rentra enfin au port.", Opt{}, "port", 6); },
      [&] { return scene(7, 3, 1.0, "La lettre", "", Opt{}, "", 0); },
      [&] { return scene(8, 3, 2.0, "Le phare", "Le phare brillait.", Opt{}, "   ", 3); },
      [&] { return scene(9, 3, 3.0, "La tempête", "Le vent soufflait fort.", Opt{}, "\tJetée\n", 4); },
      [&] { return c.modifier("INSERT INTO noeud_personnage VALUES (4, 1), (5, 1)"); },
      [&] {
        return c.modifier("INSERT INTO fil (id, nom, couleur, ordre) VALUES (1, 'Le frère disparu', 'bleu', 1)");
      },
      [&] { return c.modifier("INSERT INTO noeud_fil VALUES (6, 1)"); },
      [&] { return c.modifier("INSERT INTO activite_jour VALUES ('2023-06-02', 21, 0)"); },
      [&] {
        return c.modifier("INSERT INTO seance (id, debut, fin, mots_debut, mots_fin, mots_ajoutes) "
                          "VALUES (1, '2023-06-02T18:00:00', ?1, 0, 21, 21)",
                          modifie);
      },
  });
}

Res<void> roman_v2(Connexion& c) {
  const std::string cree = "2024-01-10T08:00:00", modifie = "2024-02-20T21:15:00";
  return executer_tout({
      [&] {
        return c.modifier(
            "INSERT INTO livre (id, titre, identifiant, auteur, genre, niveaux, objectif_total, reglages, cree_le, "
            "modifie_le) VALUES (1, 'La Traversée', 'a2000000000000000000000000000002', 'Paul Girard', 'roman', 3, "
            "80000, '{\"objectif_niveau0\":null}', ?1, ?2)",
            cree, modifie);
      },
      [&] { return c.modifier("INSERT INTO personnage (id, nom, ordre) VALUES (1, 'Jonas', 1)"); },
      [&] {
        return c.modifier("INSERT INTO element (id, sorte, nom, description, ordre) VALUES "
                          "(1, 'lieu', 'Le port', 'Un port de pêche.', 1), (2, 'objet', 'La boussole', '', 2)");
      },
      [&] {
        return c.modifier("INSERT INTO noeud (id, parent_id, ordre, niveau, titre, modifie_le) VALUES "
                          "(1, NULL, 1, 0, 'Partie 1', ?1), (2, 1, 1, 1, 'Chapitre 1', ?1)",
                          cree);
      },
      [&] {
        return c.modifier(
            "INSERT INTO noeud (id, parent_id, ordre, niveau, titre, texte_md, resume, statut, point_de_vue_id, mots, "
            "modifie_le, lieu_id) VALUES "
            "(3, 2, 1, 2, 'Le départ', 'Jonas quitta le port avant l''aube.', 'Le départ de Jonas.', 'a_relire', 1, "
            "7, ?1, 1), "
            "(4, 2, 2, 2, 'En mer', 'La boussole tremblait dans sa main.', '', 'brouillon', NULL, 6, ?1, NULL)",
            modifie);
      },
      [&] { return c.modifier("INSERT INTO noeud_personnage VALUES (3, 1)"); },
      [&] { return c.modifier("INSERT INTO noeud_element VALUES (4, 2)"); },
      [&] {
        return c.modifier("INSERT INTO version (id, noeud_id, nom, texte_md, mots, cree_le, automatique) VALUES "
                          "(1, 3, 'Premier jet', 'Jonas partit.', 2, '2024-02-19T20:00:00', 0)");
      },
      [&] {
        return c.modifier("INSERT INTO commentaire (id, noeud_id, extrait, rang, texte, resolu, cree_le) VALUES "
                          "(1, 4, 'boussole', 0, 'Décrire la boussole.', 0, '2024-02-20T21:00:00')");
      },
      [&] {
        return c.modifier("INSERT INTO note (id, titre, texte, etiquettes, ordre, modifie_le) VALUES "
                          "(1, 'Marées', 'Vérifier les horaires des marées.', '[\"recherche\"]', 1, ?1)",
                          modifie);
      },
  });
}

Res<void> nouvelle_v2_tenue(Connexion& c) {
  const std::string cree = "2024-05-01T14:00:00";
  return executer_tout({
      [&] {
        return c.modifier(
            "INSERT INTO livre (id, titre, identifiant, genre, niveaux, reglages, cree_le, modifie_le, ouvert_par) "
            "VALUES (1, 'Nouvelles du large', 'a3000000000000000000000000000003', 'nouvelle', 2, "
            "'{\"objectif_niveau0\":7000}', ?1, ?1, 'poste-voisin')",
            cree);
      },
      [&] {
        return c.modifier("INSERT INTO noeud (id, parent_id, ordre, niveau, titre, objectif, modifie_le) VALUES "
                          "(1, NULL, 1, 0, 'Nouvelle 1', 7000, ?1)",
                          cree);
      },
      [&] {
        return c.modifier("INSERT INTO noeud (id, parent_id, ordre, niveau, titre, texte_md, mots, modifie_le) "
                          "VALUES (2, 1, 1, 1, 'Scène 1', 'Le large appelait.', 3, ?1)",
                          cree);
      },
  });
}

// The content of roman-v2.korvex, and a table of 10,000 rows whose generated column takes a
// tenth of a second or more to compute (200 KB of text searched for a needle of 100 KB that is
// never there): SQLite's quick check computes it for every row, so that checking the file takes
// a quarter of an hour or more, while any row of it stops in a fraction of a second.
Res<void> roman_sans_fin(Connexion& c) {
  if (auto ok = roman_v2(c); !ok) return ok;
  return c.executer(
      "CREATE TABLE lest (id INTEGER PRIMARY KEY);"
      "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 10000) "
      "INSERT INTO lest SELECT x FROM n;"
      // Added once the rows are in: an insertion would compute it.
      "ALTER TABLE lest ADD COLUMN lourd INTEGER "
      "AS (instr(hex(zeroblob(100000 + id % 2)), hex(zeroblob(50000)) || '1'));");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
    return 2;
  }
  const fs::path dossier = argv[1];
  std::error_code ec;
  fs::create_directories(dossier, ec);
  struct Livre {
    const char* nom;
    std::int64_t version;
    Res<void> (*contenu)(Connexion&);
  } livres[] = {
      {"roman-v1.korvex", 1, roman_v1},
      {"roman-v2.korvex", 2, roman_v2},
      {"nouvelle-v2-tenue.korvex", 2, nouvelle_v2_tenue},
      {"roman-sans-fin.korvex", 2, roman_sans_fin},
  };
  for (const Livre& l : livres) {
    if (auto ok = ecrire_livre(dossier / l.nom, l.version, l.contenu); !ok) {
      std::fprintf(stderr, "%s: %s\n", l.nom, ok.error().message.c_str());
      return 1;
    }
    std::printf("%s\n", (dossier / l.nom).c_str());
  }
  return 0;
}
