#include "engine/search/game_position.h"

#include <utility>

namespace engine {

std::shared_ptr<const Game> newGame() { return std::make_shared<const Game>(Game{chess::Position::start(), {}, {}}); }

std::shared_ptr<const Game> gameFrom(const std::optional<std::string>& fen, std::span<const std::string_view> moves) {
  Game game{chess::Position::start(), {}, {}};
  if (fen) {
    if (auto parsed = chess::Position::fromFen(*fen)) {
      game.position = std::move(*parsed);
      // Rendered from what was accepted, so that it holds nothing the chess
      // rules did not read.
      game.firstFen = game.position.fen();
    }
  }
  for (const std::string_view move : moves) {
    if (!game.position.play(move)) break;
    game.moves.emplace_back(move);
  }
  return std::make_shared<const Game>(std::move(game));
}

}  // namespace engine
