// One search as the command loop accepted it: the limits of its go line and
// the one reading of everything else it works from.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "engine/search/clock_budget.h"
#include "engine/search/game_position.h"
#include "engine/search/go_limits.h"
#include "platform/cancel_signal.h"

namespace engine {

// Where the analysis service is, and the key that opens it.
struct ServiceAccess {
  std::string base;  // the base URL, without a slash at its end
  std::string key;   // the API key; empty for none

  // Without a key no request is made, and the analysis cache, which holds
  // the service's answers, is not used either.
  bool hasKey() const { return !key.empty(); }
};

// What a search works from, read once when its go is accepted, on the
// command loop: a setoption or a position that comes later is for the next
// search, never this one.
struct SearchReading {
  ServiceAccess service;
  std::int64_t lines = 1;            // the analysis lines asked for
  std::shared_ptr<const Game> game;  // the game with its history; its current position is searched
  // Set when the search is budgeted by the side to move's clock.
  std::optional<SearchClock> clock;
  std::string localEngine;  // the local engine's path; empty for none
  std::string analysisCache;  // the analysis cache's path; empty for none
};

struct SearchOrder {
  platform::SignalPtr signal;  // fired by stop, position, ucinewgame, quit and the end step
  GoLimits limits;
  platform::Clock::time_point goRead;  // the time of its analysis lines counts from here
  SearchReading reading;
};

}  // namespace engine
