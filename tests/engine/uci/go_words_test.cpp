/*
 * Runs whole go commands through text::words and parseGoLimits and compares the fields that come
 * back. The first table covers what bounds a search, the second the clock and mate fields, which
 * are parsed but must not leak into nodes or movetime. The numeric fields are optionals, so an
 * absent keyword and an explicit 0 stay distinct.
 */
#include "engine/uci/command_words.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "engine/base/text.h"

namespace engine {
namespace {

TEST(GoLimits, ReadsEachKeywordAndPassesOverTheRest) {
  using Value = std::optional<std::int64_t>;
  struct Budget {
    Value depth;
    Value nodes;
    Value movetime;
    bool infinite;
  };
  // A later valid number replaces an earlier one and a bad one leaves it: depth 3 depth 7 gives 7,
  // depth 3 depth 1.5 stays 3. A word that fails as a number is still read as a keyword, so nodes
  // nodes 9 gives 9. Keywords match in lower case only, and 9223372036854775808, one past the
  // int64 maximum, sets nothing.
  const struct {
    const char* command;
    Budget expected;
  } cases[] = {
      {"go", {{}, {}, {}, false}},
      {"go depth 12", {12, {}, {}, false}},
      {"go nodes 0", {{}, 0, {}, false}},
      {"go nodes -5", {{}, -5, {}, false}},
      {"go depth x nodes 500", {{}, 500, {}, false}},
      {"go movetime 3000 infinite", {{}, {}, 3000, true}},
      {"go depth 3 depth 7", {7, {}, {}, false}},
      {"go depth 3 depth 1.5", {3, {}, {}, false}},
      {"go nodes nodes 9", {{}, 9, {}, false}},
      {"go nodes 9223372036854775808", {{}, {}, {}, false}},
      {"go wtime 1000 btime 1000 movestogo 5", {{}, {}, {}, false}},
      {"go Depth 5 INFINITE", {{}, {}, {}, false}},
      {"go depth", {{}, {}, {}, false}},
  };
  for (const auto& c : cases) {
    const auto got = parseGoLimits(text::words(c.command));
    EXPECT_EQ(got.depth, c.expected.depth) << c.command;
    EXPECT_EQ(got.nodes, c.expected.nodes) << c.command;
    EXPECT_EQ(got.movetime, c.expected.movetime) << c.command;
    EXPECT_EQ(got.infinite, c.expected.infinite) << c.command;
  }
}

TEST(GoLimits, KeepsTheClockAndMateAsGivenWithoutChangingTheBudget) {
  using Value = std::optional<std::int64_t>;
  const struct {
    const char* command;
    Value wtime, btime, winc, binc, movestogo, mate;
  } cases[] = {
      {"go", {}, {}, {}, {}, {}, {}},
      {"go wtime 30000 btime 29000 winc 100 binc 200 movestogo 12", 30000, 29000, 100, 200, 12, {}},
      {"go btime 5000", {}, 5000, {}, {}, {}, {}},
      {"go wtime -20 btime +0", -20, 0, {}, {}, {}, {}},
      {"go wtime 1000 wtime 2000 wtime x", 2000, {}, {}, {}, {}, {}},
      {"go wtime btime 700", {}, 700, {}, {}, {}, {}},
      {"go wtime 1.5 winc 9223372036854775808", {}, {}, {}, {}, {}, {}},
      {"go mate 3 depth 4", {}, {}, {}, {}, {}, 3},
      {"go WTIME 1000 Mate 2", {}, {}, {}, {}, {}, {}},
  };
  for (const auto& c : cases) {
    const auto got = parseGoLimits(text::words(c.command));
    EXPECT_EQ(got.clock.wtime, c.wtime) << c.command;
    EXPECT_EQ(got.clock.btime, c.btime) << c.command;
    EXPECT_EQ(got.clock.winc, c.winc) << c.command;
    EXPECT_EQ(got.clock.binc, c.binc) << c.command;
    EXPECT_EQ(got.clock.movestogo, c.movestogo) << c.command;
    EXPECT_EQ(got.mate, c.mate) << c.command;
    // Depth is left out of these checks because the mate 3 depth 4 case does set it.
    EXPECT_EQ(got.nodes, std::nullopt) << c.command;
    EXPECT_EQ(got.movetime, std::nullopt) << c.command;
  }
}

}  // namespace
}  // namespace engine
