#include "engine/search/kept_answer.h"

#include <algorithm>
#include <string>

#include "engine/analysis/pv_text.h"
#include "engine/output/line_text.h"
#include "engine/search/best_so_far.h"

namespace engine {

namespace {

// A line as its info line shows it: its score type and pv through lineText
// (keys hidden, control characters blanked, at most 900 bytes), the pv
// split again at its blanks.
AnalysisLine shownLine(const AnalysisLine& line) {
  AnalysisLine kept = line;
  kept.Score.Type = output::lineText(line.Score.Type);
  kept.PV = pvMoves(output::lineText(pvText(line.PV)));
  return kept;
}

class LegalMoves {
 public:
  explicit LegalMoves(const chess::Position& position) : legal_(position.legalMoves()) {}
  bool has(const std::string& move) const { return std::find(legal_.begin(), legal_.end(), move) != legal_.end(); }
  // Whether each line that has moves begins with a legal one.
  bool beginEach(const std::vector<AnalysisLine>& lines) const {
    return std::all_of(lines.begin(), lines.end(),
                       [&](const AnalysisLine& line) { return line.PV.empty() || has(line.PV.front()); });
  }
  // Whether an answer's best move, when it names one, and its lines' first
  // moves are legal.
  bool sound(const FixedAnswer& answer) const {
    return (answer.bestMove.empty() || has(answer.bestMove)) && beginEach(answer.lines);
  }

 private:
  std::vector<std::string> legal_;
};

// Whether there are no more lines than `count`.
bool fitIn(const std::vector<AnalysisLine>& lines, std::int64_t count) {
  return lines.size() <= static_cast<std::uint64_t>(std::max<std::int64_t>(count, 0));
}

// Lines as a search for `count` lines may show them: no more than that, and
// their texts passing the output rules.
bool showable(const std::vector<AnalysisLine>& lines, std::int64_t count) {
  return fitIn(lines, count) &&
         std::all_of(lines.begin(), lines.end(), [](const AnalysisLine& line) {
           return output::passesOutputRules(line.Score.Type) && output::passesOutputRules(pvText(line.PV));
         });
}

// At most `count` of an answer's lines: all of them when there are no more,
// else the last line of each rank from 1 to `count`, by rank.
std::vector<AnalysisLine> boundedLines(std::vector<AnalysisLine> lines, std::int64_t count) {
  if (fitIn(lines, count)) return lines;
  std::vector<AnalysisLine> kept;
  for (std::int64_t rank = 1; rank <= count; ++rank) {
    const auto last = std::find_if(lines.rbegin(), lines.rend(),
                                   [&](const AnalysisLine& line) { return line.MultiPV == rank; });
    if (last != lines.rend()) kept.push_back(std::move(*last));
  }
  return kept;
}

}  // namespace

std::optional<FixedAnswer> keptAnswer(const FixedAnswer& answer, const chess::Position& position,
                                             std::int64_t lines) {
  if (!LegalMoves(position).sound(answer)) return std::nullopt;
  BestSoFar best;
  for (const auto& line : answer.lines) {
    if (!line.PV.empty()) best.lineCame(line.MultiPV, line.PV.front());
  }
  if (!answer.bestMove.empty()) best.named(answer.bestMove);
  FixedAnswer kept{boundedLines(answer.lines, lines), best.move(), output::lineText(answer.engine)};
  for (auto& line : kept.lines) line = shownLine(line);
  return kept;
}

std::optional<std::vector<AnalysisLine>> keptLines(const std::vector<AnalysisLine>& lines,
                                                        const chess::Position& position) {
  if (!LegalMoves(position).beginEach(lines)) return std::nullopt;
  std::vector<AnalysisLine> kept;
  for (const auto& line : lines) kept.push_back(shownLine(line));
  return kept;
}

bool soundAnswer(const FixedAnswer& answer, const chess::Position& position, std::int64_t lines) {
  return LegalMoves(position).sound(answer) && output::passesOutputRules(answer.engine) &&
         showable(answer.lines, lines);
}

bool soundLines(const std::vector<AnalysisLine>& kept, const chess::Position& position, std::int64_t lines) {
  return LegalMoves(position).beginEach(kept) && showable(kept, lines);
}

}  // namespace engine
