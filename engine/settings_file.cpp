#include "engine/json_decode.h"
#include "engine/settings.h"

namespace engine {

namespace {

JsonMembers settingsMembers(Config& config) {
  return {{"baseUrl", &config.BaseURL},
          {"apiKey", &config.APIKey},
          {"multipv", &config.MultiPV},
          {"fallbackEngine", &config.FallbackEngine},
          {"useClock", &config.UseClock},
          {"moveOverhead", &config.MoveOverhead}};
}

}  // namespace

void applySettingsFile(std::string_view text, Config& config) {
  // A file that does not decode is passed over without a word; a member of
  // the wrong type is left out while the others apply.
  decodeJson(text, config, settingsMembers);
}

}  // namespace engine
