#include "engine/search/info_lines.h"

#include "engine/analysis/pv_text.h"
#include "engine/output/line_text.h"

namespace engine {

std::string infoLine(const AnalysisLine& line, std::chrono::nanoseconds elapsed) {
  // The cut may fall inside a move, but never inside a character.
  // Whole milliseconds, as chess programs show the time of a line.
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
  return "info depth " + std::to_string(line.Depth) + " multipv " + std::to_string(line.MultiPV) + " score " +
         output::lineText(line.Score.Type) + ' ' + std::to_string(line.Score.Value) + " nodes " +
         std::to_string(line.Nodes) + " time " + std::to_string(ms < 0 ? 0 : ms) + " pv " +
         output::lineText(pvText(line.PV));
}

void relayLine(const AnalysisLine& line, std::chrono::nanoseconds elapsed, output::LineBatch& batch,
               BestMoveSink& best) {
  if (!line.PV.empty()) best.lineCame(line.MultiPV, line.PV.front());
  batch.add(infoLine(line, elapsed));
}

void showAnswer(const FixedAnswer& answer, std::chrono::nanoseconds elapsed, output::LineBatch& batch,
                BestMoveSink& best) {
  for (const auto& line : answer.lines) relayLine(line, elapsed, batch, best);
  if (!answer.bestMove.empty()) best.setBestMove(answer.bestMove);
}

}  // namespace engine
