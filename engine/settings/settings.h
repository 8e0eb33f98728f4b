// The settings that steer the program, where each came from, and how they
// are loaded and normalised.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

// The milliseconds kept back from each move's time when searches are
// budgeted by the clock, unless set otherwise.
constexpr std::int64_t kDefaultMoveOverhead = 100;

struct Config {
  std::string BaseURL;
  std::string APIKey;
  std::int64_t MultiPV = 1;
  std::string LogFile;         // the debug log's path; empty: no log
  std::string FallbackEngine;  // the path of a local UCI engine; empty for none
  // Budget a search by the chess program's clock (engine/search/clock_budget.h).
  bool UseClock = false;
  // Milliseconds of each move's time kept back for the chess program and the
  // pipes, 0 to 5000.
  std::int64_t MoveOverhead = kDefaultMoveOverhead;
};

enum class SettingSource { Default, Environment, SettingsFile, Option };

// Where each setting in force came from.
struct SettingSources {
  SettingSource BaseURL = SettingSource::Default;
  SettingSource APIKey = SettingSource::Default;
  SettingSource MultiPV = SettingSource::Default;
  SettingSource LogFile = SettingSource::Default;
  SettingSource FallbackEngine = SettingSource::Default;
  SettingSource UseClock = SettingSource::Default;
  SettingSource MoveOverhead = SettingSource::Default;
  std::string settingsFile;  // the path of the settings file read, if one was
};

struct LoadedConfig {
  Config config;
  SettingSources sources;
  // Every key met while loading, also one that a later source replaced: the
  // debug log hides them all.
  std::vector<std::string> keys;
};

// The largest settings file read; the settings themselves take a few hundred
// bytes.
constexpr std::size_t kMaxSettingsFileBytes = std::size_t{1} << 20;

// Built-in defaults, then the environment, then the settings file "engine.json"
// beside the program (else in the current directory), then normalised. A
// settings file is a regular file of at most kMaxSettingsFileBytes; anything
// else at either place is passed over like a missing file.
LoadedConfig loadConfig();

// Which members of a settings file took effect.
struct AppliedMembers {
  bool BaseURL = false;
  bool APIKey = false;
  bool MultiPV = false;
  bool LogFile = false;
  bool FallbackEngine = false;
  bool UseClock = false;
  bool MoveOverhead = false;
};

// Applies the members of a settings file onto `config`. A file that is not
// one valid JSON value changes nothing; a member that cannot be stored is
// skipped while the others still apply.
AppliedMembers applySettingsFile(std::string_view text, Config& config);

std::string normaliseBaseUrl(std::string_view url);
std::int64_t normaliseMultiPV(std::int64_t lines);
std::int64_t normaliseMoveOverhead(std::int64_t milliseconds);

// What a "setoption" command line asks for, already trimmed and normalised.
struct OptionChange {
  enum class Kind { APIKey, BaseURL, MultiPV, LogFile, FallbackEngine, UseClock, MoveOverhead };
  Kind kind;
  std::string text;          // APIKey, BaseURL, LogFile, FallbackEngine
  std::int64_t number = 0;   // MultiPV, MoveOverhead
  bool on = false;           // UseClock
};

// Reads a whole trimmed "setoption" line. Nullopt for unknown names, a missing
// " name ", an unparsable MultiPV or MoveOverhead value and a UseClock value
// other than true or false (in any letter case): those change nothing.
std::optional<OptionChange> parseSetOption(std::string_view line);

}  // namespace engine
