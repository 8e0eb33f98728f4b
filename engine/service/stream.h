// Streamed analysis: analysis lines passed on as the service sends them.
#pragma once

#include "platform/cancel_signal.h"

namespace engine {
class Engine;
}

namespace engine::service {

// The body of a "go infinite": relays the event stream, the analysis lines
// `goRead` onwards in time, until the service ends it or `signal` fires. The
// search frame writes the bestmove line.
void searchInfinite(Engine& engine, const platform::SignalPtr& signal, platform::Clock::time_point goRead);

}  // namespace engine::service
