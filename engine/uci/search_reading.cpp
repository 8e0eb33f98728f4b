/*
 * Gathers what a search needs into one value, so that later setting changes do not reach a search
 * already read.
 */
#include "engine/uci/search_reading.h"

#include <utility>

#include "engine/search/clock_budget.h"
#include "engine/settings/settings_table.h"

namespace engine {

using namespace settings;

ServiceAccess serviceAccess(const SettingValues& settings) {
  return {settings.get(kBaseUrl), settings.get(kApiKey)};
}

SearchReading readSearch(const SettingValues& settings, std::shared_ptr<const Game> game, const GoLimits& limits,
                         platform::Clock::time_point goRead) {
  // `game` is moved from here, so the code below must go through `reading.game`. The clock stays
  // nullopt unless UseClock is on.
  SearchReading reading{serviceAccess(settings), settings.get(kMultiPV), std::move(game), std::nullopt,
                        settings.get(kFallbackEngine), settings.get(kAnalysisCache)};
  if (settings.get(kUseClock)) {
    reading.clock = searchClock(limits, reading.game->position.whiteToMove(), settings.get(kMoveOverhead), goRead);
  }
  return reading;
}

}  // namespace engine
