// What the analysis cache keeps of the service's analysis: its lines, the
// answer of a fixed-budget search, and the budget that search asked for.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace engine::cache {

// One analysis line as the service sent it.
struct CachedLine {
  std::int64_t depth = 0;
  std::int64_t multipv = 0;  // the line's rank
  std::int64_t nodes = 0;
  std::string scoreType;  // a UCI score type such as cp or mate
  std::int64_t scoreValue = 0;
  std::vector<std::string> pv;  // UCI move texts

  bool operator==(const CachedLine&) const = default;
};

// What a fixed-budget search was answered with.
struct FixedAnswer {
  std::vector<CachedLine> lines;
  std::string bestMove;
  std::string engine;  // the service's name for the engine that analysed

  bool operator==(const FixedAnswer&) const = default;
};

// The budget a fixed-budget search asked the service for: a node count, a
// depth with a node cap, or a move time. A stored answer serves a later
// search that asks for the same kind of budget and no more in any part.
class Budget {
 public:
  enum class Kind { Nodes = 1, Depth = 2, Movetime = 3 };

  static Budget ofNodes(std::int64_t nodes) { return Budget(Kind::Nodes, 0, nodes, 0); }
  static Budget ofDepth(std::int64_t depth, std::int64_t nodes) { return Budget(Kind::Depth, depth, nodes, 0); }
  static Budget ofMovetime(std::int64_t milliseconds) { return Budget(Kind::Movetime, 0, 0, milliseconds); }

  Kind kind() const { return kind_; }
  // The parts a kind does not have are 0, so that comparing every part
  // compares the kind's own.
  std::int64_t depth() const { return depth_; }
  std::int64_t nodes() const { return nodes_; }
  std::int64_t movetime() const { return movetime_; }

 private:
  Budget(Kind kind, std::int64_t depth, std::int64_t nodes, std::int64_t movetime)
      : kind_(kind), depth_(depth), nodes_(nodes), movetime_(movetime) {}

  Kind kind_;
  std::int64_t depth_;
  std::int64_t nodes_;
  std::int64_t movetime_;
};

}  // namespace engine::cache
