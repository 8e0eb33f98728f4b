// Budgets from the chess program's clock: how long a search asks the service
// to think, and by when its answer must be in, from the time left on the
// clock of the side to move. Times are milliseconds.
//
// The rule (clockBudget), on the clock as the program reads it (readClock):
//   moves    = movestogo when given, else 25
//   share    = min(remaining / moves + 3/4 of the increment, remaining / 4)
//   movetime = share - MoveOverhead - the service's measured delay, at least 50
//   expected = movetime + the measured delay: when the answer should arrive
//   deadline = min(expected + max(expected, 1000), remaining / 2,
//                  remaining - MoveOverhead), never below 0
// A move then takes about its share of the time left, the service's delay
// and the overhead included. A reply may take as long again as expected (at
// least a second more) before it is given up, so that a service a little
// slower than measured is still waited for; but one move never takes more
// than half the time left, and never so long that the overhead would make
// the chess program's clock run out.
//
// Times from the clock are 64-bit and may be anything the chess program
// sends: the rule's sums stop at the end of the range, and a moment counted
// from the clock stops at kFarthestClockTime, so that every value gives a
// budget and a deadline the steady clock can hold.
#pragma once

#include <cstdint>
#include <optional>

#include "engine/search/go_limits.h"
#include "platform/cancel_signal.h"

namespace engine {

// The clock of the side to move as the program reads a go's (readClock).
struct SideClock {
  std::int64_t remaining = 0;  // time left, as given
  std::int64_t increment = 0;  // time added after the move: 0 or more
  std::optional<std::int64_t> movestogo;  // moves until the next time control: 1 or more
};

struct ClockBudget {
  std::int64_t movetime = 0;  // what the service is asked to think
  std::int64_t deadline = 0;  // from the moment the budget was made
};

// The side to move's clock when a go is to be budgeted by it: the go gives
// that side's time and no budget of its own (ownBudget).
std::optional<SideClock> clockToBudget(const GoLimits& limits, bool whiteToMove);

// The rule above. A negative time counts as 0.
ClockBudget clockBudget(const SideClock& clock, std::int64_t moveOverhead, std::int64_t serviceDelay);

// The farthest a moment counted from the clock lies, in milliseconds: over
// 31 years, longer than any game, and well within what the steady clock and
// the waits on it can hold.
constexpr std::int64_t kFarthestClockTime = 1'000'000'000'000;

// The moment `milliseconds` after `from`: at `from` for 0 or less, at most
// kFarthestClockTime after it.
platform::Clock::time_point clockTimeAfter(platform::Clock::time_point from, std::int64_t milliseconds);

// A search budgeted by the clock, as its go line and the settings gave it
// when it began.
struct SearchClock {
  SideClock side;
  std::int64_t moveOverhead = 0;
  // The time left less the overhead, counted from the go line: whatever
  // answers the search, its bestmove is due before then.
  platform::Clock::time_point due;

  // The rule's budget, given the service's measured delay.
  ClockBudget budget(std::int64_t serviceDelay) const { return clockBudget(side, moveOverhead, serviceDelay); }
};

// The clock a search read at `goRead` is budgeted by, when clockToBudget
// gives one: budgets from the clock must be on, which the caller checks.
std::optional<SearchClock> searchClock(const GoLimits& limits, bool whiteToMove, std::int64_t moveOverhead,
                                       platform::Clock::time_point goRead);

}  // namespace engine
