#include "engine/search/search_frame.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "engine/output/line_text.h"
#include "engine/output/line_writer.h"
#include "engine/output/lines.h"
#include "engine/search/asked_budget.h"
#include "engine/search/info_lines.h"
#include "engine/search/shown_stream.h"

namespace engine {

namespace {

// Why the local engine takes over a search whose service part ended so, in a
// few words; nullopt when it does not. A fixed-budget search whose lines were
// written is answered; a go infinite needs the engine once its stream is over
// (in UCI only the chess program ends it). A search that was stopped is
// never taken over; the caller checks that.
std::optional<std::string> takeOverReason(const SearchEnd& end, bool infinite) {
  using Kind = SearchFailure::Kind;
  switch (end.how) {
    case SearchEnd::How::Failed:
      switch (end.failure.kind) {
        case Kind::NoKey:
          return "no API key";
        case Kind::Request:
          return "the service is unreachable";
        case Kind::Reply:
          if (end.failure.status != 200) return "the service answered HTTP " + std::to_string(end.failure.status);
          return "the service's reply could not be read";
        case Kind::Stream:
          return "the analysis stream failed";
        case Kind::Deadline:
          return "the service did not answer in time";
        case Kind::LocalEngine:
          return std::nullopt;
      }
      return std::nullopt;
    case SearchEnd::How::EndedByService:
      return infinite ? std::optional<std::string>("the analysis stream ended") : std::nullopt;
    case SearchEnd::How::Completed:
    case SearchEnd::How::Stopped:
      return std::nullopt;
  }
  return std::nullopt;
}

// The search as the local engine is given it: as the go line asked for it,
// or, once the clock's deadline has passed, with the movetime the service was
// asked for (at least a millisecond, so that the engine answers at once
// rather than never), which the local engine keeps within what the clock has
// left. The clock itself is then left out: the engine is not to budget the
// time again.
SearchOrder localOrder(const SearchOrder& order, const SearchEnd& end) {
  if (end.how != SearchEnd::How::Failed || end.failure.kind != SearchFailure::Kind::Deadline) return order;
  SearchOrder local = order;
  local.limits.clock = {};
  local.limits.movetime = std::max<std::int64_t>(end.failure.movetime, 1);
  return local;
}

}  // namespace

SearchFrame::SearchFrame(SearchSlot& slot, output::LineWriter& out, DebugLog& log, SearchBackend& service,
                         LocalBackend& local, SearchCache& cache, TaskRunner runTask)
    : slot_(slot),
      out_(out),
      log_(log),
      service_(service),
      local_(local),
      cache_(cache),
      runTask_(std::move(runTask)) {}

bool SearchFrame::startSearch(const GoLimits& limits, platform::Clock::time_point goRead, SearchReading reading) {
  SearchOrder order{platform::CancelSignal::make(), limits, goRead, std::move(reading)};
  switch (slot_.beginSearch(order)) {
    case SearchSlot::Claim::Busy:
      order.signal->fire();
      return false;
    case SearchSlot::Claim::Queued:
      return true;
    case SearchSlot::Claim::Started:
      break;
  }
  if (!runTask_([this, order] { runSearches(order); })) {
    // No task could be started: end the search here so that it still answers.
    // Nothing can be queued behind it yet, as only this thread queues.
    slot_.endSearch(order.signal);
  }
  return true;
}

void SearchFrame::runSearches(SearchOrder order) {
  for (;;) {
    CacheVisit cache(cache_, order, out_);
    runBody(order, cache);
    auto next = slot_.endSearch(order.signal);
    // The bestmove never waits for the cache: a write that another
    // program's lock held off comes after it, on this task, so that the
    // bestmove stays written in one place, the end step above. A search in
    // line behind this one, handed the slot by that end step, starts once
    // the write is done or given up, a few milliseconds at most; a search
    // started on another task meanwhile gets the cache within as long.
    cache.finish(next.has_value());
    if (const auto line = cache.takeLogLine()) log_.event(*line);
    if (!next) return;
    order = std::move(*next);
  }
}

SearchEnd SearchFrame::serviceSearch(const SearchOrder& order, CacheVisit& cache) {
  const SearchEnd end = !order.reading.service.hasKey() ? SearchEnd::failed(SearchFailure::Kind::NoKey, {})
                        : order.limits.infinite           ? streamedSearch(order, cache)
                                                          : fixedSearch(order, cache);
  if (const auto line = cache.takeLogLine()) log_.event(*line);
  return end;
}

SearchEnd SearchFrame::fixedSearch(const SearchOrder& order, CacheVisit& cache) {
  const AskedBudget budget = askedBudget(order, service_.delay());
  if (const auto answer = cache.lookup(budget.budget)) {
    // No request, so no ticker and no balance: the cache's lines, the
    // best move they were given with, and what they cost.
    output::LineBatch lines(out_);
    const auto elapsed = platform::Clock::now() - order.goRead;
    showAnswer(*answer, elapsed, lines, slot_);
    lines.add("info string Quorvik: from the analysis cache, no credits charged");
    lines.flush();
    return SearchEnd::completed();
  }
  // On the clock a take-over comes at the deadline, with little time left:
  // the local engine's start and handshake are done while the service is
  // asked. No task for it leaves them to the take-over.
  if (order.reading.clock && !order.signal->fired() && !order.reading.localEngine.empty()) {
    runTask_([this, order] { local_.prepare(order); });
  }
  SearchEnd end = service_.fixedBudget(order, budget);
  if (end.answer) cache.store(budget.budget, *end.answer);
  return end;
}

SearchEnd SearchFrame::streamedSearch(const SearchOrder& order, CacheVisit& cache) {
  ShownStream lines(slot_);
  if (cache.used()) {
    output::LineBatch kept(out_);
    lines.showKept(cache.deepestLines(), platform::Clock::now() - order.goRead, kept);
    kept.flush();
  }
  if (cache.used()) lines.followDeepest(order.reading.game->position, order.reading.lines);
  const SearchEnd end = service_.streamed(order, lines);
  cache.storeIfDeeper(lines.deepest());
  return end;
}

void SearchFrame::runBody(const SearchOrder& order, CacheVisit& cache) {
  const bool local = !order.reading.localEngine.empty();
  const SearchEnd end = serviceSearch(order, cache);
  report(end);
  const auto reason = takeOverReason(end, order.limits.infinite);
  if (reason && !order.signal->fired() && local) {
    output::writeLine(out_, "info string Quorvik: " + *reason + "; the local engine answers");
    report(local_.takeOver(localOrder(order, end)));
  }
  // In UCI only the chess program ends a go infinite: a search whose stream
  // is over, or that never had one, waits here for stop, position or
  // ucinewgame, which fire its signal. It makes no request meanwhile.
  if (order.limits.infinite) order.signal->wait();
}

void SearchFrame::report(const SearchEnd& end) {
  switch (end.how) {
    case SearchEnd::How::Failed: {
      const auto& failure = end.failure;
      switch (failure.kind) {
        case SearchFailure::Kind::NoKey:
          output::writeLine(out_, "info string Quorvik: set APIKey option or QUORVIK_API_KEY");
          break;
        case SearchFailure::Kind::Request:
        case SearchFailure::Kind::Reply:
        case SearchFailure::Kind::Deadline:
          output::writeLine(out_, output::errorLine(failure.text));
          break;
        case SearchFailure::Kind::Stream:
          output::writeLine(out_, output::streamErrorLine(failure.text));
          break;
        case SearchFailure::Kind::LocalEngine:
          output::writeLine(out_, "info string Quorvik: the local engine " + output::lineText(failure.text));
          break;
      }
      break;
    }
    case SearchEnd::How::EndedByService:
      output::writeLine(out_, "info string Quorvik: analysis ended by the service");
      break;
    case SearchEnd::How::Completed:
    case SearchEnd::How::Stopped:
      break;
  }
}

}  // namespace engine
