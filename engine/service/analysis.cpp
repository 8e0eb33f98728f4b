#include "engine/service/analysis.h"

#include <chrono>

#include "engine/engine.h"
#include "engine/output.h"
#include "engine/service/credits.h"
#include "engine/service/replies.h"
#include "engine/service/request.h"

namespace engine::service {

namespace {

using namespace std::chrono_literals;

// Bounds a request the service never answers; a stop ends it sooner.
constexpr auto kAnalysisDeadline = 210s;

AnalysisRequest buildRequest(Engine& engine, const GoLimits& limits) {
  AnalysisRequest body = positionRequest(engine);
  if (limits.movetime > 0) {
    body.movetime = limits.movetime;
  } else {
    body.nodes = limits.nodes < 1 ? kDefaultNodes : limits.nodes;
    if (limits.depth > 0) body.depth = limits.depth;
  }
  return body;
}

}  // namespace

SearchEnd search(Engine& engine, const SearchOrder& order) {
  const platform::SignalPtr& signal = order.signal;
  const std::string body = encodeAnalysisRequest(buildRequest(engine, order.limits));
  startCreditTicker(engine, signal);

  const auto deadline = signal->child(kAnalysisDeadline);
  const auto reply = request(engine, deadline, "/api/engine/analyse", &body);
  const auto elapsed = platform::Clock::now() - order.goRead;  // all lines arrived now
  if (!reply) {
    if (signal->fired()) return SearchEnd::stopped();
    return SearchEnd::failed(SearchFailure::Kind::Request, reply.error().text);
  }
  const auto decoded = decodeApiResult(reply->body);
  if (decoded.error || reply->status != 200) {
    if (signal->fired()) return SearchEnd::stopped();
    const std::string& message = decoded.result.Message;
    return SearchEnd::failed(SearchFailure::Kind::Reply,
                             message.empty() ? "HTTP " + std::to_string(reply->status) : message);
  }

  const ApiResult& result = decoded.result;
  output::LineBatch lines(engine.out());
  for (const auto& line : result.Lines) engine.emitLine(line, elapsed, lines);
  lines.flush();
  if (!result.BestMove.empty()) engine.setLastBest(result.BestMove);
  refreshBalance(engine);
  lines.add(creditLine(engine));
  lines.add(output::chargeLine(result.Engine, result.Charged));
  lines.flush();
  return SearchEnd::completed();
}

}  // namespace engine::service
