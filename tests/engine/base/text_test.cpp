/*
 * Runs tables of inputs through the text helpers: trimming, splitting into words, strict integer
 * parsing and comparison without regard to letter case. The first two treat Unicode white space in
 * UTF-8 like blanks, while parseInt64 does not trim at all.
 */
#include "engine/base/text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace engine::text {
namespace {

TEST(Trim, RemovesUnicodeWhiteSpaceAtBothEnds) {
  const struct {
    std::string input;
    std::string expected;
  } cases[] = {
      {"  go  ", "go"},
      {"\t\v\f\r go \n", "go"},
      {"\xC2\xA0go\xE3\x80\x80", "go"},             // U+00A0, U+3000
      {"\xC2\x85go\xE2\x80\xA8", "go"},             // U+0085, U+2028
      {"\xE2\x80\x8A\xE1\x9A\x80go\xE2\x81\x9F", "go"},  // U+200A, U+1680, U+205F
      {"\xE2\x80\x8Bgo", "\xE2\x80\x8Bgo"},         // U+200B is not white space
      {"", ""},
      {" \xC2\xA0 ", ""},
      {"a b", "a b"},
  };
  for (const auto& c : cases) EXPECT_EQ(trim(c.input), c.expected) << c.input;
}

TEST(Words, SplitsAtRunsOfWhiteSpace) {
  // The literal is split before e2e4 because a hex escape takes in every hex digit after it, and
  // \x83e2e4 would be one escape too large for a char.
  const auto got = words("position\xC2\xA0startpos \t moves\xE2\x80\x83" "e2e4");
  EXPECT_EQ(got, (std::vector<std::string_view>{"position", "startpos", "moves", "e2e4"}));
  EXPECT_TRUE(words("  ").empty());
}

// The whole input must be a number in range: 9223372036854775808 is one past INT64_MAX and gives
// nothing instead of being clamped, and 1.5 is not cut to 1.
TEST(ParseInt64, AcceptsOnlySignedDecimalIntegers) {
  const struct {
    const char* input;
    std::optional<std::int64_t> expected;
  } cases[] = {
      {"12", 12},
      {"+12", 12},
      {"-5", -5},
      {"007", 7},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"+-1", std::nullopt},
      {"1.5", std::nullopt},
      {"1e3", std::nullopt},
      {"0x10", std::nullopt},
      {"1_000", std::nullopt},
      {" 1", std::nullopt},
      {"x", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parseInt64(c.input), c.expected) << c.input;
}

// The Kelvin sign folds to k and the long s to s, so texts of different byte lengths can match.
TEST(EqualFold, MatchesLetterCaseAndUnicodeFolds) {
  EXPECT_TRUE(equalFold("APIKey", "apikey"));
  EXPECT_TRUE(equalFold("apiKEY", "apikey"));
  EXPECT_TRUE(equalFold("API\xE2\x84\xAA" "ey", "apikey"));  // KELVIN SIGN
  EXPECT_TRUE(equalFold("ba\xC5\xBF" "eurl", "baseurl"));    // LONG S
  EXPECT_FALSE(equalFold("apikey ", "apikey"));
  EXPECT_FALSE(equalFold("apike", "apikey"));
  EXPECT_FALSE(equalFold("api_key", "apikey"));
}

}  // namespace
}  // namespace engine::text
