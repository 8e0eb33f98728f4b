// A prepared statement's parameters and columns, found by name when it is
// prepared: the statement's text may give them in any order, and a name it
// does not have, or a parameter left without a name, fails then as an error
// instead of binding or reading the wrong value.
#include "engine/cache/sqlite_statement.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cache_test_support.h"
#include "engine/cache/sqlite_connection.h"

namespace cachetest {
namespace {

using engine::cache::sqlite::Connection;
using engine::cache::sqlite::Row;
using engine::cache::sqlite::StatementNames;

// Gives each test its own database file in its own folder, with one open connection to prepare
// statements on. The tests use connection_ without checking it, because a fatal failure in SetUp
// keeps the test body from running.
class StatementNamesTest : public testing::Test {
 protected:
  void SetUp() override {
    auto opened = Connection::open(folder_.path("names.sqlite"));
    ASSERT_TRUE(opened) << opened.error().reason;
    connection_.emplace(std::move(*opened));
  }

  CacheFolder folder_;
  // Empty until SetUp fills it. It is declared after folder_, so it is destroyed first and the
  // connection is gone before the folder is.
  std::optional<Connection> connection_;
};

TEST_F(StatementNamesTest, ParametersAndColumnsAreFoundInAnyOrder) {
  // Both texts give the same two values, but parameters and columns swap places. Code that bound
  // or read by a fixed position would pass for one text and fail for the other.
  for (const char* sql : {"SELECT :number AS number, :word || '!' AS word",
                          "SELECT :word || '!' AS word, :number AS number"}) {
    auto statement = connection_->prepare(sql);
    ASSERT_TRUE(statement) << statement.error().reason;
    StatementNames names(*statement);
    const auto numberIn = names.parameter(":number");
    const auto wordIn = names.parameter(":word");
    const auto number = names.column("number");
    const auto word = names.column("word");
    // One check covers the four lookups above; it must come before the positions they gave are
    // used.
    ASSERT_FALSE(names.error()) << sql << ": " << names.error()->reason;

    auto use = statement->use();
    use.bind(numberIn, 7).bind(wordIn, "seven");
    const auto row = use.step();
    ASSERT_TRUE(row && *row == Row::ready) << sql;
    EXPECT_EQ(use.integer(number), 7) << sql;
    EXPECT_EQ(use.text(word), "seven!") << sql;
  }
}

TEST_F(StatementNamesTest, ANameTheStatementDoesNotHaveIsAnError) {
  // Each row lists the names to ask for and the error expected afterwards. In the third row both
  // names asked for exist, and the error comes from :nodes, which nobody asked for; in the fourth
  // no parameter is asked for, so ?1 is left over.
  const struct {
    const char* sql;
    std::vector<std::string> parameters;
    std::vector<std::string> columns;
    std::string reason;
  } cases[] = {
      {"SELECT :depth AS depth", {":nodes"}, {"depth"}, "the statement has no parameter :nodes"},
      {"SELECT :depth AS depth", {":depth"}, {"nodes"}, "the statement has no column nodes"},
      {"SELECT :depth AS depth, :nodes AS nodes", {":depth"}, {"depth"}, "the statement has a parameter not named"},
      {"SELECT ?1 AS depth", {}, {"depth"}, "the statement has a parameter not named"},
  };
  for (const auto& c : cases) {
    auto statement = connection_->prepare(c.sql);
    ASSERT_TRUE(statement) << statement.error().reason;
    StatementNames names(*statement);
    // The returned positions are dropped on purpose: a failed lookup shows in names.error(), read
    // after the loops.
    for (const auto& name : c.parameters) names.parameter(name);
    for (const auto& name : c.columns) names.column(name);
    ASSERT_TRUE(names.error()) << c.sql;
    EXPECT_EQ(names.error()->reason, c.reason) << c.sql;
    EXPECT_FALSE(names.error()->busy) << c.sql;
  }
}

}  // namespace
}  // namespace cachetest
