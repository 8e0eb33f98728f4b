#include "engine/search/clock_budget.h"

#include <algorithm>
#include <limits>

namespace engine {

namespace {

constexpr std::int64_t kMovesWhenNotGiven = 25;
constexpr std::int64_t kLeastMovetime = 50;
constexpr std::int64_t kLeastMargin = 1000;

// The clock values are the chess program's and may be near the end of the
// 64-bit range: sums of them stop there instead of wrapping.
std::int64_t addCapped(std::int64_t a, std::int64_t b) {
  return b > std::numeric_limits<std::int64_t>::max() - a ? std::numeric_limits<std::int64_t>::max() : a + b;
}

}  // namespace

std::optional<SideClock> clockToBudget(const GoLimits& limits, bool whiteToMove) {
  const GoClock clock = readClock(limits.clock);
  const auto& time = whiteToMove ? clock.wtime : clock.btime;
  if (ownBudget(limits).any() || !time) return std::nullopt;
  const auto& increment = whiteToMove ? clock.winc : clock.binc;
  return SideClock{*time, increment.value_or(0), clock.movestogo};
}

ClockBudget clockBudget(const SideClock& clock, std::int64_t moveOverhead, std::int64_t serviceDelay) {
  const std::int64_t remaining = std::max<std::int64_t>(clock.remaining, 0);
  const std::int64_t increment = clock.increment;
  const std::int64_t overhead = std::max<std::int64_t>(moveOverhead, 0);
  const std::int64_t delay = std::max<std::int64_t>(serviceDelay, 0);
  const std::int64_t moves = clock.movestogo.value_or(kMovesWhenNotGiven);

  const std::int64_t threeQuartersOfIncrement = increment / 4 * 3 + increment % 4 * 3 / 4;
  const std::int64_t cap = remaining / 4;
  const std::int64_t share = std::min(addCapped(std::min(remaining / moves, cap), threeQuartersOfIncrement), cap);
  // Both taken off only while something of the share is left, so nothing
  // here can go below the range.
  const bool nothingLeft = overhead >= share || delay >= share - overhead;
  const std::int64_t movetime = nothingLeft ? kLeastMovetime : std::max(share - overhead - delay, kLeastMovetime);

  const std::int64_t expected = addCapped(movetime, delay);
  const std::int64_t waited = addCapped(expected, std::max(expected, kLeastMargin));
  const std::int64_t deadline = std::max<std::int64_t>(std::min({waited, remaining / 2, remaining - overhead}), 0);
  return {movetime, deadline};
}

platform::Clock::time_point clockTimeAfter(platform::Clock::time_point from, std::int64_t milliseconds) {
  return from + std::chrono::milliseconds(std::clamp<std::int64_t>(milliseconds, 0, kFarthestClockTime));
}

std::optional<SearchClock> searchClock(const GoLimits& limits, bool whiteToMove, std::int64_t moveOverhead,
                                       platform::Clock::time_point goRead) {
  const auto side = clockToBudget(limits, whiteToMove);
  if (!side) return std::nullopt;
  // Neither goes below 0, so the difference stays within the range.
  const std::int64_t left = std::max<std::int64_t>(side->remaining, 0) - std::max<std::int64_t>(moveOverhead, 0);
  return SearchClock{*side, moveOverhead, clockTimeAfter(goRead, left)};
}

}  // namespace engine
