// One search's use of the analysis cache: the entry of its position, its
// number of lines and its service, read and written through the cache its
// path names. An error of the cache is said once per path setting, in the
// search where it came, and the search goes on as without a cache. What the
// cache did for the search is said by one line of the log.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/cache/analysis_cache.h"
#include "engine/cache/cache_key.h"
#include "engine/cache/cached_analysis.h"
#include "engine/output/line_writer.h"
#include "engine/search/analysis_line.h"
#include "engine/search/asked_budget.h"
#include "engine/search/search_cache.h"
#include "engine/search/search_end.h"
#include "engine/search/search_order.h"

namespace engine {

// "info string Quorvik: cannot use the analysis cache: " and the reason.
std::string cacheErrorLine(const std::string& reason);

// The program's analysis line and the cache's record of it.
cache::CachedLine cachedLine(const AnalysisLine& line);
AnalysisLine analysisLine(const cache::CachedLine& line);

class CacheVisit {
 public:
  // For the search of `order`: the cache its path names, found (opened if
  // need be) on the search task when it has a path and an API key; a file
  // that cannot be opened is reported to `out`. Both must outlive the visit.
  CacheVisit(SearchCache& caches, const SearchOrder& order, output::LineWriter& out);

  // Whether the search uses a cache.
  bool used() const { return cache_ != nullptr; }

  // The answer kept for `budget`; nullopt on a miss. A kept answer that is
  // not sound (kept_answer.h) is a miss, and is dropped from the file.
  std::optional<cache::FixedAnswer> lookup(const AskedBudget& budget);
  // Keeps the service's answer to `budget`, if it is sound.
  void store(const AskedBudget& budget, const ServiceAnswer& answer);
  // The deepest lines kept for the position; none on a miss. Lines that are
  // not sound are a miss, and are dropped from the file.
  std::vector<cache::CachedLine> deepestLines();
  // Keeps an analysis's deepest complete set, if sound and deeper than what
  // is kept.
  void storeIfDeeper(const std::vector<cache::CachedLine>& lines);

  // The log's line for what the cache did in the search; none when no cache
  // is set.
  std::optional<std::string> logLine() const;

 private:
  // The cache failed with `error`: said if it is the path setting's first
  // failure; the search goes on without it.
  void fail(const cache::CacheError& error);
  void note(std::string what);

  SearchCache& caches_;
  output::LineWriter& out_;
  std::shared_ptr<cache::AnalysisCache> cache_;
  cache::CacheKey key_;
  std::shared_ptr<const Game> game_;  // its position is searched: a kept answer's moves must be legal there
  std::string done_;  // what the cache did, for the log
};

}  // namespace engine
