// A cache that cannot be used gives its reason as a value, at once, on
// every call, and a file that is not a cache is left as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "cache_test_support.h"

namespace cachetest {
namespace {

// Reads in binary mode so that the comparison before and after is byte for byte. A file that
// cannot be opened gives an empty string, not an error.
std::string contentOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Replaces whatever the file held. The stream is a temporary, so it is flushed and closed before
// the function returns and the next reader sees the whole content.
void writeFile(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

// Overwrites the file from `offset` to its end with bytes of no meaning.
void scribble(const std::string& path, std::size_t offset) {
  std::string content = contentOf(path);
  // A failed ASSERT leaves only this function, not the test that called it; the test asks
  // HasFatalFailure() for that reason.
  ASSERT_GT(content.size(), offset);
  // The bytes depend only on their position, so each run damages the file in the same way: at 4096
  // the product's low byte is 0, giving 0x5a, and at 4097 it is 7, giving 0x5d.
  for (std::size_t i = offset; i < content.size(); ++i) content[i] = static_cast<char>(0x5a ^ (i * 7));
  writeFile(path, content);
}

// One way for a cache to be unusable. The name becomes part of the test's name, so it must be
// unique and hold only letters and digits.
struct UnusableCase {
  const char* name;
  // Makes what lies at the path; gives the path to open.
  std::function<std::string(const CacheFolder&)> make;
  const char* reason;  // the error's start
  bool leftAsItWas;    // the file's bytes are not changed
};

class UnusableCacheTest : public testing::TestWithParam<UnusableCase> {};

// Builds the case's file, opens it as a cache and collects what each call answers. An opening that
// fails gives one reason; one that succeeds gives four, from both reading and both storing calls,
// and each must start with the expected text.
TEST_P(UnusableCacheTest, GivesItsReasonOnEveryCall) {
  CacheFolder folder;
  const std::string path = GetParam().make(folder);
  if (HasFatalFailure()) return;
  // Taken after the file is made and before the cache opens it, so that a change made by the
  // opening itself is noticed too.
  const std::string before = GetParam().leftAsItWas ? contentOf(path) : "";

  // The error comes at the opening, or at the first call that reads.
  auto opened = AnalysisCache::open(path);
  std::vector<std::string> reasons;
  if (!opened) {
    reasons.push_back(opened.error().reason);
  } else {
    AnalysisCache& cache = **opened;
    const CacheKey key = numberedKey(1);
    const auto found = cache.lookup(key, Budget::ofNodes(1000));
    // A call that succeeds adds a word that none of the expected reasons starts with, so an
    // unexpected success fails the check below.
    reasons.push_back(found ? "found" : found.error().reason);
    const auto lines = cache.deepestLines(key);
    reasons.push_back(lines ? "found" : lines.error().reason);
    const auto stored = cache.store(key, Budget::ofNodes(1000), answerOf(20));
    reasons.push_back(stored ? "stored" : stored.error().reason);
    const auto deeper = cache.storeIfDeeper(key, answerOf(30).lines);
    reasons.push_back(deeper ? "stored" : deeper.error().reason);
  }
  for (const std::string& reason : reasons) {
    // Searching backwards from position 0 can match only at the start, so this is a prefix test:
    // it gives 0 on a match and npos otherwise.
    EXPECT_EQ(reason.rfind(GetParam().reason, 0), 0u) << reason;
  }
  if (GetParam().leftAsItWas) {
    EXPECT_EQ(contentOf(path), before);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Files, UnusableCacheTest,
    testing::Values(
        UnusableCase{"MissingFolder", [](const CacheFolder& folder) { return folder.path("missing/cache.db"); },
                     "unable to open database file", false},
        UnusableCase{"FolderIsAFile",
                     [](const CacheFolder& folder) {
                       // A plain file stands where the path needs a folder, so nothing can be
                       // opened below it.
                       writeFile(folder.path("file"), "text");
                       return folder.path("file/cache.db");
                     },
                     "unable to open database file", false},
        UnusableCase{"PathIsAFolder", [](const CacheFolder& folder) { return folder.path(""); },
                     "the path names no regular file", false},
        UnusableCase{"TextFile",
                     [](const CacheFolder& folder) {
                       std::string text;
                       // 100 lines of 34 bytes make 3400 bytes, longer than SQLite's 100-byte
                       // header, so the file is refused for its content and not for being short.
                       for (int line = 0; line < 100; ++line) text += "position startpos moves e2e4 e7e5\n";
                       writeFile(folder.path("notes.txt"), text);
                       return folder.path("notes.txt");
                     },
                     "file is not a database", true},
        UnusableCase{"AnotherDatabase",
                     [](const CacheFolder& folder) {
                       // A sound SQLite database with a table of its own: SQLite has no complaint,
                       // so the refusal has to come from the cache's own check.
                       const std::string path = folder.path("games.db");
                       EXPECT_EQ(executeRaw(path, "CREATE TABLE game (id INTEGER PRIMARY KEY, pgn TEXT);"
                                                  "INSERT INTO game (pgn) VALUES ('1. e4 e5')"),
                                 "");
                       return path;
                     },
                     "the file is not an analysis cache", true},
        UnusableCase{"AnotherFormat",
                     [](const CacheFolder& folder) {
                       const std::string path = folder.path("cache.db");
                       makeCache(path);
                       // The number written here is the one the expected reason names as the
                       // version.
                       EXPECT_EQ(executeRaw(path, "PRAGMA user_version = 2"), "");
                       return path;
                     },
                     "the file is an analysis cache of another format (version 2)", false},
        UnusableCase{"CorruptHeader",
                     [](const CacheFolder& folder) {
                       // Starts from a real cache and destroys the text at the front by which
                       // SQLite knows its files.
                       const std::string path = folder.path("cache.db");
                       makeCache(path);
                       std::string content = contentOf(path);
                       content.replace(0, 16, "not a database!");
                       writeFile(path, content);
                       return path;
                     },
                     "file is not a database", true},
        UnusableCase{"CorruptPages",
                     [](const CacheFolder& folder) {
                       const std::string path = folder.path("cache.db");
                       makeCache(path);
                       // The first 4096 bytes stay as they were, so the file still passes as a
                       // database and the damage is met only in what follows. That is why the
                       // reason differs from the one for a corrupt header.
                       scribble(path, 4096);
                       return path;
                     },
                     "database disk image is malformed", false}),
    [](const testing::TestParamInfo<UnusableCase>& info) { return info.param.name; });

// A NUL ends a file name for the system: the path up to it would be another
// file, which is neither opened nor made.
TEST(UnusableCache, APathWithANulIsRefusedAndNothingIsMade) {
  CacheFolder folder;
  const std::string cut = folder.path("cache.db");
  // The length is needed: without it the literal would end at its leading NUL and add nothing. The
  // 5 counts the NUL and the four characters of ".bak".
  const auto opened = AnalysisCache::open(cut + std::string("\0.bak", 5));
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().reason, "the path holds a NUL character");
  // The shortened path must not exist, which shows that the text was not cut at the NUL and
  // opened.
  EXPECT_FALSE(std::filesystem::exists(cut));
}

}  // namespace
}  // namespace cachetest
