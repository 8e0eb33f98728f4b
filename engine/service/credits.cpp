#include "engine/service/credits.h"

#include <algorithm>
#include <chrono>

#include "engine/engine.h"
#include "engine/output.h"
#include "engine/service/replies.h"
#include "engine/service/request.h"
#include "engine/task_pool.h"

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

}  // namespace

void refreshBalance(Engine& engine, std::optional<platform::Clock::time_point> notAfter) {
  if (!engine.hasKey()) return;
  auto timeout = std::chrono::duration_cast<platform::Clock::duration>(kRefreshDeadline);
  if (notAfter) timeout = std::min(timeout, *notAfter - platform::Clock::now());
  const auto deadline = platform::CancelSignal::make()->child(timeout);
  const auto reply = request(engine, deadline, "/api/engine/me", nullptr);
  if (!reply || reply->status != 200) return;
  auto decoded = decodeBalanceReply(reply->body);
  if (decoded.error) return;
  engine.setBalance(std::move(decoded.reply.Balances.Total));
}

std::string creditLine(Engine& engine) { return output::creditLine(engine.balance()); }

void startCreditTicker(Engine& engine, platform::SignalPtr signal) {
  // Without a task the search goes on with no credit lines.
  runTask([&engine, signal = std::move(signal)] { runCreditTicker(engine, signal); });
}

}  // namespace engine::service
