// What the cache answers: a fixed-budget search by the kind and size of its
// budget, an infinite analysis by the deepest lines of the key, and each
// key only with its own entries.
#include <gtest/gtest.h>

#include <filesystem>

#include "cache_test_support.h"

namespace cachetest {
namespace {

// Checks the analysis cache through its public calls, storing answers under a key and comparing
// what comes back with what went in. The budget rule runs as a table of stored and asked budgets,
// where each row opens a cache file of its own. The other rules share a fixture that opens one
// fresh cache per test and unwraps its results, so a test body compares plain answers or lines.
// The last test instead alters the database file by raw SQL before opening it, and so does without
// that fixture.
struct BudgetCase {
  const char* name;
  Budget stored;
  Budget asked;
  bool answered;
};

// Holds no state: the cache is opened in the test body, so no row can be answered by what another
// row stored.
class BudgetRuleTest : public testing::TestWithParam<BudgetCase> {};

TEST_P(BudgetRuleTest, AnsweredOnlyByTheSameKindAtLeastAsLarge) {
  CacheFolder folder;
  const auto cache = openCache(folder.path("cache.db"));
  ASSERT_TRUE(cache);
  const CacheKey key = numberedKey(0);
  // Fatal on purpose: had nothing been stored, every row that expects no answer would pass for the
  // wrong reason.
  ASSERT_EQ(*cache->store(key, GetParam().stored, answerOf(18, 2)), Written::yes);

  // The result has two layers: the outer one says whether the lookup worked, the inner one whether
  // an entry answered. A miss is a successful lookup with an empty inner value.
  const auto found = cache->lookup(key, GetParam().asked);
  ASSERT_TRUE(found) << found.error().reason;
  EXPECT_EQ(found->has_value(), GetParam().answered);
  if (GetParam().answered) {
    EXPECT_EQ(**found, answerOf(18, 2));
  }
}

// The Larger rows sit one step past the stored budget (2000001 nodes against 2000000), which pins
// the limit as inclusive. A depth budget has two numbers and both must be covered: depth 12 is
// within the stored 20, yet a cap of 3000000 against 2000000 is refused. The lambda turns each
// row's name into its test name, so names must be unique and free of blanks and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Budgets, BudgetRuleTest,
    testing::Values(
        BudgetCase{"NodesSame", Budget::ofNodes(2000000), Budget::ofNodes(2000000), true},
        BudgetCase{"NodesSmaller", Budget::ofNodes(2000000), Budget::ofNodes(1000), true},
        BudgetCase{"NodesLarger", Budget::ofNodes(2000000), Budget::ofNodes(2000001), false},
        BudgetCase{"DepthSame", Budget::ofDepth(20, 2000000), Budget::ofDepth(20, 2000000), true},
        BudgetCase{"DepthSmaller", Budget::ofDepth(20, 2000000), Budget::ofDepth(12, 2000000), true},
        BudgetCase{"DepthCapSmaller", Budget::ofDepth(20, 2000000), Budget::ofDepth(20, 500000), true},
        BudgetCase{"DepthLarger", Budget::ofDepth(20, 2000000), Budget::ofDepth(21, 2000000), false},
        BudgetCase{"DepthCapLarger", Budget::ofDepth(20, 2000000), Budget::ofDepth(12, 3000000), false},
        BudgetCase{"MovetimeSame", Budget::ofMovetime(3000), Budget::ofMovetime(3000), true},
        BudgetCase{"MovetimeSmaller", Budget::ofMovetime(3000), Budget::ofMovetime(50), true},
        BudgetCase{"MovetimeLarger", Budget::ofMovetime(3000), Budget::ofMovetime(3001), false},
        // Another kind never answers, however large.
        BudgetCase{"NodesForDepth", Budget::ofNodes(100000000), Budget::ofDepth(1, 1), false},
        BudgetCase{"DepthForNodes", Budget::ofDepth(99, 100000000), Budget::ofNodes(1), false},
        BudgetCase{"NodesForMovetime", Budget::ofNodes(100000000), Budget::ofMovetime(1), false},
        BudgetCase{"MovetimeForNodes", Budget::ofMovetime(100000), Budget::ofNodes(1), false}),
    [](const testing::TestParamInfo<BudgetCase>& info) { return info.param.name; });

class AnalysisCacheTest : public testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so the tests use cache_ without
  // checking it.
  void SetUp() override {
    cache_ = openCache(folder_.path("cache.db"));
    ASSERT_TRUE(cache_);
  }

  // A failed lookup comes back as a miss, but is first recorded as a test failure, so a test that
  // expects a miss cannot pass on an error.
  std::optional<FixedAnswer> lookup(const CacheKey& key, const Budget& budget) {
    auto found = cache_->lookup(key, budget);
    EXPECT_TRUE(found) << found.error().reason;
    return found ? *found : std::nullopt;
  }

