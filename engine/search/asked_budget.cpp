#include "engine/search/asked_budget.h"

namespace engine {

AskedBudget askedBudget(const SearchOrder& order, std::int64_t serviceDelay) {
  AskedBudget budget;
  if (order.reading.clock) {
    budget.clock = order.reading.clock->budget(serviceDelay);
    budget.movetime = budget.clock->movetime;
  } else if (const auto own = ownBudget(order.limits); own.movetime) {
    budget.movetime = own.movetime;
  } else {
    budget.nodes = own.nodesAsked();
    budget.depth = own.depth;
  }
  return budget;
}

}  // namespace engine
