// The commands that hand a search to a local UCI engine, built from what the
// program accepted (the game, the parsed limits) rather than from the chess
// program's text: nothing from outside reaches the engine unchecked, and it
// searches exactly the position that "d" shows.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "engine/search/game_position.h"
#include "engine/search/go_limits.h"

namespace engine::local {

// The least remaining time the engine is told the side to move has: a clock
// already run down by the time spent before the engine took over still asks
// for a move, at once.
constexpr std::chrono::milliseconds kLeastRemaining{1};

// "position startpos" or "position fen <the first position>", then "moves"
// and the moves played, when there are any.
std::string positionCommand(const Game& game);

// Why `game` is not to be sent to an engine, or nullopt when it can be: its
// first position must be one that a game can reach
// (chess::Position::flawForEngines); the legal moves played from it keep it so.
std::optional<std::string> flawForEngines(const Game& game);

// The "go" command for `limits`, with the side to move's remaining time
// reduced by `spent`, the time the search has taken so far (never below
// kLeastRemaining), and the clock otherwise as the program's own budget
// reads it (readClock). "go infinite" alone for an infinite search. A depth,
// movetime or mate below 1 is left out, as is a nodes value that was not
// given; one given below 1 asks for kDefaultNodes, as the service would
// (OwnBudget::nodesAsked). A search the engine would otherwise never end
// (no depth, nodes, movetime, mate or time for the side to move) gets
// "nodes" kDefaultNodes.
std::string goCommand(const GoLimits& limits, bool whiteToMove, std::chrono::milliseconds spent);

// "setoption name MultiPV value <lines>".
std::string multiPVCommand(std::int64_t lines);

}  // namespace engine::local
