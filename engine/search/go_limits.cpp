/*
 * Cleans a go line's clock and budget values in copies, leaving the given limits unchanged.
 */
#include "engine/search/go_limits.h"

#include <algorithm>

namespace engine {

GoClock readClock(const GoClock& given) {
  GoClock clock = given;
  for (auto* increment : {&clock.winc, &clock.binc}) {
    // The condition tests presence, not value: -50 becomes 0, absent stays absent.
    if (*increment) *increment = std::max<std::int64_t>(**increment, 0);
  }
  if (clock.movestogo && *clock.movestogo < 1) clock.movestogo.reset();
  return clock;
}

OwnBudget ownBudget(const GoLimits& limits) {
  const auto atLeastOne = [](const std::optional<std::int64_t>& value) {
    // A depth of 0 becomes nullopt, so any() doesn't count it.
    return value && *value >= 1 ? value : std::nullopt;
  };
  return {limits.infinite, atLeastOne(limits.movetime), atLeastOne(limits.depth), atLeastOne(limits.nodes)};
}

}  // namespace engine
