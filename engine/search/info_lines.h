// The "info" lines of a search's analysis, as every backend that relays
// lines writes them, and the answer of a fixed-budget search shown.
#pragma once

#include <chrono>
#include <string>

#include "engine/analysis/analysis_line.h"
#include "engine/analysis/fixed_answer.h"
#include "engine/output/line_writer.h"
#include "engine/search/search_writers.h"

namespace engine {

// The "info depth ... time ... pv ..." line of `line`, `elapsed` after the
// search's go line was read; its score type and pv are outside texts, which
// pass through lineText (a key the program held never shows).
std::string infoLine(const AnalysisLine& line, std::chrono::nanoseconds elapsed);

// Adds the info line of `line` to `batch`; the first move of its pv is handed
// to `best`, which makes it the best move so far by the rule of BestSoFar.
void relayLine(const AnalysisLine& line, std::chrono::nanoseconds elapsed, output::LineBatch& batch,
               BestMoveSink& best);

// Adds the lines of `answer` to `batch` as relayLine does, and names its
// best move, if it has one, to `best`: the service's answer and the one the
// analysis cache kept are shown alike.
void showAnswer(const FixedAnswer& answer, std::chrono::nanoseconds elapsed, output::LineBatch& batch,
                BestMoveSink& best);

}  // namespace engine
