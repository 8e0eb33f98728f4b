/*
 * Finds the table row whose option name matches and turns the text into a normalised value tagged
 * with that row's index.
 */
#include "engine/settings/option_change.h"

#include <utility>

#include "engine/base/text.h"
#include "engine/settings/setting_values.h"
#include "engine/settings/settings_table.h"

namespace engine::settings {

std::optional<OptionChange> optionChange(std::string_view option, std::string_view text) {
  for (const SettingRow& row : settingsTable()) {
    if (!text::equalFold(option, row.option)) continue;
    auto value = valueFromText(row, text);
    // The name has matched, so an unreadable value ends the search.
    if (!value) return std::nullopt;
    return OptionChange{row.index, normalised(row, std::move(*value))};
  }
  return std::nullopt;
}

}  // namespace engine::settings
