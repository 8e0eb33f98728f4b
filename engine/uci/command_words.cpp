#include "engine/uci/command_words.h"

#include <string>

#include "core/ascii_case.h"
#include "engine/base/text.h"

namespace engine {

namespace {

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

std::optional<settings::OptionChange> parseSetOption(std::string_view line) {
  const auto parts = splitSetOption(line);
  if (!parts) return std::nullopt;
  return settings::optionChange(parts->name, parts->value);
}

}  // namespace engine
