// The frame every search task runs in, whichever backend searches: the key
// check, the analysis cache, the mode body, the local engine's take-over of
// a search the service could not answer (made ready beside the request on
// the clock), the hold of a "go infinite" until the chess program ends it,
// and the end step with its bestmove.
#pragma once

#include <functional>
#include <optional>

#include "engine/log/debug_log.h"
#include "engine/output/line_writer.h"
#include "engine/search/cache_visit.h"
#include "engine/search/go_limits.h"
#include "engine/search/search_backend.h"
#include "engine/search/search_cache.h"
#include "engine/search/search_slot.h"
#include "platform/cancel_signal.h"

namespace engine {

// Runs a task on a thread of its own; false, with the task not run, when no
// thread could be had.
using TaskRunner = std::function<bool(std::function<void()>)>;

class SearchFrame {
 public:
  // The slot, the writer, the log, the backends and the cache must outlive
  // every search task.
  SearchFrame(SearchSlot& slot, output::LineWriter& out, DebugLog& log, SearchBackend& service, LocalBackend& local,
              SearchCache& cache, TaskRunner runTask);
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
  // The search up to its end step, using the cache through `cache`. A go
  // infinite goes on until it is stopped, whatever becomes of its stream.
  void runBody(const SearchOrder& order, CacheVisit& cache);
  // The service's part: the key check, then the mode body, which asks the
  // analysis cache before the service.
  SearchEnd serviceSearch(const SearchOrder& order, CacheVisit& cache);
  // A fixed-budget search: answered by the cache when it holds an answer to
  // the search's budget, else by the service, whose answer it then keeps.
  SearchEnd fixedSearch(const SearchOrder& order, CacheVisit& cache);
  // A go infinite: the cache's deepest lines, then the stream's; its
  // deepest complete set kept when deeper.
  SearchEnd streamedSearch(const SearchOrder& order, CacheVisit& cache);
  void report(const SearchEnd& end);

  SearchSlot& slot_;
  output::LineWriter& out_;
  DebugLog& log_;
  SearchBackend& service_;
  LocalBackend& local_;
  SearchCache& cache_;
  TaskRunner runTask_;
};

}  // namespace engine
