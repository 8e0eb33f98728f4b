#include "engine/local/local_engine.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "engine/engine.h"
#include "engine/local/engine_lines.h"
#include "engine/local/uci_commands.h"
#include "engine/output.h"

namespace engine::local {

namespace {

using platform::CancelSignal;
using platform::ChildProcess;
using ReadKind = ChildProcess::Read::Kind;

// The service's secret stays with this program.
const std::vector<std::string> kWithheld = {"QUORVIK_API_KEY"};

bool isLegal(const std::vector<std::string>& legal, const std::string& move) {
  return std::find(legal.begin(), legal.end(), move) != legal.end();
}

}  // namespace

LocalEngine::Start LocalEngine::start(const std::string& path) {
  auto started = ChildProcess::start(path, kWithheld);
  if (!started.child) return {nullptr, started.error.text};
  return {std::unique_ptr<LocalEngine>(new LocalEngine(path, std::move(started.child))), {}};
}

LocalEngine::LocalEngine(std::string path, std::unique_ptr<ChildProcess> child)
    : path_(std::move(path)), child_(std::move(child)) {}

SearchEnd LocalEngine::fail(std::string text) {
  usable_ = false;
  return SearchEnd::failed(SearchFailure::Kind::LocalEngine, std::move(text));
}

std::optional<SearchEnd> LocalEngine::send(const std::string& line, const platform::SignalPtr& signal) {
  if (signal->fired()) return SearchEnd::stopped();
  const auto error = child_->writeLine(line, signal->child(kAnswerBound));
  if (!error) return std::nullopt;
  usable_ = false;  // the line may have been cut short: the engine cannot be spoken to any more
  if (signal->fired()) return SearchEnd::stopped();
  return fail("does not read its input: " + error->text);
}

std::optional<SearchEnd> LocalEngine::handshake(const platform::SignalPtr& signal) {
  while (stage_ != Stage::Done) {
    const bool uci = stage_ == Stage::AwaitingUciOk;
    const char* question = uci ? "uci" : "isready";
    if (!asked_) {
      if (auto end = send(question, signal)) return end;
      asked_ = true;
    }
    // The bound starts afresh when a search comes back to a handshake that
    // an earlier stop interrupted.
    const auto bound = signal->child(kAnswerBound);
    for (bool answered = false; !answered;) {
      const auto read = child_->readLine(bound);
      if (read.kind == ReadKind::Cancelled) {
        if (signal->fired()) return SearchEnd::stopped();
        return fail("did not answer " + std::string(question) + " within " +
                    std::to_string(std::chrono::seconds(kAnswerBound).count()) + " s");
      }
      if (read.kind == ReadKind::Ended) return fail("ended: " + read.error.text);
      if (uci) {
        if (const auto lines = announcedMultiPV(read.line)) multiPV_ = *lines;
        answered = isAnswer(read.line, "uciok");
      } else {
        answered = isAnswer(read.line, "readyok");
      }
    }
    stage_ = uci ? Stage::AwaitingReadyOk : Stage::Done;
    asked_ = false;
  }
  return std::nullopt;
}

SearchEnd LocalEngine::search(Engine& engine, const SearchOrder& order, const Game& game, std::int64_t multiPV) {
  const auto& signal = order.signal;
  if (auto end = handshake(signal)) return *end;
  if (multiPV_ && *multiPV_ != multiPV) {
    if (auto end = send(multiPVCommand(multiPV), signal)) return *end;
    multiPV_ = multiPV;
  }
  if (auto end = send(positionCommand(game), signal)) return *end;
  const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(platform::Clock::now() - order.goRead);
  if (auto end = send(goCommand(order.limits, game.position.whiteToMove(), spent), signal)) return *end;
  return relay(engine, order, game);
}

bool LocalEngine::take(Engine& engine, const SearchOrder& order, const std::string& line,
                       const std::vector<std::string>& legal) {
  if (auto info = relayInfo(line, platform::Clock::now() - order.goRead)) {
    if (isLegal(legal, info->bestLineMove)) engine.setLastBest(info->bestLineMove);
    output::writeLine(engine.out(), info->line);
    return false;
  }
  if (auto move = bestMoveOf(line)) {
    // "(none)" and the like, where there is no legal move, or no move at
    // all, leave the last best move as it is.
    if (isLegal(legal, *move)) engine.setLastBest(*move);
    return true;
  }
  return false;
}

SearchEnd LocalEngine::relay(Engine& engine, const SearchOrder& order, const Game& game) {
  const std::vector<std::string> legal = game.position.legalMoves();
  for (;;) {
    const auto read = child_->readLine(order.signal);
    if (read.kind == ReadKind::Ended) return fail("ended: " + read.error.text);
    if (read.kind == ReadKind::Cancelled) break;
    if (take(engine, order, read.line, legal)) return SearchEnd::completed();
  }
  // Stopped: the engine answers stop with its best move, which becomes the
  // search's; lines that came before it are still passed on.
  const auto bound = CancelSignal::make()->child(kStopBound);
  if (!child_->writeLine("stop", bound)) {
    for (;;) {
      const auto read = child_->readLine(bound);
      if (read.kind != ReadKind::Line) break;
      if (take(engine, order, read.line, legal)) return SearchEnd::stopped();
    }
  }
  // No answer in time: the last best move stands, and the engine, still
  // searching or gone, is ended so that the next search starts afresh.
  usable_ = false;
  return SearchEnd::stopped();
}

}  // namespace engine::local
