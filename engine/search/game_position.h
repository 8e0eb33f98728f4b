// The game the chess program set, and turning a "position" command into a
// new one.
#pragma once

#include <memory>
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

// Builds the game a "position" command asks for; `words` start with
// "position". A rejected FEN gives the starting position, and the move list
// ends at the first move that cannot be played.
std::shared_ptr<const Game> applyPosition(const std::vector<std::string_view>& words);

}  // namespace engine
