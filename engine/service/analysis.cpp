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
constexpr std::int64_t kDefaultNodes = 2000000;

AnalysisRequest buildRequest(Engine& engine, std::int64_t nodes, std::int64_t movetime, std::int64_t depth) {
  AnalysisRequest body = positionRequest(engine);
  if (movetime > 0) {
    body.movetime = movetime;
  } else {
    body.nodes = nodes < 1 ? kDefaultNodes : nodes;
    if (depth > 0) body.depth = depth;
  }
  return body;
}

}  // namespace

void search(Engine& engine, const platform::SignalPtr& signal, platform::Clock::time_point goRead,
            std::int64_t nodes, std::int64_t movetime, std::int64_t depth) {
  const std::string body = encodeAnalysisRequest(buildRequest(engine, nodes, movetime, depth));
  startCreditTicker(engine, signal);

  const auto deadline = signal->child(kAnalysisDeadline);
  const auto reply = request(engine, deadline, "/api/engine/analyse", &body);
  const auto elapsed = platform::Clock::now() - goRead;  // all lines arrived now
  if (!reply) {
    if (!reply.error().cancelled()) output::writeLine(output::errorLine(reply.error().text));
    return;
  }
  const auto decoded = decodeApiResult(reply->body);
  if (!decoded.error.empty() || reply->status != 200) {
    if (reply->cutShort && reply->cutShort->cancelled()) return;
    const std::string& message = decoded.result.Message;
    output::writeLine(output::errorLine(message.empty() ? "HTTP " + std::to_string(reply->status) : message));
    return;
  }

  const ApiResult& result = decoded.result;
  output::LineBatch lines;
  for (const auto& line : result.Lines) engine.emitLine(line, elapsed, lines);
  lines.flush();
  if (!result.BestMove.empty()) engine.setLastBest(result.BestMove);
  refreshBalance(engine);
  lines.add(creditLine(engine));
  lines.add(output::chargeLine(result.Engine, result.Charged));
  lines.flush();
}

}  // namespace engine::service
