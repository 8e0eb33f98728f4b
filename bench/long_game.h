// A fixed game of legal moves, the same on every run: the load of a chess
// program that resends the whole game with every move.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace bench {

// `plies` pseudo-randomly chosen legal moves from the starting position, as
// UCI texts.
std::vector<std::string> longGame(std::size_t plies);

}  // namespace bench
