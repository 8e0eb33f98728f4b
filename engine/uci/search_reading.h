// A search's one reading of the settings and the game, taken on the command
// loop when its go is accepted.
#pragma once

#include <memory>

#include "engine/search/game_position.h"
#include "engine/search/go_limits.h"
#include "engine/search/search_order.h"
#include "engine/settings/setting_values.h"
#include "platform/cancel_signal.h"

namespace engine {

// The service's base URL and key among `settings`.
ServiceAccess serviceAccess(const settings::SettingValues& settings);

// What the search of a go with `limits`, read at `goRead`, works from: the
// service's access, the lines, `game`, the clock it is budgeted by (with
// budgets from the clock on, and a go that brings no budget of its own) and
// the local engine's and the analysis cache's paths.
SearchReading readSearch(const settings::SettingValues& settings, std::shared_ptr<const Game> game,
                         const GoLimits& limits, platform::Clock::time_point goRead);

}  // namespace engine
