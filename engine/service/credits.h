// The user's credit balance: fetched from the service with the base URL and
// key in force, kept for the key it was fetched with, shown as credit lines.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "engine/log/debug_log.h"
#include "engine/output/line_writer.h"
#include "engine/search/search_order.h"
#include "platform/cancel_signal.h"

namespace engine::service {

// The base URL and the key in force at the moment it is called, from any
// thread: balances are always fetched with these, whatever a search read.
using CurrentAccess = std::function<ServiceAccess()>;

// The balance text last received from the service: empty until one was
// received, or when the last reply had none.
class Balance {
 public:
  // Both must outlive the balance; requests are logged to `log`.
  Balance(CurrentAccess current, DebugLog& log) : current_(std::move(current)), log_(log) {}
  Balance(const Balance&) = delete;
  Balance& operator=(const Balance&) = delete;

  // The key set now. A balance fetched with another key is dropped from
  // now on, so that a slow fetch for an old key never overwrites the
  // balance of the new one.
  void keySet(std::string key);
  // Fetches the balance under `signal` with the access in force; silent on
  // every failure, and does nothing without a key.
  void fetch(const platform::SignalPtr& signal);
  // The balance `text` the service gave in a reply to a request made with
  // `key`: kept unless another key is set by now.
  void received(const std::string& key, std::string text);
  std::string text();

 private:
  const CurrentAccess current_;
  DebugLog& log_;
  std::mutex mu_;
  // Each field below is read and written only while `mu_` is held.
  std::string key_;
  std::string text_;
};

// Fetches the balance now, bounded by its own 10-second deadline.
void refreshBalance(Balance& balance);

// Fetches the balance after a search's reply, beside the search, and waits
// for it until it is in, `search` fires (stop, a new position, quit: the
// credit line then shows the balance known, and the fetch finishes on its
// own) or `notAfter` passes, when given: a search on the clock must not
// wait for a refresh past the time its answer is due, which also ends the
// fetch. The fetch has its own 10-second deadline. Without a task for it
// there is no fetch.
void refreshBalanceAfterReply(Balance& balance, const platform::SignalPtr& search,
                              std::optional<platform::Clock::time_point> notAfter);

// The balance fetches asked for at start-up and after each new key. Each
// runs beside the command loop, so that no command waits on the network,
// whatever the service does. One runs at a time: a new one cuts the one
// under way short (its answer would be for a key no longer set, or is asked
// for again), so a burst of new keys costs one thread and one request at a
// time.
class BalanceFetches {
 public:
  // Both this and `balance` must outlive every fetch: in the program they
  // live until the process ends, which abandons a fetch under way.
  explicit BalanceFetches(Balance& balance) : balance_(balance) {}
  BalanceFetches(const BalanceFetches&) = delete;
  BalanceFetches& operator=(const BalanceFetches&) = delete;

  // Fetches the balance anew, beside the caller. Without a thread for it the
  // balance waits for the next search's refresh.
  void start();

 private:
  void run();

  Balance& balance_;
  std::mutex mu_;
  // Each field below is read and written only while `mu_` is held.
  bool wanted_ = false;          // a fetch is asked for that has not begun
  bool running_ = false;         // a task runs the fetches
  platform::SignalPtr current_;  // the fetch under way; firing it cuts it short
};

// Starts a task that refreshes the balance and writes the credit line to
// `out` once a second until `signal` fires.
void startCreditTicker(Balance& balance, output::LineWriter& out, platform::SignalPtr signal);

}  // namespace engine::service
