// The UCI commands: one input line at a time, as the command loop reads them.
#pragma once

#include <string_view>

#include "engine/engine.h"
#include "engine/search_frame.h"

namespace engine {

// Handles one input line; false when the program is to end ("quit").
bool handleCommand(Engine& engine, SearchFrame& searches, std::string_view line);

}  // namespace engine
