#include "engine/search/go_limits.h"

#include "engine/base/text.h"

namespace engine {

namespace {

// The clock value a keyword names, if it names one.
std::optional<std::int64_t>* clockField(GoClock& clock, std::string_view word) {
  if (word == "wtime") return &clock.wtime;
  if (word == "btime") return &clock.btime;
  if (word == "winc") return &clock.winc;
  if (word == "binc") return &clock.binc;
  if (word == "movestogo") return &clock.movestogo;
  return nullptr;
}

}  // namespace

GoLimits parseGoLimits(const std::vector<std::string_view>& words) {
  GoLimits limits;
  for (std::size_t i = 1; i < words.size(); ++i) {
    const std::string_view word = words[i];
    // A value is looked at again as a possible keyword, so nothing is skipped.
    const auto value = [&]() { return i + 1 < words.size() ? text::parseInt64(words[i + 1]) : std::nullopt; };
    if (word == "depth") {
      if (auto v = value()) limits.depth = v;
    } else if (word == "nodes") {
      if (auto v = value()) limits.nodes = v;
    } else if (word == "movetime") {
      if (auto v = value()) limits.movetime = v;
    } else if (word == "infinite") {
      limits.infinite = true;
    } else if (const auto field = clockField(limits.clock, word)) {
      if (auto v = value()) *field = *v;
    } else if (word == "mate") {
      if (auto v = value()) limits.mate = v;
    }
  }
  return limits;
}

OwnBudget ownBudget(const GoLimits& limits) {
  const auto atLeastOne = [](const std::optional<std::int64_t>& value) {
    return value && *value >= 1 ? value : std::nullopt;
  };
  return {limits.infinite, atLeastOne(limits.movetime), atLeastOne(limits.depth), atLeastOne(limits.nodes)};
}

}  // namespace engine
