/*
 * Checks how the clock on a go line becomes the time a search asks for and the moments by which it
 * must be over. The command is split into words and parsed; clockToBudget picks the clock of the
 * side to move, or nothing, and clockBudget turns that clock, an overhead and a measured delay
 * into a movetime and a deadline in milliseconds. searchClock and requestDue then turn such values
 * into points in time. The tests go in that order, from parsing to moments, with tables of exact
 * results and one sweep that checks bounds alone.
 */
#include "engine/search/clock_budget.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "engine/service/analysis.h"
#include "engine/base/text.h"
#include "engine/uci/command_words.h"

namespace engine {
namespace {

using namespace std::chrono_literals;

// The ends of the range show that the arithmetic does not overflow: with kMax time, kMax increment
// and one move to go, the plain sum of the time and 3/4 of the increment would not fit the type,
// yet the expected movetime is kMax / 4 - 100.
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

// Whose clock counts, and which go commands bring a budget of their own.
TEST(ClockToBudget, TakesTheSideToMovesClockWhenTheGoSetsNoBudget) {
  const struct {
    const char* command;
    bool whiteToMove;
    // Empty when the clock must not set the budget. A missing increment is expected as 0, but a
    // missing movestogo stays empty, and a negative time comes through unchanged: -300 is not
    // raised to 0 at this stage.
    std::optional<SideClock> expected;
  } cases[] = {
      {"go wtime 30000 btime 20000", true, SideClock{30000, 0, {}}},
      {"go wtime 30000 btime 20000", false, SideClock{20000, 0, {}}},
      {"go wtime 30000 btime 20000 winc 100 binc 200 movestogo 10", true, SideClock{30000, 100, 10}},
      {"go wtime 30000 btime 20000 winc 100 binc 200 movestogo 10", false, SideClock{20000, 200, 10}},
      {"go btime 5000 binc 50", true, std::nullopt},
      {"go btime 5000 winc 50", false, SideClock{5000, 0, {}}},
      {"go wtime -300", true, SideClock{-300, 0, {}}},
      {"go", true, std::nullopt},
      {"go winc 100 movestogo 5", true, std::nullopt},
      {"go wtime 1000 nodes 500", true, std::nullopt},
      {"go wtime 1000 nodes 2000000", true, std::nullopt},
      {"go wtime 1000 depth 5", true, std::nullopt},
      {"go wtime 1000 movetime 300", true, std::nullopt},
      {"go wtime 1000 infinite", true, std::nullopt},
      // Values that give a request no budget of their own.
      {"go wtime 1000 nodes 0", true, SideClock{1000, 0, {}}},
      {"go wtime 1000 nodes -5", true, SideClock{1000, 0, {}}},
      {"go wtime 1000 nodes x", true, SideClock{1000, 0, {}}},
      {"go wtime 1000 depth 0", true, SideClock{1000, 0, {}}},
      {"go wtime 1000 movetime 0", true, SideClock{1000, 0, {}}},
      {"go wtime 1000 movetime -5", true, SideClock{1000, 0, {}}},
      {"go wtime 1000 mate 3 ponder", true, SideClock{1000, 0, {}}},
  };
  for (const auto& c : cases) {
    const auto got = clockToBudget(parseGoLimits(text::words(c.command)), c.whiteToMove);
    SCOPED_TRACE(std::string(c.command) + (c.whiteToMove ? ", white to move" : ", black to move"));
    // Presence is compared first, and a mismatch ends the test, so that the lines below never read
    // an empty optional; a row that rightly has no clock is done here.
    ASSERT_EQ(got.has_value(), c.expected.has_value());
    if (!got) continue;
    EXPECT_EQ(got->remaining, c.expected->remaining);
    EXPECT_EQ(got->increment, c.expected->increment);
    EXPECT_EQ(got->movestogo, c.expected->movestogo);
  }
}

// `clock` as a go gives it, read as the program reads every clock
// (readClock) before the rule sees it.
SideClock asRead(const SideClock& clock) {
  // White's fields carry the clock whichever side it stands for, since clockBudget takes no
  // colour. Both time and increment are set, and the return line relies on readClock leaving them
  // set; movestogo may stay empty.
  GoClock given;
  given.wtime = clock.remaining;
  given.winc = clock.increment;
  given.movestogo = clock.movestogo;
  const GoClock read = readClock(given);
  return {*read.wtime, *read.winc, read.movestogo};
}

TEST(ClockBudget, FollowsTheRule) {
  const struct {
    const char* name;
    SideClock clock;
    std::int64_t overhead;
    std::int64_t delay;
    // Movetime, then deadline. 30000 ms / 25 is 1200, less overhead 100 gives movetime 1100; a
    // delay of 300 lowers it to 800. The deadlines fit the larger of twice movetime plus delay and
    // 1000 ms more than that sum, so both cases give 2200, while 4000 ms with a huge increment
    // gives 900 and 1900. Half the time left, and the time left less the overhead, cap it: 150 ms
    // with overhead 100 gives 50, not 75.
    ClockBudget expected;
  } cases[] = {
      {"a 25th of the time", {30000, 0, {}}, 100, 0, {1100, 2200}},
      {"the measured delay taken off", {30000, 0, {}}, 100, 300, {800, 2200}},
      {"3/4 of the increment added", {60000, 1000, {}}, 100, 0, {3050, 6100}},
      {"3/4 of a small increment, rounded down", {25000, 3, {}}, 0, 0, {1002, 2004}},
      {"a share of the moves to go", {60000, 0, 10}, 100, 0, {5900, 11800}},
      {"movestogo 0 counts as not given", {30000, 0, 0}, 100, 0, {1100, 2200}},
      {"at most a quarter of the time left", {8000, 0, 1}, 100, 0, {1900, 3800}},
      {"a large increment capped too", {4000, 10000, {}}, 100, 0, {900, 1900}},
      {"no overhead", {30000, 0, {}}, 0, 0, {1200, 2400}},
      {"the largest overhead", {30000, 0, {}}, 5000, 0, {50, 1050}},
      {"at least 50 ms asked", {2000, 0, {}}, 100, 0, {50, 1000}},
      {"a delay longer than the share", {30000, 0, {}}, 100, 1500, {50, 3100}},
      {"waited for at most half the time left", {20000, 0, 1}, 100, 6000, {50, 10000}},
      {"never past the time left less the overhead", {150, 0, {}}, 100, 0, {50, 50}},
      {"less time left than the overhead", {80, 0, {}}, 100, 0, {50, 0}},
      {"no time left", {0, 0, {}}, 100, 0, {50, 0}},
      {"negative time and increment count as 0", {-500, -500, {}}, 100, 0, {50, 0}},
      {"a negative increment alone", {30000, -500, {}}, 100, 0, {1100, 2200}},
      {"the largest clock", {kMax, kMax, {}}, 100, 0, {kMax / 4 - 100, (kMax / 4 - 100) * 2}},
      {"the largest delay", {kMax, 0, {}}, 100, kMax, {50, kMax / 2}},
      {"the largest clock with one move to go", {kMax, kMax, 1}, 100, 0, {kMax / 4 - 100, (kMax / 4 - 100) * 2}},
      {"the largest increment", {1000, kMax, {}}, 100, 0, {150, 500}},
      {"the most moves to go", {5000, 0, kMax}, 100, 0, {50, 1050}},
      {"the fewest moves to go", {30000, 0, kMin}, 100, 0, {1100, 2200}},
      {"the smallest time and increment", {kMin, kMin, kMin}, 100, kMin, {50, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = clockBudget(asRead(c.clock), c.overhead, c.delay);
    EXPECT_EQ(got.movetime, c.expected.movetime);
    EXPECT_EQ(got.deadline, c.expected.deadline);
  }
}

// Whatever the clock, the answer is due before the time left less the
// overhead, and the service is never asked for less than 50 ms.
TEST(ClockBudget, NeverLetsTheAnswerComeAfterTheClockLessTheOverhead) {
  // 99, 100 and 101 lie on both sides of the 100 ms overhead, where the time left less the
  // overhead reaches zero. No value is negative, so the clocks go to clockBudget without asRead.
  for (std::int64_t remaining : {0, 1, 99, 100, 101, 500, 1000, 3000, 10000, 60000, 600000, 36000000}) {
    for (std::int64_t increment : {0, 100, 2000, 30000}) {
      for (std::int64_t overhead : {0, 100, 5000}) {
        for (std::int64_t delay : {0, 200, 3000}) {
          const auto got = clockBudget({remaining, increment, {}}, overhead, delay);
          SCOPED_TRACE(std::to_string(remaining) + "+" + std::to_string(increment) + " overhead " +
                       std::to_string(overhead) + " delay " + std::to_string(delay));
          // Movetime is not compared with the deadline, because it may be the larger: with no time
          // left the rule still asks for 50 ms while the deadline is 0.
          EXPECT_GE(got.movetime, 50);
          EXPECT_GE(got.deadline, 0);
          // The floor of 0 matters when the overhead exceeds the clock: 99 less 100 would be -1,
          // which no deadline of 0 or more could meet.
          EXPECT_LE(got.deadline, std::max<std::int64_t>(remaining - overhead, 0));
          // A tighter bound than the one above when the overhead is small: 10000 ms with overhead
          // 0 allows 5000, not 10000.
          EXPECT_LE(got.deadline, remaining / 2);
        }
      }
    }
  }
}

// When the answer to a clock search is due, and when its request is given
// up, as moments: counted from the go line, whatever the clock says, and at
// most kFarthestClockTime away. A request without a clock has the fixed bound.
TEST(ClockMoments, AreCountedFromTheGoLineAndStayWithinReach) {
  const auto goRead = platform::Clock::now();
  // Set apart from goRead so that a moment counted from the wrong one of the two shows up as a 3
  // ms difference.
  const auto sent = goRead + 3ms;
  const auto farthest = goRead + std::chrono::milliseconds(kFarthestClockTime);
  const struct {
    const char* command;
    std::int64_t overhead;
    std::optional<platform::Clock::time_point> due;  // nullopt: no clock search
    // For 5400000 ms with 30000 increment, 216000 + 22500 - 100 is 238400, and twice that is
    // 476800.
    platform::Clock::time_point requestDue;           // with no service delay measured
  } cases[] = {
      {"go wtime 10000", 100, goRead + 9900ms, goRead + 1300ms},
      // A long game: its request waits past the fixed bound.
      {"go wtime 5400000 winc 30000", 100, goRead + 5399900ms, goRead + 476800ms},
      {"go wtime 5400000 winc 30000", 5000, goRead + 5395000ms, goRead + 467000ms},
      {"go wtime 100000000000000", 100, farthest, farthest},
      {"go wtime 9223372036854775807 winc 9223372036854775807 movestogo 1", 0, farthest, farthest},
      {"go wtime 60 movestogo -9223372036854775808", 100, goRead, goRead},
      {"go wtime -9223372036854775808 winc -9223372036854775808", 5000, goRead, goRead},
      {"go wtime 10000 movetime 500", 100, std::nullopt, sent + service::kAnalysisDeadline},
      {"go btime 10000", 100, std::nullopt, sent + service::kAnalysisDeadline},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + ", overhead " + std::to_string(c.overhead));
    // White is to move in each row, which is why the go with btime alone has no clock.
    const auto clock = searchClock(parseGoLimits(text::words(c.command)), true, c.overhead, goRead);
    ASSERT_EQ(clock.has_value(), c.due.has_value());
    const auto budget = clock ? std::optional(clockBudget(clock->side, c.overhead, 0)) : std::nullopt;
    if (clock) {
      EXPECT_EQ(clock->due, *c.due);
    }
    // Checked for rows without a clock too: an empty budget must give the fixed bound, counted
    // from sent rather than from goRead.
    EXPECT_EQ(service::requestDue(budget, goRead, sent), c.requestDue);
  }
}

}  // namespace
}  // namespace engine
