// The one engine record: settings in force, current game, credit balance and
// the single search slot, all guarded by `mu`.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "chess/position.h"
#include "engine/go_limits.h"
#include "engine/output.h"
#include "engine/settings.h"
#include "platform/cancel_signal.h"

namespace engine {

namespace service {
struct ApiLine;
}

// One search as its go line asked for it.
struct SearchOrder {
  platform::SignalPtr signal;
  GoLimits limits;
  platform::Clock::time_point goRead;  // the time of its analysis lines counts from here
};

class Engine {
 public:
  Engine(const Config& config, chess::Position start);
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // Claims the slot and starts a search task with `limits`, for a go line
  // read at `goRead`. A slot held by a search that was already stopped is no
  // refusal: the new search waits in line behind it and starts from the end
  // step of the one before, so that every go gets its bestmove, in order.
  // False when the newest search, running or waiting, was not stopped.
  bool startSearch(const GoLimits& limits, platform::Clock::time_point goRead);

  // Fires the signals of the running search and of those queued behind it,
  // without waiting for them.
  void stopSearch();

  // The last best move of the running search, or "0000".
  std::string fallbackBest();

  // Sets `lastBest` under the lock.
  void setLastBest(std::string move);

  // Adds one analysis line, `elapsed` after its search's go line, to `batch`;
  // its pv's first move becomes `lastBest`.
  void emitLine(const service::ApiLine& line, platform::Clock::duration elapsed, output::LineBatch& batch);

  // The current position as FEN text.
  std::string currentFen();

  // Settings and game, written by the command loop only.
  void setKey(std::string key);
  void setBase(std::string base);
  void setMultiPV(std::int64_t lines);
  void setGame(std::shared_ptr<const chess::Position> game);

  // Each field below is read and written only while `mu` is held.
  std::mutex mu;
  std::string base;
  std::string key;
  std::int64_t multiPV = 1;
  std::shared_ptr<const chess::Position> game;
  std::string balance;
  std::string lastBest;
  bool searching = false;
  platform::SignalPtr cancel;  // the running search's signal; firing it cancels

 private:
  enum class Claim { Started, Queued, Busy };
  Claim beginSearch(const SearchOrder& order);
  // Runs the search frame for `order`, then each search queued behind it.
  void runSearches(SearchOrder order);
  // The search up to its end step. A go infinite goes on until it is
  // stopped, whatever becomes of its stream.
  void runBody(const SearchOrder& order);
  void relayStream(const SearchOrder& order);
  // The end step: writes bestmove and frees the slot, or hands it on to the
  // first queued search, which is returned.
  std::optional<SearchOrder> endSearch(const platform::SignalPtr& signal);

  std::deque<SearchOrder> queued_;  // guarded by mu; oldest first
};

}  // namespace engine
