#include "engine/base/json_decode.h"
#include "engine/settings/settings.h"

namespace engine {

namespace {

JsonMembers settingsMembers(Config& config) {
  return {{"baseUrl", &config.BaseURL},
          {"apiKey", &config.APIKey},
          {"multipv", &config.MultiPV},
          {"logFile", &config.LogFile},
          {"fallbackEngine", &config.FallbackEngine},
          {"useClock", &config.UseClock},
          {"moveOverhead", &config.MoveOverhead}};
}

// `config` with every field changed.
Config otherThan(const Config& config) {
  return {config.BaseURL + "x", config.APIKey + "x", config.MultiPV ^ 1, config.LogFile + "x",
          config.FallbackEngine + "x", !config.UseClock, config.MoveOverhead ^ 1};
}

}  // namespace

AppliedMembers applySettingsFile(std::string_view text, Config& config) {
  // A file that does not decode is passed over without a word; a member of
  // the wrong type is left out while the others apply.
  // The file is applied onto two records that differ in every field: a
  // member took effect where the two come out alike.
  Config other = otherThan(config);
  decodeJson(text, config, settingsMembers);
  decodeJson(text, other, settingsMembers);
  return {config.BaseURL == other.BaseURL, config.APIKey == other.APIKey, config.MultiPV == other.MultiPV,
          config.LogFile == other.LogFile, config.FallbackEngine == other.FallbackEngine,
          config.UseClock == other.UseClock, config.MoveOverhead == other.MoveOverhead};
}

}  // namespace engine
