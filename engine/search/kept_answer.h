// What the analysis cache keeps of a search's answer, and whether what it
// gives back may be shown. Only a sound answer is kept: its best move and
// the first move of each of its lines legal in the position, so that the
// cache never answers every later search of the position with a move that
// cannot be played. Its texts are kept as the search's lines showed them, so
// that a key, a control character or a text past the bound of outside texts
// never reaches the file, and no more lines than the search asked for: an
// answer takes a few kilobytes at most (lines up to MultiPV, each pv and
// score type at most 900 bytes). What comes back from the file, which other
// programs may change, passes the same checks before it is shown.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "chess/position.h"
#include "engine/analysis/analysis_line.h"
#include "engine/analysis/fixed_answer.h"

namespace engine {

// The service's answer to a fixed-budget search for `lines` lines in
// `position` as the cache keeps it, its best move the one the search gave
// (the answer's, else its lines'); nullopt when it is not sound. An answer
// of more lines than asked keeps the last line of each rank from 1 to
// `lines`, by rank.
std::optional<FixedAnswer> keptAnswer(const FixedAnswer& answer, const chess::Position& position,
                                             std::int64_t lines);
// An analysis's deepest complete set of lines as the cache keeps it; nullopt
// when it is not sound.
std::optional<std::vector<AnalysisLine>> keptLines(const std::vector<AnalysisLine>& lines,
                                                        const chess::Position& position);

// Whether an answer or lines the cache gave back for a search of `lines`
// lines in `position` may be shown: sound, no more lines than asked, and
// every text passing the output rules (passesOutputRules).
bool soundAnswer(const FixedAnswer& answer, const chess::Position& position, std::int64_t lines);
bool soundLines(const std::vector<AnalysisLine>& kept, const chess::Position& position, std::int64_t lines);

}  // namespace engine
