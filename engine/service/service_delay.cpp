/*
 * Keeps a running average of the service's delay, guarded by a mutex.
 */
#include "engine/service/service_delay.h"

namespace engine::service {

std::int64_t averagedDelay(std::optional<std::int64_t> average, std::int64_t sample) {
  if (!average) return sample;
  // Integer division drops the fraction: from 100, a sample of 60 gives 90, but 103 leaves 100.
  return *average + (sample - *average) / 4;
}

std::int64_t ServiceDelay::current() const {
  const std::lock_guard lock(mu_);
  return average_.value_or(0);
}

void ServiceDelay::measured(std::int64_t roundTrip, std::int64_t movetime) {
  const std::int64_t sample = roundTrip > movetime ? roundTrip - movetime : 0;
  const std::lock_guard lock(mu_);
  average_ = averagedDelay(average_, sample);
}

}  // namespace engine::service
