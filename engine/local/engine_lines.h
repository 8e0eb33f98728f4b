// What the program takes from a local UCI engine's lines: the handshake
// answers, the analysis lines it passes on (rewritten by the rules below) and
// the best move. Every other line (identity, options, stray answers, text
// that is no UCI at all) is dropped.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace engine::local {

// Whether `line` is the single word `answer` ("uciok", "readyok"), blanks
// around it allowed.
bool isAnswer(std::string_view line, std::string_view answer);

// When `line` announces the engine's MultiPV option ("option name MultiPV
// type spin default 1 ...", the name compared without regard to letter case):
// its default, or 0 when the default does not read as a number.
std::optional<std::int64_t> announcedMultiPV(std::string_view line);

// An "info" line as the program passes it on.
struct RelayedInfo {
  // The line to write: its time field holds `sinceGo`, in whole
  // milliseconds, so that time never goes back within a search, and a line
  // that carries more than a text gets one (before its pv or text, else at
  // the end). As in every text from outside the program, a key the program
  // held is hidden (in its text and its words, not in its numbers), control
  // characters are blanks and the line is cut to the bound of outside texts.
  std::string line;
  // The first move of its pv, empty when it has none, and its rank: its
  // multipv, or 1 when it names none (the engine's only line); 0 when its
  // multipv does not read as a number.
  std::string firstMove;
  std::int64_t multipv = 1;
};

// Nullopt unless `line` is an "info" line.
std::optional<RelayedInfo> relayInfo(std::string_view line, std::chrono::nanoseconds sinceGo);

// The move of a "bestmove" line (a "ponder" part is dropped), empty when it
// names none; nullopt for any other line.
std::optional<std::string> bestMoveOf(std::string_view line);

}  // namespace engine::local