  std::vector<AnalysisLine> deepest(const CacheKey& key) {
    auto lines = cache_->deepestLines(key);
    EXPECT_TRUE(lines) << lines.error().reason;
    return lines ? *lines : std::vector<AnalysisLine>{};
  }

  // Declared before cache_ so that it is destroyed after it: the cache is gone before the folder
  // that holds its file.
  CacheFolder folder_;
  std::unique_ptr<AnalysisCache> cache_;
};

TEST_F(AnalysisCacheTest, GivesBackWhatWasStoredAsItWas) {
  FixedAnswer answer{{lineOf(22, 1, "e2e4 e7e5 g1f3 b8c6"), lineOf(22, 2, "d2d4"), lineOf(21, 3, "")},
                     "e2e4",
                     "Engine · ünicode  two blanks"};
  answer.lines[1].Score.Type = "mate";
  answer.lines[1].Score.Value = -3;
  answer.lines[2].Score.Type = "";
  // The largest 64-bit value shows that the count keeps every digit; passing it through a double
  // would already round it.
  answer.lines[2].Nodes = std::numeric_limits<std::int64_t>::max();
  const CacheKey key = numberedKey(1);
  ASSERT_EQ(*cache_->store(key, Budget::ofNodes(1000), answer), Written::yes);
  EXPECT_EQ(lookup(key, Budget::ofNodes(1000)), answer);

  // An answer without lines or best move is an answer too.
  const FixedAnswer bare{{}, "", ""};
  ASSERT_EQ(*cache_->store(key, Budget::ofMovetime(10), bare), Written::yes);
  // Compares an optional with a value, so a miss would fail here: an empty answer that was found
  // differs from none.
  EXPECT_EQ(lookup(key, Budget::ofMovetime(10)), bare);

  // And all of it is in the file for the next program.
  cache_.reset();
  // The first cache object is already gone, so this one can only answer from the file.
  cache_ = openCache(folder_.path("cache.db"));
  ASSERT_TRUE(cache_);
  EXPECT_EQ(lookup(key, Budget::ofNodes(1000)), answer);
}

TEST_F(AnalysisCacheTest, AnswersOnlyItsOwnKey) {
  const std::string fen = "r3k2r/8/8/4Pp2/8/8/8/R3K2R w KQkq f6 0 1";
  ASSERT_EQ(*cache_->store(keyOf(fen, 2), Budget::ofNodes(1000), answerOf(10, 2)), Written::yes);
  EXPECT_TRUE(lookup(keyOf(fen, 2), Budget::ofNodes(1000)));
  // The same position written differently: castling rights in another order and another move
  // number still reach the entry.
  EXPECT_TRUE(lookup(keyOf("r3k2r/8/8/4Pp2/8/8/8/R3K2R w qkQK f6 0 31", 2), Budget::ofNodes(1000)));
  // The line count must match exactly: an entry for 2 lines serves neither 1 nor 3. The last two
  // positions differ from the stored one only in a lost castling right or a missing en passant
  // square.
  for (const CacheKey& other : {keyOf(fen, 1), keyOf(fen, 3), keyOf(fen, 2, "https://other.example.test"),
                                keyOf("r3k2r/8/8/4Pp2/8/8/8/R3K2R b KQkq - 0 1", 2),
                                keyOf("r3k2r/8/8/4Pp2/8/8/8/R3K2R w KQk f6 0 1", 2),
                                keyOf("r3k2r/8/8/4Pp2/8/8/8/R3K2R w KQkq - 0 1", 2)}) {
    EXPECT_FALSE(lookup(other, Budget::ofNodes(1000))) << other.position << " " << other.lines << " " << other.baseUrl;
    EXPECT_TRUE(deepest(other).empty());
  }
}

TEST_F(AnalysisCacheTest, AStoreReplacesTheEntryOfItsKindOnly) {
  const CacheKey key = numberedKey(2);
  ASSERT_EQ(*cache_->store(key, Budget::ofNodes(1000), answerOf(10, 1, "a2a3")), Written::yes);
  ASSERT_EQ(*cache_->store(key, Budget::ofMovetime(500), answerOf(11, 1, "b2b3")), Written::yes);

  // A larger budget's answer takes the entry's place and answers the smaller.
  ASSERT_EQ(*cache_->store(key, Budget::ofNodes(5000), answerOf(14, 1, "c2c3")), Written::yes);
  EXPECT_EQ(lookup(key, Budget::ofNodes(1000)), answerOf(14, 1, "c2c3"));
  EXPECT_EQ(lookup(key, Budget::ofNodes(5000)), answerOf(14, 1, "c2c3"));
  EXPECT_EQ(lookup(key, Budget::ofMovetime(500)), answerOf(11, 1, "b2b3"));

  // Whatever was stored last stands, with its own budget.
  ASSERT_EQ(*cache_->store(key, Budget::ofNodes(100), answerOf(6, 1, "d2d3")), Written::yes);
  // The 100-node answer has replaced the 5000-node one although it is smaller and shallower, so
  // 1000 nodes now finds nothing.
  EXPECT_FALSE(lookup(key, Budget::ofNodes(1000)));
  EXPECT_EQ(lookup(key, Budget::ofNodes(100)), answerOf(6, 1, "d2d3"));
}

