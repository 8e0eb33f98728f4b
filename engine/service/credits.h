// The user's credit balance: fetched from the service, shown as credit lines.
#pragma once

#include <mutex>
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

// The balance fetches the command loop asks for, at start-up and after each
// new key. Each runs beside the command loop, so that no command waits on
// the network, whatever the service does. One runs at a time: a new one
// cuts the one under way short (its answer would be for a key no longer
// set, or is asked for again), so a burst of new keys costs one thread and
// one request at a time.
class BalanceFetches {
 public:
  // Both this and `engine` must outlive every fetch: in the program they
  // live until the process ends, which abandons a fetch under way.
  explicit BalanceFetches(Engine& engine) : engine_(engine) {}
  BalanceFetches(const BalanceFetches&) = delete;
  BalanceFetches& operator=(const BalanceFetches&) = delete;

  // Fetches the balance anew, beside the caller. Without a thread for it the
  // balance waits for the next search's refresh.
  void start();

 private:
  void run();

  Engine& engine_;
  std::mutex mu_;
  // Each field below is read and written only while `mu_` is held.
  bool wanted_ = false;          // a fetch is asked for that has not begun
  bool running_ = false;         // a task runs the fetches
  platform::SignalPtr current_;  // the fetch under way; firing it cuts it short
};

// The credit line for the balance text last received.
std::string creditLine(Engine& engine);

// Starts a task that refreshes the balance and writes the credit line once a
// second until `signal` fires.
void startCreditTicker(Engine& engine, platform::SignalPtr signal);

}  // namespace engine::service
