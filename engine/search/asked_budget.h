// What a fixed-budget search asks the service for, decided once when it
// begins: the analysis cache is looked up with it, the request carries it,
// and the answer is kept in the cache under it.
#pragma once

#include <cstdint>
#include <optional>

#include "engine/analysis/budget.h"
#include "engine/search/clock_budget.h"
#include "engine/search/search_order.h"

namespace engine {

struct AskedBudget {
  Budget budget;
  // Set when the move time comes from the chess program's clock, with the
  // deadline of its answer.
  std::optional<ClockBudget> clock;
};

// The budget of `order`: the clock's move time for a search budgeted by the
// clock (given the service's measured delay, engine/search/clock_budget.h),
// else the go's own move time, else its node count (kDefaultNodes when it
// gives none), with its depth when it gives one.
AskedBudget askedBudget(const SearchOrder& order, std::int64_t serviceDelay);

}  // namespace engine
