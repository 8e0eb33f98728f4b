// The frame every search task runs in, whichever backend searches: the key
// check, the mode body, the local engine's take-over of a search the
// service could not answer (made ready beside the request on the clock),
// the hold of a "go infinite" until the chess program ends it, and the end
// step with its bestmove.
#pragma once

#include <functional>
#include <optional>

#include "engine/output/line_writer.h"
#include "engine/search/go_limits.h"
#include "engine/search/search_backend.h"
#include "engine/search/search_slot.h"
#include "platform/cancel_signal.h"

namespace engine {

// Runs a task on a thread of its own; false, with the task not run, when no
// thread could be had.
using TaskRunner = std::function<bool(std::function<void()>)>;

class SearchFrame {
 public:
  // The slot, the writer and the backends must outlive every search task.
  SearchFrame(SearchSlot& slot, output::LineWriter& out, SearchBackend& service, LocalBackend& local,
              TaskRunner runTask);
  SearchFrame(const SearchFrame&) = delete;
  SearchFrame& operator=(const SearchFrame&) = delete;

  // Claims the slot for a go line read at `goRead`, with its reading, and
  // starts its search task, or queues it behind a stopped search
  // (SearchSlot::beginSearch). False when the slot is busy with a search
  // that was not stopped: the running search is not touched. When no task
  // can be started the search ends at once, with its bestmove.
  bool startSearch(const GoLimits& limits, platform::Clock::time_point goRead, SearchReading reading);

 private:
  // Runs the search for `order`, then each search queued behind it.
  void runSearches(SearchOrder order);
  // The search up to its end step. A go infinite goes on until it is
  // stopped, whatever becomes of its stream.
  void runBody(const SearchOrder& order);
  // The service's part: the key check and the mode body.
  SearchEnd serviceSearch(const SearchOrder& order);
  void report(const SearchEnd& end);

  SearchSlot& slot_;
  output::LineWriter& out_;
  SearchBackend& service_;
  LocalBackend& local_;
  TaskRunner runTask_;
};

}  // namespace engine
