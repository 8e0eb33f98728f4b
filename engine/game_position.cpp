/*
 * Builds a position from a command's words: the start position or a FEN, then the listed moves.
 * Bad input gives no error: an unparsable FEN leaves the start position, and the first refused
 * move ends the list, keeping those before it.
 */
#include "engine/game_position.h"

#include <string>

namespace engine {

namespace {

constexpr std::size_t kMaxFenWords = 6;

}  // namespace

std::shared_ptr<const chess::Position> applyPosition(const std::vector<std::string_view>& words) {
  std::string fen;
  bool hasFen = false;
  std::size_t movesAt = words.size();  // no move list unless a place is found

  if (words.size() >= 2 && words[1] == "startpos") {
    movesAt = 2;
  } else if (words.size() >= 3 && words[1] == "fen") {
    std::size_t i = 2;
    // A shorter FEN stops at "moves": with four FEN words, i ends at 6.
    while (i < words.size() && i < 2 + kMaxFenWords && words[i] != "moves") {
      if (i > 2) fen.push_back(' ');
      fen += words[i];
      ++i;
    }
    hasFen = true;
    movesAt = i;
  }

  auto position = std::make_shared<chess::Position>(chess::Position::start());
  if (hasFen) {
    if (auto parsed = chess::Position::fromFen(fen)) *position = std::move(*parsed);
  }
  if (movesAt < words.size() && words[movesAt] == "moves") {
    for (std::size_t i = movesAt + 1; i < words.size(); ++i) {
      if (!position->play(words[i])) break;
    }
  }
  return position;
}

}  // namespace engine
