// What a "setoption" command line asks for.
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

  template <class T>
  bool is(Setting<T> handle) const {
    return setting == handle.index;
  }
};

// Reads a whole trimmed "setoption" line: the option named (in any letter
// case) and its value (valueFromText), both trimmed. Nullopt for a missing
// " name ", an unknown name and a value the option cannot take: those
// change nothing. Without " value " the value is empty.
std::optional<OptionChange> parseSetOption(std::string_view line);

}  // namespace engine::settings
