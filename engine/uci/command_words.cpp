#include "engine/uci/command_words.h"

#include <span>
#include <string>

#include "core/ascii_case.h"
#include "engine/base/text.h"

namespace engine {

namespace {

constexpr std::size_t kMaxFenWords = 6;

// The clock value a keyword names, if it names one.
std::optional<std::int64_t>* clockField(GoClock& clock, std::string_view word) {
  if (word == "wtime") return &clock.wtime;
  if (word == "btime") return &clock.btime;
  if (word == "winc") return &clock.winc;
  if (word == "binc") return &clock.binc;
  if (word == "movestogo") return &clock.movestogo;
  return nullptr;
}

// A whole trimmed "setoption" line cut as typed: the name part and the value,
// each trimmed. Without " value " the name part is all the rest and the value
// is empty.
struct SetOptionParts {
  std::string_view name;
  std::string_view value;
};

// Nullopt without " name ".
std::optional<SetOptionParts> splitSetOption(std::string_view line) {
  // Markers are found in the case-folded line; positions apply to the line as
  // typed, so the value keeps its letter case.
  const std::string folded = core::lowerAscii(line);
  const auto nameAt = folded.find(" name ");
  if (nameAt == std::string::npos) return std::nullopt;
  const std::size_t restAt = nameAt + 6;
  std::string_view rest = line.substr(restAt);
  SetOptionParts parts;
  if (const auto valueAt = std::string_view(folded).substr(restAt).find(" value "); valueAt != std::string::npos) {
    parts.value = text::trim(line.substr(restAt + valueAt + 7));
    rest = rest.substr(0, valueAt);
  }
  parts.name = text::trim(rest);
  return parts;
}

}  // namespace

std::shared_ptr<const Game> parsePosition(const std::vector<std::string_view>& words) {
  std::optional<std::string> fen;
  std::size_t movesAt = words.size();  // no move list unless a place is found

  if (words.size() >= 2 && words[1] == "startpos") {
    movesAt = 2;
  } else if (words.size() >= 3 && words[1] == "fen") {
    fen.emplace();
    std::size_t i = 2;
    while (i < words.size() && i < 2 + kMaxFenWords && words[i] != "moves") {
      if (i > 2) fen->push_back(' ');
      *fen += words[i];
      ++i;
    }
    movesAt = i;
  }

  std::span<const std::string_view> moves;
  if (movesAt < words.size() && words[movesAt] == "moves") moves = std::span(words).subspan(movesAt + 1);
  return gameFrom(fen, moves);
}

GoLimits parseGoLimits(const std::vector<std::string_view>& words) {
  GoLimits limits;
  for (std::size_t i = 1; i < words.size(); ++i) {
    const std::string_view word = words[i];
    // A value is looked at again as a possible keyword, so nothing is skipped.
    const auto value = [&]() { return i + 1 < words.size() ? text::parseInt64(words[i + 1]) : std::nullopt; };
    if (word == "depth") {
      if (auto v = value()) limits.depth = v;
    } else if (word == "nodes") {
      if (auto v = value()) limits.nodes = v;
    } else if (word == "movetime") {
      if (auto v = value()) limits.movetime = v;
    } else if (word == "infinite") {
      limits.infinite = true;
    } else if (const auto field = clockField(limits.clock, word)) {
      if (auto v = value()) *field = *v;
    } else if (word == "mate") {
      if (auto v = value()) limits.mate = v;
    }
  }
  return limits;
}

std::optional<settings::OptionChange> parseSetOption(std::string_view line) {
  const auto parts = splitSetOption(line);
  if (!parts) return std::nullopt;
  return settings::optionChange(parts->name, parts->value);
}

}  // namespace engine
