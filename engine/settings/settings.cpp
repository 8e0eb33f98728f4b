#include "engine/settings/settings.h"

#include <algorithm>

#include "engine/base/text.h"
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

struct SettingsFile {
  std::string path;
  std::string text;
};

// The first settings file that can be read whole: beside the program, else in
// the current directory. Only a regular file within the bound counts, so
// nothing else standing at either place can stop or swamp the start-up.
std::optional<SettingsFile> readSettingsFile() {
  const std::string besideProgram = platform::programDirectory().value_or(".") + "/" + kSettingsFile;
  for (const std::string& path : {besideProgram, std::string(kSettingsFile)}) {
    if (auto text = platform::readRegularFile(path, kMaxSettingsFileBytes)) return SettingsFile{path, std::move(*text)};
  }
  return std::nullopt;
}

// Sets `value` from the environment variable `name` when it is set and not empty.
bool fromEnvironment(const char* name, std::string& value) {
  auto found = platform::environmentVariable(name);
  if (!found || found->empty()) return false;
  value = std::move(*found);
  return true;
}

void noteSource(bool set, SettingSource& field, SettingSource source) {
  if (set) field = source;
}

// A whole trimmed "setoption" line cut as typed: the name part and the value,
// each trimmed. Without " value " the name part is all the rest and the value
// is empty.
struct SetOptionParts {
  std::string_view name;
  std::string_view value;
};

// Nullopt without " name ".
std::optional<SetOptionParts> splitSetOption(std::string_view line) {
  // Markers are found in the case-folded line; positions apply to the line as
  // typed, so the value keeps its letter case.
  const std::string folded = lowerAscii(line);
  const auto nameAt = folded.find(" name ");
  if (nameAt == std::string::npos) return std::nullopt;
  const std::size_t restAt = nameAt + 6;
  std::string_view rest = line.substr(restAt);
  SetOptionParts parts;
  if (const auto valueAt = std::string_view(folded).substr(restAt).find(" value "); valueAt != std::string::npos) {
    parts.value = text::trim(line.substr(restAt + valueAt + 7));
    rest = rest.substr(0, valueAt);
  }
  parts.name = text::trim(rest);
  return parts;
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

LoadedConfig loadConfig() {
  using enum SettingSource;
  LoadedConfig loaded;
  Config& config = loaded.config;
  SettingSources& sources = loaded.sources;
  config.BaseURL = QUORVIK_DEFAULT_BASE_URL;
  noteSource(fromEnvironment("QUORVIK_API_KEY", config.APIKey), sources.APIKey, Environment);
  noteSource(fromEnvironment("QUORVIK_BASE_URL", config.BaseURL), sources.BaseURL, Environment);
  noteSource(fromEnvironment("QUORVIK_LOG_FILE", config.LogFile), sources.LogFile, Environment);
  noteSource(fromEnvironment("QUORVIK_FALLBACK_ENGINE", config.FallbackEngine), sources.FallbackEngine,
             Environment);
  if (!config.APIKey.empty()) loaded.keys.push_back(config.APIKey);
  if (const auto file = readSettingsFile()) {
    sources.settingsFile = file->path;
    const auto applied = applySettingsFile(file->text, config);
    noteSource(applied.APIKey, sources.APIKey, SettingsFile);
    noteSource(applied.BaseURL, sources.BaseURL, SettingsFile);
    noteSource(applied.MultiPV, sources.MultiPV, SettingsFile);
    noteSource(applied.LogFile, sources.LogFile, SettingsFile);
    noteSource(applied.FallbackEngine, sources.FallbackEngine, SettingsFile);
    noteSource(applied.UseClock, sources.UseClock, SettingsFile);
    noteSource(applied.MoveOverhead, sources.MoveOverhead, SettingsFile);
    if (applied.APIKey && !config.APIKey.empty()) loaded.keys.push_back(config.APIKey);
  }
  config.BaseURL = normaliseBaseUrl(config.BaseURL);
  config.MultiPV = normaliseMultiPV(config.MultiPV);
  config.MoveOverhead = normaliseMoveOverhead(config.MoveOverhead);
  return loaded;
}

std::optional<OptionChange> parseSetOption(std::string_view line) {
  const auto parts = splitSetOption(line);
  if (!parts) return std::nullopt;
  const std::string_view name = parts->name;
  const std::string_view value = parts->value;

  if (text::equalFold(name, "apikey")) return OptionChange{OptionChange::Kind::APIKey, std::string(value)};
  if (text::equalFold(name, "baseurl")) {
    return OptionChange{OptionChange::Kind::BaseURL, normaliseBaseUrl(value)};
  }
  if (text::equalFold(name, "logfile")) return OptionChange{OptionChange::Kind::LogFile, std::string(value)};
  if (text::equalFold(name, "multipv")) {
    const auto lines = text::parseInt64(value);
    if (!lines) return std::nullopt;
    return OptionChange{OptionChange::Kind::MultiPV, {}, normaliseMultiPV(*lines)};
  }
  if (text::equalFold(name, "fallbackengine")) {
    return OptionChange{OptionChange::Kind::FallbackEngine, std::string(value)};
  }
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
