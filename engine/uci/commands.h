// The UCI commands: one input line at a time, as the command loop reads them.
#pragma once

#include <string_view>

#include "engine/search/engine.h"
#include "engine/search/search_frame.h"
#include "engine/service/credits.h"

namespace engine {

// Handles one input line; false when the program is to end ("quit"). A new
// key's balance is fetched through `balances`, beside the command loop.
bool handleCommand(Engine& engine, SearchFrame& searches, service::BalanceFetches& balances,
                   std::string_view line);

}  // namespace engine
