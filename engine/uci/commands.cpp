/*
 * Splits one trimmed input line into words and acts on the first. Of its own the loop keeps just
 * the current game, which "position" and "ucinewgame" replace and "go" hands to a search. A
 * command it does not know is passed over and the loop goes on.
 */
#include "engine/uci/commands.h"

#include "engine/base/text.h"
#include "engine/uci/command_words.h"
#include "engine/uci/search_reading.h"
#include "engine/uci/uci_answer.h"
#include "platform/cancel_signal.h"

namespace engine {

CommandLoop::CommandLoop(settings::SettingsStore& settings, SearchSlot& slot, SearchFrame& searches,
                         output::LineWriter& out)
    : settings_(settings), slot_(slot), searches_(searches), out_(out), game_(newGame()) {}

bool CommandLoop::handle(std::string_view rawLine) {
  const std::string_view line = text::trim(rawLine);
  // The early return also guarantees words.front() a word to read.
  if (line.empty()) return true;
  const auto words = text::words(line);
  const std::string_view command = words.front();

  if (command == "uci") {
    writeUciAnswer(out_);
  } else if (command == "isready") {
    output::writeLine(out_, "readyok");
  } else if (command == "d") {
    output::writeLine(out_, game_->position.fen());
  } else if (command == "setoption") {
    if (const auto change = parseSetOption(line)) settings_.set(*change);
  } else if (command == "position") {
    slot_.stopSearch();
    game_ = parsePosition(words);
  } else if (command == "ucinewgame") {
    slot_.stopSearch();
    game_ = newGame();
  } else if (command == "go") {
    // Taken before parsing, so the time spent on the words falls after `goRead`.
    const auto goRead = platform::Clock::now();
    const auto limits = parseGoLimits(words);
    // The arguments are built first, so settings and game are read even for a go that is then
    // refused.
    if (!searches_.startSearch(limits, goRead, readSearch(*settings_.snapshot(), game_, limits, goRead))) {
      output::writeLine(out_, "info string Quorvik: a search is already running");
    }
  } else if (command == "stop") {
    slot_.stopSearch();
  } else if (command == "quit") {
    slot_.stopSearch();
    return false;
  }
  return true;
}

}  // namespace engine
