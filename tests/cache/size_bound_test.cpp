// The cache file stays under its bound: after stores, the positions used
// least recently are dropped to make room for them, in proportion to what
// they added, and a file written under a larger bound shrinks.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>

#include "cache_test_support.h"

namespace cachetest {
namespace {

constexpr std::int64_t kBound = 256 * 1024;

// Lines as long as a real analysis's, so that the bound is reached soon.
FixedAnswer longAnswer() {
  FixedAnswer answer = answerOf(24, 3);
  for (AnalysisLine& line : answer.lines) {
    line.PV = {"e2e4", "e7e5", "g1f3", "b8c6", "f1b5", "a7a6", "b5a4", "g8f6", "e1g1", "f8e7", "f1e1", "b7b5"};
  }
  return answer;
}

// The largest answer the program keeps: five lines of 900 bytes.
FixedAnswer largestAnswer() {
  FixedAnswer answer = answerOf(30, 5);
  for (AnalysisLine& line : answer.lines) line.PV.assign(180, "a2a3");
  return answer;
}

bool holds(AnalysisCache& cache, const CacheKey& key) {
  const auto found = cache.lookup(key, Budget::ofNodes(1000));
  EXPECT_TRUE(found) << found.error().reason;
  return found && found->has_value();
}

std::int64_t fileSize(const std::string& path) { return static_cast<std::int64_t>(std::filesystem::file_size(path)); }

// The file's size once its write-ahead log is written back into it.
std::int64_t checkpointedSize(const std::string& path) {
  EXPECT_EQ(executeRaw(path, "PRAGMA wal_checkpoint(TRUNCATE)"), "");
  return fileSize(path);
}

std::int64_t positionsIn(const std::string& path) {
  return std::stoll(RawConnection(path).firstValue("SELECT count(*) FROM position"));
}

// Stores `answer` for `key` and makes room for it, as a search does; the
// positions dropped.
std::int64_t storeAndTrim(AnalysisCache& cache, const CacheKey& key, const FixedAnswer& answer) {
  const auto stored = cache.store(key, Budget::ofNodes(1000), answer);
  EXPECT_TRUE(stored && *stored == Written::yes) << (stored ? "not stored" : stored.error().reason);
  const auto trimmed = cache.trim();
  EXPECT_TRUE(trimmed) << trimmed.error().reason;
  return trimmed ? *trimmed : 0;
}

TEST(SizeBound, DropsThePositionsUsedLeastRecently) {
  CacheFolder folder;
  const std::string path = folder.path("cache.db");
  const auto cache = openCache(path, kBound);
  ASSERT_TRUE(cache);
  const CacheKey used = numberedKey(0);
  const CacheKey forgotten = numberedKey(1);
  storeAndTrim(*cache, used, longAnswer());
  storeAndTrim(*cache, forgotten, longAnswer());

  // Many times what fits, with the first position asked for again and again.
  constexpr std::int64_t kStores = 3000;
  for (std::int64_t number = 2; number < kStores; ++number) {
    ASSERT_TRUE(holds(*cache, used)) << "after " << number << " stores";
    storeAndTrim(*cache, numberedKey(number), longAnswer());
    ASSERT_LE(fileSize(path), kBound) << "after " << number << " stores";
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

// A cache near its bound, used for a while (its positions' last uses spread
// over the file), drops about what its new entries need, however large the
// answer, store after store: never more than a page or two's worth at once,
// and the room its drops leave inside the file's pages is filled again.
TEST(SizeBound, AWellUsedCacheNearItsBoundDropsInProportion) {
  CacheFolder folder;
  const std::string path = folder.path("cache.db");
  constexpr std::int64_t kLargerBound = 4 * kBound;  // so that a page is a small part of it
  const auto cache = openCache(path, kLargerBound);
  ASSERT_TRUE(cache);
  // Filled until the stores are made room for.
  std::int64_t number = 0;
  while (storeAndTrim(*cache, numberedKey(number++), longAnswer()) == 0 && !HasFailure()) {
  }
  std::mt19937 random(7);
  for (std::int64_t use = 0; use < 2 * number; ++use) holds(*cache, numberedKey(random() % number));
  const std::int64_t full = positionsIn(path);

  // The largest answer takes the room of about ten long ones.
  EXPECT_LE(storeAndTrim(*cache, numberedKey(number++), largestAnswer()), 12);
  std::int64_t mostDropped = 0;
  for (int store = 0; store < 2000; ++store) {
    holds(*cache, numberedKey(random() % number));
    mostDropped = std::max(mostDropped, storeAndTrim(*cache, numberedKey(number++), longAnswer()));
    ASSERT_LE(fileSize(path), kLargerBound) << "after " << store << " stores";
  }
  EXPECT_LE(mostDropped, 12);
  EXPECT_GE(positionsIn(path), full - full / 20) << "the cache shrank";
  EXPECT_LE(checkpointedSize(path), kLargerBound);
  EXPECT_EQ(integrityOf(path), "ok");
}

TEST(SizeBound, AFileOverASmallerBoundShrinks) {
  CacheFolder folder;
  const std::string path = folder.path("cache.db");
  {
    const auto large = openCache(path, 4 * kBound);
    ASSERT_TRUE(large);
    for (std::int64_t number = 0; number < 2000; ++number) {
      storeAndTrim(*large, numberedKey(number), longAnswer());
    }
  }
  ASSERT_GT(checkpointedSize(path), 2 * kBound);

  const auto small = openCache(path, kBound);
  ASSERT_TRUE(small);
  storeAndTrim(*small, numberedKey(5000), longAnswer());
  EXPECT_LE(checkpointedSize(path), kBound);
  EXPECT_TRUE(holds(*small, numberedKey(5000)));
  EXPECT_TRUE(holds(*small, numberedKey(1999)));
  EXPECT_FALSE(holds(*small, numberedKey(0)));
  EXPECT_EQ(integrityOf(path), "ok");
}

}  // namespace
}  // namespace cachetest
