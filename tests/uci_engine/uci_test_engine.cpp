// A small UCI engine for the tests of the program's local engine: it plays
// the first legal move in UCI text order (so that tests know its answer) and
// says what it was sent, in "info string" lines:
//   info string position <command>    at "go": the position command it got
//   info string go <command>          at "go": the go command it got
//   info string key set|unset         at "go": whether QUORVIK_API_KEY is in its environment
// then one analysis line per MultiPV line, and "bestmove <move> ponder <reply>"
// ("bestmove (none)" without a legal move). A "go infinite" answers at
// "stop".
//
// The variable QUORVIK_TEST_ENGINE makes it misbehave, with one of:
//   mute         reads everything and answers nothing
//   die-on-go    ends at "go", after its analysis line, without a best move
//   deaf         ignores "stop" and never ends a search by itself
//   linger       ignores "quit" and the end of its input, and hangs
//   no-move      ends each search with a bare "bestmove"
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/game_position.h"
#include "engine/text.h"

namespace {

void say(const std::string& line) { std::cout << line << '\n' << std::flush; }

[[noreturn]] void hang() {
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

std::string mode() {
  const char* value = std::getenv("QUORVIK_TEST_ENGINE");
  return value == nullptr ? "" : value;
}

class TestEngine {
 public:
  explicit TestEngine(std::string mode) : mode_(std::move(mode)) {}

  // False once the engine is to end.
  bool handle(const std::string& line) {
    const auto words = engine::text::words(line);
    if (words.empty() || mode_ == "mute") return true;
    const std::string_view command = words.front();
    if (command == "uci") {
      say("id name Quorvik Test Engine");
      say("id author Quorvik");
      say("option name MultiPV type spin default 1 min 1 max 500");
      say("uciok");
    } else if (command == "isready") {
      say("readyok");
    } else if (command == "setoption" && words.size() == 5 && words[2] == "MultiPV") {
      lines_ = std::max(1, std::atoi(std::string(words[4]).c_str()));
    } else if (command == "position") {
      position_ = line;
      game_ = engine::applyPosition(words);
    } else if (command == "go") {
      go(line, std::find(words.begin(), words.end(), "infinite") != words.end());
    } else if (command == "stop") {
      if (searching_ && mode_ != "deaf") answer();
    } else if (command == "quit") {
      return mode_ == "linger";
    }
    return true;
  }

 private:
  void go(const std::string& line, bool infinite) {
    say("info string position " + position_);
    say("info string go " + line);
    say(std::string("info string key ") + (std::getenv("QUORVIK_API_KEY") ? "set" : "unset"));
    auto moves = game_->position.legalMoves();
    std::sort(moves.begin(), moves.end());
    best_ = moves.empty() ? "(none)" : moves.front();
    for (int i = 0; i < lines_ && i < static_cast<int>(moves.size()); ++i) {
      say("info depth 1 seldepth 1 multipv " + std::to_string(i + 1) + " score cp " + std::to_string(-i) +
          " nodes 1 nps 1 time 0 pv " + moves[static_cast<std::size_t>(i)]);
    }
    if (mode_ == "die-on-go") std::exit(3);
    searching_ = true;
    if (!infinite && mode_ != "deaf") answer();
  }

  void answer() {
    searching_ = false;
    if (mode_ == "no-move") return say("bestmove");
    std::string reply;
    if (best_ != "(none)") {
      engine::Game after = *game_;
      after.position.play(best_);
      auto replies = after.position.legalMoves();
      std::sort(replies.begin(), replies.end());
      if (!replies.empty()) reply = " ponder " + replies.front();
    }
    say("bestmove " + best_ + reply);
  }

  const std::string mode_;
  int lines_ = 1;
  std::string position_ = "(none)";
  std::shared_ptr<const engine::Game> game_ = engine::newGame();
  std::string best_;
  bool searching_ = false;
};

}  // namespace

int main() {
  TestEngine engine(mode());
  std::string line;
  while (std::getline(std::cin, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!engine.handle(line)) return 0;
  }
  if (mode() == "linger") hang();
  return 0;
}
