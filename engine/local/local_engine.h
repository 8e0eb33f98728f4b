// One local UCI engine process and the dialogue with it: the handshake, one
// search at a time with its lines relayed, and stop passed on.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "engine/game_position.h"
#include "engine/search_backend.h"
#include "platform/cancel_signal.h"
#include "platform/child_process.h"

namespace engine {
class Engine;
}

namespace engine::local {

using namespace std::chrono_literals;

// How long the engine has to answer "uci" with "uciok", and "isready" with
// "readyok": loading a large evaluation file takes a while.
constexpr auto kAnswerBound = 10s;
// How long the engine has to answer "stop" with its best move before the
// search ends without it and the engine is ended.
constexpr auto kStopBound = 1s;

// Used by one search task at a time; terminate may be called from any thread.
class LocalEngine {
 public:
  struct Start {
    std::unique_ptr<LocalEngine> engine;  // set when the program started
    std::string error;                    // otherwise why it did not
  };
  // Starts the program at `path`, without the API key in its environment:
  // it has no use for the secret. The handshake waits for the first search.
  static Start start(const std::string& path);

  const std::string& path() const { return path_; }

  // Searches `order` in `game` with `multiPV` lines: completes the handshake
  // if it is not done yet, sends the position and the go command, passes the
  // engine's analysis lines on to `engine`'s output and takes their best
  // moves and the engine's best move as the search's last best move, when
  // legal in the game. When the search's signal fires, the engine is sent
  // "stop" and given kStopBound for its best move. A stop during the
  // handshake leaves it to be completed by the next search.
  SearchEnd search(Engine& engine, const SearchOrder& order, const Game& game, std::int64_t multiPV);

  // False once the engine cannot serve another search (it failed, ended, or
  // did not answer a stop); the caller then ends it.
  bool usable() const { return usable_; }

  // Ends the program at once, from any thread.
  void terminate() { child_->terminate(); }

 private:
  LocalEngine(std::string path, std::unique_ptr<platform::ChildProcess> child);

  // Nullopt once the engine has answered "uci" and "isready"; else how the
  // search ends (stopped, or the engine failed).
  std::optional<SearchEnd> handshake(const platform::SignalPtr& signal);
  // Sends `line`; nullopt when sent, else how the search ends. A search
  // already stopped sends nothing.
  std::optional<SearchEnd> send(const std::string& line, const platform::SignalPtr& signal);
  // Reads the search's lines until the engine's best move or the signal.
  SearchEnd relay(Engine& engine, const SearchOrder& order, const Game& game);
  // Passes on one line of the search; true when it was the best move.
  bool take(Engine& engine, const SearchOrder& order, const std::string& line, const std::vector<std::string>& legal);
  SearchEnd fail(std::string text);

  enum class Stage { AwaitingUciOk, AwaitingReadyOk, Done };

  const std::string path_;
  const std::unique_ptr<platform::ChildProcess> child_;
  Stage stage_ = Stage::AwaitingUciOk;
  bool asked_ = false;                       // the question of this stage was sent
  std::optional<std::int64_t> multiPV_;      // the engine's MultiPV, when it has the option
  bool usable_ = true;
};

}  // namespace engine::local
