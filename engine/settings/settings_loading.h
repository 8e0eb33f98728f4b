// The settings as the program starts with them: each setting's default,
// then its environment variable, then the first settings file "engine.json"
// found beside the program, in the user's settings folder or in the current
// directory, then the normal form.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "engine/settings/setting_values.h"

namespace engine::settings {

enum class SettingSource { Default, Environment, SettingsFile, Option };

struct LoadedSettings {
  SettingValues values;                // in their normal form
  std::vector<SettingSource> sources;  // where each came from, by row
  std::string settingsFile;            // the path of the settings file read, if one was
  // Every secret met while loading, also one that a later source replaced:
  // the debug log hides them all.
  std::vector<std::string> secrets;
};

// The largest settings file read; the settings themselves take a few hundred
// bytes.
constexpr std::size_t kMaxSettingsFileBytes = std::size_t{1} << 20;

// A place where the settings file is looked for.
struct SettingsFilePlace {
  std::string_view where;  // in words: "beside the program", ...
  std::string path;
};

// The places of the settings file, in the order they are tried: beside the
// program (a copy that carries its settings with it), in the user's
// settings folder where the system has one (platform::userSettingsDirectory),
// then in the current directory.
std::vector<SettingsFilePlace> settingsFilePlaces();

// An environment variable counts when it is set and not empty. A settings
// file is a regular file of at most kMaxSettingsFileBytes; anything else at
// a place is passed over like a missing file, and the next place is tried.
LoadedSettings loadSettings();

// Applies the members of a settings file onto `values`, as given (not yet
// in their normal form), each member decoded once; returns which settings
// it set, by row. A file that is not one valid JSON value sets nothing; a
// member that is null, or of the wrong type, is passed over while the
// others still apply.
std::vector<bool> applySettingsFile(std::string_view text, SettingValues& values);

}  // namespace engine::settings
