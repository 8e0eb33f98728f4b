// The limits of a "go" command.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace engine {

// The node budget of a "go" that names none, or names one below 1.
constexpr std::int64_t kDefaultNodes = 2000000;

struct GoLimits {
  std::int64_t depth = 0;
  std::int64_t nodes = kDefaultNodes;  // kept as given, below 1 too
  std::int64_t movetime = 0;  // milliseconds
  bool infinite = false;
};

// Reads the words of a "go" command (the first being "go"). Unknown words and
// values that do not parse are passed over; a later keyword overrides.
GoLimits parseGoLimits(const std::vector<std::string_view>& words);

}  // namespace engine
