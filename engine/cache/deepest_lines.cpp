/*
 * Gathers streamed lines by depth until every rank is filled, then moves that set to deepest_,
 * where later lines of its depth overwrite their rank.
 */
#include "engine/cache/deepest_lines.h"

#include <algorithm>

namespace engine::cache {

// Five lines asked with three legal moves make a set of three; a size of 0 makes add pass over
// every line.
DeepestLines::DeepestLines(const chess::Position& position, std::int64_t lines)
    : setSize_(std::min(static_cast<std::size_t>(std::max<std::int64_t>(lines, 0)), position.legalMoves().size())) {}

void DeepestLines::add(const AnalysisLine& line) {
  if (line.PV.empty() || line.MultiPV < 1 || static_cast<std::uint64_t>(line.MultiPV) > setSize_) return;
  const std::size_t rank = static_cast<std::size_t>(line.MultiPV) - 1;
  if (!deepest_.empty()) {
    if (line.Depth < deepest_.front().Depth) return;
    if (line.Depth == deepest_.front().Depth) {
      deepest_[rank] = line;
      return;
    }
  }
  // Depths fill independently: 20 may complete while 19 still lacks a rank.
  auto& set = partial_[line.Depth];
  set.resize(setSize_);
  set[rank] = line;
  if (std::any_of(set.begin(), set.end(), [](const auto& slot) { return !slot.has_value(); })) return;

  deepest_.clear();
  for (auto& slot : set) deepest_.push_back(std::move(*slot));
  // Sets at this depth or shallower can never be the deepest again.
  partial_.erase(partial_.begin(), partial_.upper_bound(line.Depth));
}

}  // namespace engine::cache
