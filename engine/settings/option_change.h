// A change of one setting, as an option of the uci answer names it.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "engine/settings/setting.h"

namespace engine::settings {

// A setting's new value, already in its normal form.
struct OptionChange {
  std::size_t setting;  // its row
  SettingValue value;
};

// The change that sets the option named `option` (in any letter case) from
// `text` (valueFromText), or nullopt for an unknown name and a value the
// option cannot take: those change nothing.
std::optional<OptionChange> optionChange(std::string_view option, std::string_view text);

}  // namespace engine::settings
