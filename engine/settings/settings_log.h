// The settings as the debug log shows them: each value (a secret only as
// set or empty, a URL without its user information), and where it came
// from.
#pragma once

#include "engine/log/debug_log.h"
#include "engine/settings/option_change.h"
#include "engine/settings/settings_loading.h"

namespace engine::settings {

// Tells the log of the settings the program starts with: the secrets met
// while loading are hidden everywhere (hideEverywhere), the values of the
// options that set a secret are kept out of the input lines logged, and
// every setting is logged with where it came from.
void logLoadedSettings(DebugLog& log, const LoadedSettings& loaded);

// A setting changed by a setoption command.
void logSettingChange(DebugLog& log, const OptionChange& change);

}  // namespace engine::settings
