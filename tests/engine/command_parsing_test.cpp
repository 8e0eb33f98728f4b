/*
 * Feeds whole command lines to the parsers and compares the results field by field. A go line is
 * cut into words, turned into limits by parseGoLimits and, in one test, narrowed by ownBudget to
 * the values that count as a budget. A setoption line goes unsplit to parseSetOption, since its
 * value keeps inner blanks, and comes back as a setting with a string, number or bool, or as
 * nothing. Bad input raises no error: the field or the whole option is left out.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/search/go_limits.h"
#include "engine/settings/set_option.h"
#include "engine/settings/settings_table.h"
#include "engine/base/text.h"

namespace engine {
namespace {

TEST(GoLimits, ReadsEachKeywordAndPassesOverTheRest) {
  using Value = std::optional<std::int64_t>;
  // A local mirror of the four fields that the test compares; an empty value means the keyword was
  // missing or had no readable number.
  struct Budget {
    Value depth;
    Value nodes;
    Value movetime;
    bool infinite;
  };
  // Keywords are case-sensitive. A later readable value replaces an earlier one, but an unreadable
  // one does not: depth 3 depth 1.5 stays at 3. In nodes nodes 9 the second nodes fails as a
  // number and is then read as a keyword itself, giving 9. Zero and negative numbers are kept
  // here.
  const struct {
    const char* command;
    Budget expected;
  } cases[] = {
      {"go", {{}, {}, {}, false}},
      {"go depth 12", {12, {}, {}, false}},
      {"go nodes 0", {{}, 0, {}, false}},
      {"go nodes -5", {{}, -5, {}, false}},
      {"go depth x nodes 500", {{}, 500, {}, false}},
      {"go movetime 3000 infinite", {{}, {}, 3000, true}},
      {"go depth 3 depth 7", {7, {}, {}, false}},
      {"go depth 3 depth 1.5", {3, {}, {}, false}},
      {"go nodes nodes 9", {{}, 9, {}, false}},
      {"go nodes 9223372036854775808", {{}, {}, {}, false}},
      {"go wtime 1000 btime 1000 movestogo 5", {{}, {}, {}, false}},
      {"go Depth 5 INFINITE", {{}, {}, {}, false}},
      {"go depth", {{}, {}, {}, false}},
  };
  for (const auto& c : cases) {
    const auto got = parseGoLimits(text::words(c.command));
    EXPECT_EQ(got.depth, c.expected.depth) << c.command;
    EXPECT_EQ(got.nodes, c.expected.nodes) << c.command;
    EXPECT_EQ(got.movetime, c.expected.movetime) << c.command;
    EXPECT_EQ(got.infinite, c.expected.infinite) << c.command;
  }
}

TEST(GoLimits, KeepsTheClockAndMateAsGivenWithoutChangingTheBudget) {
  using Value = std::optional<std::int64_t>;
  // wtime 1000 wtime 2000 wtime x leaves 2000, and -20 is kept as typed; nothing is clamped at
  // this stage.
  const struct {
    const char* command;
    Value wtime, btime, winc, binc, movestogo, mate;
  } cases[] = {
      {"go", {}, {}, {}, {}, {}, {}},
      {"go wtime 30000 btime 29000 winc 100 binc 200 movestogo 12", 30000, 29000, 100, 200, 12, {}},
      {"go btime 5000", {}, 5000, {}, {}, {}, {}},
      {"go wtime -20 btime +0", -20, 0, {}, {}, {}, {}},
      {"go wtime 1000 wtime 2000 wtime x", 2000, {}, {}, {}, {}, {}},
      {"go wtime btime 700", {}, 700, {}, {}, {}, {}},
      {"go wtime 1.5 winc 9223372036854775808", {}, {}, {}, {}, {}, {}},
      {"go mate 3 depth 4", {}, {}, {}, {}, {}, 3},
      {"go WTIME 1000 Mate 2", {}, {}, {}, {}, {}, {}},
  };
  for (const auto& c : cases) {
    const auto got = parseGoLimits(text::words(c.command));
    EXPECT_EQ(got.clock.wtime, c.wtime) << c.command;
    EXPECT_EQ(got.clock.btime, c.btime) << c.command;
    EXPECT_EQ(got.clock.winc, c.winc) << c.command;
    EXPECT_EQ(got.clock.binc, c.binc) << c.command;
    EXPECT_EQ(got.clock.movestogo, c.movestogo) << c.command;
    EXPECT_EQ(got.mate, c.mate) << c.command;
    // Clock and mate words must not leak into the budget. The depth is not checked here because
    // one case gives it on purpose.
    EXPECT_EQ(got.nodes, std::nullopt) << c.command;
    EXPECT_EQ(got.movetime, std::nullopt) << c.command;
  }
}

// What a go brings of its own: values below 1 ask for nothing, and a mate
// limit is no budget.
TEST(GoLimits, OwnBudgetCountsValuesOfOneOrMore) {
  using Value = std::optional<std::int64_t>;
  // In nodes 0 depth 3 the zero is dropped and the depth stays, so any() is true; when each number
  // is below 1 and infinite is absent, any() is false.
  const struct {
    const char* command;
    bool infinite;
    Value movetime, depth, nodes;
    bool any;
  } cases[] = {
      {"go", false, {}, {}, {}, false},
      {"go wtime 1000 btime 1000 mate 3", false, {}, {}, {}, false},
      {"go depth 0 nodes 0 movetime 0", false, {}, {}, {}, false},
      {"go depth -1 nodes -5 movetime -9223372036854775808", false, {}, {}, {}, false},
      {"go depth 1", false, {}, 1, {}, true},
      {"go nodes 1", false, {}, {}, 1, true},
      {"go movetime 1", false, 1, {}, {}, true},
      {"go movetime 500 depth 7 nodes 9000", false, 500, 7, 9000, true},
      {"go nodes 0 depth 3", false, {}, 3, {}, true},
      {"go infinite", true, {}, {}, {}, true},
  };
  for (const auto& c : cases) {
    const auto got = ownBudget(parseGoLimits(text::words(c.command)));
    EXPECT_EQ(got.infinite, c.infinite) << c.command;
    EXPECT_EQ(got.movetime, c.movetime) << c.command;
    EXPECT_EQ(got.depth, c.depth) << c.command;
    EXPECT_EQ(got.nodes, c.nodes) << c.command;
    EXPECT_EQ(got.any(), c.any) << c.command;
  }
}

// The settings the cases name, by their rows.
namespace Kind {
// Read from the table's own constants, so the cases still name the right rows if the rows change
// places.
constexpr std::size_t APIKey = settings::kApiKey.index;
constexpr std::size_t BaseURL = settings::kBaseUrl.index;
constexpr std::size_t MultiPV = settings::kMultiPV.index;
constexpr std::size_t LogFile = settings::kLogFile.index;
constexpr std::size_t FallbackEngine = settings::kFallbackEngine.index;
constexpr std::size_t MoveOverhead = settings::kMoveOverhead.index;
}  // namespace Kind

TEST(SetOption, FindsNameAndValueMarkersAndKeepsTheValueAsTyped) {
  // The value starts after the first value marker, so APIKey value a value b yields a value b.
  // Outer white space goes and inner blanks stay. Numbers are brought into range instead of
  // refused: MultiPV 0 becomes 1 and 9 becomes 5, MoveOverhead 5001 becomes 5000. BaseURL also
  // loses its trailing slashes. Without a value a text setting becomes empty, while MoveOverhead
  // without one is refused.
  const struct {
    const char* line;
    // Empty when the line must be refused; `text` and `number` are then not looked at.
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
    const auto got = settings::parseSetOption(c.line);
    // Ends the test if one side has a result and the other none, so *c.kind below is read only
    // when it is set.
    ASSERT_EQ(got.has_value(), c.kind.has_value()) << c.line;
    if (!got) continue;
    EXPECT_EQ(got->setting, *c.kind) << c.line;
    // The type held by the variant selects the column to compare. A bool here would make std::get
    // throw, which GoogleTest reports as a failure.
    if (const auto* text = std::get_if<std::string>(&got->value)) {
      EXPECT_EQ(*text, c.text) << c.line;
    } else {
      EXPECT_EQ(std::get<std::int64_t>(got->value), c.number) << c.line;
    }
  }
}

// A check option takes the words true and false; anything else changes nothing.
TEST(SetOption, UseClockTakesTrueOrFalse) {
  // The words match in either letter case and with blanks around them; 1, yes and truex are
  // refused, as is a missing value.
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
    const auto got = settings::parseSetOption(c.line);
    ASSERT_EQ(got.has_value(), c.on.has_value()) << c.line;
    if (!got) continue;
    EXPECT_TRUE(got->is(settings::kUseClock)) << c.line;
    // std::get throws if the value is not held as a bool.
    EXPECT_EQ(std::get<bool>(got->value), *c.on) << c.line;
  }
}

}  // namespace
}  // namespace engine
