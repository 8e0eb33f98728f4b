// One line of a search's analysis, as the service sends it, the analysis
// cache keeps it and the chess program is shown it, and the depth a set of
// such lines reaches. Field names follow the service's JSON members, which
// carry these lines as they are.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace engine {

struct AnalysisScore {
  std::string Type;  // a UCI score type such as cp or mate
  std::int64_t Value = 0;

  bool operator==(const AnalysisScore&) const = default;
};

struct AnalysisLine {
  std::int64_t Depth = 0;
  std::int64_t MultiPV = 0;  // the line's rank
  std::int64_t Nodes = 0;
  AnalysisScore Score;
  std::vector<std::string> PV;  // UCI move texts

  bool operator==(const AnalysisLine&) const = default;
};

// The depth every line of `lines` reaches: the least of their depths, 0
// for no lines.
std::int64_t depthOfAll(const std::vector<AnalysisLine>& lines);

}  // namespace engine
