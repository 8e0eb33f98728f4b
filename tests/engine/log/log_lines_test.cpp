// The debug log's lines: their form, and the secrets kept out of them.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "engine/log/log_format.h"
#include "engine/log/log_redaction.h"

namespace engine::debuglog {
namespace {

using namespace std::chrono;

TEST(LogLine, TimeIsUtcWithMilliseconds) {
  const struct {
    sys_days day;
    milliseconds time;
    const char* shown;
  } cases[] = {
      {sys_days{year{2026} / 12 / 16}, 14h + 3min + 7s + 123ms, "2026-12-16T14:03:07.123Z"},
      {sys_days{year{1970} / 1 / 1}, 0ms, "1970-01-01T00:00:00.000Z"},
      {sys_days{year{2024} / 2 / 29}, 23h + 59min + 59s + 999ms, "2024-02-29T23:59:59.999Z"},
  };
  for (const auto& c : cases) {
    // Below a millisecond is dropped, never rounded up into the next one.
    EXPECT_EQ(utcTime(c.day + c.time + 999us), c.shown);
  }
}

// Every logged text stays one line of UTF-8 and shows what came in: control
// characters and bytes that are not UTF-8 are written as \xNN.
TEST(LogLine, EscapesWhatWouldBreakTheLine) {
  const struct {
    std::string text;
    std::string shown;
  } cases[] = {
      {"position startpos moves e2e4", "position startpos moves e2e4"},
      {"", ""},
      {"a\tb\rc\nd\x7F", "a\\x09b\\x0Dc\\x0Ad\\x7F"},
      {"C:\\Users\\\xC3\xBC\\q.log \xE2\x82\xAC \xF0\x9F\x98\x80", "C:\\Users\\\xC3\xBC\\q.log \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {"C1 \xC2\x85 and separators \xE2\x80\xA8\xE2\x80\xA9", "C1 \\xC2\\x85 and separators \\xE2\\x80\\xA8\\xE2\\x80\\xA9"},
      {"bad \xFF \xC0\xAF \xE2\x82", "bad \\xFF \\xC0\\xAF \\xE2\\x82"},
      {"surrogate \xED\xA0\x80, beyond U+10FFFF \xF4\x90\x80\x80", "surrogate \\xED\\xA0\\x80, beyond U+10FFFF \\xF4\\x90\\x80\\x80"},
  };
  for (const auto& c : cases) {
    std::string line = "before\n";
    appendLogLine(line, "2026-12-16T14:03:07.123Z", Mark::Input, c.text);
    EXPECT_EQ(line, "before\n2026-12-16T14:03:07.123Z > " + c.shown + "\n") << c.text;
  }
}

TEST(KeyOption, ValueOfTheKeyOptionIsHidden) {
  const struct {
    const char* line;
    const char* logged;
  } cases[] = {
      {"setoption name APIKey value sk-1", "setoption name APIKey value ***"},
      {"setoption NAME apikey VALUE  Ab Cd ", "setoption NAME apikey VALUE ***"},
      {"  setoption name APIKey value sk 1\t", "  setoption name APIKey value ***"},
      {"setoption name API\xE2\x84\xAA" "ey value sk-1", "setoption name API\xE2\x84\xAA" "ey value ***"},
      {"setoption name APIKey value a value b", "setoption name APIKey value ***"},
      // The program takes no key from these, but they may hold one.
      {"setoption name APIKey sk-1 value x", "setoption name APIKey ***"},
      {"Setoption name APIKey value sk-1", "Setoption name APIKey value ***"},
      {"setoption foo name APIKey value sk-1", "setoption foo name APIKey value ***"},
      {"setoption name x name APIKey value sk-1", "setoption name x name APIKey value ***"},
      // Words apart by any white space the command loop knows.
      {"setoption name APIKey value\tsk-1", "setoption name APIKey value ***"},
      {"setoption\tname APIKey value x", "setoption\tname APIKey value ***"},
      {"setoption\tname\tAPIKey\tvalue\tsk-1", "setoption\tname\tAPIKey\tvalue ***"},
      {"setoption\fname\vAPIKey\rvalue sk-1", "setoption\fname\vAPIKey\rvalue ***"},
      {"setoption\xC2\xA0name\xC2\xA0" "APIKey\xC2\xA0value\xC2\xA0sk-1",
       "setoption\xC2\xA0name\xC2\xA0" "APIKey\xC2\xA0value ***"},
      {"setoption\xC2\x85name\xE3\x80\x80" "APIKey\xE2\x80\x83sk-1", "setoption\xC2\x85name\xE3\x80\x80" "APIKey ***"},
      {"\tsetoption name APIKey value sk-1\xE2\x80\xAF", "\tsetoption name APIKey value ***"},
      // Nothing to hide.
      {"setoption name APIKey", "setoption name APIKey"},
      {"setoption name APIKey value", "setoption name APIKey value"},
      {"setoption name APIKeys value x", "setoption name APIKeys value x"},
      {"setoption name BaseURL value https://x.example", "setoption name BaseURL value https://x.example"},
      {"go infinite", "go infinite"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(hideOptionValue(c.line, "APIKey"), c.logged) << c.line;
}

TEST(KeyOption, UserinfoOfAUrlIsHidden) {
  const struct {
    const char* url;
    const char* logged;
  } cases[] = {
      {"https://user:pass@host.example/api", "https://***@host.example/api"},
      {"https://a@b@host.example", "https://***@host.example"},
      {"https://host.example/a@b", "https://host.example/a@b"},
      {"https://host.example", "https://host.example"},
      {"user@host", "***@host"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(hideUserinfo(c.url), c.logged) << c.url;
}

}  // namespace
}  // namespace engine::debuglog
