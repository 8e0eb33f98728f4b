// What the program does when a setting changes, beyond keeping its value.
// Beside main.cpp, as part of the composition root: it ties the settings to
// the parts of other rooms that follow them, which none of those rooms knows
// of one another.
#pragma once

#include "engine/log/debug_log.h"
#include "engine/search/search_backend.h"
#include "engine/search/search_cache.h"
#include "engine/settings/settings_store.h"

namespace engine {

// Hands each setting that something follows to what follows it, now and
// after every change: the log file to the log, the key to the service
// (which fetches its balance), the local engine's path to the local
// backend, the analysis cache's path to the searches' cache. All must
// outlive the store.
void watchSettings(settings::SettingsStore& settings, DebugLog& log, SearchBackend& service, LocalBackend& local,
                   SearchCache& cache);

}  // namespace engine
