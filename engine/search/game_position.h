// The game the chess program set, and making a new one.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "chess/position.h"

namespace engine {

// A game as the program accepted it: the position it started from, the moves
// played since, and the position they lead to. Never changed once stored;
// every "position" and "ucinewgame" makes a new one.
struct Game {
  chess::Position position;        // the current position
  std::string firstFen;            // the first position's FEN as accepted; empty for the standard start
  std::vector<std::string> moves;  // the moves played from it, each as it was accepted
};

// A new game in the standard starting position.
std::shared_ptr<const Game> newGame();

// The game from `fen` (the standard start when there is none) with `moves`
// played from it, as a "position" command asks. A rejected FEN gives the
// starting position, and the move list ends at the first move that cannot
// be played.
std::shared_ptr<const Game> gameFrom(const std::optional<std::string>& fen, std::span<const std::string_view> moves);

}  // namespace engine
