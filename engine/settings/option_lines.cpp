/*
 * Builds the option lines from the settings table on the first call and returns the same vector
 * from then on.
 */
#include "engine/settings/option_lines.h"

#include "engine/settings/settings_table.h"

namespace engine::settings {

namespace {

// The type held by byDefault picks the wording: a number 1 with range 1 to 5 ends in "type spin
// default 1 min 1 max 5".
std::string optionLine(const SettingRow& row) {
  std::string line = "option name " + std::string(row.option);
  if (const auto* number = std::get_if<std::int64_t>(&row.byDefault)) {
    return line + " type spin default " + std::to_string(*number) + " min " + std::to_string(row.min) + " max " +
           std::to_string(row.max);
  }
  if (const auto* flag = std::get_if<bool>(&row.byDefault)) {
    return line + " type check default " + (*flag ? "true" : "false");
  }
  return line + " type string default " + std::string(std::get<std::string_view>(row.byDefault));
}

}  // namespace

const std::vector<std::string>& optionLines() {
  static const std::vector<std::string> lines = [] {
    std::vector<std::string> made;
    for (const SettingRow& row : settingsTable()) made.push_back(optionLine(row));
    return made;
  }();
  return lines;
}

}  // namespace engine::settings
