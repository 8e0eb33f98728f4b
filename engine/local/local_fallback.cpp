#include "engine/local/local_fallback.h"

#include <utility>

#include "engine/local/uci_commands.h"
#include "platform/system.h"

namespace engine::local {

LocalFallback::LocalFallback(output::LineWriter& out, BestMoveSink& best, std::vector<std::string> withheld)
    : out_(out),
      best_(best),
      withheld_(std::move(withheld)),
      isLocalEngine_(platform::environmentVariable(kLocalEngineMark).has_value()) {}

LocalFallback::Claim LocalFallback::claim(const std::string& path, const platform::SignalPtr& signal,
                                          std::optional<platform::Clock::time_point> until) {
  // A stop ends the wait below. The listener touches only this object, which
  // lives as long as the program.
  const auto subscription = signal->onFire([this] {
    { const std::lock_guard lock(mu_); }
    released_.notify_all();
  });
  std::unique_lock lock(mu_);
  if (const auto deadline = signal->deadline(); deadline && (!until || *deadline < *until)) until = deadline;
  while (inUse_ && !ended_ && !signal->fired()) {
    if (!until) {
      released_.wait(lock);
    } else if (released_.wait_until(lock, *until) == std::cv_status::timeout) {
      break;
    }
  }
  if (ended_ || signal->fired()) return SearchEnd::stopped();
  // Still busy making the engine ready for this search when its bestmove is due.
  if (inUse_) return SearchEnd::failed(SearchFailure::Kind::LocalEngine, kNotReadyByTheClock);
  if (running_ && running_->path() != path) {
    running_->terminate();
    running_.reset();
  }
  if (!running_) {
    auto started = LocalEngine::start(path, withheld_);
    if (!started) return SearchEnd::failed(SearchFailure::Kind::LocalEngine, "did not start: " + started.error().text);
    running_ = std::move(*started);
  }
  inUse_ = true;
  return running_;
}

void LocalFallback::release(const std::shared_ptr<LocalEngine>& local) {
  {
    const std::lock_guard lock(mu_);
    inUse_ = false;
    // An engine that failed, or was left searching, is ended; so is one whose
    // setting changed while it was in use. The next need starts a fresh one.
    if (running_ == local && (!local->usable() || local->path() != path_)) {
      running_->terminate();
      running_.reset();
    }
  }
  released_.notify_all();
}

SearchEnd LocalFallback::takeOver(const SearchOrder& order) {
  if (isLocalEngine_) {
    return SearchEnd::failed(SearchFailure::Kind::LocalEngine, "is not started: this program runs as a local engine");
  }
  const SearchReading& reading = order.reading;
  // An engine trusts what it is given: a position no game can reach is kept from it.
  if (const auto flaw = flawForEngines(*reading.game)) {
    return SearchEnd::failed(SearchFailure::Kind::LocalEngine, "is not given this position: " + *flaw);
  }
  const auto due = reading.clock ? std::optional(reading.clock->due) : std::nullopt;
  const Claim claimed = claim(reading.localEngine, order.signal, due);
  if (!claimed) return claimed.error();
  const SearchEnd end = (*claimed)->search(out_, best_, order);
  release(*claimed);
  return end;
}

void LocalFallback::prepare(const SearchOrder& order) {
  const std::string& path = order.reading.localEngine;
  if (isLocalEngine_ || path.empty()) return;
  // A failure here is said by the search that needs the engine, if one does.
  const Claim claimed = claim(path, order.signal, std::nullopt);
  if (!claimed) return;
  (*claimed)->prepare(order.signal);
  release(*claimed);
}

void LocalFallback::pathChanged(const std::string& path) {
  const std::lock_guard lock(mu_);
  path_ = path;
  if (running_ && !inUse_ && running_->path() != path) {
    running_->terminate();
    running_.reset();
  }
}

void LocalFallback::end() {
  {
    const std::lock_guard lock(mu_);
    ended_ = true;
    if (running_) running_->terminate();
  }
  released_.notify_all();
}

}  // namespace engine::local
