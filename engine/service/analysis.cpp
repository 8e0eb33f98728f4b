#include "engine/service/analysis.h"

#include <chrono>
#include <optional>

#include "engine/output/line_writer.h"
#include "engine/search/clock_budget.h"
#include "engine/search/info_lines.h"
#include "engine/service/credit_lines.h"
#include "engine/service/replies.h"
#include "engine/service/request.h"

namespace engine::service {

namespace {

// The request of a fixed-budget search for `budget`: only the parts of
// its kind are sent.
AnalysisRequest budgetRequest(const SearchOrder& order, const Budget& budget) {
  AnalysisRequest body = positionRequest(order.reading);
  switch (budget.kind()) {
    case Budget::Kind::Movetime:
      body.movetime = budget.movetime();
      break;
    case Budget::Kind::Depth:
      body.depth = budget.depth();
      body.nodes = budget.nodes();
      break;
    case Budget::Kind::Nodes:
      body.nodes = budget.nodes();
      break;
  }
  return body;
}

// Whether the request's deadline passed before the status arrived, or while
// the body was being read.
bool deadlinePassed(const platform::HttpResult<platform::HttpReply>& reply) {
  const platform::HttpError* error = !reply ? &reply.error() : reply->cutShort ? &*reply->cutShort : nullptr;
  return error && error->kind == platform::HttpError::Kind::DeadlinePassed;
}

}  // namespace

platform::Clock::time_point requestDue(const std::optional<ClockBudget>& clock, platform::Clock::time_point goRead,
                                       platform::Clock::time_point now) {
  // A long game asks for long budgets: the fixed bound would cut them short.
  if (clock) return clockTimeAfter(goRead, clock->deadline);
  return now + kAnalysisDeadline;
}

SearchEnd search(const SearchOrder& order, const AskedBudget& budget, const SearchWriters& to, Balance& balance,
                 ServiceDelay& delay) {
  const platform::SignalPtr& signal = order.signal;
  const std::optional<ClockBudget>& clock = budget.clock;
  const std::string body = encodeAnalysisRequest(budgetRequest(order, budget.budget));
  startCreditTicker(balance, to.out, signal);

  const auto due = requestDue(clock, order.goRead, platform::Clock::now());
  const auto deadline = signal->child(due - platform::Clock::now());

  const auto sent = platform::Clock::now();
  const auto reply = request(order.reading.service, deadline, "/api/engine/analyse", &body, to.log);
  const auto received = platform::Clock::now();
  const auto elapsed = received - order.goRead;  // all lines arrived now
  // The clock ran out when the clock's deadline passed before the status or
  // while the body was read: a reply cut short by it is not one to show. A
  // local engine that takes over is given the movetime the service was
  // asked for.
  const auto failed = [&](SearchFailure::Kind kind, std::string text, long status = 0) {
    if (signal->fired()) return SearchEnd::stopped();
    if (clock && deadlinePassed(reply)) {
      return SearchEnd::deadlinePassed(
          "no reply within the " + std::to_string(clock->deadline) + " ms the clock allows", clock->movetime);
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
  if (budget.budget.kind() == Budget::Kind::Movetime) {
    delay.measured(std::chrono::duration_cast<std::chrono::milliseconds>(received - sent).count(),
                   budget.budget.movetime());
  }

  const ApiResult& result = decoded.result;
  output::LineBatch lines(to.out);
  showAnswer(result.Answer, elapsed, lines, to.best);
  lines.flush();
  if (!result.Balances.Total.empty()) {
    // The balance after this search, in the reply itself: no fetch.
    balance.received(order.reading.service.key, result.Balances.Total);
  } else {
    // On the clock, the answer is due by the deadline: a slow refresh is cut
    // there, and the credit line shows the last balance known.
    refreshBalanceAfterReply(balance, signal, clock ? std::optional(due) : std::nullopt);
  }
  lines.add(creditLine(balance.text()));
  lines.add(chargeLine(result.Answer.engine, result.Charged));
  lines.flush();
  return SearchEnd::answered(result.Answer);
}

}  // namespace engine::service
