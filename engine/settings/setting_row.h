// How the settings table describes one setting.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "engine/settings/setting.h"

namespace engine::settings {

// How the debug log shows a value.
enum class Shown {
  Value,            // as it is: a number, true or false
  SetOrEmpty,       // "set" or "empty", never the value
  PathOrEmpty,      // the path, or "empty"
  WithoutUserinfo,  // a URL with the user name and password it may carry hidden
};

// A text's normal form, applied to every value it is given.
using Normaliser = std::string (*)(std::string_view);

struct SettingRow {
  std::size_t index;        // its handle's
  std::string_view option;  // the UCI option's name, also the setting's name in the log
  // The default, announced by the uci answer whatever the environment or
  // the settings file set; the alternative held is the value's type (a
  // text, a number or a flag).
  std::variant<std::string_view, std::int64_t, bool> byDefault;
  // A number's range: a value outside it is taken to the nearer end.
  std::int64_t min = 0;
  std::int64_t max = 0;
  std::string_view environment;    // the environment variable; empty for none
  std::string_view member;         // the settings file's member; empty for none
  Normaliser normalise = nullptr;  // a text's normal form; none: as given
  // Hidden wherever it stands, in the log and in the output, from the
  // moment the program holds it; the log shows only whether it is set.
  bool secret = false;
  // Its environment variable is not passed on to a local engine: a secret,
  // or a setting that would make a copy of this program act as this one.
  bool keptFromLocalEngines = false;
  Shown shown = Shown::Value;
};

// The rows of each value type, made from their handles so that a row and
// its handle agree on the type.
struct TextRow {
  std::string_view option;
  std::string_view byDefault = {};
  std::string_view environment = {};
  std::string_view member = {};
  Normaliser normalise = nullptr;
  bool secret = false;
  bool keptFromLocalEngines = false;
  Shown shown = Shown::Value;
};
struct NumberRow {
  std::string_view option;
  std::int64_t byDefault = 0;
  std::int64_t min = 0;
  std::int64_t max = 0;
  std::string_view environment = {};
  std::string_view member = {};
};
struct FlagRow {
  std::string_view option;
  bool byDefault = false;
  std::string_view environment = {};
  std::string_view member = {};
};

constexpr SettingRow text(Setting<std::string> setting, const TextRow& row) {
  return {setting.index, row.option,      row.byDefault, 0,          0, row.environment, row.member,
          row.normalise, row.secret, row.keptFromLocalEngines, row.shown};
}
constexpr SettingRow number(Setting<std::int64_t> setting, const NumberRow& row) {
  return {setting.index, row.option, row.byDefault, row.min, row.max, row.environment, row.member};
}
constexpr SettingRow flag(Setting<bool> setting, const FlagRow& row) {
  return {setting.index, row.option, row.byDefault, 0, 0, row.environment, row.member};
}

}  // namespace engine::settings
