// What the cache tests share: keys, lines and answers to store, a cache file
// in a scratch folder of the test's own, and raw access to that file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/analysis/analysis_line.h"
#include "engine/analysis/budget.h"
#include "engine/analysis/fixed_answer.h"
#include "engine/cache/analysis_cache.h"
#include "engine/cache/cache_key.h"
#include "tests/engine/scratch_folder.h"

struct sqlite3;

namespace cachetest {

using engine::cache::AnalysisCache;
using engine::Budget;
using engine::AnalysisLine;
using engine::cache::CacheKey;
using engine::FixedAnswer;
using Written = engine::cache::AnalysisCache::Written;

inline constexpr const char* kBaseUrl = "https://api.example.test";

// The key of a position given as FEN text.
CacheKey keyOf(const std::string& fen, std::int64_t lines = 1, const std::string& baseUrl = kBaseUrl);
// A key of its own for every number: two kings, the number as halfmove clock.
CacheKey numberedKey(std::int64_t number, const std::string& baseUrl = kBaseUrl);

// A line of `depth` and rank `multipv`, with the moves given (space-separated).
AnalysisLine lineOf(std::int64_t depth, std::int64_t multipv, const std::string& moves = "e2e4 e7e5 g1f3");
// An answer of `count` lines at `depth`, as a service sends one.
FixedAnswer answerOf(std::int64_t depth, std::int64_t count = 1, const std::string& bestMove = "e2e4");

// The test's scratch folder, named after it.
class CacheFolder {
 public:
  CacheFolder();
  std::string path(const std::string& name) const { return folder_.path(name); }

 private:
  enginetest::ScratchFolder folder_;
};

// Opens a cache the test expects to open.
std::unique_ptr<AnalysisCache> openCache(const std::string& path,
                                         std::int64_t maxBytes = AnalysisCache::kDefaultMaxBytes);

// A connection of the test's own to a file, past the cache.
class RawConnection {
 public:
  explicit RawConnection(const std::string& path);
  ~RawConnection();
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  // Runs SQL; the error text, or "" when it ran. The rows are passed over.
  std::string execute(const std::string& sql);
  // The first column of the first row, as text.
  std::string firstValue(const std::string& sql);

 private:
  sqlite3* db_ = nullptr;
};

// Runs SQL on the file through a connection of its own; the error text, or "".
std::string executeRaw(const std::string& path, const std::string& sql);

// Makes a cache of some hundred positions at `path` and closes it, its
// write-ahead log written back into the file.
void makeCache(const std::string& path);

// What SQLite's own check of a file says ("ok" for a sound file).
std::string integrityOf(const std::string& path);

}  // namespace cachetest
