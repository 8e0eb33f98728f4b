#include "engine/search_frame.h"

#include <utility>

#include "engine/output.h"

namespace engine {

SearchFrame::SearchFrame(Engine& engine, SearchBackend& backend, TaskRunner runTask)
    : engine_(engine), backend_(backend), runTask_(std::move(runTask)) {}

bool SearchFrame::startSearch(const GoLimits& limits, platform::Clock::time_point goRead) {
  SearchOrder order{platform::CancelSignal::make(), limits, goRead};
  switch (engine_.beginSearch(order)) {
    case Engine::Claim::Busy:
      order.signal->fire();
      return false;
    case Engine::Claim::Queued:
      return true;
    case Engine::Claim::Started:
      break;
  }
  if (!runTask_([this, order] { runSearches(order); })) {
    // No task could be started: end the search here so that it still answers.
    // Nothing can be queued behind it yet, as only this thread queues.
    engine_.endSearch(order.signal);
  }
  return true;
}

void SearchFrame::runSearches(SearchOrder order) {
  for (;;) {
    runBody(order);
    auto next = engine_.endSearch(order.signal);
    if (!next) return;
    order = std::move(*next);
  }
}

void SearchFrame::runBody(const SearchOrder& order) {
  if (!engine_.hasKey()) {
    output::writeLine(engine_.out(), "info string Quorvik: set APIKey option or QUORVIK_API_KEY");
  } else if (order.limits.infinite) {
    report(backend_.streamed(order));
  } else {
    report(backend_.fixedBudget(order));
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
      output::writeLine(engine_.out(), failure.kind == SearchFailure::Kind::Stream
                                           ? output::streamErrorLine(failure.text)
                                           : output::errorLine(failure.text));
      break;
    }
    case SearchEnd::How::EndedByService:
      output::writeLine(engine_.out(), "info string Quorvik: analysis ended by the service");
      break;
    case SearchEnd::How::Completed:
    case SearchEnd::How::Stopped:
      break;
  }
}

}  // namespace engine
