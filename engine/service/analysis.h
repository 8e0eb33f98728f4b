// Fixed-budget analysis: one request answered with all lines at once.
#pragma once

#include <cstdint>

#include "platform/cancel_signal.h"

namespace engine {
class Engine;
}

namespace engine::service {

// The body of a "go" without "infinite". Writes the analysis lines (their time
// counted from `goRead`), the credit line and the engine-and-charge line, and
// sets `lastBest`; the search frame writes the bestmove line.
void search(Engine& engine, const platform::SignalPtr& signal, platform::Clock::time_point goRead,
            std::int64_t nodes, std::int64_t movetime, std::int64_t depth);

}  // namespace engine::service
