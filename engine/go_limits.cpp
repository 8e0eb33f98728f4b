#include "engine/go_limits.h"

#include "engine/text.h"

namespace engine {

GoLimits parseGoLimits(const std::vector<std::string_view>& words) {
  GoLimits limits;
  for (std::size_t i = 1; i < words.size(); ++i) {
    const std::string_view word = words[i];
    // A value is looked at again as a possible keyword, so nothing is skipped.
    const auto value = [&]() { return i + 1 < words.size() ? text::parseInt64(words[i + 1]) : std::nullopt; };
    if (word == "depth") {
      if (auto v = value()) limits.depth = *v;
    } else if (word == "nodes") {
      if (auto v = value()) limits.nodes = *v;
    } else if (word == "movetime") {
      if (auto v = value()) limits.movetime = *v;
    } else if (word == "infinite") {
      limits.infinite = true;
    }
  }
  return limits;
}

}  // namespace engine
