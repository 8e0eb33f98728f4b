/*
 * Turns a search order into one budget, taking the first present of clock, movetime and depth,
 * else nodes; only a clock also returns its ClockBudget.
 */
#include "engine/search/asked_budget.h"

namespace engine {

AskedBudget askedBudget(const SearchOrder& order, std::int64_t serviceDelay) {
  if (order.reading.clock) {
    // serviceDelay counts only here; the order's own limits ignore it.
    const ClockBudget clock = order.reading.clock->budget(serviceDelay);
    return {Budget::ofMovetime(clock.movetime), clock};
  }
  const auto own = ownBudget(order.limits);
  if (own.movetime) return {Budget::ofMovetime(*own.movetime), std::nullopt};
  if (own.depth) return {Budget::ofDepth(*own.depth, own.nodesAsked()), std::nullopt};
  return {Budget::ofNodes(own.nodesAsked()), std::nullopt};
}

}  // namespace engine
