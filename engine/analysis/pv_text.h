// A pv as one text: its moves separated by single blanks, as an info line
// shows it and the cache file keeps it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace engine {

std::string pvText(const std::vector<std::string>& moves);
// The moves of a pv text, split at each blank (no move for a blank at its
// end). Gives back the moves pvText joined when none is empty or holds a
// blank.
std::vector<std::string> pvMoves(std::string_view text);

}  // namespace engine
