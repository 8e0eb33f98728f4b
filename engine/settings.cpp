#include "engine/settings.h"

#include <algorithm>

#include "engine/text.h"
#include "platform/system.h"

namespace engine {

namespace {

constexpr const char* kSettingsFile = "engine.json";

std::string lowerAscii(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; });
  return out;
}

// The first settings file that can be read whole: beside the program, else in
// the current directory. Only a regular file within the bound counts, so
// nothing else standing at either place can stop or swamp the start-up.
std::optional<std::string> readSettingsFile() {
  const std::string besideProgram = platform::programDirectory().value_or(".") + "/" + kSettingsFile;
  if (auto text = platform::readRegularFile(besideProgram, kMaxSettingsFileBytes)) return text;
  return platform::readRegularFile(kSettingsFile, kMaxSettingsFileBytes);
}

}  // namespace

std::string normaliseBaseUrl(std::string_view url) {
  while (!url.empty() && url.back() == '/') url.remove_suffix(1);
  return std::string(url);
}

std::int64_t normaliseMultiPV(std::int64_t lines) { return std::clamp<std::int64_t>(lines, 1, 5); }

std::int64_t normaliseMoveOverhead(std::int64_t milliseconds) {
  return std::clamp<std::int64_t>(milliseconds, 0, 5000);
}

Config loadConfig() {
  Config config;
  config.BaseURL = QUORVIK_DEFAULT_BASE_URL;
  if (auto key = platform::environmentVariable("QUORVIK_API_KEY"); key && !key->empty()) config.APIKey = *key;
  if (auto base = platform::environmentVariable("QUORVIK_BASE_URL"); base && !base->empty()) config.BaseURL = *base;
  if (auto path = platform::environmentVariable("QUORVIK_FALLBACK_ENGINE"); path && !path->empty()) {
    config.FallbackEngine = *path;
  }
  if (auto file = readSettingsFile()) applySettingsFile(*file, config);
  config.BaseURL = normaliseBaseUrl(config.BaseURL);
  config.MultiPV = normaliseMultiPV(config.MultiPV);
  config.MoveOverhead = normaliseMoveOverhead(config.MoveOverhead);
  return config;
}

std::optional<OptionChange> parseSetOption(std::string_view line) {
  // Markers are found in the case-folded line; positions apply to the line as
  // typed, so the value keeps its letter case.
  const std::string folded = lowerAscii(line);
  const auto nameAt = folded.find(" name ");
  if (nameAt == std::string::npos) return std::nullopt;
  const std::size_t restAt = nameAt + 6;
  std::string_view rest = line.substr(restAt);
  std::string_view value;
  if (const auto valueAt = std::string_view(folded).substr(restAt).find(" value "); valueAt != std::string::npos) {
    value = text::trim(rest.substr(valueAt + 7));
    rest = rest.substr(0, valueAt);
  }
  const std::string_view name = text::trim(rest);

  if (text::equalFold(name, "apikey")) return OptionChange{OptionChange::Kind::APIKey, std::string(value)};
  if (text::equalFold(name, "baseurl")) {
    return OptionChange{OptionChange::Kind::BaseURL, normaliseBaseUrl(value)};
  }
  if (text::equalFold(name, "multipv")) {
    const auto lines = text::parseInt64(value);
    if (!lines) return std::nullopt;
    return OptionChange{OptionChange::Kind::MultiPV, {}, normaliseMultiPV(*lines)};
  }
  if (text::equalFold(name, "fallbackengine")) return OptionChange{OptionChange::Kind::FallbackEngine, std::string(value)};
  if (text::equalFold(name, "useclock")) {
    // A check option's values are the words true and false.
    if (text::equalFold(value, "true")) return OptionChange{OptionChange::Kind::UseClock, {}, 0, true};
    if (text::equalFold(value, "false")) return OptionChange{OptionChange::Kind::UseClock, {}, 0, false};
    return std::nullopt;
  }
  if (text::equalFold(name, "moveoverhead")) {
    const auto milliseconds = text::parseInt64(value);
    if (!milliseconds) return std::nullopt;
    return OptionChange{OptionChange::Kind::MoveOverhead, {}, normaliseMoveOverhead(*milliseconds)};
  }
  return std::nullopt;
}

}  // namespace engine
