// One line of a search's analysis, as every backend that relays one hands
// it on, and its "info" line. Field names follow the service's JSON
// members, which carry these lines as they are.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/output/line_writer.h"
#include "engine/search/search_writers.h"

namespace engine {

struct AnalysisScore {
  std::string Type;  // a UCI score type such as cp or mate
  std::int64_t Value = 0;
};

struct AnalysisLine {
  std::int64_t Depth = 0;
  std::int64_t MultiPV = 0;  // the line's rank
  std::int64_t Nodes = 0;
  AnalysisScore Score;
  std::vector<std::string> PV;  // UCI move texts
};

// The "info depth ... time ... pv ..." line of `line`, `elapsed` after the
// search's go line was read; its score type and pv are outside texts, which
// pass through lineText (a key the program held never shows).
std::string infoLine(const AnalysisLine& line, std::chrono::nanoseconds elapsed);

// Adds the info line of `line` to `batch`; the first move of its pv is handed
// to `best`, which makes it the best move so far by the rule of BestSoFar.
void relayLine(const AnalysisLine& line, std::chrono::nanoseconds elapsed, output::LineBatch& batch,
               BestMoveSink& best);

}  // namespace engine
