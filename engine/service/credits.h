// The user's credit balance: fetched from the service, shown as credit lines.
#pragma once

#include <string>

#include "platform/cancel_signal.h"

namespace engine {
class Engine;
}

namespace engine::service {

// Fetches the balance into the record (Engine::setBalance); silent on every failure, and
// does nothing without a key. Bounded by its own 10-second deadline.
void refreshBalance(Engine& engine);

// The credit line for the balance text last received.
std::string creditLine(Engine& engine);

// Starts a task that refreshes the balance and writes the credit line once a
// second until `signal` fires.
void startCreditTicker(Engine& engine, platform::SignalPtr signal);

}  // namespace engine::service
