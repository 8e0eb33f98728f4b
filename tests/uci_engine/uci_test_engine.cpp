// A small UCI engine for the tests of the program's local engine: it plays
// the first legal move in UCI text order (so that tests know its answer) and
// says what it was sent, in "info string" lines:
//   info string position <command>    at "go": the position command it got
//   info string go <command>          at "go": the go command it got
//   info string env <NAME> set|unset ...
//                                     at "go": which of the variables the
//                                     program keeps to itself or puts in its
//                                     local engine's environment it has
// then one analysis line per MultiPV line, and "bestmove <move> ponder <reply>"
// ("bestmove (none)" without a legal move). A "go infinite" answers at
// "stop".
//
// The variable QUORVIK_TEST_ENGINE makes it misbehave, in one or more of
// these ways (separated by blanks):
//   mute         reads everything and answers nothing
//   die-on-go    ends at "go", after its analysis line, without a best move
//   deaf         ignores "stop" and never ends a search by itself
//   linger       ignores "quit" and the end of its input, and hangs
//   no-move      ends each search with a bare "bestmove"
//   twice        follows each bestmove with a second one, its second move in
//                order, and an analysis line of that move
//   flood        writes analysis lines without pause while it searches
//   slow-uci     answers "uci" after a second
#ifdef __linux__
#include <fcntl.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/base/text.h"
#include "engine/search/game_position.h"
#include "engine/uci/command_words.h"

namespace {

// The lines of the flood and of the main thread never mix.
std::mutex sayMutex;

// Writes `lines`, each ending in a line feed, in one piece.
void write(const std::string& lines) {
  const std::lock_guard lock(sayMutex);
  std::cout << lines << std::flush;
}

void say(const std::string& line) { write(line + '\n'); }

[[noreturn]] void hang() {
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

std::vector<std::string> modes() {
  const char* value = std::getenv("QUORVIK_TEST_ENGINE");
  std::vector<std::string> found;
  if (value == nullptr) return found;
  for (const auto word : engine::text::words(value)) found.emplace_back(word);
  return found;
}

std::string analysisLine(int multipv, const std::string& move) {
  return "info depth 1 seldepth 1 multipv " + std::to_string(multipv) + " score cp " + std::to_string(1 - multipv) +
         " nodes 1 nps 1 time 0 pv " + move;
}

std::string environmentReport() {
  std::string report = "info string env";
  for (const char* name : {"QUORVIK_API_KEY", "QUORVIK_FALLBACK_ENGINE", "QUORVIK_LOG_FILE", "QUORVIK_AS_LOCAL_ENGINE"}) {
    report += std::string(" ") + name + (std::getenv(name) ? " set" : " unset");
  }
  return report;
}

class TestEngine {
 public:
  explicit TestEngine(std::vector<std::string> modes) : modes_(std::move(modes)) {}
  ~TestEngine() { endFlood(); }

  bool is(const char* mode) const { return std::find(modes_.begin(), modes_.end(), mode) != modes_.end(); }

  // False once the engine is to end.
  bool handle(const std::string& line) {
    const auto words = engine::text::words(line);
    if (words.empty() || is("mute")) return true;
    const std::string_view command = words.front();
    if (command == "uci") {
      if (is("slow-uci")) std::this_thread::sleep_for(std::chrono::seconds(1));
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
      game_ = engine::parsePosition(words);
    } else if (command == "go") {
      go(line, std::find(words.begin(), words.end(), "infinite") != words.end());
    } else if (command == "stop") {
      if (searching_ && !is("deaf")) answer();
    } else if (command == "quit") {
      return is("linger");
    }
    return true;
  }

  void endFlood() {
    flooding_ = false;
    if (flood_.joinable()) flood_.join();
  }

 private:
  void go(const std::string& line, bool infinite) {
    say("info string position " + position_);
    say("info string go " + line);
    say(environmentReport());
    moves_ = game_->position.legalMoves();
    std::sort(moves_.begin(), moves_.end());
    best_ = moves_.empty() ? "(none)" : moves_.front();
    for (int i = 0; i < lines_ && i < static_cast<int>(moves_.size()); ++i) {
      say(analysisLine(i + 1, moves_[static_cast<std::size_t>(i)]));
    }
    if (is("die-on-go")) std::exit(3);
    searching_ = true;
    if (is("flood") && !moves_.empty()) {
      flooding_ = true;
      // Many lines a write, and a larger pipe where the system allows it,
      // so that lines are waiting whenever the program looks.
#ifdef __linux__
      ::fcntl(STDOUT_FILENO, F_SETPIPE_SZ, 256 * 1024);
#endif
      std::string lines;
      for (int i = 0; i < 1000; ++i) lines += analysisLine(1, best_) + '\n';
      flood_ = std::thread([this, lines] {
        while (flooding_) write(lines);
      });
    }
    if (!infinite && !is("deaf")) answer();
  }

  void answer() {
    endFlood();
    searching_ = false;
    if (is("no-move")) return say("bestmove");
    std::string reply;
    if (best_ != "(none)") {
      engine::Game after = *game_;
      after.position.play(best_);
      auto replies = after.position.legalMoves();
      std::sort(replies.begin(), replies.end());
      if (!replies.empty()) reply = " ponder " + replies.front();
    }
    say("bestmove " + best_ + reply);
    if (is("twice") && moves_.size() > 1) {
      say("bestmove " + moves_[1]);
      say(analysisLine(1, moves_[1]));
    }
  }

  const std::vector<std::string> modes_;
  int lines_ = 1;
  std::string position_ = "(none)";
  std::shared_ptr<const engine::Game> game_ = engine::newGame();
  std::vector<std::string> moves_;
  std::string best_;
  bool searching_ = false;
  std::atomic<bool> flooding_{false};
  std::thread flood_;
};

}  // namespace

int main() {
  TestEngine engine(modes());
  std::string line;
  while (std::getline(std::cin, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!engine.handle(line)) return 0;
  }
  engine.endFlood();
  if (engine.is("linger")) hang();
  return 0;
}
