#include "engine/service/analysis.h"

#include <algorithm>
#include <chrono>
#include <optional>

#include "engine/clock_budget.h"
#include "engine/engine.h"
#include "engine/output.h"
#include "engine/service/credits.h"
#include "engine/service/replies.h"
#include "engine/service/request.h"

namespace engine::service {

namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;

// Bounds a request the service never answers; a stop ends it sooner.
constexpr auto kAnalysisDeadline = 210s;

// What one fixed-budget search asks the service for.
struct Plan {
  AnalysisRequest body;
  // Set when the budget comes from the chess program's clock.
  std::optional<ClockBudget> clock;
  // Then also: the time left less the overhead, from the go line.
  std::int64_t clockLeft = 0;
};

// Reads the settings once, so that the side whose clock counts is the side
// to move in the position sent.
Plan plan(Engine& engine, const GoLimits& limits, std::int64_t serviceDelay) {
  const auto settings = engine.requestSettings();
  Plan plan{positionRequest(settings), std::nullopt, 0};
  AnalysisRequest& body = plan.body;
  const auto side = settings.useClock ? clockToBudget(limits, settings.game->whiteToMove()) : std::nullopt;
  if (side) {
    plan.clock = clockBudget(*side, settings.moveOverhead, serviceDelay);
    plan.clockLeft = std::max<std::int64_t>(side->remaining - settings.moveOverhead, 0);
    body.movetime = plan.clock->movetime;
  } else if (limits.movetime > 0) {
    body.movetime = limits.movetime;
  } else {
    body.nodes = limits.nodes < 1 ? kDefaultNodes : limits.nodes;
    if (limits.depth > 0) body.depth = limits.depth;
  }
  return plan;
}

// Whether the request's deadline passed before the status arrived, or while
// the body was being read.
bool deadlinePassed(const platform::HttpResult<platform::HttpReply>& reply) {
  const platform::HttpError* error = !reply ? &reply.error() : reply->cutShort ? &*reply->cutShort : nullptr;
  return error && error->kind == platform::HttpError::Kind::DeadlinePassed;
}

}  // namespace

SearchEnd search(Engine& engine, const SearchOrder& order, ServiceDelay& delay) {
  const platform::SignalPtr& signal = order.signal;
  const Plan asked = plan(engine, order.limits, delay.current());
  const std::string body = encodeAnalysisRequest(asked.body);
  startCreditTicker(engine, signal);

  // A budget from the clock counts from the go line; its deadline replaces
  // the usual one when it comes first.
  std::optional<platform::Clock::time_point> clockDue;
  if (asked.clock) clockDue = order.goRead + milliseconds(asked.clock->deadline);
  const auto usualDue = platform::Clock::now() + kAnalysisDeadline;
  const bool byClock = clockDue && *clockDue <= usualDue;
  const auto deadline = signal->child((byClock ? *clockDue : usualDue) - platform::Clock::now());

  const auto sent = platform::Clock::now();
  const auto reply = request(engine, deadline, "/api/engine/analyse", &body);
  const auto received = platform::Clock::now();
  const auto elapsed = received - order.goRead;  // all lines arrived now
  // The clock ran out when the clock's deadline passed before the status or
  // while the body was read: a reply cut short by it is not one to show.
  // A local engine that takes over is given the movetime the service was
  // asked for, within what the clock has left less the overhead: the whole
  // rest of the clock would leave nothing for the moves to come.
  const auto failed = [&](SearchFailure::Kind kind, std::string text, long status = 0) {
    if (signal->fired()) return SearchEnd::stopped();
    if (byClock && deadlinePassed(reply)) {
      const auto clockEnd = order.goRead + milliseconds(asked.clockLeft);
      const auto clockLeft = std::chrono::duration_cast<milliseconds>(clockEnd - platform::Clock::now());
      return SearchEnd::deadlinePassed(
          "no reply within the " + std::to_string(asked.clock->deadline) + " ms the clock allows",
          std::clamp(clockLeft, milliseconds(0), milliseconds(asked.clock->movetime)));
    }
    return SearchEnd::failed(kind, std::move(text), status);
  };
  if (!reply) return failed(SearchFailure::Kind::Request, reply.error().text);
  const auto decoded = decodeApiResult(reply->body);
  if (decoded.error || reply->status != 200) {
    const std::string& message = decoded.result.Message;
    return failed(SearchFailure::Kind::Reply, message.empty() ? "HTTP " + std::to_string(reply->status) : message,
                  reply->status);
  }
  if (asked.body.movetime) {
    delay.measured(std::chrono::duration_cast<milliseconds>(received - sent).count(), *asked.body.movetime);
  }

  const ApiResult& result = decoded.result;
  output::LineBatch lines(engine.out());
  for (const auto& line : result.Lines) engine.emitLine(line, elapsed, lines);
  lines.flush();
  if (!result.BestMove.empty()) engine.setLastBest(result.BestMove);
  // On the clock, the answer is due by the deadline: a slow refresh is cut
  // there, and the credit line shows the last balance known.
  refreshBalance(engine, clockDue);
  lines.add(creditLine(engine));
  lines.add(output::chargeLine(result.Engine, result.Charged));
  lines.flush();
  return SearchEnd::completed();
}

}  // namespace engine::service
