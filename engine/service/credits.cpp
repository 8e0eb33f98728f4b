#include "engine/service/credits.h"

#include <algorithm>
#include <chrono>

#include "engine/search/engine.h"
#include "engine/output/line_writer.h"
#include "engine/service/credit_lines.h"
#include "engine/service/replies.h"
#include "engine/service/request.h"
#include "engine/base/task_pool.h"

namespace engine::service {

namespace {

using namespace std::chrono_literals;

constexpr auto kRefreshDeadline = 10s;
constexpr auto kTickPeriod = 1s;

void runCreditTicker(Engine& engine, const platform::SignalPtr& signal) {
  auto nextTick = platform::Clock::now() + kTickPeriod;
  bool tickHeld = false;
  for (;;) {
    if (tickHeld ? signal->fired() : signal->waitFor(nextTick - platform::Clock::now())) return;
    refreshBalance(engine);
    output::writeLine(engine.out(), creditLine(engine));
    // Ticks are not queued: of the ticks that fell during a slow refresh, one
    // is held and handled at once, the others are dropped.
    const auto now = platform::Clock::now();
    nextTick += kTickPeriod;
    tickHeld = nextTick <= now;
    while (nextTick <= now) nextTick += kTickPeriod;
  }
}

// Fetches the balance under `signal`; the answer counts only while the key
// it was fetched with is still the one set.
void fetchBalance(Engine& engine, const platform::SignalPtr& signal) {
  const auto settings = engine.requestSettings();
  if (settings.key.empty()) return;
  const auto reply = request(engine, settings, signal, "/api/engine/me", nullptr);
  if (!reply || reply->status != 200) return;
  auto decoded = decodeBalanceReply(reply->body);
  if (decoded.error) return;
  engine.setBalance(std::move(decoded.reply.Balances.Total), settings.key);
}

}  // namespace

void refreshBalance(Engine& engine, std::optional<platform::Clock::time_point> notAfter) {
  auto timeout = std::chrono::duration_cast<platform::Clock::duration>(kRefreshDeadline);
  if (notAfter) timeout = std::min(timeout, *notAfter - platform::Clock::now());
  fetchBalance(engine, platform::CancelSignal::make()->child(timeout));
}

void BalanceFetches::start() {
  {
    const std::lock_guard lock(mu_);
    wanted_ = true;
    if (current_) current_->fire();
    if (running_) return;
    running_ = true;
  }
  if (runTask([this] { run(); })) return;
  const std::lock_guard lock(mu_);
  wanted_ = false;
  running_ = false;
}

void BalanceFetches::run() {
  std::unique_lock lock(mu_);
  while (wanted_) {
    wanted_ = false;
    const auto signal = platform::CancelSignal::make();
    current_ = signal;
    lock.unlock();
    fetchBalance(engine_, signal->child(kRefreshDeadline));
    lock.lock();
    current_.reset();
  }
  running_ = false;
}

std::string creditLine(Engine& engine) { return service::creditLine(engine.balance()); }

void startCreditTicker(Engine& engine, platform::SignalPtr signal) {
  // Without a task the search goes on with no credit lines.
  runTask([&engine, signal = std::move(signal)] { runCreditTicker(engine, signal); });
}

}  // namespace engine::service
