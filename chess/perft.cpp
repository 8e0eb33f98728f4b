/*
 * Counts move tree leaves by recursion, one ply per level.
 */
#include "chess/move_generator.h"
#include "chess/position.h"

namespace chess {
namespace {

std::uint64_t countLeaves(const detail::PositionState& state, int depth) {
  std::uint64_t leaves = 0;
  detail::forEachLegalMove(state, [&](const detail::Move&, const detail::PositionState& after) {
    // The last ply counts moves without recursing; depth must start at 1 or more, which perft
    // ensures.
    leaves += depth == 1 ? 1 : countLeaves(after, depth - 1);
  });
  return leaves;
}

}  // namespace

std::uint64_t perft(const Position& position, int depth) {
  return depth <= 0 ? 1 : countLeaves(position.state_, depth);
}

}  // namespace chess
