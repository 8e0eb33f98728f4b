#include "engine/local/local_fallback.h"

#include "engine/engine.h"
#include "engine/local/uci_commands.h"

namespace engine::local {

SearchEnd LocalFallback::takeOver(const SearchOrder& order) {
  const auto settings = engine_.localSettings();
  // An engine trusts what it is given: a position no game can reach is kept from it.
  if (const auto flaw = flawForEngines(*settings.game)) {
    return SearchEnd::failed(SearchFailure::Kind::LocalEngine, "is not given this position: " + *flaw);
  }
  std::shared_ptr<LocalEngine> local;
  {
    const std::lock_guard lock(mu_);
    if (ended_) return SearchEnd::stopped();
    if (running_ && running_->path() != settings.path) {
      running_->terminate();
      running_.reset();
    }
    if (!running_) {
      auto started = LocalEngine::start(settings.path);
      if (!started.engine) return SearchEnd::failed(SearchFailure::Kind::LocalEngine, "did not start: " + started.error);
      running_ = std::move(started.engine);
    }
    inUse_ = true;
    local = running_;
  }

  const SearchEnd end = local->search(engine_, order, *settings.game, settings.multiPV);

  const auto path = engine_.fallbackEngine();
  const std::lock_guard lock(mu_);
  inUse_ = false;
  // An engine that failed, or was left searching, is ended; so is one whose
  // setting changed while it searched. The next need starts a fresh one.
  if (running_ == local && (!local->usable() || local->path() != path)) {
    running_->terminate();
    running_.reset();
  }
  return end;
}

void LocalFallback::settingChanged() {
  const auto path = engine_.fallbackEngine();
  const std::lock_guard lock(mu_);
  if (running_ && !inUse_ && running_->path() != path) {
    running_->terminate();
    running_.reset();
  }
}

void LocalFallback::end() {
  const std::lock_guard lock(mu_);
  ended_ = true;
  if (running_) running_->terminate();
}

}  // namespace engine::local
