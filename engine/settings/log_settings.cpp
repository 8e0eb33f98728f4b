/*
 * Writes settings to the debug log as a value followed by its source in brackets, either for a
 * whole loaded configuration or for one changed option. Both entry points first turn the value
 * into text that may be logged, then go through logSetting, which adds the source and calls
 * DebugLog::setting. The key is reduced to its state and the base URL passes through hideUserinfo
 * before that shared step, because logSetting writes whatever text it is given.
 */
#include "engine/settings/log_settings.h"

#include <string>

#include "engine/log/log_redaction.h"

namespace engine {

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
  // Reached only if source holds none of the enumerators above; the brackets in the log line are
  // then empty.
  return {};
}

std::string keyState(const std::string& key) { return key.empty() ? "empty" : "set"; }
std::string pathText(const std::string& path) { return path.empty() ? "empty" : path; }
std::string flagText(bool on) { return on ? "true" : "false"; }

// The file path matters only for SettingSource::SettingsFile, so other callers may omit it. A
// value of 3 read from /opt/engine.json is logged as "3 (settings file /opt/engine.json)".
void logSetting(DebugLog& log, const char* name, const std::string& value, SettingSource source,
                const std::string& settingsFile = {}) {
  log.setting(name, value + " (" + sourceText(source, settingsFile) + ")");
}

}  // namespace

void logSettings(DebugLog& log, const LoadedConfig& loaded) {
  const Config& config = loaded.config;
  const SettingSources& sources = loaded.sources;
  const std::string& file = sources.settingsFile;
  log.setting("settings file", file.empty() ? "none found" : file);
  logSetting(log, "APIKey", keyState(config.APIKey), sources.APIKey, file);
  logSetting(log, "BaseURL", debuglog::hideUserinfo(config.BaseURL), sources.BaseURL, file);
  logSetting(log, "MultiPV", std::to_string(config.MultiPV), sources.MultiPV, file);
  logSetting(log, "LogFile", pathText(config.LogFile), sources.LogFile, file);
  logSetting(log, "FallbackEngine", pathText(config.FallbackEngine), sources.FallbackEngine, file);
  logSetting(log, "UseClock", flagText(config.UseClock), sources.UseClock, file);
  logSetting(log, "MoveOverhead", std::to_string(config.MoveOverhead), sources.MoveOverhead, file);
}

// Each case reads just the member of change that its kind fills: text, number or on. A kind
// without a case here would go unlogged.
void logSettingChange(DebugLog& log, const OptionChange& change) {
  switch (change.kind) {
    case OptionChange::Kind::APIKey:
      return logSetting(log, "APIKey", keyState(change.text), SettingSource::Option);
    case OptionChange::Kind::BaseURL:
      return logSetting(log, "BaseURL", debuglog::hideUserinfo(change.text), SettingSource::Option);
    case OptionChange::Kind::MultiPV:
      return logSetting(log, "MultiPV", std::to_string(change.number), SettingSource::Option);
    case OptionChange::Kind::LogFile:
      return logSetting(log, "LogFile", pathText(change.text), SettingSource::Option);
    case OptionChange::Kind::FallbackEngine:
      return logSetting(log, "FallbackEngine", pathText(change.text), SettingSource::Option);
    case OptionChange::Kind::UseClock:
      return logSetting(log, "UseClock", flagText(change.on), SettingSource::Option);
    case OptionChange::Kind::MoveOverhead:
      return logSetting(log, "MoveOverhead", std::to_string(change.number), SettingSource::Option);
  }
}

}  // namespace engine
