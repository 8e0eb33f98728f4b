// One local UCI engine process and the dialogue with it: the handshake, one
// search at a time with its lines relayed, and stop passed on.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"
#include "engine/output/line_writer.h"
#include "engine/search/game_position.h"
#include "engine/search/search_end.h"
#include "engine/search/search_order.h"
#include "engine/search/search_writers.h"
#include "platform/cancel_signal.h"
#include "platform/child_process.h"

namespace engine::local {

using namespace std::chrono_literals;

// How long the engine has to answer "uci" with "uciok", and "isready" with
// "readyok": loading a large evaluation file takes a while.
constexpr auto kAnswerBound = 10s;
// How long the engine has to answer "stop" with its best move before the
// search ends without it and the engine is ended.
constexpr auto kStopBound = 1s;

// Put in the environment of every local engine this program starts. A copy
// of this program that finds it at start-up is some program's local engine,
// and never starts one of its own: named as its own local engine (directly,
// through a script, or by a settings file beside it), the program would
// otherwise start copy after copy without end.
constexpr const char* kLocalEngineMark = "QUORVIK_AS_LOCAL_ENGINE";

// What a search on the clock fails with when its bestmove came due before
// the engine was ready for its go.
constexpr const char* kNotReadyByTheClock = "was not ready in the time the clock allows";

// Used by one task at a time; terminate may be called from any thread.
class LocalEngine {
 public:
  // The started engine, or why its program did not start.
  using Start = core::Result<std::unique_ptr<LocalEngine>, platform::ProcessError>;
  // Starts the program at `path`, with kLocalEngineMark in its environment
  // and without the variables `withheld`: the API key and the settings this
  // program reads from the environment that would make a copy of it behave
  // as this one (it has no use for the secret, and a copy of this program is
  // to find its own settings). The handshake waits for the first search or
  // preparation.
  static Start start(const std::string& path, const std::vector<std::string>& withheld);

  const std::string& path() const { return path_; }

  // Makes the engine ready for a search ahead of it, until `signal` fires:
  // completes the handshake ("uci", then "isready") when it is not done yet,
  // and after a search asks "isready" again, passing over everything the
  // engine wrote before "readyok" (a second best move, lines after its
  // move), so that nothing of one search reaches the next. A search does
  // the same when it finds the engine not ready. Nullopt once ready, else
  // how a search would end: stopped, or the engine failed.
  std::optional<SearchEnd> prepare(const platform::SignalPtr& signal);

  // Searches `order` in its reading's game with its lines: makes the engine
  // ready first, sends the position and the go command, passes the engine's
  // analysis lines on to `out` and gives their best moves and the engine's
  // best move to `best`, when legal in the game. When the search's signal fires, the engine is sent "stop" and
  // given kStopBound for its best move. A stop before it is ready leaves its
  // handshake to be completed later.
  //
  // On the clock (the reading's clock), every wait ends by the time the bestmove is
  // due: a movetime is kept within half of what is left then when the go is
  // sent, and an engine that has not moved by a grace before the due time
  // (kStopBound, or a quarter of what was left at the go when that is less)
  // is sent "stop" and has until the due time for its move. Without it the
  // search fails with "did not move in the time the clock allows" (the last
  // best move stands), and with "was not ready in the time the clock
  // allows" when the engine was not ready for the go.
  SearchEnd search(output::LineWriter& out, BestMoveSink& best, const SearchOrder& order);

  // False once the engine cannot serve another search (it failed, ended, or
  // did not answer a stop); the caller then ends it.
  bool usable() const { return usable_; }

  // Ends the program at once, from any thread.
  void terminate() { child_->terminate(); }

 private:
  // The waits of one search or preparation.
  struct Watch {
    platform::SignalPtr stop;                        // the search's signal
    std::optional<platform::Clock::time_point> due;  // on the clock: when its bestmove is due
    platform::SignalPtr bound;                       // fires with `stop`, and at `due`
  };
  static Watch watch(const platform::SignalPtr& signal, std::optional<platform::Clock::time_point> due);

  LocalEngine(std::string path, std::unique_ptr<platform::ChildProcess> child);

  std::optional<SearchEnd> ready(const Watch& watch);
  // Sends `line`; nullopt when sent, else how the search ends. Nothing is
  // sent once the watch has fired.
  std::optional<SearchEnd> send(const std::string& line, const Watch& watch);
  // Reads the search's lines until the engine's best move or the signal;
  // on the clock, "stop" is sent at `stopAt`.
  SearchEnd relay(output::LineWriter& out, BestMoveSink& best, const SearchOrder& order, const Watch& watch,
                  std::optional<platform::Clock::time_point> stopAt);
  // Passes on one line of the search; true when it was the best move.
  bool take(output::LineWriter& out, BestMoveSink& best, const SearchOrder& order, const std::string& line,
            const std::vector<std::string>& legal);
  SearchEnd fail(std::string text);

  enum class Stage { AwaitingUciOk, AwaitingReadyOk, Ready };

  const std::string path_;
  const std::unique_ptr<platform::ChildProcess> child_;
  Stage stage_ = Stage::AwaitingUciOk;
  bool asked_ = false;                   // the question of this stage was sent
  std::optional<std::int64_t> multiPV_;  // the engine's MultiPV, when it has the option
  bool usable_ = true;
};

}  // namespace engine::local
