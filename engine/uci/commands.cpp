#include "engine/uci/commands.h"

#include "engine/search/game_position.h"
#include "engine/search/go_limits.h"
#include "engine/settings/log_settings.h"
#include "engine/output/line_writer.h"
#include "engine/uci/uci_answer.h"
#include "engine/settings/settings.h"
#include "engine/base/text.h"
#include "platform/cancel_signal.h"

namespace engine {

namespace {

void setOption(Engine& engine, SearchFrame& searches, service::BalanceFetches& balances, std::string_view line) {
  const auto change = parseSetOption(line);
  if (!change) return;
  logSettingChange(engine.log(), *change);
  switch (change->kind) {
    case OptionChange::Kind::APIKey:
      engine.setKey(change->text);
      balances.start();
      break;
    case OptionChange::Kind::BaseURL:
      engine.setBase(change->text);
      break;
    case OptionChange::Kind::MultiPV:
      engine.setMultiPV(change->number);
      break;
    case OptionChange::Kind::LogFile:
      engine.log().setFile(change->text);
      break;
    case OptionChange::Kind::FallbackEngine:
      engine.setFallbackEngine(change->text);
      searches.fallbackEngineChanged();
      break;
    case OptionChange::Kind::UseClock:
      engine.setUseClock(change->on);
      break;
    case OptionChange::Kind::MoveOverhead:
      engine.setMoveOverhead(change->number);
      break;
  }
}

}  // namespace

bool handleCommand(Engine& engine, SearchFrame& searches, service::BalanceFetches& balances,
                   std::string_view rawLine) {
  const std::string_view line = text::trim(rawLine);
  if (line.empty()) return true;
  const auto words = text::words(line);
  const std::string_view command = words.front();

  if (command == "uci") {
    writeUciAnswer(engine.out());
  } else if (command == "isready") {
    output::writeLine(engine.out(), "readyok");
  } else if (command == "d") {
    output::writeLine(engine.out(), engine.currentFen());
  } else if (command == "setoption") {
    setOption(engine, searches, balances, line);
  } else if (command == "position") {
    engine.stopSearch();
    engine.setGame(applyPosition(words));
  } else if (command == "ucinewgame") {
    engine.stopSearch();
    engine.setGame(newGame());
  } else if (command == "go") {
    const auto goRead = platform::Clock::now();
    if (!searches.startSearch(parseGoLimits(words), goRead)) {
      output::writeLine(engine.out(), "info string Quorvik: a search is already running");
    }
  } else if (command == "stop") {
    engine.stopSearch();
  } else if (command == "quit") {
    engine.stopSearch();
    return false;
  }
  return true;
}

}  // namespace engine
