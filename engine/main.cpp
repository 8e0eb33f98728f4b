// Entry and command loop: reads UCI commands from standard input, one a line,
// until "quit" or the end of input.
#include <string_view>
#include <vector>

#include "chess/position.h"
#include "engine/engine.h"
#include "engine/game_position.h"
#include "engine/go_limits.h"
#include "engine/line_splitter.h"
#include "engine/output.h"
#include "engine/service/credits.h"
#include "engine/settings.h"
#include "engine/text.h"
#include "platform/system.h"

namespace {

using engine::Engine;

void setOption(Engine& engine, std::string_view line) {
  const auto change = engine::parseSetOption(line);
  if (!change) return;
  switch (change->kind) {
    case engine::OptionChange::Kind::APIKey:
      engine.setKey(change->text);
      engine::service::refreshBalance(engine);
      break;
    case engine::OptionChange::Kind::BaseURL:
      engine.setBase(change->text);
      break;
    case engine::OptionChange::Kind::MultiPV:
      engine.setMultiPV(change->number);
      break;
  }
}

// Handles one input line; false when the program is to end.
bool handleCommand(Engine& engine, std::string_view rawLine) {
  const std::string_view line = engine::text::trim(rawLine);
  if (line.empty()) return true;
  const auto words = engine::text::words(line);
  const std::string_view command = words.front();

  if (command == "uci") {
    engine::output::writeUciAnswer();
  } else if (command == "isready") {
    engine::output::writeLine("readyok");
  } else if (command == "d") {
    engine::output::writeLine(engine.currentFen());
  } else if (command == "setoption") {
    setOption(engine, line);
  } else if (command == "position") {
    engine.stopSearch();
    engine.setGame(engine::applyPosition(words));
  } else if (command == "ucinewgame") {
    engine.stopSearch();
    engine.setGame(std::make_shared<const chess::Position>(chess::Position::start()));
  } else if (command == "go") {
    if (!engine.startSearch(engine::parseGoLimits(words))) {
      engine::output::writeLine("info string Quorvik: a search is already running");
    }
  } else if (command == "stop") {
    engine.stopSearch();
  } else if (command == "quit") {
    engine.stopSearch();
    return false;
  }
  return true;
}

}  // namespace

int main() {
  platform::initConsole();
  Engine engine(engine::loadConfig(), chess::Position::start());
  engine::service::refreshBalance(engine);

  engine::LineSplitter input;
  std::vector<char> buffer(64 * 1024);
  for (;;) {
    while (const auto line = input.next()) {
      if (!handleCommand(engine, *line)) platform::exitNow(0);
    }
    if (input.overflowed()) break;  // an over-long line ends input
    const long n = platform::readStdin(buffer.data(), buffer.size());
    if (n <= 0) {
      if (const auto last = input.rest()) handleCommand(engine, *last);
      break;
    }
    input.append(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
  }
  // The end of input ends the program at once; a running search is abandoned.
  platform::exitNow(0);
}
