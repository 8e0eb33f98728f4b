/*
 * Feeds whole setoption lines to parseSetOption and checks which setting each names and what value
 * it would store. A result carries the row index of the setting and a variant value, so the tables
 * pair an expected setting with a string, a number or a flag. No result means the line changes
 * nothing, because it names no option or its value does not fit the option's type. Nothing is
 * applied to a store here.
 */
#include "engine/uci/command_words.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "engine/settings/settings_table.h"

namespace engine {
namespace {

// The settings the cases name, by their rows.
namespace Kind {
// Taken from the table's own rows, so reordering the settings table moves these indexes with it.
constexpr std::size_t APIKey = settings::kApiKey.index;
constexpr std::size_t BaseURL = settings::kBaseUrl.index;
constexpr std::size_t MultiPV = settings::kMultiPV.index;
constexpr std::size_t LogFile = settings::kLogFile.index;
constexpr std::size_t FallbackEngine = settings::kFallbackEngine.index;
constexpr std::size_t MoveOverhead = settings::kMoveOverhead.index;
}  // namespace Kind

TEST(SetOption, FindsNameAndValueMarkersAndKeepsTheValueAsTyped) {
  // The value begins after the first "value" marker, so a later one belongs to it: "a value b" is
  // kept whole. Outer white space is trimmed and a base URL also loses its trailing slashes.
  // Numbers out of range are clamped, not refused: MultiPV 0 becomes 1 and 9 becomes 5,
  // MoveOverhead 5001 becomes 5000. With no value a text option is set to empty, while
  // MoveOverhead yields no result.
  const struct {
    const char* line;
    std::optional<std::size_t> kind;
    std::string text;
    std::int64_t number;
  } cases[] = {
      {"setoption name APIKey value abc", Kind::APIKey, "abc", 0},
      {"setoption name apikey value  Ab Cd ", Kind::APIKey, "Ab Cd", 0},
      {"setoption NAME ApiKey VALUE Secret", Kind::APIKey, "Secret", 0},
      {"setoption name APIKey", Kind::APIKey, "", 0},
      {"setoption name APIKey value", std::nullopt, "", 0},  // "APIKey value" names no option
      {"setoption name BaseURL value https://x.example//", Kind::BaseURL, "https://x.example", 0},
      {"setoption name BaseURL value https://x.example/api/", Kind::BaseURL, "https://x.example/api", 0},
      {"setoption name BaseURL", Kind::BaseURL, "", 0},
      {"setoption name MultiPV value 3", Kind::MultiPV, "", 3},
      {"setoption name MultiPV value 0", Kind::MultiPV, "", 1},
      {"setoption name MultiPV value 9", Kind::MultiPV, "", 5},
      {"setoption name MultiPV value abc", std::nullopt, "", 0},
      {"setoption name LogFile value  C:\\Users\\\xC3\xBC\\q.log ", Kind::LogFile, "C:\\Users\\\xC3\xBC\\q.log", 0},
      {"setoption name logfile value /tmp/Quorvik Log.txt", Kind::LogFile, "/tmp/Quorvik Log.txt", 0},
      {"setoption name LogFile", Kind::LogFile, "", 0},
      {"setoption name LogFile value \xE3\x80\x80", Kind::LogFile, "", 0},  // U+3000 is white space
      {"setoption name Hash value 16", std::nullopt, "", 0},
      {"setoption APIKey value x", std::nullopt, "", 0},
      {"setoption name APIKey value a value b", Kind::APIKey, "a value b", 0},
      {"setoption name FallbackEngine value  /usr/games/stockfish ", Kind::FallbackEngine, "/usr/games/stockfish", 0},
      {"setoption name fallbackengine value C:\\Engines\\My Engine.exe", Kind::FallbackEngine,
       "C:\\Engines\\My Engine.exe", 0},
      {"setoption name FallbackEngine", Kind::FallbackEngine, "", 0},
      {"setoption name Fallback Engine value x", std::nullopt, "", 0},
      {"setoption name MoveOverhead value 250", Kind::MoveOverhead, "", 250},
      {"setoption name moveoverhead value 0", Kind::MoveOverhead, "", 0},
      {"setoption name MoveOverhead value -1", Kind::MoveOverhead, "", 0},
      {"setoption name MoveOverhead value 5001", Kind::MoveOverhead, "", 5000},
      {"setoption name MoveOverhead value 9223372036854775807", Kind::MoveOverhead, "", 5000},
      {"setoption name MoveOverhead value 1.5", std::nullopt, "", 0},
      {"setoption name MoveOverhead", std::nullopt, "", 0},
      {"setoption name Move Overhead value 50", std::nullopt, "", 0},
  };
  for (const auto& c : cases) {
    const auto got = parseSetOption(c.line);
    // ASSERT, not EXPECT: past this line a result implies an expected kind, so *c.kind is never
    // read while empty.
    ASSERT_EQ(got.has_value(), c.kind.has_value()) << c.line;
    if (!got) continue;
    EXPECT_EQ(got->setting, *c.kind) << c.line;
    // The type held by the value picks the column to compare; the other column in that case is
    // filler. A flag here would make std::get throw and fail the test.
    if (const auto* text = std::get_if<std::string>(&got->value)) {
      EXPECT_EQ(*text, c.text) << c.line;
    } else {
      EXPECT_EQ(std::get<std::int64_t>(got->value), c.number) << c.line;
    }
  }
}

// A check option takes the words true and false; anything else changes nothing.
TEST(SetOption, UseClockTakesTrueOrFalse) {
  // Case is ignored and outer blanks are trimmed, but the whole word must match: truex is refused,
  // as are 1 and yes.
  const struct {
    const char* line;
    std::optional<bool> on;
  } cases[] = {
      {"setoption name UseClock value true", true},
      {"setoption name useclock value TRUE", true},
      {"setoption name UseClock value  false ", false},
      {"setoption name UseClock value False", false},
      {"setoption name UseClock value 1", std::nullopt},
      {"setoption name UseClock value yes", std::nullopt},
      {"setoption name UseClock value truex", std::nullopt},
      {"setoption name UseClock value", std::nullopt},  // "UseClock value" names no option
      {"setoption name UseClock", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto got = parseSetOption(c.line);
    ASSERT_EQ(got.has_value(), c.on.has_value()) << c.line;
    if (!got) continue;
    EXPECT_EQ(got->setting, settings::kUseClock.index) << c.line;
    EXPECT_EQ(std::get<bool>(got->value), *c.on) << c.line;
  }
}

}  // namespace
}  // namespace engine
