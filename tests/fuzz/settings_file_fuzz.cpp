// Decoding of the settings file "engine.json".
//
// Properties: text that is not one well-formed JSON value changes nothing
// and is said to set no member;
// the rewrites made before parsing never turn well-formed JSON into
// malformed JSON; applying the same file twice gives what applying it once
// gives.
#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "engine/base/json_input.h"
#include "engine/settings/settings_loading.h"
#include "engine/settings/settings_table.h"
#include "fuzz_support.h"

namespace {

using namespace engine::settings;

SettingValues environmentValues() {
  SettingValues values;
  values.setAt(kBaseUrl.index, std::string("https://env.example"));
  values.setAt(kApiKey.index, std::string("env-key"));
  values.setAt(kMultiPV.index, std::int64_t{3});
  values.setAt(kLogFile.index, std::string("env.log"));
  values.setAt(kFallbackEngine.index, std::string("/env/engine"));
  return values;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::text(data, size);
  SettingValues config = environmentValues();
  const auto applied = applySettingsFile(text, config);

  const std::string prepared = engine::prepareJsonInput(text);
  // nlohmann takes a zero byte for the end of the text.
  const bool strictlyWellFormed = text.find('\0') == std::string_view::npos && nlohmann::json::accept(text);
  fuzz::check(!strictlyWellFormed || nlohmann::json::accept(prepared), "well-formed JSON stays well-formed");
  if (!nlohmann::json::accept(prepared)) {
    fuzz::check(config == environmentValues(), "a malformed file changes nothing");
    fuzz::check(std::find(applied.begin(), applied.end(), true) == applied.end(),
                "a malformed file is said to set no member");
  }

  SettingValues twice = config;
  applySettingsFile(text, twice);
  fuzz::check(twice == config, "applying a file twice gives what applying it once gives");
  return 0;
}
