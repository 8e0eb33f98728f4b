// The backends the search frame runs a search with: the service, which
// answers searches, and the local engine, which takes over a search the
// service could not answer. The frame keeps the slot and writes bestmove; a
// backend does the searching, from the search's one reading.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "engine/analysis/analysis_line.h"
#include "engine/output/line_writer.h"
#include "engine/search/asked_budget.h"
#include "engine/search/search_end.h"
#include "engine/search/search_order.h"

namespace engine {

// Where a streamed search's analysis lines go as they arrive: the frame
// decides which are written and which become the best move.
class StreamedLines {
 public:
  virtual ~StreamedLines() = default;
  // A line that arrived `elapsed` after the go line; what it calls for is
  // added to `batch`.
  virtual void add(const AnalysisLine& line, std::chrono::nanoseconds elapsed, output::LineBatch& batch) = 0;
};

// The two mode bodies. Each runs on the search task, writes its analysis
// lines and sets the best move so far, and returns once its search is over
// or its signal has fired; the frame writes the rest.
class SearchBackend {
 public:
  virtual ~SearchBackend() = default;
  // How much longer than the move time asked the service takes to answer,
  // in milliseconds, as measured so far: what a budget from the clock
  // allows for (askedBudget).
  virtual std::int64_t delay() = 0;
  // A "go" without "infinite", asking for `budget`, the order's
  // askedBudget. Completed with the service's answer when it answered.
  virtual SearchEnd fixedBudget(const SearchOrder& order, const AskedBudget& budget) = 0;
  // A "go infinite": each line handed to `lines` until the stream ends or
  // the signal fires.
  virtual SearchEnd streamed(const SearchOrder& order, StreamedLines& lines) = 0;
  // The API key in force is `key` (at start-up, and after each change): the
  // balance the credit lines show is this key's from now on, fetched anew
  // beside the caller.
  virtual void keyChanged(const std::string& key) = 0;
};

// The local engine that answers a search the service could not answer.
class LocalBackend {
 public:
  virtual ~LocalBackend() = default;
  // Runs `order` on the local engine at the path its reading names, started
  // on first need and kept for later searches: writes its analysis lines and
  // sets the best move so far. Returns once the engine has answered, or once
  // the signal has fired and the engine has been stopped; Failed
  // (LocalEngine) when it cannot serve.
  virtual SearchEnd takeOver(const SearchOrder& order) = 0;
  // A search on the clock has begun, which the engine may have to take over
  // at its deadline: the engine is started and made ready now, on a task of
  // its own beside the service's request, until it is ready, fails, or the
  // signal fires. A failure is said by a take-over, if one comes.
  virtual void prepare(const SearchOrder& order) = 0;
  // The local engine's path setting is `path` (at start-up, and after each
  // change): an engine started from another path is ended, at once or when
  // the search it serves is over.
  virtual void pathChanged(const std::string& path) = 0;
  // The program is ending: the engine process is ended at once, and none is
  // started any more.
  virtual void end() = 0;
};

}  // namespace engine
