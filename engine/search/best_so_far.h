// A search's best move so far, as its bestmove line will give it: the moves
// its backends name as best, and the first moves of its analysis lines. The
// best line (multipv 1) gives the move: a chess program that plays the
// bestmove of a search with several lines plays the best one, not the last
// one written.
#pragma once

#include <cstdint>
#include <string>

namespace engine {

class BestSoFar {
 public:
  // A line of rank `multipv` whose pv begins with `move` has come: its move
  // becomes the best when it is the best line, or while no best line has
  // come in the search.
  void lineCame(std::int64_t multipv, std::string move);
  // A backend names `move` the best (a reply's best move, a stream's final
  // event, the local engine's bestmove): it stands until a line replaces it.
  void named(std::string move);

  // Empty while there is none.
  const std::string& move() const { return move_; }

 private:
  std::string move_;
  bool bestLineCame_ = false;
};

}  // namespace engine
