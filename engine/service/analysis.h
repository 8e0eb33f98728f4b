// Fixed-budget analysis: one request answered with all lines at once.
#pragma once

#include "engine/search_backend.h"

namespace engine {
class Engine;
}

namespace engine::service {

// The body of a "go" without "infinite". Writes the analysis lines (their time
// counted from the go line), the credit line and the engine-and-charge line,
// and sets the last best move; returns Completed, Stopped, or the failure.
SearchEnd search(Engine& engine, const SearchOrder& order);

}  // namespace engine::service
