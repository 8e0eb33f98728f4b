// The settings table: every setting the program has, declared once, with
// its UCI option, its default and range, its environment variable and
// settings-file member, its normal form, whether it is a secret and how the
// debug log shows it. The uci answer's option lines, setoption, the loading
// from the environment and the settings file, and the log's settings lines
// are all made from it. Adding a setting is a handle and a row here, and
// the code that uses its value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "engine/settings/setting.h"
#include "engine/settings/setting_row.h"

#ifndef QUORVIK_DEFAULT_BASE_URL
#error "QUORVIK_DEFAULT_BASE_URL must be defined by the build"
#endif

namespace engine::settings {

// A URL's path is joined to it as text: the slashes it ends with would
// double the path's.
std::string withoutTrailingSlashes(std::string_view url);

inline constexpr Setting<std::string> kApiKey{0};
inline constexpr Setting<std::string> kBaseUrl{1};
inline constexpr Setting<std::int64_t> kMultiPV{2};
inline constexpr Setting<std::string> kLogFile{3};
inline constexpr Setting<std::string> kFallbackEngine{4};
inline constexpr Setting<bool> kUseClock{5};
inline constexpr Setting<std::int64_t> kMoveOverhead{6};
inline constexpr Setting<std::string> kAnalysisCache{7};

// One row per handle, in the handles' order, which is the order of the uci
// answer's option lines: new settings go at the end, so that the lines
// before stay as chess programs saw them.
inline constexpr SettingRow kSettingRows[] = {
    text(kApiKey, {.option = "APIKey",
                   .environment = "QUORVIK_API_KEY",
                   .member = "apiKey",
                   .secret = true,
                   .keptFromLocalEngines = true,
                   .shown = Shown::SetOrEmpty}),
    text(kBaseUrl, {.option = "BaseURL",
                    .byDefault = QUORVIK_DEFAULT_BASE_URL,
                    .environment = "QUORVIK_BASE_URL",
                    .member = "baseUrl",
                    .normalise = withoutTrailingSlashes,
                    .shown = Shown::WithoutUserinfo}),
    number(kMultiPV, {.option = "MultiPV", .byDefault = 1, .min = 1, .max = 5, .member = "multipv"}),
    text(kLogFile, {.option = "LogFile",
                    .environment = "QUORVIK_LOG_FILE",
                    .member = "logFile",
                    .keptFromLocalEngines = true,
                    .shown = Shown::PathOrEmpty}),
    // The path of a local UCI engine; empty for none.
    text(kFallbackEngine, {.option = "FallbackEngine",
                           .environment = "QUORVIK_FALLBACK_ENGINE",
                           .member = "fallbackEngine",
                           .keptFromLocalEngines = true,
                           .shown = Shown::PathOrEmpty}),
    // Budget a search by the chess program's clock (engine/search/clock_budget.h).
    flag(kUseClock, {.option = "UseClock", .byDefault = false, .member = "useClock"}),
    // Milliseconds of each move's time kept back for the chess program and
    // the pipes.
    number(kMoveOverhead,
           {.option = "MoveOverhead", .byDefault = 100, .min = 0, .max = 5000, .member = "moveOverhead"}),
    // The path of the analysis cache's file; empty for none.
    text(kAnalysisCache, {.option = "AnalysisCache",
                          .environment = "QUORVIK_ANALYSIS_CACHE",
                          .member = "analysisCache",
                          .shown = Shown::PathOrEmpty}),
};

inline constexpr std::size_t kSettingCount = std::size(kSettingRows);

constexpr bool rowsFollowTheirHandles() {
  for (std::size_t i = 0; i < kSettingCount; ++i) {
    if (kSettingRows[i].index != i) return false;
  }
  return true;
}
static_assert(rowsFollowTheirHandles(), "one row per handle, in the handles' order");

inline std::span<const SettingRow> settingsTable() { return kSettingRows; }

// The environment variables of the settings kept from local engines.
std::vector<std::string> variablesKeptFromLocalEngines();

}  // namespace engine::settings
