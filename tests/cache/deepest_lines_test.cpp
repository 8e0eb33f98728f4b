// Following a stream's lines: the deepest set with every rank at one depth.
#include <gtest/gtest.h>

#include "cache_test_support.h"
#include "engine/cache/deepest_lines.h"

namespace cachetest {
namespace {

using engine::cache::DeepestLines;

std::vector<AnalysisLine> set(std::int64_t depth, std::int64_t count) {
  std::vector<AnalysisLine> lines;
  for (std::int64_t rank = 1; rank <= count; ++rank) lines.push_back(lineOf(depth, rank));
  return lines;
}

TEST(DeepestLines, KeepsTheDeepestCompleteSet) {
  DeepestLines deepest(chess::Position::start(), 3);
  EXPECT_TRUE(deepest.deepest().empty());
  for (std::int64_t depth = 1; depth <= 5; ++depth) {
    for (const AnalysisLine& line : set(depth, 3)) deepest.add(line);
  }
  EXPECT_EQ(deepest.deepest(), set(5, 3));

  // A deeper set half-way through leaves the last complete one standing.
  deepest.add(lineOf(6, 1));
  deepest.add(lineOf(6, 2));
  EXPECT_EQ(deepest.deepest(), set(5, 3));
  deepest.add(lineOf(6, 3));
  EXPECT_EQ(deepest.deepest(), set(6, 3));

  // A rank sent again at the same depth replaces its line; shallower lines,
  // lines without moves and ranks beyond the set change nothing.
  const AnalysisLine better = lineOf(6, 2, "d2d4 d7d5");
  deepest.add(better);
  deepest.add(lineOf(4, 1, "a2a3"));
  deepest.add(lineOf(7, 1, ""));
  deepest.add(lineOf(7, 2, ""));
  deepest.add(lineOf(7, 3, ""));
  deepest.add(lineOf(7, 4));
  deepest.add(lineOf(7, 0));
  std::vector<AnalysisLine> expected = set(6, 3);
  expected[1] = better;
  EXPECT_EQ(deepest.deepest(), expected);
}

TEST(DeepestLines, RanksMayComeInAnyOrder) {
  DeepestLines deepest(chess::Position::start(), 2);
  deepest.add(lineOf(9, 2));
  deepest.add(lineOf(10, 1));
  deepest.add(lineOf(9, 1));
  EXPECT_EQ(deepest.deepest(), set(9, 2));
  deepest.add(lineOf(10, 2));
  EXPECT_EQ(deepest.deepest(), set(10, 2));
}

// With fewer legal moves than lines asked for, a set has one line a move.
TEST(DeepestLines, FewerMovesThanLinesMakeSmallerSets) {
  const auto threeMoves = chess::Position::fromFen("k7/8/8/8/8/8/8/7K b - - 0 1");
  ASSERT_TRUE(threeMoves);
  ASSERT_EQ(threeMoves->legalMoves().size(), 3u);
  DeepestLines deepest(*threeMoves, 5);
  for (const AnalysisLine& line : set(8, 3)) deepest.add(line);
  EXPECT_EQ(deepest.deepest(), set(8, 3));

  const auto mated = chess::Position::fromFen("7k/6Q1/6K1/8/8/8/8/8 b - - 0 1");
  ASSERT_TRUE(mated);
  DeepestLines none(*mated, 1);
  none.add(lineOf(1, 1));
  EXPECT_TRUE(none.deepest().empty());
}

}  // namespace
}  // namespace cachetest
