// The cache file stays under its bound: the positions used least recently
// are dropped to make room, and a file written under a larger bound shrinks.
#include <gtest/gtest.h>

#include <filesystem>

#include "cache_test_support.h"

namespace cachetest {
namespace {

constexpr std::int64_t kBound = 256 * 1024;

// Lines as long as a real analysis's, so that the bound is reached soon.
FixedAnswer longAnswer() {
  FixedAnswer answer = answerOf(24, 3);
  for (CachedLine& line : answer.lines) {
    line.pv = {"e2e4", "e7e5", "g1f3", "b8c6", "f1b5", "a7a6", "b5a4", "g8f6", "e1g1", "f8e7", "f1e1", "b7b5"};
  }
  return answer;
}

bool holds(AnalysisCache& cache, const CacheKey& key) {
  const auto found = cache.lookup(key, Budget::ofNodes(1000));
  EXPECT_TRUE(found) << found.error().reason;
  return found && found->has_value();
}

// The file's size once its write-ahead log is written back into it.
std::int64_t checkpointedSize(const std::string& path) {
  EXPECT_EQ(executeRaw(path, "PRAGMA wal_checkpoint(TRUNCATE)"), "");
  return static_cast<std::int64_t>(std::filesystem::file_size(path));
}

TEST(SizeBound, DropsThePositionsUsedLeastRecently) {
  CacheFolder folder;
  const std::string path = folder.path("cache.db");
  const auto cache = openCache(path, kBound);
  ASSERT_TRUE(cache);
  const CacheKey used = numberedKey(0);
  const CacheKey forgotten = numberedKey(1);
  ASSERT_TRUE(*cache->store(used, Budget::ofNodes(1000), longAnswer()));
  ASSERT_TRUE(*cache->store(forgotten, Budget::ofNodes(1000), longAnswer()));

  // Many times what fits, with the first position asked for again and again.
  constexpr std::int64_t kStores = 3000;
  for (std::int64_t number = 2; number < kStores; ++number) {
    ASSERT_TRUE(holds(*cache, used)) << "after " << number << " stores";
    const auto stored = cache->store(numberedKey(number), Budget::ofNodes(1000), longAnswer());
    ASSERT_TRUE(stored) << stored.error().reason;
    ASSERT_LE(static_cast<std::int64_t>(std::filesystem::file_size(path)), kBound) << "after " << number << " stores";
  }
  EXPECT_FALSE(holds(*cache, forgotten));
  EXPECT_FALSE(holds(*cache, numberedKey(2)));
  // The latest stay, and enough of them that the bound is put to use.
  std::int64_t kept = 0;
  for (std::int64_t number = kStores - 1; number >= 2 && holds(*cache, numberedKey(number)); --number) ++kept;
  EXPECT_GE(kept, 200);
  EXPECT_LE(checkpointedSize(path), kBound);
  EXPECT_EQ(integrityOf(path), "ok");
}

TEST(SizeBound, AFileOverASmallerBoundShrinks) {
  CacheFolder folder;
  const std::string path = folder.path("cache.db");
  {
    const auto large = openCache(path, 4 * kBound);
    ASSERT_TRUE(large);
    for (std::int64_t number = 0; number < 2000; ++number) {
      ASSERT_TRUE(*large->store(numberedKey(number), Budget::ofNodes(1000), longAnswer()));
    }
  }
  ASSERT_GT(checkpointedSize(path), 2 * kBound);

  const auto small = openCache(path, kBound);
  ASSERT_TRUE(small);
  ASSERT_TRUE(*small->store(numberedKey(5000), Budget::ofNodes(1000), longAnswer()));
  EXPECT_LE(checkpointedSize(path), kBound);
  EXPECT_TRUE(holds(*small, numberedKey(5000)));
  EXPECT_TRUE(holds(*small, numberedKey(1999)));
  EXPECT_FALSE(holds(*small, numberedKey(0)));
  EXPECT_EQ(integrityOf(path), "ok");
}

}  // namespace
}  // namespace cachetest
