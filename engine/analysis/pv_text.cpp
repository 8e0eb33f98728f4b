/*
 * Joins moves into one text and splits such a text again.
 */
#include "engine/analysis/pv_text.h"

#include <algorithm>

namespace engine {

std::string pvText(const std::vector<std::string>& moves) {
  std::string text;
  for (const std::string& move : moves) {
    if (!text.empty()) text += ' ';
    text += move;
  }
  return text;
}

std::vector<std::string> pvMoves(std::string_view text) {
  std::vector<std::string> moves;
  std::size_t start = 0;
  while (start < text.size()) {
    // Without a further blank, find gives npos; min turns it into the text's end, so the last move
    // is still taken.
    const std::size_t blank = std::min(text.find(' ', start), text.size());
    moves.emplace_back(text.substr(start, blank - start));
    start = blank + 1;
  }
  return moves;
}

}  // namespace engine
