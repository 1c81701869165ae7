// The sample book: the two texts the program carries, and the book `creer_livre_exemple` makes
// from them through the dispatcher, in a temporary books folder, read back from its file.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "application/fichier_neuf.hpp"
#include "application/json.hpp"
#include "application/langue.hpp"
#include "bible/elements.hpp"
#include "bible/fils.hpp"
#include "bible/personnages.hpp"
#include "essais.hpp"
#include "exemple/exemple.hpp"
#include "livre/base.hpp"
#include "manuscrit/fiche.hpp"
#include "manuscrit/invariants.hpp"
#include "manuscrit/noeuds.hpp"
#include "pannes.hpp"

namespace korvex {
namespace {

using essais::ApplicationEssai;
using essais::LangueAnglaise;

// One row for each interface language. Both parameterised suites run over these rows, so a test
// states its expectations once and reads the language's own file name, title ending and note from
// here.
struct Langue {
  const char* nom;
  bool anglais;
  // A function rather than the text itself: `lu` calls it and parses the result afresh, so no test
  // works on a sample that another test has parsed.
  std::string_view (*texte)();
  const char* fichier;     // the new book's file name in the books folder
  const char* suffixe;     // what ends the title
  const char* note_arc;    // the note of the heroine's arc step
};

// gtest finds this by argument-dependent lookup, so it must stay in the namespace of `Langue`.
// Without it a failing case would show the raw bytes of the struct instead of the language's name.
void PrintTo(const Langue& l, std::ostream* os) { *os << l.nom; }

// The order matters: tests that need one given language take `langues[0]` as the French row and
// `langues[1]` as the English one.
const Langue langues[] = {
    {"francais", false, texte_exemple_fr, "La Lanterne de Kerlys (exemple).korvex", " (exemple)",
     "Élise cesse de fuir : elle choisit de rester sur l'île et d'en garder la lumière."},
    {"anglais", true, texte_exemple_en, "The Lantern of Kerlys (sample).korvex", " (sample)",
     "Élise stops running: she chooses to stay on the island and keep its light."},
};

// Parses one shipped text. A failure is recorded without stopping the test, since a gtest ASSERT
// cannot be used in a function that returns a value. The caller then gets an empty sample, and its
// own ASSERT on a count stops it before it indexes into nothing. The streamed `error()` is
// evaluated when the check fails, so it is not asked of a success.
Exemple lu(const Langue& langue) {
  auto exemple = lire_exemple(langue.texte());
  EXPECT_TRUE(exemple) << exemple.error();
  return exemple ? *exemple : Exemple{};
}

// Flattens the tree into reading order. With two parts of two chapters of two scenes, index 5 is
// the second scene of the first chapter of the second part (4 + 0 + 1). The pointers refer to
// scenes inside `e`, so the sample must be a named object that outlives the result, not a
// temporary.
std::vector<const SceneEx*> scenes_de(const Exemple& e) {
  std::vector<const SceneEx*> scenes;
  for (const PartieEx& p : e.parties)
    for (const ChapitreEx& c : p.chapitres)
      for (const SceneEx& s : c.scenes) scenes.push_back(&s);
  return scenes;
}

// Reads `documents` without testing it, so it must not be called once a test has reset that field.
fs::path dossier_livres(const ApplicationEssai& essai) { return *essai.plateforme.documents / "Korvex"; }

// ---------------------------------------------------------------------------------------------
// The texts as shipped

class TexteExemple : public ::testing::TestWithParam<Langue> {};

// Checks the shape that the later tests count on. Sizes are asserted, not merely expected,
// wherever an index follows.
TEST_P(TexteExemple, SeLitEtALaFormeDuRoman) {
  const Exemple e = lu(GetParam());
  EXPECT_TRUE(e.titre.ends_with(GetParam().suffixe)) << e.titre;
  EXPECT_EQ(e.auteur, "Korvex");

  ASSERT_EQ(e.personnages.size(), 3u);
  EXPECT_EQ(e.personnages[0].nom, "Élise");
  // Names are gathered by group first, so that each name a scene mentions further down can be
  // looked up among the declared ones.
  std::set<std::string> personnages, elements, fils;
  for (const PersonnageEx& p : e.personnages) {
    personnages.insert(p.nom);
    EXPECT_TRUE(p.surnoms.size() == 1 || p.surnoms.size() == 2) << p.nom;
    // Pointers let one loop cover all seven fields without copying the strings; the failure
    // message names the character.
    for (const std::string* t : {&p.role, &p.description, &p.motivation, &p.peur, &p.objectif, &p.arc_debut, &p.arc_fin})
      EXPECT_FALSE(t->empty()) << p.nom;
  }
  ASSERT_EQ(e.lieux.size(), 3u);
  ASSERT_EQ(e.objets.size(), 2u);
  // Places and objects share one set of names, as both are elements; `verifier_livre` compares
  // their sorts on the made book.
  for (const auto* liste : {&e.lieux, &e.objets})
    for (const ElementEx& x : *liste) {
      elements.insert(x.nom);
      EXPECT_LE(x.surnoms.size(), 1u) << x.nom;
      EXPECT_FALSE(x.description.empty()) << x.nom;
    }
  ASSERT_EQ(e.fils.size(), 2u);
  EXPECT_EQ(e.fils[0].couleur, "jaune");
  EXPECT_EQ(e.fils[1].couleur, "bleu");
  for (const FilEx& f : e.fils) fils.insert(f.nom);
  // A set drops repeats, so 3 characters + 5 elements + 2 threads give 10 only when no name occurs
  // twice within its group. Two places of the same name would give 9.
  EXPECT_EQ(personnages.size() + elements.size() + fils.size(), 10u) << "names used twice";

  ASSERT_EQ(e.parties.size(), 2u);
  for (const PartieEx& p : e.parties) {
    ASSERT_EQ(p.chapitres.size(), 2u) << p.titre;
    for (const ChapitreEx& c : p.chapitres) EXPECT_EQ(c.scenes.size(), 2u) << c.titre;
  }
  const auto scenes = scenes_de(e);
  ASSERT_EQ(scenes.size(), 8u);
  // One expected status for each index of `scenes_de`, so the list must keep eight entries in
  // reading order. The ASSERT above guarantees that both sequences have the same length.
  const std::vector<std::string> statuts{"termine",   "termine", "a_relire", "brouillon",
                                         "brouillon", "idee",    "idee",     "idee"};
  int avec_objet = 0;
  for (std::size_t i = 0; i < scenes.size(); ++i) {
    const SceneEx& s = *scenes[i];
    SCOPED_TRACE(s.titre);
    EXPECT_EQ(s.statut, statuts[i]);
    EXPECT_TRUE(personnages.contains(s.point_de_vue));
    EXPECT_FALSE(s.personnages.empty());
    for (const std::string& n : s.personnages) EXPECT_TRUE(personnages.contains(n)) << n;
    EXPECT_TRUE(elements.contains(s.lieu));
    for (const std::string& n : s.objets) EXPECT_TRUE(elements.contains(n)) << n;
    // The comparison adds 0 or 1, which counts the scenes that hold at least one object. The check
    // after the loop wants more than 4, so at least five of the eight.
    avec_objet += !s.objets.empty();
    EXPECT_FALSE(s.fils.empty());
    for (const std::string& n : s.fils) EXPECT_TRUE(fils.contains(n)) << n;
    // An empty colour is accepted: a scene may go without one.
    EXPECT_TRUE(s.couleur == "jaune" || s.couleur == "bleu" || s.couleur == "rouge" || s.couleur.empty());
    EXPECT_FALSE(s.resume.empty());
    EXPECT_FALSE(s.date.empty());
    // Prose with paragraphs, dialogue and italics, as an author's scene has them.
    EXPECT_GE(s.texte.size(), 1200u);
    EXPECT_NE(s.texte.find("\n\n"), std::string::npos);
    // Dialogue is recognised as a paragraph that opens with an em dash, which is why the blank
    // line is part of the searched text. A dash in the middle of a sentence does not count. Both
    // languages must use this form.
    EXPECT_NE(s.texte.find("\n\n— "), std::string::npos);
    EXPECT_NE(s.texte.find('*'), std::string::npos);
  }
  EXPECT_GT(avec_objet, 4);
}

// The lambda turns `nom` into the last part of the test's name. gtest accepts letters, digits and
// underscores there, hence the unaccented "francais" in the table.
INSTANTIATE_TEST_SUITE_P(Langues, TexteExemple, ::testing::ValuesIn(langues),
                         [](const auto& cas) { return std::string(cas.param.nom); });

// The two languages tell the same book: the same characters, statuses, colours and links.
TEST(TextesExemple, OntLaMemeForme) {
  // Both samples stay in named variables for the whole test because `scenes_de` below returns
  // pointers into them.
  const Exemple fr = lu(langues[0]), en = lu(langues[1]);
  ASSERT_EQ(fr.personnages.size(), en.personnages.size());
  for (std::size_t i = 0; i < fr.personnages.size(); ++i) {
    EXPECT_EQ(fr.personnages[i].nom, en.personnages[i].nom);
    EXPECT_EQ(fr.personnages[i].surnoms.size(), en.personnages[i].surnoms.size());
  }
  for (std::size_t i = 0; i < fr.fils.size(); ++i) EXPECT_EQ(fr.fils[i].couleur, en.fils[i].couleur);
  const auto sfr = scenes_de(fr), sen = scenes_de(en);
  ASSERT_EQ(sfr.size(), sen.size());
  for (std::size_t i = 0; i < sfr.size(); ++i) {
    EXPECT_EQ(sfr[i]->statut, sen[i]->statut) << i;
    EXPECT_EQ(sfr[i]->point_de_vue, sen[i]->point_de_vue) << i;
    // Character names are the same in both languages, so these lists are compared whole, order
    // included. Objects and threads may be named differently in each language, so only their
    // number is compared.
    EXPECT_EQ(sfr[i]->personnages, sen[i]->personnages) << i;
    EXPECT_EQ(sfr[i]->objets.size(), sen[i]->objets.size()) << i;
    EXPECT_EQ(sfr[i]->fils.size(), sen[i]->fils.size()) << i;
    EXPECT_EQ(sfr[i]->couleur, sen[i]->couleur) << i;
  }
}

// Every JSON input is read strictly; a sample text is no exception.
TEST(TextesExemple, UnTexteFautifEstIllisible) {
  const std::string juste(texte_exemple_fr());
  // Edits the text itself and changes the first occurrence alone. If `avant` is not found, the
  // helper records a failure and returns the text unchanged, so a reworded sample cannot quietly
  // turn a faulty case into a correct one.
  auto remplacer = [&](const std::string& avant, const std::string& apres) {
    std::string t = juste;
    auto pos = t.find(avant);
    EXPECT_NE(pos, std::string::npos) << avant;
    if (pos != std::string::npos) t.replace(pos, avant.size(), apres);
    return t;
  };
  // Edits the parsed value and writes it back, which gives well-formed JSON with one structural
  // fault. Each call parses `juste` again, so the cases do not build on one another.
  auto sans = [&](auto retirer) {
    Json j = *lire_json(juste);
    retirer(j);
    return ecrire_json(j);
  };
  struct Cas {
    const char* nom;
    std::string texte;
  };
  // Faults in the writing are made on the text, because a parsed object holds a key once and could
  // express neither a repeated key nor text after the end. Faults in the content, such as a
  // missing key, a wrong type or an empty list, are made on the parsed value.
  const Cas cas[] = {
      {"a key given twice", remplacer("\"auteur\": \"Korvex\"", "\"auteur\": \"Korvex\", \"auteur\": \"Korvex\"")},
      {"a key given twice in a scene", remplacer("\"statut\": \"termine\"", "\"statut\": \"termine\", \"statut\": \"idee\"")},
      {"text after the object", juste + "{}"},
      {"not JSON", juste.substr(0, juste.size() / 2)},
      {"a missing key", sans([](Json& j) { j.erase("auteur"); })},
      {"a scene without its text", sans([](Json& j) { j["parties"][0]["chapitres"][0]["scenes"][1].erase("texte"); })},
      {"a wrong type", sans([](Json& j) { j["personnages"][0]["surnoms"] = "Lili"; })},
      {"no part", sans([](Json& j) { j["parties"] = Json::array(); })},
      {"a first chapter without a scene",
       sans([](Json& j) { j["parties"][0]["chapitres"][0]["scenes"] = Json::array(); })},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    auto fr = lire_exemple(c.texte);
    // Asserted because `error()` on the next line is valid only for a failed result.
    ASSERT_FALSE(fr);
    EXPECT_TRUE(fr.error().starts_with("Livre d'exemple illisible : ")) << fr.error();
    // The prefix alone is not enough: some detail about the fault must come after it.
    EXPECT_GT(fr.error().size(), std::string("Livre d'exemple illisible : ").size());
    // English holds from this declaration to the end of the iteration. The French read must
    // therefore come before it, and the next case starts in French again.
    LangueAnglaise anglais;
    auto en = lire_exemple(c.texte);
    ASSERT_FALSE(en);
    EXPECT_TRUE(en.error().starts_with("Unreadable sample book: ")) << en.error();
  }
  // A key the record does not list is ignored.
  EXPECT_TRUE(lire_exemple(remplacer("\"auteur\": \"Korvex\"", "\"auteur\": \"Korvex\", \"preface\": 1")));
}

// ---------------------------------------------------------------------------------------------
// The book made

// Reads the book file back and compares it with the sample it was made from.
void verifier_livre(const fs::path& chemin, const Exemple& e, const std::string& note_arc) {
  // The file as a whole is checked before its contents, so a damaged book or a broken tree is
  // reported as such and not only as a series of differing fields.
  EXPECT_EQ(essais::controle_rapide(chemin), "ok");
  base::Connexion c = essais::ouvrir_en_lecture(chemin);
  EXPECT_EQ(*c.valeur<std::string>("PRAGMA integrity_check"), "ok");
  EXPECT_TRUE(invariants::arbre_valide(c));
  EXPECT_EQ(essais::tenu_par(chemin), std::nullopt) << "the new book is released";

  EXPECT_EQ(*c.valeur<std::string>("SELECT titre FROM livre"), e.titre);
  EXPECT_EQ(*c.valeur<std::string>("SELECT auteur FROM livre"), e.auteur);
  EXPECT_EQ(*c.valeur<std::string>("SELECT genre FROM livre"), "roman");
  EXPECT_EQ(*c.valeur<std::int64_t>("SELECT objectif_total FROM livre"), 5000);
  // `IS NULL` yields 1 or 0, which lets the absence of a deadline be read as a plain integer.
  EXPECT_EQ(*c.valeur<std::int64_t>("SELECT date_limite IS NULL FROM livre"), 1);

  // The bible, in order, every field from the sample; names by id for the cards below.
  std::map<std::int64_t, std::string> noms;
  // The list gives ids and order; each record is then loaded by id for its full fields. Comparing
  // index by index also proves that the book lists the characters in the sample's order.
  auto personnages = lister_personnages(c);
  ASSERT_TRUE(personnages) << personnages.error();
  ASSERT_EQ(personnages->size(), e.personnages.size());
  for (std::size_t i = 0; i < e.personnages.size(); ++i) {
    const PersonnageEx& ex = e.personnages[i];
    auto p = charger_personnage(c, (*personnages)[i].id);
    ASSERT_TRUE(p) << p.error();
    EXPECT_EQ(p->nom, ex.nom);
    EXPECT_EQ(p->surnoms, ex.surnoms);
    // Comparing the seven fields as two lists takes one check and prints both lists when a field
    // differs. The order of fields must be the same on both sides.
    EXPECT_EQ(std::vector<std::string>({p->role, p->description, p->motivation, p->peur, p->objectif, p->arc_debut, p->arc_fin}),
              std::vector<std::string>({ex.role, ex.description, ex.motivation, ex.peur, ex.objectif, ex.arc_debut, ex.arc_fin}));
    EXPECT_EQ(p->passe, "");
    EXPECT_EQ(p->image, std::nullopt);
    EXPECT_TRUE(p->champs_libres.empty());
    // Cards refer to characters by id. The lookups below use `at`, which throws on an id that was
    // not loaded here, so a card pointing to an unknown character fails the test.
    noms[p->id] = p->nom;
  }
  auto elements = lister_elements(c, std::nullopt);
  ASSERT_TRUE(elements) << elements.error();
  // Places come first, then objects, each with its expected sort. That is the order the unfiltered
  // list must have: indexes 0 to 2 are the places and 3 to 4 the objects. The pointers refer to
  // elements inside `e`.
  std::vector<std::pair<std::string, const ElementEx*>> attendus;
  for (const ElementEx& x : e.lieux) attendus.push_back({"lieu", &x});
  for (const ElementEx& x : e.objets) attendus.push_back({"objet", &x});
  ASSERT_EQ(elements->size(), attendus.size());
  std::map<std::int64_t, std::string> noms_elements;
  for (std::size_t i = 0; i < attendus.size(); ++i) {
    auto x = charger_element(c, (*elements)[i].id);
    ASSERT_TRUE(x) << x.error();
    EXPECT_EQ(x->sorte, attendus[i].first);
    EXPECT_EQ(x->nom, attendus[i].second->nom);
    EXPECT_EQ(x->surnoms, attendus[i].second->surnoms);
    EXPECT_EQ(x->description, attendus[i].second->description);
    EXPECT_EQ(x->image, std::nullopt);
    noms_elements[x->id] = x->nom;
  }
  auto fils = lister_fils(c);
  ASSERT_TRUE(fils) << fils.error();
  ASSERT_EQ(fils->size(), e.fils.size());
  std::map<std::int64_t, std::string> noms_fils;
  for (std::size_t i = 0; i < e.fils.size(); ++i) {
    EXPECT_EQ((*fils)[i].nom, e.fils[i].nom);
    EXPECT_EQ((*fils)[i].couleur, e.fils[i].couleur);
    noms_fils[(*fils)[i].id] = (*fils)[i].nom;
  }
  // A card keeps who and what a scene holds, not in which order the sample named them.
  auto noms_de = [](const std::map<std::int64_t, std::string>& table, const std::vector<std::int64_t>& ids) {
    // A multiset ignores order but keeps repeats, so a character linked twice to a scene would not
    // equal the same character linked once.
    std::multiset<std::string> v;
    for (std::int64_t id : ids) v.insert(table.at(id));
    return v;
  };
  auto ensemble = [](const std::vector<std::string>& liste) { return std::multiset<std::string>(liste.begin(), liste.end()); };

  // The tree: parts, chapters and scenes in the sample's order, each scene with its text and card.
  auto lignes = lister_noeuds(c);
  ASSERT_TRUE(lignes) << lignes.error();
  std::vector<std::string> titres_parties, titres_chapitres, attendus_parties, attendus_chapitres;
  for (const PartieEx& p : e.parties) {
    attendus_parties.push_back(p.titre);
    for (const ChapitreEx& ch : p.chapitres) attendus_chapitres.push_back(ch.titre);
  }
  auto feuilles = textes_feuilles_ordonnes(c);
  ASSERT_TRUE(feuilles) << feuilles.error();
  // Climbs from each leaf to its chapter and its part, and notes a title when it differs from the
  // last one noted. Since the leaves come in reading order, eight scenes reduce to four chapter
  // titles and two part titles. This relies on neighbouring chapters, and neighbouring parts,
  // having different titles.
  for (const NoeudTexte& f : *feuilles) {
    auto chapitre = charger_noeud(c, *f.parent_id);
    auto partie = charger_noeud(c, *chapitre->parent_id);
    if (titres_chapitres.empty() || titres_chapitres.back() != chapitre->titre) titres_chapitres.push_back(chapitre->titre);
    if (titres_parties.empty() || titres_parties.back() != partie->titre) titres_parties.push_back(partie->titre);
  }
  EXPECT_EQ(titres_parties, attendus_parties);
  EXPECT_EQ(titres_chapitres, attendus_chapitres);
  // The climb above sees only containers that have a scene. Counting the rows by level also
  // reveals an empty part or chapter left beside them.
  EXPECT_EQ(std::count_if(lignes->begin(), lignes->end(), [](const LigneArbre& l) { return l.niveau == 0; }), 2);
  EXPECT_EQ(std::count_if(lignes->begin(), lignes->end(), [](const LigneArbre& l) { return l.niveau == 1; }), 4);

  const auto scenes = scenes_de(e);
  // The loop indexes both lists with the same `i`, so their lengths must agree first.
  ASSERT_EQ(feuilles->size(), scenes.size());
  std::int64_t mots = 0;
  for (std::size_t i = 0; i < scenes.size(); ++i) {
    const SceneEx& s = *scenes[i];
    const NoeudTexte& f = (*feuilles)[i];
    SCOPED_TRACE(s.titre);
    EXPECT_EQ(f.titre, s.titre);
    // The text must come back byte for byte, with its paragraphs and italics marks.
    EXPECT_EQ(f.texte_md, s.texte);
    EXPECT_GT(f.mots, 200);
    mots += f.mots;
    auto fiche = charger_fiche(c, f.id);
    ASSERT_TRUE(fiche) << fiche.error();
    EXPECT_EQ(fiche->resume, s.resume);
    EXPECT_EQ(fiche->statut, s.statut);
    // The optional ids are asserted before they are dereferenced, here and for the place.
    ASSERT_TRUE(fiche->point_de_vue_id);
    EXPECT_EQ(noms.at(*fiche->point_de_vue_id), s.point_de_vue);
    EXPECT_EQ(noms_de(noms, fiche->personnages), ensemble(s.personnages));
    ASSERT_TRUE(fiche->lieu_id);
    EXPECT_EQ(noms_elements.at(*fiche->lieu_id), s.lieu);
    EXPECT_EQ(noms_de(noms_elements, fiche->objets), ensemble(s.objets));
    EXPECT_EQ(noms_de(noms_fils, fiche->fils), ensemble(s.fils));
    EXPECT_EQ(fiche->date_histoire, s.date);
    EXPECT_EQ(fiche->couleur, s.couleur);
  }
  // The sum in SQL must equal the sum of the counts read leaf by leaf, which ties the word column
  // to what the tree reader reports. Level 2 is the scenes, in a book of three levels.
  EXPECT_EQ(*c.valeur<std::int64_t>("SELECT sum(mots) FROM noeud WHERE niveau = 2"), mots);
  // Each text went from nothing to itself, but the author wrote none of it: no day or session of
  // activity, and no automatic version.
  EXPECT_EQ(*c.valeur<std::int64_t>("SELECT count(*) FROM activite_jour"), 0);
  EXPECT_EQ(*c.valeur<std::int64_t>("SELECT count(*) FROM seance"), 0);
  EXPECT_EQ(*c.valeur<std::int64_t>("SELECT count(*) FROM version"), 0);

  // One arc step: the heroine's, on the last scene.
  EXPECT_EQ(*c.valeur<std::int64_t>("SELECT count(*) FROM arc_etape"), 1);
  EXPECT_EQ(noms.at(*c.valeur<std::int64_t>("SELECT personnage_id FROM arc_etape")), "Élise");
  // `feuilles` is in reading order, so its last entry is the final scene of the final chapter. The
  // list is known not to be empty from the size check above.
  EXPECT_EQ(*c.valeur<std::int64_t>("SELECT noeud_id FROM arc_etape"), feuilles->back().id);
  EXPECT_EQ(*c.valeur<std::string>("SELECT note FROM arc_etape"), note_arc);
}

class LivreExemple : public ::testing::TestWithParam<Langue> {};

// Follows one sample from request to open book: the command's answer, the contents of the folder,
// the contents of the file, then the ordinary opening.
TEST_P(LivreExemple, EstCreeDansLeDossierDesLivresDansLaLangueDeLInterface) {
  const Langue& langue = GetParam();
  ApplicationEssai essai;
  std::optional<LangueAnglaise> anglais;
  // The optional lets English last for the whole test when the case asks for it, and leaves the
  // default alone otherwise. It must be set before the command, because the file name, the title
  // and the text follow the language of the moment.
  if (langue.anglais) anglais.emplace();
  auto r = essai.appeler("creer_livre_exemple");
  ASSERT_TRUE(r) << r.error();
  const fs::path attendu = dossier_livres(essai) / langue.fichier;
  // The answer is the full path of the new book as a JSON string.
  EXPECT_EQ(lire_json(*r), Json(attendu.string()));
  EXPECT_EQ(essais::noms_dans(dossier_livres(essai)), std::set<std::string>{langue.fichier})
      << "nothing but the book is left in the folder";
  // Must come before the book is opened below, since it expects that nobody holds the file.
  verifier_livre(attendu, lu(langue), langue.note_arc);

  // It opens as any book does, held by nobody, and becomes the open book.
  auto ouvert = essai.appeler("ouvrir_livre", essais::objet({{"chemin", attendu.string()}, {"mode", "normal"}}));
  ASSERT_TRUE(ouvert) << ouvert.error();
  EXPECT_EQ(lire_json(*ouvert)->at("titre"), lu(langue).titre);
}

INSTANTIATE_TEST_SUITE_P(Langues, LivreExemple, ::testing::ValuesIn(langues),
                         [](const auto& cas) { return std::string(cas.param.nom); });

// Each request makes a new file under the next free name; whatever holds a name keeps it.
TEST(LivreExemple, PrendLeNomLibreSuivant) {
  ApplicationEssai essai;
  const fs::path dossier = dossier_livres(essai);
  const std::string titre = lu(langues[0]).titre;
  // The first name is taken by a file that is not a book, and " 3" by a directory. Both count as
  // taken.
  essais::ecrire_fichier(dossier / (titre + ".korvex"), "le livre d'un autre");
  fs::create_directories(dossier / (titre + " 3.korvex"));

  // The first request finds the plain name taken and uses " 2". The second passes over the plain
  // name, " 2" and " 3", and uses " 4".
  std::vector<std::string> noms;
  for (int i = 0; i < 2; ++i) {
    auto r = essai.appeler("creer_livre_exemple");
    ASSERT_TRUE(r) << r.error();
    noms.push_back(fs::path(lire_json(*r)->get<std::string>()).filename().string());
  }
  EXPECT_EQ(noms, (std::vector<std::string>{titre + " 2.korvex", titre + " 4.korvex"}));
  EXPECT_EQ(essais::lire_fichier(dossier / (titre + ".korvex")), "le livre d'un autre");
  EXPECT_TRUE(fs::is_directory(dossier / (titre + " 3.korvex")));
  // Two entries put there by the test and two books made: no other file stays behind.
  EXPECT_EQ(essais::noms_dans(dossier).size(), 4u);
  verifier_livre(dossier / (titre + " 4.korvex"), lu(langues[0]), langues[0].note_arc);
}

// The open book is neither used nor changed: the sample is a file of its own.
TEST(LivreExemple, LaisseLeLivreOuvert) {
  ApplicationEssai essai;
  const fs::path roman = essai.dossier / "livres" / "Roman.korvex";
  fs::create_directories(roman.parent_path());
  ASSERT_TRUE(essai.nouveau_livre(roman, essais::description_livre("Roman", "roman", {"Partie 1", "Chapitre 1", "Scène 1"})));
  // The whole answer is kept as the reference, so a change of path, title, author or word total in
  // the open book would show.
  auto avant = essai.appeler("infos_livre", essais::objet({{"chemin", roman.string()}}));
  ASSERT_TRUE(avant) << avant.error();
  ASSERT_TRUE(essai.appeler("creer_livre_exemple"));
  EXPECT_EQ(essai.appeler("infos_livre", essais::objet({{"chemin", roman.string()}})), avant);
  // The open book is still held by this computer, so making the sample did not release it.
  EXPECT_EQ(essais::tenu_par(roman), essai.plateforme.machine);
}

// With no documents folder the command has nowhere to put the book. The expected error is wrapped
// in a `Reponse`, so one comparison covers both the failure and its exact text, and an unexpected
// success fails too.
TEST(LivreExemple, SansDossierDocuments) {
  ApplicationEssai essai;
  essai.plateforme.documents.reset();
  EXPECT_EQ(essai.appeler("creer_livre_exemple"), Reponse(std::unexpected(std::string("Dossier Documents introuvable."))));
  LangueAnglaise anglais;
  EXPECT_EQ(essai.appeler("creer_livre_exemple"), Reponse(std::unexpected(std::string("Documents folder not found."))));
}

// A failure at any write leaves nothing in the books folder, and a text for the author: every
// write of SQLite in turn, every step of the file helpers in turn. The disk that goes away for
// good is tried at every fifth write only, in the other language: each run builds a whole book,
// and the writes between two tries fail the same steps.
TEST(LivreExemple, UnEchecEnCoursDeRouteNeLaisseRien) {
  // The three kinds differ in what fails and for how long: one SQLite write, every SQLite write
  // from the n-th on, or one step of the file helpers.
  enum class Sorte { sqlite_une_fois, sqlite_jusqu_au_bout, fichiers };
  struct Cas {
    const char* nom;
    Sorte sorte;
    // A reference into the static table, which outlives the cases.
    const Langue& langue;
    // How far `n` advances between runs. A step of 5 tries the writes 1, 6, 11 and so on.
    int pas;
  };
  const Cas cas[] = {{"SQLite once", Sorte::sqlite_une_fois, langues[0], 1},
                     {"SQLite from then on", Sorte::sqlite_jusqu_au_bout, langues[1], 5},
                     {"file steps", Sorte::fichiers, langues[0], 1},
                     {"file steps", Sorte::fichiers, langues[1], 1}};
  for (const Cas& c : cas) {
    int echecs = 0;
    // The loop has no upper bound because the number of writes is not known beforehand. It ends at
    // the first `n` beyond the last write, when the armed failure no longer occurs.
    for (int n = 1;; n += c.pas) {
      SCOPED_TRACE(std::string(c.nom) + ", " + c.langue.nom + ", failure " + std::to_string(n));
      // Each run starts from a new application and an empty folder, so what one failed run did
      // cannot influence the next.
      ApplicationEssai essai;
      std::optional<LangueAnglaise> anglais;
      if (c.langue.anglais) anglais.emplace();
      // Made beforehand so that the folder can be listed even when the command fails before
      // creating anything.
      fs::create_directories(dossier_livres(essai));
      Reponse r;
      // Kept outside the blocks, as `r` is, because the fault object ends with its block. The
      // checks below then read the folder and the book without it.
      bool declenchee = false;
      if (c.sorte == Sorte::fichiers) {
        essais::PannesFichiers pannes;
        pannes.armer(n, essais::Duree::une_fois);
        r = essai.appeler("creer_livre_exemple");
        declenchee = pannes.declenchee();
      } else {
        essais::VfsPannes pannes;
        pannes.armer(n, c.sorte == Sorte::sqlite_une_fois ? essais::Duree::une_fois : essais::Duree::jusqu_au_bout);
        r = essai.appeler("creer_livre_exemple");
        declenchee = pannes.declenchee();
      }
      // Three outcomes meet here. If the failure did not occur, the run was a normal one and the
      // loop is over. If it occurred and the command still succeeded, the book must be complete
      // and the next `n` is tried. If the command failed, the checks after this block apply.
      if (!declenchee || r) {
        // Past the last write, or a failure the build got over (a best-effort sync of the
        // folder): the whole book, and nothing else.
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(essais::noms_dans(dossier_livres(essai)), std::set<std::string>{c.langue.fichier});
        verifier_livre(dossier_livres(essai) / c.langue.fichier, lu(c.langue), c.langue.note_arc);
        if (!declenchee) break;
        continue;
      }
      ++echecs;
      EXPECT_FALSE(r.error().empty());
      // A failed run must leave neither a book nor a temporary file.
      EXPECT_EQ(essais::noms_dans(dossier_livres(essai)), std::set<std::string>{}) << r.error();
      // Stops at the first run that breaks a rule; the following ones would mostly repeat the same
      // report.
      if (::testing::Test::HasFailure()) return;
    }
    // Guards against a test that proves nothing. If the faults never took effect, the run with `n`
    // = 1 would succeed at once and leave the loop with a count of 0.
    EXPECT_GT(echecs, 2) << c.nom;
  }
}

// The failures of the file steps the command takes itself say what failed, in both languages.
TEST(LivreExemple, UnFichierImpossibleADireSeDitDansLesDeuxLangues) {
  struct Cas {
    const char* nom;
    int panne;  // the file step that fails: 1 the hidden file, 4 the naming of the book
  };
  for (const Cas& c : {Cas{"the hidden file", 1}, Cas{"the naming", 4}}) {
    for (const Langue& langue : langues) {
      SCOPED_TRACE(std::string(c.nom) + ", " + langue.nom);
      ApplicationEssai essai;
      std::optional<LangueAnglaise> anglais;
      if (langue.anglais) anglais.emplace();
      essais::PannesFichiers pannes;
      pannes.armer(c.panne, essais::Duree::une_fois);
      auto r = essai.appeler("creer_livre_exemple");
      // Proves that the numbered step was reached. If the order of file steps changes, the numbers
      // in the table must change too.
      ASSERT_TRUE(pannes.declenchee());
      ASSERT_FALSE(r);
      // The message is a prefix in the interface language followed by the system's text for the
      // error, here `EIO`, which is what the injected failure reports.
      EXPECT_EQ(r.error(), std::string(langue.anglais ? "Cannot create the sample book: "
                                                      : "Impossible de créer le livre d'exemple : ") +
                               message_errno(EIO));
      EXPECT_EQ(essais::noms_dans(dossier_livres(essai)), std::set<std::string>{});
    }
  }
}

}  // namespace
}  // namespace korvex
