// A setting as the program holds it: a typed handle on its row of the
// settings table (engine/settings/settings_table.h), and its value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>

namespace engine::settings {

// A setting's value: a text (a UCI string option), a number (spin) or a
// flag (check).
using SettingValue = std::variant<std::string, std::int64_t, bool>;

// The handle of one setting, of value type T (one of SettingValue's): its
// row in the settings table.
template <class T>
struct Setting {
  std::size_t index;
};

}  // namespace engine::settings
