// The settings as the debug log shows them: each value, the key only as set
// or empty, and where it came from.
#pragma once

#include "engine/log/debug_log.h"
#include "engine/settings/settings.h"

namespace engine {

// Every setting as loaded at start-up.
void logSettings(DebugLog& log, const LoadedConfig& loaded);

// A setting changed by a setoption command.
void logSettingChange(DebugLog& log, const OptionChange& change);

}  // namespace engine
