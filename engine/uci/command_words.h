// The words of the commands that carry values, read into what the rooms
// below take: a game, a search's limits, setting changes.
#pragma once

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "engine/search/game_position.h"
#include "engine/search/go_limits.h"
#include "engine/settings/option_change.h"

namespace engine {

// The game a "position" command asks for; `words` start with "position":
// "startpos", or "fen" and up to six words of FEN text, then "moves" and
// the moves (gameFrom). Without either place, the starting position.
std::shared_ptr<const Game> parsePosition(const std::vector<std::string_view>& words);

// Reads the words of a "go" command (the first being "go"). Unknown words and
// values that do not parse are passed over; a later keyword overrides.
GoLimits parseGoLimits(const std::vector<std::string_view>& words);

// Reads a whole trimmed "setoption" line: the option named and its value,
// both trimmed (settings::optionChange). Nullopt for a missing " name ", an
// unknown name and a value the option cannot take: those change nothing.
// Without " value " the value is empty.
std::optional<settings::OptionChange> parseSetOption(std::string_view line);

}  // namespace engine
