// Turning a "position" command into a new game.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "chess/position.h"

namespace engine {

// Builds the game a "position" command asks for; `words` start with
// "position". A rejected FEN gives the starting position, and the move list
// ends at the first move that cannot be played.
std::shared_ptr<const chess::Position> applyPosition(const std::vector<std::string_view>& words);

}  // namespace engine
