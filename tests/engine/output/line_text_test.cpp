#include "engine/output/line_text.h"
#include "engine/output/lines.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "engine/log/debug_log.h"
#include "engine/search/info_lines.h"
#include "engine/service/credit_lines.h"

namespace engine::output {
namespace {

using namespace std::chrono_literals;

// Each control character is one blank, however many bytes it takes; other
// characters, and bytes that are not UTF-8, pass as they are.
TEST(LineText, BlanksEachControlCharacter) {
  const struct {
    const char* name;
    std::string text;
    std::string shown;
  } cases[] = {
      {"plain text", "Fakefish 17 \xC2\xB7 \xC3\xA9\xE2\x82\xAC", "Fakefish 17 \xC2\xB7 \xC3\xA9\xE2\x82\xAC"},
      {"empty", "", ""},
      {"C0 and DEL", std::string("a\nb\r\tc\x7F\x1B[2J\0d", 13), "a b  c  [2J d"},
      {"NEL", "e2e4\xC2\x85" "bestmove a1a1", "e2e4 bestmove a1a1"},
      {"8-bit CSI", "\xC2\x9B" "2J", " 2J"},
      {"first and last C1", "x\xC2\x80\xC2\x9Fy", "x  y"},
      {"no-break space is no control", "x\xC2\xA0y", "x\xC2\xA0y"},
      {"line and paragraph separators", "a\xE2\x80\xA8" "b\xE2\x80\xA9", "a b "},
      {"their neighbours are no controls", "\xE2\x80\xA7\xE2\x80\xAA", "\xE2\x80\xA7\xE2\x80\xAA"},
      {"a lone C1 byte is not UTF-8 and passes", "a\x85" "b\xC2", "a\x85" "b\xC2"},
      {"a separator cut short passes", "a\xE2\x80", "a\xE2\x80"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(lineText(c.text), c.shown);
  }
}

// Blanking comes first, then the cut at 900 bytes, which never falls inside
// a character.
TEST(LineText, IsCutAt900BytesAfterBlanking) {
  const std::string a900(900, 'a');
  const struct {
    const char* name;
    std::string text;
    std::string shown;
  } cases[] = {
      {"900 bytes written whole", a900, a900},
      {"901 bytes cut", a900 + "b", a900},
      {"3 MB cut", std::string(3'000'000, 'm'), std::string(900, 'm')},
      {"a character across byte 900 is left out", std::string(899, 'a') + "\xC3\xA9", std::string(899, 'a')},
      {"902 bytes that blank to 900", "\xE2\x80\xA8" + std::string(899, 'a'), " " + std::string(899, 'a')},
      {"controls past the cut", a900 + std::string(10, '\n'), a900},
      {"a blank at byte 900", std::string(899, 'a') + "\xC2\x85" + "zz", std::string(899, 'a') + " "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(lineText(c.text), c.shown);
  }
}

// Every key the program held in the run is replaced by *** in the outside
// texts before the cut, so that no part of it reaches the output or the log;
// a key shorter than kMinHiddenKeyBytes could be an ordinary word and is
// left, but the cut never splits it, so that the log can still hide it whole.
TEST(LineText, HidesEveryKeyHeldBeforeTheCut) {
  const std::string key = "sk-live-4f9a0c2e";
  const std::string earlier = "sk-old-77d1e0b3";
  const std::string shortKey = "k3y-9";  // 5 bytes
  hideKey(earlier);
  hideKey(key);
  hideKey(shortKey);
  hideKey("");  // hides nothing
  const struct {
    const char* name;
    std::string text;
    std::string shown;
  } cases[] = {
      {"quoted in a message", "the key " + key + " has no credits", "the key *** has no credits"},
      {"a key held before", earlier + "/" + key, "***/***"},
      {"key and longer text", key + key.substr(0, 5), "***" + key.substr(0, 5)},
      {"across the cut", std::string(895, 'm') + key + "tail", std::string(895, 'm') + "***ta"},
      {"after the cut", std::string(900, 'm') + key, std::string(900, 'm')},
      {"keys make room for text past byte 900", key + std::string(900, 'm'), "***" + std::string(897, 'm')},
      {"a short key is not looked for", "use " + shortKey + " here", "use " + shortKey + " here"},
      {"a short key is never cut", std::string(897, 'm') + shortKey, std::string(897, 'm')},
      {"a short key ending at the cut", std::string(895, 'm') + shortKey + "x", std::string(895, 'm') + shortKey},
      {"a short key well before the cut", shortKey + std::string(900, 'm'), shortKey + std::string(895, 'm')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(lineText(c.text), c.shown);
  }

  // Every line that carries an outside text hides it, the score type and the
  // moves of an analysis line and the move of a bestmove line included; the
  // numbers are the program's own.
  EXPECT_EQ(errorLine("bad key " + key), "info string Quorvik error: bad key ***");
  EXPECT_EQ(streamErrorLine(key), "info string Quorvik stream: ***");
  EXPECT_EQ(service::chargeLine("Engine for " + key, key), "info string Engine for *** \xC2\xB7 *** credits");
  EXPECT_EQ(service::creditLine("key " + key), "info string Quorvik credits: key ***");
  hideKey("31415926535");
  EXPECT_EQ(service::creditLine("31415926535"), "info string Quorvik credits: ***");
  EXPECT_EQ(engine::logFileErrorLine("no " + key), "info string Quorvik: cannot write the log file: no ***");
  AnalysisLine line;
  line.Nodes = 31415926535;
  line.Score = {"cp" + key, 1};
  line.PV = {"e2e4", key, "e7e5"};
  EXPECT_EQ(infoLine(line, 0ns), "info depth 0 multipv 0 score cp*** 1 nodes 31415926535 time 0 pv e2e4 *** e7e5");
  EXPECT_EQ(bestmoveLine(key), "bestmove ***");
}

// Where a reader may end a line: C0, DEL, C1, U+2028 and U+2029.
bool hasControlCharacter(const std::string& line) {
  for (std::size_t i = 0; i < line.size(); ++i) {
    const auto c = static_cast<unsigned char>(line[i]);
    const auto next = i + 1 < line.size() ? static_cast<unsigned char>(line[i + 1]) : 0;
    if (c < 0x20 || c == 0x7F || (c == 0xC2 && next >= 0x80 && next <= 0x9F)) return true;
    if (line.compare(i, 3, "\xE2\x80\xA8") == 0 || line.compare(i, 3, "\xE2\x80\xA9") == 0) return true;
  }
  return false;
}

// Every line that carries outside texts stays one short line, whatever they hold.
TEST(OutsideTextLines, StayOneLineOfAFewKilobytes) {
  std::string huge;
  for (int i = 0; i < 100'000; ++i) huge += "x\n\xC2\x85\xE2\x80\xA8\xC3\xA9";
  AnalysisLine analysis;
  analysis.Score.Type = huge;
  analysis.PV = {huge, huge};
  const struct {
    const char* name;
    std::string line;
  } cases[] = {
      {"analysis", infoLine(analysis, 0ns)},
      {"error", errorLine(huge)},
      {"stream error", streamErrorLine(huge)},
      {"charge", service::chargeLine(huge, huge)},
      {"credit", service::creditLine(huge)},
      {"bestmove", bestmoveLine(huge)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_LE(c.line.size(), 2048u);
    EXPECT_FALSE(hasControlCharacter(c.line)) << c.line.substr(0, 100);
  }
}

// Texts without control characters and within the bound come out unchanged.
TEST(OutsideTextLines, ShortPlainTextsAreUnchanged) {
  EXPECT_EQ(errorLine("HTTP 402"), "info string Quorvik error: HTTP 402");
  EXPECT_EQ(streamErrorLine("connection reset"), "info string Quorvik stream: connection reset");
  EXPECT_EQ(service::chargeLine("Fakefish 17", "0.25"), "info string Fakefish 17 \xC2\xB7 0.25 credits");
  EXPECT_EQ(service::creditLine("about 3"), "info string Quorvik credits: about 3");
  EXPECT_EQ(bestmoveLine("e7e8q"), "bestmove e7e8q");
  EXPECT_EQ(service::chargeLine("", ""), "info string  \xC2\xB7  credits");
}

}  // namespace
}  // namespace engine::output
