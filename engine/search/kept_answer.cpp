#include "engine/search/kept_answer.h"

#include <algorithm>
#include <string>
#include <vector>

#include "engine/output/line_text.h"
#include "engine/search/analysis_line.h"

namespace engine {

namespace {

std::vector<std::string> split(const std::string& text) {
  std::vector<std::string> moves;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t blank = std::min(text.find(' ', start), text.size());
    moves.push_back(text.substr(start, blank - start));
    start = blank + 1;
  }
  return moves;
}

}  // namespace

cache::CachedLine keptLine(const cache::CachedLine& line) {
  cache::CachedLine kept = line;
  kept.scoreType = output::lineText(line.scoreType);
  kept.pv = split(output::lineText(pvText(line.pv)));
  return kept;
}

}  // namespace engine