TEST_F(AnalysisCacheTest, MovesThatCannotBeReadBackAreNotStored) {
  const CacheKey key = numberedKey(3);
  for (const std::vector<std::string>& pv : {std::vector<std::string>{"e2e4", ""},
                                             std::vector<std::string>{"e2e4 e7e5"}}) {
    FixedAnswer answer = answerOf(10);
    answer.lines[0].PV = pv;
    // A refusal is the value Written::no inside a successful result, not an error, so both layers
    // are checked.
    const auto stored = cache_->store(key, Budget::ofNodes(10), answer);
    ASSERT_TRUE(stored) << stored.error().reason;
    EXPECT_EQ(*stored, Written::no);
    EXPECT_FALSE(lookup(key, Budget::ofNodes(10)));
  }
}

TEST_F(AnalysisCacheTest, InfiniteAnalysisGetsTheDeepestLinesOfAnyEntry) {
  const CacheKey key = numberedKey(4, "https://x.example.test");
  EXPECT_TRUE(deepest(key).empty());

  ASSERT_EQ(*cache_->store(key, Budget::ofNodes(1000), answerOf(12, 2)), Written::yes);
  ASSERT_EQ(*cache_->store(key, Budget::ofMovetime(100), answerOf(9, 2)), Written::yes);
  // The entry of depth 12 wins over the one of depth 9, though it was stored earlier.
  EXPECT_EQ(deepest(key), answerOf(12, 2).lines);

  // A stream's set is kept only when deeper than every entry of the key.
  auto kept = cache_->storeIfDeeper(key, answerOf(12, 2).lines);
  ASSERT_TRUE(kept) << kept.error().reason;
  // Equal depth is not deeper: 12 against 12 is refused.
  EXPECT_EQ(*kept, Written::no);
  EXPECT_EQ(*cache_->storeIfDeeper(key, answerOf(15, 2).lines), Written::yes);
  EXPECT_EQ(deepest(key), answerOf(15, 2).lines);
  EXPECT_EQ(*cache_->storeIfDeeper(key, answerOf(14, 2).lines), Written::no);
  EXPECT_EQ(*cache_->storeIfDeeper(key, answerOf(16, 2).lines), Written::yes);
  EXPECT_EQ(deepest(key), answerOf(16, 2).lines);

  // It answers no fixed-budget search; a deeper fixed answer takes over.
  EXPECT_EQ(lookup(key, Budget::ofNodes(1000)), answerOf(12, 2));
  ASSERT_EQ(*cache_->store(key, Budget::ofDepth(25, 2000000), answerOf(25, 2)), Written::yes);
  EXPECT_EQ(deepest(key), answerOf(25, 2).lines);
  EXPECT_EQ(*cache_->storeIfDeeper(key, answerOf(20, 2).lines), Written::no);

  // Lines of two depths reach the shallower one.
  FixedAnswer mixed = answerOf(30, 2);
  // The set now counts as depth 24, not 30, so the depth budget's entry at 25 stays the deepest.
  mixed.lines[1].Depth = 24;
  ASSERT_EQ(*cache_->store(key, Budget::ofNodes(1000), mixed), Written::yes);
  EXPECT_EQ(deepest(key), answerOf(25, 2).lines);
  EXPECT_EQ(*cache_->storeIfDeeper(key, {}), Written::no);
}

// A file written by the program before it kept the ids of dropped
// positions is opened as it is, given their table, and keeps its answers.
TEST(AnalysisCacheFile, AFileWithoutSpareIdsIsGivenThem) {
  CacheFolder folder;
  const std::string path = folder.path("cache.db");
  makeCache(path);
  // Leaves a filled file that lacks only this table.
  ASSERT_EQ(executeRaw(path, "DROP TABLE spare_id"), "");
  const auto cache = openCache(path);
  ASSERT_TRUE(cache);
  // Asked before any store, so opening alone must have created the table.
  EXPECT_EQ(RawConnection(path).firstValue("SELECT count(*) FROM sqlite_schema WHERE name = 'spare_id'"), "1");
  // A miss becomes an empty answer, which cannot equal the expected one.
  EXPECT_EQ(cache->lookup(numberedKey(299), Budget::ofNodes(1000))->value_or(FixedAnswer{}), answerOf(20, 3));
  EXPECT_EQ(*cache->store(numberedKey(300), Budget::ofNodes(1000), answerOf(20, 3)), Written::yes);
}

}  // namespace
}  // namespace cachetest
