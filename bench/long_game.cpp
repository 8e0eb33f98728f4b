#include "long_game.h"

#include <cstdint>
#include <random>

#include "chess/position.h"

namespace bench {

std::vector<std::string> longGame(std::size_t plies) {
  // A seed whose game ends early (mate or stalemate) is passed over.
  for (std::uint32_t seed = 1;; ++seed) {
    std::mt19937 random(seed);
    chess::Position position = chess::Position::start();
    std::vector<std::string> game;
    while (game.size() < plies) {
      const std::vector<std::string> legal = position.legalMoves();
      if (legal.empty()) break;
      game.push_back(legal[random() % legal.size()]);
      position.play(game.back());
    }
    if (game.size() == plies) return game;
  }
}

}  // namespace bench
