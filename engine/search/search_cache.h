// The analysis cache as searches find it: the file the path setting names,
// opened by the first search that needs it (on its search task, never on
// the command loop), kept for the searches after it and let go when the
// setting changes. A file that cannot be opened or used is reported by one
// search per path setting; the searches after it go on without a cache
// until the setting changes. A file that another program held too long
// (busy) is neither: the search goes on without it and the next one tries
// again.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "engine/cache/analysis_cache.h"
#include "engine/cache/cache_error.h"

namespace engine {

class SearchCache {
 public:
  // The cache at `path`, not empty, from a search task: the one held, or
  // the file opened now; null when the file could not be used before. The
  // error when it cannot be opened now, found by this search first: the
  // search reports it.
  cache::CacheResult<std::shared_ptr<cache::AnalysisCache>> find(const std::string& path);

  // `cache`, found by a search, failed (not busy): no search uses it again
  // until the setting changes. True when this is the setting's first
  // failure, which the search reports.
  bool failed(const std::shared_ptr<cache::AnalysisCache>& cache);

  // On the command loop, at start-up and after each setoption of the path
  // (the same path too): the file held is let go, closed once the search
  // using it is over, and a file that could not be used is tried again.
  void pathChanged();

 private:
  // Each field below is read and written only while `mu_` is held. The file
  // is opened without it, so that the command loop never waits for an open.
  std::mutex mu_;
  std::uint64_t settings_ = 0;  // pathChanged calls so far
  std::string path_;            // of `held_`, or of the file that could not be used
  std::shared_ptr<cache::AnalysisCache> held_;
  bool unusable_ = false;  // the file at `path_` could not be used
};

}  // namespace engine
