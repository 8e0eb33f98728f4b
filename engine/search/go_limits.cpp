#include "engine/search/go_limits.h"

namespace engine {

OwnBudget ownBudget(const GoLimits& limits) {
  const auto atLeastOne = [](const std::optional<std::int64_t>& value) {
    return value && *value >= 1 ? value : std::nullopt;
  };
  return {limits.infinite, atLeastOne(limits.movetime), atLeastOne(limits.depth), atLeastOne(limits.nodes)};
}

}  // namespace engine
