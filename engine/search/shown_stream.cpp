#include "engine/search/shown_stream.h"

#include <algorithm>

#include "engine/search/cache_visit.h"

namespace engine {

void ShownStream::showKept(const std::vector<cache::CachedLine>& kept, std::chrono::nanoseconds elapsed,
                           output::LineBatch& batch) {
  if (kept.empty()) return;
  for (const auto& line : kept) relayLine(analysisLine(line), elapsed, batch, best_);
  shownDepth_ = std::min_element(kept.begin(), kept.end(), [](const auto& a, const auto& b) {
                  return a.depth < b.depth;
                })->depth;
}

std::vector<cache::CachedLine> ShownStream::deepest() const {
  return deepest_ ? deepest_->deepest() : std::vector<cache::CachedLine>{};
}

void ShownStream::add(const AnalysisLine& line, std::chrono::nanoseconds elapsed, output::LineBatch& batch) {
  if (deepest_) deepest_->add(cachedLine(line));
  if (line.Depth < shownDepth_) return;
  relayLine(line, elapsed, batch, best_);
}

}  // namespace engine
