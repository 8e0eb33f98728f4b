// The limits of a "go" command.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace engine {

// The node budget of a "go" that names none, or names one below 1.
constexpr std::int64_t kDefaultNodes = 2000000;

// The clock as the chess program sent it, each value absent when not given:
// times in milliseconds, movestogo a count of moves. The service is never
// sent it; it is read only to budget a search by the clock or to hand the
// search on to a local engine.
struct GoClock {
  std::optional<std::int64_t> wtime;
  std::optional<std::int64_t> btime;
  std::optional<std::int64_t> winc;
  std::optional<std::int64_t> binc;
  std::optional<std::int64_t> movestogo;
};

struct GoLimits {
  std::int64_t depth = 0;
  std::int64_t nodes = kDefaultNodes;  // kept as given, below 1 too
  bool nodesGiven = false;             // a "nodes" value was read
  std::int64_t movetime = 0;  // milliseconds
  bool infinite = false;
  GoClock clock;
  std::optional<std::int64_t> mate;  // a mate in so many moves; for a local engine only
};

// Reads the words of a "go" command (the first being "go"). Unknown words and
// values that do not parse are passed over; a later keyword overrides.
GoLimits parseGoLimits(const std::vector<std::string_view>& words);

}  // namespace engine
