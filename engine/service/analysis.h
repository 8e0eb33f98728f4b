// Fixed-budget analysis: one request answered with all lines at once.
#pragma once

#include <chrono>
#include <optional>

#include "engine/search/asked_budget.h"
#include "engine/search/clock_budget.h"
#include "engine/search/search_end.h"
#include "engine/search/search_order.h"
#include "engine/search/search_writers.h"
#include "engine/service/credits.h"
#include "engine/service/service_delay.h"

namespace engine::service {

// The body of a "go" without "infinite", asking for `budget`. Writes the
// analysis lines (their time counted from the go line), the credit line and
// the engine-and-charge line, and sets the best move so far; returns
// Completed with the answer, Stopped, or the failure. A budget from the
// clock gives the request up at its deadline: deadlinePassed, with the
// movetime asked, for a local engine. Every answered movetime request adds
// its round trip to `delay`. The credit line shows the balance the reply
// carries, or else the balance fetched after it.
SearchEnd search(const SearchOrder& order, const AskedBudget& budget, const SearchWriters& to, Balance& balance,
                 ServiceDelay& delay);

// How long a request the service never answers is waited for.
constexpr std::chrono::seconds kAnalysisDeadline{210};

// When the request of a search read at `goRead` and sent at `now` is given
// up: at the deadline of its budget from the clock, however far off, counted
// from the go line; without one, kAnalysisDeadline after it was sent.
platform::Clock::time_point requestDue(const std::optional<ClockBudget>& clock, platform::Clock::time_point goRead,
                                       platform::Clock::time_point now);

}  // namespace engine::service
