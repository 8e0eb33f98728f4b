#include "engine/search/game_position.h"

#include <utility>

namespace engine {

namespace {

constexpr std::size_t kMaxFenWords = 6;

}  // namespace

std::shared_ptr<const Game> newGame() { return std::make_shared<const Game>(Game{chess::Position::start(), {}, {}}); }

std::shared_ptr<const Game> applyPosition(const std::vector<std::string_view>& words) {
  std::string fen;
  bool hasFen = false;
  std::size_t movesAt = words.size();  // no move list unless a place is found

  if (words.size() >= 2 && words[1] == "startpos") {
    movesAt = 2;
  } else if (words.size() >= 3 && words[1] == "fen") {
    std::size_t i = 2;
    while (i < words.size() && i < 2 + kMaxFenWords && words[i] != "moves") {
      if (i > 2) fen.push_back(' ');
      fen += words[i];
      ++i;
    }
    hasFen = true;
    movesAt = i;
  }

  Game game{chess::Position::start(), {}, {}};
  if (hasFen) {
    if (auto parsed = chess::Position::fromFen(fen)) {
      game.position = std::move(*parsed);
      // Rendered from what was accepted, so that it holds nothing the chess
      // rules did not read.
      game.firstFen = game.position.fen();
    }
  }
  if (movesAt < words.size() && words[movesAt] == "moves") {
    for (std::size_t i = movesAt + 1; i < words.size(); ++i) {
      if (!game.position.play(words[i])) break;
      game.moves.emplace_back(words[i]);
    }
  }
  return std::make_shared<const Game>(std::move(game));
}

}  // namespace engine
