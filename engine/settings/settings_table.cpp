/*
 * Helpers for the settings table: trimming a URL and listing environment variables by row.
 */
#include "engine/settings/settings_table.h"

namespace engine::settings {

// "a//" gives "a", and slashes alone give an empty string.
std::string withoutTrailingSlashes(std::string_view url) {
  while (!url.empty() && url.back() == '/') url.remove_suffix(1);
  return std::string(url);
}

std::vector<std::string> variablesKeptFromLocalEngines() {
  std::vector<std::string> names;
  for (const SettingRow& row : settingsTable()) {
    if (row.keptFromLocalEngines && !row.environment.empty()) names.emplace_back(row.environment);
  }
  return names;
}

}  // namespace engine::settings
