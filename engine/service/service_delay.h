// The service's measured delay: how much longer than the movetime it asked
// for a fixed-budget request takes, from sending it to having the whole
// reply. The clock budget (engine/search/clock_budget.h) takes it off the
// movetime it asks for, so that the answer still comes in time.
//
// Only requests that asked for a movetime count, and only those answered
// with a usable reply (status 200, decoded): a node or depth budget says
// nothing about how long the service should take, and a failure says
// nothing about how long a reply takes. A reply that came sooner than the
// movetime counts as no delay.
//
// The delay is an exponential moving average in whole milliseconds: the
// first measurement is taken as it is, and each later one weighs a quarter
// against three quarters for the average so far. One slow reply then moves
// it a quarter of the way, while a service that stays slower is followed
// within a few searches.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>

namespace engine::service {

// The average after `sample` (at least 0), given the average so far, if any.
std::int64_t averagedDelay(std::optional<std::int64_t> average, std::int64_t sample);

// The delay measured so far, kept by the search backend across searches.
class ServiceDelay {
 public:
  // 0 until a request was measured.
  std::int64_t current() const;
  // A request that asked for `movetime` had its usable reply `roundTrip`
  // after it was sent.
  void measured(std::int64_t roundTrip, std::int64_t movetime);

 private:
  mutable std::mutex mu_;
  std::optional<std::int64_t> average_;
};

}  // namespace engine::service
