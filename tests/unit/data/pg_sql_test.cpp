// Statement texts as the PostgreSQL backend reads them; needs no server.
#include <gtest/gtest.h>

#include "data/postgres/pg_sql.hpp"

namespace kapor::data::pgsql {
namespace {

TEST(PgSqlPlaceholders, NumbersOnlyMarksOutsideLiteralsNamesAndComments) {
  struct Case {
    const char* in;
    const char* out;
    int count;
  };
  const Case cases[] = {
      {"SELECT 1", "SELECT 1", 0},
      {"SELECT * FROM MCN WHERE ANO = ? AND MES = ?",
       "SELECT * FROM MCN WHERE ANO = $1 AND MES = $2", 2},
      {"SELECT '?', ? FROM T", "SELECT '?', $1 FROM T", 1},
      {"SELECT 'it''s ?', ?", "SELECT 'it''s ?', $1", 1},
      {"SELECT E'\\' ?', ?", "SELECT E'\\' ?', $1", 1},
      // Outside an E literal a backslash escapes nothing.
      {"SELECT '\\', ?", "SELECT '\\', $1", 1},
      {"SELECT \"a?b\" FROM T WHERE X = ?", "SELECT \"a?b\" FROM T WHERE X = $1", 1},
      {"SELECT ? -- why?\n, ?", "SELECT $1 -- why?\n, $2", 2},
      {"SELECT /* a /* nested ? */ still ? */ ?", "SELECT /* a /* nested ? */ still ? */ $1", 1},
      {"SELECT $$ ? $$, $f$ ?$$? $f$, ?", "SELECT $$ ? $$, $f$ ?$$? $f$, $1", 1},
      {"SELECT a$b, ?", "SELECT a$b, $1", 1},
      {"SELECT 'unterminated ?", "SELECT 'unterminated ?", 0},
  };
  for (const Case& c : cases) {
    int n = -1;
    EXPECT_EQ(numberPlaceholders(c.in, n), c.out) << c.in;
    EXPECT_EQ(n, c.count) << c.in;
  }
}

TEST(PgSqlStatements, TellsOneStatementFromSeveral) {
  struct Case {
    const char* sql;
    bool single;
  };
  const Case cases[] = {
      {"SELECT 1", true},
      {"SELECT 1;", true},
      {"SELECT 1 ;  ; -- done\n /* really */ ", true},
      {"SELECT ';' || \";\" || $$;$$ FROM T", true},
      {"SELECT 1 -- ; DROP TABLE MCN", true},
      {"SELECT 1; DROP TABLE MCN", false},
      {"SELECT 1;DELETE FROM MCN", false},
      {"SELECT 1; 'x'", false},
      {"SELECT E'\\';' ; DROP TABLE MCN", false},
  };
  for (const Case& c : cases) EXPECT_EQ(isSingleStatement(c.sql), c.single) << c.sql;
}

TEST(PgSqlStatements, FirstKeywordSkipsBlanksCommentsAndParentheses) {
  EXPECT_EQ(firstKeyword("select 1"), "SELECT");
  EXPECT_EQ(firstKeyword("  -- note\n /* c */ ((Select 1))"), "SELECT");
  EXPECT_EQ(firstKeyword("WITH x AS (SELECT 1) DELETE FROM T"), "WITH");
  EXPECT_EQ(firstKeyword("'SELECT'"), "");
  EXPECT_EQ(firstKeyword(""), "");
}

}  // namespace
}  // namespace kapor::data::pgsql
