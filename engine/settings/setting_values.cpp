/*
 * Creates typed setting values from table defaults or text, with the type held by a row's
 * byDefault deciding how text is read. Reading does not apply the range or the normaliser;
 * normalised is a separate step.
 */
#include "engine/settings/setting_values.h"

#include <algorithm>
#include <type_traits>

#include "engine/base/text.h"
#include "engine/settings/settings_table.h"

namespace engine::settings {

SettingValues::SettingValues() {
  for (const SettingRow& row : settingsTable()) {
    // Values are stored in table order but looked up by row index, so the two must agree.
    values_.push_back(std::visit([](auto byDefault) -> SettingValue {
      if constexpr (std::is_same_v<decltype(byDefault), std::string_view>) {
        return std::string(byDefault);
      } else {
        return byDefault;
      }
    }, row.byDefault));
  }
}

std::optional<SettingValue> valueFromText(const SettingRow& row, std::string_view text) {
  if (std::holds_alternative<std::int64_t>(row.byDefault)) {
    if (const auto number = text::parseInt64(text)) return *number;
    return std::nullopt;
  }
  if (std::holds_alternative<bool>(row.byDefault)) {
    // A check option's values are the words true and false.
    if (text::equalFold(text, "true")) return true;
    if (text::equalFold(text, "false")) return false;
    return std::nullopt;
  }
  return std::string(text);
}

SettingValue normalised(const SettingRow& row, SettingValue value) {
  // With a range of 0 to 5000, 7000 becomes 5000 and -3 becomes 0; std::clamp requires that min
  // not exceed max.
  if (auto* number = std::get_if<std::int64_t>(&value)) return std::clamp(*number, row.min, row.max);
  if (auto* text = std::get_if<std::string>(&value); text && row.normalise) return row.normalise(*text);
  return value;
}

}  // namespace engine::settings
