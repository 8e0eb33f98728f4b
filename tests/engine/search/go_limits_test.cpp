/*
 * Checks which limits of a parsed go count as a budget of its own. Each command runs through the
 * parser and then ownBudget, whose four fields and any() are compared with the table.
 */
#include "engine/search/go_limits.h"

#include <gtest/gtest.h>

#include <optional>

#include "engine/base/text.h"
#include "engine/uci/command_words.h"

namespace engine {
namespace {

// What a go brings of its own: values below 1 ask for nothing, and a mate
// limit is no budget.
TEST(GoLimits, OwnBudgetCountsValuesOfOneOrMore) {
  using Value = std::optional<std::int64_t>;
  // The values 0, -1 and 1 mark the border between nothing and a budget. A value that is dropped
  // takes no other with it: nodes 0 depth 3 keeps depth 3.
  const struct {
    const char* command;
    bool infinite;
    Value movetime, depth, nodes;
    // True for infinite or when one of the three values is left; clock times alone leave it false.
    bool any;
  } cases[] = {
      {"go", false, {}, {}, {}, false},
      {"go wtime 1000 btime 1000 mate 3", false, {}, {}, {}, false},
      {"go depth 0 nodes 0 movetime 0", false, {}, {}, {}, false},
      {"go depth -1 nodes -5 movetime -9223372036854775808", false, {}, {}, {}, false},
      {"go depth 1", false, {}, 1, {}, true},
      {"go nodes 1", false, {}, {}, 1, true},
      {"go movetime 1", false, 1, {}, {}, true},
      {"go movetime 500 depth 7 nodes 9000", false, 500, 7, 9000, true},
      {"go nodes 0 depth 3", false, {}, 3, {}, true},
      {"go infinite", true, {}, {}, {}, true},
  };
  for (const auto& c : cases) {
    const auto got = ownBudget(parseGoLimits(text::words(c.command)));
    EXPECT_EQ(got.infinite, c.infinite) << c.command;
    EXPECT_EQ(got.movetime, c.movetime) << c.command;
    EXPECT_EQ(got.depth, c.depth) << c.command;
    EXPECT_EQ(got.nodes, c.nodes) << c.command;
    EXPECT_EQ(got.any(), c.any) << c.command;
  }
}

}  // namespace
}  // namespace engine
