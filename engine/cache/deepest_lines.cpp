#include "engine/cache/deepest_lines.h"

#include <algorithm>

namespace engine::cache {

DeepestLines::DeepestLines(const chess::Position& position, std::int64_t lines)
    : setSize_(std::min(static_cast<std::size_t>(std::max<std::int64_t>(lines, 0)), position.legalMoves().size())) {}

void DeepestLines::add(const CachedLine& line) {
  if (line.pv.empty() || line.multipv < 1 || static_cast<std::uint64_t>(line.multipv) > setSize_) return;
  const std::size_t rank = static_cast<std::size_t>(line.multipv) - 1;
  if (!deepest_.empty()) {
    if (line.depth < deepest_.front().depth) return;
    if (line.depth == deepest_.front().depth) {
      deepest_[rank] = line;
      return;
    }
  }
  auto& set = partial_[line.depth];
  set.resize(setSize_);
  set[rank] = line;
  if (std::any_of(set.begin(), set.end(), [](const auto& slot) { return !slot.has_value(); })) return;

  deepest_.clear();
  for (auto& slot : set) deepest_.push_back(std::move(*slot));
  // Sets at this depth or shallower can never be the deepest again.
  partial_.erase(partial_.begin(), partial_.upper_bound(line.depth));
}

}  // namespace engine::cache
