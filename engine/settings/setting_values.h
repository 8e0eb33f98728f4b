// The value of every setting, and the rules a value is read and kept by.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/settings/setting.h"
#include "engine/settings/setting_row.h"

namespace engine::settings {

class SettingValues {
 public:
  // Every setting at its default.
  SettingValues();

  template <class T>
  const T& get(Setting<T> setting) const {
    return std::get<T>(values_[setting.index]);
  }

  // By row: `value` must be of the row's type.
  const SettingValue& at(std::size_t index) const { return values_[index]; }
  void setAt(std::size_t index, SettingValue value) { values_[index] = std::move(value); }

  bool operator==(const SettingValues&) const = default;

 private:
  std::vector<SettingValue> values_;  // by row
};

// The value `text` gives the setting of `row`: a text as it stands, a
// number written in decimal digits with an optional sign, a flag as the
// word true or false in any letter case; nullopt when it gives none.
std::optional<SettingValue> valueFromText(const SettingRow& row, std::string_view text);

// `value` in the setting's normal form: a number within its range, a text
// through its normaliser.
SettingValue normalised(const SettingRow& row, SettingValue value);

}  // namespace engine::settings
