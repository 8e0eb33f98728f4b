/*
 * Finds the depth of the shallowest line: 12, 11 and 12 give 11.
 */
#include "engine/analysis/analysis_line.h"

#include <algorithm>

namespace engine {

std::int64_t depthOfAll(const std::vector<AnalysisLine>& lines) {
  // For an empty list min_element returns end(), which must not be dereferenced.
  if (lines.empty()) return 0;
  return std::min_element(lines.begin(), lines.end(), [](const AnalysisLine& a, const AnalysisLine& b) {
           return a.Depth < b.Depth;
         })->Depth;
}

}  // namespace engine
