// The limits of a "go" command, as the front end read them, and what they
// ask for.
#pragma once

#include <cstdint>
#include <optional>

namespace engine {

// The node budget of a search that brings no budget of its own.
constexpr std::int64_t kDefaultNodes = 2000000;

// The clock as the chess program sent it, each value absent when not given:
// times in milliseconds, movestogo a count of moves. The service is never
// sent it; it is read (readClock) only to budget a search by the clock or to
// hand the search on to a local engine.
struct GoClock {
  std::optional<std::int64_t> wtime;
  std::optional<std::int64_t> btime;
  std::optional<std::int64_t> winc;
  std::optional<std::int64_t> binc;
  std::optional<std::int64_t> movestogo;
};

// The clock as the program reads it, for its own budget
// (engine/search/clock_budget.h) and for a local engine's go alike: the
// times as given, an increment below 0 counted as 0, and a movestogo below
// 1 left out, as no count of moves.
GoClock readClock(const GoClock& given);

// The limits as the go line gave them: each value absent when not given,
// and kept as given otherwise, below 1 too (ownBudget says what such a
// value asks for).
struct GoLimits {
  std::optional<std::int64_t> depth;
  std::optional<std::int64_t> nodes;
  std::optional<std::int64_t> movetime;  // milliseconds
  std::optional<std::int64_t> mate;      // a mate in so many moves; for a local engine only
  bool infinite = false;
  GoClock clock;
};

// The budget a go brings of its own: "infinite" (only stop ends it), or a
// movetime, depth or node count that a request can carry. A value below 1
// asks for nothing and counts as not given. A go without a budget of its
// own is budgeted by the clock (with the clock setting on) or by
// kDefaultNodes; a mate limit is no budget, as no request carries it.
struct OwnBudget {
  bool infinite = false;
  std::optional<std::int64_t> movetime;  // milliseconds, 1 or more
  std::optional<std::int64_t> depth;     // 1 or more
  std::optional<std::int64_t> nodes;     // 1 or more

  bool any() const { return infinite || movetime || depth || nodes; }
  // The node count a search that has no move time asks for: its own, else
  // kDefaultNodes.
  std::int64_t nodesAsked() const { return nodes.value_or(kDefaultNodes); }
};

// The one place that decides what a go brings of its own: the service's
// request, the clock's budget and the local engine's go line all read it.
OwnBudget ownBudget(const GoLimits& limits);

}  // namespace engine
