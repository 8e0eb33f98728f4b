#include "engine/local/local_engine.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "engine/local/engine_lines.h"
#include "engine/local/uci_commands.h"
#include "engine/output/line_writer.h"

namespace engine::local {

namespace {

using platform::CancelSignal;
using platform::ChildProcess;
using platform::Clock;
using ReadKind = ChildProcess::Read::Kind;
using std::chrono::milliseconds;

constexpr const char* kNoMove = "did not move in the time the clock allows";

bool isLegal(const std::vector<std::string>& legal, const std::string& move) {
  return std::find(legal.begin(), legal.end(), move) != legal.end();
}

// How a wait cut short ends the search: stopped when `stop` fired, or with
// `late` once `due` has passed; nullopt when neither ended it. The engine may
// still serve.
std::optional<SearchEnd> cutShort(const platform::SignalPtr& stop, std::optional<Clock::time_point> due,
                                  const char* late) {
  if (stop->fired()) return SearchEnd::stopped();
  if (due && Clock::now() >= *due) return SearchEnd::failed(SearchFailure::Kind::LocalEngine, late);
  return std::nullopt;
}

}  // namespace

LocalEngine::Start LocalEngine::start(const std::string& path, const std::vector<std::string>& withheld) {
  auto started = ChildProcess::start(path, {.withheld = withheld, .added = {{kLocalEngineMark, "1"}}});
  if (!started) return started.error();
  return std::unique_ptr<LocalEngine>(new LocalEngine(path, std::move(*started)));
}

LocalEngine::LocalEngine(std::string path, std::unique_ptr<ChildProcess> child)
    : path_(std::move(path)), child_(std::move(child)) {}

LocalEngine::Watch LocalEngine::watch(const platform::SignalPtr& signal, std::optional<Clock::time_point> due) {
  return {signal, due, due ? signal->child(*due - Clock::now()) : signal};
}

SearchEnd LocalEngine::fail(std::string text) {
  usable_ = false;
  return SearchEnd::failed(SearchFailure::Kind::LocalEngine, std::move(text));
}

std::optional<SearchEnd> LocalEngine::send(const std::string& line, const Watch& watch) {
  // Before the go the engine is still being made ready; after it, no line is sent.
  if (auto end = cutShort(watch.stop, watch.due, kNotReadyByTheClock)) return end;
  const auto written = child_->writeLine(line, watch.bound->child(kAnswerBound));
  if (written) return std::nullopt;
  usable_ = false;  // the line may have been cut short: the engine cannot be spoken to any more
  if (auto end = cutShort(watch.stop, watch.due, kNotReadyByTheClock)) return end;
  return fail("does not read its input: " + written.error().text);
}

std::optional<SearchEnd> LocalEngine::prepare(const platform::SignalPtr& signal) {
  return ready(watch(signal, std::nullopt));
}

std::optional<SearchEnd> LocalEngine::ready(const Watch& watch) {
  while (stage_ != Stage::Ready) {
    const bool uci = stage_ == Stage::AwaitingUciOk;
    const char* question = uci ? "uci" : "isready";
    if (!asked_) {
      if (auto end = send(question, watch)) return end;
      asked_ = true;
    }
    // The bound starts afresh when a search comes back to a handshake that
    // an earlier stop interrupted.
    const auto bound = watch.bound->child(kAnswerBound);
    for (bool answered = false; !answered;) {
      const auto read = child_->readLine(bound);
      if (read.kind == ReadKind::Cancelled) {
        if (auto end = cutShort(watch.stop, watch.due, kNotReadyByTheClock)) return end;
        return fail("did not answer " + std::string(question) + " within " +
                    std::to_string(std::chrono::seconds(kAnswerBound).count()) + " s");
      }
      if (read.kind == ReadKind::Ended) return fail("ended: " + read.error.text);
      // Everything before the answer is passed over.
      if (uci) {
        if (const auto lines = announcedMultiPV(read.line)) multiPV_ = *lines;
        answered = isAnswer(read.line, "uciok");
      } else {
        answered = isAnswer(read.line, "readyok");
      }
    }
    stage_ = uci ? Stage::AwaitingReadyOk : Stage::Ready;
    asked_ = false;
  }
  return std::nullopt;
}

SearchEnd LocalEngine::search(output::LineWriter& out, BestMoveSink& best, const SearchOrder& order) {
  const Game& game = *order.reading.game;
  const std::int64_t multiPV = order.reading.lines;
  const auto& clock = order.reading.clock;
  const std::optional<Clock::time_point> due = clock ? std::optional(clock->due) : std::nullopt;
  const Watch searching = watch(order.signal, due);
  if (auto end = ready(searching)) return *end;
  // What the engine writes from here on belongs to this search: the next
  // one asks "isready" first.
  stage_ = Stage::AwaitingReadyOk;
  if (multiPV_ && *multiPV_ != multiPV) {
    if (auto end = send(multiPVCommand(multiPV), searching)) return *end;
    multiPV_ = multiPV;
  }
  if (auto end = send(positionCommand(game), searching)) return *end;

  // The time is worked out now, when the go is sent: what the clock has left
  // is what it has left now.
  GoLimits limits = order.limits;
  std::optional<Clock::time_point> stopAt;
  const auto now = Clock::now();
  if (due && *due > now) {
    const auto left = *due - now;
    if (const auto movetime = ownBudget(limits).movetime) {
      const auto half = std::chrono::duration_cast<milliseconds>(left / 2).count();
      limits.movetime = std::clamp<std::int64_t>(*movetime, 1, std::max<std::int64_t>(half, 1));
    }
    stopAt = *due - std::min<Clock::duration>(kStopBound, left / 4);
  }
  const auto spent = std::chrono::duration_cast<milliseconds>(now - order.goRead);
  if (auto end = send(goCommand(limits, game.position.whiteToMove(), spent), searching)) return *end;
  return relay(out, best, order, searching, stopAt);
}

bool LocalEngine::take(output::LineWriter& out, BestMoveSink& best, const SearchOrder& order, const std::string& line,
                       const std::vector<std::string>& legal) {
  if (auto info = relayInfo(line, Clock::now() - order.goRead)) {
    // Its lines set the best move so far as the service's do; a first move
    // that is not legal is none.
    if (isLegal(legal, info->firstMove)) best.lineCame(info->multipv, info->firstMove);
    output::writeLine(out, info->line);
    return false;
  }
  if (auto move = bestMoveOf(line)) {
    // "(none)" and the like, where there is no legal move, or no move at
    // all, leave the last best move as it is.
    if (isLegal(legal, *move)) best.setBestMove(*move);
    return true;
  }
  return false;
}

SearchEnd LocalEngine::relay(output::LineWriter& out, BestMoveSink& best, const SearchOrder& order,
                             const Watch& watch, std::optional<Clock::time_point> stopAt) {
  const std::vector<std::string> legal = order.reading.game->position.legalMoves();
  const auto until = stopAt ? order.signal->child(*stopAt - Clock::now()) : order.signal;
  for (;;) {
    const auto read = child_->readLine(until);
    if (read.kind == ReadKind::Ended) return fail("ended: " + read.error.text);
    if (read.kind == ReadKind::Cancelled) break;
    if (take(out, best, order, read.line, legal)) return SearchEnd::completed();
  }
  // Stopped, or its time is up: the engine answers stop with its best move,
  // which becomes the search's; lines that came before it are still passed
  // on. On the clock the answer must come before the bestmove is due.
  Clock::duration grace = kStopBound;
  if (watch.due) grace = std::min(grace, *watch.due - Clock::now());
  const auto bound = CancelSignal::make()->child(grace);
  bool moved = false;
  if (child_->writeLine("stop", bound)) {
    for (;;) {
      const auto read = child_->readLine(bound);
      if (read.kind != ReadKind::Line) break;
      if ((moved = take(out, best, order, read.line, legal))) break;
    }
  }
  // No answer in time: the last best move stands, and the engine, still
  // searching or gone, is ended so that the next search starts afresh.
  if (!moved) usable_ = false;
  if (order.signal->fired()) return SearchEnd::stopped();
  if (!moved) return SearchEnd::failed(SearchFailure::Kind::LocalEngine, kNoMove);
  return SearchEnd::completed();
}

}  // namespace engine::local
