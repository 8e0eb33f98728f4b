#include "engine/engine.h"

#include <utility>
#include <vector>

#include "engine/output.h"
#include "engine/service/analysis.h"
#include "engine/service/records.h"
#include "engine/service/stream.h"
#include "engine/task_pool.h"

namespace engine {

Engine::Engine(const Config& config, chess::Position start)
    : base(config.BaseURL),
      key(config.APIKey),
      multiPV(config.MultiPV),
      game(std::make_shared<const chess::Position>(std::move(start))) {}

Engine::Claim Engine::beginSearch(const SearchOrder& order) {
  const std::lock_guard lock(mu);
  if (searching) {
    // Chess programs send "go" right after "stop" without waiting for the
    // stopped search's bestmove, several times over when moves come quickly;
    // they count one bestmove per go, so refusing one would leave them
    // waiting forever.
    const auto& newest = queued_.empty() ? cancel : queued_.back().signal;
    if (!newest->fired()) return Claim::Busy;
    queued_.push_back(order);
    return Claim::Queued;
  }
  searching = true;
  cancel = order.signal;
  lastBest.clear();
  return Claim::Started;
}

bool Engine::startSearch(const GoLimits& limits, platform::Clock::time_point goRead) {
  SearchOrder order{platform::CancelSignal::make(), limits, goRead};
  switch (beginSearch(order)) {
    case Claim::Busy:
      order.signal->fire();
      return false;
    case Claim::Queued:
      return true;
    case Claim::Started:
      break;
  }
  if (!runTask([this, order] { runSearches(order); })) {
    // No task could be started: end the search here so that it still answers.
    // Nothing can be queued behind it yet, as only this thread queues.
    endSearch(order.signal);
  }
  return true;
}

void Engine::runSearches(SearchOrder order) {
  for (;;) {
    runBody(order);
    auto next = endSearch(order.signal);
    if (!next) return;
    order = std::move(*next);
  }
}

void Engine::runBody(const SearchOrder& order) {
  bool hasKey = false;
  {
    const std::lock_guard lock(mu);
    hasKey = !key.empty();
  }
  if (!hasKey) {
    output::writeLine("info string Quorvik: set APIKey option or QUORVIK_API_KEY");
  } else if (order.limits.infinite) {
    relayStream(order);
  } else {
    service::search(*this, order.signal, order.goRead, order.limits.nodes, order.limits.movetime,
                    order.limits.depth);
  }
  // In UCI only the chess program ends a go infinite: a search whose stream
  // is over, or that never had one, waits here for stop, position or
  // ucinewgame, which fire its signal. It makes no request meanwhile.
  if (order.limits.infinite) order.signal->wait();
}

void Engine::relayStream(const SearchOrder& order) {
  // The stream and its credit ticker run under a signal of their own, so that
  // they end with the stream while the search goes on.
  const auto streaming = order.signal->child();
  const auto end = service::searchInfinite(*this, streaming, order.goRead);
  streaming->fire();
  if (end == service::StreamEnd::ByService) {
    output::writeLine("info string Quorvik: analysis ended by the service");
  }
}

std::optional<SearchOrder> Engine::endSearch(const platform::SignalPtr& signal) {
  std::optional<SearchOrder> next;
  {
    const std::lock_guard lock(mu);
    // Written under the lock together with freeing the slot, so a "go" sent
    // after the chess program read this line always finds the slot free.
    output::writeLine(output::bestmoveLine(lastBest.empty() ? "0000" : lastBest));
    searching = false;
    cancel.reset();
    if (!queued_.empty()) {
      next = std::move(queued_.front());
      queued_.pop_front();
      searching = true;
      cancel = next->signal;
      lastBest.clear();
    }
  }
  signal->fire();  // ends this search's credit ticker
  return next;
}

void Engine::stopSearch() {
  std::vector<platform::SignalPtr> signals;
  {
    const std::lock_guard lock(mu);
    if (cancel) signals.push_back(cancel);
    for (const auto& waiting : queued_) signals.push_back(waiting.signal);
  }
  for (const auto& signal : signals) signal->fire();
}

std::string Engine::fallbackBest() {
  const std::lock_guard lock(mu);
  return lastBest.empty() ? "0000" : lastBest;
}

void Engine::setLastBest(std::string move) {
  const std::lock_guard lock(mu);
  lastBest = std::move(move);
}

void Engine::emitLine(const service::ApiLine& line, platform::Clock::duration elapsed, output::LineBatch& batch) {
  if (!line.PV.empty()) setLastBest(line.PV.front());
  batch.add(output::analysisLine(line, elapsed));
}

std::string Engine::currentFen() {
  std::shared_ptr<const chess::Position> current;
  {
    const std::lock_guard lock(mu);
    current = game;
  }
  return current->fen();
}

void Engine::setKey(std::string value) {
  const std::lock_guard lock(mu);
  key = std::move(value);
}

void Engine::setBase(std::string value) {
  const std::lock_guard lock(mu);
  base = std::move(value);
}

void Engine::setMultiPV(std::int64_t lines) {
  const std::lock_guard lock(mu);
  multiPV = lines;
}

void Engine::setGame(std::shared_ptr<const chess::Position> value) {
  const std::lock_guard lock(mu);
  game = std::move(value);
}

}  // namespace engine
