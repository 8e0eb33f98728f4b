// Streamed analysis: analysis lines passed on as the service sends them.
#pragma once

#include "platform/cancel_signal.h"

namespace engine {
class Engine;
}

namespace engine::service {

// How the relay of a stream came to its end.
enum class StreamEnd {
  ByService,  // the body ended (with or without a "final" event)
  Failed,     // no stream (request unusable, not sent, status not 200) or reading failed
  Stopped,    // the signal fired
};

// The body of a "go infinite": relays the event stream, the analysis lines
// `goRead` onwards in time, until the service ends it or `signal` fires.
// Writes the error lines of a failure; the search frame does the rest.
StreamEnd searchInfinite(Engine& engine, const platform::SignalPtr& signal, platform::Clock::time_point goRead);

}  // namespace engine::service
