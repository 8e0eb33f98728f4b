// Follows the lines of an infinite analysis as they stream in and keeps its
// deepest complete set: one line of every rank, all at one depth. Only such
// a set is worth keeping: a set cut off half-way through a depth would show
// fewer lines, or lines of two depths, when it is shown again.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "chess/position.h"
#include "engine/analysis/analysis_line.h"

namespace engine::cache {

class DeepestLines {
 public:
  // The lines asked for (MultiPV) in `position`: a set is complete with that
  // many lines, or with one for each legal move when there are fewer.
  DeepestLines(const chess::Position& position, std::int64_t lines);

  // A line of the stream. Lines without moves, of a rank outside the set or
  // shallower than the deepest complete set are passed over; a line of a
  // rank and depth seen before replaces the earlier one.
  void add(const AnalysisLine& line);

  // The deepest complete set so far, by rank; empty while there is none.
  const std::vector<AnalysisLine>& deepest() const { return deepest_; }

 private:
  std::size_t setSize_;
  std::vector<AnalysisLine> deepest_;
  // Sets still missing lines, by depth, each by rank.
  std::map<std::int64_t, std::vector<std::optional<AnalysisLine>>> partial_;
};

}  // namespace engine::cache
