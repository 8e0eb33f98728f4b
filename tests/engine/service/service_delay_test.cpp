#include "engine/service/service_delay.h"

#include <gtest/gtest.h>

#include <vector>

namespace engine::service {
namespace {

TEST(AveragedDelay, TakesTheFirstAsItIsThenWeighsEachNewOneAQuarter) {
  const struct {
    std::optional<std::int64_t> average;
    std::int64_t sample;
    std::int64_t expected;
  } cases[] = {
      {std::nullopt, 400, 400},
      {std::nullopt, 0, 0},
      {400, 800, 500},
      {400, 0, 300},
      {0, 1000, 250},
      {400, 403, 400},  // whole milliseconds, rounded toward the average so far
      {400, 397, 400},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(averagedDelay(c.average, c.sample), c.expected)
        << c.average.value_or(-1) << " then " << c.sample;
  }
}

// Round trips against the movetimes they asked for: a reply sooner than the
// movetime is no delay; a service that stays slower is followed.
TEST(ServiceDelay, AveragesEachRoundTripLessItsMovetime) {
  ServiceDelay delay;
  EXPECT_EQ(delay.current(), 0) << "nothing measured yet";
  const struct {
    std::int64_t roundTrip;
    std::int64_t movetime;
    std::int64_t expected;
  } steps[] = {
      {600, 100, 500},
      {50, 100, 375},
      {1100, 100, 531},
      {2100, 100, 898},
      {2100, 100, 1173},
      {2100, 100, 1379},
  };
  for (const auto& step : steps) {
    delay.measured(step.roundTrip, step.movetime);
    EXPECT_EQ(delay.current(), step.expected) << step.roundTrip << " for " << step.movetime;
  }
}

}  // namespace
}  // namespace engine::service
