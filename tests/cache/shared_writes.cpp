/*
 * Stores one writer's share of positions and later checks it, with nothing recorded in between:
 * keys and expected answers are rebuilt from the position's number and the service name.
 * checkShare therefore needs a service and count that writeShare has already completed. Failures
 * are returned as text, not as gtest assertions, so the writer program can use the same code.
 */
#include "shared_writes.h"

#include "engine/cache/cache_key.h"

namespace cachetest {
namespace {

using engine::Budget;
using engine::cache::CacheKey;
using engine::FixedAnswer;

CacheKey keyOf(std::int64_t number, const std::string& service) {
  const auto position = chess::Position::fromFen("4k3/8/8/8/8/8/8/4K3 w - - " + std::to_string(number) + " 1");
  return engine::cache::cacheKey(*position, 1, service);
}

// Each writer's answer names it, so that a lost or mixed-up write shows.
FixedAnswer answerOf(std::int64_t number, const std::string& service) {
  // For number 7 the line is depth 7, rank 1, 1007 and "cp" 7, with the service as the engine
  // name.
  return FixedAnswer{{{number, 1, 1000 + number, "cp", number, {"e1d1", "e8d8"}}}, "e1d1", service};
}

}  // namespace

std::string writeShare(engine::cache::AnalysisCache& cache, const std::string& service, std::int64_t count,
                       const std::function<void()>& beforeEach) {
  for (std::int64_t number = 0; number < count; ++number) {
    beforeEach();
    for (const std::string& name : {service, std::string(kSharedService)}) {
      // The answer names the writer's own service even under the shared key, which is how
      // checkShare tells whose answer stands there.
      const auto stored = cache.store(keyOf(number, name), Budget::ofNodes(1000), answerOf(number, service));
      if (!stored) return "store " + std::to_string(number) + ": " + stored.error().reason;
    }
    const auto found = cache.lookup(keyOf(number, service), Budget::ofNodes(1000));
    if (!found) return "lookup " + std::to_string(number) + ": " + found.error().reason;
    // A missing entry is an empty optional, which also compares unequal, so it is reported here
    // too.
    if (*found != answerOf(number, service)) return "lookup " + std::to_string(number) + ": not the answer stored";
  }
  return "";
}

std::string checkShare(engine::cache::AnalysisCache& cache, const std::string& service, std::int64_t count) {
  for (std::int64_t number = 0; number < count; ++number) {
    const auto own = cache.lookup(keyOf(number, service), Budget::ofNodes(1000));
    if (!own) return own.error().reason;
    if (*own != answerOf(number, service)) return service + " " + std::to_string(number) + " missing or wrong";
    // Which writer's answer stands is not known beforehand, so the engine name found in the entry
    // picks the answer to compare with.
    const auto shared = cache.lookup(keyOf(number, kSharedService), Budget::ofNodes(1000));
    if (!shared) return shared.error().reason;
    // One writer's answer stands, whole.
    if (!*shared || **shared != answerOf(number, (*shared)->engine)) {
      return std::string("shared ") + std::to_string(number) + " missing or mixed";
    }
  }
  return "";
}

}  // namespace cachetest
