// The budget a fixed-budget search asks the service for: a node count, a
// depth with a node cap, or a move time. The service is asked for it, and
// the analysis cache keeps the answer under it: a kept answer serves a
// later search that asks for the same kind of budget and no more in any
// part.
#pragma once

#include <cstdint>

namespace engine {

class Budget {
 public:
  // The numbers are the cache file's: they must not change.
  enum class Kind { Nodes = 1, Depth = 2, Movetime = 3 };

  static Budget ofNodes(std::int64_t nodes) { return Budget(Kind::Nodes, 0, nodes, 0); }
  static Budget ofDepth(std::int64_t depth, std::int64_t nodes) { return Budget(Kind::Depth, depth, nodes, 0); }
  static Budget ofMovetime(std::int64_t milliseconds) { return Budget(Kind::Movetime, 0, 0, milliseconds); }

  Kind kind() const { return kind_; }
  // The parts a kind does not have are 0, so that comparing every part
  // compares the kind's own.
  std::int64_t depth() const { return depth_; }
  std::int64_t nodes() const { return nodes_; }
  std::int64_t movetime() const { return movetime_; }  // milliseconds

  bool operator==(const Budget&) const = default;

 private:
  Budget(Kind kind, std::int64_t depth, std::int64_t nodes, std::int64_t movetime)
      : kind_(kind), depth_(depth), nodes_(nodes), movetime_(movetime) {}

  Kind kind_;
  std::int64_t depth_;
  std::int64_t nodes_;
  std::int64_t movetime_;
};

}  // namespace engine
