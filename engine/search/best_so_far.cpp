/*
 * Once a rank 1 line has come, lines of other ranks no longer change the move; named still does.
 */
#include "engine/search/best_so_far.h"

#include <utility>

namespace engine {

void BestSoFar::lineCame(std::int64_t multipv, std::string move) {
  if (multipv == 1) {
    bestLineCame_ = true;
  } else if (bestLineCame_) {
    return;
  }
  move_ = std::move(move);
}

void BestSoFar::named(std::string move) { move_ = std::move(move); }

}  // namespace engine
