// Decoding of the settings file "engine.json".
//
// Properties: text that is not one well-formed JSON value changes nothing
// and is said to set no member;
// the rewrites made before parsing never turn well-formed JSON into
// malformed JSON; applying the same file twice gives what applying it once
// gives.
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "engine/base/json_input.h"
#include "engine/settings/settings.h"
#include "fuzz_support.h"

namespace {

bool operator==(const engine::Config& a, const engine::Config& b) {
  return a.BaseURL == b.BaseURL && a.APIKey == b.APIKey && a.MultiPV == b.MultiPV && a.LogFile == b.LogFile &&
         a.FallbackEngine == b.FallbackEngine && a.UseClock == b.UseClock && a.MoveOverhead == b.MoveOverhead;
}

engine::Config environmentValues() { return {"https://env.example", "env-key", 3, "env.log", "/env/engine"}; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::text(data, size);
  engine::Config config = environmentValues();
  const auto applied = engine::applySettingsFile(text, config);

  const std::string prepared = engine::prepareJsonInput(text);
  // nlohmann takes a zero byte for the end of the text.
  const bool strictlyWellFormed = text.find('\0') == std::string_view::npos && nlohmann::json::accept(text);
  fuzz::check(!strictlyWellFormed || nlohmann::json::accept(prepared), "well-formed JSON stays well-formed");
  if (!nlohmann::json::accept(prepared)) {
    fuzz::check(config == environmentValues(), "a malformed file changes nothing");
    fuzz::check(!applied.BaseURL && !applied.APIKey && !applied.MultiPV && !applied.LogFile,
                "a malformed file is said to set no member");
  }

  engine::Config twice = config;
  engine::applySettingsFile(text, twice);
  fuzz::check(twice == config, "applying a file twice gives what applying it once gives");
  return 0;
}
