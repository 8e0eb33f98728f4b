/*
 * Turns an accepted game and its parsed limits into UCI command lines, returned as strings without
 * a line ending; nothing is sent or kept here. The position command and the flaw check both read
 * an empty first FEN as the standard start. The go command adjusts the clock first, then appends
 * just the limits that hold a value.
 */
#include "engine/local/uci_commands.h"

#include <optional>

namespace engine::local {

namespace {

void add(std::string& command, const char* name, std::int64_t value) {
  command += ' ';
  command += name;
  command += ' ';
  command += std::to_string(value);
}

void addIfGiven(std::string& command, const char* name, const std::optional<std::int64_t>& value) {
  if (value) add(command, name, *value);
}

}  // namespace

std::string positionCommand(const Game& game) {
  std::string command = game.firstFen.empty() ? "position startpos" : "position fen " + game.firstFen;
  if (!game.moves.empty()) {
    command += " moves";
    for (const auto& move : game.moves) {
      command += ' ';
      command += move;
    }
  }
  return command;
}

std::optional<std::string> flawForEngines(const Game& game) {
  if (game.firstFen.empty()) return std::nullopt;
  // Parsed afresh from the text, so a FEN that fails to parse is reported as a flaw before the
  // result is dereferenced.
  const auto first = chess::Position::fromFen(game.firstFen);
  if (!first) return "its first position cannot be read";
  return first->flawForEngines();
}

std::string goCommand(const GoLimits& limits, bool whiteToMove, std::chrono::milliseconds spent) {
  if (limits.infinite) return "go infinite";
  std::string command = "go";
  const GoClock clock = readClock(limits.clock);
  auto wtime = clock.wtime;
  auto btime = clock.btime;
  // A reference into the local copies, so the change below shows up in the wtime or btime written
  // afterwards.
  auto& ownTime = whiteToMove ? wtime : btime;
  if (ownTime) {
    const std::int64_t floor = kLeastRemaining.count();
    // With 5000 ms left and 1200 spent the engine is told 3800; with 1000 left, it is told 1.
    ownTime = *ownTime > spent.count() + floor ? *ownTime - spent.count() : floor;
  }
  addIfGiven(command, "wtime", wtime);
  addIfGiven(command, "btime", btime);
  addIfGiven(command, "winc", clock.winc);
  addIfGiven(command, "binc", clock.binc);
  addIfGiven(command, "movestogo", clock.movestogo);

  const OwnBudget own = ownBudget(limits);
  const bool mate = limits.mate && *limits.mate > 0;
  addIfGiven(command, "depth", own.depth);
  // A node count given below 1 asks for the default, as the service's does.
  if (limits.nodes) add(command, "nodes", own.nodesAsked());
  if (mate) add(command, "mate", *limits.mate);
  addIfGiven(command, "movetime", own.movetime);
  // A given nodes value was already written above, so the field cannot appear twice. The
  // opponent's time alone does not count as a limit.
  if (!ownTime && !own.any() && !limits.nodes && !mate) add(command, "nodes", own.nodesAsked());
  return command;
}

std::string multiPVCommand(std::int64_t lines) { return "setoption name MultiPV value " + std::to_string(lines); }

}  // namespace engine::local
