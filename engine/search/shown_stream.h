// The lines of a go infinite as the chess program is shown them: the lines
// the analysis cache holds for the position first, then the stream's, of
// which a line shallower than those kept is neither written nor taken as
// the best move, so that the analysis on screen never goes back in depth.
// With a cache, the stream's deepest complete set of lines is followed, to
// be kept once the stream is over.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "chess/position.h"
#include "engine/cache/deepest_lines.h"
#include "engine/output/line_writer.h"
#include "engine/analysis/analysis_line.h"
#include "engine/search/search_backend.h"
#include "engine/search/search_writers.h"

namespace engine {

class ShownStream final : public StreamedLines {
 public:
  // The best moves go to `best`, which must outlive this.
  explicit ShownStream(BestMoveSink& best) : best_(best) {}

  // Writes `kept`, the cache's deepest lines (none: nothing to show), to
  // `batch` as lines `elapsed` after the go line, as lines of the search
  // (the best line's first move becomes the best move); the stream's lines
  // shallower than these are held back from now on.
  void showKept(const std::vector<AnalysisLine>& kept, std::chrono::nanoseconds elapsed,
                output::LineBatch& batch);
  // Follows the stream's lines for its deepest complete set of `lines`
  // lines in `position`.
  void followDeepest(const chess::Position& position, std::int64_t lines) { deepest_.emplace(position, lines); }
  // The deepest complete set of the stream's lines so far; none when not
  // followed.
  std::vector<AnalysisLine> deepest() const;

  void add(const AnalysisLine& line, std::chrono::nanoseconds elapsed, output::LineBatch& batch) override;

 private:
  BestMoveSink& best_;
  std::int64_t shownDepth_ = 0;  // the depth of the lines shown from the cache
  std::optional<cache::DeepestLines> deepest_;
};

}  // namespace engine
