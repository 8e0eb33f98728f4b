#include "engine/setting_watches.h"

#include <string>

#include "engine/settings/settings_table.h"

namespace engine {

using namespace settings;

void watchSettings(SettingsStore& settings, DebugLog& log, SearchBackend& service, LocalBackend& local,
                   SearchCache& cache) {
  // The log file first, so that the log holds the start-up's balance request.
  settings.watch(kLogFile, [&log](const std::string& path) { log.setFile(path); });
  settings.watch(kApiKey, [&service](const std::string& key) { service.keyChanged(key); });
  settings.watch(kFallbackEngine, [&local](const std::string& path) { local.pathChanged(path); });
  settings.watch(kAnalysisCache, [&cache](const std::string&) { cache.pathChanged(); });
}

}  // namespace engine
