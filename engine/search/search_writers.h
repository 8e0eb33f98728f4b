// Where a backend writes what a search brings: its lines, its best move so
// far, and what it did.
#pragma once

#include <cstdint>
#include <string>

#include "engine/log/debug_log.h"
#include "engine/output/line_writer.h"

namespace engine {

// Where a search's best move so far is kept: the search slot, which writes
// it with the search's bestmove, by the rule of BestSoFar.
class BestMoveSink {
 public:
  virtual ~BestMoveSink() = default;
  // The running search's backend names `move` its best move so far.
  virtual void setBestMove(std::string move) = 0;
  // A line of rank `multipv` whose pv begins with `move` has come in the
  // running search.
  virtual void lineCame(std::int64_t multipv, std::string move) = 0;
};

struct SearchWriters {
  output::LineWriter& out;
  BestMoveSink& best;
  DebugLog& log;
};

}  // namespace engine
