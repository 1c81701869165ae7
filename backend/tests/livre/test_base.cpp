/*
 * Exercises the SQLite wrapper that the books are stored through: typed reads, bound parameters,
 * transactions and the settings of a connection. Three tests start from `memoire`, a small table
 * in memory whose three rows hold the awkward values, such as NULL and text in a BLOB column. The
 * last one uses real files, since opening modes have no meaning in memory. Errors are compared by
 * their exact text, so a change of wording in the wrapper shows here.
 */
#include <gtest/gtest.h>

#include "livre/base.hpp"
#include "essais.hpp"

namespace korvex::base {
namespace {

// SQLite converts by column affinity: the 2 given for `r` is stored as 2.0 and the 3 given for `s`
// as the text '3'. A BLOB column converts nothing, so 'texte' stays text in row 2.
Connexion memoire() {
  auto c = Connexion::en_memoire();
  EXPECT_TRUE(c) << c.error();
  EXPECT_TRUE(c->executer("CREATE TABLE t (id INTEGER PRIMARY KEY, n INTEGER, r REAL, s TEXT, b BLOB);"
                          "INSERT INTO t VALUES (1, NULL, 2, 'x', x'00ff'), (2, 7, 1.5, 3, 'texte'), (3, 2, NULL, NULL, NULL);"));
  // `*c` is an lvalue, so the move is needed to take the connection out of the result instead of
  // copying it.
  return std::move(*c);
}

TEST(Base, LecturesTypees) {
  Connexion c = memoire();
  // Returns the error of whichever step failed, preparing or reading, so that both can be compared
  // in the same way.
  auto lire = [&](const char* sql) -> Res<std::string> {
    auto i = c.preparer(sql);
    if (!i) return std::unexpected(i.error());
    return i->une_ligne([](Instruction& l) { return l.texte(0); });
  };
  EXPECT_EQ(lire("SELECT s FROM t WHERE id = 1").value(), "x");
  // The message names the column by its alias, `s`, although the value comes from `n`.
  EXPECT_EQ(lire("SELECT n AS s FROM t WHERE id = 2").error(), "Invalid column type Integer at index: 0, name: s, expected Text");
  EXPECT_EQ(lire("SELECT s FROM t WHERE id = 3").error(), "Invalid column type Null at index: 0, name: s, expected Text");
  EXPECT_EQ(lire("SELECT s FROM t WHERE id = 9").error(), "Query returned no rows");

  EXPECT_EQ(c.valeur<std::int64_t>("SELECT n FROM t WHERE id = ?1", 2).value(), 7);
  EXPECT_FALSE(c.valeur<std::int64_t>("SELECT n FROM t WHERE id = 1"));            // NULL is not 0
  EXPECT_FALSE(c.valeur<std::int64_t>("SELECT r FROM t WHERE id = 2"));            // 1.5 is not an integer
  EXPECT_EQ(c.valeur<double>("SELECT n FROM t WHERE id = 2").value(), 7.0);        // an integer reads as a real
  EXPECT_EQ(c.valeur<std::optional<std::int64_t>>("SELECT n FROM t WHERE id = 1").value(), std::nullopt);
  // A boolean accepts only 0 or 1, and row 3 holds 2.
  EXPECT_EQ(c.valeur<bool>("SELECT n FROM t WHERE id = 3").error(),
            "Invalid column type Integer at index: 0, name: n, expected Boolean 0 or 1");
  // The length is given because the first byte is zero and would otherwise end the string at once.
  EXPECT_EQ(c.valeur<Octets>("SELECT b FROM t WHERE id = 1").value().valeur, std::string("\0\xff", 2));
  EXPECT_EQ(c.valeur<Octets>("SELECT b FROM t WHERE id = 2").value().valeur, "texte");
}

TEST(Base, ParametresEtColonnes) {
  Connexion c = memoire();
  std::optional<std::string> rien;
  // The empty optional is bound as NULL, which the read below confirms.
  ASSERT_TRUE(c.modifier("INSERT INTO t (id, n, r, s, b) VALUES (?1, ?2, ?3, ?4, ?5)", 4, std::int64_t{-1}, 0.25,
                         rien, Octets{"a"}));
  auto i = c.preparer("SELECT id, n, r, s, b FROM t WHERE id = 4");
  ASSERT_TRUE(i);
  ASSERT_TRUE(i->avancer().value());
  std::int64_t id = 0, n = 0;
  double r = 0;
  // Starts with a value so that the test can tell a NULL that was written from a variable left
  // untouched.
  std::optional<std::string> s = "avant";
  Octets b;
  ASSERT_TRUE(i->colonnes(id, n, r, s, b));
  EXPECT_EQ(id, 4);
  EXPECT_EQ(n, -1);
  EXPECT_EQ(r, 0.25);
  EXPECT_EQ(s, std::nullopt);
  EXPECT_EQ(b.valeur, "a");
  // The answer is the number of rows changed: ids 2, 3 and 4.
  EXPECT_EQ(c.modifier("UPDATE t SET n = 0 WHERE id > ?1", 1).value(), 3);
}

TEST(Base, UneTransactionNonValideeEstAnnulee) {
  Connexion c = memoire();
  {
    auto t = Transaction::commencer(c);
    ASSERT_TRUE(t);
    ASSERT_TRUE(c.modifier("DELETE FROM t"));
  }
  EXPECT_EQ(c.valeur<std::int64_t>("SELECT COUNT(*) FROM t").value(), 3);

  // The deletion succeeds and the next statement fails. The error is passed on and the deletion
  // undone with it.
  auto echec = en_transaction(c, [&]() -> Res<std::int64_t> {
    if (auto ok = c.modifier("DELETE FROM t WHERE id = 1"); !ok) return std::unexpected(ok.error());
    return c.valeur<std::int64_t>("SELECT n FROM absente");
  });
  ASSERT_FALSE(echec);
  EXPECT_EQ(echec.error(), "no such table: absente");
  EXPECT_EQ(c.valeur<std::int64_t>("SELECT COUNT(*) FROM t").value(), 3);

  ASSERT_TRUE(en_transaction(c, [&] { return c.modifier("DELETE FROM t WHERE id = 1"); }));
  EXPECT_EQ(c.valeur<std::int64_t>("SELECT COUNT(*) FROM t").value(), 2);
}

TEST(Base, ReglagesDesConnexions) {
  essais::DossierTemporaire d;
  // This mode does not create a missing file; the next one does.
  auto absent = Connexion::ouvrir(d / "absent.korvex", Ouverture::lecture_ecriture);
  ASSERT_FALSE(absent);
  EXPECT_EQ(absent.error(), "unable to open database file");

  auto c = Connexion::ouvrir(d / "l.korvex", Ouverture::lecture_ecriture_creation);
  ASSERT_TRUE(c) << c.error();
  EXPECT_EQ(c->valeur<std::int64_t>("PRAGMA foreign_keys").value(), 1);
  ASSERT_TRUE(c->executer("CREATE TABLE p (id INTEGER PRIMARY KEY);"
                          "CREATE TABLE e (id INTEGER PRIMARY KEY, p INTEGER REFERENCES p(id) ON DELETE CASCADE);"
                          "INSERT INTO p VALUES (1); INSERT INTO e VALUES (1, 1);"));
  // No parent has the id 9. The refusal shows that foreign keys are really enforced, which SQLite
  // decides for each connection.
  auto refus = c->modifier("INSERT INTO e VALUES (2, 9)");
  ASSERT_FALSE(refus);
  EXPECT_EQ(refus.error(), "FOREIGN KEY constraint failed");
  EXPECT_FALSE(c->en_lecture_seule());

  auto lecture = Connexion::ouvrir(d / "l.korvex", Ouverture::lecture_seule);
  ASSERT_TRUE(lecture);
  EXPECT_TRUE(lecture->en_lecture_seule());
  auto copie = Connexion::en_memoire();
  ASSERT_TRUE(copie);
  // One row is expected because the refused insert left nothing behind.
  ASSERT_TRUE(lecture->copier_vers(*copie));
  EXPECT_EQ(copie->valeur<std::int64_t>("SELECT COUNT(*) FROM e").value(), 1);
}

}  // namespace
}  // namespace korvex::base
