#include "engine/search/search_cache.h"

#include <utility>

namespace engine {

cache::CacheResult<std::shared_ptr<cache::AnalysisCache>> SearchCache::find(const std::string& path) {
  std::uint64_t setting = 0;
  {
    const std::lock_guard lock(mu_);
    if (path_ == path && (held_ || unusable_)) return held_;
    setting = settings_;
  }
  auto opened = cache::AnalysisCache::open(path);
  std::shared_ptr<cache::AnalysisCache> cache;
  if (opened) cache = std::move(*opened);
  const bool busy = !opened && opened.error().busy;
  const std::lock_guard lock(mu_);
  // A setting that came while the file was opened is for the next search:
  // this one uses what its own path gave, which is not kept. A file another
  // program held is tried again by the next search.
  if (settings_ == setting && !busy) {
    path_ = path;
    held_ = cache;
    unusable_ = !cache;
  }
  if (!opened) return opened.error();
  return cache;
}

bool SearchCache::failed(const std::shared_ptr<cache::AnalysisCache>& cache) {
  const std::lock_guard lock(mu_);
  if (!cache || held_ != cache) return false;
  held_.reset();
  unusable_ = true;
  return true;
}

void SearchCache::pathChanged() {
  const std::lock_guard lock(mu_);
  ++settings_;
  path_.clear();
  held_.reset();
  unusable_ = false;
}

}  // namespace engine
