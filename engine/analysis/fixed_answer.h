// The answer of a fixed-budget search: the service's, as it sent it, and
// the analysis cache's, as it kept it.
#pragma once

#include <string>
#include <vector>

#include "engine/analysis/analysis_line.h"

namespace engine {

struct FixedAnswer {
  std::vector<AnalysisLine> lines;
  std::string bestMove;
  std::string engine;  // the service's name for the engine that analysed

  bool operator==(const FixedAnswer&) const = default;
};

}  // namespace engine
