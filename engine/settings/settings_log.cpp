/*
 * Writes settings to the debug log as a value followed by its source in brackets, such as "3
 * (option)". The start-up listing and a later single change both end in logSetting, which joins
 * the two texts. The listing registers what must stay hidden before it writes its first line.
 */
#include "engine/settings/settings_log.h"

#include <string>

#include "engine/log/log_redaction.h"
#include "engine/settings/settings_table.h"

namespace engine::settings {

namespace {

std::string sourceText(SettingSource source, const std::string& settingsFile) {
  switch (source) {
    case SettingSource::Default:
      return "default";
    case SettingSource::Environment:
      return "environment";
    case SettingSource::SettingsFile:
      return "settings file " + settingsFile;
    case SettingSource::Option:
      return "option";
  }
  return {};
}

// The value's type decides first, so `row.shown` counts only for text: a number 3 gives "3" under
// any Shown.
std::string shownText(const SettingRow& row, const SettingValue& value) {
  if (const auto* number = std::get_if<std::int64_t>(&value)) return std::to_string(*number);
  if (const auto* flag = std::get_if<bool>(&value)) return *flag ? "true" : "false";
  const std::string& text = std::get<std::string>(value);
  switch (row.shown) {
    case Shown::SetOrEmpty:
      return text.empty() ? "empty" : "set";
    case Shown::PathOrEmpty:
      return text.empty() ? "empty" : text;
    case Shown::WithoutUserinfo:
      return debuglog::hideUserinfo(text);
    case Shown::Value:
      break;
  }
  return text;
}

void logSetting(DebugLog& log, const SettingRow& row, const SettingValue& value, SettingSource source,
                const std::string& settingsFile = {}) {
  log.setting(row.option, shownText(row, value) + " (" + sourceText(source, settingsFile) + ")");
}

}  // namespace

void logLoadedSettings(DebugLog& log, const LoadedSettings& loaded) {
  // Both hiding steps come before the first line logged below, so that a secret repeated in
  // another setting's text is already known to the log.
  for (const SettingRow& row : settingsTable()) {
    if (row.secret) log.hideValueOf(row.option);
  }
  for (const std::string& secret : loaded.secrets) hideEverywhere(log, secret);
  const std::string& file = loaded.settingsFile;
  log.setting("settings file", file.empty() ? "none found" : file);
  for (const SettingRow& row : settingsTable()) {
    // `sources` must hold an entry for each row, since operator[] does not check the index.
    logSetting(log, row, loaded.values.at(row.index), loaded.sources[row.index], file);
  }
}

void logSettingChange(DebugLog& log, const OptionChange& change) {
  logSetting(log, settingsTable()[change.setting], change.value, SettingSource::Option);
}

}  // namespace engine::settings
