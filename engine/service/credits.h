// The user's credit balance: fetched from the service, shown as credit lines.
#pragma once

#include <optional>
#include <string>

#include "platform/cancel_signal.h"

namespace engine {
class Engine;
}

namespace engine::service {

// Fetches the balance into the record (Engine::setBalance); silent on every failure, and
// does nothing without a key. Bounded by its own 10-second deadline, and by
// `notAfter` when given: a search on the clock must not wait for a refresh
// past the time its answer is due.
void refreshBalance(Engine& engine, std::optional<platform::Clock::time_point> notAfter = std::nullopt);

// The credit line for the balance text last received.
std::string creditLine(Engine& engine);

// Starts a task that refreshes the balance and writes the credit line once a
// second until `signal` fires.
void startCreditTicker(Engine& engine, platform::SignalPtr signal);

}  // namespace engine::service
