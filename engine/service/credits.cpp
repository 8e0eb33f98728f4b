#include "engine/service/credits.h"

#include <algorithm>
#include <chrono>

#include "engine/base/task_pool.h"
#include "engine/service/credit_lines.h"
#include "engine/service/replies.h"
#include "engine/service/request.h"

namespace engine::service {

namespace {

using namespace std::chrono_literals;

constexpr auto kRefreshDeadline = 10s;
constexpr auto kTickPeriod = 1s;

void runCreditTicker(Balance& balance, output::LineWriter& out, const platform::SignalPtr& signal) {
  auto nextTick = platform::Clock::now() + kTickPeriod;
  bool tickHeld = false;
  for (;;) {
    if (tickHeld ? signal->fired() : signal->waitFor(nextTick - platform::Clock::now())) return;
    refreshBalance(balance);
    output::writeLine(out, creditLine(balance.text()));
    // Ticks are not queued: of the ticks that fell during a slow refresh, one
    // is held and handled at once, the others are dropped.
    const auto now = platform::Clock::now();
    nextTick += kTickPeriod;
    tickHeld = nextTick <= now;
    while (nextTick <= now) nextTick += kTickPeriod;
  }
}

}  // namespace

void Balance::keySet(std::string key) {
  const std::lock_guard lock(mu_);
  key_ = std::move(key);
}

void Balance::fetch(const platform::SignalPtr& signal) {
  const ServiceAccess access = current_();
  if (!access.hasKey()) return;
  const auto reply = request(access, signal, "/api/engine/me", nullptr, log_);
  if (!reply || reply->status != 200) return;
  auto decoded = decodeBalanceReply(reply->body);
  if (decoded.error) return;
  received(access.key, std::move(decoded.reply.Balances.Total));
}

void Balance::received(const std::string& key, std::string text) {
  const std::lock_guard lock(mu_);
  if (key == key_) text_ = std::move(text);
}

std::string Balance::text() {
  const std::lock_guard lock(mu_);
  return text_;
}

void refreshBalance(Balance& balance) { balance.fetch(platform::CancelSignal::make()->child(kRefreshDeadline)); }

void refreshBalanceAfterReply(Balance& balance, const platform::SignalPtr& search,
                              std::optional<platform::Clock::time_point> notAfter) {
  auto timeout = std::chrono::duration_cast<platform::Clock::duration>(kRefreshDeadline);
  if (notAfter) timeout = std::min(timeout, *notAfter - platform::Clock::now());
  // The fetch is bound to nothing but its deadline; the wait for it also
  // ends with the search, so that a stop is answered at once.
  const auto fetch = platform::CancelSignal::make()->child(timeout);
  const auto waited = search->child(timeout);
  if (!runTask([&balance, fetch, waited] {
        balance.fetch(fetch);
        waited->fire();
      })) {
    return;
  }
  waited->wait();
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
    balance_.fetch(signal->child(kRefreshDeadline));
    lock.lock();
    current_.reset();
  }
  running_ = false;
}

void startCreditTicker(Balance& balance, output::LineWriter& out, platform::SignalPtr signal) {
  // Without a task the search goes on with no credit lines.
  runTask([&balance, &out, signal = std::move(signal)] { runCreditTicker(balance, out, signal); });
}

}  // namespace engine::service
