// One search's use of the analysis cache: the entry of its position, its
// number of lines and its service, read and written through the cache its
// path names. An error of the cache is said once per path setting, in the
// search where it came, and the search goes on as without a cache. Another
// program holding the file is no error: a read it holds back is a miss, and
// a write it holds back is done after the search's bestmove, which never
// waits for it. What the cache did for the search is said by a line of the
// log before the bestmove, and one after it for what it did then.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/analysis/analysis_line.h"
#include "engine/analysis/budget.h"
#include "engine/analysis/fixed_answer.h"
#include "engine/cache/analysis_cache.h"
#include "engine/cache/cache_key.h"
#include "engine/output/line_writer.h"
#include "engine/search/search_cache.h"
#include "engine/search/search_end.h"
#include "engine/search/search_order.h"

namespace engine {

// "info string Quorvik: cannot use the analysis cache: " and the reason.
std::string cacheErrorLine(const std::string& reason);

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
  std::optional<FixedAnswer> lookup(const Budget& budget);
  // Keeps the service's answer to `budget`, if it is sound: at once, or
  // after the bestmove when another program holds the file.
  void store(const Budget& budget, const FixedAnswer& answer);
  // The deepest lines kept for the position; none on a miss. Lines that are
  // not sound are a miss, and are dropped from the file.
  std::vector<AnalysisLine> deepestLines();
  // Keeps an analysis's deepest complete set, if sound and deeper than what
  // is kept, as store does.
  void storeIfDeeper(const std::vector<AnalysisLine>& lines);

  // Once the bestmove is written, on the search task: the write that was
  // put off, waiting for the lock a few milliseconds when `searchWaiting` (a
  // search in line behind this one, on this task, waits for it), else up to
  // AnalysisCache::kPatientWait, while the searches started meanwhile read
  // beside it; given up after that. Then, unless a search waits, the room
  // for what the search stored is made (AnalysisCache::trim).
  void finish(bool searchWaiting);

  // The log's line for what the cache did in the search since the last
  // one; none when it did nothing (always, with no cache set).
  std::optional<std::string> takeLogLine();

 private:
  // A write, with what the log says when it was done or not.
  struct Write {
    std::function<cache::CacheResult<cache::AnalysisCache::Written>(cache::AnalysisCache::WriteWait)> run;
    std::string done;
    std::string notDone;
  };
  // Runs `write` at once, or puts it off until finish when another program
  // holds the file (or a write put off before still waits for it).
  void write(Write write);

  // The cache failed with `error`: said if it is the path setting's first
  // failure; the search goes on without it. A busy file is only noted.
  void fail(const cache::CacheError& error);
  void note(std::string what);

  SearchCache& caches_;
  output::LineWriter& out_;
  std::shared_ptr<cache::AnalysisCache> cache_;
  cache::CacheKey key_;
  std::shared_ptr<const Game> game_;  // its position is searched: a kept answer's moves must be legal there
  std::optional<Write> putOff_;  // until the bestmove is written
  bool stored_ = false;          // something was written, to be made room for
  std::string done_;             // what the cache did, for the log
};

}  // namespace engine
