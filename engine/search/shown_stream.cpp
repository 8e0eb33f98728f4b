/*
 * Passes analysis lines to the batch and the best-move sink; showKept must run before add for its
 * depth to hold back shallower lines.
 */
#include "engine/search/shown_stream.h"

#include "engine/search/info_lines.h"

namespace engine {

void ShownStream::showKept(const std::vector<AnalysisLine>& kept, std::chrono::nanoseconds elapsed,
                           output::LineBatch& batch) {
  if (kept.empty()) return;
  for (const auto& line : kept) relayLine(line, elapsed, batch, best_);
  shownDepth_ = depthOfAll(kept);
}

std::vector<AnalysisLine> ShownStream::deepest() const {
  return deepest_ ? deepest_->deepest() : std::vector<AnalysisLine>{};
}

void ShownStream::add(const AnalysisLine& line, std::chrono::nanoseconds elapsed, output::LineBatch& batch) {
  // Comes before the depth check, so lines held back are still followed.
  if (deepest_) deepest_->add(line);
  // With shownDepth_ at 20, depth 19 stops here and depth 20 passes.
  if (line.Depth < shownDepth_) return;
  relayLine(line, elapsed, batch, best_);
}

}  // namespace engine
